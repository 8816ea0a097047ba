// How the signed-in user's organisation context is read from the backend.

#include "Korvane/Session/FirebaseAccountService.h"

#include "DesktopCore/Log.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Session/RoleRights.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <future>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FilterOperator;
using CloudBackend::QuerySnapshot;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Builds a SchoolSession in three waves of backend reads, each using what the one before found:
// the tenant record and account, then the subjects and person record, then the school, its groups
// and the lesson groups. Reads within a wave run at once through std::async, and all are collected
// before their errors are looked at. Roles, tenant and account decide how far the lookup goes, so
// it can succeed early with a partly filled session. Tenant and account records come from the
// default database, the rest from the tenant's own. A staff member's school choice is also read
// from and written to the user defaults.
template <typename T> using Read = std::expected<T, BackendError>;

// The identifier of a stored reference: its last path segment.
std::string referenceID(const DesktopCore::DocumentReference& reference)
{
    // "scholen/12" gives "12"; a path without a slash is returned whole.
    const auto slash = reference.path.rfind('/');
    return slash == std::string::npos ? reference.path : reference.path.substr(slash + 1);
}

const DesktopCore::DocumentReference* referenceField(const Record& record, std::string_view key)
{
    // Null stands for a missing field as well as one that is no reference. The pointer leads into
    // the record and is valid only as long as that field is.
    const auto it = record.find(key);
    return it == record.end() ? nullptr : it->second.referenceValue();
}

// The field as a list of document references, every element one; none otherwise.
const AnyValue::Array* referenceList(const Record& record, std::string_view key)
{
    const auto it = record.find(std::string(key));
    if (it == record.end() || !it->second.arrayValue()) return nullptr;
    const auto& list = *it->second.arrayValue();
    // An empty list passes, because all_of holds for no elements. A single element that is no
    // reference discards the whole list, which lets callers dereference referenceValue() on every
    // element without a check.
    return std::all_of(list.begin(), list.end(), [](const AnyValue& v) { return v.referenceValue(); }) ? &list : nullptr;
}

bool contains(const std::vector<std::string>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string> activeIDs(const QuerySnapshot& snapshot)
{
    std::vector<std::string> ids;
    for (const auto& document : snapshot.documents) {
        // Only an explicit false drops a document; one without the field counts as active.
        const auto* active = document.get("isActive");
        if (active && active->boolValue() == false) continue;
        ids.emplace_back(document.id());
    }
    return ids;
}

// Trimmed, and lower-cased in every script: an address may hold letters beyond ASCII.
std::string lowerTrimmed(std::string_view text)
{
    const std::string_view trimmed = trimmedText(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    // The root locale keeps the result independent of the computer's language. Under Turkish rules
    // "I" would become a dotless "ı" and the address would no longer match.
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// A reply that has started is always awaited, so a failed wave never leaves a read running.
template <typename T> T await(std::optional<std::future<T>>& future, T otherwise)
{
    // The optional stays engaged after get(), so callers can still test whether a read was
    // started. The future itself is spent, so each read may be awaited only once.
    if (!future) return otherwise;
    return future->get();
}

} // namespace

FirebaseAccountService::FirebaseAccountService(DatabaseProvider databases,
                                               std::shared_ptr<CloudBackend::Functions> functions,
                                               std::shared_ptr<DesktopCore::UserDefaults> defaults)
    : databases_(std::move(databases)), functions_(std::move(functions)), defaults_(std::move(defaults))
{
}

CloudBackend::Query FirebaseAccountService::publishedQuery(const std::shared_ptr<CloudBackend::Firestore>& database,
                                                           std::string_view collection, std::string_view locale)
{
    // The schema filter must equal the collection's own name, so this suits only collections whose
    // records carry it there. Callers in this class pass the tenant key as the locale.
    return database->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(std::string(collection)))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(std::string(locale)));
}

std::string FirebaseAccountService::schoolChoiceKey(std::string_view tenant, std::string_view personID)
{
    // Tenant and person are both part of the key, so people who share one computer keep separate
    // choices.
    return "school-context:production:" + std::string(tenant) + ":" + std::string(personID);
}

std::shared_ptr<CloudBackend::Firestore> FirebaseAccountService::tenantDatabase(const LoginTenant& tenant) const
{
    // The tenant "default" maps to the unnamed database; any other tenant key is itself the
    // database name.
    return databases_(tenant.tenant == "default" ? std::nullopt : std::optional<std::string>(tenant.tenant));
}

