// The XML namespaces of presentation parts.

#pragma once

#include <string_view>

namespace ToolsOffice {

// These strings are compared with the namespace declarations inside the parts, so they must match
// them character for character. The prefixes a document uses, such as "p" or "a", may differ.
inline constexpr std::string_view presentationNamespace = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view drawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view relationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view chartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";

} // namespace ToolsOffice
