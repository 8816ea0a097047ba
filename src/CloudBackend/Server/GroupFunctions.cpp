// The local server's teacher's groups functions: sign-in codes of lesson groups and weekly AI reports.

#include "CloudBackend/Server/GroupFunctions.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/OutgoingValue.h"
#include "CloudBackend/Server/TextForms.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <set>
#include <string>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

// A request of 200 identifiers is still answered and one of 201 is refused whole, before the
// caller or the database is looked at. Each identifier can cost one document read, so this bounds
// the work of a call.
constexpr std::size_t maximumCodeRequest = 200;
// 600,000 milliseconds. Dividing the clock by it numbers the periods, and a code depends on that
// number, so changing the length also changes the code valid at this moment.
constexpr std::int64_t codePeriodMilliseconds = 10 * 60 * 1000;

// A missing key and a value that is not a string both come back as null, so callers need one test
// for both. The pointer refers into the map, which must stay alive while the text is used.
const std::string* text(const AnyValue& map, std::string_view key)
{
    const auto* value = map[key];
    return value ? value->stringValue() : nullptr;
}

bool claim(const CallContext& context, std::string_view role)
{
    const auto found = context.claims.find(role);
    // Only a Boolean true grants the role: an absent claim, false, or another type such as the
    // string "true" does not.
    return found != context.claims.end() && found->second.boolValue() == true;
}

std::string lastSegment(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "groepen/3b" gives "3b"; a path without a slash is returned as it is.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using Teacher = GroupTeacher;

// Compares by document path alone, so the database named in a reference plays no part. A missing
// list, a value that is no array and elements that are no references all count as not holding it.
bool holdsReference(const AnyValue* list, const std::string& collection, const std::string& id)
{
    if (!list || !list->arrayValue()) return false;
    return std::ranges::any_of(*list->arrayValue(), [&](const AnyValue& element) {
        const auto* reference = element.referenceValue();
        return reference && reference->path == collection + "/" + id;
    });
}

// Builds the caller in widening steps: signed in, role, tenant, database, staff record, groups,
// pupils. The early returns of a found caller are valid results with less reach, so code using it
// must expect an empty staffID and empty sets, also for an administrator. It runs anew for each
// call and keeps nothing between calls.
std::expected<Teacher, BackendError> teacher(LocalBackend& engine, const CallContext& context)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
    Teacher found;
    found.admin = claim(context, "admin") || claim(context, "badmin") || claim(context, "super");
    if (!found.admin && !claim(context, "medewerker"))
        return std::unexpected(functionsError(StatusCode::permissionDenied, "Alleen voor docenten."));
    // Named rather than temporary, because the e-mail pointer taken from it further down is still
    // used for the staff query.
    const AnyValue claims(context.claims);
    // Two layers: the outer error is a failed lookup and is passed on, while an empty value inside
    // means the claims lead to no tenant.
    auto tenant = callerTenantKey(engine, claims);
    if (!tenant) return std::unexpected(tenant.error());
    if (!*tenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "Onbekende organisatie."));
    found.tenant = std::move(**tenant);
    found.database = found.tenant == "default" ? engine.firestore() : engine.firestore(found.tenant);
    const auto* email = text(claims, "email");
    // Without an e-mail there is no staff record to find. A caller with the staff claim then
    // passes the role check but teaches nothing; an administrator keeps his admin flag.
    if (!email) return found;
    // The token's address is lowered first, so the stored "email" must be in lower case to match.
    // Should several records share the address, only the one returned is used.
    auto staff = found.database->collection("medewerkers").where("email", FilterOperator::equal, lowered(*email)).limit(1).get();
    if (!staff) return std::unexpected(staff.error());
    if (staff->empty()) return found;
    found.staffID = std::string(staff->documents.front().id());
    // Both collections are read completely and filtered here by staff reference, so the cost grows
    // with the number of groups in the tenant, not with the number the caller teaches.
    for (const auto* collection : {"groepen", "lesgroepen"}) {
        auto groups = found.database->collection(collection).get();
        if (!groups) return std::unexpected(groups.error());
        for (const auto& group : groups->documents) {
            if (!holdsReference(group.get("medewerkers"), "medewerkers", *found.staffID)) continue;
            const std::string id(group.id());
            if (std::string_view(collection) == "groepen") {
                found.homeGroups.insert(id);
            } else {
                found.lessonGroups.insert(id);
                // A lesson group lists its pupils itself, so they are taken from the record
                // already in hand. Home groups have no such step here; their pupils are looked up
                // afterwards.
                if (const auto* pupils = group.get("leerlingen"); pupils && pupils->arrayValue())
                    for (const auto& element : *pupils->arrayValue())
                        if (const auto* reference = element.referenceValue()) found.pupils.insert(lastSegment(reference->path));
            }
        }
    }
    // For a home group the link runs the other way: each pupil's "stamgroep" points at the group,
    // which takes one query per home group. The set absorbs a pupil who was already found through
    // a lesson group.
    for (const auto& home : found.homeGroups) {
        auto pupils = found.database->collection("leerlingen")
                          .where("stamgroep", FilterOperator::equal, AnyValue(found.database->document("groepen/" + home).value()))
                          .get();
        if (!pupils) return std::unexpected(pupils.error());
        for (const auto& pupil : pupils->documents) found.pupils.insert(std::string(pupil.id()));
    }
    return found;
}

