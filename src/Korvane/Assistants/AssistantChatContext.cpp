// What a chat started from a library item carries into every turn, and how it is rebuilt after a restart.

#include "Korvane/Assistants/AssistantChatContext.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The result points into the map, so it holds only while that map and its entry live. Null means
// the key is absent; a key that holds a null value still gives a pointer.
const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A missing key, a value of another type and a stored empty string all come back as the same empty
// string, so callers can test only for "nothing usable here".
std::string text(const AnyValue::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::vector<std::string> textList(const AnyValue::Map& map, std::string_view key)
{
    std::vector<std::string> out;
    const auto* value = member(map, key);
    if (!value || !value->arrayValue()) return out;
    for (const auto& entry : *value->arrayValue()) {
        // One entry that is not a string discards the whole list: "a.pdf" followed by the number 3
        // gives an empty list, not one name.
        if (!entry.stringValue()) return {};
        out.push_back(*entry.stringValue());
    }
    return out;
}

// Created on first use and shared by the whole process. There is no lock, which is why resolve
// comes back to the main thread before it touches this map or the set below.
std::map<std::string, AssistantChatContext>& registry()
{
    static std::map<std::string, AssistantChatContext> contexts;
    return contexts;
}

// Kept apart from the registry so that resolve can tell a chat already found to name no readable
// item from one that was not looked at yet.
std::set<std::string>& unresolvedChats()
{
    static std::set<std::string> chats;
    return chats;
}

// Takes a number stored either as an integer or as a floating value; 3.0 gives 3 and 2.9 gives 2,
// since the fraction is cut off. NaN and the infinities give none, as does a value of another
// type.
std::optional<std::int64_t> wholeNumber(const AnyValue::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    if (!value) return std::nullopt;
    if (const auto integer = value->intValue()) return *integer;
    if (const auto real = value->doubleValue(); real && std::isfinite(*real)) return static_cast<std::int64_t>(*real);
    return std::nullopt;
}

// The entry of "workflowVersions" holding the given version, else none.
std::optional<AnyValue::Map> workflowVersionEntry(const AnyValue::Map& record, std::int64_t version)
{
    const auto* versions = member(record, "workflowVersions");
    if (!versions || !versions->arrayValue()) return std::nullopt;
    for (const auto& entry : *versions->arrayValue())
        if (const auto* map = entry.mapValue(); map && wholeNumber(*map, "version") == version) return *map;
    return std::nullopt;
}

} // namespace

// The first source that reads decides and the rest are not asked. A chat with both a workflow and
// a role whose workflow cannot be read therefore still gets the role's context.
std::optional<AssistantChatContext> AssistantChatContext::fromChat(const Map& chat, const Sources& sources)
{
    // Ids from data become paths only when they are plain identifiers: anything else counts as missing.
    const auto identifier = [&](std::string_view key) {
        auto id = text(chat, key);
        return CloudBackend::isValidPathSegmentID(id) ? id : std::string();
    };
    const auto assistantID = identifier("assistentId");
    const auto projectID = text(chat, "projectId");
    const auto workflowID = identifier("workflowId");
    const auto lessonID = identifier("lesId");
    const auto roleID = text(chat, "rolId");
    if (!assistantID.empty() && sources.readRecord)
        if (auto record = sources.readRecord(assistantID, projectID.empty() ? std::nullopt : std::optional(projectID)))
            return build(Kind::assistant, assistantID, *record, chat);
    if (!workflowID.empty() && sources.readRecord)
        if (auto record = sources.readRecord(workflowID, std::nullopt)) {
            // From the running version's entry as a start builds it: the record itself holds the newest
            // draft, whose prompt, tools and files would otherwise reach a resumed chat's turns.
            auto version = wholeNumber(chat, "workflowVersion");
            // The version written in the chat goes before the record's active one, so a chat
            // started on version 2 stays on 2 after version 3 becomes active.
            if (!version) version = wholeNumber(*record, "activeVersion");
            const auto entry = version ? workflowVersionEntry(*record, *version) : std::nullopt;
            auto context = build(Kind::workflow, workflowID, entry.value_or(*record), chat);
            // build took the name from the version's entry; it is replaced here by the name of the
            // record itself.
            context.name = AssistantItem{Kind::workflow, workflowID, *record}.name();
            context.workflowVersion = version;
            return context;
        }
    // A lesson that reads but holds no fields counts as not found, and the search goes on to the
    // role.
    if (!lessonID.empty() && sources.readLesson)
        if (auto lesson = sources.readLesson(lessonID); lesson && !lesson->empty()) return build(Kind::lesson, lessonID, *lesson, chat);
    // Roles are not fetched: they are entries in the account's own "rollen" list, compared by
    // "id", and the first match wins. Without an account there is nothing to search.
    if (!roleID.empty() && sources.account)
        if (const auto* roles = member(*sources.account, "rollen"); roles && roles->arrayValue())
            for (const auto& entry : *roles->arrayValue())
                if (const auto* role = entry.mapValue(); role && text(*role, "id") == roleID) return build(Kind::role, roleID, *role, chat);
    return std::nullopt;
}

