// How glob walks the work folder and the mounted project folders for files whose path matches.

#include "ToolsFiles/FileBackend.h"

#include "ToolsFiles/FolderDescriptors.h"
#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ranges>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace ToolsFiles {

using namespace DesktopAgent;
using FolderDescriptors::Descriptor;

// Gives the regular files under `start` whose relative path the matcher accepts, in no set order,
// or none when cancellation left folders unvisited. It takes over `start`. `depthLimit` counts
// only when `anyDepth` is false; `components` and `mount` serve only to build the reported paths.
std::optional<std::vector<FileInfo>> FileBackend::walkMatching(Descriptor start, std::size_t depthLimit, bool anyDepth,
                                                const Matcher& matcher, const std::vector<std::string>& components,
                                                const std::optional<std::string>& mount) const
{
    struct Entry {
        // The folder holding this one (none for the start) and this one's name in it.
        std::shared_ptr<const Descriptor> parent;
        std::string name;
        std::string relative;
        // 0 for the start, so a name listed in a folder of depth d has d + 1 components in its
        // relative path.
        std::size_t depth;
    };
    // The callers sort what is found, so folders are walked in any order, by a few threads at
    // once: the walk waits on the file system far more than it computes. Each folder is opened
    // relative to its parent without following a link; depth first keeps few of them open.
    std::vector<FileInfo> found;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Entry> pending{{nullptr, {}, "", 0}};
    // Folders being visited outside the lock. An empty `pending` does not end the walk while this
    // is above 0, since a visit may still bring subfolders.
    std::size_t busy = 0;
    bool cut = false;
    // Runs without the lock, so it writes only to the vectors its caller hands it, never to
    // `found` or `pending`.
    const auto visit = [&](const Entry& entry, std::vector<FileInfo>& matches, std::vector<Entry>& folders) {
        const int fd = entry.parent ? FolderDescriptors::openFolderAt(entry.parent->get(), entry.name.c_str()) : start.release();
        // A folder that cannot be opened adds nothing and does not fail the walk.
        if (fd < 0) return;
        // Shared with the subfolder entries made below: the descriptor must stay open until the
        // last of them has been opened relative to it.
        const auto folder = std::make_shared<const Descriptor>(fd);
        FolderDescriptors::forEachEntry(fd, [&](std::string_view name, unsigned char type) {
            std::string relative = entry.relative.empty() ? std::string(name) : entry.relative + "/" + std::string(name);
            const unsigned char kind = FolderDescriptors::entryKind(fd, name, type);
            if (kind == DT_REG) {
                // The name test comes first, so a status call is spent only on files that match.
                if (!matcher(relative)) return;
                struct stat status {};
                if (::fstatat(fd, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return;
                matches.push_back({agentPath(joinedPath(components, relative), mount), false, static_cast<std::int64_t>(status.st_size)});
            } else if (kind == DT_DIR) {
                if (!anyDepth && entry.depth + 1 >= depthLimit) return;
                folders.push_back({folder, std::string(name), std::move(relative), entry.depth + 1});
            }
        });
    };
    const auto worker = [&] {
        std::vector<FileInfo> matches;
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return !pending.empty() || busy == 0 || token_.isCancelled(); });
            // Cancellation counts as a cut only if folders are left; a walk that had already
            // finished keeps its full result.
            if (!pending.empty() && token_.isCancelled()) cut = true;
            if (pending.empty() || token_.isCancelled()) break;
            Entry entry = std::move(pending.back());
            pending.pop_back();
            ++busy;
            guard.unlock();
            std::vector<Entry> folders;
            FolderDescriptors::folderTakenUp(entry.name);
            // Read once, so the choice to skip the visit and the `cut` set later under the lock
            // agree.
            const bool cancelled = token_.isCancelled();
            if (!cancelled) visit(entry, matches, folders);
            // Dropping the last reference closes the parent folder, which is better done before
            // the lock is taken again.
            entry.parent.reset();
            guard.lock();
            if (cancelled) cut = true;
            for (Entry& folder : folders) pending.push_back(std::move(folder));
            // Lowered under the same lock that published the subfolders; otherwise a waiter could
            // see nothing pending and nobody busy, and leave early.
            --busy;
            wake.notify_all();
        }
        // The lock is still held here after the break. Gathering per thread means it is taken for
        // one merge instead of for each match.
        for (FileInfo& match : matches) found.push_back(std::move(match));
        wake.notify_all();
    };
    {
        // Leaving this scope joins the threads, so `cut` and `found` can then be read without the
        // lock.
        std::vector<std::jthread> pool;
        for (int t = 0; t < 4; ++t) pool.emplace_back(worker);
    }
    if (cut) return std::nullopt;
    return found;
}

