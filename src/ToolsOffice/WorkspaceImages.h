// Embedding the work folder's pictures that Markdown refers to, and loading one.

#pragma once

#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/OfficeWorkspace.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ToolsOffice {

// Markdown image references to files in the work folder become embedded data URLs before a writer
// sees the text, so the writers never touch the file system. Web addresses stay links.
namespace WorkspaceImages {

inline constexpr std::size_t maxImages = 20;
inline constexpr std::int64_t maxFileBytes = 52'428'800;

// Fails as a whole, before any file is read, above 20 references; otherwise with the first image's failure.
std::expected<std::string, ToolsOfficeError> inlineWorkspaceImages(std::string_view markdown, const OfficeWorkspace& workspace);
// An existing image file inside the work folder, read through an open that cannot leave it.
std::expected<OfficeImage, ToolsOfficeError> loadWorkspaceImage(std::string_view path, std::string_view description,
                                                                const OfficeWorkspace& workspace);

} // namespace WorkspaceImages

} // namespace ToolsOffice
