// The Word, PowerPoint and OpenDocument packages as Markdown.

#pragma once

#include "ToolsDocuments/MarkdownOutput.h"
#include "ToolsDocuments/XMLElement.h"
#include "ToolsDocuments/ZipArchive.h"

#include <expected>

namespace ToolsDocuments {

// A Word package as Markdown: body blocks, then text boxes, charts and picture descriptions.
std::expected<OfficeTextExtraction, ReaderError> wordDocumentText(const ZipArchive& archive);
// A PowerPoint package as Markdown: every slide opens with a rule; notes as block quotes.
std::expected<OfficeTextExtraction, ReaderError> presentationText(const ZipArchive& archive);
// An OpenDocument package (text, presentation or spreadsheet) from its content.xml.
std::expected<OfficeTextExtraction, ReaderError> openDocumentText(const ZipArchive& archive);

} // namespace ToolsDocuments
