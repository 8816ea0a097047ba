// How a generated image's reference is resolved to its storage path.

#include "Korvane/FileRules/GeneratedImagePath.h"

namespace Korvane {

// Passes a reference that is already a storage path through without a lookup; otherwise takes its
// last non-empty segment as the record id, asks the callback once and joins the record's folder
// and file name. A record that cannot be read, or whose "file" is not text, gives nothing.
std::optional<std::string> generatedImageStoragePath(
    std::string_view reference,
    const std::function<std::optional<DesktopCore::AnyValue::Map>(const std::string& id)>& readRecord)
{
    if (reference.starts_with("tenantDocs/") || reference.starts_with("flamelink/"))
        return std::string(reference);
    std::string id(reference);
    std::string_view rest = reference;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Skipping empty parts lets "bestanden/abc/" still give "abc"; a reference of slashes
        // alone stays whole as the id.
        if (!part.empty())
            id = part;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    const auto record = readRecord(id);
    if (!record)
        return std::nullopt;
    const auto file = record->find("file");
    if (file == record->end() || !file->second.stringValue())
        return std::nullopt;
    std::string folder = "flamelink/media/";
    if (const auto path = record->find("storagePath"); path != record->end() && path->second.stringValue())
        folder = *path->second.stringValue();
    if (!folder.ends_with('/'))
        folder += '/';
    return folder + *file->second.stringValue();
}

} // namespace Korvane
