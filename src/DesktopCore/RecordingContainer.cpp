#include "DesktopCore/RecordingContainer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace DesktopCore {

namespace {

void putLE(std::uint8_t* out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getLE(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t(bytes[at + i]) << (8 * i);
    return value;
}

bool hasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text)
{
    return std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

} // namespace

namespace RecordingContainer {

std::array<std::uint8_t, wavHeaderSize> makeWAVHeader(std::uint32_t sampleRate, std::uint64_t dataSize)
{
    constexpr std::uint64_t cap = 0xFFFFFFFFu;
    std::array<std::uint8_t, wavHeaderSize> header{};
    std::memcpy(header.data(), "RIFF", 4);
    putLE(header.data() + 4, std::min(dataSize + 36, cap), 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLE(header.data() + 16, 16, 4);
    putLE(header.data() + 20, 1, 2);
    putLE(header.data() + 22, 1, 2);
    putLE(header.data() + 24, sampleRate, 4);
    putLE(header.data() + 28, std::uint64_t(sampleRate) * 2, 4);
    putLE(header.data() + 32, 2, 2);
    putLE(header.data() + 34, 16, 2);
    std::memcpy(header.data() + 36, "data", 4);
    putLE(header.data() + 40, std::min(dataSize, cap), 4);
    return header;
}

std::optional<WAVFormat> parseWAVHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < wavHeaderSize) return std::nullopt;
    if (!hasText(bytes, 0, "RIFF") || !hasText(bytes, 8, "WAVEfmt ") || !hasText(bytes, 36, "data")) return std::nullopt;
    if (getLE(bytes, 20, 2) != 1 || getLE(bytes, 22, 2) != 1 || getLE(bytes, 34, 2) != 16) return std::nullopt;
    const auto rate = static_cast<std::uint32_t>(getLE(bytes, 24, 4));
    if (rate < 8000 || rate > 192000) return std::nullopt;
    return WAVFormat{rate, static_cast<std::uint32_t>(getLE(bytes, 40, 4))};
}

Bytes recordAAD(std::span<const std::uint8_t> salt, std::uint64_t offset, std::string_view id)
{
    // The identifier's pattern allows nothing that JSON would escape.
    const std::string names = "[\"" + std::string(id) + "\",\"audio.wav\"]";
    Bytes aad(magic.size() + salt.size() + 8 + names.size());
    std::uint8_t* out = aad.data();
    std::memcpy(out, magic.data(), magic.size());
    out += magic.size();
    if (!salt.empty()) std::memcpy(out, salt.data(), salt.size());
    out += salt.size();
    putLE(out, offset, 8);
    out += 8;
    std::memcpy(out, names.data(), names.size());
    return aad;
}

std::expected<Bytes, AESGCMError> sealRecord(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                                             std::span<const std::uint8_t> associatedData)
{
    auto sealed = AESGCM::seal(key, plaintext, associatedData);
    if (!sealed) return std::unexpected(sealed.error());
    Bytes record(4);
    putLE(record.data(), sealed->size(), 4);
    record.insert(record.end(), sealed->begin(), sealed->end());
    return record;
}

std::expected<Bytes, AESGCMError> openRecord(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                                             std::span<const std::uint8_t> associatedData)
{
    if (sealed.size() < AESGCM::overhead) return std::unexpected(AESGCMError::tooShort);
    return AESGCM::open(key, sealed, associatedData);
}

std::uint64_t defaultMaxBytes(std::uint32_t sampleRate)
{
    const double samples = std::floor(double(sampleRate) * 536346602.0 / 16000.0);
    return std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(samples), 4294967250u);
}

} // namespace RecordingContainer

RecordingContainerWriter::RecordingContainerWriter(int fd, std::array<std::uint8_t, 32> key,
                                                   std::array<std::uint8_t, 16> salt, std::string id)
    : fd_(fd), key_(key), salt_(salt), id_(std::move(id))
{
}

RecordingContainerWriter::RecordingContainerWriter(RecordingContainerWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), key_(other.key_), salt_(other.salt_), id_(std::move(other.id_)),
      end_(other.end_), dataBytes_(other.dataBytes_)
{
    OPENSSL_cleanse(other.key_.data(), other.key_.size());
}

RecordingContainerWriter::~RecordingContainerWriter()
{
    if (fd_ >= 0) ::close(fd_);
    OPENSSL_cleanse(key_.data(), key_.size());
}

std::expected<RecordingContainerWriter, RecordingContainerError>
RecordingContainerWriter::create(const std::filesystem::path& path, std::span<const std::uint8_t, 32> key, std::string_view id)
{
    std::array<std::uint8_t, 16> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::cipher, 0});
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, errno});
    std::array<std::uint8_t, 32> keyCopy{};
    std::copy(key.begin(), key.end(), keyCopy.begin());
    RecordingContainerWriter writer(fd, keyCopy, salt, std::string(id));
    OPENSSL_cleanse(keyCopy.data(), keyCopy.size());
    Bytes start(RecordingContainer::magic.size() + salt.size());
    std::memcpy(start.data(), RecordingContainer::magic.data(), RecordingContainer::magic.size());
    std::memcpy(start.data() + RecordingContainer::magic.size(), salt.data(), salt.size());
    if (auto written = writer.writeAt(0, start); !written) return std::unexpected(written.error());
    writer.end_ = start.size();
    return writer;
}

std::expected<void, RecordingContainerError> RecordingContainerWriter::writeAt(std::uint64_t offset,
                                                                               std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, errno});
        }
        if (n == 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, EIO});
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, RecordingContainerError> RecordingContainerWriter::writeHeader(std::uint32_t sampleRate,
                                                                                   std::uint64_t dataSize)
{
    const auto header = RecordingContainer::makeWAVHeader(sampleRate, dataSize);
    const auto aad = RecordingContainer::recordAAD(salt_, RecordingContainer::headerRecordOffset, id_);
    auto record = RecordingContainer::sealRecord(key_, header, aad);
    if (!record) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::cipher, 0});
    if (auto written = writeAt(RecordingContainer::headerRecordOffset, *record); !written) return written;
    end_ = std::max<std::uint64_t>(end_, RecordingContainer::headerRecordOffset + record->size());
    return {};
}

std::expected<void, RecordingContainerError> RecordingContainerWriter::append(std::span<const std::uint8_t> samples)
{
    if (samples.empty()) return {};
    const auto aad = RecordingContainer::recordAAD(salt_, end_, id_);
    auto record = RecordingContainer::sealRecord(key_, samples, aad);
    if (!record) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::cipher, 0});
    if (auto written = writeAt(end_, *record); !written) return written;
    end_ += record->size();
    dataBytes_ += samples.size();
    return {};
}

std::expected<void, RecordingContainerError> RecordingContainerWriter::finish(std::uint32_t sampleRate)
{
    if (auto header = writeHeader(sampleRate, dataBytes_); !header) return header;
    if (::fsync(fd_) != 0) return std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, errno});
    return {};
}

} // namespace DesktopCore
