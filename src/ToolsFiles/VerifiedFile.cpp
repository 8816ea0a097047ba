// Opening a journalled file as the journal expects it, and rewriting, creating or trashing it for a revert.

#include "ToolsFiles/VerifiedFile.h"

#include "DesktopCore/UnicodeText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ToolsFiles::VerifiedFile {

using DesktopAgent::FileChangeOperation;
using DesktopAgent::ToolFailure;

namespace {

// Changes one workspace file only while it is still the file that was opened and read. A path is
// turned into its expected real location, opened and read in full; rewrite and trash then compare
// its bytes with what the caller expects, begin a journal entry, and recheck the name on disk just
// before acting. Create takes the reverse case, where nothing may exist at the path. Once a
// journal entry has begun, each way out finishes it with true or false, and the optional flag is
// set when the workspace was changed or may have been left changed.
std::unexpected<ReviewFailure> fail(ReviewFailure failure) { return std::unexpected(failure); }
std::unexpected<ActionError> failAction(ReviewFailure failure) { return std::unexpected(ActionError(failure)); }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Reads from offset 0 with pread, so the descriptor's own position plays no part. Short reads are
// continued, a signal causes a retry, and the end of the file gives a result shorter than the
// limit.
std::expected<std::string, ToolFailure> readUpTo(int descriptor, std::size_t limit)
{
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const auto got = ::pread(descriptor, bytes.data() + filled, limit - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(ToolFailure{std::strerror(errno)});
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// Uses lstat, so a dangling symbolic link counts as existing.
bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

Opened::Opened(int descriptor, std::string canonical, struct stat info, std::string current)
    : descriptor_(descriptor), canonical_(std::move(canonical)), info_(info), current_(std::move(current))
{
}

Opened::Opened(Opened&& other) noexcept
    : descriptor_(other.descriptor_), canonical_(std::move(other.canonical_)), info_(other.info_),
      current_(std::move(other.current_))
{
    // The moved-from object is still destroyed; without this its destructor would close the
    // descriptor the new object now owns.
    other.descriptor_ = -1;
}

Opened::~Opened() { close(); }

void Opened::close()
{
    if (descriptor_ >= 0) ::close(descriptor_);
    // Makes a second close harmless: trash closes early and the destructor closes again.
    descriptor_ = -1;
}

// Overwrites from offset 0 and keeps the same inode. On an error the file may hold a mix of old
// and new bytes, so callers have to undo or report it.
std::expected<void, ToolFailure> writeAllAndSync(int descriptor, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto put = ::pwrite(descriptor, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return std::unexpected(ToolFailure{std::strerror(errno)});
        if (put == 0) return std::unexpected(ToolFailure{"File write made no progress."});
        written += static_cast<std::size_t>(put);
    }
    // Cuts off what remains of longer old content: writing 4 bytes over 10 leaves 6 old ones until
    // this call. For empty input the loop is skipped and this alone empties the file.
    if (::ftruncate(descriptor, static_cast<off_t>(bytes.size())) != 0) return std::unexpected(ToolFailure{std::strerror(errno)});
    if (::fsync(descriptor) != 0) return std::unexpected(ToolFailure{std::strerror(errno)});
    return {};
}

// Gives two spellings of one file: host under the workspace path as passed in, expected under the
// canonical root. With a workspace /l that is a link to /d, "/a//b" gives /l/a/b and /d/a/b.
std::expected<Expected, ReviewFailure> expectation(const std::string& workspace, const std::string& path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
        path.find('\\') != std::string::npos)
        return fail(ReviewFailure::unavailable);
    std::string joined;
    std::size_t start = 0;
    bool any = false;
    // The bound includes size() so that the last part is handled like the others. After it, start
    // is size() + 1 and the loop ends; a trailing slash yields one more empty part, which is
    // skipped.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return fail(ReviewFailure::unavailable);
        if (any) joined += '/';
        joined += part;
        any = true;
    }
    // A path of slashes alone names the workspace itself, which is not a file to revert.
    if (!any) return fail(ReviewFailure::unavailable);
    auto policy = RootPolicy::make(workspace);
    if (!policy) return fail(ReviewFailure::unavailable);
    // A root of "/" becomes empty, so that adding the slash does not give "//".
    const auto prefix = [](const std::string& folder) { return folder == "/" ? std::string() : folder; };
    // Braced initialisation runs from left to right, so canonical is read before the policy is
    // moved away.
    return Expected{prefix(workspace) + "/" + joined, prefix(policy->canonical) + "/" + joined, std::move(*policy)};
}

std::expected<Opening, ReviewFailure> open(const std::string& workspace, const std::string& path)
{
    auto where = expectation(workspace, path);
    if (!where) return std::unexpected(where.error());
    auto resolved = where->policy.checkAllowed(where->host);
    if (!resolved) {
        if (std::holds_alternative<PathNotFound>(resolved.error())) {
            // A path that does not resolve while its name exists, such as a dangling link, is a
            // conflict and not Missing.
            if (!exists(where->host)) return Missing{};
        }
        return fail(ReviewFailure::conflict);
    }
    // A link below the root that leads to another file gives a path that differs from the expected
    // one, even if the target lies inside the workspace.
    if (*resolved != where->expected) return fail(ReviewFailure::conflict);
    // Opened for writing already, so that a later rewrite goes to the very file read here.
    // O_NOFOLLOW refuses a link put at the last component since the path was resolved, and
    // O_NONBLOCK keeps a special file from stalling the open.
    const int descriptor = ::open(resolved->c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) return fail(ReviewFailure::conflict);
    struct stat info {};
    // A second hard link is refused because writing in place would change the content under the
    // other name as well.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(descriptor);
        return fail(ReviewFailure::conflict);
    }
    // One byte beyond the limit tells a file of exactly sizeLimit, which is accepted, from a
    // larger one.
    auto bytes = readUpTo(descriptor, sizeLimit + 1);
    if (!bytes || bytes->size() > sizeLimit) {
        ::close(descriptor);
        return fail(ReviewFailure::conflict);
    }
    // From here the Opened object owns the descriptor; the failures above had to close it by hand.
    return Opening(std::in_place_type<Opened>, descriptor, std::move(*resolved), info, std::move(*bytes));
}

