// How the encrypted recording container is written, walked and read.

#include "DesktopCore/RecordingContainer.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/FileDescriptor.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopCore {

namespace {

// Lowest byte first: 0x1234 in two bytes is written as 34 12. Higher bytes that do not fit are
// dropped, and at most 8 bytes may be asked for, as a longer shift is undefined.
void putLE(std::uint8_t* out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 32-bit length field followed by the sealed record.
Bytes withLength(const Bytes& sealed)
{
    Bytes record(4 + sealed.size());
    // The field counts the sealed bytes only, not its own four, so a reader moves on by 4 plus the
    // length.
    putLE(record.data(), sealed.size(), 4);
    std::copy(sealed.begin(), sealed.end(), record.begin() + 4);
    return record;
}

// Does no bounds check: the caller must know that the text fits at this position.
bool hasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text)
{
    return std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

} // namespace

namespace RecordingContainer {

// Describes 16-bit mono PCM in the plain 44-byte layout. Sizes beyond 32 bits saturate instead of
// wrapping, so an oversized recording does not appear tiny.
std::array<std::uint8_t, wavHeaderSize> wavHeader(std::uint32_t sampleRate, std::uint64_t dataSize)
{
    constexpr std::uint64_t cap = 0xFFFFFFFFu;
    std::array<std::uint8_t, wavHeaderSize> header{};
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36 plus the data: 3,200
    // bytes of samples give 3,236.
    putLE(header.data() + 4, std::min(dataSize + 36, cap), 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLE(header.data() + 16, 16, 4);
    putLE(header.data() + 20, 1, 2);
    putLE(header.data() + 22, 1, 2);
    putLE(header.data() + 24, sampleRate, 4);
    // Bytes per second, two for each mono sample: 16,000 Hz gives 32,000.
    putLE(header.data() + 28, std::uint64_t(sampleRate) * 2, 4);
    putLE(header.data() + 32, 2, 2);
    putLE(header.data() + 34, 16, 2);
    std::memcpy(header.data() + 36, "data", 4);
    putLE(header.data() + 40, std::min(dataSize, cap), 4);
    return header;
}

// Accepts only the fixed layout that wavHeader() writes; a file with another chunk before "data"
// is refused. The data size is returned as written and not compared with the bytes present.
std::optional<WAVFormat> parseWAVHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < wavHeaderSize) return std::nullopt;
    if (!hasText(bytes, 0, "RIFF") || !hasText(bytes, 8, "WAVEfmt ") || !hasText(bytes, 36, "data")) return std::nullopt;
    if (littleEndianUInt32(bytes.subspan(20, 2)) != 1 || littleEndianUInt32(bytes.subspan(22, 2)) != 1 || littleEndianUInt32(bytes.subspan(34, 2)) != 16) return std::nullopt;
    const auto rate = static_cast<std::uint32_t>(littleEndianUInt32(bytes.subspan(24, 4)));
    if (rate < 8000 || rate > 192000) return std::nullopt;
    return WAVFormat{rate, static_cast<std::uint32_t>(littleEndianUInt32(bytes.subspan(40, 4)))};
}

// Builds what the cipher authenticates beside each record: magic, file random, offset as 8
// little-endian bytes, then identifier and kind. A record moved within its file, or copied to
// another with a different random or identity, therefore fails to open. Writer and reader must
// build the same bytes, so any change here makes existing recordings unreadable.
Bytes EncryptedAudioFormat::associatedData(std::span<const std::uint8_t> fileRandom, std::uint64_t recordOffset) const
{
    // The identifier's pattern and the kind allow nothing that JSON would escape.
    const std::string names = "[\"" + recordingID + "\",\"" + kind + "\"]";
    Bytes aad(encryptedAudioMagic.size() + fileRandom.size() + 8 + names.size());
    std::uint8_t* out = aad.data();
    std::memcpy(out, encryptedAudioMagic.data(), encryptedAudioMagic.size());
    out += encryptedAudioMagic.size();
    if (!fileRandom.empty()) std::memcpy(out, fileRandom.data(), fileRandom.size());
    out += fileRandom.size();
    putLE(out, recordOffset, 8);
    out += 8;
    std::memcpy(out, names.data(), names.size());
    return aad;
}

// The offset is that of the record's length field, not of the sealed bytes 4 further on. Writer,
// reader and repair all have to use the same one.
std::expected<Bytes, AESGCMError> EncryptedAudioFormat::sealRecord(std::span<const std::uint8_t> plaintext,
                                                                   std::span<const std::uint8_t> fileRandom,
                                                                   std::uint64_t recordOffset) const
{
    return AESGCM::seal(key, plaintext, associatedData(fileRandom, recordOffset));
}

std::expected<Bytes, RecordingContainerError> EncryptedAudioFormat::openRecord(std::span<const std::uint8_t> sealed,
                                                                               std::span<const std::uint8_t> fileRandom,
                                                                               std::uint64_t recordOffset) const
{
    // Anything shorter than the cipher's own overhead cannot be a sealed record and is told as
    // corrupt, not as a cipher failure.
    if (sealed.size() < AESGCM::overhead) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::corrupt, 0});
    auto plain = AESGCM::open(key, sealed, associatedData(fileRandom, recordOffset));
    if (!plain) return std::unexpected(RecordingContainerError::fromCipher(plain.error()));
    return std::move(*plain);
}

