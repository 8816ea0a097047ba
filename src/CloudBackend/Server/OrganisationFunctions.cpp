// How the local server moves pupils between groups and staff between schools, each in its own transaction.

#include "CloudBackend/Server/OrganisationFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Set inside a transaction when the stored records refuse the change; the code it answers with.
constexpr std::string_view refusalMarker = "organisation move refused: ";

// The marker in the message lets resultOf tell a refusal decided in this file from a failure of
// the database. "membership" travels as "organisation move refused: membership" and is cut back to
// "membership" there.
BackendError refusedWith(std::string_view code)
{
    return BackendError(Service::firestore, StatusCode::failedPrecondition, std::string(refusalMarker) + std::string(code));
}

// A missing field and a value that is not a string both come out as an empty string, so the
// comparisons below need no null checks.
std::string text(const AnyValue* value) { return value && value->stringValue() ? *value->stringValue() : std::string(); }

// A missing claim, or one that holds no boolean, counts as not granted.
bool flag(const AnyValue& claims, const char* name)
{
    const auto* value = claims[name];
    return value && value->boolValue() == true;
}

// Gives the last segment of the referenced path: "groepen/abc" yields "abc", and a path without a
// slash is returned whole. Anything that is not a reference yields an empty string, so callers
// must not take an empty id for a match.
std::string referencedID(const AnyValue* value)
{
    const auto* reference = value ? value->referenceValue() : nullptr;
    if (!reference) return {};
    const auto slash = reference->path.rfind('/');
    return reference->path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The record must carry the tenant, the production environment and the collection's own name in
// its metadata. A draft counts just as a published record does; any other status, or none, fails.
bool isProductionRecord(const DocumentSnapshot& document, const std::string& tenant, std::string_view collection)
{
    const auto status = text(document.get("_fl_meta_.status"));
    return document.exists() && text(document.get("_fl_meta_.locale")) == tenant &&
           text(document.get("_fl_meta_.env")) == "production" && text(document.get("_fl_meta_.schema")) == collection &&
           (status == "publish" || status == "draft");
}

// Compares by the last path segment, so the collection a reference points into plays no part in
// the match.
bool holdsReference(const AnyValue* list, const std::string& id)
{
    if (!list || !list->arrayValue()) return false;
    return std::ranges::any_of(*list->arrayValue(), [&](const AnyValue& entry) { return referencedID(&entry) == id; });
}

// Adds the document at the end unless its id is already listed, so repeating a change creates no
// duplicate. A missing list, or a value that is not a list, starts as an empty one.
AnyValue::Array withReference(const AnyValue* list, const DocumentReference& document)
{
    AnyValue::Array out;
    if (list && list->arrayValue()) out = *list->arrayValue();
    if (!holdsReference(list, std::string(document.id()))) out.emplace_back(document.value());
    return out;
}

// Drops all entries with this id, duplicates included, and keeps the rest in order. Entries that
// are no reference have an empty id and so stay for any non-empty one.
AnyValue::Array withoutReference(const AnyValue* list, const std::string& id)
{
    AnyValue::Array out;
    if (list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (referencedID(&entry) != id) out.push_back(entry);
    return out;
}

// All or nothing: one bad or repeated id refuses the request before any record is changed. The
// vector keeps the order sent, which the results follow, while the set serves to spot repeats: in
// ["a", "b", "a"] the third insert fails.
std::expected<std::vector<std::string>, BackendError> requestedIDs(const AnyValue& payload, const char* key)
{
    const auto* ids = payload[key];
    const auto malformed = functionsError(StatusCode::invalidArgument, std::string("name 1 to 500 distinct ") + key);
    if (!ids || !ids->arrayValue() || ids->arrayValue()->empty() || ids->arrayValue()->size() > 500)
        return std::unexpected(malformed);
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& id : *ids->arrayValue()) {
        const auto value = text(&id);
        if (!isValidPathSegmentID(value) || !seen.insert(value).second) return std::unexpected(malformed);
        out.push_back(value);
    }
    return out;
}

// Success is an empty expected, so callers test for a failed one and pass its error on. The first
// key that fails is the one named in the message.
std::expected<void, BackendError> productionRequest(const AnyValue& payload, std::initializer_list<const char*> keys)
{
    if (text(payload["env"]) != "production")
        return std::unexpected(functionsError(StatusCode::invalidArgument, "only the production environment is served"));
    for (const char* key : keys)
        if (!isValidPathSegmentID(text(payload[key])))
            return std::unexpected(functionsError(StatusCode::invalidArgument, std::string("name ") + key));
    return {};
}

// The schools a plain administrator's own staff record links him to.
std::set<std::string> ownSchools(Firestore& database, const std::string& tenant, const AnyValue& claims)
{
    std::string email = text(claims["email"]);
    // The query below matches the address exactly, so it finds records whose address is stored in
    // lower case. The unsigned char parameter matters: std::tolower is undefined for negative char
    // values.
    std::ranges::transform(email, email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::set<std::string> schools;
    // Without this, a caller with no address would match staff records stored with an empty one.
    if (email.empty()) return schools;
    const auto found = database.collection("medewerkers")
                           .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant))
                           .where("email", FilterOperator::equal, AnyValue(email))
                           .get(Source::server);
    // A failed query gives no schools, which makes the caller's check refuse the move rather than
    // let it through.
    if (!found) return schools;
    for (const auto& person : found->documents) {
        // Empty ids are kept out of the set. A group without a school also yields an empty id, and
        // it would otherwise count as one of the caller's own.
        if (auto main = referencedID(person.get("hoofdvestiging")); !main.empty()) schools.insert(main);
        if (const auto* all = person.get("alleVestigingen"); all && all->arrayValue())
            for (const auto& entry : *all->arrayValue())
                if (auto id = referencedID(&entry); !id.empty()) schools.insert(id);
    }
    return schools;
}

