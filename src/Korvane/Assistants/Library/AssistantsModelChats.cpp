// An assistants-library item's chats, its creator's name and its sharing summary.

#include "Korvane/Assistants/Library/AssistantsModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QTextBoundaryFinder>

#include <QUuid>
#include <QTimeZone>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <future>
#include "AssistantsModelValues.h"

namespace Korvane {

using CloudBackend::BackendError;

using CloudBackend::FilterOperator;

using DesktopCore::AnyValue;

// Gathers what is shown beside one item: the user's own chats with it, the name on an account and
// a count of those it is shared with. The two loading methods do their reading in the background
// and come back to the main thread before they call the caller's function, since the model is used
// only there. Chats are found through a link field whose name depends on the item's kind. The
// sharing summary needs no request; it reads the item's record and the user's profile id.
std::string_view AssistantsModel::chatLinkField(const AssistantItem& item)
{
    switch (item.kind) {
    case AssistantItem::Kind::role: return "rolId";
    case AssistantItem::Kind::lesson: return "lesId";
    case AssistantItem::Kind::workflow: return "workflowId";
    case AssistantItem::Kind::assistant: return item.isVoiceChatbot() ? "spraakId" : "assistentId";
    }
    // Reached only if kind holds none of the four values above.
    return "assistentId";
}

// Never fails: a title that is absent, empty or no string gives the translated default, and a chat
// without usable dates gives a row without a date.
AssistantsModel::ItemChat AssistantsModel::chatRow(std::string id, const Map& chat) const
{
    ItemChat row{std::move(id), {}, {}};
    if (const auto* title = member(chat, "titel"); title && title->stringValue() && !title->stringValue()->empty()) row.title = *title->stringValue();
    else row.title = text("CHAT.NEW_CHAT");
    if (const auto* meta = member(chat, "_fl_meta_"); meta && meta->mapValue()) {
        // The creation date stands in only when the last change gives no date, so a chat that was
        // changed sorts by that change.
        row.date = AssistantItem::dates(member(*meta->mapValue(), "lastModifiedDate"));
        if (!row.date) row.date = AssistantItem::dates(member(*meta->mapValue(), "createdDate"));
    }
    return row;
}

// Newest first, with undated chats at the end: dates {none, 100, 300} become {300, 100, none}.
void AssistantsModel::sortNewestFirst(std::vector<ItemChat>& chats)
{
    std::ranges::stable_sort(chats, [](const ItemChat& a, const ItemChat& b) {
        // Two undated chats must compare as equal, hence the test on both sides; answering true
        // for both orders would break the sort's ordering rule. Being stable, the sort then leaves
        // them as they came.
        if (!a.date || !b.date) return a.date.has_value() && !b.date.has_value();
        return a.date->millisecondsSince1970() > b.date->millisecondsSince1970();
    });
}

// There are two ways to have no database: the store reports an error, or it succeeds with a null
// pointer. The second is turned into an error here, so callers have a single failure to check.
std::expected<CloudBackend::Query, BackendError> AssistantsModel::chatsQuery(const AssistantItem& item) const
{
    const FlamelinkStore store(environment_.context.uid, environment_.context.tenant.tenant, environment_.databases);
    auto database = store.database("chats");
    if (!database) return std::unexpected(database.error());
    if (!*database) return std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database for chats"));
    // The filters combine, so only published chats that this user started with this item come
    // back, never those of others who use the same item.
    return (*database)
        ->collection("chats")
        .where(chatLinkField(item), FilterOperator::equal, AnyValue(item.recordID))
        .where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(environment_.context.uid))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
}

