// Whether a GitHub account the host lends can be used by the git tools.

#include "DesktopAgent/Tools/AgentHost.h"

#include "DesktopCore/TextMeasures.h"

#include <re2/re2.h>

namespace DesktopAgent {

bool GitHubAccount::isUsable() const
{
    static const RE2 loginPattern("^[A-Za-z0-9-]{1,39}$");
    return !token.empty() && DesktopCore::graphemeCount(token) <= 511 && RE2::FullMatch(login, loginPattern);
}

} // namespace DesktopAgent
