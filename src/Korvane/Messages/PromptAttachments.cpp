// Reading a message's attachments from its records and names, and the rules on their kinds.

#include "Korvane/Messages/PromptAttachments.h"

#include "Korvane/FileRules/CloudFileName.h"

#include <QString>

#include <algorithm>
#include <map>

namespace Korvane {

namespace {

// Turns a message's attachment records and loose file names into one list for the chips, and
// decides by name what is a picture and by the chat's fields what the backend may hand out.
// promptAttachments reads its records through member, where a missing field and one that is not a
// string both count as none. Records go in first, because each loose name is then checked against
// the entries already in the result. Paths are cut to their last part without trailing slashes, so
// "a/b.PNG/" gives "b.PNG".
std::string_view lastComponent(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Searches the last path component alone, so a dot in a folder name does not count: "v1.2/notes"
// gives an empty string and "x/archive.tar.GZ" gives "gz".
std::string lowerExtension(std::string_view name)
{
    const std::string_view last = lastComponent(name);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(last.substr(dot + 1));
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // of non-ASCII names can be as plain char.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

std::string displayName(std::string_view name)
{
    return cloudFileDisplayName(QString::fromStdString(std::string(name))).toStdString();
}

std::optional<std::string> member(const DesktopCore::JSONValue& record, std::string_view key)
{
    const DesktopCore::JSONValue* value = record.objectValue() ? record[key] : nullptr;
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

} // namespace

bool isImageFileName(std::string_view name)
{
    static const std::string_view images[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "svg"};
    const std::string extension = lowerExtension(name);
    return std::ranges::find(images, extension) != std::end(images);
}

std::vector<PromptAttachment> promptAttachments(const ChatMessage& message)
{
    std::vector<PromptAttachment> result;
    for (const auto& record : message.attachments()) {
        const auto fileName = member(record, "fileName");
        const auto label = member(record, "label");
        // A fileName that is present wins over the label, even when it is empty.
        const std::string base = fileName ? *fileName : label.value_or("");
        const auto storagePath = member(record, "storagePath");
        // Past this check a record has a path or a non-empty base, which is what lets the name
        // below fall back to *storagePath when base is empty.
        if (!storagePath && base.empty()) continue;
        PromptAttachment attachment;
        attachment.storagePath = storagePath;
        attachment.isImage = member(record, "type") == "image" || isImageFileName(base);
        attachment.fileName = fileName ? *fileName : storagePath ? std::string(lastComponent(*storagePath)) : std::string();
        attachment.id = storagePath ? *storagePath : base;
        if (label && !label->empty())
            attachment.name = *label;
        else
            attachment.name = displayName(lastComponent(base.empty() ? *storagePath : base));
        result.push_back(std::move(attachment));
    }
    std::vector<std::string> loose = message.fileNames();
    loose.insert(loose.end(), message.imageNames().begin(), message.imageNames().end());
    for (const auto& name : loose) {
        const std::string shown = displayName(name);
        // A stored path "x/foto.png" covers the loose name "foto.png". The search also sees loose
        // names added earlier in this loop, so a name listed twice gives one entry.
        const bool covered = std::ranges::any_of(result, [&](const PromptAttachment& known) {
            return (known.storagePath && known.storagePath->ends_with(name)) || known.name == shown;
        });
        if (covered) continue;
        result.push_back({name, shown, "flamelink/media/" + name, isImageFileName(name), name});
    }
    return result;
}

bool assistantDownloadAllowed(const std::string& chatId, const DesktopCore::AnyValue::Map& chat,
                              const PromptAttachment& attachment)
{
    if (chatId.empty() || attachment.fileName.empty()) return false;
    // One non-empty string among the three keys is enough.
    return std::ranges::any_of(std::initializer_list<const char*>{"assistentId", "spraakId", "workflowId"}, [&](const char* key) {
        const auto found = chat.find(key);
        return found != chat.end() && found->second.stringValue() && !found->second.stringValue()->empty();
    });
}

} // namespace Korvane
