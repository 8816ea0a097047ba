// The local server's stand-in school-data partners: their configuration, test connections and sync runs.

#include "CloudBackend/Server/SchoolSyncFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"

#include <chrono>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;
// Changes sent per reply; changesPage asks for one more than this to learn whether another page
// follows.
constexpr std::int64_t changePage = 25;

// The school a call works on, built by forSchool once its checks have passed, so handlers take its
// fields as valid. The tenant's database is held by shared pointer, which keeps it alive while the
// handler runs; uid is the caller and is written down as the one who started a Somtoday run.
struct School {
    std::shared_ptr<Firestore> database;
    std::string tenant;
    std::string id;
    std::string uid;
    DocumentReference document() const { return database->document("scholen/" + id); }
};

using Handler = std::function<Reply(const School&, const AnyValue& payload)>;

// Wraps a handler in the checks the school functions share: a signed-in caller, well-formed
// identifiers, the super administrator claim, then a published school of the tenant. The handler
// runs only when all of them pass, and it is captured by value because the returned function
// outlives the registration call.
FunctionHandler forSchool(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return engineFunction(backend, [handler](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
        const auto own = signedInTenant(engine, context);
        if (!own) return std::unexpected(own.error());
        const AnyValue claims(context.claims);
        const auto* tenant = text(payload, "tenant");
        const auto* schoolID = text(payload, "schoolId");
        // Both identifiers are checked before either is used, since the tenant picks the database
        // and the school ID is joined into the path "scholen/...".
        if (!tenant || !isValidPathSegmentID(*tenant) || !schoolID || !isValidPathSegmentID(*schoolID))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant and the school"));
        // Synchronisation is the platform's super administrators' (or a tenant's own super administrator's).
        if (!flag(claims, "super") || (*own != "default" && *own != *tenant))
            return std::unexpected(functionsError(StatusCode::permissionDenied, "super administrators only"));
        // The tenant "default" lives in the engine's unnamed database; another tenant has a
        // database under its own name.
        School school{*tenant == "default" ? engine.firestore() : engine.firestore(*tenant), *tenant, *schoolID, *context.uid};
        auto stored = school.document().get();
        if (!stored) return std::unexpected(stored.error());
        // A missing document becomes an empty value here, so the metadata lookup can come before
        // the test for existence.
        const AnyValue data = stored->exists() ? AnyValue(stored->data()) : AnyValue();
        const auto* meta = data["_fl_meta_"];
        // The metadata must name this tenant as locale, the schema "scholen" and the status
        // "publish". A school that is absent, unpublished or of another locale gets the same
        // notFound, so the reply does not tell which it was.
        if (!stored->exists() || !meta || !text(*meta, "locale") || *text(*meta, "locale") != *tenant ||
            !text(*meta, "schema") || *text(*meta, "schema") != "scholen" || !text(*meta, "status") || *text(*meta, "status") != "publish")
            return std::unexpected(functionsError(StatusCode::notFound, "no such school"));
        return handler(school, payload);
    });
}

AnyValue partnerDocument(const School& school, std::string_view partner)
{
    auto stored = school.database->document("syncPartner/" + std::string(partner)).get();
    return stored && stored->exists() ? AnyValue(stored->data()) : AnyValue(AnyValue::Map{});
}

// The current time, cut down to whole seconds before it is formatted.
std::string nowText()
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return DesktopCore::Timestamp::fromTimePoint(seconds).iso8601();
}

