// One file of the user's cloud storage, its display name and symbol.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// One file of the user's cloud storage, read from a "bestanden" document. Read-only.
struct CloudFileRecord {
    std::string id;
    // The stored object's name inside its folder; never empty.
    std::string file;
    std::string name;
    // Always ends in "/".
    std::string folder;
    std::string contentType;
    bool isImage = false;
    bool generated = false;
    std::optional<DesktopCore::Timestamp> createdAt;

    // None when the document has no usable "file"; every other field has a default.
    static std::optional<CloudFileRecord> fromDocument(std::string id, const DesktopCore::AnyValue::Map& data);

    std::string storagePath() const { return folder + file; }

    friend bool operator==(const CloudFileRecord&, const CloudFileRecord&) = default;
};


} // namespace Korvane
