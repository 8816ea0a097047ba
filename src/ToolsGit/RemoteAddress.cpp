// Checking remote addresses before git sees them and wording failed remote actions.

#include "ToolsGit/RemoteAddress.h"

#include "ToolsGit/GitHubHosts.h"
#include "ToolsGit/URLParts.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <array>

namespace ToolsGit {

namespace {

// Checks and rebuilds remote addresses, strips login details from address text, and turns git's
// error output into advice a user can act on. An address is parsed, tested against the rules of
// its scheme and put together again from the accepted parts, so the target holds a normalised form
// and not the typed text. Its flag for the GitHub host later selects the wording when access is
// refused. Failure texts are matched in lower case against fixed phrases, and the first matching
// group decides the answer.
std::string lowered(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which bytes of non-ASCII text could give as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Gives a view into the caller's text, which must therefore stay alive; text of only white space
// gives an empty view.
std::string_view trimmedView(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The search is case-sensitive, so callers that pass lowered text must write their phrases in
// lower case.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

} // namespace

std::expected<RemoteTarget, DesktopAgent::ToolFailure> RemoteTarget::check(std::string_view address, bool allowFile)
{
    const std::string web(GitHubHosts::web);
    const auto parts = URLParts::parse(trimmedView(address));
    if (!parts)
        return std::unexpected(failure("This is not a valid address. Use an https address such as https://" + web + "/name/project.git."));
    const std::string scheme = lowered(parts->scheme);
    if (scheme == "file" && allowFile) {
        // A file address may have an empty host but not a named one, and needs a path. Without
        // allowFile this scheme falls through to the https-only refusal at the end.
        if ((parts->host && !parts->host->empty()) || parts->path.empty())
            return std::unexpected(failure("This is not a valid repository address."));
        return RemoteTarget{"file://" + parts->path, "", false};
    }
    if (scheme == "https") {
        if (parts->user || parts->password)
            return std::unexpected(failure("The address must not contain a user name or password."));
        const std::string host = lowered(parts->host.value_or(""));
        // An empty query or fragment is let through, and the rebuilt address leaves it out.
        if (host.empty() || (parts->query && !parts->query->empty()) || (parts->fragment && !parts->fragment->empty()))
            return std::unexpected(failure("This is not a valid repository address."));
        // Port 443 is the https default and is dropped, while 8443 is kept as ":8443". The path
        // keeps its case, unlike scheme and host.
        const std::string port = parts->port && *parts->port != 443 ? ":" + std::to_string(*parts->port) : std::string();
        const std::string path = parts->path.empty() ? std::string("/") : parts->path;
        return RemoteTarget{"https://" + host + port + path, host, host == web};
    }
    return std::unexpected(failure("Only https addresses are supported (for example https://" + web + "/name/project.git)."));
}

// Text without "://" comes back unchanged.
std::string withoutCredentials(std::string_view address)
{
    const auto separator = address.find("://");
    if (separator == std::string_view::npos) return std::string(address);
    const auto authorityStart = separator + 3;
    // The authority ends at the first slash, question mark or hash, so an @ later in the path is
    // not mistaken for the end of login details.
    const auto authorityEnd = address.find_first_of("/?#", authorityStart);
    const std::string_view authority =
        address.substr(authorityStart, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - authorityStart);
    // The last @ counts: an authority of "a@b@host" leaves just "host". The position is relative
    // to the authority, so authorityStart is added back when cutting.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, authorityStart)) + std::string(address.substr(authorityStart + at + 1));
}

std::string gitFailureText(const GitError& error, const std::optional<RemoteTarget>& target)
{
    // A tool failure already carries a finished message and skips the phrase matching.
    if (const auto* toolFailure = error.as<DesktopAgent::ToolFailure>()) return toolFailure->message;
    const std::string text = error.description();
    const std::string lower = lowered(text);
    if (containsAny(lower, {"authentication failed", "could not read username", "could not read password",
                            "terminal prompts disabled", "returned error: 401", "returned error: 403",
                            "invalid username or password", "permission to", "access denied"})) {
        // Without a target, or with one on another host, the general wording below is used.
        if (target && target->github)
            return "GitHub refused access. Connect GitHub in the desktop settings (Settings > Desktop > GitHub) and "
                   "check that this account may use the repository.";
        return "The server refused access. Only public repositories work for addresses outside " +
               std::string(GitHubHosts::web) + ".";
    }
    // Git puts the address between "repository '" and "' not found", so the two pieces are
    // searched for separately.
    if (containsAny(lower, {"repository not found", "returned error: 404", "does not appear to be a git repository"}) ||
        (lower.find("repository '") != std::string::npos && lower.find("' not found") != std::string::npos))
        return "The repository was not found. Check the address (and, for a private repository, the GitHub connection).";
    if (containsAny(lower, {"[rejected]", "non-fast-forward", "(fetch first)", "updates were rejected"}))
        return "The online version has changes that are not here yet. Run git_pull first, then push again.";
    if (containsAny(lower, {"would be overwritten by", "untracked working tree files would be"}))
        return "Local changes would be overwritten. Commit them first.";
    // Tested after the overwrite phrases, so output that has both an overwrite warning and the
    // word "conflict" gets the advice to commit first.
    if (containsAny(lower, {"conflict", "automatic merge failed", "not possible to fast-forward",
                            "refusing to merge unrelated histories", "divergent branches"}))
        return "The online changes and the changes here touch the same files, so they cannot be combined "
               "automatically. Ask the user which version to keep.";
    // Unrecognised errors keep their original case, trimmed and cut to at most 1000 graphemes, so
    // a visible character is not split.
    return std::string(DesktopCore::prefixGraphemes(trimmedView(text), 1000));
}

} // namespace ToolsGit