// One page of a run's stored changes, ordered by "order"; the cursor is the last order sent.
Reply changesPage(const School& school, std::string_view collection, std::string_view runKey, const AnyValue& payload)
{
    // The run key does double duty: it is the payload field that names the run and the field the
    // stored changes are filtered by, "syncLogId" for Somtoday and "runId" for Edu-V.
    const auto* run = text(payload, runKey);
    if (!run || !isValidPathSegmentID(*run)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the run"));
    // The filter below is strictly greater than this value, so starting at -1 lets a change with
    // order 0 onto the first page.
    std::int64_t after = -1;
    if (const auto* cursor = text(payload, "cursor")) {
        try {
            // std::stoll throws when the text does not start with a number or the number is out of
            // range; both become invalidArgument instead of leaving the function as an exception.
            after = std::stoll(*cursor);
        } catch (...) {
            return std::unexpected(functionsError(StatusCode::invalidArgument, "unknown cursor"));
        }
    }
    // The collection sits at the top of the tenant's database and not under the school, hence the
    // filter on the school as well as the run. Sorting by order is what lets the last order sent
    // serve as the cursor.
    auto page = school.database->collection(collection)
                    .where("school", FilterOperator::equal, AnyValue(school.id))
                    .where(runKey, FilterOperator::equal, AnyValue(*run))
                    .where("order", FilterOperator::greaterThan, AnyValue(after))
                    .orderBy("order")
                    .limit(changePage + 1)
                    .get();
    if (!page) return std::unexpected(page.error());
    AnyValue::Array changes;
    std::int64_t last = after;
    for (const auto& document : page->documents) {
        // The extra document is never sent; its presence only shows that more changes follow.
        if (static_cast<std::int64_t>(changes.size()) == changePage) break;
        changes.emplace_back(document.data());
        // A change without a whole-number order leaves the cursor at the last usable one.
        last = AnyValue(document.data())["order"] ? AnyValue(document.data())["order"]->intValue().value_or(last) : last;
    }
    AnyValue::Map reply{{"changes", AnyValue(std::move(changes))}};
    // With 26 changes of orders 0 to 25, the first page sends 0 to 24 and the cursor "24"; the
    // next call asks for orders above 24 and gets the last one without a cursor. Exactly 25
    // changes give no cursor, so the client makes no empty extra call.
    if (static_cast<std::int64_t>(page->documents.size()) > changePage) reply["nextCursor"] = AnyValue(std::to_string(last));
    return AnyValue(std::move(reply));
}

// Somtoday.

std::optional<AnyValue> organisation(const School& school, const std::string* uuid)
{
    // Taking a pointer lets callers hand over the result of text() directly; a missing UUID counts
    // as an unknown organisation.
    if (!uuid) return std::nullopt;
    const auto partner = partnerDocument(school, "somtoday");
    const auto* organisations = partner["organisaties"];
    const auto* found = organisations ? (*organisations)[*uuid] : nullptr;
    if (!found) return std::nullopt;
    // Returned as a copy, because found points into the partner document, which ends with this
    // function.
    return *found;
}

// The locations of one organisation, as stored in the partner document. A known organisation
// without any stored answers with an empty list; only an unknown or unnamed one is an error.
Reply fetchVestigingen(const School& school, const AnyValue& payload)
{
    const auto found = organisation(school, text(payload, "organizationUuid"));
    if (!found) return std::unexpected(functionsError(StatusCode::notFound, "Somtoday knows no such organisation"));
    const auto* locations = (*found)["vestigingen"];
    return AnyValue(AnyValue::Map{{"vestigingen", locations ? *locations : AnyValue(AnyValue::Array{})}});
}

// Tries the configuration sent in the payload, not the stored one, so it can be tested before it
// is saved. A connection that fails is still a successful call: the failure stands in the token
// and endpoint entries, and only a missing configuration is an error.
Reply testConnection(const School& school, const AnyValue& payload)
{
    const auto* config = payload["config"];
    if (!config || !config->mapValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "send the configuration"));
    const auto found = organisation(school, text(*config, "organizationUuid"));
    // Stays false unless the organisation is known and one of its locations has the configured
    // UUID. It decides both the token and whether the endpoints are tried.
    bool located = false;
    if (found && (*found)["vestigingen"] && (*found)["vestigingen"]->arrayValue())
        for (const auto& location : *(*found)["vestigingen"]->arrayValue())
            located = located || (text(location, "uuid") && text(*config, "vestigingUuid") && *text(location, "uuid") == *text(*config, "vestigingUuid"));
    AnyValue::Array endpoints;
    const auto* counts = found ? (*found)["endpoints"] : nullptr;
    // The reply holds one entry for each of these names in this order, whatever the outcome.
    for (const auto* endpoint : {"leerling", "medewerker", "stamgroep", "lesgroep", "vak"}) {
        if (!located) {
            endpoints.push_back(AnyValue::map({{"endpoint", AnyValue(endpoint)}, {"ok", AnyValue(false)}, {"kind", AnyValue("skipped")},
                                               {"message", AnyValue("no access token")}}));
            continue;
        }
        // An endpoint counts as offered only when the partner document holds a whole number for
        // it. If that map has "vak" at 12, "vak" is ok with count 12; a name without a number is
        // reported as 404 while the others still succeed.
        const auto* count = counts ? (*counts)[endpoint] : nullptr;
        if (count && count->intValue())
            endpoints.push_back(AnyValue(AnyValue::Map{{"endpoint", AnyValue(endpoint)}, {"ok", AnyValue(true)}, {"count", *count}}));
        else
            endpoints.push_back(AnyValue::map({{"endpoint", AnyValue(endpoint)}, {"ok", AnyValue(false)}, {"kind", AnyValue("not_found")},
                                               {"status", AnyValue(404)}, {"message", AnyValue("endpoint not offered")}}));
    }
    const auto token = located ? AnyValue::map({{"ok", AnyValue(true)}})
                               : AnyValue::map({{"ok", AnyValue(false)}, {"kind", AnyValue("failed")}, {"status", AnyValue(401)},
                                                {"message", AnyValue("invalid_client")}});
    return AnyValue::map({{"token", token}, {"endpoints", AnyValue(std::move(endpoints))}});
}

