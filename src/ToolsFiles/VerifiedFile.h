// The only road by which a change review action touches a journalled file.

#pragma once

#include "ToolsFiles/FileChangeJournal.h"
#include "ToolsFiles/RootPolicy.h"

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <sys/stat.h>

namespace ToolsFiles {

// Why a journalled file cannot be touched: its folder or path is unusable, or the disk no longer
// matches the journal.
enum class ReviewFailure { unavailable, conflict };

// Set by an action once the disk was (or may have been) changed; never cleared.
class MutationFlag {
public:
    void set()
    {
        const std::lock_guard guard(lock_);
        flag_ = true;
    }
    bool isSet() const
    {
        const std::lock_guard guard(lock_);
        return flag_;
    }

private:
    mutable std::mutex lock_;
    bool flag_ = false;
};

// Moves a file to the user's Trash; fails with the file manager's error.
using TrashOperation = std::function<std::expected<void, DesktopAgent::ToolFailure>(const std::string& path)>;

// The only road by which a revert touches a file: exactly the journal's path inside its folder,
// with no link, second hard link or swap in between, and exactly the content the journal expects.
namespace VerifiedFile {

inline constexpr std::size_t sizeLimit = 65536;

struct Expected {
    std::string host;     // the folder as journalled and the path's components
    std::string expected; // the folder's real path and the same components
    RootPolicy policy;
};

// A checked, open file; the descriptor closes with the value.
class Opened {
public:
    Opened(int descriptor, std::string canonical, struct stat info, std::string current);
    Opened(Opened&& other) noexcept;
    Opened& operator=(Opened&&) = delete;
    Opened(const Opened&) = delete;
    ~Opened();

    int descriptor() const { return descriptor_; }
    const std::string& canonical() const { return canonical_; }
    const struct stat& info() const { return info_; }
    const std::string& current() const { return current_; }
    void close();

private:
    int descriptor_;
    std::string canonical_;
    struct stat info_;
    std::string current_;
};

// Nothing exists at the journal path.
struct Missing {};
// The result of opening: the checked file, or nothing at the path.
using Opening = std::variant<Opened, Missing>;

// The failures of the actions: a review failure, or the journal's or the write's error.
using ActionError = std::variant<ReviewFailure, DesktopAgent::ToolError>;

std::expected<Expected, ReviewFailure> expectation(const std::string& workspace, const std::string& path);
std::expected<Opening, ReviewFailure> open(const std::string& workspace, const std::string& path);
std::expected<void, ReviewFailure> recheck(const std::string& workspace, const std::string& path, const Opened& opened);

std::expected<void, ActionError> rewrite(const std::string& workspace, const std::string& path,
                                         const std::string& expected, const std::string& target,
                                         const FileChangeJournal::Entry& journal, MutationFlag* flag);
std::expected<void, ActionError> trash(const std::string& workspace, const std::string& path,
                                       const std::string& expected, const FileChangeJournal::Entry& journal,
                                       MutationFlag* flag, const TrashOperation& trash);
std::expected<void, ActionError> create(const std::string& workspace, const std::string& path,
                                        const std::string& target, const FileChangeJournal::Entry& journal,
                                        MutationFlag* flag);

// Writes from offset 0, truncates to the length and synchronises.
std::expected<void, DesktopAgent::ToolFailure> writeAllAndSync(int descriptor, std::string_view bytes);
// Writes `current` (an opened file's bytes) with `target`, restoring the old bytes when the write
// fails; the hunk revert shares it. Sets the flag only when even the restore failed.
std::expected<void, ActionError> writeChecked(const std::string& workspace, const std::string& path, Opened& opened,
                                              const std::string& target, const FileChangeJournal::Entry& journal,
                                              MutationFlag* flag);

} // namespace VerifiedFile

} // namespace ToolsFiles
