// Who sees what in the assistants library: roles, visible items and the rights to manage, copy, hide or convert.

#include "Korvane/Assistants/Library/AssistantsModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/AssistantListOrder.h"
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

// Answers what the signed-in user may see and do in the library, from the roles and session in
// environment_ and the fields of each item's record. The visible methods narrow the loaded lists
// by search text, two of them also by filter, and return pointers into the model's own vectors, so
// a result is good only until those vectors change. The right checks change nothing and run their
// tests in a fixed order, where an early refusal beats a later grant. Both halves rest on the same
// few role helpers.
bool hasRole(const std::vector<std::string>& roles, std::string_view role) { return std::ranges::find(roles, role) != roles.end(); }

// One of these four roles is enough, whatever else the list holds.
bool anyStaffRole(const std::vector<std::string>& roles)
{
    return hasRole(roles, "medewerker") || hasRole(roles, "admin") || hasRole(roles, "badmin") || hasRole(roles, "super");
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back:
// "scholen/a1" gives "a1", and so does "a1".
std::string lastSegment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace

bool AssistantsModel::isStudentOnly() const { return isStudentOnly(environment_.context.roles()); }

// A staff role outweighs leerling: {leerling} gives true, {leerling, admin} gives false. An empty
// list gives false too, so a false answer does not prove that the user is staff.
bool AssistantsModel::isStudentOnly(const std::vector<std::string>& roles) { return hasRole(roles, "leerling") && !anyStaffRole(roles); }

// Not the plain opposite of isStudentOnly: a user with neither leerling nor a staff role gets
// false from both.
bool AssistantsModel::isStaff() const { return !isStudentOnly() && anyStaffRole(environment_.context.roles()); }

// All three conditions must hold. An admin without the medewerker role gets false, even in a
// school edition.
bool AssistantsModel::lessonsAvailable() const
{
    return environment_.edition.isSchool() && hasRole(environment_.context.roles(), "medewerker") && environment_.context.isDocent();
}

// Folds an item's text on first use and answers from the cache after that, so typing in the search
// field does not fold each item again. The key is the item's address and not its id: an entry is
// right only while that item stays unchanged at that place, so replacing a list means dropping its
// entries.
const std::string& AssistantsModel::foldedSearchText(const AssistantItem& item)
{
    if (const auto found = foldedSearch_.find(&item); found != foldedSearch_.end()) return found->second;
    return foldedSearch_.emplace(&item, SearchQuery::foldedSearchText(item)).first->second;
}

// Keeps the input order. The result points into items, so it must be given a list that outlives
// the result, not a temporary.
AssistantItemRefs AssistantsModel::matching(const std::vector<AssistantItem>& items, std::string_view search)
{
    const SearchQuery query(search);
    AssistantItemRefs kept;
    // With an empty query the folding is skipped altogether, and each item is kept.
    for (const auto& item : items)
        if (query.isEmpty() || query.matchesFolded(foldedSearchText(item))) kept.push_back(&item);
    return kept;
}

// Hidden ids are looked up once and applied to assistants only; a role stays visible even if its
// id is among them. Favourites serve twice, as a filter and as a key for the final sort.
AssistantItemRefs AssistantsModel::visibleAssistants(AssistantFilter filter, std::string_view search)
{
    const auto hidden = hiddenAssistantIDs();
    const auto favorites = favoriteAssistantIDs();
    const bool studentOnly = isStudentOnly();
    const SearchQuery query(search);
    const auto& uid = environment_.context.uid;
    // Tests the filter first and the search text last, so text is folded only for items that pass
    // the filter.
    const auto keeps = [&](const AssistantItem& item) {
        const bool role = item.kind == AssistantItem::Kind::role;
        switch (filter) {
        case AssistantFilter::all: break;
        case AssistantFilter::favorites:
            if (!favorites.contains(item.recordID)) return false;
            break;
        case AssistantFilter::mine:
            if (!AssistantItem::isMine(item.kind, item.data, uid)) return false;
            break;
        case AssistantFilter::shared:
            // Shared is what remains once roles, own items and organisation-wide items are taken
            // out. The filters are no strict division: an own item that is organisation-wide shows
            // under both mine and organization, but not here.
            if (role || AssistantItem::isMine(item.kind, item.data, uid) || AssistantItem::isOrganizationWide(item.data, studentOnly)) return false;
            break;
        case AssistantFilter::organization:
            if (role || !AssistantItem::isOrganizationWide(item.data, studentOnly)) return false;
            break;
        }
        return query.isEmpty() || query.matchesFolded(foldedSearchText(item));
    };
    AssistantItemRefs kept;
    for (const auto& item : assistants_)
        if (!hidden.contains(item.recordID) && keeps(item)) kept.push_back(&item);
    // Roles can show under these three filters only, so the loop is skipped for the other two.
    // They join before the sort and so mix with the assistants instead of trailing them.
    if (filter == AssistantFilter::all || filter == AssistantFilter::mine || filter == AssistantFilter::favorites)
        for (const auto& item : roles_)
            if (keeps(item)) kept.push_back(&item);
    return AssistantItem::sortedByFavoritesOrderName(std::move(kept), favorites, assistantOrder(), names_);
}

AssistantItemRefs AssistantsModel::visibleDrafts(AssistantFilter filter, std::string_view search)
{
    // The other filters give an empty list rather than the drafts unfiltered.
    if (filter != AssistantFilter::all && filter != AssistantFilter::mine) return {};
    // Kept in name order as they arrive; the search keeps that order.
    return matching(drafts_, search);
}

AssistantItemRefs AssistantsModel::visibleLessons(std::string_view search)
{
    return AssistantItem::sortedByFavoritesOrderName(matching(lessons_, search), favoriteLessonIDs(), lessonOrder(), names_);
}

AssistantItemRefs AssistantsModel::visibleWorkflows(std::string_view search)
{
    return AssistantItem::sortedByOrderRecency(matching(workflows_, search), workflowOrder());
}

// Gives a copy, so the caller may hold it after the lists have been reloaded. An empty tag and a
// tag that matches nothing both give nullopt.
std::optional<AssistantItem> AssistantsModel::itemForTag(const std::optional<std::string>& tag) const
{
    if (!tag) return std::nullopt;
    // The lists are searched in this order and the first match wins.
    for (const auto* list : {&assistants_, &drafts_, &roles_, &lessons_, &workflows_})
        for (const auto& item : *list)
            if (item.id() == *tag) return item;
    return std::nullopt;
}

// Starts with the session's own school and adds the schools the profile refers to. The same id can
// occur twice, which does no harm to the membership test in canManage. Entries that are no
// reference are skipped.
std::vector<std::string> AssistantsModel::userSchoolIDs() const
{
    std::vector<std::string> out;
    const auto& session = environment_.context.session;
    if (session.schoolID) out.push_back(*session.schoolID);
    if (!session.profile) return out;
    const auto* list = member(*session.profile, "alleVestigingen");
    if (!list || !list->arrayValue()) return out;
    for (const auto& entry : *list->arrayValue())
        if (const auto* reference = entry.referenceValue()) out.push_back(lastSegment(reference->path));
    return out;
}

// Gives nullopt when there is no profile, no id, or an id that is no string; callers then leave
// out their comparison with the own profile.
std::optional<std::string> AssistantsModel::profileID() const
{
    const auto& profile = environment_.context.session.profile;
    const auto* id = profile ? member(*profile, "id") : nullptr;
    return id && id->stringValue() ? std::optional(*id->stringValue()) : std::nullopt;
}

// The order of the tests matters. Tenant and preset refuse before the super role is looked at, so
// even super cannot manage an item of another tenant or one with a preset id.
bool AssistantsModel::canManage(const AssistantItem& item) const
{
    using Kind = AssistantItem::Kind;
    const auto& uid = environment_.context.uid;
    if (item.kind == Kind::role) return true;
    if (item.kind == Kind::lesson) return item.meta() == uid;
    const auto* meta = member(item.data, "_fl_meta_");
    const auto* locale = meta && meta->mapValue() ? member(*meta->mapValue(), "locale") : nullptr;
    // Only a locale that is present and different refuses; a record without one goes on to the
    // next tests.
    if (locale && locale->stringValue() && *locale->stringValue() != environment_.context.tenant.tenant) return false;
    // An empty presetId counts as none. copyRecord writes "" there, so a copy of a preset item is
    // not refused here.
    if (const auto* preset = member(item.data, "presetId"); preset && preset->stringValue() && !preset->stringValue()->empty())
        return false;
    const auto roles = environment_.context.roles();
    if (hasRole(roles, "super")) return true;
    const auto owner = item.ownership();
    // Must come before the ownership branches: a student-only user manages nothing but own
    // personal assistants, so a workflow is refused whoever made it.
    if (isStudentOnly()) return item.kind == Kind::assistant && owner == "personal" && item.meta() == uid;
    if (owner == "board") return hasRole(roles, "badmin");
    // badmin covers each school, admin only the schools in userSchoolIDs. For an admin with
    // schools {a, b}, an item owned by b passes, and one owned by c or without an owner school
    // does not.
    if (owner == "school") {
        if (hasRole(roles, "badmin")) return true;
        if (!hasRole(roles, "admin")) return false;
        const auto school = item.ownerSchoolID();
        const auto schools = userSchoolIDs();
        return school && std::ranges::find(schools, *school) != schools.end();
    }
    // Any other ownership, personal included, leaves the item to the user whose uid matches.
    return item.meta() == uid;
}

bool AssistantsModel::canCopy(const AssistantItem& item) const
{
    return item.kind == AssistantItem::Kind::assistant && !isStudentOnly() && item.status() != "review" && canCreate_;
}

// Only items that reached the user by name or through a group can be hidden. Own items cannot, and
// neither can an item whose only sharing is organisation-wide.
bool AssistantsModel::canHide(const AssistantItem& item) const
{
    if (item.kind != AssistantItem::Kind::assistant || item.meta() == environment_.context.uid) return false;
    // Entries that are no reference are skipped one by one, whereas sharingSummary drops the whole
    // list on such an entry.
    const auto references = [&](std::string_view key) {
        std::vector<std::string> ids;
        const auto* list = member(item.data, key);
        if (!list || !list->arrayValue()) return ids;
        for (const auto& entry : *list->arrayValue())
            if (const auto* reference = entry.referenceValue()) ids.push_back(lastSegment(reference->path));
        return ids;
    };
    // Without a profile id the personal lists cannot be matched, but the group test below still
    // applies.
    if (const auto profile = profileID()) {
        for (const auto key : {"gedeeldMetMedewerkers", "gedeeldMetLeerlingen"}) {
            const auto ids = references(key);
            if (std::ranges::find(ids, *profile) != ids.end()) return true;
        }
    }
    const auto& session = environment_.context.session;
    for (const auto& group : references("gedeeldMetGroepen"))
        if (hasRole(session.memberGroupIDs, group) || hasRole(session.lessonGroupIDs, group)) return true;
    return false;
}

// Asks more than canCopy: the item must be personal, made by this user and no voice chatbot, and
// the user must be staff.
bool AssistantsModel::canConvertToWorkflow(const AssistantItem& item) const
{
    return item.kind == AssistantItem::Kind::assistant && !item.isVoiceChatbot() && item.ownership() == "personal" &&
           item.meta() == environment_.context.uid && canCreate_ && isStaff();
}

} // namespace Korvane
