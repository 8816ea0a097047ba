// Checking a proposal to move files and carrying out the approved moves.

#include "ToolsFiles/MovePlan.h"

#include "ToolsFiles/FolderDescriptors.h"
#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Approvals/Workspace.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/JSONValue.h"

#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace ToolsFiles::MoveFilesTool {

using DesktopAgent::ToolFailure;

namespace {

// Turns a list of moves into a checked plan and later carries it out file by file. makePlan
// resolves the paths, rejects the whole proposal at the first conflict and records the stat data
// of the root, the sources and the parent folders. execute hands each recorded file to moveFile,
// which compares that data with the disk again, hard links the source under the target name and
// then removes the source name. A link cannot replace an existing entry, and a stop between the
// two steps leaves two names rather than none.
ToolFailure failure(std::string_view text) { return ToolFailure{std::string(text)}; }

constexpr std::string_view foldersMessage = "Destination folders must exist; symbolic links are not supported.";
constexpr std::string_view changedMessage = "The source or destination changed since the proposal. Request a new proposal.";
constexpr std::string_view refusal = DesktopAgent::ProtectedPaths::gitRefusal;

// An inode number is unique only within its file system, so the device must match too.
bool sameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool sameTimes(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// `name` relative to `folder`, or an absolute path with AT_FDCWD.
std::expected<void, ToolFailure> targetAbsent(int folder, const std::string& name)
{
    struct stat info {};
    // Without following links, a link that points nowhere counts as an existing target; following
    // it would give ENOENT and make the name look free.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return std::unexpected(failure("The target already exists. Choose a different name; nothing will be overwritten."));
    // Only ENOENT proves that the name is free. Another error, such as a denied search permission,
    // is returned as a failure.
    if (errno == ENOENT) return {};
    return std::unexpected(ToolFailure{std::strerror(errno)});
}

// Stops at a refused verdict only. A path that merely needs approval passes here and, when it is a
// target, becomes a notice on the card in moveBody.
std::expected<void, ToolFailure> checkProtected(const std::string& path, const std::string& root)
{
    const auto verdict = DesktopAgent::ProtectedPaths::verdict(path, root, DesktopAgent::ProtectedPaths::homeDirectory());
    if (verdict.kind == DesktopAgent::ProtectedPaths::Verdict::Kind::refused) return std::unexpected(failure(refusal));
    return {};
}

} // namespace

// The check by full path, used while planning; moveFile does the same check through an open
// folder.
std::expected<void, ToolFailure> requireTargetAbsent(const std::string& path)
{
    return targetAbsent(AT_FDCWD, path);
}

std::string_view rawValue(Result::Status status)
{
    switch (status) {
    case Result::Status::moved: return "moved";
    case Result::Status::failed: return "failed";
    case Result::Status::sourceRetained: return "source_retained";
    case Result::Status::cancelled: return "cancelled";
    }
    // Reached only by a value outside the enumerators, which then reads as a failure.
    return "failed";
}

std::string jsonStringLiteral(std::string_view text)
{
    // Text that cannot be written (not UTF-8) is the empty string, never a null where a string is promised.
    const auto written = DesktopCore::JSONValue(text).jsonString();
    // The comparison cannot hit the text "null" itself, since that is written with its quotes.
    return written == "null" ? std::string("\"\"") : written;
}

// Errors of other types become a general sentence, so their own text does not reach the result
// line.
std::string resultError(const DesktopAgent::ToolError& error)
{
    if (const auto* own = error.as<ToolFailure>()) return own->message;
    if (const auto* agent = error.as<DesktopAgent::AgentError>(); agent && *agent == DesktopAgent::AgentError::cancelled())
        return "Move cancelled.";
    return "Move failed.";
}

// Values must already be JSON text; keys are escaped here. The entries a with 1 and b with [] give
// {"a":1,"b":[]}, in the order passed.
std::string jsonObjectText(const std::vector<std::pair<std::string_view, std::string>>& entries)
{
    std::string text = "{";
    for (const auto& [key, value] : entries) {
        // A size of 1 means that only the opening brace is there, so the first entry gets no
        // comma.
        if (text.size() > 1) text += ',';
        text += jsonStringLiteral(key) + ":" + value;
    }
    return text + "}";
}

std::string resultLine(const Result& result)
{
    std::vector<std::pair<std::string_view, std::string>> entries{{"source", jsonStringLiteral(result.source)},
                                                                  {"target", jsonStringLiteral(result.target)},
                                                                  {"status", jsonStringLiteral(rawValue(result.status))}};
    if (result.error) entries.emplace_back("error", jsonStringLiteral(*result.error));
    return jsonObjectText(entries);
}

// The leading slash stands for the workspace: with root /home/u/work, "/docs/a.txt" becomes
// "/home/u/work/docs/a.txt". Folders on the way must exist, but the last piece is not looked up,
// so the same function serves sources and targets that do not exist yet.
std::expected<std::string, ToolFailure> resolve(const std::string& root, const std::string& path)
{
    if (path.empty() || path.front() != '/' || path.find('\\') != std::string::npos)
        return std::unexpected(failure("Use an absolute workspace path without control characters."));
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::unexpected(failure("Use an absolute workspace path without control characters."));
    // Matches the whole first piece, so "/project-folders-old/a" is not caught.
    if (path == "/project-folders" || path.starts_with("/project-folders/"))
        return std::unexpected(failure("Moves are limited to the active workspace, not additional project mounts."));
    std::vector<std::string> pieces;
    // Starts behind the leading slash. Empty pieces are kept on purpose: "/a//b" gives "a", "",
    // "b" and "/a/" gives "a", "", and the check below rejects both.
    std::size_t start = 1;
    while (true) {
        const auto end = path.find('/', start);
        pieces.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const auto& piece : pieces)
        if (piece.empty() || piece == "." || piece == ".." || piece == "~" || piece.find(':') != std::string::npos)
            return std::unexpected(failure("The path must stay inside the active workspace."));
    std::string prefix = root;
    // The last piece is left out, so "/a.txt" checks no folder. Each prefix needs its own lstat,
    // because lstat refrains from following a link only in the final component; a link to a folder
    // then fails S_ISDIR.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        prefix += "/" + pieces[i];
        struct stat info {};
        if (::lstat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::unexpected(failure(foldersMessage));
    }
    return prefix + "/" + pieces.back();
}

// All or nothing: the first problem ends the planning, and nothing on disk is changed.
std::expected<Plan, ToolFailure> makePlan(const DesktopAgent::Workspace& workspace, const std::vector<Move>& moves)
{
    if (moves.empty() || moves.size() > 50) return std::unexpected(failure("Move between 1 and 50 files per proposal."));
    Plan plan;
    auto root = canonicalPath(workspace.root());
    if (!root || ::stat(root->c_str(), &plan.rootInfo) != 0 || !S_ISDIR(plan.rootInfo.st_mode))
        return std::unexpected(failure("The workspace is not a directory."));
    plan.root = *root;
    std::set<std::string> sources;
    std::set<std::string> targets;
    for (const auto& move : moves) {
        auto source = resolve(plan.root, move.source);
        if (!source) return std::unexpected(source.error());
        auto target = resolve(plan.root, move.target);
        if (!target) return std::unexpected(target.error());
        // The source is checked as well as the target, since a move also takes the file away from
        // its old place.
        if (auto checked = checkProtected(*source, plan.root); !checked) return std::unexpected(checked.error());
        if (auto checked = checkProtected(*target, plan.root); !checked) return std::unexpected(checked.error());
        // Resolved paths are compared, sources with sources and targets with targets. A chain such
        // as a to b and b to c passes this test but still fails: if b exists, it is not free as a
        // target, and if not, it is missing as a source.
        if (*source == *target || sources.contains(*source) || targets.contains(*target))
            return std::unexpected(failure("Duplicate source, target or unchanged path in move proposal."));
        sources.insert(*source);
        targets.insert(*target);
        Snapshot snapshot{move, *source, *target, {}, {}, {}};
        // lstat describes a link itself instead of what it points to, so the test for a regular
        // file below rejects links.
        if (::lstat(source->c_str(), &snapshot.source) != 0)
            return std::unexpected(failure("The source does not exist: " + move.source));
        if (!S_ISREG(snapshot.source.st_mode))
            return std::unexpected(failure("Only regular files can be moved; folders and symbolic links are not supported."));
        if (auto absent = requireTargetAbsent(*target); !absent) return std::unexpected(absent.error());
        // Following links does no harm here, because resolve has just found these folders to be
        // real ones. The data lets openChecked recognise the same folders after approval.
        if (::stat(parentPath(*source).c_str(), &snapshot.sourceParent) != 0 ||
            ::stat(parentPath(*target).c_str(), &snapshot.targetParent) != 0)
            return std::unexpected(failure(foldersMessage));
        plan.files.push_back(std::move(snapshot));
    }
    return plan;
}

namespace {

using FolderDescriptors::Descriptor;

// A folder of the plan opened below the workspace without following a link, and the same
// folder it was at the proposal; none otherwise.
Descriptor openChecked(const std::string& root, const std::string& folder, const struct stat& expected)
{
    // O_PATH gives a handle that merely locates the folder. That is enough for the fstatat, linkat
    // and unlinkat calls and needs no read permission on the folder.
    auto opened = FolderDescriptors::openBeneath(root, folder, O_PATH | O_DIRECTORY);
    if (!opened) return {};
    Descriptor descriptor{*opened};
    struct stat info {};
    // The identity is read from the open descriptor, not from the path again, so the folder
    // compared is the very one used afterwards.
    if (::fstat(descriptor.get(), &info) != 0 || !sameNode(info, expected)) return {};
    return descriptor;
}

// The change time is left out on purpose: linkat raises the link count and with it the ctime of
// the source, so comparing it after the link would always fail. The first phase compares it
// separately, before the link.
bool sameFile(const struct stat& info, const struct stat& expected)
{
    return sameNode(info, expected) && info.st_size == expected.st_size && sameTimes(info.st_mtim, expected.st_mtim);
}

// One file of an approved plan, checked again around its link; never fails as a whole.
Result moveFile(const Plan& plan, const Snapshot& file, const DesktopAgent::ToolContext& context,
                const DesktopCore::CancellationToken& token)
{
    Result result{file.move.source, file.move.target, Result::Status::failed, std::nullopt};
    const auto end = [&](Result::Status status, std::string error) {
        result.status = status;
        result.error = std::move(error);
    };
    // The link and the removal go through descriptors of the checked folders, so a folder
    // swapped for a link after the checks cannot move anything in or out of the workspace.
    const std::string sourceName = lastComponent(file.sourcePath);
    const std::string targetName = lastComponent(file.targetPath);
    // Declared outside the first phase so that the second works in the same open folders.
    Descriptor sourceFolder;
    Descriptor targetFolder;
    // Everything up to and including the link. An error from here means that this move has created
    // no entry.
    const auto phaseA = [&]() -> std::expected<void, ToolFailure> {
        if (token.isCancelled()) return std::unexpected(failure("Move cancelled."));
        struct stat rootNow {};
        if (::stat(plan.root.c_str(), &rootNow) != 0 || !sameNode(rootNow, plan.rootInfo))
            return std::unexpected(failure("The workspace changed since approval."));
        // The returned paths are not used; resolve runs again for its checks of the folders on the
        // way.
        auto source = resolve(plan.root, file.move.source);
        if (!source) return std::unexpected(source.error());
        auto target = resolve(plan.root, file.move.target);
        if (!target) return std::unexpected(target.error());
        sourceFolder = openChecked(plan.root, parentPath(file.sourcePath), file.sourceParent);
        targetFolder = openChecked(plan.root, parentPath(file.targetPath), file.targetParent);
        if (!sourceFolder || !targetFolder) return std::unexpected(failure(changedMessage));
        struct stat info {};
        // The ctime also reveals changes that keep size and modification time, such as new
        // permissions.
        if (::fstatat(sourceFolder.get(), sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(info, file.source) || !sameTimes(info.st_ctim, file.source.st_ctim))
            return std::unexpected(failure(changedMessage));
        // Gives a clear message for a taken name. Should one appear after this check, linkat
        // itself fails with EEXIST.
        if (auto absent = targetAbsent(targetFolder.get(), targetName); !absent) return absent;
        if (auto checked = checkProtected(file.sourcePath, plan.root); !checked) return checked;
        if (auto checked = checkProtected(file.targetPath, plan.root); !checked) return checked;
        if (token.isCancelled()) return std::unexpected(failure("Move cancelled."));
        // Noted right before the first change on disk; if it is refused, the file stays as it was.
        if (auto noted = context.noteSideEffect(token); !noted)
            return std::unexpected(failure(resultError(noted.error())));
        // With flags 0 a source that is a link is not followed. Across file systems the call fails
        // with EXDEV; there is no fallback to copying.
        if (::linkat(sourceFolder.get(), sourceName.c_str(), targetFolder.get(), targetName.c_str(), 0) != 0)
            return std::unexpected(ToolFailure{std::strerror(errno)});
        return {};
    };
    if (auto linked = phaseA(); !linked) {
        // The status follows the token, the message follows the failed check, so a cancelled file
        // may carry another reason.
        end(token.isCancelled() ? Result::Status::cancelled : Result::Status::failed, linked.error().message);
    } else {
        // The target now exists, so any error from here, a cancel included, leaves both names and
        // is reported as sourceRetained.
        const auto phaseB = [&]() -> std::expected<void, ToolFailure> {
            if (token.isCancelled()) return std::unexpected(failure("Move cancelled."));
            if (auto again = resolve(plan.root, file.move.source); !again) return std::unexpected(again.error());
            if (auto again = resolve(plan.root, file.move.target); !again) return std::unexpected(again.error());
            struct stat info {};
            // The folders are opened anew by path to see whether those paths still lead to the
            // ones held open; the new descriptors are dropped at once.
            if (::stat(plan.root.c_str(), &info) != 0 || !sameNode(info, plan.rootInfo) ||
                !openChecked(plan.root, parentPath(file.sourcePath), file.sourceParent) ||
                !openChecked(plan.root, parentPath(file.targetPath), file.targetParent))
                return std::unexpected(failure(
                    "The workspace or a parent folder changed while moving. Inspect both entries before retrying."));
            struct stat target {};
            // A hard link shares the inode, so the target must be the same node as the recorded
            // source. This proves that removing the source name leaves the file reachable.
            if (::fstatat(sourceFolder.get(), sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameFile(info, file.source) ||
                ::fstatat(targetFolder.get(), targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameNode(target, file.source))
                return std::unexpected(failure(
                    "The file changed while moving. Both entries were retained; inspect them before retrying."));
            // The last moment a cancel counts; once the source name is gone the file is reported
            // as moved.
            if (token.isCancelled()) return std::unexpected(failure("Move cancelled."));
            if (::unlinkat(sourceFolder.get(), sourceName.c_str(), 0) != 0)
                return std::unexpected(ToolFailure{std::strerror(errno)});
            return {};
        };
        if (auto removed = phaseB(); !removed)
            end(Result::Status::sourceRetained, removed.error().message);
        else
            result.status = Result::Status::moved;
    }
    return result;
}

} // namespace

// Files go one after another in plan order, and a failure does not stop the rest. After a cancel
// the remaining files still pass through moveFile, which ends them at its first check, so there is
// one result per planned file.
Execution execute(const Plan& plan, const DesktopAgent::ToolContext& context,
                  const DesktopAgent::DesktopCommand& command, const DesktopCore::CancellationToken& token)
{
    Execution done;
    const auto report = [&](Result result) {
        // The line is built before the result is moved into the list. The same text goes out as
        // live output and into the report that moveBody adds to the command.
        const std::string line = resultLine(result) + "\n";
        context.emit(DesktopAgent::AgentEvent::command(DesktopAgent::CommandEvent::output(command.id, line)));
        done.report += line;
        done.results.push_back(std::move(result));
    };
    for (const auto& file : plan.files)
        report(moveFile(plan, file, context, token));
    return done;
}

} // namespace ToolsFiles::MoveFilesTool
