// What a run takes from a chat's stored messages: earlier turns, checkpoints and pictures.

#include "Korvane/ChatData/ChatHistory.h"

#include "Korvane/ChatData/RunUtilities.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <set>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Empty text counts as blank too, since the search then finds nothing. Only ASCII whitespace is
// looked for, so a text made of a no-break space is not blank.
bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

std::string lowerUUID()
{
    auto id = DesktopAgent::newUUIDString();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold.
    std::ranges::transform(id, id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

// The result points into the map, so it must not outlive the map or that entry. Null means the key
// is absent; a key stored with a null value still gives a pointer.
const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A value that is not text reads like an absent key. An empty string counts as present, so a
// caller that minds must test for it, as storedImagePath does with the storage path.
std::optional<std::string> textMember(const AnyValue::Map& map, std::string_view key)
{
    const AnyValue* value = member(map, key);
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

} // namespace

std::string ChatHistory::perDocumentPrompt(std::string_view text, const std::vector<ChatTextAnnotation>& annotations,
                                           const std::vector<std::string>& repeatDocuments)
{
    auto prompt = annotatedPrompt(text, annotations);
    if (repeatDocuments.empty()) return prompt;
    // Static, so the pattern is compiled once. It takes lower-case hex digits only and needs "_"
    // or "-" after the UUID: "0a1b2c3d-0000-4000-8000-000000000000_report.pdf" becomes
    // "report.pdf", while a prefix with upper-case digits stays.
    static const std::regex storedPrefix("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}[_-]");
    std::string names;
    for (const auto& path : repeatDocuments) {
        const auto slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // The match only points into `name`. str() copies the rest out before the assignment
        // overwrites it, and the match must not be read after that.
        if (std::smatch match; std::regex_search(name, match, storedPrefix)) name = match.suffix().str();
        if (!names.empty()) names += ", ";
        names += "\"" + name + "\"";
    }
    prompt += "\n\nCarry out this request separately for each of these documents, reading each one with "
              "search_documents, and give each document its own answer under a heading with the document name: ";
    prompt += names;
    prompt += ".";
    return prompt;
}

std::vector<DesktopAgent::AgentMessage> ChatHistory::history(const std::vector<ChatMessage>& turns)
{
    std::vector<DesktopAgent::AgentMessage> messages;
    for (const auto& turn : turns) {
        auto prompt = perDocumentPrompt(turn.prompt, turn.textAnnotations(), turn.repeatDocuments());
        // The blank test runs on the finished prompt, not on the stored text: a turn without text
        // but with repeated documents still gives a human message, because the instruction was
        // added to it.
        if (!isBlank(prompt)) messages.push_back(DesktopAgent::AgentMessage::human(std::move(prompt), lowerUUID()));
        // This test does not depend on the one above. An unfinished turn gives its prompt without
        // an answer, so two human messages can follow each other, and a finished answer stays even
        // when its prompt was blank.
        if (turn.status == "afgerond" && !turn.response.empty())
            messages.push_back(DesktopAgent::AgentMessage::ai(turn.response));
    }
    return messages;
}

std::vector<std::string> ChatHistory::retainedCheckpointIDs(const std::vector<AnyValue::Map>& documents)
{
    std::vector<std::string> ids;
    for (const auto& document : documents) {
        const AnyValue* deepAgent = member(document, "deepAgent");
        if (!deepAgent || !deepAgent->mapValue()) continue;
        // The linear search keeps first-seen order, which a set would lose: messages holding (a,
        // b) and (b, c) give a, b, c.
        for (const char* key : {"inputCheckpointId", "outputCheckpointId"})
            if (auto id = textMember(*deepAgent->mapValue(), key); id && std::ranges::find(ids, *id) == ids.end())
                ids.push_back(std::move(*id));
    }
    return ids;
}

namespace {

// Both public readers come through here; `flagCounts` says whether "isImage" may mark the
// attachment as a picture. One sign out of flag, type and extension is enough, and the extension
// is tried only when the others have not settled it.
std::optional<std::string> storedImagePath(const AnyValue& attachment, bool flagCounts)
{
    const auto* map = attachment.mapValue();
    if (!map) return std::nullopt;
    const auto fileName = textMember(*map, "fileName");
    bool image = false;
    // Only a true flag decides anything. A false one does not rule the picture out, since the type
    // and the extension are still tried.
    if (const AnyValue* flag = member(*map, "isImage"); flagCounts && flag && flag->boolValue() == true) image = true;
    if (textMember(*map, "type") == "image") image = true;
    if (!image && fileName) {
        static constexpr std::array<std::string_view, 9> extensions{"jpg", "jpeg", "png", "gif", "bmp",
                                                                   "webp", "heic", "heif", "svg"};
        // The text after the last dot counts, in lower case: "scan.final.PNG" gives "png" and is a
        // picture, "photo." gives an empty extension that matches none.
        const auto dot = fileName->rfind('.');
        if (dot != std::string::npos) {
            std::string extension = fileName->substr(dot + 1);
            std::ranges::transform(extension, extension.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            image = std::ranges::find(extensions, extension) != extensions.end();
        }
    }
    if (!image) return std::nullopt;
    auto path = textMember(*map, "storagePath");
    // An empty storage path names no stored file; joining the name to it would point at the file system's root.
    if (!path || path->empty()) return std::nullopt;
    // "docs/a" with the name "cat.png" becomes "docs/a/cat.png", and "docs/a/cat.png" stays as it
    // is. Without a file name the storage path is taken unchanged.
    if (fileName && !fileName->empty() && !path->ends_with(*fileName)) {
        if (!path->ends_with('/')) *path += '/';
        *path += *fileName;
    }
    return path;
}

} // namespace

std::optional<std::string> ChatHistory::imageAttachmentPath(const AnyValue& attachment)
{
    return storedImagePath(attachment, true);
}

std::optional<std::string> ChatHistory::imageAttachmentStoragePath(const AnyValue& attachment)
{
    return storedImagePath(attachment, false);
}

std::vector<std::string> ChatHistory::imageAttachmentPaths(const AnyValue::Array& attachments)
{
    std::vector<std::string> paths;
    // An attachment that gives no path is left out, so positions in the result do not match those
    // in `attachments`.
    for (const auto& attachment : attachments)
        if (auto path = imageAttachmentPath(attachment)) paths.push_back(std::move(*path));
    return paths;
}

std::vector<std::string> ChatHistory::resubmittedImagePaths(const ChatMessage& message)
{
    std::vector<std::string> paths;
    for (const auto& attachment : message.attachments())
        if (auto path = imageAttachmentStoragePath(attachment.anyValue())) paths.push_back(std::move(*path));
    // The order decides what the limit cuts: with eight attachments and five other image paths,
    // all different, the last three image paths are dropped. Repeats go before the cut, so they
    // take up no places.
    paths.insert(paths.end(), message.imagePaths().begin(), message.imagePaths().end());
    std::set<std::string, std::less<>> seen;
    paths = uniqueStrings(paths, seen);
    if (paths.size() > resubmittedImageLimit) paths.resize(resubmittedImageLimit);
    return paths;
}

std::string ChatHistory::ownFilePrefix(std::string_view tenant, std::string_view uid)
{
    // The closing slash matters to a prefix test: without it the area of uid "ab" would also cover
    // that of "abc".
    return "tenantDocs/" + std::string(tenant) + "/userDocs/" + std::string(uid) + "/";
}

std::vector<std::string> ChatHistory::ownImagePaths(const std::vector<std::string>& paths, std::string_view prefix,
                                                    std::size_t limit)
{
    std::set<std::string, std::less<>> seen;
    auto own = pathsUnderPrefix(paths, prefix, seen);
    // Erasing from the front keeps the newest when the paths come oldest first: of eleven paths
    // with a limit of eight, the first three go. resubmittedImagePaths cuts at the other end.
    if (own.size() > limit) own.erase(own.begin(), own.end() - static_cast<std::ptrdiff_t>(limit));
    return own;
}

ToolsIntegrations::ImageGenerationSources
ChatHistory::imageSources(const AnyValue::Array& turnAttachments,
                          const std::vector<std::pair<std::string, AnyValue::Map>>& earlier, std::string_view messageId,
                          std::string_view ownPrefix, std::optional<std::string> imageModel,
                          const StoragePathResolver& resolve)
{
    ToolsIntegrations::ImageGenerationSources sources;
    sources.currentBeeldUrls = imageAttachmentPaths(turnAttachments);
    sources.beeldModelIdentifier = std::move(imageModel);
    std::vector<std::string> attached;
    std::vector<std::string> generated;
    for (const auto& [id, fields] : earlier) {
        if (id == messageId) continue;
        if (const auto found = fields.find("attachments"); found != fields.end() && found->second.arrayValue())
            for (auto& path : imageAttachmentPaths(*found->second.arrayValue())) attached.push_back(std::move(path));
        if (const auto found = fields.find("beeldUrls"); found != fields.end() && found->second.arrayValue())
            for (const auto& url : *found->second.arrayValue())
                if (url.stringValue()) attached.push_back(*url.stringValue());
        const auto pictures = fields.find("beelden");
        // This skip must stay below the two blocks above: a message without generated pictures, or
        // a call without a resolver, still adds its attached ones.
        if (pictures == fields.end() || !pictures->second.arrayValue() || !resolve) continue;
        for (const auto& picture : *pictures->second.arrayValue()) {
            std::optional<std::string> reference;
            // A generated picture is stored as text or as a document reference. Either form goes
            // to the resolver; other kinds are passed over.
            if (picture.stringValue()) reference = *picture.stringValue();
            else if (const auto* document = picture.referenceValue()) reference = document->path;
            if (!reference) continue;
            if (auto path = resolve(*reference)) generated.push_back(std::move(*path));
        }
    }
    // Filtering waits until the messages are gathered, so the limit applies to the whole list and
    // not per message. Each list has its own limit, so up to eight attached and eight generated
    // pictures can be offered.
    sources.previouslyAttachedImages = ownImagePaths(attached, ownPrefix);
    sources.previouslyGeneratedImages = ownImagePaths(generated, ownPrefix);
    return sources;
}

} // namespace Korvane