// The ID of a log of this school with the status "running", the first if there are several. A
// failed query also gives none, so callers cannot tell it from no run at all.
std::optional<std::string> runningLog(const School& school)
{
    auto running = school.document().collection("somtodaySyncLogs").where("status", FilterOperator::equal, AnyValue("running")).get();
    if (!running || running->documents.empty()) return std::nullopt;
    return std::string(running->documents.front().id());
}

// Starts a run as a log in the phase "ophalen" and returns its ID. No work happens here: the run
// stays as it is until advance moves it on or cancelSomtoday ends it.
Reply startSomtoday(const School& school, const AnyValue&)
{
    auto stored = school.document().get();
    if (!stored) return std::unexpected(stored.error());
    const AnyValue data(stored->data());
    const auto* config = data["somtodayConfig"];
    // Switched on is not enough; a location must have been chosen too, and an empty UUID counts as
    // none.
    if (!config || !flag(*config, "enabled") || !text(*config, "vestigingUuid") || text(*config, "vestigingUuid")->empty())
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "the Somtoday connection is not set up"));
    // Either sign blocks a new start, the mark in the configuration or a log still running, so a
    // run is noticed even if just one of the two was written.
    if (text(*config, "syncInProgressBy") || runningLog(school))
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "a synchronisation is already running"));
    // The clock's tick count makes the ID, so runs started at different ticks get different logs.
    const auto id = "run-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    // The log is written before the mark. Should marking fail, the running log alone still blocks
    // a second start, and cancelSomtoday can find and end it.
    const auto written = school.document().collection("somtodaySyncLogs").document(id).set(AnyValue::Map{
        {"status", AnyValue("running")}, {"phase", AnyValue("ophalen")}, {"startTime", FieldValue::serverTimestamp()},
        {"startedBy", AnyValue(school.uid)}});
    if (!written) return std::unexpected(written.error());
    // The dotted key changes this one field and leaves the rest of somtodayConfig alone; writing a
    // map under "somtodayConfig" would replace the whole configuration.
    if (auto marked = school.document().update({{"somtodayConfig.syncInProgressBy", AnyValue(school.uid)}}); !marked)
        return std::unexpected(marked.error());
    return AnyValue::map({{"syncLogId", AnyValue(id)}});
}