// Timestamps as the hosted functions send them.
AnyValue outgoing(const AnyValue& value)
{
    // The seconds and nanoseconds stay separate integers, so no precision is lost to a
    // floating-point or millisecond value.
    return outgoingValue(value, [](const DesktopCore::Timestamp& stamp) {
        return AnyValue::map({{"_seconds", stamp.seconds}, {"_nanoseconds", static_cast<std::int64_t>(stamp.nanoseconds)}});
    });
}

// A missing or non-integer limit takes the fallback; the result always lies from 1 to 500. So 0
// becomes 1 and 1000 becomes 500, and the listing can rely on at least 1.
std::int64_t limitOf(const AnyValue* filters, std::int64_t fallback)
{
    const auto* limit = filters ? (*filters)["limit"] : nullptr;
    const auto number = limit ? limit->intValue() : std::nullopt;
    return std::clamp<std::int64_t>(number.value_or(fallback), 1, 500);
}

// The code of one group in one ten-minute period: keyed by a secret of this process, so a code
// says nothing about the next one.
std::string loginCode(const std::array<unsigned char, 32>& secret, const std::string& group, std::int64_t period)
{
    // The secret's raw bytes come first, then group and period with separators. Group "a1" in
    // period 2 and group "a" in period 12 therefore give different inputs, "|a1|2" and "|a|12".
    std::string input(secret.begin(), secret.end());
    input += "|" + group + "|" + std::to_string(period);
    const auto digest = DesktopCore::sha256(input);
    // 32 characters, without I, O, 0 and 1, which are easily confused when read aloud or copied.
    // Since 256 is a multiple of 32, the remainder favours no character: a digest byte of 33 gives
    // index 1, "B". Another alphabet length that does not divide 256 would skew the codes.
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string code;
    for (int i = 0; i < 6; ++i) code.push_back(alphabet[digest[static_cast<std::size_t>(i)] % alphabet.size()]);
    return code;
}

