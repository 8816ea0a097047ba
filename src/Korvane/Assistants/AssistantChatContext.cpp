#include "Korvane/Assistants/AssistantChatContext.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QCoreApplication>

#include <map>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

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
        if (!entry.stringValue()) return {};
        out.push_back(*entry.stringValue());
    }
    return out;
}

std::map<std::string, AssistantChatContext>& registry()
{
    static std::map<std::string, AssistantChatContext> contexts;
    return contexts;
}

// Where a chat names its item: the first link field holding an id.
std::optional<std::pair<AssistantItem::Kind, std::string>> linkOf(const AnyValue::Map& chat)
{
    using Kind = AssistantItem::Kind;
    const std::pair<const char*, Kind> fields[] = {
        {"workflowId", Kind::workflow}, {"lesId", Kind::lesson}, {"rolId", Kind::role}, {"assistentId", Kind::assistant}, {"spraakId", Kind::assistant}};
    for (const auto& [field, kind] : fields)
        if (auto id = text(chat, field); !id.empty()) return std::pair(kind, std::move(id));
    return std::nullopt;
}

} // namespace

AssistantChatContext AssistantChatContext::build(Kind kind, const std::string& recordID, const Map& record, const Map& chat)
{
    AssistantChatContext context;
    context.kind = kind;
    context.recordID = recordID;
    context.name = AssistantItem{kind, recordID, record}.name();
    context.summary = text(record, "beschrijving");
    context.systemPrompt = text(chat, "systeemPrompt");
    if (context.systemPrompt.empty()) context.systemPrompt = text(record, "systeemPrompt");
    context.firstPrompt = text(record, "eerstePrompt");
    context.fileNames = textList(record, "bestandsNamen");
    context.imageNames = textList(record, "afbeeldingNamen");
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

void AssistantChatContext::registerContext(const std::string& chatId, AssistantChatContext context)
{
    registry().insert_or_assign(chatId, std::move(context));
}

std::optional<AssistantChatContext> AssistantChatContext::lookup(const std::string& chatId)
{
    const auto found = registry().find(chatId);
    return found == registry().end() ? std::nullopt : std::optional(found->second);
}

void AssistantChatContext::clear() { registry().clear(); }

void AssistantChatContext::resolve(const std::string& chatId, Services services, std::function<void(std::optional<AssistantChatContext>)> done)
{
    if (auto known = lookup(chatId)) return done(std::move(known));
    if (chatId.starts_with("offline-") || !CloudBackend::isValidPathSegmentID(chatId)) return done(std::nullopt);
    const QPointer<QCoreApplication> guard(QCoreApplication::instance());
    inBackground([guard, chatId, services = std::move(services), done = std::move(done)]() mutable {
        const auto found = [&]() -> std::optional<AssistantChatContext> {
            FlamelinkStore store(services.context.uid, services.context.tenant.tenant, services.databases);
            auto chats = store.database("chats");
            if (!chats) return std::nullopt;
            auto chat = (*chats)->document("chats/" + chatId).get();
            if (!chat || !chat->exists()) return std::nullopt;
            const auto chatData = chat->data();
            const auto link = linkOf(chatData);
            // Ids from data become paths only when they are plain identifiers.
            if (!link || !CloudBackend::isValidPathSegmentID(link->second)) return std::nullopt;
            const auto& [kind, id] = *link;
            Map record;
            if (kind == Kind::lesson) {
                auto lesson = (*chats)->document("lessen/" + id).get();
                if (!lesson || !lesson->exists()) return std::nullopt;
                record = lesson->data();
            } else if (kind == Kind::role) {
                auto accounts = store.database("accounts");
                if (!accounts) return std::nullopt;
                auto account = (*accounts)->document("accounts/" + services.context.uid).get();
                const auto* roles = account && account->exists() ? account->get("rollen") : nullptr;
                if (!roles || !roles->arrayValue()) return std::nullopt;
                for (const auto& entry : *roles->arrayValue())
                    if (const auto* map = entry.mapValue(); map && text(*map, "id") == id) record = *map;
                if (record.empty()) return std::nullopt;
            } else {
                auto read = AssistantBackend(services.functions, services.context.tenant.tenant).read(id);
                if (!read) return std::nullopt;
                record = std::move(*read);
            }
            const AssistantItem item{kind, id, record};
            auto context = build(kind, id, kind == Kind::workflow ? item.activeWorkflowVersion().value_or(record) : record, chatData);
            if (kind == Kind::workflow) context.workflowVersion = item.activeVersion();
            return context;
        }();
        onMainThread(guard, [chatId, found, done = std::move(done)](QCoreApplication&) {
            // A start under way may have registered the chat meanwhile: that one stands.
            if (auto known = lookup(chatId)) return done(std::move(known));
            if (found) registerContext(chatId, *found);
            done(found);
        });
    });
}

} // namespace Korvane
