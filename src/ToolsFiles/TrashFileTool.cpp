// The trash_file tool.
#include "ToolsFiles/FileTools.h"

#include "ToolsFiles/FolderDescriptors.h"
#include "ToolsFiles/FreedesktopTrash.h"
#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Tools/ToolArguments.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ToolsFiles::FileTools {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// Turns a virtual workspace path into a real one, refuses targets that must stay, and moves the
// item to the trash through a descriptor of its folder. trashFileTool hands out the tool whose
// body is trashBody; that body calls resolveTrashTarget first and touches the disk after the
// checks have passed. The move itself is one closure, run under the workspace lock either directly
// or through the journal. Failures travel back as ToolError values, so each step returns early and
// leaves the item where it was.
constexpr std::string_view absoluteMessage = "Gebruik een absoluut werkmappad, bijvoorbeeld /document.txt.";

std::unexpected<ToolError> fail(std::string message) { return std::unexpected(ToolError(ToolFailure{std::move(message)})); }

} // namespace

std::expected<std::string, ToolError> resolveTrashTarget(const std::string& path, const Workspace& workspace)
{
    // The empty test comes first because front() on an empty string is undefined.
    if (path.empty() || path.front() != '/' || path.find('\\') != std::string::npos) return fail(std::string(absoluteMessage));
    auto components = workspaceComponents(path, {});
    if (!components) {
        // A path that is not absolute gets the same text as the test above; other parse errors are
        // reported as leaving the folder.
        if (components.error().message == PathMessages::notAbsolute) return fail(std::string(absoluteMessage));
        return fail(std::string(PathMessages::mustStayInside));
    }
    auto policy = RootPolicy::make(workspace.root());
    if (!policy) return std::unexpected(ToolError(policy.error()));
    const std::string joined = policy->join(*components);
    auto real = policy->checkAllowed(joined);
    if (!real) {
        // Absence is told apart from refusal here, and the message names the path as the caller
        // wrote it, not the real one on disk.
        if (std::holds_alternative<PathNotFound>(real.error())) return fail("Het item " + path + " bestaat niet in de werkmap.");
        return std::unexpected(ToolError(std::get<ToolFailure>(real.error())));
    }
    // Compared after resolving, so a path that reaches the root by another spelling is caught as
    // well as a plain "/".
    if (*real == policy->canonical) return fail("De actieve werkmap zelf mag niet naar de prullenbak.");
    const auto verdict = ProtectedPaths::verdict(joined, policy->canonical, ProtectedPaths::homeDirectory());
    if (verdict.kind == ProtectedPaths::Verdict::Kind::refused) return fail(std::string(ProtectedPaths::gitRefusal));
    return *real;
}

namespace {

ToolResult trashBody(const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    const auto& workspace = context.workspace();
    if (!workspace) return fail("trash_file needs an approved work folder.");
    auto path = requiredStringArgument("path", arguments);
    if (!path) return std::unexpected(ToolError(path.error()));
    auto real = resolveTrashTarget(*path, *workspace);
    if (!real) return std::unexpected(real.error());
    // The host is tested for presence and not used for the move.
    if (!context.host()) return fail("De systeemprullenbak is alleen beschikbaar in de desktopapp.");
    // The work folder as the target was resolved against: a root swapped in between has another
    // real path, below which the target's folder is refused.
    auto policy = RootPolicy::make(workspace->root());
    if (!policy) return std::unexpected(ToolError(policy.error()));
    // Not the host's trash, which goes by the path: the item moves to the freedesktop.org trash out
    // of the folder that was checked, through its descriptor, so a folder on the way swapped for a
    // link after the check cannot send the rename elsewhere.
    auto opened = FolderDescriptors::openBeneath(policy->canonical, parentPath(*real), O_PATH | O_DIRECTORY);
    if (!opened) return fail(std::string(PathMessages::outside));
    const FolderDescriptors::Descriptor folder{*opened};
    const std::string name = lastComponent(*real);
    // A file's removal is journalled under the folder's lock; a folder is moved unjournalled.
    const auto change = [&]() -> std::expected<void, ToolError> {
        // Noted before the move, so a refusal here leaves the item in place.
        if (auto noted = context.noteSideEffect(token); !noted) return std::unexpected(noted.error());
        auto trashed = FreedesktopTrash().trash(folder.get(), name, *real);
        if (!trashed) return std::unexpected(ToolError(trashed.error()));
        return {};
    };
    struct stat info {};
    // A symbolic link is judged as itself and is not a plain file. A failed fstatat gives false
    // too, and the move then runs without a journal record.
    const bool plainFile = ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    std::string shown;
    // Rebuilds the virtual path for the journal from its parsed parts, so "a" and "b.txt" give
    // "/a/b.txt".
    if (const auto components = workspaceComponents(*path, {}))
        for (const auto& component : *components)
            shown += "/" + component;
    const auto& journal = context.services().journal;
    auto moved = WorkspaceLocks::shared().withLock(policy->base, [&]() -> std::expected<void, ToolError> {
        // The journal receives the move as a callback along with both the real and the virtual
        // path. Without a journal the same callback runs alone, still under the lock.
        if (journal && plainFile) return journal->record(context, *real, *workspace, shown, FileChangeOperation::trash, change, token);
        return change();
    });
    if (!moved) return std::unexpected(moved.error());
    return ToolOutput::text("Moved " + *path + " to the system trash.");
}

} // namespace

std::shared_ptr<const AgentTool> trashFileTool()
{
    // A function-local static is built once, on the first call, and later calls share that object.
    static const auto tool = std::make_shared<FunctionTool>(
        ToolDefinition{"trash_file",
                       "Move one existing local file or folder to the operating system recycle bin/trash. Use this "
                       "instead of move_file or permanent deletion when the user asks to remove a local item.",
                       Schema::object({{"path", JSONValue::object({{"type", "string"},
                                                                   {"minLength", 1},
                                                                   {"description", "Virtual absolute path inside the active "
                                                                                   "workspace, such as /archive/file.txt"}})}},
                                      {"path"})},
        ToolKind::tracked, trashBody);
    return tool;
}

} // namespace ToolsFiles::FileTools