// A query that could not be built and a read that failed both end in an empty list, so done cannot
// tell them from an item without chats.
void AssistantsModel::loadChats(const AssistantItem& item, std::function<void(std::vector<ItemChat>)> done) const
{
    const QPointer<const AssistantsModel> guard(this);
    // Built before the work moves to the background, because it reads environment_ through this;
    // the background function then carries the finished query and does not touch the model.
    auto query = chatsQuery(item);
    inBackground([guard, query = std::move(query), done = std::move(done)]() mutable {
        std::vector<std::pair<std::string, Map>> documents;
        if (query)
            if (auto snapshot = query->limit(25).get())
                for (const auto& document : snapshot->documents) documents.emplace_back(std::string(document.id()), document.data());
        // Only raw documents cross over. The rows are made here because chatRow takes its default
        // title from the model.
        onMainThread(guard, [documents = std::move(documents), done = std::move(done)](const AssistantsModel& model) {
            std::vector<ItemChat> rows;
            rows.reserve(documents.size());
            for (const auto& [id, data] : documents) rows.push_back(model.chatRow(id, data));
            sortNewestFirst(rows);
            done(std::move(rows));
        });
    });
}

// A missing account, a failed read and an account without a usable name all give nullopt.
void AssistantsModel::loadAccountName(const std::string& uid, std::function<void(std::optional<std::string>)> done) const
{
    const QPointer<const AssistantsModel> guard(this);
    inBackground([guard, uid, databases = environment_.databases, done = std::move(done)]() mutable {
        std::optional<std::string> name;
        // The uid becomes part of a document path below, so one with a slash, say "a/b", would
        // address another document. A uid that fails the check gives a null database, and the read
        // is skipped.
        const auto accounts = databases && CloudBackend::isValidPathSegmentID(uid) ? databases(std::nullopt) : nullptr;
        if (accounts)
            if (auto snapshot = accounts->document("accounts/" + uid).get(); snapshot && snapshot->exists()) {
                const auto data = snapshot->data();
                // displayName goes before naam; an empty displayName does not count, so naam still
                // gets its turn.
                for (const auto key : {"displayName", "naam"})
                    if (const auto* value = member(data, key); value && value->stringValue() && !value->stringValue()->empty()) {
                        name = *value->stringValue();
                        break;
                    }
            }
        onMainThread(guard, [name = std::move(name), done = std::move(done)](const AssistantsModel&) { done(name); });
    });
}

// Counts from the item's record alone. Someone who is listed in person and is also in a listed
// group counts in both people and groups.
AssistantsModel::SharingSummary AssistantsModel::sharingSummary(const AssistantItem& item) const
{
    SharingSummary summary;
    const auto own = profileID();
    // A list with one element of another type counts as absent, as a value of another type does.
    const auto references = [&](std::string_view key, bool skipOwn) {
        std::size_t count = 0;
        if (const auto* list = member(item.data, key); list && list->arrayValue())
            for (const auto& entry : *list->arrayValue()) {
                const auto* reference = entry.referenceValue();
                if (!reference) return std::size_t{0};
                // The user is left out of the medewerkers count only. With three references there,
                // the own one among them, and one in gedeeldMetLeerlingen, people is 2 + 1 = 3.
                // Without a profile id nobody is left out.
                if (skipOwn && own && reference->path.substr(reference->path.rfind('/') + 1) == *own) continue;
                ++count;
            }
        return count;
    };
    summary.people = references("gedeeldMetMedewerkers", true) + references("gedeeldMetLeerlingen", false);
    summary.groups = references("gedeeldMetGroepen", false);
    // One flag is enough. A value that is no boolean does not equal true and so counts as not set.
    for (const auto key : {"isBestuurBreedGedeeldMetMedewerkers", "isBestuurBreedGedeeldMetLeerlingen"})
        if (const auto* flag = member(item.data, key); flag && flag->boolValue() == true) summary.organization = true;
    if (const auto* names = member(item.data, "gedeeldMetNamen"); names && names->arrayValue())
        for (const auto& name : *names->arrayValue()) {
            // All or nothing: one entry that is no string throws away the names gathered so far,
            // so a partial list is never shown.
            if (!name.stringValue()) {
                summary.names.clear();
                break;
            }
            summary.names.push_back(*name.stringValue());
        }
    return summary;
}

} // namespace Korvane