std::uint32_t littleEndianUInt32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    // Takes fewer than four bytes too, which is how the two-byte WAV fields are read. Widening
    // before the shift keeps a high fourth byte out of the sign bit of int.
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i) value |= std::uint32_t(bytes[i]) << (8 * i);
    return value;
}

// The handle counts as gone whatever the result: closing it again could hit a descriptor that has
// since been given out anew.
std::expected<void, RecordingContainerError> closeFileHandle(int handle)
{
    if (::close(handle) != 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, errno});
    return {};
}

std::uint64_t defaultRecordingMaxBytes(std::uint32_t sampleRate)
{
    // Scales the sample count with the rate, so the longest duration stays the same, about 9.3
    // hours. At 16,000 Hz that is 536,346,602 samples, or 1,072,693,204 bytes; at 96,000 Hz the
    // product passes 4 GiB and the cap applies.
    const double samples = std::floor(double(sampleRate) * 536346602.0 / 16000.0);
    // Both sides are even, so the limit falls on a whole sample. The cap plus the 36 header bytes
    // still fits in 32 bits, so wavHeader() need not saturate for it.
    return std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(samples), 4294967250u);
}

// The associated text is authenticated but not stored in the result, so openSealedText() must be
// given the same one.
std::expected<std::string, RecordingContainerError> sealText(std::span<const std::uint8_t> plaintext,
                                                             std::span<const std::uint8_t> key,
                                                             std::string_view associatedText)
{
    const std::span<const std::uint8_t> aad{reinterpret_cast<const std::uint8_t*>(associatedText.data()), associatedText.size()};
    auto sealed = AESGCM::seal(key, plaintext, aad);
    if (!sealed) return std::unexpected(RecordingContainerError::fromCipher(sealed.error()));
    return "AES1:" + base64Encode(*sealed);
}

std::expected<Bytes, RecordingContainerError> openSealedText(std::string_view text, std::span<const std::uint8_t> key,
                                                             std::string_view associatedText)
{
    constexpr std::string_view prefix = "AES1:";
    // Text without the prefix is taken as never sealed and returned byte for byte; neither the key
    // nor the associated text is used.
    if (!text.starts_with(prefix)) return Bytes(text.begin(), text.end());
    const std::string_view encoded = text.substr(prefix.size());
    // Only the standard alphabet: the decoder also takes the url one, which no writer produces here.
    if (encoded.find_first_of("-_") != std::string_view::npos)
        return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::corrupt, 0});
    auto sealed = base64Decode(encoded);
    if (!sealed || sealed->size() < AESGCM::overhead)
        return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::corrupt, 0});
    const std::span<const std::uint8_t> aad{reinterpret_cast<const std::uint8_t*>(associatedText.data()), associatedText.size()};
    auto plain = AESGCM::open(key, *sealed, aad);
    if (!plain) return std::unexpected(RecordingContainerError::fromCipher(plain.error()));
    return std::move(*plain);
}

} // namespace RecordingContainer