// The common end of a Somtoday run, for cancelling and for completion: lays the outcome over the
// running log, then clears the mark. Without a running log it still clears the mark and reports
// success, so a leftover mark can be removed by cancelling.
Reply endSomtoday(const School& school, const AnyValue::Map& outcome)
{
    if (const auto running = runningLog(school))
        if (auto ended = school.document().collection("somtodaySyncLogs").document(*running).update(outcome); !ended)
            return std::unexpected(ended.error());
    // Cleared only after the log has ended; if that update fails, the function has already
    // returned and the mark keeps blocking new starts.
    if (auto cleared = school.document().update({{"somtodayConfig.syncInProgressBy", FieldValue::deleteField()}}); !cleared)
        return std::unexpected(cleared.error());
    return AnyValue::map({{"success", AnyValue(true)}});
}

Reply cancelSomtoday(const School& school, const AnyValue&)
{
    return endSomtoday(school, {{"status", AnyValue("cancelled")}, {"phase", AnyValue("ophalen")}});
}

// Edu-V.

DocumentReference connection(const School& school) { return school.database->document("eduvConnections/" + school.id); }

// The school's Edu-V document, which holds the configuration, the runs and the current run's ID
// together. A failed read looks like no connection: an empty map.
AnyValue storedConnection(const School& school)
{
    auto stored = connection(school).get();
    return stored && stored->exists() ? AnyValue(stored->data()) : AnyValue(AnyValue::Map{});
}

// Gathers what the partner offers and what the school has stored. Partners and runs are present
// even when empty, so a client can read them without a test.
Reply eduVState(const School& school, const AnyValue&)
{
    auto stored = storedConnection(school);
    const auto partner = partnerDocument(school, "eduv");
    AnyValue::Map reply{{"partners", partner["partners"] ? *partner["partners"] : AnyValue(AnyValue::Array{})},
                        {"runs", stored["runs"] ? *stored["runs"] : AnyValue(AnyValue::Array{})}};
    // "connection" is left out until a configuration has been saved, and a current run is reported
    // only inside it.
    if (stored["config"]) {
        AnyValue::Map state{{"config", *stored["config"]}};
        if (const auto* current = stored["currentRunId"]) state["currentRunId"] = *current;
        reply["connection"] = AnyValue(std::move(state));
    }
    return AnyValue(std::move(reply));
}

Reply discoverEduV(const School& school, const AnyValue& payload)
{
    const auto* partner = text(payload, "partner");
    const auto stored = partnerDocument(school, "eduv");
    // The partner name is tested before it is used as a key. A missing name, a partner document
    // without schools and an unknown partner all end in notFound.
    const auto* schools = partner && stored["schools"] ? (*stored["schools"])[*partner] : nullptr;
    if (!schools) return std::unexpected(functionsError(StatusCode::notFound, "the partner offers no schools"));
    return AnyValue::map({{"schools", *schools}});
}

// Saves the configuration only if the stored one is still the one the client started from, so one
// administrator's save does not silently overwrite another's.
Reply saveEduV(const School& school, const AnyValue& payload)
{
    const auto* config = payload["config"];
    const auto* expected = payload["expectedConfig"];
    // expectedConfig must be sent even for a first save, as an explicit null; leaving it out is an
    // error and is not read as "none".
    if (!config || !config->mapValue() || !expected || (!expected->isNull() && !expected->mapValue()))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "send the configuration and the one it replaces"));
    const auto* partner = text(*config, "partner");
    const auto* orgID = text(*config, "orgId");
    if (!partner || partner->empty() || !orgID || orgID->empty())
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name the partner and the organisation"));
    const auto document = connection(school);
    // Reading, comparing and writing share one transaction, so a save by someone else cannot slip
    // in between the comparison and the write.
    auto written = school.database->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        const AnyValue stored = current->exists() ? AnyValue(current->data()) : AnyValue(AnyValue::Map{});
        // No stored configuration becomes null, which equals the null a client sends for its first
        // save.
        const AnyValue before = stored["config"] ? *stored["config"] : AnyValue();
        // Say two clients both load A. The first saves B with A expected and succeeds; the second
        // then also expects A, finds B and is refused, and must load again.
        if (before != *expected)
            return std::unexpected(functionsError(StatusCode::failedPrecondition, "the connection was changed elsewhere"));
        // The configuration is replaced whole; the runs stay.
        auto kept = stored.mapValue() ? *stored.mapValue() : AnyValue::Map{};
        kept["config"] = *config;
        // The document is written whole, not merged, so keys dropped from the configuration really
        // disappear. Since kept started as a copy of everything stored, currentRunId survives as
        // well.
        transaction.set(document, kept, false);
        return {};
    });
    if (!written) return std::unexpected(written.error());
    return AnyValue::map({{"success", AnyValue(true)}});
}

