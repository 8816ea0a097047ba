// The assistants library's collections and the order of its items.

#include "Korvane/Assistants/Library/AssistantsModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/AssistantTabs.h"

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

namespace {

// Keeps the user's collections, the assignment of items to them and the manual order, all as
// fields of the account record. A change reads the field from account_, alters a copy and hands
// the whole new value to updateAccount, together with the text key for a failed save. Lessons have
// their own fields; the other kinds share the assistant ones. Collections and assignments are
// separate fields, so a change that touches both sends them in one update. An assignment may
// outlive its collection, and reading it back then counts as no collection.
AnyValue textMapValue(const std::map<std::string, std::string>& map)
{
    AnyValue::Map out;
    for (const auto& [key, value] : map) out.emplace(key, AnyValue(value));
    return AnyValue(std::move(out));
}

// Writes the same two keys that parseCollections reads, in the order of the list.
AnyValue collectionsValue(const std::vector<AssistantCollection>& collections)
{
    AnyValue::Array out;
    for (const auto& collection : collections)
        out.emplace_back(AnyValue::Map{{"id", AnyValue(collection.id)}, {"naam", AnyValue(collection.name)}});
    return AnyValue(std::move(out));
}

// Trimmed of white space at both ends, then cut to 60 user-perceived characters.
QString collectionName(std::string_view typed)
{
    // The length is passed along because a string_view need not end in a null character.
    const auto trimmed = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())).trimmed();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    qsizetype end = 0;
    // Counts whole graphemes, so the cut never falls inside one: an e followed by a combining
    // accent is two QChars but one of the 60. Empty text has no next boundary, so end stays 0 and
    // the result is empty, which the callers refuse.
    while (count < 60 && graphemes.toNextBoundary() != -1) {
        end = graphemes.position();
        ++count;
    }
    return trimmed.left(end);
}

} // namespace

// Tells two kinds of bad entry apart. An entry that is no map empties the whole result, while a
// map without a string id and naam is only skipped: {good, map without naam} gives one collection,
// {good, number} gives none.
std::vector<AssistantCollection> AssistantsModel::parseCollections(const AnyValue* value)
{
    std::vector<AssistantCollection> out;
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return out;
    for (const auto& entry : *list) {
        const auto* map = entry.mapValue();
        if (!map) return {};
        const auto* id = member(*map, "id");
        const auto* name = member(*map, "naam");
        if (id && id->stringValue() && name && name->stringValue()) out.push_back({*id->stringValue(), *name->stringValue()});
    }
    return out;
}

