// Reading a teacher's groups from their records, and the rules on roles, names and school years.

#include "Korvane/Groups/TeacherGroup.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <set>

namespace Korvane {
namespace {

// Turns stored group records into TeacherGroup values and answers the rules on roles, publication,
// school years and person names. Field reads go through two private helpers: one yields a record's
// string or null, the other cuts an identifier out of a reference path. fromRecord builds a single
// group, and activeGroups runs it over a list, filters the results and orders them with
// precedesAsName. The functions here change none of their inputs; the one thing kept between calls
// is a collator per thread.
const std::string* text(const GroupRecord& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : found->second.stringValue();
}

// A path without a slash comes back whole, so "groepen/g7" and "g7" both give "g7". The result is
// a view into `path` and must not outlive it.
std::string_view lastSegment(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string_view TeacherGroup::rawValue(Kind kind) { return kind == Kind::home ? "groep" : "lesgroep"; }

std::optional<TeacherGroup> TeacherGroup::fromRecord(const GroupRecord& record, Kind kind, std::vector<std::string> studentIDs)
{
    const auto* id = text(record, "id");
    if (!id || id->empty()) return std::nullopt;
    TeacherGroup group;
    group.id = *id;
    const auto* name = text(record, "naam");
    // A missing or empty name falls back to the identifier, so a group always has a text to show
    // and to sort by.
    group.name = name && !name->empty() ? *name : *id;
    group.kind = kind;
    if (const auto* year = text(record, "schooljaar")) group.schoolYear = *year;
    group.studentIDs = std::move(studentIDs);
    if (const auto order = record.find("order"); order != record.end()) {
        // A value that also reads as a Boolean is not taken as a number. Such a group keeps the
        // default maximum and sorts behind the numbered ones.
        if (const auto number = order->second.numberValue(); number && order->second.boolValue() == std::nullopt)
            group.order = *number;
    }
    if (kind == Kind::lesson) {
        const auto code = record.find("inlogcode");
        const auto flag = code == record.end() ? std::nullopt : code->second.boolValue();
        // A missing field and one that is not a Boolean both count as true here; an explicit false
        // is what turns the code off. Home groups skip this block and keep false.
        group.hasLoginCode = flag.value_or(true);
    }
    return group;
}

bool precedesAsName(const std::string& a, const std::string& b)
{
    // One collator per thread, made at the first comparison and reused through a whole sort. The
    // system locale is read at that moment, so a later change of it does not reach a thread that
    // has already sorted.
    static thread_local QCollator collator = [] {
        // The C locale compares code points; names sort as the interface's languages sort them.
        const auto system = QLocale::system();
        QCollator made(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        // Digit runs compare as numbers: "Klas 2" comes before "Klas 10", which a plain text
        // comparison would turn round.
        made.setNumericMode(true);
        return made;
    }();
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
}

std::optional<std::vector<std::string>> referenceIDs(const DesktopCore::AnyValue* value)
{
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& element : *list) {
        const auto* reference = element.referenceValue();
        // One element that is not a reference voids the whole list, so a caller never gets a
        // partial one. An empty list is different: it gives an empty vector, not none.
        if (!reference) return std::nullopt;
        ids.emplace_back(lastSegment(reference->path));
    }
    return ids;
}

namespace GroupsPolicy {

std::vector<TeacherGroup> activeGroups(const std::vector<GroupRecord>& records,
                                       const std::vector<std::string>& memberGroupIDs,
                                       const std::vector<std::string>& profileGroupIDs, bool includeAll)
{
    // Both lists go into one set, so a group named in either is allowed and naming it twice
    // changes nothing.
    std::set<std::string, std::less<>> allowed(memberGroupIDs.begin(), memberGroupIDs.end());
    allowed.insert(profileGroupIDs.begin(), profileGroupIDs.end());
    std::vector<TeacherGroup> groups;
    for (const auto& record : records) {
        // Compares an optional with false: a record without the field, or with a value that is no
        // Boolean, stays in.
        if (const auto active = record.find("isActive"); active != record.end() && active->second.boolValue() == false)
            continue;
        auto group = TeacherGroup::fromRecord(record, TeacherGroup::Kind::home);
        if (!group) continue;
        if (!includeAll && !allowed.contains(group->id)) continue;
        groups.push_back(std::move(*group));
    }
    // Orders 2, none and 1 come out as 1, 2, none. Groups equal in both order and name keep the
    // order of their records, because the sort is stable.
    std::stable_sort(groups.begin(), groups.end(), [](const TeacherGroup& a, const TeacherGroup& b) {
        if (a.order != b.order) return a.order < b.order;
        return precedesAsName(a.name, b.name);
    });
    return groups;
}

bool hasAdminRole(const std::vector<std::string>& roles)
{
    return std::ranges::any_of(roles, [](const std::string& role) { return role == "admin" || role == "badmin" || role == "super"; });
}

bool canUseGroups(const std::vector<std::string>& roles, const std::optional<GroupRecord>& profile)
{
    // Asked first, so an admin passes even when there is no profile. For others both the role and
    // the profile are required before "isDocent" is looked at.
    if (hasAdminRole(roles)) return true;
    if (std::ranges::find(roles, "medewerker") == roles.end() || !profile) return false;
    const auto docent = profile->find("isDocent");
    return docent != profile->end() && docent->second.boolValue() == true;
}

bool isPublishedDocument(const GroupRecord& record, std::string_view schema, std::string_view locale)
{
    const auto meta = record.find("_fl_meta_");
    const auto* map = meta == record.end() ? nullptr : meta->second.mapValue();
    if (!map) return false;
    // A missing field or one that is not a string fails the comparison, so the four conditions
    // hold only when each field is present and equal.
    const auto is = [map](std::string_view key, std::string_view expected) {
        const auto* value = text(*map, key);
        return value && *value == expected;
    };
    return is("locale", locale) && is("env", "production") && is("schema", schema) && is("status", "publish");
}

} // namespace GroupsPolicy

std::string schoolYearText(std::chrono::year_month_day date)
{
    const int year = static_cast<int>(date.year());
    // August opens a new school year: July 2024 gives 2023 and "2023/2024", August 2024 gives 2024
    // and "2024/2025". The day plays no part.
    const int start = static_cast<unsigned>(date.month()) >= 8 ? year : year - 1;
    return std::to_string(start) + "/" + std::to_string(start + 1);
}

std::string personName(const GroupRecord& record)
{
    std::string joined;
    for (const auto* key : {"voornaam", "tussenvoegsel", "achternaam"}) {
        const auto* part = text(record, key);
        if (!part || part->empty()) continue;
        // The space is added only between parts that are there, so "Jan", "" and "Berg" give "Jan
        // Berg" with a single space.
        if (!joined.empty()) joined += ' ';
        joined += *part;
    }
    if (!joined.empty()) return joined;
    if (const auto* name = text(record, "naam")) return *name;
    if (const auto* email = text(record, "email")) return *email;
    return {};
}

std::string trimmedField(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    // Without this return a blank text would reach substr with a start past its end, which throws.
    // For "  a b" and a tab, first is 2 and last is 4, so 3 characters remain: "a b".
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Uses the same two characters as trimmedField, so a field is blank exactly when its trimmed form
// is empty. A line break counts as content in both.
bool isBlankField(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

} // namespace Korvane
