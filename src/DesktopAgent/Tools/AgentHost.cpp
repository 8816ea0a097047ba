// The GitHub account the host lends: whether the git tools can use it, and its no-reply address.

#include "DesktopAgent/Tools/AgentHost.h"

#include "DesktopCore/TextMeasures.h"

#include <re2/re2.h>

namespace DesktopAgent {

bool GitHubAccount::isUsable() const
{
    static const RE2 loginPattern("^[A-Za-z0-9-]{1,39}$");
    return !token.empty() && DesktopCore::graphemeCount(token) <= 511 && RE2::FullMatch(login, loginPattern);
}

std::string GitHubAccount::noreplyEmail(const GitHubAccount& account)
{
    const std::string prefix = account.id ? std::to_string(*account.id) + "+" : std::string();
    return prefix + account.login + "@" + std::string(noreplyDomain);
}

} // namespace DesktopAgent
