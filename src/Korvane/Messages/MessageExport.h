// The export of an answer as a document: its formats, file name, failures and file record.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace Korvane {

enum class HistoryExportFormat { word, powerpoint, pdf };

// "word", "powerpoint", "pdf": the format's identity and the value of "exportNaar".
std::string_view id(HistoryExportFormat format);
// The fixed, untranslated name shown in the sheets: "Word", "PowerPoint", "PDF".
std::string_view label(HistoryExportFormat format);
// The format of exactly one of the three identities, compared case-sensitively; none otherwise.
std::optional<HistoryExportFormat> historyExportFormat(std::string_view raw);
// "docx", "pptx", "pdf".
std::string_view exportExtension(HistoryExportFormat format);

// The proposed file name of an exported answer, from its first non-empty line without Markdown
// marks ("## Plan: red/blue" gives "Plan- red-blue.docx"); `fallback` when nothing is left.
QString exportFileName(QStringView response, HistoryExportFormat format, QStringView fallback);

enum class ExportFailure { noResponse, exportFailed, openFailed };

// Waits for the backend's file record of an export: reads it up to ten times, waiting a second
// between reads, and gives the storage path of the file ("storagePath" folder, or the legacy media
// folder, followed by "file"). `read` gives nothing while the record is missing or unreadable.
std::expected<std::string, ExportFailure> waitForExportFile(
    const std::function<std::optional<DesktopCore::AnyValue::Map>()>& read, const std::function<void()>& waitOneSecond);

} // namespace Korvane
