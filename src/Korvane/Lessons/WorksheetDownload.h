// The worksheet file download: its payload, its reply, its safe name and its writing.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <QByteArray>

#include <expected>
#include <string>
#include <string_view>

namespace Korvane {

class L10n;

// What "maakLesWerkblad" answered, ready to be offered in the save dialog.
struct WorksheetFile {
    QByteArray bytes;
    std::string fileName;
    // The reply's MIME type when the system knows it, else PDF.
    std::string mimeType = "application/pdf";
};

// The payload of "maakLesWerkblad" for the worksheet or (answers) its answer sheet.
DesktopCore::AnyValue::Map worksheetFilePayload(std::string_view tenant, std::string_view recordID, bool answers);
// The reply's "data" map when it has one, else the reply: strict Base64 under "pdfBase64" (a line
// break or any other stray character refuses it), the reply's "fileName" as the proposed name, else
// the lesson's name and ".pdf". A refusal carries "LESSONS.WORKSHEET.ERROR".
std::expected<WorksheetFile, std::string> worksheetFileFromReply(const DesktopCore::AnyValue::Map& reply, std::string_view lessonName);
// The name as the save dialog may show it: only its last path component, without control
// characters; nothing else of it changes.
std::string dialogFileName(std::string_view proposed);
// The text of a failed worksheet call: the description itself when it is exactly a
// "LESSONS.WORKSHEET." key of capitals and underscores, else the general worksheet error.
// Writes the file at `path` in one step (a temporary file renamed over it). Only a regular file is
// replaced: a link, folder or device at that path is refused, as is a path without a folder.
std::expected<void, std::string> writeWorksheetFile(const QByteArray& bytes, const std::string& path);
std::string worksheetErrorMessage(std::string_view description, const L10n& l10n);

} // namespace Korvane
