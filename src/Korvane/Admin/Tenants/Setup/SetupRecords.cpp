// A tenant's provisioning run as the backend reports it, and the wizard's rules over its steps.

#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"

#include "DesktopCore/NaturalText.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <regex>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The returned pointer leads into the value itself, so it holds only while that value lives
// unchanged. Null stands both for a missing key and for a member that is not text; callers need
// not tell the two apart.
const std::string* textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

// Operations are keyed by the wizard's own step name, not by the log name that setupBackendStepID
// gives. Null means no operation is recorded for the step, which isStepAvailable reads as not yet
// started.
const AnyValue* operationOf(const NativeTenantSetup& setup, std::string_view step)
{
    const auto found = setup.operations.find(step);
    return found == setup.operations.end() ? nullptr : &found->second;
}

// A null operation, or one whose status is missing or not text, matches no status. Such an
// operation still counts as recorded, so its step shows as uncertain rather than as never started.
bool operationIs(const AnyValue* operation, std::string_view status)
{
    const auto* text = operation ? textAt(*operation, "status") : nullptr;
    return text && *text == status;
}

// A log entry and a step match on the log name; neither having one matches too.
bool entryMatches(const AnyValue& entry, std::string_view step)
{
    const auto* id = textAt(entry, "stepId");
    const auto name = setupBackendStepID(step);
    if (!id) return name.empty();
    return !name.empty() && *id == name;
}

} // namespace

// Decoding is all or nothing for the id, the revision, the steps and the operations, while the
// school catalogue may be absent without failing the reply.
std::optional<NativeTenantSetup> decodeTenantSetup(const AnyValue& reply)
{
    const auto* id = textAt(reply, "id");
    const auto* revision = textAt(reply, "revision");
    const auto* steps = reply["steps"] ? reply["steps"]->arrayValue() : nullptr;
    const auto* operations = reply["operations"] ? reply["operations"]->mapValue() : nullptr;
    if (!id || id->empty() || !revision || revision->empty() || !steps || !operations) return std::nullopt;
    // One entry that is not a map rejects the whole reply, so the functions below can look up keys
    // in entries and operations without checking their shape again.
    if (!std::ranges::all_of(*steps, [](const AnyValue& step) { return step.mapValue() != nullptr; })) return std::nullopt;
    if (!std::ranges::all_of(*operations, [](const auto& entry) { return entry.second.mapValue() != nullptr; })) return std::nullopt;
    NativeTenantSetup setup{*id, *revision, *steps, *operations, {}, false};
    const auto* schools = reply["schools"] ? reply["schools"]->arrayValue() : nullptr;
    // An empty array passes this test, so a catalogue with no schools still counts as loaded. A
    // missing list, or one holding anything but maps, leaves it unloaded, and isSetupInputValid
    // then refuses the board step.
    if (schools && std::ranges::all_of(*schools, [](const AnyValue& school) { return school.mapValue() != nullptr; })) {
        setup.catalogueLoaded = true;
        for (const auto& school : *schools) {
            const auto* key = textAt(school, "duoSchoolKey");
            const auto* name = textAt(school, "vestigingsNaam");
            const auto* place = textAt(school, "plaats");
            // A school without a key or a name is left out and the rest are kept. A missing place
            // only becomes empty text.
            if (key && !key->empty() && name && !name->empty()) setup.schools.push_back({*key, *name, place ? *place : std::string()});
        }
    }
    return setup;
}

// Gives the name a step has in the backend's log, or an empty view for a step without one:
// board-link, openai, anthropic and any unknown name. Callers must handle the empty result,
// because entryMatches pairs it with entries that have no stepId.
std::string_view setupBackendStepID(std::string_view step)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> names = {{{"create-auth", "create-auth-tenant"},
                                                                                           {"providers", "add-login-providers"},
                                                                                           {"database", "add-database"},
                                                                                           {"config-confirmed", "deploy-firestore-config"},
                                                                                           {"copy-demo", "copy-demo-data"},
                                                                                           {"create-tenant", "create-tenant"},
                                                                                           {"board", "koppel-bestuur"},
                                                                                           {"register-api", "register-api-sleutels"}}};
    const auto found = std::ranges::find(names, step, &std::pair<std::string_view, std::string_view>::first);
    return found == names.end() ? std::string_view() : found->second;
}

// Only the steps checked directly are listed; earlier ones follow from the chain, as copy-demo
// needs config-confirmed, which itself needs database. An unknown step gets an empty list just
// like create-auth, so this list alone doesn't prove that a step exists.
std::vector<std::string_view> setupStepPrerequisites(std::string_view step)
{
    if (step == "providers") return {"create-auth"};
    if (step == "database") return {"create-auth", "providers"};
    if (step == "config-confirmed") return {"database"};
    if (step == "copy-demo") return {"config-confirmed"};
    if (step == "create-tenant") return {"copy-demo"};
    if (step == "board") return {"create-tenant", "board-link"};
    if (step == "board-link" || step == "openai" || step == "anthropic" || step == "register-api") return {"create-tenant"};
    return {};
}