// Used both when a chat starts, with the fields about to be written, and when one is rebuilt from
// its stored document. It leaves workflowVersion empty, so the caller has to set that afterwards.
AssistantChatContext AssistantChatContext::build(Kind kind, const std::string& recordID, const Map& record, const Map& chat)
{
    AssistantChatContext context;
    context.kind = kind;
    context.recordID = recordID;
    context.name = AssistantItem{kind, recordID, record}.name();
    context.summary = text(record, "beschrijving");
    context.systemPrompt = text(chat, "systeemPrompt");
    // An empty prompt in the chat counts as none and gives way to the record's.
    if (context.systemPrompt.empty()) context.systemPrompt = text(record, "systeemPrompt");
    context.firstPrompt = text(record, "eerstePrompt");
    context.fileNames = textList(record, "bestandsNamen");
    context.imageNames = textList(record, "afbeeldingNamen");
    // Unlike the prompt, the tools go by presence: an empty map in the chat still wins over the
    // record's settings. Only a missing value or one that is no map falls through.
    if (const auto* tools = member(chat, "toolSettings"); tools && tools->mapValue()) context.toolSettings = *tools->mapValue();
    else if (const auto* own = member(record, "toolSettings"); own && own->mapValue()) context.toolSettings = *own->mapValue();
    if (auto model = text(record, "beeldModelIdentifier"); !model.empty()) context.imageModel = std::move(model);
    return context;
}

std::vector<AssistantChatContext::Map> AssistantChatContext::contextAttachments() const
{
    std::vector<Map> out;
    for (const auto& name : fileNames)
        out.push_back({{"type", AnyValue("file")}, {"role", AnyValue("context")}, {"fileName", AnyValue(name)}, {"source", AnyValue("user")}});
    for (const auto& name : imageNames)
        out.push_back({{"type", AnyValue("image")}, {"role", AnyValue("context")}, {"fileName", AnyValue(name)}, {"source", AnyValue("user")}});
    return out;
}

// Changes both lists in place. With context names a and b and turn names b and c, the names become
// a, b, c. Only names lose duplicates; the attachment records are all kept.
void AssistantChatContext::applyFiles(AnyValue::Array& attachments, std::vector<std::string>& turnFileNames) const
{
    AnyValue::Array records;
    for (auto& record : contextAttachments()) records.emplace_back(std::move(record));
    // The turn's own records are moved behind the context's, which leaves moved-from values in
    // attachments until the next line replaces the list.
    std::ranges::move(attachments, std::back_inserter(records));
    attachments = std::move(records);
    std::vector<std::string> names;
    // as_const gives both pointers the same const type, which the braced list needs; fileNames is
    // already const in this method.
    for (const auto* list : {&fileNames, &std::as_const(turnFileNames)})
        for (const auto& name : *list)
            if (std::ranges::find(names, name) == names.end()) names.push_back(name);
    turnFileNames = std::move(names);
}

