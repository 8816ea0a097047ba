// The services offered to tools: reading documents and images, and journalling file changes.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace DesktopAgent {

class ToolContext;
class Workspace;

// The kind of a journalled file change.
enum class FileChangeOperation { write, edit, trash };

// "write", "edit" or "trash".
std::string_view rawValue(FileChangeOperation operation);
std::optional<FileChangeOperation> fileChangeOperationFromRawValue(std::string_view text);

// The document reader offered to tools; the document extraction implements it.
class DocumentReading {
public:
    virtual ~DocumentReading() = default;

    // Whether the reader reads this file, judged by its name's extension; no file access.
    virtual bool canRead(const std::string& fileLocation) const = 0;
    // The document's text for the model: from `offset`, at most `limit` (the reader's units),
    // introduced with `shownPath`, the path the model knows it by.
    virtual std::expected<std::string, ToolError> readForTool(const std::string& fileLocation, const std::string& shownPath,
                                                       std::int64_t offset, std::int64_t limit,
                                                       const ToolContext& context,
                                                       const DesktopCore::CancellationToken& token) = 0;
    // The document's plain text, or none for a kind of file the reader does not read.
    virtual std::expected<std::optional<std::string>, ToolError>
    documentText(const std::string& fileLocation, const DesktopCore::CancellationToken& token) = 0;
};

// Re-encodes image files for a model to look at; the application implements it with its image codecs.
class ImageReading {
public:
    virtual ~ImageReading() = default;

    // The image as JPEG bytes: its orientation applied, its longer side at most `longestSide`
    // pixels (never enlarged), transparent areas on white; none when no image can be decoded.
    virtual std::optional<std::string> jpeg(const std::string& fileLocation, int longestSide, int quality) const = 0;
};

// Records a file tool's change of one file for review and undo; the file change journal implements it.
class FileChangeJournaling {
public:
    // The change itself; runs at most once.
    using Change = std::function<std::expected<void, ToolError>()>;

    virtual ~FileChangeJournaling() = default;

    // Stops when `token` is cancelled, records the change, runs `change` once, marks the record as
    // succeeded or failed and passes the change's failure on. May fail before running the change
    // (for instance when the folder is no longer a directory). `shownPath` is the model's path:
    // "/" and the path inside the work folder, or "/project-folders/<mount>/..." in a mounted folder.
    virtual std::expected<void, ToolError> record(const ToolContext& context, const std::string& fileLocation,
                                                  const Workspace& workspace, const std::string& shownPath,
                                                  FileChangeOperation operation, const Change& change,
                                                  const DesktopCore::CancellationToken& token) = 0;

    // The same for a change that yields a value.
    template <class T, class Operation>
    std::expected<T, ToolError> recordWithResult(const ToolContext& context, const std::string& fileLocation,
                                                 const Workspace& workspace, const std::string& shownPath,
                                                 FileChangeOperation operation, Operation&& change,
                                                 const DesktopCore::CancellationToken& token)
    {
        std::optional<T> value;
        auto recorded = record(
            context, fileLocation, workspace, shownPath, operation,
            [&]() -> std::expected<void, ToolError> {
                std::expected<T, ToolError> result = change();
                if (!result) return std::unexpected(std::move(result).error());
                value.emplace(std::move(*result));
                return {};
            },
            token);
        if (!recorded) return std::unexpected(std::move(recorded).error());
        if (!value) return std::unexpected(ToolError(ToolFailure{"The file change was not carried out."}));
        return std::move(*value);
    }
};

// The optional services handed to tools; all absent when a context is made.
struct ToolServices {
    std::shared_ptr<DocumentReading> documents;
    std::shared_ptr<FileChangeJournaling> journal;
    std::shared_ptr<ImageReading> images = nullptr;
};

} // namespace DesktopAgent