// Three steps borrow labels from outside the wizard's own group and return early. The others get
// the prefix, so copy-demo becomes NATIVE_SETUP.COPY, and an unknown step falls back to
// NATIVE_SETUP.TITLE.
std::string setupStepTitleKey(std::string_view step)
{
    if (step == "board-link") return "BEWERK_OMGEVING.BESTUUR.FIELDS.ID_LABEL.SCHOOL";
    if (step == "board") return "ADMIN.DUO_IMPORT.TITLE";
    if (step == "register-api") return "BEWERK_OMGEVING.API_SLEUTELS.TITLE";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> labels = {{{"create-auth", "AUTH"},
                                                                                           {"providers", "PROVIDERS"},
                                                                                           {"database", "DATABASE"},
                                                                                           {"config-confirmed", "CONFIG"},
                                                                                           {"copy-demo", "COPY"},
                                                                                           {"create-tenant", "TENANT"},
                                                                                           {"openai", "OPENAI"},
                                                                                           {"anthropic", "ANTHROPIC"}}};
    const auto found = std::ranges::find(labels, step, &std::pair<std::string_view, std::string_view>::first);
    return "NATIVE_SETUP." + std::string(found == labels.end() ? std::string_view("TITLE") : found->second);
}

// Either source is enough: the step's operation being complete, or a matching log entry being
// complete.
bool NativeTenantSetup::isStepDone(std::string_view step) const
{
    const auto& setup = *this;
    if (operationIs(operationOf(setup, step), "complete")) return true;
    // Without this return, a completed log entry that has no stepId would mark openai, anthropic
    // and board-link as done, since entryMatches pairs nameless entries with nameless steps.
    if (setupBackendStepID(step).empty()) return false;
    return std::ranges::any_of(setup.steps, [&](const AnyValue& entry) {
        const auto* status = textAt(entry, "status");
        return entryMatches(entry, step) && status && *status == "complete";
    });
}

// Answers only whether the step may start in the run's present state; whether its input is
// acceptable is decided separately by isSetupInputValid.
bool NativeTenantSetup::isStepAvailable(std::string_view step) const
{
    const auto& setup = *this;
    if (std::ranges::find(setupStepOrder, step) == setupStepOrder.end()) return false;
    // Any recorded operation blocks a new start, whatever its status. A step that was started but
    // not confirmed therefore stays unavailable here and is reported by isSetupStepUncertain
    // instead.
    if (operationOf(setup, step) || setup.isStepDone(step)) return false;
    // One running operation holds back every step, not just its own.
    if (std::ranges::any_of(setup.operations, [](const auto& entry) { return operationIs(&entry.second, "running"); })) return false;
    return std::ranges::all_of(setupStepPrerequisites(step), [&](std::string_view need) { return setup.isStepDone(need); });
}

bool isSetupStepUncertain(const NativeTenantSetup& setup, std::string_view step)
{
    return operationOf(setup, step) && !setup.isStepDone(step);
}

// Collects the identifiers a step produced, preferring the log's data over the operation's result.
std::vector<std::string> NativeTenantSetup::stepDetails(std::string_view step) const
{
    const auto& setup = *this;
    const AnyValue* result = nullptr;
    // The first matching entry settles the search even when it carries no data map; later matches
    // are not looked at, and the operation's result is used instead.
    for (const auto& entry : setup.steps)
        if (entryMatches(entry, step)) {
            if (entry["data"] && entry["data"]->mapValue()) result = entry["data"];
            break;
        }
    if (!result)
        if (const auto* operation = operationOf(setup, step); operation && (*operation)["result"] && (*operation)["result"]->mapValue())
            result = (*operation)["result"];
    std::vector<std::string> values;
    if (!result) return values;
    // Values come out in this fixed order and absent ones are skipped, so a result with boardName
    // "B" and tenantId "t1" gives "t1", "B". A value's position doesn't tell which key it came
    // from.
    for (const auto* key : {"tenantId", "databaseId", "authTenantId", "projectId", "workspaceId", "boardNumber", "boardName"})
        if (const auto* text = textAt(*result, key)) values.push_back(*text);
    return values;
}

