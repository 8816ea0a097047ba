// Copying an imported audio file into a new private file, within its size limit.

#pragma once

#include <cstdint>
#include <filesystem>

namespace Korvane {

// Copies a regular file of 1 to `maxImportBytes` bytes to `to`, a new file (0600) that must not exist
// yet, through one descriptor: a longer file, one that grows while copied, a directory or a FIFO is
// refused, and a failed copy leaves no file behind.
bool copyImportedFile(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t maxImportBytes);

} // namespace Korvane
