// How local recordings' folders and sealed manifests are made, read, saved, recovered and removed.

#include "Korvane/Transcription/LocalRecordingStore.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/RecordingContainer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Korvane {

namespace fs = std::filesystem;
using DesktopCore::JSONValue;
namespace Container = DesktopCore::RecordingContainer;
namespace Reader = DesktopCore::EncryptedAudioReader;

namespace {

// These names are part of the on-disk layout: load, save, recoverInterrupted, audioSize and
// streamAudio find a recording's files by them, so changing one makes existing folders unreadable.
constexpr std::string_view manifestName = "manifest.json";
constexpr std::string_view audioName = "audio.wav";
// The limit is 1,048,576 bytes. readSmallFile accepts a file of exactly that size and answers
// EINVAL for one byte more.
constexpr std::size_t maxManifestBytes = 1024 * 1024;

// Closes its descriptor when the scope ends, so each early return below needs no close of its own.
// Keep it a local and don't copy it: both copies would close the same number. A value of -1 means
// nothing was opened and nothing is closed.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

RecordingStoreError storeError(RecordingStoreError::Kind kind, int code = 0) { return {kind, code}; }
RecordingStoreError ioError(int code) { return {RecordingStoreError::Kind::io, code}; }

// Translates the container's errors into the store's, so that callers and messageKey deal with one
// error type.
RecordingStoreError fromContainer(const DesktopCore::RecordingContainerError& error)
{
    using Kind = DesktopCore::RecordingContainerError::Kind;
    switch (error.kind) {
    // A full disk can arrive as a plain file system error. ENOSPC becomes diskFull here, which
    // gives the user the disk message, while another code such as EACCES stays io and keeps its
    // errno.
    case Kind::fileSystem: return error.code == ENOSPC ? storeError(RecordingStoreError::Kind::diskFull) : ioError(error.code);
    case Kind::diskFull: return storeError(RecordingStoreError::Kind::diskFull);
    // The cipher's error passes through: a wrong key is no damaged file.
    case Kind::cipher: return storeError(RecordingStoreError::Kind::cipher, error.code);
    // Leaves the switch for the shared return below. Without a default label, the compiler can
    // warn when a new kind has no case.
    case Kind::corrupt:
        break;
    }
    return storeError(RecordingStoreError::Kind::corrupt);
}

// The order must follow the enumerators of Status and Failure, because statusName and toJSON index
// by the enum value and enumFromName casts the index back: "uploading" is at index 2, as
// Status::uploading is. The names are also stored in manifests, so fromJSON refuses a saved
// manifest whose name was dropped from the list.
constexpr std::array<std::string_view, 5> statusNames{"recording", "stopped", "uploading", "processing", "done"};
constexpr std::array<std::string_view, 3> failureNames{"conversion", "upload", "processing"};

// The index of the matching name becomes the enum value. An unknown or empty name gives nullopt,
// which fromJSON treats as a broken manifest.
template <typename E, std::size_t N> std::optional<E> enumFromName(const std::array<std::string_view, N>& names, std::string_view name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// Sets `error` only when it returns nullopt, so look at it only then. O_NOFOLLOW makes the open
// fail when the last part of the path is a symbolic link.
std::optional<std::string> readSmallFile(const fs::path& path, int& error)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat status{};
    // The checks use the open descriptor, so they describe the very file that is read next. The
    // size is tested before the string is allocated, which bounds the memory a huge file could
    // claim.
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > static_cast<off_t>(maxManifestBytes)) {
        error = EINVAL;
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file is shorter by now than fstat said. The resize below then cuts the
        // unread zero bytes off the end of the text.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// One write may take fewer bytes than offered, so the loop goes on from `done`: if 1,000 of 3,000
// bytes were taken, the next call starts at byte 1,000. On failure errno is left for the caller to
// read.
bool writeWholeFile(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Another process's recorder holds an exclusive lock on the audio it writes.
bool isLockedByWriter(const fs::path& audio)
{
    // This open has its own file description, so flock also conflicts with a lock held through
    // another open in the same process.
    Descriptor file{::open(audio.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) return false;
    // A shared lock is refused only while someone holds an exclusive one, and LOCK_NB makes the
    // call answer at once instead of waiting for the writer to finish.
    if (::flock(file.fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(file.fd, LOCK_UN);
        return false;
    }
    // Only a lock conflict counts as a writer; another flock error counts as unlocked. The
    // comparison is made before the destructor closes the file, so close cannot change errno
    // first.
    return errno == EWOULDBLOCK;
}

} // namespace

// Indexes without a range check, so the status must be one of the declared enumerators.
std::string_view statusName(LocalRecording::Status status) { return statusNames[static_cast<std::size_t>(status)]; }

// Required members are written unconditionally and optional ones only when set. fromJSON reads a
// missing key as unset, so the two must change together when a field is added.
std::string LocalRecording::toJSON() const
{
    JSONValue::Object object{
        {"version", version},       {"id", id},
        {"projectId", projectId},   {"uid", uid},
        {"tenant", tenant},         {"env", env},
        {"title", title},           {"context", context},
        {"contextPrompt", contextPrompt}, {"language", language},
        {"sampleRate", sampleRate}, {"channels", channels},
        {"bitsPerSample", bitsPerSample}, {"startedAt", startedAt},
        {"updatedAt", updatedAt},   {"byteCount", byteCount},
        {"maxBytes", maxBytes},     {"status", std::string(statusName(status))},
    };
    // These tests ask whether a value is present, not whether it is true or nonzero: `recovered`
    // holding false is still written as false, and only an unset one is left out.
    if (stoppedAt) object.insertOrAssign("stoppedAt", *stoppedAt);
    if (recovered) object.insertOrAssign("recovered", *recovered);
    if (fileId) object.insertOrAssign("fileId", *fileId);
    if (storagePath) object.insertOrAssign("storagePath", *storagePath);
    if (fileName) object.insertOrAssign("fileName", *fileName);
    if (audioUrl) object.insertOrAssign("audioUrl", *audioUrl);
    if (lastError) object.insertOrAssign("lastError", std::string(failureNames[static_cast<std::size_t>(*lastError)]));
    if (transcriptSaved) object.insertOrAssign("transcriptSaved", *transcriptSaved);
    if (importedName) object.insertOrAssign("importedName", *importedName);
    if (importedExtension) object.insertOrAssign("importedExtension", *importedExtension);
    if (importedDuration) object.insertOrAssign("importedDuration", *importedDuration);
    return JSONValue(std::move(object)).jsonString();
}

// Reads all or nothing. The helpers below clear `complete` on a bad member and carry on, and the
// record is handed out only if the flag survived to the end, so a caller never sees a half-filled
// one. Unknown keys are ignored.
std::optional<LocalRecording> LocalRecording::fromJSON(std::string_view text)
{
    auto parsed = JSONValue::parse(text);
    // Valid JSON may still be an array or a plain value, which has no members to look up by key.
    if (!parsed || !parsed->objectValue()) return std::nullopt;
    const JSONValue& value = *parsed;
    LocalRecording record;
    bool complete = true;
    auto text_ = [&](std::string_view key, std::string& out) {
        const JSONValue* member = value[key];
        if (!member || !member->stringValue()) complete = false;
        else out = *member->stringValue();
    };
    auto number = [&](std::string_view key, auto& out) {
        const JSONValue* member = value[key];
        const auto number = member ? member->doubleValue() : std::nullopt;
        using T = std::remove_reference_t<decltype(out)>;
        // The range is tested before the cast, because converting a double that does not fit an
        // integer type is undefined. The upper limit itself is refused: for an int, 2147483647
        // fails and 2147483646 passes. For 64-bit fields the limit rounds up to 2^64 as a double,
        // so `>=` is needed to keep that value out. Fractions are cut, so 16000.9 reads as 16000.
        if (!number || *number < 0 || *number >= double(std::numeric_limits<T>::max())) complete = false;
        else out = static_cast<T>(*number);
    };
    // For the optional helpers a missing key and a null both mean unset, but a value of the wrong
    // type makes the whole manifest invalid.
    auto optionalText = [&](std::string_view key, std::optional<std::string>& out) {
        const JSONValue* member = value[key];
        if (!member || member->kind() == JSONValue::Kind::Null) return;
        if (!member->stringValue()) complete = false;
        else out = *member->stringValue();
    };
    // Has no range check, unlike `number`: the target is a double, so nothing is narrowed and a
    // negative value is accepted.
    auto optionalNumber = [&](std::string_view key, std::optional<double>& out) {
        const JSONValue* member = value[key];
        if (!member || member->kind() == JSONValue::Kind::Null) return;
        if (!member->doubleValue()) complete = false;
        else out = *member->doubleValue();
    };
    auto optionalFlag = [&](std::string_view key, std::optional<bool>& out) {
        const JSONValue* member = value[key];
        if (!member || member->kind() == JSONValue::Kind::Null) return;
        if (!member->boolValue()) complete = false;
        else out = *member->boolValue();
    };
    number("version", record.version);
    text_("id", record.id);
    text_("projectId", record.projectId);
    text_("uid", record.uid);
    text_("tenant", record.tenant);
    text_("env", record.env);
    text_("title", record.title);
    text_("context", record.context);
    text_("contextPrompt", record.contextPrompt);
    text_("language", record.language);
    number("sampleRate", record.sampleRate);
    number("channels", record.channels);
    number("bitsPerSample", record.bitsPerSample);
    number("startedAt", record.startedAt);
    number("updatedAt", record.updatedAt);
    number("byteCount", record.byteCount);
    number("maxBytes", record.maxBytes);
    std::string status;
    text_("status", status);
    if (auto parsedStatus = enumFromName<Status>(statusNames, status)) record.status = *parsedStatus;
    else complete = false;
    optionalNumber("stoppedAt", record.stoppedAt);
    optionalFlag("recovered", record.recovered);
    optionalText("fileId", record.fileId);
    optionalText("storagePath", record.storagePath);
    optionalText("fileName", record.fileName);
    optionalText("audioUrl", record.audioUrl);
    std::optional<std::string> failure;
    optionalText("lastError", failure);
    if (failure) {
        // An unknown failure name would otherwise look the same as no failure at all, so it makes
        // the manifest invalid.
        record.lastError = enumFromName<Failure>(failureNames, *failure);
        if (!record.lastError) complete = false;
    }
    optionalFlag("transcriptSaved", record.transcriptSaved);
    optionalText("importedName", record.importedName);
    optionalText("importedExtension", record.importedExtension);
    optionalNumber("importedDuration", record.importedDuration);
    if (!complete) return std::nullopt;
    return record;
}

// Three kinds have a message of their own. The others, from io to cipher, share the general write
// failure, so a new kind gets that text until a case is added.
std::string_view RecordingStoreError::messageKey() const
{
    switch (kind) {
    case Kind::secureStorageUnavailable: return "DESKTOP_PREMIUM.STORAGE_UNAVAILABLE";
    case Kind::tooLarge: return "DESKTOP_LOCAL_RECORDING.MAX_LENGTH_REACHED";
    case Kind::diskFull: return "DESKTOP_LOCAL_RECORDING.CRITICAL_DISK";
    default: return "DESKTOP_LOCAL_RECORDING.WRITE_FAILED";
    }
}

bool isRecordingIdentifier(std::string_view id)
{
    // The length test comes first, so front() is never called on an empty string.
    if (id.size() < 8 || id.size() > 64) return false;
    // Compares plain ASCII ranges, so the result does not depend on the locale and bytes of UTF-8
    // letters are refused. With the rules around it, "rec-00001" passes, while "-rec00001" fails
    // on its first character and "manifest.json" on its dot.
    auto alphanumeric = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alphanumeric(id.front())) return false;
    return std::all_of(id.begin() + 1, id.end(), [&](char c) { return alphanumeric(c) || c == '-'; });
}

std::uint64_t maxRecordingBytes(std::uint32_t sampleRate)
{
    return Container::defaultRecordingMaxBytes(sampleRate);
}

// The mutex is held from lookup to construction, so two threads asking for the same folder at once
// cannot make two stores with separate key caches.
std::shared_ptr<LocalRecordingStore> LocalRecordingStore::shared(const fs::path& root, KeyProvider keyProvider)
{
    static std::mutex lock;
    static std::map<fs::path, std::shared_ptr<LocalRecordingStore>> stores;
    const std::lock_guard held(lock);
    std::error_code error;
    const fs::path absolute = fs::absolute(root, error);
    // The key is the absolute, normalized path, so "data/recordings" and "data/./recordings" give
    // the same store. Normalizing only rewrites the text and does not resolve symbolic links. If
    // the absolute path can't be found, the path as given serves as key.
    auto& store = stores[(error ? root : absolute).lexically_normal()];
    // The key provider is used only for a new store; for a folder already in the map the one
    // passed in is ignored.
    if (!store) store = std::make_shared<LocalRecordingStore>(root, std::move(keyProvider));
    return store;
}

LocalRecordingStore::LocalRecordingStore(fs::path root, KeyProvider keyProvider, Clock clock)
    : root_(std::move(root)), keyProvider_(std::move(keyProvider)), clock_(std::move(clock))
{
    // An empty clock means system time. A clock passed in must also count milliseconds, since its
    // values go into `updatedAt` and `stoppedAt`.
    if (!clock_) {
        clock_ = [] {
            return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
        };
    }
    // Later operations report their own errors when this fails.
    std::error_code error;
    // The overload with an error code does not throw, so the constructor finishes even without a
    // usable folder. The chmod after it also narrows a folder that existed before with wider
    // permissions.
    fs::create_directories(root_, error);
    ::chmod(root_.c_str(), 0700);
}

// Only a successful load is cached, so after a refusal the next call asks the provider again. The
// lock is held while the provider runs: other callers wait for it, and the provider must not call
// key() on this store, as the mutex is not recursive.
std::expected<LocalRecordingStore::Key, RecordingStoreError> LocalRecordingStore::key()
{
    const std::lock_guard lock(keyLock_);
    if (cachedKey_) return *cachedKey_;
    auto loaded = keyProvider_ ? keyProvider_() : std::nullopt;
    if (!loaded) return std::unexpected(storeError(RecordingStoreError::Kind::secureStorageUnavailable));
    cachedKey_ = loaded;
    return *loaded;
}

// The methods that take an id build their path here, so an id with a slash or a dot never becomes
// part of one. It only joins names: the folder need not exist.
std::expected<fs::path, RecordingStoreError> LocalRecordingStore::directory(std::string_view id) const
{
    if (!isRecordingIdentifier(id)) return std::unexpected(storeError(RecordingStoreError::Kind::invalid));
    return root_ / std::string(id);
}

std::optional<std::int64_t> LocalRecordingStore::freeSpace() const
{
    struct statvfs status{};
    if (::statvfs(root_.c_str(), &status) != 0) return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1,000,000
    // blocks of 4,096 bytes give 4,096,000,000. Both are widened first so that the product is made
    // in 64 bits. A failed query gives nullopt, which callers can tell from a full disk's 0.
    return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

std::expected<void, RecordingStoreError> LocalRecordingStore::create(const LocalRecording& record)
{
    auto folder = directory(record.id);
    if (!folder) return std::unexpected(folder.error());
    // mkdir both tests and creates in one step, so of two callers with the same id only one
    // succeeds and the other gets `exists`, with the existing folder left untouched.
    if (::mkdir(folder->c_str(), 0700) != 0) {
        if (errno == EEXIST) return std::unexpected(storeError(RecordingStoreError::Kind::exists));
        return std::unexpected(ioError(errno));
    }
    ::chmod(folder->c_str(), 0700);
    // The freedesktop backup hint; file systems without user attributes simply keep the folder in backups.
    static constexpr char backupHint[] = "false";
    ::setxattr(folder->c_str(), "user.xdg.robots.backup", backupHint, sizeof backupHint - 1, 0);
    return save(record);
}

// Everything that can fail without the disk, such as the id, the key and the sealing, comes before
// the first file operation, so such a failure leaves the stored manifest as it was.
std::expected<void, RecordingStoreError> LocalRecordingStore::save(const LocalRecording& record)
{
    auto folder = directory(record.id);
    if (!folder) return std::unexpected(folder.error());
    // Only this copy gets the new time. The caller's record keeps its old `updatedAt` until it is
    // loaded again.
    LocalRecording copy = record;
    copy.updatedAt = clock_();
    const std::string json = copy.toJSON();
    auto theKey = key();
    if (!theKey) return std::unexpected(theKey.error());
    // The id is bound into the sealed text, and load must pass the same id to open it.
    auto sealed = Container::sealText({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()}, *theKey, record.id);
    if (!sealed) return std::unexpected(storeError(RecordingStoreError::Kind::corrupt));

    const fs::path target = *folder / manifestName;
    // The temporary file sits in the same folder because rename replaces a file atomically only
    // within one file system. A leftover from an interrupted save is unlinked first, or O_EXCL
    // would make the open below fail.
    const fs::path temporary = *folder / "manifest.json.tmp";
    ::unlink(temporary.c_str());
    Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0) return std::unexpected(ioError(errno));
    // The data is synced before the rename. In the other order a crash could leave the final name
    // pointing at content that never reached the disk.
    if (!writeWholeFile(file.fd, *sealed) || ::fsync(file.fd) != 0) {
        // The code is saved before unlink, which may overwrite errno. A write that takes no bytes
        // sets no errno, so a 0 here is reported as EIO.
        const int code = errno == 0 ? EIO : errno;
        ::unlink(temporary.c_str());
        return std::unexpected(ioError(code));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(ioError(code));
    }
    return {};
}

// Reads, unseals and parses in turn, and each step reports its own kind: io for the file,
// secureStorageUnavailable for the key, cipher for text that doesn't authenticate, corrupt for
// JSON that fromJSON refuses.
std::expected<LocalRecording, RecordingStoreError> LocalRecordingStore::load(std::string_view id)
{
    auto folder = directory(id);
    if (!folder) return std::unexpected(folder.error());
    int code = 0;
    auto text = readSmallFile(*folder / manifestName, code);
    if (!text) return std::unexpected(ioError(code));
    auto theKey = key();
    if (!theKey) return std::unexpected(theKey.error());
    auto opened = Container::openSealedText(*text, *theKey, id);
    if (!opened) return std::unexpected(fromContainer(opened.error()));
    auto record = LocalRecording::fromJSON({reinterpret_cast<const char*>(opened->data()), opened->size()});
    // A manifest copied from another folder names another id.
    if (!record || record->id != id) return std::unexpected(storeError(RecordingStoreError::Kind::corrupt));
    return *record;
}

// A recording whose manifest can't be loaded is left out but stays on disk, so a missing key hides
// recordings and deletes none.
std::vector<LocalRecording> LocalRecordingStore::list(std::string_view uid, std::string_view tenant)
{
    std::vector<LocalRecording> result;
    std::error_code error;
    // Errors end the loop instead of throwing, so a missing root gives an empty list and a failure
    // midway gives what was found until then.
    for (fs::directory_iterator entries(root_, error); !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (!isRecordingIdentifier(name)) continue;
        std::error_code linkError;
        // A linked folder is passed over, so neither load nor the removal below works through a
        // link to another place.
        if (entries->is_symlink(linkError)) continue;
        auto record = load(name);
        // This filter must stay ahead of the removal below: a finished recording of another user,
        // tenant or environment is not this caller's to delete.
        if (!record || record->uid != uid || record->tenant != tenant || record->env != "production") continue;
        if (record->isFinished()) {
            std::error_code removeError;
            // A failed removal is ignored. The recording is left out of the result all the same,
            // and the next call tries again.
            fs::remove_all(entries->path(), removeError);
            continue;
        }
        result.push_back(std::move(*record));
    }
    // Recordings with the same start time keep the order in which the directory gave them.
    std::stable_sort(result.begin(), result.end(),
                     [](const LocalRecording& a, const LocalRecording& b) { return a.startedAt > b.startedAt; });
    return result;
}

// Works on every user's recordings in the folder, since it compares neither uid nor tenant. Run it
// with the id of the recording in progress as `except`.
std::vector<std::string> LocalRecordingStore::recoverInterrupted(const std::optional<std::string>& except)
{
    std::vector<std::string> stopped;
    // The paths are collected before anything is changed, so saving manifests can't disturb the
    // directory walk, and the cleanup at the end uses the same list.
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(root_, error); !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    for (const auto& entry : entries) {
        const std::string name = entry.filename().string();
        if (!isRecordingIdentifier(name) || (except && *except == name)) continue;
        std::error_code linkError;
        if (fs::is_symlink(entry, linkError)) continue;
        auto record = load(name);
        if (!record || record->status != LocalRecording::Status::recording) continue;
        const fs::path audio = entry / audioName;
        // An imported recording keeps its audio as "source." plus its extension, not in a sealed
        // container, so there is no writer's lock to test and nothing to repair.
        if (!record->importedExtension) {
            // Must come before the repair, which works on the file another process may still be
            // writing.
            if (isLockedByWriter(audio)) continue;
            if (auto theKey = key()) {
                // The repaired length replaces `byteCount`. If the key or the repair fails, the
                // old count stays and the recording is still marked stopped.
                if (auto repaired = Reader::repair(audio, {DesktopCore::Bytes(theKey->begin(), theKey->end()), name, "audio.wav"})) record->byteCount = *repaired;
            }
        }
        record->status = LocalRecording::Status::stopped;
        record->stoppedAt = clock_();
        record->recovered = true;
        (void)save(*record);
        // The id is reported even when the save failed. The manifest then still says "recording",
        // so the next call takes it up again.
        stopped.push_back(name);
    }
    // Goes over all collected entries, including those skipped above. Where there is no such file
    // unlink fails, and that is ignored.
    for (const auto& entry : entries) ::unlink((entry / "upload.wav.tmp").c_str());
    return stopped;
}

// Removing a recording that is already gone succeeds, as remove_all does not treat a missing path
// as an error. Neither the status nor a writer's lock is looked at, so the caller must know that
// the recording is no longer in use.
std::expected<void, RecordingStoreError> LocalRecordingStore::remove(std::string_view id)
{
    auto folder = directory(id);
    if (!folder) return std::unexpected(folder.error());
    std::error_code error;
    fs::remove_all(*folder, error);
    if (error) return std::unexpected(ioError(error.value()));
    return {};
}

std::expected<std::uint64_t, RecordingStoreError> LocalRecordingStore::audioSize(const LocalRecording& record)
{
    auto folder = directory(record.id);
    if (!folder) return std::unexpected(folder.error());
    if (record.importedExtension) {
        struct stat status{};
        // lstat does not follow a link, so a symbolic link is seen as one and refused as
        // `invalid`; streamAudio refuses it through O_NOFOLLOW.
        if (::lstat((*folder / ("source." + *record.importedExtension)).c_str(), &status) != 0)
            return std::unexpected(ioError(errno));
        if (!S_ISREG(status.st_mode)) return std::unexpected(storeError(RecordingStoreError::Kind::invalid));
        return static_cast<std::uint64_t>(status.st_size);
    }
    Descriptor file{::open((*folder / audioName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(ioError(errno));
    struct stat status{};
    if (::fstat(file.fd, &status) != 0) return std::unexpected(ioError(errno));
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t pcm = 0;
    // Each record is a 4-byte length followed by that many sealed bytes, so the walk jumps from
    // length to length. At a length of 528 it moves on by 532.
    for (std::uint64_t offset = Container::firstDataOffset; offset + 4 <= size;) {
        std::array<std::uint8_t, 4> field{};
        if (::pread(file.fd, field.data(), 4, static_cast<off_t>(offset)) != 4) break;
        // The length is little-endian: the bytes 10 02 00 00 in hex give 16 + 512 = 528.
        const std::uint64_t length = std::uint64_t(field[0]) | std::uint64_t(field[1]) << 8 | std::uint64_t(field[2]) << 16 |
                                     std::uint64_t(field[3]) << 24;
        // Stops at the first length that can't belong to a whole record: too short for one 16-bit
        // sample beyond the cipher's overhead, above the container's limit, odd, or reaching past
        // the end of the file, as after a write that was cut off. The records before it still
        // count.
        if (length < DesktopCore::AESGCM::overhead + 2 || length > Container::maxSealedRecordSize || length % 2 != 0 ||
            offset + 4 + length > size)
            break;
        pcm += length - DesktopCore::AESGCM::overhead;
        offset += 4 + length;
    }
    // The same cap holds in streamAudio, which takes its length from here: with 100,000 bytes of
    // PCM and a `maxBytes` of 96,000, both settle on 96,000. A `maxBytes` of 0 therefore ends in
    // `empty`.
    pcm = std::min(pcm, record.maxBytes);
    if (pcm == 0) return std::unexpected(storeError(RecordingStoreError::Kind::empty));
    return Container::wavHeaderSize + pcm;
}

std::expected<std::uint64_t, RecordingStoreError>
LocalRecordingStore::streamAudio(const LocalRecording& record, const Sink& sink, const std::function<void(double)>& progress)
{
    auto folder = directory(record.id);
    if (!folder) return std::unexpected(folder.error());
    // An imported file goes out byte for byte, without a key, a WAV header or progress calls.
    if (record.importedExtension) {
        Descriptor file{::open((*folder / ("source." + *record.importedExtension)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (file.fd < 0) return std::unexpected(ioError(errno));
        struct stat status{};
        if (::fstat(file.fd, &status) != 0) return std::unexpected(ioError(errno));
        if (!S_ISREG(status.st_mode)) return std::unexpected(storeError(RecordingStoreError::Kind::invalid));
        std::vector<std::uint8_t> buffer(1 << 20);
        std::uint64_t sent = 0;
        for (;;) {
            const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(ioError(errno));
            if (n == 0) break;
            // A sink that returns false ends the stream, and the caller sees this as io with
            // ECANCELED, here and in the microphone path alike.
            if (!sink({buffer.data(), static_cast<std::size_t>(n)})) return std::unexpected(ioError(ECANCELED));
            sent += static_cast<std::uint64_t>(n);
        }
        return sent;
    }
    auto theKey = key();
    if (!theKey) return std::unexpected(theKey.error());
    // The header goes first and must declare the true length: the length fields give it before any
    // record is decrypted, and a record that fails to open short of that length ends the upload.
    auto size = audioSize(record);
    if (!size) return std::unexpected(size.error());
    // At least 1, because audioSize reports `empty` instead of a bare header.
    const std::uint64_t pcm = *size - Container::wavHeaderSize;

    const fs::path audio = *folder / audioName;
    std::uint64_t sent = 0;
    bool headerSent = false;
    bool sinkFailed = false;
    // The sealed header record's rate, told by the walk before the first samples.
    std::uint32_t rate = 16000;
    auto walked = Reader::walk(
        audio, {DesktopCore::Bytes(theKey->begin(), theKey->end()), record.id}, true,
        [&](std::span<const std::uint8_t> piece) {
            // The header waits for the first samples because the walk tells the sample rate only
            // once it runs. Written earlier, it would declare the default rate whatever the
            // recording's own is.
            if (!headerSent) {
                const auto header = Container::wavHeader(rate, pcm);
                // Sets the flag and returns false in one expression. The flag is needed because
                // stopping the walk looks the same from outside whether the sink refused or the
                // limit was reached.
                if (!sink(header)) return !(sinkFailed = true);
                headerSent = true;
            }
            // Cuts the last piece at the declared length: with `pcm` 96,000, 95,000 already sent
            // and a piece of 4,000, only 1,000 bytes go out. Returning false below then ends the
            // walk.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), pcm - sent));
            if (take > 0 && !sink(piece.first(take))) return !(sinkFailed = true);
            sent += take;
            return sent < pcm;
        },
        progress, [&rate](std::uint32_t read) { rate = read; });
    // Must be tested first: a sink that refuses also ends the walk with ECANCELED, and only the
    // flag tells it from the planned stop accepted below.
    if (sinkFailed) return std::unexpected(ioError(ECANCELED));
    // A walk cancelled with exactly `pcm` bytes sent is the planned stop at the limit and counts
    // as success. Other errors go to the caller.
    if (!walked && !(walked.error().kind == DesktopCore::RecordingContainerError::Kind::fileSystem &&
                     walked.error().code == ECANCELED && sent == pcm))
        return std::unexpected(fromContainer(walked.error()));
    // The walk may also end without an error but short of what the header declared. The sink
    // already has those bytes by then, so on an error the caller must discard what it received.
    if (sent != pcm) return std::unexpected(storeError(RecordingStoreError::Kind::corrupt));
    // Stopped at the limit, the walk told no progress for its last record: the read is complete.
    if (!walked && progress) progress(1.0);
    return Container::wavHeaderSize + sent;
}

// Collects the stream in memory. On an error the partial bytes are dropped and only the error is
// returned.
std::expected<DesktopCore::Bytes, RecordingStoreError> LocalRecordingStore::audioData(const LocalRecording& record,
                                                                                 const std::function<void(double)>& progress)
{
    DesktopCore::Bytes bytes;
    auto streamed = streamAudio(
        record,
        [&](std::span<const std::uint8_t> piece) {
            // The bytes must be copied here, because streamAudio refills the same buffer for the
            // next piece of an imported file.
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            return true;
        },
        progress);
    if (!streamed) return std::unexpected(streamed.error());
    return bytes;
}

} // namespace Korvane
