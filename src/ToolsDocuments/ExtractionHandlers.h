// The format handlers of the document extraction pipeline.

#pragma once

#include "ToolsDocuments/LocalDocumentExtractor.h"

#include <expected>
#include <string>

// The format handlers of the extraction pipeline; each fills the run's Extraction.
namespace ToolsDocuments {

enum class AttributedType { rtf, word97 };

std::expected<void, ExtractionError> extractPDF(const std::string& bytes, Extraction& extraction);
std::expected<void, ExtractionError> extractImage(const std::string& bytes, const std::string& ext, Extraction& extraction);
std::expected<void, ExtractionError> extractOfficeDocument(const std::string& bytes, LocalDocumentFormat format, Extraction& extraction);
std::expected<void, ExtractionError> extractOpenDocument(const std::string& bytes, Extraction& extraction);
std::expected<void, ExtractionError> extractAttributedText(const std::string& bytes, AttributedType type, Extraction& extraction);
std::expected<void, ExtractionError> extractSpreadsheet(const std::string& bytes, Extraction& extraction);
void extractText(const std::string& bytes, const std::string& ext, Extraction& extraction);

// The plain string of an RTF or Word 97 document, or why it cannot be read.
std::expected<std::string, std::string> readAttributedString(const std::string& bytes, AttributedType type);
// Plain text of an RTF document: groups, control words and escapes read without recursion.
std::string rtfPlainText(std::string_view rtf);
// ICU-syntax replacement of every match.
std::string regexReplace(const std::string& text, const char* pattern, const char* replacement, bool caseInsensitive = false);

} // namespace ToolsDocuments
