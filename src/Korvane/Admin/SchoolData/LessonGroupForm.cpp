// The lesson groups list's search and login codes, and its editor's form, without widgets.

#include "Korvane/Admin/SchoolData/LessonGroupForm.h"

#include "Korvane/Admin/SchoolData/LessonGroupRules.h"
#include "Korvane/Localisation/Utf8Text.h"

#include "DesktopCore/TextMeasures.h"

#include <QString>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The fallback counts where recordTextAt finds no text under the key; for a stored group without
// "schooljaar" the form thus gets the current year.
std::string textOr(const Record& data, std::string_view key, std::string fallback)
{
    const auto* text = recordTextAt(data, key);
    return text ? *text : std::move(fallback);
}

// Entries that are no references, or from which referenceID gets no id, are passed over instead of
// failing the read. The set drops repeats and keeps the ids sorted, so the form later sends a list
// without duplicates, which prepareLessonGroupSave insists on.
std::set<std::string> referenceIDs(const Record& data, std::string_view key)
{
    std::set<std::string> ids;
    const auto found = data.find(key);
    if (found == data.end() || !found->second.arrayValue()) return ids;
    for (const auto& entry : *found->second.arrayValue())
        if (entry.referenceValue())
            if (auto id = referenceID(&entry)) ids.insert(std::move(*id));
    return ids;
}

// The ids go out as plain texts; prepareLessonGroupSave turns them into document references, so
// the form needs no database.
AnyValue idList(const std::set<std::string>& ids)
{
    AnyValue::Array list;
    for (const auto& id : ids) list.emplace_back(id);
    return AnyValue(std::move(list));
}

} // namespace

bool lessonGroupMatchesSearch(const AdminManagedRecord& group, std::string_view query)
{
    const auto trimmed = qt(query).trimmed();
    // The query is trimmed before this test, so one made of spaces also passes every group.
    if (trimmed.isEmpty()) return true;
    // A group without a year is searched as if its year were empty, which no remaining query can
    // match. The query " 2024 " finds the year "2024/2025".
    return qt(recordName(group.data, group.id)).contains(trimmed, Qt::CaseInsensitive) ||
           qt(textOr(group.data, "schooljaar", {})).contains(trimmed, Qt::CaseInsensitive);
}

bool lessonGroupUsesLoginCode(const Record& group)
{
    const auto found = group.find("inlogcode");
    // A value that is not a boolean yields no boolean and so differs from false: it counts as on,
    // just as a missing field does.
    return found == group.end() || found->second.boolValue() != false;
}

bool lessonGroupShowsLoginCode(const Record& group)
{
    const auto status = valueAtDottedPath(group, "_fl_meta_.status");
    return lessonGroupUsesLoginCode(group) && status && status->stringValue() && *status->stringValue() == "publish";
}

std::vector<std::string> lessonGroupCodeIDs(const std::vector<AdminManagedRecord>& groups)
{
    std::vector<std::string> ids;
    for (const auto& group : groups)
        if (lessonGroupUsesLoginCode(group.data)) ids.push_back(group.id);
    return ids;
}

bool lessonGroupAllows(bool ownLessonMode, const std::optional<Record>& permissions, std::string_view userID, std::string_view action,
                       const Record* group)
{
    if (!ownLessonMode) return true;
    // Left empty when the permissions, the tenant, "lesgroep" or the action is missing or the last
    // is no map; recordPermissionAllows then decides on an empty permission.
    Record permission;
    if (permissions) {
        const AnyValue all(*permissions);
        const auto* tenant = all["tenant"];
        const auto* lessonGroup = tenant ? (*tenant)["lesgroep"] : nullptr;
        const auto* allowed = lessonGroup ? (*lessonGroup)[action] : nullptr;
        if (allowed && allowed->mapValue()) permission = *allowed->mapValue();
    }
    // Two cases must stay apart: without a record the user counts as creator, as for a group about
    // to be made, but a record whose "createdBy" is missing or no text has no creator, and must
    // not fall back to the user.
    std::optional<std::string> creator = std::string(userID);
    if (group) {
        const auto stored = valueAtDottedPath(*group, "_fl_meta_.createdBy");
        creator = stored && stored->stringValue() ? std::optional<std::string>(*stored->stringValue()) : std::nullopt;
    }
    return recordPermissionAllows(permission, userID, creator);
}

LessonGroupForm LessonGroupForm::of(const AdminManagedRecord& group, std::int64_t nextOrder, std::string_view currentYear,
                                    std::string_view ownTeacherID)
{
    const auto& data = group.data;
    LessonGroupForm form;
    // An empty record is the sign of a new group, here as in prepareLessonGroupSave.
    form.creating = data.empty();
    form.name = textOr(data, "naam", {});
    form.year = textOr(data, "schooljaar", std::string(currentYear));
    form.order = nextOrder;
    if (const auto found = data.find("order"); found != data.end())
        if (const auto number = found->second.numberValue(); number && *number > -1e15 && *number < 1e15)
            form.order = static_cast<std::int64_t>(*number);
    if (const auto found = data.find("inlogcode"); found != data.end() && found->second.boolValue())
        form.loginCode = *found->second.boolValue();
    if (const auto status = valueAtDottedPath(data, "_fl_meta_.status"); status && status->stringValue())
        form.status = *status->stringValue();
    form.teachers = referenceIDs(data, "medewerkers");
    // Applies to a new group alone; opening an existing one must not replace its stored teachers.
    if (form.creating && !ownTeacherID.empty()) form.teachers = {std::string(ownTeacherID)};
    form.students = referenceIDs(data, "leerlingen");
    // The dereference relies on the check before it, which passes just for the texts "eduv" and
    // "somtoday".
    if (isSynchronisedLessonGroup(data)) form.syncSource = *recordTextAt(data, "oorsprong");
    return form;
}

void LessonGroupForm::choosePurpose(Purpose chosen)
{
    purpose = chosen;
    loginCode = chosen == Purpose::loginCode;
    // The pupils are dropped for good: switching back to Purpose::students starts with an empty
    // choice.
    if (loginCode) students.clear();
}

bool LessonGroupForm::canSave() const
{
    // A synchronised group skips these checks because changes() leaves the same fields out. For
    // others "2024/2025" has the 9 characters needed, while "2024/25" has 7 and blocks the save.
    if (!syncSource) {
        if (qt(name).trimmed().isEmpty() || DesktopCore::graphemeCount(year) < LessonGroupLimits::minYearLength || teachers.empty())
            return false;
    }
    if (creating && purpose == Purpose::unchosen) return false;
    return order >= 0 && order <= LessonGroupLimits::maxOrder;
}

Record LessonGroupForm::changes() const
{
    Record values{{"order", AnyValue(order)}, {"inlogcode", AnyValue(loginCode)}, {"status", AnyValue(status)}};
    // For a synchronised group these keys must be absent, not merely unchanged:
    // prepareLessonGroupSave refuses the whole save when one of them is sent.
    if (!syncSource) {
        values["naam"] = AnyValue(name);
        values["schooljaar"] = AnyValue(year);
        values["medewerkers"] = idList(teachers);
        values["leerlingen"] = idList(students);
    }
    return values;
}

} // namespace Korvane::Admin
