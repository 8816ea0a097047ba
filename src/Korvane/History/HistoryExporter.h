// Exporting one chat of the history as a Word, PowerPoint or PDF document.

#pragma once

#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Messages/MessageExport.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Workspace/ChatSummary.h"

#include "DesktopCore/AnyValue.h"

#include <QString>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

struct ExportedFileServices;

// One export a person asked for: its identity is the chat's id directly followed by the format's,
// so one chat in two formats makes two requests.
struct HistoryExportRequest {
    ChatSummary chat;
    HistoryExportFormat format = HistoryExportFormat::word;
    std::string id() const { return chat.id + std::string(Korvane::id(format)); }
};

// One chat made into a Word, PowerPoint or PDF document by the backend ("exporteerChatBerichten"),
// waited for and downloaded like an answer's export. Blocking: run it off the main thread.
namespace HistoryExporter {

// A stored "prompt" or "response" as sent: a String, the String elements of an array, else "".
DesktopCore::AnyValue exportValue(const DesktopCore::AnyValue* stored);
// A file identifier of one element of "beelden": a reference's id, a path's last segment, a map's
// "fileId" or "id"; none otherwise.
std::optional<std::string> imageFileId(const DesktopCore::AnyValue& element);
// The four keys sent per message.
DesktopCore::AnyValue::Map messageEntry(const DesktopCore::AnyValue::Map& data);
// Whether message `a` was made before `b`: an undated message counts as the distant past, so it
// precedes every dated one and ties with another undated one.
bool createdBefore(const DesktopCore::AnyValue::Map& a, const DesktopCore::AnyValue::Map& b);
// The messages' entries, undated ones first in the order given, then the dated ones oldest first.
DesktopCore::AnyValue::Array sortedEntries(const std::vector<DesktopCore::AnyValue::Map>& messages);

// Why an export failed, already in the interface language.
struct Failure {
    std::string message;
};

// What an export fails with: this exporter's own failure, or the message query's, the backend
// call's or the download's own error, unchanged.
using ExportError = std::variant<Failure, CloudBackend::BackendError, CloudFileFailure>;
// The text a person is shown for an export's failure.
std::string failureText(const ExportError& error);

// The local copy of the document, or why there is none.
std::expected<std::filesystem::path, ExportError> export_(const ChatSummary& chat, HistoryExportFormat format,
                                                          bool includeHeaders,
                                                          const MessageExporter::Environment& environment);

// Offers the written document at `location` in a save dialog under `suggestedName`, limited to the
// format's type; once confirmed, replaces a file there with a copy and opens it. Reports nothing.
// Main thread; it lives with the window code (HistoryExportSaving.cpp).
void saveAndOpen(const std::filesystem::path& location, const QString& suggestedName, HistoryExportFormat format,
                 const ExportedFileServices& services);

} // namespace HistoryExporter

} // namespace Korvane
