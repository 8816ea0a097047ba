// The encrypted container of a local recording.

#pragma once

#include "DesktopCore/AESGCM.h"
#include "DesktopCore/Bytes.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DesktopCore {

// Why writing or reading a container failed.
struct RecordingContainerError {
    enum class Kind {
        fileSystem,
        cipher,   // sealing failed, or the header record or a sealed text did not authenticate
        corrupt,  // too short, another magic, a header record of the wrong length, bad Base64
        diskFull, // the volume (or the user's quota) has no room left for a record
    };
    Kind kind = Kind::fileSystem;
    int code = 0; // errno for fileSystem, the AESGCMError value for cipher
    friend bool operator==(const RecordingContainerError&, const RecordingContainerError&) = default;
    // The cipher's error as it came, so a failed authentication stays apart from a damaged file.
    static RecordingContainerError fromCipher(AESGCMError error);
    std::optional<AESGCMError> cipherError() const;
    // What a failed write of a record means: no space (ENOSPC, or EDQUOT for a full quota) is
    // `diskFull`, anything else the file-system error as it came.
    static RecordingContainerError fromWriteErrno(int code);
};

// The encrypted recording container "audio.wav" of a local recording. All integers little-endian:
//   0-7    magic "VMWAV01\0"
//   8-23   the file's random salt
//   24-27  length of the header record's sealed part (always 72)
//   28-99  the header record: nonce, tag, ciphertext of the 44-byte WAV header
//   100-   data records: a 32-bit length L, then L bytes of nonce, tag and PCM ciphertext
// Each record is AES-GCM sealed with associated data binding it to the file's salt, its offset (the
// position of its length field) and the recording's identifier, so records cannot be moved between
// positions or files.
namespace RecordingContainer {

inline constexpr std::array<std::uint8_t, 8> encryptedAudioMagic{'V', 'M', 'W', 'A', 'V', '0', '1', '\0'};
inline constexpr std::size_t saltSize = 16;
inline constexpr std::size_t wavHeaderSize = 44;
inline constexpr std::uint64_t headerRecordOffset = 24;
inline constexpr std::uint32_t headerSealedSize = static_cast<std::uint32_t>(AESGCM::overhead + wavHeaderSize);
inline constexpr std::uint64_t firstDataOffset = headerRecordOffset + 4 + headerSealedSize;
// A data record holds at most 2 MiB of samples.
inline constexpr std::size_t maxRecordPCM = 2 * 1024 * 1024;
inline constexpr std::uint32_t maxSealedRecordSize = 2 * 1024 * 1024 + static_cast<std::uint32_t>(AESGCM::overhead);

// Mono 16-bit PCM: the sample rate and the data chunk's byte count.
struct WAVFormat {
    std::uint32_t sampleRate = 0;
    std::uint32_t dataSize = 0;
    friend bool operator==(const WAVFormat&, const WAVFormat&) = default;
};

// The canonical 44-byte header of mono 16-bit PCM; sizes above 32 bits are capped.
std::array<std::uint8_t, wavHeaderSize> wavHeader(std::uint32_t sampleRate, std::uint64_t dataSize);
// None unless the bytes begin with a canonical header of mono 16-bit PCM at 8,000 to 192,000 Hz
// with the data chunk right after the format chunk.
std::optional<WAVFormat> parseWAVHeader(std::span<const std::uint8_t> bytes);
// What a container's records are bound to: the key that seals them, the recording's identifier and
// the kind of content.
struct EncryptedAudioFormat {
    Bytes key;
    std::string recordingID;
    std::string kind = "audio.wav";

    // Magic, file random, the record offset as 64 bits and the JSON text ["<recordingID>","<kind>"].
    Bytes associatedData(std::span<const std::uint8_t> fileRandom, std::uint64_t recordOffset) const;
    // Nonce, tag and ciphertext; the caller writes the 32-bit length before them.
    std::expected<Bytes, AESGCMError> sealRecord(std::span<const std::uint8_t> plaintext,
                                                 std::span<const std::uint8_t> fileRandom,
                                                 std::uint64_t recordOffset) const;
    // `corrupt` for fewer than 28 bytes, else the cipher's error as it came.
    std::expected<Bytes, RecordingContainerError> openRecord(std::span<const std::uint8_t> sealed,
                                                 std::span<const std::uint8_t> fileRandom,
                                                 std::uint64_t recordOffset) const;
};
// The first up to four bytes as a little-endian number; missing bytes count as zero.
std::uint32_t littleEndianUInt32(std::span<const std::uint8_t> bytes);
// The byte budget of a recording at that rate: about 1 GiB at 16 kHz, capped below 4 GiB.
std::uint64_t defaultRecordingMaxBytes(std::uint32_t sampleRate);

} // namespace RecordingContainer