// The school a report belongs to: its "schoolId", a school scope's own id, else the "school" of
// the group or pupil it covers.
std::expected<std::optional<std::string>, BackendError> reportSchool(Firestore& database, const DocumentSnapshot& report)
{
    // The text pointers below refer into this local value, so results are returned as copies of
    // the strings.
    const AnyValue data(report.data());
    if (const auto* school = text(data, "schoolId"); school && !school->empty()) return *school;
    const auto* type = text(data, "scopeType");
    const auto* scope = text(data, "scopeId");
    // The scope identifier becomes part of a document path below, so it is checked first. A report
    // without a usable scope has no known school, which is an empty value and not an error.
    if (!type || !scope || !isValidPathSegmentID(*scope)) return std::nullopt;
    if (*type == "school") return *scope;
    // Translates the scope's type to its collection: "lesgroep" with scope "3b" reads
    // "lesgroepen/3b". An unknown type gives no collection and so no school.
    const std::string collection = *type == "groep" ? "groepen" : *type == "lesgroep" ? "lesgroepen" : *type == "leerling" ? "leerlingen" : "";
    if (collection.empty()) return std::nullopt;
    auto record = database.document(collection + "/" + *scope).get();
    if (!record) return std::unexpected(record.error());
    // A scope record that no longer exists, or whose "school" is not a reference, ends in the
    // empty result; a plain administrator then does not get the report listed.
    const auto* school = record->exists() ? record->get("school") : nullptr;
    if (const auto* reference = school ? school->referenceValue() : nullptr) return lastSegment(reference->path);
    return std::nullopt;
}

// The caller a document rule checks, as a call would see him: his claims, and the uid they name.
CallContext ruleContext(const DocumentData& claims)
{
    CallContext context;
    const AnyValue claimValue(claims);
    // "user_id" goes before "sub", which is tried only when "user_id" is absent. Without a string
    // in the chosen claim a fixed name is used; teacher() tests only that a uid is present, and
    // takes role, tenant and e-mail from the claims.
    const auto* uid = claimValue["user_id"] ? claimValue["user_id"] : claimValue["sub"];
    context.uid = uid && uid->stringValue() ? *uid->stringValue() : std::string("caller");
    context.claims = claims;
    return context;
}

// A listed record as the hosted functions send it: its fields and its id.
AnyValue listedRecord(const DocumentSnapshot& document)
{
    auto record = document.data();
    // Set after the fields are copied, so a stored field called "id" gives way to the document's
    // own identifier.
    record["id"] = std::string(document.id());
    return outgoing(AnyValue(std::move(record)));
}

using TeacherHandler =
    std::function<std::expected<AnyValue, BackendError>(const AnyValue& payload, const Teacher& caller, const CallContext& context)>;

// A function for teachers and administrators: the caller is checked before the payload is read.
FunctionHandler forTeacher(LocalBackend* engine, TeacherHandler handler)
{
    // The engine is held as a plain pointer, so the backend must outlive its registered handlers.
    // The caller is worked out again on each call, so a changed claim or group counts from the
    // next one.
    return [engine, handler = std::move(handler)](const AnyValue& request, const CallContext& context,
                                                  const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
        const auto& payload = callPayload(request);
        auto caller = teacher(*engine, context);
        if (!caller) return std::unexpected(caller.error());
        return handler(payload, *caller, context);
    };
}

} // namespace

std::expected<GroupTeacher, BackendError> groupTeacher(LocalBackend& engine, const CallContext& context)
{
    return teacher(engine, context);
}

std::expected<std::optional<std::set<std::string>>, BackendError> adminSchoolReach(const GroupTeacher& caller,
                                                                                   const CallContext& context)
{
    // An empty optional means that no school filter applies, while an empty set means that no
    // school is reached; callers must keep the two apart. Teachers also get the empty optional,
    // since they are narrowed by their own groups elsewhere.
    if (!caller.admin || claim(context, "badmin") || claim(context, "super")) return std::nullopt;
    std::set<std::string> schools;
    if (!caller.staffID) return schools;
    auto staff = caller.database->document("medewerkers/" + *caller.staffID).get();
    if (!staff) return std::unexpected(staff.error());
    if (!staff->exists()) return schools;
    // Entries that are no references are skipped, and the set keeps a main school that is also in
    // the full list only once.
    const auto add = [&](const AnyValue& entry) {
        if (const auto* reference = entry.referenceValue()) schools.insert(lastSegment(reference->path));
    };
    if (const auto* main = staff->get("hoofdvestiging")) add(*main);
    if (const auto* all = staff->get("alleVestigingen"); all && all->arrayValue())
        for (const auto& entry : *all->arrayValue()) add(entry);
    return schools;
}