// One result per id: the transaction's refusal code, "unavailable" for any other failure.
AnyValue resultOf(const char* idKey, const std::string& id, const std::expected<void, BackendError>& outcome)
{
    AnyValue::Map result{{idKey, AnyValue(id)}, {"success", AnyValue(outcome.has_value())}};
    if (!outcome) {
        const auto& message = outcome.error().message;
        result["error"] = AnyValue(message.starts_with(refusalMarker) ? message.substr(refusalMarker.size()) : std::string("unavailable"));
    }
    return AnyValue(std::move(result));
}

} // namespace

// Faults in the request as a whole end it with an error, while a pupil who cannot be moved ends up
// as a failed entry. The reply can therefore be a success although all its entries failed, and
// pupils moved earlier in the loop stay moved.
Reply moveStudentsToGroup(LocalBackend& engine, const AnyValue& claims, const std::string& tenant, const AnyValue& payload)
{
    if (auto malformed = productionRequest(payload, {"sourceGroupId", "targetGroupId"}); !malformed)
        return std::unexpected(malformed.error());
    const auto ids = requestedIDs(payload, "studentIds");
    if (!ids) return std::unexpected(ids.error());
    const auto sourceID = text(payload["sourceGroupId"]);
    const auto targetID = text(payload["targetGroupId"]);
    const auto database = tenant == "default" ? engine.firestore() : engine.firestore(tenant);
    const auto source = database->document("groepen/" + sourceID);
    const auto target = database->document("groepen/" + targetID);

    // A plain administrator moves pupils only between groups of a school of his own.
    std::optional<std::set<std::string>> reach;
    // No value means no limit; an empty set means that no school is within reach. The two must
    // stay apart, or an administrator without a staff record would be unrestricted.
    if (!flag(claims, "badmin") && !flag(claims, "super")) reach = ownSchools(*database, tenant, claims);
    if (reach) {
        const auto within = [&](const DocumentReference& group) {
            // A group that cannot be read or does not exist counts as out of reach.
            const auto stored = group.get(Source::server);
            return stored && stored->exists() && reach->contains(referencedID(stored->get("school")));
        };
        if (!within(source) || !within(target))
            return std::unexpected(functionsError(StatusCode::permissionDenied, "the groups are not of your school"));
    }

    AnyValue::Array results;
    for (const auto& id : *ids) {
        const auto pupil = database->document("leerlingen/" + id);
        const auto outcome = database->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
            // Firestore wants a transaction's reads to come before its writes, so all three
            // records are fetched before anything is updated. The function may also be run again
            // after a conflict, so it decides from these fresh reads alone.
            auto storedPupil = transaction.get(pupil);
            if (!storedPupil) return std::unexpected(storedPupil.error());
            auto storedSource = transaction.get(source);
            if (!storedSource) return std::unexpected(storedSource.error());
            auto storedTarget = transaction.get(target);
            if (!storedTarget) return std::unexpected(storedTarget.error());
            if (!isProductionRecord(*storedPupil, tenant, "leerlingen") || !isProductionRecord(*storedSource, tenant, "groepen") ||
                !isProductionRecord(*storedTarget, tenant, "groepen"))
                return std::unexpected(refusedWith("unavailable"));
            const auto school = referencedID(storedSource->get("school"));
            // The test for an empty school keeps two groups that both lack one from passing as
            // groups of the same school.
            if (school.empty() || referencedID(storedTarget->get("school")) != school)
                return std::unexpected(refusedWith("unavailable"));
            // Sending a completed move again ends here: the pupil's "stamgroep" is by then the
            // target group, so the answer is "membership".
            if (referencedID(storedPupil->get("stamgroep")) != sourceID) return std::unexpected(refusedWith("membership"));
            // Moving within one group succeeds without a write. It comes after the membership
            // check, so a pupil who is not in that group is still refused.
            if (sourceID == targetID) return {};
            // The three updates are committed together, which keeps the pupil's own group and both
            // groups' lists in agreement.
            transaction.update(pupil, {{"stamgroep", AnyValue(target.value())},
                                       {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
            transaction.update(source, {{"leerlingen", AnyValue(withoutReference(storedSource->get("leerlingen"), id))}});
            transaction.update(target, {{"leerlingen", AnyValue(withReference(storedTarget->get("leerlingen"), pupil))}});
            return {};
        });
        results.push_back(resultOf("studentId", id, outcome));
    }
    return AnyValue::map({{"results", AnyValue(std::move(results))}});
}

Reply assignEmployeesToSchool(LocalBackend& engine, const AnyValue& claims, const std::string& tenant, const AnyValue& payload)
{
    if (!flag(claims, "badmin") && !flag(claims, "super"))
        return std::unexpected(functionsError(StatusCode::permissionDenied, "board administrators only"));
    if (auto malformed = productionRequest(payload, {"sourceSchoolId", "targetSchoolId"}); !malformed)
        return std::unexpected(malformed.error());
    const auto ids = requestedIDs(payload, "employeeIds");
    if (!ids) return std::unexpected(ids.error());
    const auto sourceID = text(payload["sourceSchoolId"]);
    const auto targetID = text(payload["targetSchoolId"]);
    const auto database = tenant == "default" ? engine.firestore() : engine.firestore(tenant);
    // There is no such handle for the source school: its record is not read, and its id is just
    // looked up in the employee's list.
    const auto target = database->document("scholen/" + targetID);

    AnyValue::Array results;
    for (const auto& id : *ids) {
        const auto employee = database->document("medewerkers/" + id);
        const auto outcome = database->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
            auto storedEmployee = transaction.get(employee);
            if (!storedEmployee) return std::unexpected(storedEmployee.error());
            auto storedTarget = transaction.get(target);
            if (!storedTarget) return std::unexpected(storedTarget.error());
            if (!isProductionRecord(*storedEmployee, tenant, "medewerkers") || !isProductionRecord(*storedTarget, tenant, "scholen"))
                return std::unexpected(refusedWith("unavailable"));
            const auto* schools = storedEmployee->get("alleVestigingen");
            // Naming the same school twice is reported as "membership" here, unlike in
            // moveStudentsToGroup, where it is a success without a change.
            if (sourceID == targetID || !holdsReference(schools, sourceID)) return std::unexpected(refusedWith("membership"));
            // withReference leaves a list alone that already holds the entry, so assigning someone
            // again succeeds and changes no more than the modification date.
            transaction.update(employee, {{"alleVestigingen", AnyValue(withReference(schools, target))},
                                          {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
            transaction.update(target, {{"medewerkers", AnyValue(withReference(storedTarget->get("medewerkers"), employee))}});
            return {};
        });
        results.push_back(resultOf("employeeId", id, outcome));
    }
    return AnyValue::map({{"results", AnyValue(std::move(results))}});
}

} // namespace CloudBackend