namespace {

RecordingContainerError fileError(int code) { return {RecordingContainerError::Kind::fileSystem, code}; }
RecordingContainerError corrupt() { return {RecordingContainerError::Kind::corrupt, 0}; }

// Fewer bytes than asked only at the end of the file.
std::expected<std::size_t, RecordingContainerError> readAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            // A signal that interrupts the call is no failure; the same range is asked for again.
            if (errno == EINTR) continue;
            return std::unexpected(fileError(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::expected<void, RecordingContainerError> writeAll(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fileError(errno));
        }
        // Without this a call that writes nothing and reports no error would keep the loop going
        // forever.
        if (n == 0) return std::unexpected(fileError(EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

namespace EncryptedAudioReader {

// Opens the header record, then the data records in order, handing each one's samples to the sink.
// The header's data size is not consulted: pcmBytes is counted from the records, so a recording
// whose header was never brought up to date still reads in full.
std::expected<RecordingWalk, RecordingContainerError> walk(const std::filesystem::path& path,
                                                           const RecordingContainer::EncryptedAudioFormat& format,
                                                           bool allowTruncation, const PCMSink& sink,
                                                           const Progress& progress, const RateSink& rate)
{
    using namespace RecordingContainer;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(fileError(errno));
    // Asks the open descriptor, not the path, so the checks concern the very file that is read.
    struct stat status{};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(fileError(errno));
    if (!S_ISREG(status.st_mode)) return std::unexpected(corrupt());
    // Taken once: records appended after this point are not visited.
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < firstDataOffset) return std::unexpected(corrupt());

    std::array<std::uint8_t, firstDataOffset> head{};
    auto got = readAt(file.get(), 0, head.data(), head.size());
    if (!got) return std::unexpected(got.error());
    if (*got < head.size() || !std::equal(encryptedAudioMagic.begin(), encryptedAudioMagic.end(), head.begin()))
        return std::unexpected(corrupt());
    // A view into head, used for every record below, so head must stay in place during the whole
    // walk.
    const std::span<const std::uint8_t> salt{head.data() + encryptedAudioMagic.size(), saltSize};
    // The header record has one fixed size, which lets it be rewritten in place without moving the
    // data after it.
    if (littleEndianUInt32(std::span<const std::uint8_t>(head).subspan(headerRecordOffset, 4)) != headerSealedSize) return std::unexpected(corrupt());
    // A wrong key or identity shows up here and ends the walk even when truncation is allowed;
    // that permission covers data records only.
    auto header = format.openRecord(std::span(head).subspan(headerRecordOffset + 4, headerSealedSize), salt, headerRecordOffset);
    if (!header) return std::unexpected(header.error());

    RecordingWalk result;
    // With a header of any other size the rate keeps the default of RecordingWalk.
    if (header->size() == wavHeaderSize) result.sampleRate = static_cast<std::uint32_t>(littleEndianUInt32(std::span<const std::uint8_t>(*header).subspan(24, 4)));
    // Told before the first samples, so a sink can be set up for the rate.
    if (rate) rate(result.sampleRate);

    Bytes sealed;
    std::uint64_t offset = firstDataOffset;
    while (offset < size) {
        std::array<std::uint8_t, 4> lengthField{};
        auto lengthRead = readAt(file.get(), offset, lengthField.data(), 4);
        // A read error is returned even when truncation is allowed, so repair() does not cut off
        // good records because of a failing disk.
        if (!lengthRead) return std::unexpected(lengthRead.error());
        bool bad = *lengthRead < 4;
        std::uint64_t length = bad ? 0 : littleEndianUInt32(lengthField);
        // Checked before the buffer is resized, so a damaged length cannot ask for a huge
        // allocation. The least valid record holds one 2-byte sample, and the sum is taken in 64
        // bits and cannot wrap.
        if (!bad && (length < AESGCM::overhead + 2 || length > maxSealedRecordSize || length % 2 != 0 ||
                     size < offset + 4 + length))
            bad = true;
        if (!bad) {
            sealed.resize(static_cast<std::size_t>(length));
            auto body = readAt(file.get(), offset + 4, sealed.data(), sealed.size());
            if (!body) return std::unexpected(body.error());
            // The file may have become shorter since its size was taken.
            bad = *body < sealed.size();
        }
        // Starts as an error, and stays one when the record is already known to be bad.
        std::expected<Bytes, RecordingContainerError> plain = std::unexpected(corrupt());
        if (!bad) {
            plain = format.openRecord(sealed, salt, offset);
            bad = !plain;
        }
        // The first bad record ends the walk, since its length cannot be relied on to find the
        // next one. In strict mode a failed decryption is reported here as corrupt, without the
        // cipher's own error.
        if (bad) {
            if (!allowTruncation) return std::unexpected(corrupt());
            // This is where the bad record's length field starts, so cutting the file here leaves
            // only whole records.
            result.truncatedAt = offset;
            break;
        }
        // The sink gets samples only after their record has been authenticated. By returning false
        // it stops the walk, which the caller sees as ECANCELED.
        if (sink && !sink(*plain)) return std::unexpected(fileError(ECANCELED));
        result.pcmBytes += plain->size();
        offset += 4 + length;
        // Reaches exactly 1 only when the last record ends at the end of the file; a truncated
        // walk stops below that.
        if (progress) progress(double(offset) / double(size));
    }
    return result;
}

// Collects all samples in memory. On an error those gathered so far are dropped; with truncation
// allowed, the samples before the damage are returned and truncatedAt tells where it began.
std::expected<Contents, RecordingContainerError> read(const std::filesystem::path& path,
                                                      const RecordingContainer::EncryptedAudioFormat& format,
                                                      bool allowTruncation, const Progress& progress)
{
    Contents contents;
    auto walked = walk(
        path, format, allowTruncation,
        [&](std::span<const std::uint8_t> pcm) {
            contents.pcm.insert(contents.pcm.end(), pcm.begin(), pcm.end());
            return true;
        },
        progress);
    if (!walked) return std::unexpected(walked.error());
    contents.sampleRate = walked->sampleRate;
    contents.truncatedAt = walked->truncatedAt;
    return contents;
}

// Cuts off a damaged tail and rewrites the header to match what is left. With three good records
// of 3,200 bytes and a torn fourth, the file ends after the third and the header tells 9,600
// bytes. On an intact file only the header record is rewritten.
std::expected<std::uint64_t, RecordingContainerError> repair(const std::filesystem::path& path,
                                                             const RecordingContainer::EncryptedAudioFormat& format)
{
    using namespace RecordingContainer;
    // Runs without a sink, only to count the samples and find the cut. Nothing has been changed
    // yet if it fails, for instance on a wrong key.
    auto walked = walk(path, format, true, {});
    if (!walked) return std::unexpected(walked.error());
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(fileError(errno));
    // Cutting comes before the header: if the process stops in between, the file still walks
    // cleanly, because the walk ignores the header's data size.
    if (walked->truncatedAt && ::ftruncate(file.get(), static_cast<off_t>(*walked->truncatedAt)) != 0)
        return std::unexpected(fileError(errno));
    std::array<std::uint8_t, saltSize> salt{};
    // The file keeps its random bytes, as the remaining records were sealed with them; new ones
    // would make those records unreadable.
    auto got = readAt(file.get(), encryptedAudioMagic.size(), salt.data(), salt.size());
    if (!got) return std::unexpected(got.error());
    if (*got < salt.size()) return std::unexpected(corrupt());
    auto sealed = format.sealRecord(wavHeader(walked->sampleRate, walked->pcmBytes), salt, headerRecordOffset);
    if (!sealed) return std::unexpected(RecordingContainerError::fromCipher(sealed.error()));
    if (auto written = writeAll(file.get(), headerRecordOffset, withLength(*sealed)); !written) return std::unexpected(written.error());
    if (::fsync(file.get()) != 0) return std::unexpected(fileError(errno));
    // Closed here so a delayed write error is told rather than lost in the holder's destructor.
    if (auto closed = closeFileHandle(file.release()); !closed) return std::unexpected(closed.error());
    return walked->pcmBytes;
}

} // namespace EncryptedAudioReader

EncryptedAudioWriter::EncryptedAudioWriter(RecordingContainer::EncryptedAudioFormat format, int handle,
                                           std::array<std::uint8_t, 16> fileRandom)
    : format_(std::move(format)), handle_(handle), fileRandom_(fileRandom), lastSync_(std::chrono::steady_clock::now())
{
}

// The source's handle becomes -1, so its destructor does not close the file this writer now owns.
EncryptedAudioWriter::EncryptedAudioWriter(EncryptedAudioWriter&& other) noexcept
    : format_(std::move(other.format_)), handle_(std::exchange(other.handle_, -1)), fileRandom_(other.fileRandom_),
      sampleRate_(other.sampleRate_), dataBytes_(other.dataBytes_), lastSync_(other.lastSync_), end_(other.end_),
      clock_(std::move(other.clock_))
{
    // A moved-from vector is empty, so no copy of the key stays behind in `other`.
    other.format_.key.clear();
}

// Does not bring the header up to date. A recording dropped without finish() keeps the header from
// create(), yet walk() can read its records and repair() can correct the header. Closing also
// releases the lock.
EncryptedAudioWriter::~EncryptedAudioWriter()
{
    if (handle_ >= 0) ::close(handle_);
    wipe(format_.key.data(), format_.key.size());
}

// Puts down the magic, the random bytes and a first header record, after which the file is a valid
// recording without samples.
std::expected<EncryptedAudioWriter, RecordingContainerError>
EncryptedAudioWriter::create(const std::filesystem::path& path, RecordingContainer::EncryptedAudioFormat format,
                             std::uint32_t sampleRate)
{
    // Key and random bytes are settled before the file is opened, so a failure in either leaves
    // nothing on disk.
    if (format.key.size() != 32) {
        wipe(format.key.data(), format.key.size());
        return std::unexpected(RecordingContainerError::fromCipher(AESGCMError::invalidKey));
    }
    std::array<std::uint8_t, 16> salt{};
    if (!fillRandom({salt.data(), salt.size()}))
        return std::unexpected(RecordingContainerError::fromCipher(AESGCMError::cipherFailure));
    // An existing file is never overwritten: O_EXCL makes the open fail instead. The mode gives
    // access to the owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, errno});
    // Held while the file is written, so a recovery pass of another instance leaves it alone.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    // From here on the writer owns the descriptor and closes it on every return.
    EncryptedAudioWriter writer(std::move(format), fd, salt);
    Bytes start(RecordingContainer::encryptedAudioMagic.size() + salt.size());
    std::memcpy(start.data(), RecordingContainer::encryptedAudioMagic.data(), RecordingContainer::encryptedAudioMagic.size());
    std::memcpy(start.data() + RecordingContainer::encryptedAudioMagic.size(), salt.data(), salt.size());
    writer.sampleRate_ = sampleRate;
    auto written = writer.writeAt(0, start);
    if (written) {
        // Set before the header is written, which then moves end_ past itself to where the first
        // data record goes.
        writer.end_ = start.size();
        written = writer.writeHeaderRecord();
    }
    // The file is this call's own (O_EXCL): a start that could not be written is not left behind.
    if (!written) {
        ::unlink(path.c_str());
        return std::unexpected(written.error());
    }
    return writer;
}

// Leaves end_ alone, so a failed write does not move the place of the next record; callers advance
// it after success.
std::expected<void, RecordingContainerError> EncryptedAudioWriter::writeAt(std::uint64_t offset,
                                                                               std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(handle_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, errno});
        }
        if (n == 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, EIO});
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Run by create() and again by finish(). The WAV header has a fixed size, so the second record
// covers the first exactly.
std::expected<void, RecordingContainerError> EncryptedAudioWriter::writeHeaderRecord()
{
    const auto header = RecordingContainer::wavHeader(sampleRate_, dataBytes_);
    auto sealed = format_.sealRecord(header, fileRandom_, RecordingContainer::headerRecordOffset);
    if (!sealed) return std::unexpected(RecordingContainerError::fromCipher(sealed.error()));
    const auto record = withLength(*sealed);
    if (auto written = writeAt(RecordingContainer::headerRecordOffset, record); !written) return written;
    // The first call raises end_ past the header. In finish() end_ already lies at or beyond that
    // point and must not be pulled back over the samples.
    end_ = std::max<std::uint64_t>(end_, RecordingContainer::headerRecordOffset + record.size());
    return {};
}

RecordingContainerError RecordingContainerError::fromCipher(AESGCMError error)
{
    return {Kind::cipher, static_cast<int>(error)};
}

std::optional<AESGCMError> RecordingContainerError::cipherError() const
{
    // For the other kinds the code is an errno or 0, which must not be read as a cipher error.
    if (kind != Kind::cipher) return std::nullopt;
    return static_cast<AESGCMError>(code);
}

RecordingContainerError RecordingContainerError::fromWriteErrno(int code)
{
    // A full disk and a used-up quota are told apart from other failures; the errno is kept in
    // both cases.
    if (code == ENOSPC || code == EDQUOT) return {Kind::diskFull, code};
    return {Kind::fileSystem, code};
}

void EncryptedAudioWriter::setClock(Clock clock)
{
    clock_ = std::move(clock);
    // The interval starts anew, because a time from the old clock cannot be compared with one from
    // the new. An empty clock restores the steady clock.
    lastSync_ = clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Seals one chunk as one record at the end of the file. After finish() the handle is -1, so a
// valid chunk then fails with EBADF.
std::expected<void, RecordingContainerError> EncryptedAudioWriter::append(std::span<const std::uint8_t> samples)
{
    // Each chunk is exactly one record, so a chunk no reader would accept is never written.
    if (samples.empty() || samples.size() % 2 != 0 || samples.size() > RecordingContainer::maxRecordPCM) return {};
    // Sealed for the offset at which it is then written; end_ must not change between the two.
    auto sealed = format_.sealRecord(samples, fileRandom_, end_);
    if (!sealed) return std::unexpected(RecordingContainerError::fromCipher(sealed.error()));
    const auto record = withLength(*sealed);
    // On failure end_ and dataBytes_ stay as they were, so the next append starts at the same
    // offset, over whatever part of this record reached the file.
    if (auto written = writeAt(end_, record); !written)
        return std::unexpected(written.error().kind == RecordingContainerError::Kind::fileSystem
                                   ? RecordingContainerError::fromWriteErrno(written.error().code)
                                   : written.error());
    end_ += record.size();
    dataBytes_ += samples.size();
    // A failed flush is tried again after the next interval; the records are written either way.
    const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
    // Flushing each record would be slow. The interval is looked at only here, so without further
    // appends no flush happens until finish().
    if (now - lastSync_ >= syncInterval) {
        (void)::fdatasync(handle_);
        lastSync_ = now;
    }
    return {};
}

// Writes the header with the final data size, then flushes and closes. A second call after that
// returns EBADF.
std::expected<void, RecordingContainerError> EncryptedAudioWriter::finish()
{
    if (handle_ < 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, EBADF});
    if (auto header = writeHeaderRecord(); !header) return header;
    // Flushes the records and the new header together. If this fails the handle stays open, and
    // the destructor closes it.
    if (::fsync(handle_) != 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, errno});
    // Closed here, not in the destructor, so a failing close (a delayed write error) is told.
    return RecordingContainer::closeFileHandle(std::exchange(handle_, -1));
}

} // namespace DesktopCore