bool isSetupInputValid(std::string_view step, const SetupInputs& inputs, const std::optional<NativeTenantSetup>& setup)
{
    if (step == "create-auth") {
        // Surrounding white space doesn't count towards the length: two letters padded with spaces
        // measure 2 and fail the minimum of 3.
        const auto length = DesktopCore::graphemeCount(DesktopCore::trimmedWhiteSpace(inputs.displayName));
        return length >= 3 && length <= 100;
    }
    if (step == "providers") return inputs.google || inputs.microsoft || inputs.anonymous;
    if (step == "database") {
        // One leading letter, 2 to 61 middle characters and a closing letter or digit make 4 to 63
        // characters. Both "demo" and "default" fit that shape, which is why they are excluded by
        // name.
        static const std::regex pattern("^[a-z][a-z0-9-]{2,61}[a-z0-9]$");
        return std::regex_match(inputs.databaseID, pattern) && inputs.databaseID != "default" && inputs.databaseID != "demo";
    }
    if (step == "config-confirmed") return inputs.configConfirmed;
    if (step == "create-tenant") {
        const auto length = DesktopCore::graphemeCount(DesktopCore::trimmedWhiteSpace(inputs.title));
        return inputs.termsAccepted && length >= 3 && length <= 200;
    }
    if (step == "board-link") {
        static const std::regex pattern("^[0-9]{1,10}$");
        return std::regex_match(inputs.boardNumber, pattern);
    }
    // Choosing no schools is valid, but the catalogue must have been loaded. The limit itself is
    // still allowed.
    if (step == "board") return setup && setup->catalogueLoaded && inputs.selectedSchools.size() <= mostSetupSchools;
    return true;
}

// A school already chosen stays selectable at the limit, so it can be unticked again. A new one
// needs room for one more, hence the strict comparison here against the inclusive one in
// isSetupInputValid.
bool canChooseSetupSchool(const SetupInputs& inputs, std::string_view school)
{
    return inputs.selectedSchools.contains(school) || inputs.selectedSchools.size() < mostSetupSchools;
}

// Builds the record without judging it, so validity has to be checked beforehand. Texts go in as
// typed, because the trimming in isSetupInputValid serves only the count. Steps that take no input
// get an empty record.
Record setupStepInput(std::string_view step, const SetupInputs& inputs)
{
    if (step == "create-auth") return {{"displayName", AnyValue(inputs.displayName)}};
    if (step == "providers") {
        AnyValue::Array providers;
        if (inputs.google) providers.emplace_back("google");
        if (inputs.microsoft) providers.emplace_back("microsoft");
        if (inputs.anonymous) providers.emplace_back("anonymous");
        return {{"providers", AnyValue(std::move(providers))}};
    }
    if (step == "database") return {{"databaseId", AnyValue(inputs.databaseID)}};
    if (step == "config-confirmed") return {{"confirmed", AnyValue(inputs.configConfirmed)}};
    if (step == "create-tenant") return {{"title", AnyValue(inputs.title)}, {"acceptTerms", AnyValue(inputs.termsAccepted)}};
    if (step == "board-link") return {{"number", AnyValue(inputs.boardNumber)}};
    if (step == "board") {
        AnyValue::Array selected;
        for (const auto& school : inputs.selectedSchools) selected.emplace_back(school);
        return {{"selected", AnyValue(std::move(selected))}, {"includeOffice", AnyValue(inputs.includeOffice)}};
    }
    return {};
}

bool isResourceSetupStep(std::string_view step) { return step == "create-auth" || step == "openai" || step == "anthropic"; }

bool isRecoveryResourceIDValid(std::string_view resourceID)
{
    static const std::regex pattern("^[A-Za-z0-9_-]{1,128}$");
    // The iterator form is used because std::regex_match has no overload for a string view. An
    // empty id fails, as the pattern needs at least one character.
    return std::regex_match(resourceID.begin(), resourceID.end(), pattern);
}

bool isReleaseReasonValid(std::string_view reason)
{
    // The minimum is measured after trimming, the maximum before it. Nineteen letters padded with
    // spaces are too short, while 1990 letters followed by 20 spaces measure 2010 and are too
    // long.
    return DesktopCore::graphemeCount(DesktopCore::trimmedWhiteSpace(reason)) >= 20 && DesktopCore::graphemeCount(reason) <= 2000;
}

// A missing operation, a missing flag and a value that is not true all give false, so callers
// cannot tell an absent flag from a cleared one.
bool setupOperationFlag(const NativeTenantSetup& setup, std::string_view step, std::string_view flag)
{
    const auto* operation = operationOf(setup, step);
    const auto* value = operation ? (*operation)[flag] : nullptr;
    return value && value->boolValue() == true;
}

// Reads only the operation's result, unlike stepDetails, which looks in the log first. The first
// of the three keys that holds text wins; without one the prefill is empty.
std::string recoveryResourcePrefill(const NativeTenantSetup& setup, std::string_view step)
{
    const auto* operation = operationOf(setup, step);
    const auto* result = operation ? (*operation)["result"] : nullptr;
    if (!result || !result->mapValue()) return {};
    for (const auto* key : {"tenantId", "projectId", "workspaceId"})
        if (const auto* text = textAt(*result, key)) return *text;
    return {};
}

} // namespace Korvane::Admin
