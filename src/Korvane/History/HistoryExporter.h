// Exporting one chat of the history as a Word, PowerPoint or PDF document.

#pragma once

#include "Korvane/Messages/MessageExport.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Workspace/ChatSummary.h"

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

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
// The messages' entries, undated ones first in the order given, then the dated ones oldest first.
DesktopCore::AnyValue::Array orderedEntries(const std::vector<DesktopCore::AnyValue::Map>& messages);

// The local copy of the document, or the failure's text in the interface language.
std::expected<std::filesystem::path, std::string> run(const ChatSummary& chat, ExportFormat format, bool includeHeaders,
                                                      const MessageExporter::Environment& environment);

} // namespace HistoryExporter

} // namespace Korvane
