// The organisation's lessons as the console lists and changes them: rows, search and sort, saves and menus.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Admin/Records/RowIndex.h"

#include "DesktopCore/AnyValue.h"

#include <QCollatorSortKey>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The organisation's lessons as the console lists and changes them: what a row shows, the search and
// sort of the list, the record "saveLesson" is sent (copies, status changes, shares) and the menu a
// set of lessons offers. Widget-free; any thread.
namespace Korvane::Admin {

using LessonRecord = DesktopCore::AnyValue::Map;

// The text under the key, or "" when it is missing or not text.
std::string stringValue(const LessonRecord& data, std::string_view key);
std::optional<AdminDate> lessonCreatedOn(const LessonRecord& data);
// "_fl_meta_"'s "status" is exactly "publish" (for any record of the CMS convention).
bool lessonPublished(const LessonRecord& data);

// One lesson of the table: the record as loaded; every value shown is derived from it when asked.
struct AdminLessonRow {
    AdminManagedRecord record;

    const std::string& id() const { return record.id; }
    std::string name() const { return stringValue(record.data, "naam"); }
    std::string modelText() const { return stringValue(record.data, "model"); }
    std::string author() const { return stringValue(record.data, "gemaaktDoor"); }
    // None stands for the distant past: such a lesson sorts before every dated one.
    std::optional<AdminDate> createdOn() const { return lessonCreatedOn(record.data); }
    bool isPublished() const { return lessonPublished(record.data); }
    // Drafts 0, published lessons 1.
    int statusRank() const { return isPublished() ? 1 : 0; }
};

enum class LessonColumn { name, model, author, createdOn, status };

// One level of the table's order: a column and its direction.
struct LessonComparator {
    LessonColumn column = LessonColumn::createdOn;
    bool ascending = false;
    friend bool operator==(const LessonComparator&, const LessonComparator&) = default;
};
// The first comparator decides; each next one breaks the ties left by those before it.
using LessonSortOrder = std::vector<LessonComparator>;
// A header click: that column's comparator becomes the first, its earlier place left.
LessonSortOrder sortedFirstBy(LessonSortOrder order, LessonComparator first);

// The loaded lessons with what the search and sort need worked out once per load, so that a
// keystroke costs a scan and a sort of positions, never a new collation key.
class LessonList {
public:
    LessonList() = default;
    explicit LessonList(std::vector<AdminManagedRecord> rows);

    const std::vector<AdminLessonRow>& rows() const { return rows_; }
    // Positions into rows(): those whose name, model or author holds the query (blanks and tabs at
    // both ends ignored, case ignored), by the sort order, remaining ties in load order. A query typed
    // on from the previous one looks only among its matches. One thread at a time.
    std::vector<std::size_t> visible(const QString& query, const LessonSortOrder& order) const;
    // The row with the id, or none.
    const AdminLessonRow* find(std::string_view id) const;

private:
    std::vector<AdminLessonRow> rows_;
    mutable FoldedSearch search_{1};
    // Each column's rank of every row, made once: a keystroke sorts by whole numbers.
    std::vector<std::uint32_t> nameRanks_;
    std::vector<std::uint32_t> modelRanks_;
    std::vector<std::uint32_t> authorRanks_;
    std::vector<std::uint32_t> createdRanks_;
    std::vector<std::uint32_t> statusRanks_;
};

// A stored value as the callable takes it: a reference as {"__ref": its path}, a timestamp as
// whole-second UTC text, lists and maps converted inside, anything else as it is.
DesktopCore::AnyValue callableValue(const DesktopCore::AnyValue& value);
// {"record", "tenant", "env", "status"}: the record without "_fl_meta_" and "vervaltOp", converted.
LessonRecord lessonSavePayload(const LessonRecord& record, std::string_view tenant, std::string_view status);
// The copy of a lesson under the new id: every stored key, "id" replaced.
LessonRecord lessonCopy(const LessonRecord& data, std::string_view newID);
// A new lesson id: a random UUID, lower case.
std::string newLessonID();

// The paths ("groepen/…", "lesgroepen/…") of the lesson's "gedeeldMetGroepen" references.
std::set<std::string> lessonSharedPaths(const LessonRecord& data);
// The share record: the id, the chosen paths sorted as references in `database`, and the stored staff
// list when it is a list of references, else the own staff record when there is one, else empty.
LessonRecord lessonShareRecord(std::string_view id, const std::set<std::string>& chosen, const LessonRecord& data,
                               const std::optional<std::string>& ownStaffID, std::string_view database);

// The entries of the lesson menu for a set of ids; the first three only for one id of a listed lesson.
enum class LessonAction { share, copy, copyID, publish, draft, remove };
std::vector<LessonAction> lessonMenu(const std::set<std::string>& ids, const LessonList& list);

} // namespace Korvane::Admin
