// The local server's tenant functions: rotating a tenant's model key and the stand-in of a customer's setup.

#include "CloudBackend/Server/TenantFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Gives null both for an absent key and for a value that is not text, so callers test one pointer
// before they dereference it.
const std::string* text(const AnyValue& payload, std::string_view key)
{
    const auto* value = payload[key];
    return value ? value->stringValue() : nullptr;
}

// Wraps a handler so that it runs only for a signed-in super administrator of "default". The
// handlers receive no caller at all, so this is the one place where their admission is decided.
template <typename Handler> FunctionHandler platformSuperOnly(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    // The function is kept in the backend's own registry. A shared pointer captured here would
    // make the backend own itself and never be released, hence the weak one.
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                 const StreamMessageHandler&) -> Reply {
        // The locked pointer keeps the backend alive until the handler has returned.
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
        if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
        const AnyValue claims(context.claims);
        const auto* super = claims["super"];
        // A failed tenant lookup is passed on as its own error, so it is not mistaken for a lack
        // of permission.
        const auto tenant = callerTenantKey(*engine, claims);
        if (!tenant) return std::unexpected(tenant.error());
        // Three things must hold: the "super" claim is exactly true, the caller has a tenant, and
        // that tenant is "default". A super administrator of another tenant is refused here.
        if (!super || super->boolValue() != true || !*tenant || **tenant != "default")
            return std::unexpected(functionsError(StatusCode::permissionDenied, "super administrators of the platform only"));
        return handler(*engine, callPayload(request));
    };
}

// Draws 24 random bytes and writes each as two hex digits after the 8-character prefix, which
// makes 56 characters. Gives an empty text when no randomness is to be had, which the caller must
// test before storing it.
std::string newOpenAIKey()
{
    std::array<unsigned char, 24> random{};
    if (!DesktopCore::fillRandom({random.data(), random.size()})) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string key = "sk-proj-";
    for (const auto byte : random) {
        // The high half goes first: byte 0xa7 becomes "a7". The bytes are unsigned, so both
        // indexes stay within 0 to 15.
        key += digits[byte >> 4];
        key += digits[byte & 0x0f];
    }
    return key;
}

