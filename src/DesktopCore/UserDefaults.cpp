// How the small persistent settings are read, changed and written back atomically.

#include "DesktopCore/UserDefaults.h"

#include "DesktopCore/FileDescriptor.h"
#include "DesktopCore/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopCore {
namespace {

// Keeps one JSON object in memory, read once by the constructor, and writes the whole object back
// after a change. Reads answer from values_ under mutex_. set() and remove() change values_ and
// version_ under that lock, release it, and pass the version to persist(), which decides whether a
// write is still needed. persist() holds writeMutex_ and takes mutex_ inside it for the snapshot,
// so nothing may take the two in the other order. A file that load() cannot use goes to
// keepAside().
const Logger logger("DesktopCore", "UserDefaults");

PathError errorAt(const std::filesystem::path& path, int errorNumber)
{
    return PathError{path, errorNumber, std::strerror(errorNumber)};
}

// The whole file, or the errno that stopped reading it.
std::expected<std::string, int> readFile(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(errno);
    std::string text;
    char buffer[16384];
    for (;;) {
        const auto count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(errno);
        // A count of 0 is the end of the file, so an empty file gives an empty text and not an
        // error.
        if (count == 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

// On false the reason is in errno, which the caller must read before its next system call.
bool writeAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        // One call may take only part of the text: if 4096 of 10000 bytes are written, the loop
        // goes on with the remaining 5904.
        const auto written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so one is supplied for the caller's error.
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::expected<std::shared_ptr<UserDefaults>, PathError> UserDefaults::standard(std::string_view folderName)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<UserDefaults>> instances;
    auto folder = AppFolders::config(folderName);
    if (!folder) return std::unexpected(folder.error());
    const auto file = *folder / fileName;
    // Held while the object is made, so two first callers cannot each load the same file and later
    // overwrite each other's changes.
    std::lock_guard lock(mutex);
    auto& instance = instances[file];
    if (!instance) instance = std::make_shared<UserDefaults>(file);
    return instance;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

void UserDefaults::load()
{
    auto text = readFile(file_);
    if (!text) {
        // No file (ENOTDIR: a parent is not a folder) is a first start, not damage.
        if (text.error() != ENOENT && text.error() != ENOTDIR) keepAside(std::strerror(text.error()));
        return;
    }
    auto parsed = JSONValue::parse(*text);
    if (!parsed) {
        keepAside(parsed.error().message);
        return;
    }
    auto* object = parsed->objectValue();
    if (!object) {
        keepAside("not a JSON object");
        return;
    }
    values_ = std::move(*object);
}

// The user's data is never destroyed: the bad file moves to the first free "*.corrupt" name, and
// when it cannot be moved nothing is written over it.
void UserDefaults::keepAside(std::string_view why)
{
    const auto folder = file_.parent_path();
    const auto base = file_.filename().string() + ".corrupt";
    // The names tried are "defaults.json.corrupt", then "defaults.json.corrupt.1" up to ".999".
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto name = attempt == 0 ? base : base + "." + std::to_string(attempt);
        const auto target = folder / name;
        // The check for a free name and the move are one step here; a taken name gives EEXIST and
        // the loop tries the next.
        int result = ::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE.
            struct stat info{};
            // lstat does not follow links, so a dangling symbolic link also counts as a taken
            // name.
            if (::lstat(target.c_str(), &info) == 0) continue;
            result = ::rename(file_.c_str(), target.c_str());
        }
        if (result == 0) {
            logger.error("{} could not be read ({}); kept it as {} and started with empty defaults",
                      file_.filename().string(), why, name);
            return;
        }
        // Only a taken name is worth another attempt; other errors would not go away with a
        // different number.
        if (errno != EEXIST) break;
    }
    const int error = errno;
    writable_ = false;
    logger.fault("{} could not be read ({}) nor moved aside ({}); changes will not be saved",
              file_.filename().string(), why, std::strerror(error));
}

std::optional<JSONValue> UserDefaults::value(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto* found = values_.find(key);
    if (!found) return std::nullopt;
    // The result is built before the lock is released, because found points into values_, which
    // another thread may change.
    return *found;
}

std::expected<void, PathError> UserDefaults::set(std::string_view key, JSONValue value)
{
    // A value JSON cannot hold (a NaN, text that is not UTF-8) would spoil the whole file.
    const auto text = value.write();
    if (!text)
        return std::unexpected(PathError{file_, EINVAL, fmt::format("\"{}\" cannot be stored: {}", key, text.error().message)});
    std::uint64_t version;
    {
        std::lock_guard lock(mutex_);
        const auto* current = values_.find(key);
        // Compared as written, since equality treats canonically equivalent text as equal.
        if (!current || current->jsonString() != *text) {
            values_.insertOrAssign(std::string(key), std::move(value));
            // Only a real change raises the version. Storing the same value again keeps it, so
            // persist() skips the write if that version is on disk and retries it if the last
            // write failed.
            ++version_;
        }
        version = version_;
    }
    return persist(version);
}

std::expected<void, PathError> UserDefaults::remove(std::string_view key)
{
    std::uint64_t version;
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key)) ++version_;
        version = version_;
    }
    return persist(version);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto* found = values_.find(key);
    if (!found || !found->stringValue()) return std::nullopt;
    return *found->stringValue();
}

