// The signed-in user's roles from the claims, role views and initials.

#include "Korvane/Session/SignedInContext.h"

#include <algorithm>
#include <array>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace Korvane {

namespace {

// A claim that is missing counts as false.
bool claimIsTrue(const Record& claims, std::string_view key)
{
    auto it = claims.find(key);
    return it != claims.end() && it->second.boolValue() == true;
}

bool contains(const std::vector<std::string>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Keeps the remaining roles in their original order, including any duplicates.
std::vector<std::string> without(const std::vector<std::string>& roles, std::initializer_list<std::string_view> removed)
{
    std::vector<std::string> kept;
    for (const std::string& role : roles)
        if (std::find(removed.begin(), removed.end(), role) == removed.end()) kept.push_back(role);
    return kept;
}

} // namespace

std::string_view SignedInContext::rawValue(RoleView view)
{
    switch (view) {
    case RoleView::none: return "none";
    case RoleView::medewerker: return "medewerker";
    case RoleView::schoolAdmin: return "schoolAdmin";
    }
    // Reached only by a value outside the enumerators, for instance one made with a cast.
    return "none";
}

// Compares with the output of `rawValue`, so the two directions cannot drift apart. A new view
// must be added to this list to be recognised. The match is case-sensitive.
std::optional<SignedInContext::RoleView> SignedInContext::roleViewFromRawValue(std::string_view raw)
{
    for (const auto view : {RoleView::none, RoleView::medewerker, RoleView::schoolAdmin})
        if (rawValue(view) == raw) return view;
    return std::nullopt;
}

// Derives the effective roles from `realRoles` on each call and never changes them, so leaving a
// view restores the original list.
std::vector<std::string> SignedInContext::roles() const
{
    switch (viewAs) {
    case RoleView::none: return realRoles;
    case RoleView::medewerker: {
        auto result = without(realRoles, {"admin", "badmin", "super", "leerling"});
        if (!contains(realRoles, "medewerker")) result.emplace_back("medewerker");
        return result;
    }
    case RoleView::schoolAdmin: {
        // Real roles "super" and "docent" become "docent", "admin", "medewerker". Checking
        // `realRoles` for what to add works because neither added role is among those removed.
        auto result = without(realRoles, {"badmin", "super", "leerling"});
        for (std::string_view role : {"admin", "medewerker"})
            if (!contains(realRoles, role)) result.emplace_back(role);
        return result;
    }
    }
    return realRoles;
}

// Follows the view: false for an administrator viewing as "medewerker", true when viewing as
// school administrator, since `roles` then adds "admin".
bool SignedInContext::isAdmin() const
{
    const auto effective = roles();
    return contains(effective, "admin") || contains(effective, "badmin") || contains(effective, "super");
}

// Read from the profile, so the chosen view does not affect it. Without a profile it is false.
bool SignedInContext::isDocent() const
{
    return session.profile && claimIsTrue(*session.profile, "isDocent");
}

// Takes the first character of the first two words, where space, dot and @ separate words.
// "help.desk" gives "HD", a single word gives one letter, and no name or address gives an empty
// string.
std::string SignedInContext::initials() const
{
    const std::string& source = displayName.empty() ? email : displayName;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
    icu::UnicodeString letters;
    bool atWordStart = true;
    int words = 0;
    for (int32_t i = 0; i < text.length() && words < 2;) {
        const UChar32 c = text.char32At(i);
        // Steps by whole code points, so a character stored as two UTF-16 units is not cut in
        // half.
        i += U16_LENGTH(c);
        if (c == ' ' || c == '.' || c == '@') {
            atWordStart = true;
            continue;
        }
        if (atWordStart) {
            letters.append(c);
            ++words;
            atWordStart = false;
        }
    }
    // The root locale makes the result independent of the system language; Turkish rules, for
    // example, would turn "i" into a dotted capital.
    letters.toUpper(icu::Locale::getRoot());
    std::string out;
    letters.toUTF8String(out);
    return out;
}

// Looks at the real claims, not the viewed ones, so a user who is already in a view can still
// switch to another.
bool SignedInContext::canViewAsMedewerker() const
{
    return claimIsTrue(realClaims, "admin") || claimIsTrue(realClaims, "badmin");
}

bool SignedInContext::canViewAsSchoolAdmin() const
{
    return claimIsTrue(realClaims, "badmin") || claimIsTrue(realClaims, "super");
}

// Returns a changed copy and leaves this context alone. A view the user may not take gives the
// same result as `none`: the real claims and no view.
SignedInContext SignedInContext::withViewAs(RoleView view) const
{
    SignedInContext copy = *this;
    const bool allowed = view == RoleView::none || (view == RoleView::medewerker && canViewAsMedewerker()) ||
                         (view == RoleView::schoolAdmin && canViewAsSchoolAdmin());
    // Starting from the real claims keeps a switch from one view to another from building on the
    // earlier view's overrides.
    copy.claims = realClaims;
    if (!allowed || view == RoleView::none) {
        copy.viewAs = RoleView::none;
        return copy;
    }
    copy.viewAs = view;
    const bool schoolAdmin = view == RoleView::schoolAdmin;
    // Only these five role claims are replaced; others keep their real values. They mirror what
    // `roles` derives from `viewAs`, so a change to one needs the same change in the other.
    copy.claims["admin"] = schoolAdmin;
    copy.claims["badmin"] = false;
    copy.claims["medewerker"] = true;
    copy.claims["leerling"] = false;
    copy.claims["super"] = false;
    return copy;
}

} // namespace Korvane
