// Who is signed in, to which tenant and school, with which roles.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Session/LoginRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// A stored record: a string-keyed map of values as the document database holds it.
using Record = DesktopCore::AnyValue::Map;

// The organisation context of the signed-in user, loaded by the account lookup.
struct SchoolSession {
    Record tenant;
    std::optional<Record> account;
    std::optional<Record> permissions;
    std::optional<Record> profile;
    std::optional<std::string> schoolID;
    std::vector<std::string> allSchoolIDs;
    std::optional<Record> school;
    std::vector<Record> groups;
    std::vector<std::string> memberGroupIDs;
    std::vector<std::string> lessonGroupIDs;
    std::vector<Record> subjects;
};

// Who is signed in, to which tenant and school, with which claims and roles, seen through which
// role view. An immutable value: a role view or a reload of the school context makes a new one.
struct SignedInContext {
    enum class RoleView { none, medewerker, schoolAdmin };
    static std::string_view rawValue(RoleView view);
    // Exactly "none", "medewerker" or "schoolAdmin" (letter case counts); none for anything else.
    static std::optional<RoleView> roleViewFromRawValue(std::string_view raw);

    std::string uid;
    std::string email;
    std::string displayName;
    std::optional<std::string> photoURL;
    LoginTenant tenant;
    LoginIdentity identity;
    SchoolSession session;
    Record claims;
    Record realClaims;
    RoleView viewAs = RoleView::none;
    bool anonymous = false;
    std::vector<std::string> realRoles;

    // The effective roles under the role view; computed on every call.
    std::vector<std::string> roles() const;
    bool isAdmin() const;
    // The profile's "isDocent" is the Boolean true.
    bool isDocent() const;
    // Up to two upper-case letters for avatars.
    std::string initials() const;
    bool canViewAsMedewerker() const;
    bool canViewAsSchoolAdmin() const;
    // A copy with the view applied; a view the real claims do not allow gives no view.
    SignedInContext withViewAs(RoleView view) const;
};

} // namespace Korvane

// By the raw value, as the role view's own hash.
template <> struct std::hash<Korvane::SignedInContext::RoleView> {
    std::size_t operator()(Korvane::SignedInContext::RoleView view) const noexcept
    {
        return std::hash<std::string_view>{}(Korvane::SignedInContext::rawValue(view));
    }
};