// False means that nothing was sent, because the name is empty after trimming or already taken.
// True means that the update was handed over, not that it has been stored; a failed save is
// reported through the error key.
bool AssistantsModel::createCollection(std::string_view typedName, bool lessons, const std::optional<AssistantItem>& moving)
{
    const std::string listKey = lessons ? "lesCollecties" : "assistentCollecties";
    auto collections = parseCollections(member(account_, listKey));
    const auto name = collectionName(typedName);
    if (name.isEmpty()) return false;
    // Upper and lower case do not make names differ: with "Rekenen" present, "rekenen" is refused.
    for (const auto& collection : collections)
        if (QString::fromStdString(collection.name).toLower() == name.toLower()) return false;
    const AssistantCollection created{newUUID(), name.toStdString()};
    collections.push_back(created);
    std::map<std::string, std::optional<AnyValue>> fields{{listKey, collectionsValue(collections)}};
    // The assignment goes into the same update as the new collection, so it is never sent without
    // the collection it names. insert_or_assign takes the item out of its former collection, as an
    // item has one at most.
    if (moving) {
        const std::string assignmentsKey = lessons ? "lesCollectieToewijzingen" : "assistentCollectieToewijzingen";
        auto assignments = textMap(member(account_, assignmentsKey));
        assignments.insert_or_assign(moving->recordID, created.id);
        fields.emplace(assignmentsKey, textMapValue(assignments));
    }
    updateAccount(std::move(fields), "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
    return true;
}

// Refuses the same names as createCollection. An id that is not in the list is no failure: the
// list is sent unchanged and the result is true.
bool AssistantsModel::renameCollection(const std::string& collectionID, std::string_view typedName, bool lessons)
{
    const std::string listKey = lessons ? "lesCollecties" : "assistentCollecties";
    auto collections = parseCollections(member(account_, listKey));
    const auto name = collectionName(typedName);
    if (name.isEmpty()) return false;
    // The collection's own entry is skipped, so changing only the case, "rekenen" to "Rekenen", is
    // allowed.
    for (const auto& collection : collections)
        if (collection.id != collectionID && QString::fromStdString(collection.name).toLower() == name.toLower()) return false;
    for (auto& collection : collections)
        if (collection.id == collectionID) collection.name = name.toStdString();
    updateAccount({{listKey, collectionsValue(collections)}}, "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
    return true;
}

// Removes the collection and each assignment that points to it in one update. The items themselves
// are not touched; they only end up without a collection.
void AssistantsModel::deleteCollection(const AssistantCollection& collection, bool lessons)
{
    const std::string listKey = lessons ? "lesCollecties" : "assistentCollecties";
    const std::string assignmentsKey = lessons ? "lesCollectieToewijzingen" : "assistentCollectieToewijzingen";
    auto collections = parseCollections(member(account_, listKey));
    std::erase_if(collections, [&](const AssistantCollection& entry) { return entry.id == collection.id; });
    auto assignments = textMap(member(account_, assignmentsKey));
    std::erase_if(assignments, [&](const auto& entry) { return entry.second == collection.id; });
    updateAccount({{listKey, collectionsValue(collections)}, {assignmentsKey, textMapValue(assignments)}},
                  "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
}

// Without a collection id the item's assignment is removed, which does nothing if there was none.
// Whether the collection exists is not checked here; collectionID does that when reading.
void AssistantsModel::assignCollection(AssistantItem::Kind kind, const std::string& recordID, const std::optional<std::string>& collectionID)
{
    const std::string key = kind == AssistantItem::Kind::lesson ? "lesCollectieToewijzingen" : "assistentCollectieToewijzingen";
    auto assignments = textMap(member(account_, key));
    if (collectionID) assignments.insert_or_assign(recordID, *collectionID);
    else assignments.erase(recordID);
    updateAccount({{key, textMapValue(assignments)}}, "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
}

std::optional<std::string> AssistantsModel::collectionID(AssistantItem::Kind kind, const std::string& recordID) const
{
    const bool lessons = kind == AssistantItem::Kind::lesson;
    const auto assignments = lessons ? lessonCollectionAssignments() : assistantCollectionAssignments();
    const auto found = assignments.find(recordID);
    if (found == assignments.end()) return std::nullopt;
    // An assignment can name a collection that is gone, so it counts only if that collection is
    // still in the list.
    const auto collections = lessons ? lessonCollections() : assistantCollections();
    const bool exists = std::ranges::any_of(collections, [&](const AssistantCollection& entry) { return entry.id == found->second; });
    return exists ? std::optional(found->second) : std::nullopt;
}

// With no favourites and no manual order given, the name is what is left to sort by.
void AssistantsModel::sortByName(std::vector<AssistantItem>& items)
{
    NameOrder names;
    items = AssistantItem::sortedByFavoritesOrderName(std::move(items), {}, {}, names);
}

// The ids may be just a part of the list, such as what a search leaves visible. Stored ids that
// are missing from them go to the end in their old order: stored {a, b, c, d} with ids {c, a}
// becomes {c, a, b, d}. Without this, items out of sight would lose their place.
void AssistantsModel::saveOrder(const std::vector<std::string>& ids, bool lessons)
{
    const std::string key = lessons ? "lesVolgordeIds" : "assistentVolgordeIds";
    auto order = ids;
    for (const auto& stored : textList(member(account_, key)))
        if (std::ranges::find(ids, stored) == ids.end()) order.push_back(stored);
    updateAccount({{key, textArray(order)}}, "ASSISTANTS.ORDER_SAVE_ERROR");
}

} // namespace Korvane
