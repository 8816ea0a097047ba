// Changes to an existing Word document or presentation: text replacements and picture insertions.

#pragma once

#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/OfficeWorkspace.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/ZipPackage.h"

#include <pugixml.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

struct DocumentReplacement {
    std::string oldText;
    std::string newText;
    std::int64_t expectedCount = 0;
    std::optional<std::int64_t> slide; // the slide part number of a presentation
};

struct DocumentImageInsertion {
    OfficeImage image;
    std::optional<std::int64_t> slide;
    std::optional<std::string> afterText;
    std::optional<std::string> size;
};

// Changes an existing Word document or presentation in its package: only the text parts a change
// touches are rewritten, so styles, themes, layouts and media survive. Pure: bytes in, bytes out.
namespace OfficeDocumentEditor {

inline constexpr std::string_view wordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view drawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

std::expected<std::string, ToolsOfficeError> edit(std::string_view bytes, OfficeFileKind kind,
                                                  const std::vector<DocumentReplacement>& replacements,
                                                  const std::vector<DocumentImageInsertion>& images);
// The body, headers and footers of a Word document; the slides of a presentation; in package order.
std::vector<std::string> contentParts(const ZipPackage& package, OfficeFileKind kind);
// Whether the bytes are a sound file of the kind, with a one-line Dutch summary.
std::expected<std::string, ToolsOfficeError> checkDocument(std::string_view bytes, OfficeFileKind kind);

// Replaces every occurrence of the text in the paragraph's own text, across runs and wrappers but
// never across a tab or line break; the replacement takes the format of the run it starts in.
// Gives the number of matches.
std::int64_t replaceInParagraph(pugi::xml_node paragraph, std::string_view textNamespace, OfficeFileKind kind,
                                std::string_view oldText, std::string_view newText);
// Each line feed in a run's text starts a new paragraph with the same paragraph and run format;
// line feeds that cannot become paragraphs become spaces.
void splitParagraphAtLineBreaks(pugi::xml_node paragraph, std::string_view textNamespace);

} // namespace OfficeDocumentEditor

} // namespace ToolsOffice
