// One of a teacher's groups as its record gives it, and the rules the group screens share on those records.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

using GroupRecord = DesktopCore::AnyValue::Map;

// One of a teacher's groups: a school's home group ("groepen") or a lesson group ("lesgroepen").
struct TeacherGroup {
    enum class Kind { home, lesson };
    // "groep" and "lesgroep", as stored.
    static std::string_view rawValue(Kind kind);

    std::string id;
    std::string name;
    Kind kind = Kind::home;
    std::string schoolYear;
    std::vector<std::string> studentIDs;
    // Groups without an order sort last.
    double order = std::numeric_limits<double>::max();
    bool hasLoginCode = false;

    // None without a non-empty "id". A lesson group has a login code unless "inlogcode" is false.
    static std::optional<TeacherGroup> fromRecord(const GroupRecord& record, Kind kind,
                                                  std::vector<std::string> studentIDs = {});

    friend bool operator==(const TeacherGroup&, const TeacherGroup&) = default;
};

namespace GroupsPolicy {
// The active home groups of the records ("isActive" false drops one), all of them with
// `includeAll`, else those named in either list; by order, then by name as a file browser sorts.
std::vector<TeacherGroup> activeGroups(const std::vector<GroupRecord>& records,
                                       const std::vector<std::string>& memberGroupIDs,
                                       const std::vector<std::string>& profileGroupIDs, bool includeAll);
// "admin", "badmin" or "super", exactly.
bool hasAdminRole(const std::vector<std::string>& roles);
// An admin, or a "medewerker" whose profile's "isDocent" is the Boolean true.
bool canUseGroups(const std::vector<std::string>& roles, const std::optional<GroupRecord>& profile);
// "_fl_meta_" of the locale, environment "production", the schema and status "publish".
bool isPublishedDocument(const GroupRecord& record, std::string_view schema, std::string_view locale);
} // namespace GroupsPolicy

// The school year a date falls in: "2025/2026" from 1 August 2025 to 31 July 2026.
std::string schoolYearText(std::chrono::year_month_day date);
// "voornaam", "tussenvoegsel" and "achternaam" joined; else "naam"; else "email"; else empty.
std::string personName(const GroupRecord& record);
// Blank for the group forms: nothing but spaces and tabs.
bool isBlankField(std::string_view text);
// Without spaces and tabs at both ends.
std::string trimmedField(std::string_view text);

// True when `a` sorts before `b` as a file browser sorts names (case-insensitive, digit runs by value).
bool precedesAsName(const std::string& a, const std::string& b);

// The document identifiers of a list of references; none when the value is anything else.
std::optional<std::vector<std::string>> referenceIDs(const DesktopCore::AnyValue* value);

} // namespace Korvane
