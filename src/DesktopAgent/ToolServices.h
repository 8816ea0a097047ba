#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace DesktopAgent {

// The document reader offered to tools; the document extraction implements it.
class DocumentReading;
// Records a file tool's change of one file for review and undo; the file change journal implements it.
class FileChangeJournaling;

// The optional services handed to tools; both absent when a context is made.
struct ToolServices {
    std::shared_ptr<DocumentReading> documents;
    std::shared_ptr<FileChangeJournaling> journal;
};

// The kind of a journalled file change.
enum class FileChangeOperation { write, edit, trash };

std::string_view rawValue(FileChangeOperation operation);
// Exactly "write", "edit" or "trash".
std::optional<FileChangeOperation> fileChangeOperationFromRawValue(std::string_view text);

} // namespace DesktopAgent