// Replaces an earlier context for the same chat. Taking the identifier out of the unresolved set
// keeps a chat from being in both places at once.
void AssistantChatContext::registerContext(const std::string& chatId, AssistantChatContext context)
{
    registry().insert_or_assign(chatId, std::move(context));
    unresolvedChats().erase(chatId);
}

bool AssistantChatContext::isUnresolved(const std::string& chatId) { return unresolvedChats().contains(chatId); }

// Hands out a copy, so a later registerContext or clear does not change what the caller holds.
std::optional<AssistantChatContext> AssistantChatContext::lookup(const std::string& chatId)
{
    const auto found = registry().find(chatId);
    return found == registry().end() ? std::nullopt : std::optional(found->second);
}

void AssistantChatContext::clear()
{
    registry().clear();
    unresolvedChats().clear();
}

// When the answer is already known, done runs before this call returns; otherwise it runs later.
// Callers have to cope with both orders.
void AssistantChatContext::resolve(const std::string& chatId, Services services, std::function<void(std::optional<AssistantChatContext>)> done)
{
    if (auto known = lookup(chatId)) return done(std::move(known));
    if (isUnresolved(chatId) || chatId.starts_with("offline-") || !CloudBackend::isValidPathSegmentID(chatId)) return done(std::nullopt);
    const QPointer<QCoreApplication> guard(QCoreApplication::instance());
    // The services and the callback move into the task, so they outlive the caller. The lambda is
    // mutable because done is moved on again at its end.
    inBackground([guard, chatId, services = std::move(services), done = std::move(done)]() mutable {
        // Nothing when the chat document cannot be read; an empty optional inside when it names nothing that reads.
        const auto found = [&]() -> std::optional<std::optional<AssistantChatContext>> {
            FlamelinkStore store(services.context.uid, services.context.tenant.tenant, services.databases);
            auto chats = store.database("chats");
            if (!chats) return std::nullopt;
            auto chat = (*chats)->document("chats/" + chatId).get();
            if (!chat || !chat->exists()) return std::nullopt;
            const AssistantBackend backend(services.functions, services.context.tenant.tenant);
            // The two readers hold store and backend by reference, so these sources must not
            // outlive this block; fromChat is finished with them before it returns.
            Sources sources;
            sources.readRecord = [&](const std::string& id, const std::optional<std::string>& project) -> std::optional<Map> {
                auto read = backend.read(id, project);
                return read ? std::optional(std::move(*read)) : std::nullopt;
            };
            sources.readLesson = [&](const std::string& id) -> std::optional<Map> {
                auto lessons = store.database("lessen");
                if (!lessons) return std::nullopt;
                auto lesson = (*lessons)->document("lessen/" + id).get();
                return lesson && lesson->exists() ? std::optional(lesson->data()) : std::nullopt;
            };
            sources.account = services.context.session.account;
            return fromChat(chat->data(), sources);
        }();
        onMainThread(guard, [chatId, found, done = std::move(done)](QCoreApplication&) {
            // A start under way may have registered the chat meanwhile: that one stands.
            if (auto known = lookup(chatId)) return done(std::move(known));
            // The outer optional is empty when the chat itself could not be read. Nothing is
            // remembered then, so the next resolve reads again.
            if (!found) return done(std::nullopt);
            // Here the chat did read: a context inside is registered, and an empty inner optional
            // marks the chat as unresolved, which stops further reads until clear or
            // registerContext.
            if (*found) registerContext(chatId, **found);
            else unresolvedChats().insert(chatId);
            done(*found);
        });
    });
}

} // namespace Korvane
