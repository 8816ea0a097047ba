// The checks of a lesson group save before its transaction: fields, values, members and new links.

#include "Korvane/Admin/SchoolData/LessonGroupRules.h"

#include "DesktopCore/NaturalText.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The result is a view into the text passed in, so that text has to outlive it.
std::string_view trimmedField(std::string_view text) { return DesktopCore::trimmedWhiteSpace(text); }

// A missing origin and one that is no text look the same to the callers: no origin, so the group
// does not count as synchronised.
std::optional<std::string> originOf(const Record& data)
{
    const auto found = data.find("oorsprong");
    if (found == data.end() || !found->second.stringValue()) return std::nullopt;
    return *found->second.stringValue();
}

// The ids of a list of texts, none when anything else is in it.
std::optional<std::vector<std::string>> textList(const AnyValue& value)
{
    const auto* list = value.arrayValue();
    if (!list) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& entry : *list) {
        if (!entry.stringValue()) return std::nullopt;
        ids.push_back(*entry.stringValue());
    }
    return ids;
}

// The ids of the stored references of a member list, none when one is not the document of its own
// id in that collection of the tenant's database.
std::optional<std::set<std::string>> storedMembers(const Record& data, const std::string& collection, const ReferenceMaker& reference)
{
    std::set<std::string> ids;
    const auto found = data.find(collection);
    // An empty set means that nobody counts as linked yet, so each id sent becomes newly linked
    // and is checked in the transaction. The same holds for a mixed list below.
    if (found == data.end() || !found->second.arrayValue()) return ids;
    const auto& list = *found->second.arrayValue();
    if (!std::ranges::all_of(list, [](const AnyValue& entry) { return entry.referenceValue() != nullptr; })) return ids;
    // Unlike a missing or mixed list, a reference that points elsewhere refuses the save as a
    // whole.
    if (!referencesAllInCollection(list, collection, reference)) return std::nullopt;
    // Each entry is known to have an id here, because referencesAllInCollection fails on one
    // without.
    for (const auto& entry : list) ids.insert(*referenceID(&entry));
    return ids;
}

} // namespace

bool referencesAllInCollection(const AnyValue::Array& references, std::string_view collection, const ReferenceMaker& reference)
{
    return std::ranges::all_of(references, [&](const AnyValue& entry) {
        const auto id = referenceID(&entry);
        // Comparing the whole reference, not just the id, catches the wrong collection: an entry
        // for "leerlingen/7" tested against "medewerkers" is rebuilt as "medewerkers/7" and
        // differs.
        return id && entry == reference(std::string(collection) + "/" + *id);
    });
}

bool isSynchronisedLessonGroup(const Record& data)
{
    const auto origin = originOf(data);
    return origin && (*origin == "eduv" || *origin == "somtoday");
}

