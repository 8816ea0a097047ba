// The records of a recording container as the import reads and writes them.

#pragma once

#include "DesktopAgent/Import/ElectronImportResult.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/RecordingContainer.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace DesktopAgent {

// The import converts former containers record by record, so it seals and opens each record itself under
// the key, salt and offset of the file it belongs to; the layout is the recording store's.
namespace RecordingRecords {

// The canonical 44-byte header of mono 16-bit PCM; sizes above 32 bits are capped.
std::array<std::uint8_t, DesktopCore::RecordingContainer::wavHeaderSize> makeWAVHeader(std::uint32_t sampleRate,
                                                                                       std::uint64_t dataSize);
// Magic, salt, the offset of the record's length field as 64 bits and the JSON text ["<id>","audio.wav"].
DesktopCore::Bytes recordingRecordAAD(std::span<const std::uint8_t> salt, std::uint64_t offset, std::string_view id);
// The 32-bit length of the sealed part, then nonce, tag and ciphertext under a fresh nonce.
ElectronImportOutcome<DesktopCore::Bytes> sealRecordingRecord(std::span<const std::uint8_t> plaintext,
                                                              std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> associatedData);
// The plaintext of a sealed part (nonce, tag, ciphertext); `corrupt` below 28 bytes, else the cipher's error.
ElectronImportOutcome<DesktopCore::Bytes> openRecordingRecord(std::span<const std::uint8_t> sealed,
                                                              std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> associatedData);

} // namespace RecordingRecords

} // namespace DesktopAgent