bool UserDefaults::boolean(std::string_view key, bool fallback) const
{
    std::lock_guard lock(mutex_);
    const auto* found = values_.find(key);
    return found ? found->boolValue().value_or(fallback) : fallback;
}

std::optional<double> UserDefaults::number(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto* found = values_.find(key);
    return found ? found->doubleValue() : std::nullopt;
}

// Writers queue on writeMutex_; whoever gets it writes the newest snapshot, so a change that a
// later snapshot already holds needs no write of its own.
std::expected<void, PathError> UserDefaults::persist(std::uint64_t version)
{
    std::lock_guard writeLock(writeMutex_);
    // If two threads make versions 4 and 5 and the first one here saves snapshot 5, the other
    // returns without writing.
    if (writtenVersion_ >= version) return {};
    if (!writable_) return std::unexpected(PathError{file_, EIO, "kept read-only: an unreadable file is in the way"});
    std::string text;
    std::uint64_t snapshot;
    {
        std::lock_guard lock(mutex_);
        // Every value was checked by set(), so this cannot fail.
        text = JSONValue(values_).jsonString(true);
        // Taken under the same lock as the text, so the number describes exactly what is written.
        // The slow file work comes after the lock is released, and readers do not wait for it.
        snapshot = version_;
    }
    text += '\n';
    auto written = writeFile(text);
    if (!written) {
        logger.error("could not save {}: {}", file_.filename().string(), written.error().reason);
        return written;
    }
    // Set only after success, so a failed save leaves the version pending for the next call.
    writtenVersion_ = snapshot;
    return {};
}

std::expected<void, PathError> UserDefaults::writeFile(const std::string& text) const
{
    const auto folder = file_.parent_path();
    if (auto made = AppFolders::makeFolder(folder); !made) return std::unexpected(made.error());
    // The same folder means the same file system, which rename needs to replace the file in one
    // step. mkostemp fills in the X characters in place.
    std::string temporary = (folder / (file_.filename().string() + ".XXXXXX")).string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(errorAt(folder, errno));
    // The error number is passed in before unlink runs, since unlink may change errno.
    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return std::unexpected(errorAt(temporary, error));
    };
    if (::fchmod(file.get(), 0600) != 0) return fail(errno);
    if (!writeAll(file.get(), text)) return fail(errno);
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (::fsync(file.get()) != 0) return fail(errno);
    // Some file systems report a failed write only on close, so this must succeed before the old
    // file is replaced.
    if (file.close() != 0) return fail(errno);
    if (::rename(temporary.c_str(), file_.c_str()) != 0) return fail(errno);
    // Makes the rename itself durable.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is ignored because the new file is already in place.
    if (directory.get() >= 0) ::fsync(directory.get());
    return {};
}

} // namespace DesktopCore