// A copy of the stored runs with the changes laid over the run of that ID; nothing is written
// here. Each change replaces the whole value of its key, so a new "progress" map drops the old
// one's other entries. An unknown ID gives the runs back unchanged.
AnyValue::Array runsWith(const AnyValue& stored, const std::string& id, const AnyValue::Map& changes)
{
    AnyValue::Array runs = stored["runs"] && stored["runs"]->arrayValue() ? *stored["runs"]->arrayValue() : AnyValue::Array{};
    for (auto& run : runs)
        if (auto* map = run.mapValue(); map && text(run, "id") && *text(run, "id") == id)
            for (const auto& [key, value] : changes) (*map)[key] = value;
    return runs;
}

Reply startEduV(const School& school, const AnyValue&)
{
    const auto stored = storedConnection(school);
    const auto* config = stored["config"];
    if (!config || !flag(*config, "enabled"))
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "the Edu-V connection is not switched on"));
    // The presence of currentRunId is what marks a run as active; endEduV removes it.
    if (stored["currentRunId"]) return std::unexpected(functionsError(StatusCode::failedPrecondition, "a synchronisation is already running"));
    const auto id = "eduv-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    AnyValue::Array runs = stored["runs"] && stored["runs"]->arrayValue() ? *stored["runs"]->arrayValue() : AnyValue::Array{};
    // New runs go to the front, so the list reads newest first.
    runs.insert(runs.begin(), AnyValue::map({{"id", AnyValue(id)}, {"status", AnyValue("running")}, {"startedAt", AnyValue(nowText())},
                                             {"progress", AnyValue::map({{"phase", AnyValue("fetch")}})}}));
    // One write sets the current ID and the runs together, so neither exists without the other.
    // Merging matters here: the map has no "config", and a plain overwrite would delete it.
    if (auto written = connection(school).set({{"currentRunId", AnyValue(id)}, {"runs", AnyValue(std::move(runs))}}, true); !written)
        return std::unexpected(written.error());
    return AnyValue::map({{"runId", AnyValue(id)}});
}

// The common end of an Edu-V run, for cancelling and for completion. With no current run there is
// nothing to end and it reports success, so cancelling twice is no error.
Reply endEduV(const School& school, const AnyValue::Map& outcome)
{
    const auto stored = storedConnection(school);
    const auto* current = text(stored, "currentRunId");
    if (!current) return AnyValue::map({{"success", AnyValue(true)}});
    // The outcome and the removal of currentRunId go in one update, so a finished run cannot keep
    // blocking the next start.
    if (auto written = connection(school).update({{"runs", AnyValue(runsWith(stored, *current, outcome))},
                                                  {"currentRunId", FieldValue::deleteField()}});
        !written)
        return std::unexpected(written.error());
    return AnyValue::map({{"success", AnyValue(true)}});
}

Reply cancelEduV(const School& school, const AnyValue&) { return endEduV(school, {{"status", AnyValue("cancelled")}}); }

