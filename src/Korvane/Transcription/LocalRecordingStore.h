// The store of recordings made or imported on this computer.

#pragma once

#include "DesktopCore/Bytes.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One recording made or imported on this computer: the manifest of its folder in the store.
// Times are milliseconds since 1970.
struct LocalRecording {
    enum class Status { recording, stopped, uploading, processing, done };
    enum class Failure { conversion, upload, processing };

    int version = 1;
    std::string id;
    std::string projectId;
    std::string uid;
    std::string tenant;
    std::string env = "production";
    std::string title;
    std::string context;
    std::string contextPrompt;
    std::string language;
    int sampleRate = 16000;
    int channels = 1;
    int bitsPerSample = 16;
    double startedAt = 0;
    double updatedAt = 0;
    std::uint64_t byteCount = 0;
    std::uint64_t maxBytes = 0;
    Status status = Status::recording;
    std::optional<double> stoppedAt;
    std::optional<bool> recovered;
    std::optional<std::string> fileId;
    std::optional<std::string> storagePath;
    std::optional<std::string> fileName;
    std::optional<std::string> audioUrl;
    std::optional<Failure> lastError;
    std::optional<bool> transcriptSaved;
    std::optional<std::string> importedName;
    std::optional<std::string> importedExtension;
    std::optional<double> importedDuration;

    // How the transcription screens select a local recording, told from a cloud transcript by "local:".
    std::string listID() const { return "local:" + id; }
    // Done, uploaded and its transcript stored: nothing is left to keep locally.
    bool isFinished() const { return status == Status::done && fileId && transcriptSaved.value_or(false); }

    std::string toJSON() const;
    static std::optional<LocalRecording> fromJSON(std::string_view text);

    friend bool operator==(const LocalRecording&, const LocalRecording&) = default;
};

std::string_view statusName(LocalRecording::Status status);

enum class DiskState { ok, low, critical };

// The error type of the recording engine.
struct RecordingStoreError {
    enum class Kind {
        io,
        secureStorageUnavailable,
        exists,
        invalid,
        notRecording,
        stillRecording,
        busy,
        empty,
        tooLarge,
        diskFull,
        corrupt,
        notDone,
        cipher, // a record or sealed text did not authenticate (wrong key, another recording)
    };
    Kind kind = Kind::io;
    int code = 0; // errno for io, the DesktopCore::AESGCMError value for cipher

    // The translation key of the message shown to the user.
    std::string_view messageKey() const;
    friend bool operator==(const RecordingStoreError&, const RecordingStoreError&) = default;
};

// 8 to 64 ASCII letters, digits and hyphens, not starting with a hyphen: safe as a folder name and
// inside the container's associated data without escaping.
bool isRecordingIdentifier(std::string_view id);
// The PCM budget of a recording: 1,072,693,204 bytes at 16 kHz (a 1023 MiB WAV), capped so any WAV
// keeps within its 32-bit size fields.
std::uint64_t maxRecordingBytes(std::uint32_t sampleRate);

// The folders of local recordings under "<data>/recordings": one folder (0700) per recording with a
// sealed "manifest.json" (0600) and its audio. The upload of one recording runs on a worker while
// the screen lists the others; only the key is shared state.
class LocalRecordingStore {
public:
    using Key = std::array<std::uint8_t, 32>;
    using KeyProvider = std::function<std::optional<Key>()>;
    using Clock = std::function<double()>; // milliseconds since 1970

    LocalRecordingStore(std::filesystem::path root, KeyProvider keyProvider, Clock clock = {});
    // The process's one store of that folder, made with this key the first time and kept until the
    // process ends, so every user's model shares its key cache and the folder has one owner.
    static std::shared_ptr<LocalRecordingStore> shared(const std::filesystem::path& root, KeyProvider keyProvider);

    const std::filesystem::path& root() const { return root_; }
    std::expected<Key, RecordingStoreError> key();
    std::expected<std::filesystem::path, RecordingStoreError> directory(std::string_view id) const;
    std::optional<std::int64_t> freeSpace() const;

    std::expected<void, RecordingStoreError> create(const LocalRecording& record);
    // Stamps `updatedAt` on the stored copy and replaces the manifest atomically.
    std::expected<void, RecordingStoreError> save(const LocalRecording& record);
    std::expected<LocalRecording, RecordingStoreError> load(std::string_view id);
    // The user's unfinished recordings, newest first; finished ones are removed on the way.
    std::vector<LocalRecording> list(std::string_view uid, std::string_view tenant);
    // Turns recordings left "recording" by a crash into stopped, repaired ones and returns their ids.
    // Skips `except` and any recording whose audio another process still writes (it holds a lock).
    std::vector<std::string> recoverInterrupted(const std::optional<std::string>& except = std::nullopt);
    std::expected<void, RecordingStoreError> remove(std::string_view id);

    // The upload's bytes, streamed to the sink: a microphone recording as a WAV of its good records
    // (at most `maxBytes` of PCM), an imported file as it is. Returns the number of bytes sent.
    using Sink = std::function<bool(std::span<const std::uint8_t>)>;
    std::expected<std::uint64_t, RecordingStoreError> streamAudio(const LocalRecording& record, const Sink& sink,
                                                                  const std::function<void(double)>& progress = {});
    // The size streamAudio will send, without decrypting (the records' length fields only).
    std::expected<std::uint64_t, RecordingStoreError> audioSize(const LocalRecording& record);
    // Everything streamAudio sends, in memory, with the reader's progress. The upload streams instead:
    // a microphone recording may reach 1 GiB, which it never holds whole; both send the same bytes.
    // Runs on the caller's thread, which is never the main thread (the upload's worker, or a test).
    std::expected<DesktopCore::Bytes, RecordingStoreError> audioData(const LocalRecording& record,
                                                                     const std::function<void(double)>& progress = {});

private:
    std::filesystem::path root_;
    KeyProvider keyProvider_;
    Clock clock_;
    std::mutex keyLock_;
    std::optional<Key> cachedKey_;
};

} // namespace Korvane
