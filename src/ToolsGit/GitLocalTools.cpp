// The handlers of the local git tools: status, diff, init, commit and branch.
#include "ToolsGit/GitToolSet.h"

#include "ToolsGit/GitPaths.h"
#include "ToolsGit/RemoteAddress.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>

namespace ToolsGit {

using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Answers the calls of the local git tools: a handler reads its length-limited arguments, finds
// the repository of the folder ("/" when none is given), runs the git operation and returns JSON
// text. Problems leave in two ways: a failure ends the call through TRY, while some expected
// mistakes, such as a path outside the project, are normal results with an "error" key. Operations
// that change the repository run under the workspace lock of session.lockKey and, inside it,
// through performSideEffect; reading takes no lock. Lists of changes and diffs stop at listLimit
// entries.
constexpr std::size_t listLimit = 200;

std::string changeLine(const GitFileChange& change)
{
    return std::string(rawValue(change.state)) + ": " + change.path;
}

// Entries past the limit are dropped without a note: 250 changes give 200 lines, and nothing in
// the result tells the reader that more exist.
JS changeLines(const std::vector<GitFileChange>& changes)
{
    JS::Array lines;
    for (std::size_t i = 0; i < changes.size() && i < listLimit; ++i) lines.emplace_back(changeLine(changes[i]));
    return JS(std::move(lines));
}


// Keeps an unset value unset instead of turning it into an empty string or a zero, which would
// read as a real answer.
template <class T> std::optional<JS> optionalJS(const std::optional<T>& value)
{
    if (!value) return std::nullopt;
    return JS(*value);
}

} // namespace

// A folder without version history is an answer here, not a failure: openRepository then gives an
// empty value, and the result points to git_init. The GitHub connection is reported in both cases.
ToolOutcome<std::string> GitToolSet::status(const GitSession& session, const JSONValue& arguments)
{
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    const auto repository = TRY(session.openRepository(folder, false));
    const auto account = session.githubAccount();
    if (!repository) {
        // Without a repository there is no root to show, so the folder itself is resolved for its
        // display path.
        const auto resolved = TRY(session.resolveFolder(folder));
        return JS::object({{"folder", JS(resolved.display)},
                           {"repository", JS(false)},
                           {"github", GitSession::githubStatus(account)},
                           {"instruction", JS("No version history yet: git_init starts one.")}})
            .jsonText();
    }
    const GitStatusInfo info = TRY(repository->statusInfo(5, session.token));
    JS::Array recent;
    for (const auto& version : info.recent)
        recent.push_back(JS::object({{"id", JS(version.id)}, {"message", JS(version.message)}, {"author", JS(version.author)},
                                     {"date", JS(version.date)}}));
    // An address with a user name or password in the repository's settings is shown without them.
    std::optional<JS> remote;
    if (info.remote) remote = JS(withoutCredentials(info.remote->url));
    // The folder shown is the repository's root, not the argument as it was given.
    return JS::object({{"folder", JS(session.displayPath(repository->root))},
                       {"branch", optionalJS(info.branch)},
                       {"unsavedChanges", changeLines(info.changes)},
                       {"remote", remote},
                       {"notYetPushed", optionalJS(info.unpushed)},
                       {"recentVersions", JS(std::move(recent))},
                       {"github", GitSession::githubStatus(account)}})
        .jsonText();
}

// Without a path the whole repository is compared; with one, the path is first mapped to its place
// in the repository, and one that falls outside ends in an "error" result before git runs.
ToolOutcome<std::string> GitToolSet::diff(const GitSession& session, const JSONValue& arguments)
{
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    const auto repository = TRY(session.requiredRepository(folder));
    const auto path = TRY(boundedStringArgument(arguments, "path", 0, 1000));
    std::vector<FileDiff> diffs;
    if (!path) {
        diffs = TRY(repository.diff(std::nullopt, session.token));
    } else {
        // Leading slashes of either kind are stripped so that the test for ".." sees the first
        // real component: "/../notes.txt" is tested as "../notes.txt". Only this test uses the
        // stripped text; pathInRepository gets the argument unchanged.
        std::string_view rest(*path);
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        const auto components = normalizedPathComponents(rest);
        const auto inside = session.pathInRepository(*path, repository);
        if ((!components.empty() && components.front() == "..") || !inside)
            return JS::object({{"error", JS("The file must be inside the project.")}}).jsonText();
        diffs = TRY(repository.diff(*inside, session.token));
    }
    JS::Array list;
    for (std::size_t i = 0; i < diffs.size() && i < listLimit; ++i) list.push_back(json(diffs[i]));
    return JS::object({{"changes", JS(std::move(list))}}).jsonText();
}

ToolOutcome<std::string> GitToolSet::initRepository(const GitSession& session, const JSONValue& arguments)
{
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    const auto resolved = TRY(session.resolveFolder(folder));
    const auto existing = GitRepository::open(resolved.path, session.runner, session.token);
    // An existing repository ends the call before the lock is taken and before anything is
    // written, so repeating git_init changes nothing and reports "alreadyExists".
    if (existing && *existing)
        return JS::object({{"folder", JS(session.displayPath((*existing)->root))}, {"alreadyExists", JS(true)}}).jsonText();
    const bool ignoreWritten = TRY(DesktopAgent::WorkspaceLocks::shared().withLock(session.lockKey, [&]() -> ToolOutcome<bool> {
        return session.performSideEffect([&]() -> ToolOutcome<bool> {
            // The folder was resolved before the wait for the lock and may have changed since, so
            // its place in the workspace is checked here, directly before the repository is
            // created. The bool that comes back tells whether a .gitignore was written.
            TRY(session.ensureInsideWorkspace(resolved.path));
            return TRY(GitRepository::create(resolved.path, session.runner, session.token));
        });
    }));
    return JS::object({{"folder", JS(resolved.display)},
                       {"created", JS(true)},
                       {"gitignoreCreated", JS(ignoreWritten)},
                       {"instruction", JS("Save the first version with git_commit.")}})
        .jsonText();
}