// Compares what the name denotes now with the fstat taken at opening. Device and inode reveal a
// replaced file, size and times a changed one; ctime also moves when someone sets mtime back.
std::expected<void, ReviewFailure> recheck(const std::string& workspace, const std::string& path, const Opened& opened)
{
    auto where = expectation(workspace, path);
    if (!where) return std::unexpected(where.error());
    struct stat now {};
    if (::lstat(opened.canonical().c_str(), &now) != 0) return fail(ReviewFailure::conflict);
    auto resolved = where->policy.checkAllowed(where->host);
    if (!resolved || *resolved != opened.canonical()) return fail(ReviewFailure::conflict);
    const auto& then = opened.info();
    if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_size != then.st_size ||
        !sameTime(now.st_mtim, then.st_mtim) || !sameTime(now.st_ctim, then.st_ctim) || now.st_nlink != 1)
        return fail(ReviewFailure::conflict);
    return {};
}

std::expected<void, ActionError> writeChecked(const std::string& workspace, const std::string& path, Opened& opened,
                                              const std::string& target, const FileChangeJournal::Entry& journal,
                                              MutationFlag* flag)
{
    auto where = expectation(workspace, path);
    if (!where) return failAction(where.error());
    auto completion = journal.begin(path, opened.canonical(), where->policy, FileChangeOperation::edit);
    if (!completion) return std::unexpected(ActionError(completion.error()));
    // Done after the journal has begun, to keep the gap between this check and the write short.
    if (auto checked = recheck(workspace, path, opened); !checked) {
        completion->finish(false);
        return failAction(checked.error());
    }
    if (auto written = writeAllAndSync(opened.descriptor(), target); !written) {
        // Tries to restore the bytes read at opening. If that succeeds the flag stays unset, as
        // the content is back; if not, the file counts as changed.
        if (!writeAllAndSync(opened.descriptor(), opened.current()) && flag) flag->set();
        completion->finish(false);
        return std::unexpected(ActionError(DesktopAgent::ToolError(written.error())));
    }
    if (flag) flag->set();
    completion->finish(true);
    return {};
}

std::expected<void, ActionError> rewrite(const std::string& workspace, const std::string& path,
                                         const std::string& expected, const std::string& target,
                                         const FileChangeJournal::Entry& journal, MutationFlag* flag)
{
    auto opening = open(workspace, path);
    if (!opening) return failAction(opening.error());
    if (std::holds_alternative<Missing>(*opening)) return failAction(ReviewFailure::conflict);
    auto& opened = std::get<Opened>(*opening);
    if (!DesktopCore::isValidUTF8(opened.current())) return failAction(ReviewFailure::conflict);
    // Any difference from the expected bytes means the file has moved on, and it is left alone.
    if (opened.current() != expected) return failAction(ReviewFailure::conflict);
    return writeChecked(workspace, path, opened, target, journal, flag);
}