// Works on its own copy of the values, rewriting them step by step into what the transaction
// writes, and gives up at the first check that fails. It reads nothing from the database;
// `reference` supplies the reference values.
std::optional<LessonGroupSave> prepareLessonGroupSave(bool remove, const AdminManagedRecord& loaded, Record values,
                                                      std::string_view schoolID, const std::vector<AdminSchool>& schools,
                                                      const ReferenceMaker& reference)
{
    if (schoolID.empty() || std::ranges::none_of(schools, [&](const AdminSchool& school) { return school.id == schoolID; }))
        return std::nullopt;
    if (!isValidRecordID(loaded.id)) return std::nullopt;
    if (remove && loaded.data.empty()) return std::nullopt;
    std::vector<std::string> keys;
    // Collected while "status" is still among the values, so the key rule judges that key too.
    for (const auto& [key, value] : values) keys.push_back(key);
    if (!lessonGroupKeysAllowed(keys, originOf(loaded.data))) return std::nullopt;

    LessonGroupSave save;
    save.groupID = loaded.id;
    save.remove = remove;
    // Whether a group is new follows from the empty loaded record, not from the caller; the
    // transaction later demands that its document is absent.
    save.creating = !remove && loaded.data.empty();
    save.status = "publish";
    // A missing status, or one that is no text, becomes "publish"; a text other than the two known
    // ones refuses the save. The key is taken out because the status is written inside
    // "_fl_meta_", not as a field of its own.
    if (const auto status = values.find("status"); status != values.end()) {
        if (status->second.stringValue()) save.status = *status->second.stringValue();
        values.erase(status);
    }
    if (save.status != "publish" && save.status != "draft") return std::nullopt;
    if (isSynchronisedLessonGroup(loaded.data))
        for (const auto& [key, value] : values)
            if (key != "order" && key != "inlogcode") return std::nullopt;

    if (!remove) {
        if (const auto name = values.find("naam"); name != values.end()) {
            // A name or year of another kind would reach the write unchecked.
            const auto* text = name->second.stringValue();
            // Measured before trimming: 499 letters and two spaces make 501 units and are refused,
            // although the trimmed name would fit.
            if (!text || DesktopCore::utf16Length(*text) > LessonGroupLimits::maxNameUnits) return std::nullopt;
            const auto kept = trimmedField(*text);
            if (kept.empty()) return std::nullopt;
            name->second = AnyValue(kept);
        }
        if (const auto year = values.find("schooljaar"); year != values.end()) {
            const auto* text = year->second.stringValue();
            // The upper limit looks at the text as sent, the lower one at the trimmed text. "
            // 2024/2025  " has 13 characters, is cut to 9 and passes; "2024/25" has 7 and fails.
            if (!text || DesktopCore::graphemeCount(*text) > LessonGroupLimits::maxYearLength) return std::nullopt;
            const auto kept = trimmedField(*text);
            if (DesktopCore::graphemeCount(kept) < LessonGroupLimits::minYearLength) return std::nullopt;
            year->second = AnyValue(kept);
        }
        const auto order = values.find("order");
        // Unlike the name and year, the order and the login-code flag must be sent with each
        // create or update. Both 0 and 1,000,000 are accepted.
        if (order == values.end() || !order->second.intValue() || *order->second.intValue() < 0 ||
            *order->second.intValue() > LessonGroupLimits::maxOrder)
            return std::nullopt;
        const auto login = values.find("inlogcode");
        if (login == values.end() || !login->second.boolValue()) return std::nullopt;
    }

    for (const std::string collection : {"medewerkers", "leerlingen"}) {
        const auto found = values.find(collection);
        // An update may leave a member list out, which leaves the stored one as it is; a new group
        // without one is refused further down.
        if (found == values.end()) continue;
        const auto ids = textList(found->second);
        if (!ids || ids->size() > LessonGroupLimits::maxLinkIDs || !allRecordIDsValid(*ids)) return std::nullopt;
        // A repeated id makes the set smaller than the list: "a", "b", "a" gives 2 against 3.
        // Without this check a new person could be recorded and read twice.
        if (std::set<std::string>(ids->begin(), ids->end()).size() != ids->size()) return std::nullopt;
        // A group may have no pupils, but a teacher list that is sent must name someone.
        if (collection == "medewerkers" && ids->empty()) return std::nullopt;
        const auto stored = storedMembers(loaded.data, collection, reference);
        if (!stored) return std::nullopt;
        AnyValue::Array references;
        for (const auto& id : *ids) {
            // With "a" and "b" stored and "b" and "c" sent, just "c" is newly linked, while both
            // "b" and "c" become references. Someone taken off the list, here "a", is not
            // recorded.
            if (!stored->contains(id)) save.newlyLinked.push_back({collection, id});
            references.push_back(reference(collection + "/" + id));
        }
        found->second = AnyValue(std::move(references));
    }
    // Counted over both lists: 250 new teachers and 200 new pupils make 450 and are refused,
    // though each list is within its own limit. Each of these people costs one read in the
    // transaction.
    if (save.newlyLinked.size() > LessonGroupLimits::maxNewlyLinked) return std::nullopt;
    // An update may omit these fields because it is merged into the stored document; a new group
    // has nothing to merge with.
    if (save.creating) {
        const auto holdsText = [&](const char* key) {
            const auto found = values.find(key);
            return found != values.end() && found->second.stringValue();
        };
        if (!holdsText("naam") || !holdsText("schooljaar") || !values.contains("medewerkers") || !values.contains("leerlingen"))
            return std::nullopt;
    }
    save.values = std::move(values);
    return save;
}

} // namespace Korvane::Admin
