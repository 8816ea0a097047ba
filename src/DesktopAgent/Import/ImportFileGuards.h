// The guards around every read of the former desktop application's files.

#pragma once

#include "DesktopAgent/Import/ElectronImportResult.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/RecordingContainer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DesktopAgent {

// The guards around every read of the former application's files: nothing is followed through a
// symbolic link, nothing with a second hard link is read, and sizes are bounded.
namespace ImportFileGuards {

// Device, inode, size, modification seconds and nanoseconds of a regular file with one link.
using FileIdentity = std::array<std::int64_t, 5>;

inline constexpr std::string_view snapshotPrefix = ".electron-import-";
// The first 8 bytes of a recording container, "VMWAV01" and a zero byte: the recording store's own.
inline constexpr const auto& recordingMagic = DesktopCore::RecordingContainer::encryptedAudioMagic;

// A directory that is no link, reached through no link.
bool isPlainDirectory(const std::filesystem::path& path);
// None when the file does not exist; `corrupt` for a link, a folder, a second hard link or any
// other failure.
ElectronImportOutcome<std::optional<FileIdentity>> fileIdentity(const std::filesystem::path& path);
// The bytes of a regular file with one link and 1 to `maximum` bytes, checked on the opened file.
ElectronImportOutcome<DesktopCore::Bytes> readRegularFile(const std::filesystem::path& path, std::uint64_t maximum);
// Removes every entry whose name begins with the snapshot prefix; errors are ignored.
void removeStaleSnapshots(const std::filesystem::path& folder);
void removeItemQuietly(const std::filesystem::path& path);
// `count` bytes at `offset`; `corrupt` for a short read.
ElectronImportOutcome<DesktopCore::Bytes> readExactly(int fd, std::uint64_t offset, std::size_t count);
// Missing bytes count as 0.
std::uint32_t uint32LEPrefix(std::span<const std::uint8_t> bytes);
// The prefix and the first 8 characters of a fresh lower-case UUID.
std::string temporaryName();
// Names of recording folders: a letter or digit, then 7 to 63 letters, digits or hyphens.
bool isRecordingIdentifier(std::string_view name);

} // namespace ImportFileGuards

} // namespace DesktopAgent