std::expected<void, ActionError> trash(const std::string& workspace, const std::string& path,
                                       const std::string& expected, const FileChangeJournal::Entry& journal,
                                       MutationFlag* flag, const TrashOperation& trashItem)
{
    auto opening = open(workspace, path);
    if (!opening) return failAction(opening.error());
    if (std::holds_alternative<Missing>(*opening)) return failAction(ReviewFailure::conflict);
    auto& opened = std::get<Opened>(*opening);
    if (opened.current() != expected) return failAction(ReviewFailure::conflict);
    auto where = expectation(workspace, path);
    if (!where) return failAction(where.error());
    auto completion = journal.begin(path, opened.canonical(), where->policy, FileChangeOperation::trash);
    if (!completion) return std::unexpected(ActionError(completion.error()));

    const std::string canonical = opened.canonical();
    std::string temporary;
    // Shared failure exit once the journal has begun. rmdir removes an empty folder only, so a
    // staged file that could not be put back survives. Callers run putBack before this, so the
    // test on the canonical name sees its outcome.
    const auto ending = [&](ActionError error) -> std::expected<void, ActionError> {
        if (!temporary.empty()) ::rmdir(temporary.c_str());
        if (!exists(canonical) && flag) flag->set();
        completion->finish(false);
        opened.close();
        return std::unexpected(std::move(error));
    };
    if (auto checked = recheck(workspace, path, opened); !checked) return ending(checked.error());
    std::string pattern = parentPath(canonical);
    // The temporary folder sits beside the file, so that the rename normally stays within one file
    // system. For /w/a/b.txt it is made in /w/a, and the file keeps the name b.txt inside it.
    pattern = (pattern == "/" ? "" : pattern) + "/.velmora-revert-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return ending(ReviewFailure::conflict);
    temporary = buffer.data();
    const std::string staged = temporary + "/" + lastComponent(canonical);
    if (::rename(canonical.c_str(), staged.c_str()) != 0) return ending(ReviewFailure::conflict);
    const auto putBack = [&] {
        // link fails if the name has been taken again, where rename would replace the newcomer.
        // The staged name goes only after the link exists, so the content keeps a name throughout.
        if (::link(staged.c_str(), canonical.c_str()) == 0) ::unlink(staged.c_str());
    };
    struct stat moved {};
    const auto& then = opened.info();
    // Checks the file that was really moved, as another could have taken the name between recheck
    // and rename. ctime is left out because the rename itself can change it.
    if (::lstat(staged.c_str(), &moved) != 0 || !S_ISREG(moved.st_mode) || moved.st_nlink != 1 ||
        moved.st_dev != then.st_dev || moved.st_ino != then.st_ino || moved.st_size != then.st_size ||
        !sameTime(moved.st_mtim, then.st_mtim)) {
        putBack();
        return ending(ReviewFailure::conflict);
    }
    opened.close();
    // An empty trashItem is treated as a failed trash, so the file is put back.
    if (auto trashed = trashItem ? trashItem(staged) : std::expected<void, ToolFailure>(std::unexpected(ToolFailure{"No trash."}));
        !trashed) {
        putBack();
        return ending(DesktopAgent::ToolError(trashed.error()));
    }
    ::rmdir(temporary.c_str());
    if (flag) flag->set();
    completion->finish(true);
    return {};
}

std::expected<void, ActionError> create(const std::string& workspace, const std::string& path,
                                        const std::string& target, const FileChangeJournal::Entry& journal,
                                        MutationFlag* flag)
{
    auto where = expectation(workspace, path);
    if (!where) return failAction(where.error());
    auto resolved = where->policy.checkAllowedLeaf(where->host);
    // The leaf must resolve to the expected place, or the file would be made through a link
    // elsewhere.
    if (!resolved || *resolved != where->expected) return failAction(ReviewFailure::conflict);
    auto completion = journal.begin(path, *resolved, where->policy, FileChangeOperation::write);
    if (!completion) return std::unexpected(ActionError(completion.error()));
    // O_EXCL makes the open fail if anything already has the name, a dangling link included, so
    // existing content is not overwritten.
    const int descriptor = ::open(resolved->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        completion->finish(false);
        return failAction(ReviewFailure::conflict);
    }
    if (auto written = writeAllAndSync(descriptor, target); !written) {
        struct stat made {};
        const bool haveMade = ::fstat(descriptor, &made) == 0;
        ::close(descriptor);
        struct stat there {};
        // A half-written file is removed only if the name still denotes the inode made here. If
        // that cannot be confirmed, or unlink fails, the flag reports a possible leftover.
        if (haveMade && ::lstat(resolved->c_str(), &there) == 0 && there.st_dev == made.st_dev &&
            there.st_ino == made.st_ino) {
            if (::unlink(resolved->c_str()) != 0 && flag) flag->set();
        } else if (flag) {
            flag->set();
        }
        completion->finish(false);
        return std::unexpected(ActionError(DesktopAgent::ToolError(written.error())));
    }
    ::close(descriptor);
    if (flag) flag->set();
    completion->finish(true);
    return {};
}

} // namespace ToolsFiles::VerifiedFile