bool teachesAnonymousAccount(LocalBackend& engine, std::string_view database, std::string_view path,
                             const DocumentData& claims)
{
    constexpr std::string_view root = "accounts/";
    // Account documents live in the default database, whatever tenant the caller belongs to; a
    // path elsewhere is refused before anything is read.
    if (database != defaultDatabaseName || !path.starts_with(root)) return false;
    const auto id = path.substr(root.size());
    if (!isValidPathSegmentID(id)) return false;
    auto caller = teacher(engine, ruleContext(claims));
    // This answers a rule, so each failure turns into false. An administrator without a staff
    // record is refused here too, unlike in findsTaughtPupilAccount.
    if (!caller || !caller->staffID) return false;
    // The groups are searched in the caller's tenant database, but the reference they hold names
    // the default database; both parts must be given for the stored value to match.
    auto groups = caller->database->collection("lesgroepen")
                      .where("accounts", FilterOperator::arrayContains,
                             AnyValue(DesktopCore::DocumentReference{std::string(defaultDatabaseName), std::string(path)}))
                      .get();
    if (!groups) return false;
    // The query proves only that a group names the account. This second test ties that same group
    // to the caller.
    return std::ranges::any_of(groups->documents, [&](const DocumentSnapshot& group) {
        return holdsReference(group.get("medewerkers"), "medewerkers", *caller->staffID);
    });
}

bool findsTaughtPupilAccount(LocalBackend& engine, std::string_view database, const QuerySpec& query,
                             const DocumentData& claims)
{
    if (database != defaultDatabaseName || query.collectionPath != "accounts") return false;
    // The first equality on "email" with a string value decides. Further filters can only narrow
    // the result, so they are not examined.
    const auto email = std::ranges::find_if(query.filters, [](const Filter& filter) {
        return filter.op == FilterOperator::equal && filter.field.canonicalString() == "email" && filter.value.stringValue();
    });
    if (email == query.filters.end()) return false;
    auto caller = teacher(engine, ruleContext(claims));
    if (!caller) return false;
    if (caller->admin) return true;
    auto pupils = caller->database->collection("leerlingen").where("email", FilterOperator::equal, email->value).get();
    // Several pupils may carry the same address; one of them among the caller's pupils is enough.
    // A failed query counts as no.
    return pupils && std::ranges::any_of(pupils->documents, [&](const DocumentSnapshot& pupil) {
        return caller->pupils.contains(std::string(pupil.id()));
    });
}

