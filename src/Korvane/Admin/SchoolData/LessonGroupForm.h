// The lesson groups list and its editor's form, without widgets.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include <set>
#include <string>
#include <vector>

// The lesson groups list and its editor's form, without widgets. Pure; any thread.
namespace Korvane::Admin {

// The name ("naam", else the id) or the school year contains the trimmed query, case ignored; an
// empty query passes every group.
bool lessonGroupMatchesSearch(const AdminManagedRecord& group, std::string_view query);
// Login codes are on unless "inlogcode" is stored as false.
bool lessonGroupUsesLoginCode(const Record& group);
// A published group with login codes shows its code.
bool lessonGroupShowsLoginCode(const Record& group);
// The groups whose codes are asked for, in list order.
std::vector<std::string> lessonGroupCodeIDs(const std::vector<AdminManagedRecord>& groups);

// Whether the console may "create", "update" or "delete" a lesson group: always outside a teacher's
// own-lesson mode; in it, the session's "tenant" → "lesgroep" → action permission for the user and
// the record's creator (the user when no record is given).
bool lessonGroupAllows(bool ownLessonMode, const std::optional<Record>& permissions, std::string_view userID, std::string_view action,
                       const Record* group = nullptr);

struct LessonGroupForm {
    enum class Purpose { unchosen, students, loginCode };
    std::string name;
    std::string year;
    std::int64_t order = 0;
    Purpose purpose = Purpose::unchosen;
    bool loginCode = true;
    std::string status = "publish";
    std::set<std::string> teachers;
    std::set<std::string> students;
    // "eduv" or "somtoday": its name, year and members belong to that system.
    std::optional<std::string> syncSource;
    bool creating = false;

    // From the stored group: a missing year is the current one, a missing order `nextOrder`, a new
    // group of a teacher in own-lesson mode starts with that teacher.
    static LessonGroupForm of(const AdminManagedRecord& group, std::int64_t nextOrder, std::string_view currentYear,
                              std::string_view ownTeacherID = {});
    // A chosen purpose sets the login-code flag; login codes empty the chosen pupils.
    void choosePurpose(Purpose chosen);
    // A name, a year of 9 characters and a teacher unless synchronised; a purpose for a new group; an order in range.
    bool canSave() const;
    // What the save sends: order, login code and status always; name, year and the member ids
    // (sorted) unless synchronised.
    Record changes() const;
};

} // namespace Korvane::Admin