// Moves the running synchronisation on by one step per call: the first call changes the phase, the
// second completes the run through the partner's end function. Any partner other than "eduv", a
// missing one included, is treated as Somtoday.
Reply advance(const School& school, const AnyValue& payload)
{
    const auto* partner = text(payload, "partner");
    if (partner && *partner == "eduv") {
        const auto stored = storedConnection(school);
        const auto* current = text(stored, "currentRunId");
        if (!current) return std::unexpected(functionsError(StatusCode::failedPrecondition, "no synchronisation is running"));
        // Stays false when the current run is not in the list or has no phase, so such a run is
        // completed by this call instead of getting stuck.
        bool fetching = false;
        if (stored["runs"] && stored["runs"]->arrayValue())
            for (const auto& run : *stored["runs"]->arrayValue())
                if (text(run, "id") && *text(run, "id") == *current && run["progress"] && text(*run["progress"], "phase"))
                    fetching = *text(*run["progress"], "phase") == "fetch";
        if (fetching) {
            // Only the phase changes; currentRunId stays, so the run remains active until the next
            // call.
            auto written = connection(school).update(
                {{"runs", AnyValue(runsWith(stored, *current, {{"progress", AnyValue::map({{"phase", AnyValue("apply")}})}}))}});
            if (!written) return std::unexpected(written.error());
            return AnyValue::map({{"phase", AnyValue("apply")}});
        }
        // The figures are fixed sample values and do not come from stored changes.
        return endEduV(school, {{"status", AnyValue("completed")}, {"progress", AnyValue::map({{"phase", AnyValue("done")}})},
                                {"counts", AnyValue::map({{"created", AnyValue(2)}, {"updated", AnyValue(5)}, {"deactivated", AnyValue(0)},
                                                          {"unchanged", AnyValue(23)}, {"skipped", AnyValue(1)}})}});
    }
    const auto running = runningLog(school);
    if (!running) return std::unexpected(functionsError(StatusCode::failedPrecondition, "no synchronisation is running"));
    const auto log = school.document().collection("somtodaySyncLogs").document(*running);
    auto stored = log.get();
    if (!stored) return std::unexpected(stored.error());
    // The value outlives the lookup: the phase points into it.
    const AnyValue storedValue(stored->data());
    const auto* phase = text(storedValue, "phase");
    // Only "ophalen" has a step after it. Any other phase, or none, falls through to completion
    // below.
    if (phase && *phase == "ophalen") {
        // Only the log is touched; the mark in somtodayConfig stays until endSomtoday clears it.
        if (auto written = log.update({{"phase", AnyValue("verwerken")}}); !written) return std::unexpected(written.error());
        return AnyValue::map({{"phase", AnyValue("verwerken")}});
    }
    return endSomtoday(school, {{"status", AnyValue("completed")}, {"phase", AnyValue("klaar")},
                                {"stats", AnyValue::map({{"leerlingenCreated", AnyValue(1)}, {"leerlingenUpdated", AnyValue(3)},
                                                         {"groepenUpdated", AnyValue(1)}})}});
}

} // namespace

// Registers each function under the name clients call, with every handler wrapped by forSchool. A
// new one should go through add as well, since the handlers do no caller checks of their own.
void registerSchoolSyncFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    // Capturing by reference is enough because add is used only inside this function; forSchool
    // receives the shared pointer itself.
    const auto add = [&](const char* name, Handler handler) { registry.registerFunction(name, forSchool(backend, std::move(handler))); };
    add("fetchSomtodayVestigingen", fetchVestigingen);
    add("testSomtodayConnection", testConnection);
    add("manualSomtodaySync", startSomtoday);
    add("cancelSomtodaySync", cancelSomtoday);
    // changesPage also needs the collection and the run key, so a small lambda fills them in to
    // fit the Handler signature.
    add("getSomtodaySyncChanges", [](const School& school, const AnyValue& payload) {
        return changesPage(school, "somtodaySyncChanges", "syncLogId", payload);
    });
    add("getEduVState", eduVState);
    add("discoverEduVSchools", discoverEduV);
    add("saveEduVConfig", saveEduV);
    add("manualEduVSync", startEduV);
    add("cancelEduVSync", cancelEduV);
    add("getEduVChanges", [](const School& school, const AnyValue& payload) { return changesPage(school, "eduvChanges", "runId", payload); });
    add("advanceSchoolSync", advance);
}

} // namespace CloudBackend