// Works as a compare-and-swap: the caller proves which key it saw by sending its digest, and the
// transaction replaces the key only if the stored record still matches. The reply confirms the
// write and leaves the new key out.
Reply rotateOpenAIKey(LocalBackend& engine, const AnyValue& payload)
{
    const auto* persist = payload["persistToConfig"];
    const auto* id = text(payload, "apiConfigId");
    const auto* tenant = text(payload, "tenant");
    const auto* project = text(payload, "projectId");
    const auto* digest = text(payload, "expectedKeyDigest");
    // "persistToConfig" must be true because the new key is not returned; the record is the only
    // place it ends up. A SHA-256 digest in hex has 64 characters, so another length can never
    // match.
    if (!persist || persist->boolValue() != true || !id || !isValidPathSegmentID(*id) || !tenant || !project || !digest ||
        digest->size() != 64)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name the key record, tenant, project and digest"));
    // Made before the transaction, so that a body that runs more than once still writes one and
    // the same key, and a failure of the random source touches nothing.
    const auto key = newOpenAIKey();
    if (key.empty()) return std::unexpected(functionsError(StatusCode::internal, "no random key"));
    const auto document = engine.firestore()->document("apiSleutels/" + *id);
    // Set inside the transaction and read after it, to tell a record that did not match from a
    // read or write that failed.
    bool stale = false;
    const auto written = engine.firestore()->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        auto stored = transaction.get(document);
        if (!stored) return std::unexpected(stored.error());
        const auto* storedTenant = stored->exists() ? stored->get("tenant") : nullptr;
        const auto* storedProject = stored->exists() ? stored->get("openAiProjectId") : nullptr;
        const auto* storedKey = stored->exists() ? stored->get("openAi") : nullptr;
        const std::string current = storedKey && storedKey->stringValue() ? *storedKey->stringValue() : std::string();
        // Assigned anew on each run of the body. A missing tenant always counts as stale, while a
        // missing project is compared as an empty text.
        stale = !storedTenant || storedTenant->stringValue() == nullptr || *storedTenant->stringValue() != *tenant ||
                (storedProject && storedProject->stringValue() ? *storedProject->stringValue() : std::string()) != *project ||
                DesktopCore::sha256Hex(current) != *digest;
        if (stale) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the key changed meanwhile"));
        // An update changes only the named fields and leaves the tenant and project in place. The
        // dotted name reaches into the nested "_fl_meta_" map.
        transaction.update(document, {{"openAi", AnyValue(key)}, {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
        return {};
    });
    // A mismatch gets one fixed answer, whichever of tenant, project or digest differed; other
    // failures go out as they came.
    if (!written && stale) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the key record is not the one shown"));
    if (!written) return std::unexpected(written.error());
    return AnyValue::map({{"persisted", AnyValue(true)}});
}

// The provisioning stand-in: each step is carried out at once and logged, except a database whose
// name starts with "fail-", whose operation stays "running" as an interrupted one does.
struct SetupStep {
    // Serves both as the action a caller sends and as the key of the step's record in
    // "operations".
    std::string_view id;
    // The step's name in the "steps" log. Empty for a step that is not logged, whose completion
    // then shows in its operation record alone.
    std::string_view logName;
    // Identifiers of the steps that must be complete first; unused places stay empty and are
    // skipped.
    std::array<std::string_view, 2> needs;
};
// Each need must be the id of an entry in this table, because the lookup of a need is dereferenced
// without a null check. For example, "board" can start only after both "create-tenant" and
// "board-link".
constexpr std::array<SetupStep, 11> setupSteps = {{{"create-auth", "create-auth-tenant", {}},
                                                   {"providers", "add-login-providers", {"create-auth"}},
                                                   {"database", "add-database", {"create-auth", "providers"}},
                                                   {"config-confirmed", "deploy-firestore-config", {"database"}},
                                                   {"copy-demo", "copy-demo-data", {"config-confirmed"}},
                                                   {"create-tenant", "create-tenant", {"copy-demo"}},
                                                   {"board-link", "", {"create-tenant"}},
                                                   {"board", "koppel-bestuur", {"create-tenant", "board-link"}},
                                                   {"openai", "", {"create-tenant"}},
                                                   {"anthropic", "", {"create-tenant"}},
                                                   {"register-api", "register-api-sleutels", {"create-tenant"}}}};

const AnyValue* member(const AnyValue& value, std::string_view key) { return value[key]; }

// A step counts as complete through either of two sources: its operation record or an entry in the
// log. So "database" is complete when the log holds "add-database" with status "complete", even if
// "operations" has no record of it.
bool stepComplete(const AnyValue& operations, const AnyValue::Array& log, const SetupStep& step)
{
    const auto* operation = member(operations, step.id);
    if (operation && text(*operation, "status") && *text(*operation, "status") == "complete") return true;
    // Without this return, a log entry with an empty "stepId" would complete every step that has
    // no log name.
    if (step.logName.empty()) return false;
    return std::ranges::any_of(log, [&](const AnyValue& entry) {
        return text(entry, "stepId") && *text(entry, "stepId") == step.logName && text(entry, "status") &&
               *text(entry, "status") == "complete";
    });
}

// Gives a pointer into the constant table, which stays valid for the whole run of the program, or
// null for an unknown id.
const SetupStep* findStep(std::string_view id)
{
    const auto found = std::ranges::find(setupSteps, id, &SetupStep::id);
    return found == setupSteps.end() ? nullptr : &*found;
}

// What a step produces, or none when its input is not acceptable.
std::optional<AnyValue::Map> stepResult(const SetupStep& step, const AnyValue& input, const AnyValue& operations)
{
    if (step.id == "create-auth") {
        // A name of blanks only is refused. The identifier comes from the digest of the name as
        // sent, so the same name gives the same identifier, while an added space gives another.
        const auto* name = text(input, "displayName");
        if (!name || name->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
        return AnyValue::Map{{"authTenantId", AnyValue("auth-" + DesktopCore::sha256Hex(*name).substr(0, 10))}};
    }
    if (step.id == "providers") {
        const auto* providers = member(input, "providers");
        if (!providers || !providers->arrayValue() || providers->arrayValue()->empty()) return std::nullopt;
        return AnyValue::Map{};
    }
    if (step.id == "database") {
        const auto* id = text(input, "databaseId");
        // Lengths 4 to 63 pass, and the names "default" and "demo" are refused. Later steps read
        // the accepted name back from this step's result.
        if (!id || id->size() < 4 || id->size() > 63 || !isValidPathSegmentID(*id) || *id == "default" || *id == "demo")
            return std::nullopt;
        return AnyValue::Map{{"databaseId", AnyValue(*id)}};
    }
    if (step.id == "config-confirmed") {
        const auto* confirmed = member(input, "confirmed");
        if (!confirmed || confirmed->boolValue() != true) return std::nullopt;
        return AnyValue::Map{};
    }
    if (step.id == "create-tenant") {
        const auto* terms = member(input, "acceptTerms");
        const auto* title = text(input, "title");
        if (!terms || terms->boolValue() != true || !title) return std::nullopt;
        // The tenant takes its identifier from the result of the "database" step, not from this
        // input. The step can also be complete through the log alone, so each level is tested and
        // an empty text is used when no identifier is found.
        const auto* database = member(operations, "database");
        const auto* result = database ? member(*database, "result") : nullptr;
        const auto* id = result ? text(*result, "databaseId") : nullptr;
        return AnyValue::Map{{"tenantId", AnyValue(id ? *id : std::string())}};
    }
    if (step.id == "board-link") {
        const auto* number = text(input, "number");
        // One to ten ASCII digits, kept as text so that leading zeros survive: "00123" gives the
        // board name "Bestuur 00123".
        if (!number || number->empty() || number->size() > 10 || !std::ranges::all_of(*number, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return AnyValue::Map{{"boardNumber", AnyValue(*number)}, {"boardName", AnyValue("Bestuur " + *number)}};
    }
    // The identifier is derived from the step's own id, so it is the same for every customer.
    if (step.id == "openai") return AnyValue::Map{{"projectId", AnyValue("proj_" + DesktopCore::sha256Hex(std::string(step.id)).substr(0, 8))}};
    if (step.id == "anthropic") return AnyValue::Map{{"workspaceId", AnyValue("wrkspc_" + DesktopCore::sha256Hex(std::string(step.id)).substr(0, 8))}};
    // What remains is "copy-demo", "register-api" and "board". Only "board" looks at its input: it
    // needs a list of at most 300 entries, and an empty list is accepted.
    const auto* selected = member(input, "selected");
    if (step.id == "board" && (!selected || !selected->arrayValue() || selected->arrayValue()->size() > 300)) return std::nullopt;
    return AnyValue::Map{};
}

// Builds three fixed schools whose keys join the board number and a count from 1: number "123"
// gives "123-1", "123-2" and "123-3".
AnyValue setupCatalogue(std::string_view number)
{
    AnyValue::Array schools;
    const std::array<std::pair<std::string_view, std::string_view>, 3> places = {{{"De Linde", "Groningen"}, {"Het Anker", "Assen"}, {"De Horizon", "Emmen"}}};
    int at = 0;
    for (const auto& [name, place] : places)
        schools.push_back(AnyValue::map({{"duoSchoolKey", AnyValue(std::string(number) + "-" + std::to_string(++at))},
                                         {"vestigingsNaam", AnyValue(std::string(name))},
                                         {"plaats", AnyValue(std::string(place))}}));
    return AnyValue(std::move(schools));
}

// Reads the run, decides on the action and writes the outcome in one transaction, so two callers
// cannot both build on the same revision. The branches edit local copies of the operations and the
// log; the shared end puts them back, raises the revision and forms the reply.
Reply manageTenantSetup(LocalBackend& engine, const AnyValue& payload)
{
    const auto* customer = text(payload, "customerId");
    const auto* action = text(payload, "action");
    const auto* input = member(payload, "input");
    const auto* expected = text(payload, "expectedRevision");
    // The input has to be a map even for "inspect", since the branches dereference it freely. The
    // revision is not required here because a plain "inspect" may go without one.
    if (!customer || !isValidPathSegmentID(*customer) || !action || !input || !input->mapValue())
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name the customer, the action and its input"));
    const auto database = engine.firestore();
    const auto run = database->document("tenantSetups/" + *customer);
    // Keeps a refusal decided inside the transaction, so the caller gets that very code and text
    // key rather than whatever the transaction reports.
    std::optional<BackendError> refused;
    AnyValue state;
    const auto written = database->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        auto client = transaction.get(database->document("klanten/" + *customer));
        if (!client) return std::unexpected(client.error());
        if (!client->exists()) return std::unexpected(*(refused = functionsError(StatusCode::notFound, "no such customer")));
        auto stored = transaction.get(run);
        if (!stored) return std::unexpected(stored.error());
        // A customer without a stored run starts from an empty map; the document comes into being
        // with the first change.
        AnyValue::Map data = stored->exists() ? stored->data() : AnyValue::Map{};
        const auto revisionOf = [&] {
            const auto found = data.find("revision");
            return found != data.end() && found->second.numberValue() ? static_cast<std::int64_t>(*found->second.numberValue()) : 0;
        };
        // A run not stored yet has revision 0, so its first change must send "0". The check below
        // compares texts: with revision 3 stored, "3" passes and "03" is refused. "inspect" is
        // held to a revision only when it sends one.
        const auto revision = revisionOf();
        const auto refuse = [&](StatusCode code, std::string message) -> std::expected<void, BackendError> {
            refused = functionsError(code, std::move(message));
            return std::unexpected(*refused);
        };
        // Every change is decided on the run's current state: a stale one is refused untouched.
        if ((*action != "inspect" || expected) && (!expected || *expected != std::to_string(revision)))
            return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.STALE");
        // Anything but a map counts as no operations, and anything but an array as an empty log,
        // so the branches below may dereference both without testing.
        AnyValue operations(data.contains("operations") && data["operations"].mapValue() ? data["operations"] : AnyValue(AnyValue::Map{}));
        AnyValue::Array log = data.contains("steps") && data["steps"].arrayValue() ? *data["steps"].arrayValue() : AnyValue::Array{};
        // Decides at the end whether the run is written and its revision raised; "inspect" leaves
        // it false.
        bool changed = false;
        if (*action == "board-schools") {
            const auto* link = member(operations, "board-link");
            const auto* result = link ? member(*link, "result") : nullptr;
            const auto* number = result ? text(*result, "boardNumber") : nullptr;
            // The number may come only from a completed "board-link" step. Loading the schools is
            // no step itself: it leaves no operation record, and may be repeated to replace the
            // list.
            if (!number || !stepComplete(operations, log, *findStep("board-link")))
                return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.BOARD_FIRST");
            data["schools"] = setupCatalogue(*number);
            changed = true;
        } else if (*action == "recover" || *action == "release-retry") {
            const auto* name = text(*input, "operation");
            const auto* step = name ? findStep(*name) : nullptr;
            const auto* operation = step ? member(operations, step->id) : nullptr;
            // There must be a record that is not complete yet. A step never started and a step
            // already done are refused alike.
            if (!step || !operation || stepComplete(operations, log, *step))
                return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.NOTHING_TO_RECOVER");
            // The mark is set when a step is interrupted and cleared by a recovery. The caller's
            // own confirmation is asked for on top of it.
            const auto* recoverable = member(*operation, "recoverable");
            const auto* confirmed = member(*input, "confirmed");
            if (!recoverable || recoverable->boolValue() != true || !confirmed || confirmed->boolValue() != true)
                return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.NOT_RECOVERABLE");
            // The map is edited as a copy and put back after both branches. `operation` points
            // into `operations`, so that must not be replaced while the record is still being
            // read.
            auto all = *operations.mapValue();
            if (*action == "recover") {
                const auto* resource = text(*input, "resourceId");
                // These three steps yield an identifier that an interrupted run did not record, so
                // the caller has to supply it. Other steps are recovered without one, and a
                // "resourceId" sent for them is ignored.
                const bool makesResource = step->id == "create-auth" || step->id == "openai" || step->id == "anthropic";
                const bool resourceValid = resource && !resource->empty() && resource->size() <= 128 &&
                                           std::ranges::all_of(*resource, [](char c) {
                                               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
                                           });
                if (makesResource && !resourceValid) return refuse(StatusCode::invalidArgument, "NATIVE_SETUP.ERRORS.RESOURCE_ID");
                // The record is copied and completed, so its stored input stays with it and the
                // result keeps the fields it already has.
                auto record = *operation->mapValue();
                auto result = record.contains("result") && record["result"].mapValue() ? *record["result"].mapValue() : AnyValue::Map{};
                if (makesResource)
                    result[step->id == "create-auth" ? "authTenantId" : step->id == "openai" ? "projectId" : "workspaceId"] = AnyValue(*resource);
                record["status"] = AnyValue("complete");
                record["result"] = AnyValue(result);
                // A completed step must not be offered for recovery again.
                record["recoverable"] = AnyValue(false);
                all[std::string(step->id)] = AnyValue(std::move(record));
                // The log gets the entry that the interrupted start left out, so the log and the
                // operation record agree on the step.
                if (!step->logName.empty())
                    log.push_back(AnyValue::map({{"stepId", AnyValue(std::string(step->logName))}, {"status", AnyValue("complete")}, {"data", AnyValue(result)}}));
            } else {
                // A receipt rules out a release. An interrupted "database" step has one and can
                // therefore only be recovered, while an interrupted "create-auth" step can be
                // either recovered or released.
                const auto* receipt = member(*operation, "hasReceipt");
                const auto* absent = member(*input, "checkedAbsent");
                const auto* reason = text(*input, "reason");
                const auto trimmedReason = reason ? std::string_view(*reason) : std::string_view();
                const auto first = trimmedReason.find_first_not_of(" \t\r\n");
                // Length of the reason without the blanks around it: in "  ab " the first
                // character is at 2 and the last at 3, which gives 2. Blanks only give 0, so
                // padding does not help to reach 20.
                const auto length = first == std::string_view::npos ? 0 : trimmedReason.find_last_not_of(" \t\r\n") - first + 1;
                // The minimum is measured on the trimmed reason, the maximum of 8000 on the text
                // as sent.
                if ((receipt && receipt->boolValue() == true) || !absent || absent->boolValue() != true || length < 20 || !reason ||
                    reason->size() > 8000)
                    return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.NOT_RELEASED");
                // Released: the step may be run again.
                all.erase(std::string(step->id));
            }
            operations = AnyValue(std::move(all));
            changed = true;
        } else if (*action != "inspect") {
            // Any other action is taken as the id of a step to start, so a misspelt action ends
            // here as not startable.
            const auto* step = findStep(*action);
            if (!step) return refuse(StatusCode::invalidArgument, "NATIVE_SETUP.ERRORS.NOT_STARTABLE");
            // One running operation holds up all steps, not just those that need it, until it is
            // recovered or released.
            const bool running = std::ranges::any_of(*operations.mapValue(), [](const auto& entry) {
                return text(entry.second, "status") && *text(entry.second, "status") == "running";
            });
            if (running) return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.NOT_STARTABLE");
            // A step is started once. A leftover record blocks it even when incomplete, and so
            // does a log entry without a record.
            if (member(operations, step->id) || stepComplete(operations, log, *step))
                return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.NOT_STARTABLE");
            for (const auto need : step->needs)
                if (!need.empty() && !stepComplete(operations, log, *findStep(need)))
                    return refuse(StatusCode::failedPrecondition, "NATIVE_SETUP.ERRORS.NOT_STARTABLE");
            // The input is checked before the interruption is considered, so a name that is to
            // fail must be acceptable too: "fail-db" passes the database rules and is then
            // interrupted.
            const auto result = stepResult(*step, *input, operations);
            if (!result) return refuse(StatusCode::invalidArgument, "NATIVE_SETUP.ERRORS.INVALID_INPUT");
            const auto* databaseID = text(*input, "databaseId");
            const auto* displayName = text(*input, "displayName");
            // Each name counts only for its own step: a "displayName" starting with "fail-" sent
            // along with "database" interrupts nothing.
            const bool interrupted = (step->id == "database" && databaseID && databaseID->starts_with("fail-")) ||
                                     (step->id == "create-auth" && displayName && displayName->starts_with("fail-"));
            auto record = AnyValue::Map{{"status", AnyValue(interrupted ? "running" : "complete")}, {"input", *input}, {"result", AnyValue(*result)}};
            // An interrupted operation can be recovered; only a database leaves a receipt behind.
            if (interrupted) {
                record["recoverable"] = AnyValue(true);
                record["hasReceipt"] = AnyValue(step->id == "database");
                // The result computed above is dropped, so the record does not show an identifier
                // for something that was not finished.
                record["result"] = AnyValue(AnyValue::Map{});
            }
            if (step->id == "openai") record["keyConfigured"] = AnyValue(true);
            auto all = *operations.mapValue();
            all[std::string(step->id)] = AnyValue(std::move(record));
            operations = AnyValue(std::move(all));
            // An interrupted step stays out of the log, since a "complete" entry there would make
            // it count as done and let the steps that need it start.
            if (!interrupted && !step->logName.empty())
                log.push_back(AnyValue::map({{"stepId", AnyValue(std::string(step->logName))}, {"status", AnyValue("complete")}, {"data", AnyValue(*result)}}));
            changed = true;
        }
        data["operations"] = operations;
        data["steps"] = AnyValue(log);
        // Goes up by one per change, however many fields the change touched. A caller that still
        // holds the former number is refused on its next change.
        data["revision"] = AnyValue(static_cast<std::int64_t>(revision + (changed ? 1 : 0)));
        // The whole map is written back, including fields this function does not know, because it
        // began as a copy of the stored run.
        if (changed) transaction.set(run, data);
        // The revision goes out as text, in the form the next call must send back as
        // "expectedRevision": stored 4 after a change from 3 is answered as "4".
        AnyValue::Map reply{{"id", AnyValue(*customer)}, {"revision", AnyValue(std::to_string(revision + (changed ? 1 : 0)))},
                            {"steps", AnyValue(log)}, {"operations", operations}};
        if (data.contains("schools")) reply["schools"] = data["schools"];
        // Handed out of the transaction for the reply; it is used only after the write has
        // succeeded.
        state = AnyValue(std::move(reply));
        return {};
    });
    if (!written) return std::unexpected(refused ? *refused : written.error());
    // An interrupted operation is reported as the failure it is; its state stays for inspection.
    const auto* operation = member(*state["operations"], *action);
    // The record was looked up by the action, so only a step's own start can fail here; "inspect"
    // returns the state even while that step is running. The change is already committed with a
    // higher revision, so the caller has to inspect before it can recover or release the step.
    if (operation && text(*operation, "status") && *text(*operation, "status") == "running")
        return std::unexpected(functionsError(StatusCode::aborted, "NATIVE_SETUP.ERRORS.INTERRUPTED"));
    return state;
}

} // namespace

// Both functions go through the same wrapper, since neither handler checks the caller itself. A
// tenant function added here needs it as well.
void registerTenantFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    backend->functionRegistry().registerFunction("rotateOpenAIApiKey", platformSuperOnly(backend, rotateOpenAIKey));
    backend->functionRegistry().registerFunction("manageTenantSetup", platformSuperOnly(backend, manageTenantSetup));
}

} // namespace CloudBackend