// An error means that a required read failed or a required record is missing. A caller must not
// take success to mean that every field is filled: a session without roles holds only the tenant,
// and one of the default tenant ends after the account and its permissions.
std::expected<SchoolSession, AccountLookupError>
FirebaseAccountService::loadSchoolSession(const std::string& uid, const std::string& email, const LoginTenant& tenant,
                                          const std::vector<std::string>& roles, bool anonymous, Source source,
                                          const std::vector<std::string>& knownLessonGroupIDs) const
{
    const auto defaultDatabase = databases_(std::nullopt);
    const bool isDefaultTenant = tenant.tenant == "default";

    // Wave 1: the tenant record and the account document.
    auto tenantRead = std::async(std::launch::async, [&] {
        // Written out instead of using publishedQuery: the schema here is "tenant" while the
        // collection is "tenants", and no locale is filtered on.
        return defaultDatabase->collection("tenants")
            .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
            .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
            .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
            .where("tenantId", FilterOperator::equal, AnyValue(tenant.tenantId))
            .where("tenant", FilterOperator::equal, AnyValue(tenant.tenant))
            .limit(1)
            .get(source);
    });
    std::optional<std::future<Read<CloudBackend::DocumentSnapshot>>> accountRead;
    // Without roles no account is read, and the lookup ends after the tenant.
    if (!roles.empty())
        accountRead = std::async(std::launch::async, [&] { return defaultDatabase->document("accounts/" + uid).get(source); });

    auto tenantSnapshot = tenantRead.get();
    auto accountSnapshot = await(accountRead, Read<CloudBackend::DocumentSnapshot>(CloudBackend::DocumentSnapshot{}));
    // The tenant's errors come first, so when both reads fail the caller sees the tenant's.
    if (!tenantSnapshot) return std::unexpected(tenantSnapshot.error());
    if (tenantSnapshot->empty()) return std::unexpected(AccountLoadFailure::tenantMissing);
    SchoolSession session;
    session.tenant = tenantSnapshot->documents.front().data();

    if (!accountSnapshot) return std::unexpected(accountSnapshot.error());
    if (!accountRead) return session;
    if (!accountSnapshot->exists()) {
        // An anonymous user may have no account document and then gets a session with the tenant
        // alone.
        if (anonymous) return session;
        return std::unexpected(AccountLoadFailure::accountMissing);
    }
    session.account = accountSnapshot->data();
    const Record& account = *session.account;

    std::string lookupEmail = email;
    // The value outlives the lookup: the field points into it.
    const AnyValue accountValue(account);
    // The address passed in wins; the account's stored one is used only when that is empty.
    if (lookupEmail.empty())
        if (const auto* stored = textField(accountValue, "email")) lookupEmail = *stored;
    const auto database = tenantDatabase(tenant);
    if (const auto* permissions = referenceField(account, "permissions")) {
        if (auto rights = roleRightsOrGuest(referenceID(*permissions))) {
            // The converted value needs a name because mapValue() points into it; the map is
            // copied before it goes out of scope.
            const AnyValue converted = DesktopCore::JSONValue(*rights).anyValue();
            if (const auto* map = converted.mapValue()) session.permissions = *map;
        }
    }
    const bool staff = contains(roles, "medewerker");
    std::optional<std::string> personCollection;
    // Staff comes first: someone with both roles is looked up in "medewerkers" only, and every
    // later staff test follows that choice.
    if (staff) personCollection = "medewerkers";
    else if (contains(roles, "leerling")) personCollection = "leerlingen";

    // Wave 2: the subjects and the person record.
    std::optional<std::future<Read<QuerySnapshot>>> subjectsRead;
    std::optional<std::future<Read<QuerySnapshot>>> personRead;
    if (!isDefaultTenant) {
        subjectsRead = std::async(std::launch::async, [&] {
            return publishedQuery(database, "vakken", tenant.tenant).orderBy("order").get(source);
        });
        // Without a role that has a collection, or without an address to search by, no person is
        // read. The session then ends with its subjects and no profile.
        if (personCollection && !lookupEmail.empty()) {
            personRead = std::async(std::launch::async, [&] {
                return publishedQuery(database, *personCollection, tenant.tenant)
                    .where("email", FilterOperator::equal, AnyValue(lowerTrimmed(lookupEmail)))
                    .get(source);
            });
        }
    }
    if (isDefaultTenant) return session;

    // Both reads are collected before either is checked, since their threads use locals of this
    // function by reference.
    auto subjects = await(subjectsRead, Read<QuerySnapshot>(QuerySnapshot{}));
    auto person = await(personRead, Read<QuerySnapshot>(QuerySnapshot{}));
    if (!subjects) return std::unexpected(subjects.error());
    for (const auto& document : subjects->documents) session.subjects.push_back(document.data());

    if (anonymous) {
        const auto lessonGroups = publishedQuery(database, "lesgroepen", tenant.tenant)
                                      .where("accounts", FilterOperator::arrayContains,
                                             AnyValue(database->document("accounts/" + uid).value()))
                                      .get(source);
        // A failed read is not an error here: the anonymous session is returned with no lesson
        // groups.
        if (lessonGroups) session.lessonGroupIDs = activeIDs(*lessonGroups);
        return session;
    }
    if (!personCollection) return session;
    if (!person) return std::unexpected(person.error());
    if (!personRead) return session;
    if (person->empty()) return std::unexpected(AccountLoadFailure::profileMissing);

    // The query sets no order or limit, so if several records share the address, the first one
    // returned is used.
    const auto& personDocument = person->documents.front();
    Record profile = personDocument.data();
    const std::string personID(personDocument.id());
    // The document's identifier is not among its fields, so it is added, replacing any stored
    // "id".
    profile["id"] = AnyValue(personID);
    // Staff name their main location, pupils their school. Without that reference no group can be
    // looked up, so the lookup fails.
    const auto* schoolReference = referenceField(profile, staff ? "hoofdvestiging" : "school");
    if (!schoolReference) return std::unexpected(AccountLoadFailure::profileMissing);
    session.profile = profile;

    std::string schoolID = referenceID(*schoolReference);
    if (staff) {
        session.allSchoolIDs.push_back(schoolID);
        if (const auto* locations = referenceList(profile, "alleVestigingen"))
            for (const AnyValue& location : *locations) {
                const std::string id = referenceID(*location.referenceValue());
                // The main location stays first and duplicates are dropped: main "a" with the list
                // b, a, b gives a, b.
                if (!contains(session.allSchoolIDs, id)) session.allSchoolIDs.push_back(id);
            }
        const std::string key = schoolChoiceKey(tenant.tenant, personID);
        if (defaults_) {
            const auto chosen = defaults_->string(key);
            // A remembered choice counts only while it is still among the person's locations. With
            // a, b and a stored "c", schoolID stays "a".
            if (chosen && *chosen != session.allSchoolIDs.front() && contains(session.allSchoolIDs, *chosen))
                schoolID = *chosen;
            // Written on every staff lookup, so an outdated choice is replaced by the school now
            // in use. A failure to store is only logged, and the session goes on.
            if (!defaults_->set(key, DesktopCore::JSONValue(schoolID)))
                DesktopCore::Logger("Korvane", "Session").error("the school choice could not be stored");
        }
    }
    session.schoolID = schoolID;

    // Wave 3: the groups, the school and the lesson groups.
    auto groupsRead = std::async(std::launch::async, [&] {
        return publishedQuery(database, "groepen", tenant.tenant)
            .where("school", FilterOperator::equal, AnyValue(database->document("scholen/" + schoolID).value()))
            .orderBy("order")
            .get(source);
    });
    auto schoolRead = std::async(std::launch::async, [&] { return database->document("scholen/" + schoolID).get(source); });
    std::optional<std::future<std::vector<std::string>>> lessonRead;
    if (!staff) {
        // pupilLessonGroups asks the backend whatever the source, so a cache lookup keeps the
        // identifiers the caller already knows.
        if (source == Source::cache) {
            session.lessonGroupIDs = knownLessonGroupIDs;
        } else {
            const AnyValue personReference(database->document(personDocument.path).value());
            lessonRead = std::async(std::launch::async, [this, database, personReference, &tenant] {
                return pupilLessonGroups(database, personReference, tenant.tenant);
            });
        }
    }
    auto groups = groupsRead.get();
    auto school = schoolRead.get();
    // With no read started this hands back what the session already holds: the known identifiers
    // from a cache lookup, or an empty list for staff.
    auto lessons = await(lessonRead, session.lessonGroupIDs);
    if (!groups) return std::unexpected(groups.error());
    const std::string_view memberList = staff ? "medewerkers" : "leerlingen";
    for (const auto& document : groups->documents) {
        Record group = document.data();
        group["id"] = AnyValue(std::string(document.id()));
        // Every group of the school is kept; only those whose member list names this person also
        // enter memberGroupIDs.
        if (const auto* members = referenceList(group, memberList))
            if (std::any_of(members->begin(), members->end(),
                            [&](const AnyValue& v) { return referenceID(*v.referenceValue()) == personID; }))
                session.memberGroupIDs.emplace_back(document.id());
        session.groups.push_back(std::move(group));
    }
    if (!school) return std::unexpected(school.error());
    // A school document that does not exist leaves session.school unset and is no failure, unlike
    // a failed read.
    if (school->exists()) session.school = school->data();
    session.lessonGroupIDs = std::move(lessons);
    return session;
}

std::vector<std::string> FirebaseAccountService::pupilLessonGroups(const std::shared_ptr<CloudBackend::Firestore>& database,
                                                                   const AnyValue& personReference,
                                                                   const std::string& tenantKey) const
{
    // The callable's list is used as it comes. No functions object, a failed call, or a reply
    // without a proper text list all lead to the query below.
    if (functions_) {
        const BackendCallable callable(functions_, "getMijnLesgroepen");
        const auto reply = callable.call(AnyValue::map({{"tenantId", AnyValue(tenantKey)}, {"env", AnyValue("production")}}));
        if (reply) {
            if (const auto* list = (*reply)["lesgroepIds"]; list && list->arrayValue()) {
                if (auto texts = strictTextList(list)) return *texts;
            }
        }
    }
    const auto fallback = publishedQuery(database, "lesgroepen", tenantKey)
                              .where("leerlingen", FilterOperator::arrayContains, personReference)
                              .get(Source::server);
    // The isActive filter applies to this fallback only. A failed query gives an empty list, which
    // the caller cannot tell from a pupil without lesson groups.
    return fallback ? activeIDs(*fallback) : std::vector<std::string>{};
}

} // namespace Korvane
