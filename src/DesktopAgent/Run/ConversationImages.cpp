// How a conversation's images are stored once per thread and replaced by references.

#include "DesktopAgent/Run/ConversationImages.h"

#include "DesktopCore/Expected.h"

#include <cctype>
#include <utility>

namespace DesktopAgent::ConversationImages {

using DesktopCore::JSONValue;

namespace {

JSONValue imagePart(const std::string& url)
{
    return JSONValue::object({{"type", JSONValue("image_url")}, {"image_url", JSONValue::object({{"url", JSONValue(url)}})}});
}

JSONValue textPart(std::string text)
{
    return JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(std::move(text))}});
}

} // namespace

StoreResult<std::string> storeImage(const ThreadStore& store, const std::string& threadID, std::string_view dataURL)
{
    // TRY leaves the function with the store's error, so a reference is built only for an image
    // that was saved.
    return std::string(referencePrefix) + TRY(store.saveChatImage(threadID, dataURL));
}

StoreResult<AgentMessage> storeImages(const ThreadStore& store, const AgentRunRequest& request, const std::string& threadID,
                                      const IdentifierSource& identifiers)
{
    std::string id = identifiers();
    for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    AgentMessage message = AgentMessage::human(request.prompt, std::move(id));
    // Without images the content stays a plain string and the store is not touched.
    if (request.images.empty()) return message;
    JSONValue::Array parts;
    parts.push_back(textPart(request.prompt));
    for (const auto& image : request.images) {
        const std::string reference = TRY(storeImage(store, threadID, image.dataURI));
        // The name goes directly before its image, which ties the two together when several are
        // attached.
        parts.push_back(textPart("Attached image: " + image.name));
        parts.push_back(imagePart(reference));
    }
    message.content = JSONValue(std::move(parts));
    return message;
}

// Each lookup is checked before the next, so a part of an unexpected shape comes back unchanged
// instead of failing.
StoreResult<JSONValue> storeImagePart(const ThreadStore& store, const JSONValue& part, const std::string& threadID)
{
    const auto* object = part.objectValue();
    if (!object) return part;
    const auto* type = object->find("type");
    if (!type || !type->stringValue() || *type->stringValue() != "image_url") return part;
    const auto* image = object->find("image_url");
    const auto* imageObject = image ? image->objectValue() : nullptr;
    const auto* url = imageObject ? imageObject->find("url") : nullptr;
    // Requiring "data:image/" also makes a second pass harmless: a URL that already reads
    // "desktop-image:..." is returned as it is, as is a web address.
    if (!url || !url->stringValue() || !url->stringValue()->starts_with("data:image/")) return part;
    return imagePart(TRY(storeImage(store, threadID, *url->stringValue())));
}

// Builds a new list in the same order and leaves the given content alone. If one part fails, the
// list built so far is dropped and the caller gets just the error.
StoreResult<JSONValue> storeContentImages(const ThreadStore& store, const JSONValue& content, const std::string& threadID)
{
    const auto* parts = content.arrayValue();
    if (!parts) return content;
    JSONValue::Array stored;
    stored.reserve(parts->size());
    for (const auto& part : *parts) stored.push_back(TRY(storeImagePart(store, part, threadID)));
    return JSONValue(std::move(stored));
}

} // namespace DesktopAgent::ConversationImages
