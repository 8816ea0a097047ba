// A repository's remote operations: its remote target, unpushed files, pull and push.

#include "ToolsGit/GitRepository.h"

#include "ToolsGit/GitAuthor.h"
#include "ToolsGit/RemoteAddress.h"

#include "DesktopCore/Expected.h"

#include <re2/re2.h>

#include <algorithm>

namespace ToolsGit {

namespace {

// Splits on the NUL byte that git writes after each name under -z, so names with spaces, quotes or
// line breaks come through whole.
std::vector<std::string> nulSeparated(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound includes text.size() itself, so a start just past the last NUL ends harmlessly in
    // an empty piece. For "a\0b\0", 4 bytes long, the pieces start at 0 and 2; start is then 4,
    // nothing is added, and 5 ends the loop.
    while (start <= text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Keeps "no version" apart from an id: none stays none. An id shorter than 7 characters comes back
// whole, as substr stops at the end.
std::optional<std::string> shortId(const std::optional<std::string>& hash)
{
    if (!hash) return std::nullopt;
    return hash->substr(0, 7);
}

} // namespace

GitOutcome<RemoteTarget> GitRepository::setRemote(const std::string& url, bool allowFileRemotes, const std::string& name,
                                                  const Token& token) const
{
    // The address is checked before git runs, so a refused one leaves the settings untouched. The
    // checked target's url is what gets stored.
    const RemoteTarget target = TRY(RemoteTarget::check(url, allowFileRemotes));
    static const RE2 namePattern("^[A-Za-z0-9._-]{1,50}$");
    if (!RE2::FullMatch(name, namePattern)) return std::unexpected(failure("Invalid remote name."));
    const auto list = TRY(remotes(token));
    // git refuses to add a remote that exists and to set the address of one that does not, so the
    // list decides which command fits.
    const bool present = std::any_of(list.begin(), list.end(), [&](const GitRemote& remote) { return remote.name == name; });
    const std::vector<std::string> arguments = {"remote", present ? "set-url" : "add", name, target.url};
    const auto result = TRY(git(arguments, token));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    return target;
}

GitOutcome<RemoteTarget> GitRepository::remoteTarget(const std::string& name, bool allowFileRemotes, const Token& token) const
{
    const auto list = TRY(remotes(token));
    const auto found = std::find_if(list.begin(), list.end(), [&](const GitRemote& remote) { return remote.name == name; });
    if (found == list.end())
        return std::unexpected(failure("This project is not connected to an online repository yet (no remote \"" + name + "\")."));
    // Git pushes to every address of a remote, and the approval shows one.
    if (std::count_if(list.begin(), list.end(), [&](const GitRemote& remote) { return remote.name == name; }) > 1)
        return std::unexpected(failure(severalAddresses(name)));
    // The address is checked again here because the repository's settings can change after
    // setRemote has stored it.
    return TRY(RemoteTarget::check(found->url, allowFileRemotes));
}

// Compares HEAD with the local record of the remote branch, without contacting the server, so the
// answer is as fresh as that record.
GitOutcome<std::vector<std::string>> GitRepository::unpushedFiles(const std::string& remote, const Token& token) const
{
    const auto branch = TRY(currentBranch(token));
    if (!branch) return std::vector<std::string>();
    const auto head = TRY(revParse("HEAD", token));
    if (!head) return std::vector<std::string>();
    const auto tracked = TRY(revParse("refs/remotes/" + remote + "/" + *branch, token));
    std::vector<std::string> arguments;
    if (!tracked) {
        // With no record of the remote branch, all files in HEAD count as unpushed; -r lists those
        // inside subfolders too.
        arguments = {"ls-tree", "-r", "-z", "--name-only", *head};
    } else if (*tracked == *head) {
        return std::vector<std::string>();
    } else {
        // Compares the two end states, so a file changed and then changed back is not listed.
        // Without rename detection a moved file gives both its old and new name.
        arguments = {"diff", "--name-only", "-z", "--no-renames", "--no-ext-diff", "--no-textconv", *tracked, *head};
    }
    const auto result = TRY(git(arguments, token));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    return nulSeparated(result.output());
}

GitOutcome<PullOutcome> GitRepository::pull(const GitAuthor& author, const std::optional<std::string>& tokenFile,
                                            const StderrHandler& onStderr, const Token& token) const
{
    const auto branch = TRY(currentBranch(token));
    if (!branch) return std::unexpected(failure("There is no current branch."));
    // A pull can merge, hence true. The same settings serve the abort below, which also rewrites
    // files and must keep the filter programs off.
    auto settings = TRY(checkProjectSettings(true, token));
    // git then writes a symbolic link as a plain file holding the target's text, so a pulled link
    // cannot lead out of the folder.
    settings.emplace_back("core.symlinks=false");
    // Must be read before git runs, as the pull moves HEAD. Equal ids before and after mean that
    // nothing new arrived.
    const auto before = TRY(revParse("HEAD", token));
    const std::vector<std::string> arguments = {"pull", "--no-rebase", "--no-edit", "--no-recurse-submodules", "--no-verify",
                                                "origin", *branch};
    // The author goes along because a merge may create a commit, which needs an identity.
    const auto result = TRY(git(arguments, token, GitRunOptions{settings, GitAuthor::environment(author), tokenFile, {}, onStderr}));
    if (result.status == 0) {
        const auto after = TRY(revParse("HEAD", token));
        return PullOutcome{*branch, shortId(before), shortId(after)};
    }
    // A merge that stopped halfway is undone, so the folder is as it was before the pull. How the
    // abort went is not the pull's failure; only a cancellation takes the place of the pull's error.
    const auto merging = TRY(revParse("MERGE_HEAD", token));
    // MERGE_HEAD exists while a merge is unfinished. A pull that failed earlier, for instance
    // while fetching, has nothing to abort.
    if (merging) {
        const auto aborted = git({"merge", "--abort"}, token, GitRunOptions{settings, {}, {}, {}, {}});
        if (!aborted && aborted.error().isCancelled()) return std::unexpected(aborted.error());
    }
    return std::unexpected(GitCommandError::from(arguments, result));
}

GitOutcome<std::string> GitRepository::push(const std::optional<std::string>& tokenFile, const StderrHandler& onStderr,
                                             const Token& token) const
{
    const auto branch = TRY(currentBranch(token));
    if (!branch) return std::unexpected(failure("There is no current branch."));
    const auto head = TRY(revParse("HEAD", token));
    if (!head) return std::unexpected(failure("There is no version to push yet. Commit first."));
    // Naming both sides in full sends the branch to its own name whatever the push settings say:
    // "main" gives refs/heads/main:refs/heads/main. Without a leading "+", git refuses to
    // overwrite newer work on the server.
    const std::vector<std::string> arguments = {"push", "--no-verify", "--no-recurse-submodules", "origin",
                                                "refs/heads/" + *branch + ":refs/heads/" + *branch};
    const auto settings = TRY(checkProjectSettings(false, token));
    const auto result = TRY(git(arguments, token, GitRunOptions{settings, {}, tokenFile, {}, onStderr}));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    // The branch has reached the server: recording it locally is best effort, and a failure there
    // does not make the push fail. Only a cancellation still ends it.
    const auto pushed = revParse("HEAD", token);
    if (!pushed && pushed.error().isCancelled()) return std::unexpected(pushed.error());
    // The outer check is for a failed lookup, the inner one for a missing version. Once the ref is
    // written, unpushedFiles finds both ids equal and returns an empty list.
    if (pushed && *pushed) {
        const auto recorded = git({"update-ref", "refs/remotes/origin/" + *branch, **pushed}, token);
        if (!recorded && recorded.error().isCancelled()) return std::unexpected(recorded.error());
    }
    return *branch;
}

} // namespace ToolsGit
