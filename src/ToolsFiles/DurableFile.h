// Whole-file reads and durable replacements of files inside one allowed folder.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace ToolsFiles {

// Whole-file reads and durable replacements of files inside one allowed folder, through opens that
// cannot leave the folder: a link swapped in after the checks makes the open fail.
namespace DurableFile {

inline constexpr std::string_view noProgress = "File write made no progress.";

// Opens `path` (inside `base`, both real paths) read-only without leaving `base`; errno on failure.
std::expected<int, int> openInside(const std::string& base, const std::string& path, int flags);

// Up to `maximum` bytes from offset 0 with positional reads; an interrupted read is retried.
std::expected<std::string, DesktopAgent::ToolFailure> readAll(int descriptor, std::size_t maximum);

// Runs on the opened folder and the temporary file's name before the rename; a failure leaves
// the old file as it was and removes the temporary file.
using BeforeRename = std::function<std::expected<void, DesktopAgent::ToolFailure>(int folder, const std::string& name)>;

// Replaces the file at `path` (its folder inside `base`) with `bytes`: a temporary file in the
// same folder is written whole and synced, renamed over the target and the folder synced, so a
// crash leaves the old file or the new one, never a mix. A new file gets mode 0644 narrowed by the
// umask, an existing one keeps its mode. The target itself must not be a symbolic link. Failures carry the system's
// text.
// The hidden name of the temporary file for a target's file name; by default "." + name + "." and
// eight hexadecimal digits + ".tmp". A name that is taken is drawn again.
using TemporaryName = std::function<std::string(const std::string& name)>;
std::expected<void, DesktopAgent::ToolFailure> replace(const std::string& base, const std::string& path,
                                                       std::string_view bytes, const BeforeRename& beforeRename = {},
                                                       const TemporaryName& temporaryName = {});

// The step a replacement stopped at, so a caller can word each failure its own way; after a
// failed folder sync the new version is already in place.
enum class ReplaceStep { openFolder, inspectTarget, createTemporary, writeTemporary, beforeRename, rename, syncFolder };
struct ReplaceFailure {
    ReplaceStep step;
    DesktopAgent::ToolFailure failure;
};
std::expected<void, ReplaceFailure> replaceByStep(const std::string& base, const std::string& path, std::string_view bytes,
                                                  const BeforeRename& beforeRename = {},
                                                  const TemporaryName& temporaryName = {});

// For tests: called between the synced temporary file and the rename.
void setRenameHookForTesting(std::function<void()> hook);
// For tests: a non-zero error number makes the folder sync after the rename fail with it.
void setFolderSyncFailureForTesting(int error);

} // namespace DurableFile

} // namespace ToolsFiles
