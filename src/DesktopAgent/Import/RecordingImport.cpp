// How the former desktop application's recordings are brought over, sealed again.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopAgent/Import/ImportFileGuards.h"
#include "DesktopAgent/Import/RecordingRecords.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace DesktopAgent {

namespace fs = std::filesystem;
namespace Container = DesktopCore::RecordingContainer;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;

namespace {

// Brings recordings over by opening their audio piece by piece and sealing it again under the new
// key, so a whole recording is never held in memory. The folders are listed first; for each one
// the manifest is checked against the account and source, the audio is converted, and the manifest
// is completed from what the conversion found. Both files are built in a staging folder inside the
// recordings directory, and a single rename publishes them together. Early returns rely on
// destructors to close descriptors and remove unfinished output.
constexpr std::uint64_t plainPiece = 1024 * 1024;

// Closes its descriptor on leaving the scope; -1 means there is nothing to close. The result of
// that close is lost, so a caller that needs it must close by hand and put -1 back.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Loops because pwrite may take fewer bytes than offered, and starts again after an interrupting
// signal. The explicit offset lets the header record be rewritten after the data without moving a
// file position.
ElectronImportOutcome<void> writeAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ElectronImportFailure::fileSystem(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytesView(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The output is never much larger than the input (32 bytes a record); refuse to start a conversion
// that the disk cannot hold, so a full disk stops it before anything is written.
ElectronImportOutcome<void> checkFreeSpace(const fs::path& folder, std::uint64_t inputSize)
{
    struct statvfs status{};
    if (::statvfs(folder.c_str(), &status) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
    // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize.
    const std::uint64_t available = std::uint64_t(status.f_bavail) * std::uint64_t(status.f_frsize);
    // Allows for one record more than the full pieces. With the 32 bytes a record named above, an
    // input of 10 MiB counts as 11 records and adds 352 bytes, plus the start of the container and
    // room for two manifests of the greatest size.
    const std::uint64_t needed = inputSize + (inputSize / plainPiece + 1) * (4 + DesktopCore::AESGCM::overhead) +
                                 Container::firstDataOffset + ElectronImporter::maxManifestSize * 2;
    // Reported as ENOSPC, the same error a write to a full disk would give.
    if (available < needed) return std::unexpected(ElectronImportFailure::fileSystem(ENOSPC));
    return {};
}

// A missing member or one that is no string counts as unequal, so a number never matches its own
// digits.
bool stringEquals(const JSONValue::Object& object, std::string_view key, std::string_view expected)
{
    const JSONValue* value = object.find(key);
    return value && value->stringValue() && *value->stringValue() == expected;
}

// An existing string stays, even an empty one; a missing member or another type is replaced.
void keepStringOr(JSONValue::Object& object, std::string_view key, std::string_view fallback)
{
    const JSONValue* value = object.find(key);
    if (!value || !value->stringValue()) object.insertOrAssign(std::string(key), std::string(fallback));
}

// Writes beside the target, for instance ".tmp-manifest.json", so that the rename stays within one
// file system and is atomic. A failure can leave the temporary file behind; here the caller's
// staging folder is removed with it.
ElectronImportOutcome<void> writeFileAtomically(const fs::path& path, std::string_view text)
{
    const fs::path temporary = path.parent_path() / (".tmp-" + path.filename().string());
    {
        // The inner block closes the file before the rename.
        Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(file.fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(ElectronImportFailure::fileSystem(errno));
            }
            done += static_cast<std::size_t>(n);
        }
        // The mode given to open is narrowed by the umask, so it is set again exactly. Syncing
        // before the rename keeps the final name from pointing at contents that had not reached
        // the disk.
        if (::fchmod(file.fd, 0600) != 0 || ::fsync(file.fd) != 0)
            return std::unexpected(ElectronImportFailure::fileSystem(errno));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
    return {};
}

} // namespace

// Accepts a sealed container or a plain WAV file, told apart by the first bytes, and writes a
// sealed container in both cases. The destination must not exist yet. The returned size counts
// audio bytes, without headers, length fields or sealing overhead.
ElectronImportOutcome<ElectronImporter::ConvertedAudio>
ElectronImporter::convertRecordingAudio(const fs::path& source, const std::optional<Key>& oldKey,
                                        const fs::path& destination, const Key& newKey, std::string_view id)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW refuses a symbolic
    // link as the last component. The checks that follow use the descriptor, so they concern the
    // very file that is read.
    Descriptor src{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (src.fd < 0) return std::unexpected(ElectronImportError::corrupt);
    struct stat status{};
    if (::fstat(src.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        static_cast<std::uint64_t>(status.st_size) > maxAudioFileSize)
        return std::unexpected(ElectronImportError::corrupt);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // Runs before the destination is created, so a refusal leaves nothing to remove.
    TRY(checkFreeSpace(destination.parent_path(), size));

    // Nothing half-written stays behind at the destination.
    struct Cleanup {
        const fs::path& path;
        // Set only once the exclusive open has succeeded, so a file that was there before is not
        // unlinked.
        bool made = false;
        bool keep = false;
        ~Cleanup()
        {
            if (made && !keep) ::unlink(path.c_str());
        }
    } cleanup{destination};
    // Declared after the cleanup and therefore destroyed before it: the descriptor is closed
    // first, then the file is unlinked.
    Descriptor dst{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (dst.fd < 0) return std::unexpected(ElectronImportError::corrupt);
    cleanup.made = true;
    // The new salt goes into the associated data of each record written here, which ties the
    // records to this file.
    std::array<std::uint8_t, Container::saltSize> salt{};
    if (!DesktopCore::fillRandom(salt))
        return std::unexpected(ElectronImportFailure::cipher(DesktopCore::AESGCMError::cipherFailure));
    Bytes start(ImportFileGuards::recordingMagic.begin(), ImportFileGuards::recordingMagic.end());
    start.insert(start.end(), salt.begin(), salt.end());
    TRY(writeAt(dst.fd, 0, start));

    // The header record keeps its place and size, so it is written for no data first and again for the total.
    const auto writeHeaderRecord = [&](std::uint32_t rate, std::uint64_t dataSize) -> ElectronImportOutcome<void> {
        // The associated data uses the fixed header offset both times, so the second record can be
        // opened in the same place as the first.
        const Bytes record = TRY(RecordingRecords::sealRecordingRecord(
            RecordingRecords::makeWAVHeader(rate, dataSize), newKey,
            RecordingRecords::recordingRecordAAD(salt, Container::headerRecordOffset, id)));
        return writeAt(dst.fd, Container::headerRecordOffset, record);
    };
    // Where the next record goes, and so the length of the file so far; the total below counts
    // plaintext only.
    std::uint64_t end = Container::firstDataOffset;
    std::uint64_t total = 0;
    // Each data record is bound to the offset of its length field: the file's length before it.
    const auto appendRecord = [&](std::span<const std::uint8_t> plaintext) -> ElectronImportOutcome<void> {
        // The record must be sealed with the offset at which it is then written, so the offset
        // moves on only afterwards. A full piece of 1048576 bytes moves it by 1048608 and the
        // total by 1048576.
        const Bytes record = TRY(RecordingRecords::sealRecordingRecord(
            plaintext, newKey, RecordingRecords::recordingRecordAAD(salt, end, id)));
        TRY(writeAt(dst.fd, end, record));
        end += record.size();
        total += plaintext.size();
        return {};
    };

    // At most the 44 bytes of a plain WAV header. A file of 10 bytes gives a head of 10 bytes
    // instead of failing as a short read.
    const Bytes head = TRY(ImportFileGuards::readExactly(src.fd, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, 44))));
    std::uint32_t rate = 0;
    const auto& magic = ImportFileGuards::recordingMagic;
    if (head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin())) {
        // The key is needed only in this branch; a plain WAV file converts without one.
        if (!oldKey) return std::unexpected(ElectronImportError::keyRequired);
        if (size < Container::firstDataOffset) return std::unexpected(ElectronImportError::corrupt);
        // The former file has its magic in bytes 0 to 7, the salt from 8, the length of the header
        // record at 24 and the sealed header from 28.
        const Bytes formerSalt = TRY(ImportFileGuards::readExactly(src.fd, 8, Container::saltSize));
        if (ImportFileGuards::uint32LEPrefix(TRY(ImportFileGuards::readExactly(src.fd, 24, 4))) != Container::headerSealedSize)
            return std::unexpected(ElectronImportError::corrupt);
        const Bytes sealedHeader = TRY(ImportFileGuards::readExactly(src.fd, 28, Container::headerSealedSize));
        // Opened with the former salt, not the new one, and with the recording's id: a header
        // taken from another recording does not open.
        const Bytes header = TRY(RecordingRecords::openRecordingRecord(
            sealedHeader, *oldKey,
            RecordingRecords::recordingRecordAAD(formerSalt, Container::headerRecordOffset, id)));
        auto format = Container::parseWAVHeader(header);
        if (!format) return std::unexpected(ElectronImportError::corrupt);
        rate = format->sampleRate;
        TRY(writeHeaderRecord(rate, 0));

        std::uint64_t position = Container::firstDataOffset;
        // Walks from length field to length field; a remainder of fewer than 4 bytes ends as a
        // short read and so as corrupt.
        while (position < size) {
            const std::uint32_t length = ImportFileGuards::uint32LEPrefix(TRY(ImportFileGuards::readExactly(src.fd, position, 4)));
            // Sealing adds 28 bytes and a sample has 2, so the smallest record holding audio has
            // length 30, and whole samples keep the length even: 31 is refused. The last test
            // refuses a record that would run past the end of the file.
            if (length % 2 != 0 || length < 30 || length > Container::maxSealedRecordSize || position + 4 + length > size)
                return std::unexpected(ElectronImportError::corrupt);
            const Bytes sealed = TRY(ImportFileGuards::readExactly(src.fd, position + 4, length));
            // The offset of the length field is part of the associated data, so records that were
            // swapped or moved fail to open.
            const Bytes plain = TRY(RecordingRecords::openRecordingRecord(
                sealed, *oldKey, RecordingRecords::recordingRecordAAD(formerSalt, position, id)));
            if (!plain.empty()) TRY(appendRecord(plain));
            position += 4 + length;
        }
    } else {
        // The size must match exactly: with a 44-byte header, 1000 bytes of audio need a file of
        // 1044. Extra chunks or a cut end make it corrupt, and so does an odd number of data
        // bytes.
        auto format = Container::parseWAVHeader(head);
        if (!format || format->dataSize % 2 != 0 || size != std::uint64_t(format->dataSize) + Container::wavHeaderSize)
            return std::unexpected(ElectronImportError::corrupt);
        rate = format->sampleRate;
        TRY(writeHeaderRecord(rate, 0));
        for (std::uint64_t position = Container::wavHeaderSize; position < size;) {
            // Audio of 2.5 MiB becomes records of 1, 1 and 0.5 MiB. The piece size and the data
            // size are both even, so no sample is split between two records.
            const std::uint64_t n = std::min(size - position, plainPiece);
            const Bytes piece = TRY(ImportFileGuards::readExactly(src.fd, position, static_cast<std::size_t>(n)));
            TRY(appendRecord(piece));
            position += n;
        }
    }
    // Only now is the total known; until this write the header states no data.
    TRY(writeHeaderRecord(rate, total));
    if (::fsync(dst.fd) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
    // A delayed write error can surface only at the close.
    if (::close(std::exchange(dst.fd, -1)) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
    // From here on the file stays; any earlier return removes it.
    cleanup.keep = true;
    return ConvertedAudio{rate, total};
}

void ElectronImporter::importRecordings(const ElectronImportSource& source, const AccountScope& scope,
                                        const std::optional<Key>& key, ElectronImportResult& result) const
{
    // Without a target directory or a key to seal with, recordings are left out and nothing is
    // counted.
    if (!recordingsDirectory_ || !recordingKey_) return;
    const fs::path former = source.recordingsURL();
    if (!ImportFileGuards::isPlainDirectory(former)) return;
    std::vector<std::string> names;
    std::error_code error;
    // The error-code forms do not throw; a failure partway ends the listing, and the names found
    // so far are still imported.
    for (fs::directory_iterator entries(former, error); !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (ImportFileGuards::isRecordingIdentifier(name)) names.push_back(std::move(name));
    }
    // Too many folders leave all of them out, not just the surplus.
    if (names.size() > maxRecordingFolders) return;
    // Directory order is unspecified; sorting gives the same order on every run.
    std::sort(names.begin(), names.end());
    fs::create_directories(*recordingsDirectory_, error);
    ::chmod(recordingsDirectory_->c_str(), 0700);

    for (const auto& id : names) {
        // An error counts as skipped. False means the folder was not eligible or is already there
        // and leaves the counts alone. Neither stops the folders that follow.
        auto published = importRecording(source, scope, key, id);
        if (!published)
            ++result.skipped;
        else if (*published)
            ++result.recordings;
    }
}

// The checks up to the first mkdir answer false and write nothing; from there on a failure is
// returned as an error.
ElectronImportOutcome<bool> ElectronImporter::importRecording(const ElectronImportSource& source,
                                                              const AccountScope& scope, const std::optional<Key>& key,
                                                              const std::string& id) const
{
    const fs::path folder = source.recordingsURL() / id;
    if (!ImportFileGuards::isPlainDirectory(folder)) return false;
    auto manifestBytes = ImportFileGuards::readRegularFile(folder / "manifest.json", maxManifestSize);
    if (!manifestBytes) return false;
    auto opened = openSealedValue(*manifestBytes, key, bytesView(id));
    if (!opened) return false;
    auto parsed = JSONValue::parse(*opened);
    if (!parsed || !parsed->objectValue()) return false;
    JSONValue::Object manifest = *parsed->objectValue();

    // The manifest must name its own folder and this account; its "tenant" is compared with the
    // scope's locale.
    if (!stringEquals(manifest, "id", id) || !stringEquals(manifest, "uid", scope.uid) ||
        !stringEquals(manifest, "tenant", scope.locale))
        return false;
    const JSONValue* version = manifest.find("version");
    // A version 1 manifest with neither member cannot be checked against project and environment,
    // so it passes without. If even one of them is present, both must match.
    const bool legacy = version && version->intValue() == 1 && !manifest.contains("projectId") && !manifest.contains("env");
    if (!legacy && (!stringEquals(manifest, "projectId", source.projectId) || !stringEquals(manifest, "env", scope.env)))
        return false;
    const JSONValue* status = manifest.find("status");
    if (!status || !status->stringValue()) return false;
    const std::string statusText = *status->stringValue();
    if (statusText != "stopped" && statusText != "uploading" && statusText != "processing") return false;
    struct stat existing{};
    // lstat sees a dangling link too, so that also counts as taken. Only ENOENT lets the import go
    // on; another error, such as denied access, gives false.
    if (::lstat((*recordingsDirectory_ / id).c_str(), &existing) == 0 || errno != ENOENT) return false;

    // Staging inside the recordings directory keeps the final rename on one file system, which
    // rename requires.
    const fs::path temporary = *recordingsDirectory_ / ImportFileGuards::temporaryName();
    if (::mkdir(temporary.c_str(), 0700) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
    // Runs on success as well, when the staged folder has already moved out and only its empty
    // parent is left.
    struct Cleanup {
        const fs::path& path;
        ~Cleanup() { ImportFileGuards::removeItemQuietly(path); }
    } cleanup{temporary};
    const fs::path staged = temporary / id;
    if (::mkdir(staged.c_str(), 0700) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));

    // Comes before the manifest is completed, which needs the sample rate and byte count found
    // here.
    const auto audio = TRY(convertRecordingAudio(folder / "audio.wav", key, staged / "audio.wav", *recordingKey_, id));
    // A manifest without a numeric rate is accepted, but one that says 16000 for audio at 48000 is
    // corrupt.
    if (const JSONValue* rate = manifest.find("sampleRate"); rate && rate->doubleValue()) {
        if (rate->intValue() != static_cast<std::int64_t>(audio.sampleRate))
            return std::unexpected(ElectronImportError::corrupt);
    }

    const std::int64_t current = now();
    // Takes effect for version 1 manifests; the others have already matched both values.
    if (!manifest.contains("projectId")) manifest.insertOrAssign("projectId", source.projectId);
    if (!manifest.contains("env")) manifest.insertOrAssign("env", scope.env);
    // An upload is not carried over as running; "stopped" and "processing" stay as they are.
    if (statusText == "uploading") manifest.insertOrAssign("status", "stopped");
    // The values found in the audio replace what the manifest said. The byte count is that of the
    // audio, not of the sealed file.
    manifest.insertOrAssign("sampleRate", audio.sampleRate);
    manifest.insertOrAssign("byteCount", audio.bytes);
    manifest.insertOrAssign("channels", 1);
    manifest.insertOrAssign("bitsPerSample", 16);
    keepStringOr(manifest, "title", "");
    keepStringOr(manifest, "context", "meeting");
    keepStringOr(manifest, "contextPrompt", "");
    keepStringOr(manifest, "language", "nl");
    // A numeric start time is kept; otherwise the moment of import stands in.
    if (const JSONValue* started = manifest.find("startedAt"); !started || !started->doubleValue())
        manifest.insertOrAssign("startedAt", current);
    if (const JSONValue* maxBytes = manifest.find("maxBytes"); !maxBytes || !maxBytes->doubleValue())
        manifest.insertOrAssign("maxBytes", Container::defaultRecordingMaxBytes(audio.sampleRate));
    manifest.insertOrAssign("updatedAt", current);
    manifest.insertOrAssign("origin", source.kind == ElectronImportSource::Kind::brand ? "electron" : "electron-3.8");

    // The manifest is moved from here, so changes to it must come before this line.
    auto text = JSONValue(std::move(manifest)).write();
    if (!text) return std::unexpected(ElectronImportError::corrupt);
    const std::string sealed = TRY(sealValue(bytesView(*text), *recordingKey_, bytesView(id)));
    // Still inside the staging folder, so the recording does not appear under its final name
    // without its manifest.
    TRY(writeFileAtomically(staged / "manifest.json", sealed));

    // Linux has no per-folder mark that keeps a folder out of backups, so none is set here.
    // Never replaces a recording that appeared meanwhile.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, (*recordingsDirectory_ / id).c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(ElectronImportFailure::fileSystem(errno));
    return true;
}

} // namespace DesktopAgent
