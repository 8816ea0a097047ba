// The checks of a lesson group save before its transaction.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The checks of a lesson-group save before the transaction: which fields may be sent, their
// values, the member lists and who is newly linked. Pure; any thread.
namespace Korvane::Admin {

struct LessonGroupLimits {
    static constexpr std::size_t maxNameUnits = 500;     // UTF-16 units, before trimming
    static constexpr std::size_t minYearLength = 9;      // characters, after trimming
    static constexpr std::size_t maxYearLength = 100;    // characters, before trimming
    static constexpr std::int64_t maxOrder = 1'000'000;
    static constexpr std::size_t maxLinkIDs = 1'000;     // per member list
    static constexpr std::size_t maxNewlyLinked = 400;   // teachers and pupils together
};

struct LinkedPerson {
    std::string collection; // "medewerkers" or "leerlingen"
    std::string id;
    friend bool operator==(const LinkedPerson&, const LinkedPerson&) = default;
};

// A request that passed the first checks, ready for the transaction.
struct LessonGroupSave {
    std::string groupID;
    bool remove = false;
    bool creating = false;
    // The fields to write: trimmed name and year, member lists as references; no "status".
    Record values;
    std::string status;
    std::vector<LinkedPerson> newlyLinked;
};

// The keys a lesson-group save may send, by the group's origin: the edit rule of
// lessonGroupEditAllowed. An empty set is allowed.
inline bool lessonGroupKeysAllowed(const std::vector<std::string>& keys, const std::optional<std::string>& origin)
{
    return lessonGroupEditAllowed(keys, origin);
}

// A person record lies in the school when the school is its main school or one of its further
// ones; never for an empty school id.
inline bool personBelongsToSchool(const std::optional<std::string>& mainSchoolID,
                                  const std::vector<std::string>& furtherSchoolIDs, std::string_view schoolID)
{
    return idInScope(mainSchoolID, furtherSchoolIDs, schoolID);
}

// The reference value of a document path ("medewerkers/<id>") in the tenant's database.
using ReferenceMaker = std::function<DesktopCore::AnyValue(const std::string& path)>;

// None when the request is refused: no listed school, a bad group id, a key outside the allowed
// set (for a synchronised group anything but order, login code and status), a non-text name or
// year, out-of-range values, bad or repeated member ids, more than 400 newly linked people, a new
// group without name, year or both member lists, or a deletion of a group never loaded.
std::optional<LessonGroupSave> prepareLessonGroupSave(bool remove, const AdminManagedRecord& loaded, Record values,
                                                      std::string_view schoolID, const std::vector<AdminSchool>& schools,
                                                      const ReferenceMaker& reference);

// Every entry is the reference `reference` makes for the document of its own id in the collection:
// into that collection of that database. True for an empty list.
bool referencesAllInCollection(const DesktopCore::AnyValue::Array& references, std::string_view collection,
                               const ReferenceMaker& reference);

// "eduv" or "somtoday": the group's name, year and members belong to that system.
bool isSynchronisedLessonGroup(const Record& data);

} // namespace Korvane::Admin