void registerGroupFunctions(LocalBackend& backend, std::shared_ptr<const DesktopCore::Clock> clock)
{
    auto& registry = backend.functionRegistry();
    // Shared by pointer, so copies of the handler use the same key. Codes are not stored: within
    // one period each request computes the same code again from these bytes.
    auto secret = std::make_shared<std::array<unsigned char, 32>>();
    if (!DesktopCore::fillRandom({secret->data(), secret->size()})) secret->fill(0x5a);
    LocalBackend* engine = &backend;

    registry.registerFunction(
        "getLesgroepInlogcodes",
        [engine, clock, secret](const AnyValue& request, const CallContext& context,
                                const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto& payload = callPayload(request);
            const auto* ids = payload["lesgroepIds"];
            if (!ids || !ids->arrayValue())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "lesgroepIds ontbreekt."));
            if (ids->arrayValue()->size() > maximumCodeRequest)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "Te veel lesgroepen in één verzoek."));
            auto caller = teacher(*engine, context);
            if (!caller) return std::unexpected(caller.error());
            // A board or super administrator reaches every group of the tenant; a plain administrator
            // those of his own schools; a teacher only the groups he teaches.
            const bool everyGroup = claim(context, "badmin") || claim(context, "super");
            // Stays empty for teachers and for callers who reach every group. In the loop an empty
            // set therefore means that no group is reached through a school.
            std::set<std::string> schools;
            if (caller->admin && !everyGroup) {
                const AnyValue claims(context.claims);
                if (const auto* email = text(claims, "email")) schools = staffSchoolReach(*engine, caller->tenant, *email);
            }
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock->wallNow().time_since_epoch()).count();
            // Whole division: at 1,250,000 milliseconds the period is 2, and it stays 2 until
            // 1,800,000.
            const auto period = now / codePeriodMilliseconds;
            AnyValue::Map codes;
            for (const auto& element : *ids->arrayValue()) {
                const auto* id = element.stringValue();
                // Unusable and repeated identifiers are passed over silently, so one bad entry
                // does not cost the caller the other codes.
                if (!id || !isValidPathSegmentID(*id) || codes.contains(*id)) continue;
                const bool taught = caller->lessonGroups.contains(*id);
                // Nothing could let this group through any more, so the read is saved. The group
                // is left out of the answer just as a group that does not exist is.
                if (!taught && !everyGroup && schools.empty()) continue;
                auto group = caller->database->document("lesgroepen/" + *id).get();
                if (!group) return std::unexpected(group.error());
                if (!group->exists()) continue;
                if (!taught && !everyGroup) {
                    const auto* school = group->get("school");
                    if (!school || !school->referenceValue() || !schools.contains(lastSegment(school->referenceValue()->path)))
                        continue;
                }
                // Only an explicit false switches the code off; a group without the field, or with
                // another type in it, gets one.
                if (const auto* flag = group->get("inlogcode"); flag && flag->boolValue() == false) continue;
                // The tenant is part of the name, so groups with the same identifier in two
                // tenants get different codes.
                codes.emplace(*id, loginCode(*secret, caller->tenant + "/" + *id, period));
            }
            // The start of the next period, when the codes change: period 2 gives 3 × 600,000 =
            // 1,800,000.
            return AnyValue::map({{"codes", AnyValue(std::move(codes))}, {"vernieuwOp", (period + 1) * codePeriodMilliseconds}});
        });

    registry.registerFunction(
        "listWeeklyAiReports", forTeacher(engine, [](const AnyValue& payload, const GroupTeacher& caller,
                                                     const CallContext& context) -> std::expected<AnyValue, BackendError> {
            const auto* filters = payload["filters"];
            // The database comes from the caller's claims; a "tenant" in the payload is not read
            // here.
            Query query = caller.database->collection("weeklyAiReports");
            for (const auto* key : {"scopeType", "scopeId"})
                if (const auto* value = filters ? text(*filters, key) : nullptr) query = query.where(key, FilterOperator::equal, *value);
            // No limit goes into the query, because the rights are checked afterwards: a limit
            // there would be used up by reports the caller may not see.
            auto reports = query.orderBy("generatedAt", true).get();
            if (!reports) return std::unexpected(reports.error());
            const auto reach = adminSchoolReach(caller, context);
            if (!reach) return std::unexpected(reach.error());
            const auto limit = limitOf(filters, 20);
            AnyValue::Array out;
            for (const auto& report : reports->documents) {
                const auto* scope = report.get("scopeId");
                const auto* type = report.get("scopeType");
                // Only reports on a home group or lesson group can be a teacher's own; those on a
                // school or a single pupil are listed for administrators only.
                const bool own = scope && scope->stringValue() && type && type->stringValue() &&
                                 ((*type->stringValue() == "groep" && caller.homeGroups.contains(*scope->stringValue())) ||
                                  (*type->stringValue() == "lesgroep" && caller.lessonGroups.contains(*scope->stringValue())));
                if (!caller.admin && !own) continue;
                // Holds a value only for a plain administrator. Finding the school may read one
                // more document per report, and a failed read ends the whole call instead of
                // leaving a report out unnoticed.
                if (*reach) {
                    auto school = reportSchool(*caller.database, report);
                    if (!school) return std::unexpected(school.error());
                    if (!*school || !(*reach)->contains(**school)) continue;
                }
                out.push_back(listedRecord(report));
                // Counts the reports listed, not those examined. Testing after the addition works
                // because the limit is at least 1.
                if (static_cast<std::int64_t>(out.size()) == limit) break;
            }
            return AnyValue::map({{"reports", AnyValue(std::move(out))}});
        }));
}

} // namespace CloudBackend