BackendResult<std::vector<FileInfo>> FileBackend::globFiles(const std::string& path, std::size_t depthLimit,
                                                            bool anyDepth, const Matcher& matcher) const
{
    auto components = pathComponents(path);
    if (!components) return std::unexpected(ToolError(components.error()));
    const auto& workspace = context_.workspace();
    if (!workspace) return globVirtual(joinedPath(*components, ""), matcher);
    auto where = location(*components);
    if (!where) return std::unexpected(ToolError(where.error()));
    if (where->virtualPath) return globVirtual(*where->virtualPath, matcher);
    auto real = where->policy.checkAllowed(where->policy.join(where->components));
    if (!real) {
        if (const auto* missing = std::get_if<PathNotFound>(&real.error())) return std::unexpected(BackendError(*missing));
        return std::unexpected(BackendError(ToolError(std::get<ToolFailure>(real.error()))));
    }
    auto opened = FolderDescriptors::openBeneath(where->policy.canonical, *real, O_RDONLY | O_DIRECTORY);
    // With O_DIRECTORY a path naming a file does not open, so it gives an empty list, not an
    // error.
    if (!opened) return std::vector<FileInfo>{};
    auto walked = walkMatching(Descriptor(*opened), depthLimit, anyDepth, matcher, where->components, where->mount);
    if (!walked) return std::unexpected(BackendError(ToolError(AgentError::cancelled())));
    auto& results = *walked;
    // Only a search from the root of the work folder goes on to the stored tool results and the
    // mounted folders.
    if (where->mount || !where->components.empty()) {
        sortByPath(results);
        return results;
    }
    for (auto& file : globVirtual("/large_tool_results", matcher))
        results.push_back(std::move(file));
    for (const auto& [name, folder] : workspace->mounts()) {
        auto mounted = canonicalPath(folder);
        if (!mounted) continue;
        auto opened = FolderDescriptors::openBeneath(*mounted, *mounted, O_RDONLY | O_DIRECTORY);
        if (!opened) continue;
        // A cancelled walk of a mounted folder only ends that folder's part, whole: nothing of it is kept.
        auto files = walkMatching(Descriptor(*opened), depthLimit, anyDepth, matcher, {}, name);
        if (!files) continue;
        for (auto& file : *files)
            results.push_back(std::move(file));
    }
    sortByPath(results);
    return results;
}

// Tries the pattern exactly, then loosely only if the exact search succeeded with no files. An
// error, cancellation included, is returned at once.
BackendResult<std::vector<FileInfo>> FileBackend::glob(const std::string& pattern, const std::optional<std::string>& path) const
{
    if (auto checked = GlobPattern::checkSearchPattern(pattern); !checked) return std::unexpected(ToolError(checked.error()));
    const std::string body = pattern.starts_with('/') ? pattern.substr(1) : pattern;
    auto compiled = GlobPattern::compileGlob(body);
    if (!compiled) return std::unexpected(ToolError(compiled.error()));
    const bool anyDepth = body.find("**") != std::string::npos;
    std::size_t depthLimit = 0;
    for (const auto piece : std::views::split(std::string_view(body), '/'))
        if (!std::string_view(piece.begin(), piece.end()).empty()) ++depthLimit;
    const GlobPattern::Glob& exact = *compiled;
    const auto matchesGlob = [&exact](std::string_view relative) { return exact.matches(relative); };
    auto results = globFiles(path.value_or("/"), depthLimit, anyDepth, matchesGlob);
    if (!results || !results->empty()) return results;
    // The loose form is made from the pattern as given, leading slash included, and brings its own
    // depth limit.
    if (const auto loose = GlobPattern::LooseGlob::make(pattern))
        return globFiles(path.value_or("/"), loose->componentCount, loose->anyDepth,
                         [&loose](std::string_view p) { return loose->matches(p); });
    return results;
}

} // namespace ToolsFiles
