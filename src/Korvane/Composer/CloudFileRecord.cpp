// One file of the user's cloud storage, its display name and symbol.

#include "Korvane/Composer/CloudFileRecord.h"

#include "Korvane/FileRules/CloudFileName.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace Korvane {

namespace {

// Turns a stored document into a file record, reading each field by name and falling back where
// one is missing. Only the file name is required; without it there is no record, and the picker's
// list skips the document.
const std::string* stringField(const DesktopCore::AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : found->second.stringValue();
}

} // namespace

std::optional<CloudFileRecord> CloudFileRecord::fromDocument(std::string id, const DesktopCore::AnyValue::Map& data)
{
    const auto* file = stringField(data, "file");
    if (!file || file->empty()) return std::nullopt;
    CloudFileRecord record;
    record.id = std::move(id);
    record.file = *file;
    const auto* original = stringField(data, "originalFileName");
    // An empty original name counts as missing, so the display name is then worked out from the
    // stored one.
    record.name = original && !original->empty() ? *original : cloudFileDisplayName(*file);
    const auto* folder = stringField(data, "storagePath");
    record.folder = folder ? *folder : "flamelink/media/";
    // Ends the folder in a slash, so the file name can follow directly: "a/b" becomes "a/b/".
    if (!record.folder.ends_with('/')) record.folder += '/';
    const auto* contentType = stringField(data, "contentType");
    record.contentType = contentType ? *contentType : "application/octet-stream";
    const auto* type = stringField(data, "type");
    record.isImage = type && *type == "images";
    if (const auto generated = data.find("isGegenereerd"); generated != data.end())
        record.generated = generated->second.boolValue().value_or(false);
    // The date sits in a nested map; if the map or its entry is missing, createdAt stays unset.
    if (const auto meta = data.find("_fl_meta_"); meta != data.end()) {
        if (const auto* map = meta->second.mapValue()) {
            if (const auto created = map->find("createdDate"); created != map->end())
                record.createdAt = created->second.timestampValue();
        }
    }
    return record;
}

} // namespace Korvane
