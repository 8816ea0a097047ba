// The files that go with a chat message, folded from every generation of stored file fields.

#include "Korvane/ChatData/NativeAttachment.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/FileRules/FileNames.h"

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Folds a message's stored file fields into one list, and converts a single attachment to and from
// its map of seven texts. attachmentsFromMessageRecord reads the fields in a fixed order and asks
// contains before each append, so the first field to name a file supplies its details and later
// mentions are dropped. The richest field, "attachments", is therefore read first. Type counts as
// well as name, so one name can be listed both as a file and as an image.
bool contains(const std::vector<NativeAttachment>& list, std::string_view type, std::string_view fileName)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const NativeAttachment& a) { return a.type == type && a.fileName == fileName; });
}

} // namespace

std::string NativeAttachment::id() const
{
    // Without a fileId, a document named "a.pdf" gets "file:a.pdf".
    return fileId.empty() ? type + ":" + fileName : fileId;
}

AnyValue NativeAttachment::anyValue() const
{
    return AnyValue::map({{"type", type},
                          {"role", role},
                          {"source", source},
                          {"fileId", fileId},
                          {"fileName", fileName},
                          {"mimeType", mimeType},
                          {"storagePath", storagePath}});
}

// Stricter than the folding below, which fills in defaults: one missing text here rejects the
// whole attachment.
std::optional<NativeAttachment> NativeAttachment::decode(const AnyValue& map)
{
    NativeAttachment attachment;
    for (const auto& [key, field] : {std::pair{"type", &attachment.type},
                                     {"role", &attachment.role},
                                     {"source", &attachment.source},
                                     {"fileId", &attachment.fileId},
                                     {"fileName", &attachment.fileName},
                                     {"mimeType", &attachment.mimeType},
                                     {"storagePath", &attachment.storagePath}}) {
        const std::string* text = textField(map, key);
        if (!text) return std::nullopt;
        *field = *text;
    }
    return attachment;
}

std::vector<NativeAttachment> attachmentsFromMessageRecord(const AnyValue::Map& record)
{
    std::vector<NativeAttachment> list;
    // Gives null for an absent key, which is handed straight to the list readers below.
    const auto field = [&](std::string_view key) -> const AnyValue* {
        const auto it = record.find(key);
        return it == record.end() ? nullptr : &it->second;
    };

    for (const AnyValue* entry : mapList(field("attachments"))) {
        NativeAttachment a;
        // "url" is the fallback for an entry without "storagePath". The path is settled before the
        // name because the name may be taken from it.
        a.storagePath = textOr(*entry, "storagePath", textOr(*entry, "url", ""));
        a.type = textOr(*entry, "type", "file");
        const std::string* name = textField(*entry, "fileName");
        a.fileName = name ? *name : storageFileName(a.storagePath);
        a.fileId = textOr(*entry, "fileId", "");
        a.mimeType = textOr(*entry, "mimeType", "");
        a.role = textOr(*entry, "role", "context");
        a.source = textOr(*entry, "source", "user");
        // Catches repeats within "attachments" itself too. An entry whose name is empty after the
        // fallback to the path is skipped, as it could not be listed or compared.
        if (a.fileName.empty() || contains(list, a.type, a.fileName)) continue;
        list.push_back(std::move(a));
    }
    for (const std::string& name : textList(field("bestandsNamen"))) {
        if (name.empty() || contains(list, "file", name)) continue;
        // This field holds names alone, so type, role and source keep their defaults, and fileId
        // and storagePath stay empty.
        NativeAttachment a;
        a.fileName = name;
        list.push_back(std::move(a));
    }
    for (const std::string& name : textList(field("afbeeldingNamen"))) {
        if (name.empty() || contains(list, "image", name)) continue;
        NativeAttachment a;
        a.type = "image";
        a.fileName = name;
        // The path is built from the name: "foto.png" becomes "flamelink/media/foto.png".
        a.storagePath = "flamelink/media/" + name;
        list.push_back(std::move(a));
    }
    for (const std::string& link : textList(field("beeldUrls"))) {
        // The name is derived from the link just to compare and show it; the whole link is kept as
        // storagePath. A picture already listed under that name keeps its earlier path and the
        // link is dropped.
        std::string name = storageFileName(link);
        if (name.empty() || contains(list, "image", name)) continue;
        NativeAttachment a;
        a.type = "image";
        a.fileName = std::move(name);
        a.storagePath = link;
        list.push_back(std::move(a));
    }
    return list;
}

} // namespace Korvane