namespace RecordingContainer {

// Closes the handle, telling the platform's error (a delayed write error can surface here).
std::expected<void, RecordingContainerError> closeFileHandle(int handle);
// "AES1:" and the standard Base64 of nonce | tag | ciphertext, the associated text as associated data.
std::expected<std::string, RecordingContainerError> sealText(std::span<const std::uint8_t> plaintext,
                                                             std::span<const std::uint8_t> key,
                                                             std::string_view associatedText);
// Text without the prefix comes back unchanged, so plain manifests still read.
std::expected<Bytes, RecordingContainerError> openSealedText(std::string_view text, std::span<const std::uint8_t> key,
                                                             std::string_view associatedText);

} // namespace RecordingContainer

// What a walk over a container found. `truncatedAt` is the offset of the first record that is cut or
// does not authenticate (the walk stops there); none when the file ends after a whole record.
struct RecordingWalk {
    std::uint32_t sampleRate = 16000;
    std::uint64_t pcmBytes = 0;
    std::optional<std::uint64_t> truncatedAt;
};


// Reads a container record by record. Every good record's samples go to the sink as they are opened,
// so an upload can stream a recording of 1 GiB without holding it. Without `allowTruncation` a bad
// record is `corrupt`. The sink returning false stops the walk (reported as a file-system ECANCELED).
namespace EncryptedAudioReader {

using PCMSink = std::function<bool(std::span<const std::uint8_t> pcm)>;
using Progress = std::function<void(double fraction)>;
// The sample rate the header record declares, told once it is opened and before any samples.
using RateSink = std::function<void(std::uint32_t sampleRate)>;

std::expected<RecordingWalk, RecordingContainerError> walk(const std::filesystem::path& path,
                                                           const RecordingContainer::EncryptedAudioFormat& format,
                                                           bool allowTruncation, const PCMSink& sink,
                                                           const Progress& progress = {}, const RateSink& rate = {});

// A recording read whole: the good records' samples in file order.
struct Contents {
    Bytes pcm;
    std::uint32_t sampleRate = 16000;
    std::optional<std::uint64_t> truncatedAt;
};

// `walk` into memory, for recordings small enough to hold.
std::expected<Contents, RecordingContainerError> read(const std::filesystem::path& path,
                                                      const RecordingContainer::EncryptedAudioFormat& format,
                                                      bool allowTruncation, const Progress& progress = {});
// Cuts the file after its last good record and rewrites the header record for the good byte count,
// which it returns.
std::expected<std::uint64_t, RecordingContainerError> repair(const std::filesystem::path& path,
                                                             const RecordingContainer::EncryptedAudioFormat& format);

} // namespace EncryptedAudioReader

// Writes a new container: the header record first with a data size of 0, then the data records,
// then the header again with the total, rewritten in place. Not thread-safe.
class EncryptedAudioWriter {
public:
    // Creates the file (0600), refusing an existing file or a link, and writes magic, file random and
    // the header record for 0 data bytes at `sampleRate`. A key of another length than 32 bytes is
    // `invalidKey`, before anything is made.
    static std::expected<EncryptedAudioWriter, RecordingContainerError>
    create(const std::filesystem::path& path, RecordingContainer::EncryptedAudioFormat format, std::uint32_t sampleRate);

    EncryptedAudioWriter(EncryptedAudioWriter&& other) noexcept;
    EncryptedAudioWriter& operator=(EncryptedAudioWriter&&) = delete;
    EncryptedAudioWriter(const EncryptedAudioWriter&) = delete;
    ~EncryptedAudioWriter();

    // Seals the samples as one record at the end of the file. An empty piece, an odd length or more
    // than `maxRecordPCM` bytes writes nothing and is no error: callers hand whole samples in pieces
    // of at most 2 MiB. A full volume is `diskFull`; `dataBytes` counts only whole records written.
    // At most every 5 s the file is forced to the disk, so a power cut loses no more than that.
    std::expected<void, RecordingContainerError> append(std::span<const std::uint8_t> samples);
    // Writes the header record for the final `dataBytes`, forces the file to the disk and closes it;
    // the first step that fails ends it with its error. The writer is not used afterwards.
    std::expected<void, RecordingContainerError> finish();

    std::uint64_t dataBytes() const { return dataBytes_; }
    std::uint64_t fileSize() const { return end_; }

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds syncInterval{5};
    // Tests move time on; none: the steady clock. The last forced flush counts from now.
    void setClock(Clock clock);
    // When the file was last forced to the disk (its creation counts as one).
    std::chrono::steady_clock::time_point lastSync() const { return lastSync_; }

private:
    EncryptedAudioWriter(RecordingContainer::EncryptedAudioFormat format, int handle,
                         std::array<std::uint8_t, 16> fileRandom);
    std::expected<void, RecordingContainerError> writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // (Re)writes the header record at offset 24 for `sampleRate_` and `dataBytes_`, with a fresh nonce.
    std::expected<void, RecordingContainerError> writeHeaderRecord();

    RecordingContainer::EncryptedAudioFormat format_;
    int handle_ = -1;
    std::array<std::uint8_t, 16> fileRandom_{};
    std::uint32_t sampleRate_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::chrono::steady_clock::time_point lastSync_;
    // The file's end: where the next record goes.
    std::uint64_t end_ = 0;
    Clock clock_;
};

} // namespace DesktopCore
