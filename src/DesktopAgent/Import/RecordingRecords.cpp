// How the import seals and opens the records of a recording container.

#include "DesktopAgent/Import/RecordingRecords.h"

#include "DesktopCore/AESGCM.h"

#include <algorithm>
#include <string>

namespace DesktopAgent::RecordingRecords {

namespace Container = DesktopCore::RecordingContainer;
using DesktopCore::Bytes;

// Seals and opens single records of a recording container with AES-GCM and supplies the WAV header
// and associated data they are used with. A record is opened only with the same key, salt, offset
// and id it was sealed with, so callers must build the associated data alike on both sides.
std::array<std::uint8_t, Container::wavHeaderSize> makeWAVHeader(std::uint32_t sampleRate, std::uint64_t dataSize)
{
    return Container::wavHeader(sampleRate, dataSize);
}

Bytes recordingRecordAAD(std::span<const std::uint8_t> salt, std::uint64_t offset, std::string_view id)
{
    // The store's binding of a record to its file, without the key it is sealed with.
    const Container::EncryptedAudioFormat binding{{}, std::string(id)};
    return binding.associatedData(salt, offset);
}

ElectronImportOutcome<Bytes> sealRecordingRecord(std::span<const std::uint8_t> plaintext,
                                                 std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> associatedData)
{
    auto sealed = DesktopCore::AESGCM::seal(key, plaintext, associatedData);
    if (!sealed) return std::unexpected(ElectronImportFailure::cipher(sealed.error()));
    // The length field is little-endian and counts the sealed bytes without its own 4: 30 sealed
    // bytes give 1E 00 00 00 and a record of 34 bytes.
    Bytes record(4 + sealed->size());
    const auto length = static_cast<std::uint32_t>(sealed->size());
    for (std::size_t i = 0; i < 4; ++i)
        record[i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::copy(sealed->begin(), sealed->end(), record.begin() + 4);
    return record;
}

// Takes the sealed bytes without the length field that sealing puts in front; the caller reads
// that first.
ElectronImportOutcome<Bytes> openRecordingRecord(std::span<const std::uint8_t> sealed,
                                                 std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> associatedData)
{
    // Input too short for the sealing overhead is corrupt, while a failed opening keeps its cipher
    // error.
    if (sealed.size() < DesktopCore::AESGCM::overhead) return std::unexpected(ElectronImportError::corrupt);
    auto plain = DesktopCore::AESGCM::open(key, sealed, associatedData);
    if (!plain) return std::unexpected(ElectronImportFailure::cipher(plain.error()));
    return std::move(*plain);
}

} // namespace DesktopAgent::RecordingRecords
