// Working out the author of a saved version from the user's git identity or GitHub account.

#include "ToolsGit/GitAuthor.h"

#include "ToolsGit/GitHubHosts.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ToolsGit {

namespace {

// Line breaks are not trimmed. A text of blanks alone comes back empty.
std::string trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

// The length of the line break at `at` (LF, VT, FF, CR, NEL, LS, PS), 0 when there is none.
std::size_t lineBreakAt(std::string_view text, std::size_t at)
{
    // `at` must lie inside the text, which the caller's loop condition ensures. CR LF counts as
    // two breaks of one byte each; the empty line between them holds no header or key and is
    // passed over.
    const char c = text[at];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xc2\x85")) return 2;
    if (rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9")) return 3;
    return 0;
}

// An empty value counts as not set, so resolve moves on to the next source.
bool usable(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

} // namespace

std::map<std::string, std::string> GitAuthor::environment(const GitAuthor& author)
{
    return {{"GIT_AUTHOR_NAME", author.name},
            {"GIT_AUTHOR_EMAIL", author.email},
            {"GIT_COMMITTER_NAME", author.name},
            {"GIT_COMMITTER_EMAIL", author.email}};
}

GitAuthor::GlobalIdentity GitAuthor::globalIdentity(const std::string& home)
{
    std::ifstream file(home + "/.gitconfig", std::ios::binary);
    // A file that cannot be opened gives an identity with both fields absent, not an error.
    if (!file) return {};
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string text = buffer.str();
    // A file that is no UTF-8 text holds no identity; its bytes would reach every saved version.
    if (!DesktopCore::isValidUTF8(text)) return {};

    GlobalIdentity identity;
    bool inUser = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        std::size_t breakLength = 0;
        while (end < text.size() && (breakLength = lineBreakAt(text, end)) == 0) ++end;
        const std::string line = trimSpacesAndTabs(std::string_view(text).substr(start, end - start));
        // At the end of the text breakLength is 0, and the minimum of 1 carries start past size().
        // Without it start would stay at size() and the loop would never end.
        start = end + std::max<std::size_t>(breakLength, 1);
        if (line.starts_with("[")) {
            std::string compact;
            // Only spaces are dropped inside the brackets: "[\tuser]" opens no user section.
            for (char c : line) {
                if (c != ' ') compact.push_back(c);
            }
            // "[ user ]" compacts to "[user]" and opens the section. Any other header, such as
            // "[core]", closes it again, so its keys are ignored.
            inUser = compact == "[user]";
            continue;
        }
        if (!inUser) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimSpacesAndTabs(std::string_view(line).substr(0, equals));
        // The split is at the first equals sign, so a value may itself contain one: "name = a=b"
        // gives "a=b".
        std::string value = trimSpacesAndTabs(std::string_view(line).substr(equals + 1));
        // The size check keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() > 1 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The first value wins, even an empty one: after `name = ""` a later name is ignored, and
        // resolve then passes over the empty text.
        if (key == "name" && !identity.name) identity.name = value;
        if (key == "email" && !identity.email) identity.email = value;
    }
    return identity;
}

GitAuthor GitAuthor::resolve(const std::optional<std::string>& repositoryName, const std::optional<std::string>& repositoryEmail,
                             const std::optional<std::string>& globalName, const std::optional<std::string>& globalEmail,
                             const std::optional<DesktopAgent::GitHubAccount>& account, const std::string& loginName)
{
    // Name and email are chosen independently, so the name may come from the repository and the
    // email from the account.
    GitAuthor author;
    if (usable(repositoryName))
        author.name = *repositoryName;
    else if (usable(globalName))
        author.name = *globalName;
    else if (account)
        author.name = account->login;
    else
        author.name = loginName;

    if (usable(repositoryEmail)) {
        author.email = *repositoryEmail;
    } else if (usable(globalEmail)) {
        author.email = *globalEmail;
    } else if (account) {
        author.email = DesktopAgent::GitHubAccount::noreplyEmail(*account);
    } else {
        std::string local;
        // Only ASCII letters, digits, dot, underscore and hyphen are kept: "jan de.vries" becomes
        // "jande.vries", and each byte of an accented letter is dropped.
        for (char c : loginName) {
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                                 c == '_' || c == '-';
            if (allowed) local.push_back(c);
        }
        // A login name with no allowed character would otherwise leave nothing before the "@".
        if (local.empty()) local = "user";
        author.email = local + "@" + std::string(GitHubHosts::placeholderDomain);
    }
    return author;
}

} // namespace ToolsGit
