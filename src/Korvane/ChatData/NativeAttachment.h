// The files that go with a chat message, and its document exports.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// One file that goes with a chat message. Stored as a map with exactly these seven text keys.
struct NativeAttachment {
    std::string type = "file"; // "file" for documents, "image" for pictures
    std::string role = "context";
    std::string source = "user";
    std::string fileId;
    std::string fileName;
    std::string mimeType;
    std::string storagePath; // object path in the bucket, or a download link

    // The file record's identifier, or type ":" fileName for files without one.
    std::string id() const;

    DesktopCore::AnyValue anyValue() const;
    // None unless all seven keys hold texts; other keys are ignored.
    static std::optional<NativeAttachment> decode(const DesktopCore::AnyValue& map);

    friend bool operator==(const NativeAttachment&, const NativeAttachment&) = default;
};

// One document-export job of a chat message. No reader fills it yet; it is carried and compared.
struct NativeDocumentExport {
    std::string id;
    std::string fileName;
    std::string status;
    std::optional<std::string> fileId;
    bool background = false;
    std::optional<std::int64_t> completedTasks;
    std::optional<std::int64_t> totalTasks;
    std::optional<std::string> currentTask;

    friend bool operator==(const NativeDocumentExport&, const NativeDocumentExport&) = default;
};

// Folds the four generations of file fields of a stored message ("attachments", "bestandsNamen",
// "afbeeldingNamen", "beeldUrls") into one list; the same type and name are listed once.
std::vector<NativeAttachment> attachmentsFromMessageRecord(const DesktopCore::AnyValue::Map& record);

} // namespace Korvane