// All arguments, paths and the author are settled before the lock is taken, so a bad call fails
// without holding up other work in the workspace and without a half-made version.
ToolOutcome<std::string> GitToolSet::commit(const GitSession& session, const JSONValue& arguments)
{
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    const auto repository = TRY(session.requiredRepository(folder));
    const auto message = TRY(boundedStringArgument(arguments, "message", 1, 2000));
    // The length limits judge only a message that was given; a missing one comes back as an empty
    // optional and has to be refused here, before it is dereferenced below.
    if (!message) return std::unexpected(ToolFailure{"Missing required argument 'message' (a string)."});

    std::vector<std::string> requested;
    // A missing "paths", or one that is not an array, leaves the list empty, and elements that are
    // not strings are passed over.
    if (const JSONValue* paths = arguments["paths"]; paths != nullptr && paths->arrayValue() != nullptr) {
        for (const auto& element : *paths->arrayValue()) {
            if (const std::string* text = element.stringValue()) requested.push_back(*text);
        }
    }
    // Too much input refuses the call instead of being cut like the output lists: with 201 paths
    // nothing is committed, because a silently shortened list would save a version without files
    // the caller named.
    if (requested.size() > 200 || std::any_of(requested.begin(), requested.end(), [](const std::string& path) {
            return DesktopCore::graphemeCount(path) > 1000;
        }))
        return std::unexpected(ToolFailure{"Invalid arguments: 'paths' has too many or too long entries."});
    std::vector<std::string> mapped;
    // One path outside the project stops the whole commit, even when the others are fine.
    for (const auto& path : requested) {
        const auto inside = session.pathInRepository(path, repository);
        if (!inside) return JS::object({{"error", JS("Every file must be inside the project.")}}).jsonText();
        mapped.push_back(*inside);
    }
    const GitAuthor author = TRY(repository.author(session.githubAccount(), session.options.homeDirectory, session.token));
    const CommitOutcome outcome = TRY(DesktopAgent::WorkspaceLocks::shared().withLock(session.lockKey, [&]() -> ToolOutcome<CommitOutcome> {
        return session.performSideEffect(
            [&]() -> ToolOutcome<CommitOutcome> { return TRY(repository.commit(*message, author, mapped, session.token)); });
    }));

    JS::Object result{{"committed", JS(outcome.committed)}, {"version", optionalJS(outcome.id)}, {"files", changeLines(outcome.files)}};
    // Files left out take precedence over the message that nothing changed. If the only changed
    // file was skipped, "committed" is false, but the model hears why the file is missing instead
    // of being told there was nothing to save.
    if (!outcome.skipped.empty()) {
        JS::Array leftOut;
        for (const auto& skipped : outcome.skipped)
            leftOut.push_back(JS::object({{"path", JS(skipped.path)}, {"reason", JS(skipped.reason)}}));
        result.emplace_back("leftOut", JS(std::move(leftOut)));
        result.emplace_back("instruction", JS("Tell the user these files were left out because they look like passwords or keys; "
                                              "they stay on this computer only."));
    } else if (!outcome.committed) {
        result.emplace_back("instruction", JS("Nothing changed since the last version."));
    }
    return JS::object(std::move(result)).jsonText();
}

// Listing is the default action and takes no lock; creating and switching need a name and run as a
// side effect under it. The three actions share one result, the branch list.
ToolOutcome<std::string> GitToolSet::branch(const GitSession& session, const JSONValue& arguments)
{
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    const auto repository = TRY(session.requiredRepository(folder));
    const std::string action = TRY(boundedStringArgument(arguments, "action", 0, 10)).value_or("list");
    if (action != "list" && action != "create" && action != "switch")
        return std::unexpected(ToolFailure{"Invalid arguments: 'action' must be list, create or switch."});
    std::optional<std::string> instruction;
    if (action != "list") {
        const auto name = TRY(boundedStringArgument(arguments, "name", 0, 100));
        // The argument may be empty as far as its limits go, so missing and empty names are both
        // caught here. For "list" the name is not read.
        if (!name || name->empty()) return JS::object({{"error", JS("A branch name is needed.")}}).jsonText();
        TRY(DesktopAgent::WorkspaceLocks::shared().withLock(session.lockKey, [&]() -> ToolOutcome<void> {
            return session.performSideEffect([&]() -> ToolOutcome<void> {
                if (action == "create") {
                    TRY(repository.createBranch(*name, session.token));
                } else {
                    TRY(repository.switchBranch(*name, session.token));
                }
                return {};
            });
        }));
        if (action == "create") instruction = "The new branch is now active.";
    }
    // Read after the change, so "current" already names the branch just created or switched to.
    const auto list = TRY(repository.listBranches(session.token));
    return JS::object({{"current", optionalJS(list.current)},
                       {"branches", JS::strings(list.branches)},
                       {"instruction", optionalJS(instruction)}})
        .jsonText();
}

} // namespace ToolsGit
