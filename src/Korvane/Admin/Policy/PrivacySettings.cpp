// The organisation's chat inspection permissions and personal-data protection: defaults, replies and saves.

#include "Korvane/Admin/Policy/PrivacySettings.h"

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Each key doubles as the member name that inspectionPolicyFromReply demands, so a row added here
// makes a reply without that member unreadable. The table is built on the first call, and the
// reference stays good for later callers.
const std::vector<InspectionSetting>& inspectionSettings()
{
    static const std::vector<InspectionSetting> settings{
        {"leerlingen", "CHAT_INZAGE.LEERLINGEN", true, {"eigenaar", "bestuur", "beheerders", "docenten"}},
        {"medewerkers", "CHAT_INZAGE.MEDEWERKERS", false, {"eigenaar", "bestuur", "beheerders"}},
        {"bestandenLeerlingen", "CHAT_INZAGE.BESTANDEN_LEERLINGEN", true, {"eigenaar", "bestuur", "beheerders"}},
        {"bestandenMedewerkers", "CHAT_INZAGE.BESTANDEN_MEDEWERKERS", false, {"eigenaar", "bestuur", "beheerders"}}};
    return settings;
}

// The settings are strict and the exceptions lenient: one missing or non-text setting rejects the
// reply, while bad exceptions still give a policy. A setting's text is kept as it came and is not
// compared with the presets.
std::optional<InspectionPolicy> inspectionPolicyFromReply(const AnyValue& reply)
{
    const auto* map = reply.mapValue();
    if (!map) return std::nullopt;
    InspectionPolicy policy;
    for (const auto& setting : inspectionSettings()) {
        const auto found = map->find(setting.key);
        if (found == map->end() || !found->second.stringValue()) return std::nullopt;
        policy.values[setting.key] = *found->second.stringValue();
    }
    const auto exceptions = map->find("afwijkingen");
    const auto* entries = exceptions == map->end() ? nullptr : exceptions->second.mapValue();
    if (!entries) return policy;
    // The lists are gathered aside and moved into the policy after the last one is read. With
    // {"a": ["x"], "b": 3} the entry "b" ends the reading and the policy has no exceptions, not
    // just those of "a".
    std::map<std::string, std::vector<std::string>> read;
    for (const auto& [key, value] : *entries) {
        const auto* list = value.arrayValue();
        if (!list) return policy;
        // Indexing creates the entry before any name is read, so an empty list stays as a key
        // without names.
        auto& names = read[key];
        for (const auto& name : *list) {
            if (!name.stringValue()) return policy;
            names.push_back(*name.stringValue());
        }
    }
    policy.exceptions = std::move(read);
    return policy;
}

// A "badmin" claim that is present but false does not refuse by itself; the "super" claim is still
// looked at.
bool inspectionEditAllowed(const AdminAudience& audience, std::string_view tenantKey)
{
    // Tested before the claims, so that no claim can open the "default" tenant for editing.
    if (tenantKey == "default") return false;
    if (const auto board = audience.claims.find("badmin"); board != audience.claims.end() && board->second) return true;
    const auto super = audience.claims.find("super");
    return super != audience.claims.end() && super->second;
}

// The call is split in three: the work lambda fetches and reads the reply, the step it returns
// stores the policy, and the completion lambda hands it to `done`. The work uses captured copies
// and not the model itself.
bool callInspectionPolicy(NativeAdminModel& model, const std::optional<PolicyMap>& changes,
                          std::function<void(std::optional<InspectionPolicy>)> done, NativeAdminModel::Accept accept)
{
    // The action depends on whether `changes` is set, not on whether it holds anything: an empty
    // map is still sent as a save.
    PolicyMap request{{"action", AnyValue(changes ? "save-chat-policy" : "chat-policy")}, {"tenant", AnyValue(model.tenant().tenant)}};
    if (changes) request.insert_or_assign("beleid", AnyValue(*changes));
    // Shared by the storing step and the completion lambda, so it lives as long as either of them
    // does.
    auto result = std::make_shared<std::optional<InspectionPolicy>>();
    return model.performWithScope(
        [functions = model.services().functions, request = std::move(request), result]() -> AdminResult<NativeAdminModel::Apply> {
            if (!functions) return std::unexpected(unavailableFailure());
            auto reply = BackendCallable(functions, "manageAccountInspection").call(AnyValue(request));
            if (!reply) return std::unexpected(errorInfo(reply.error()));
            auto policy = inspectionPolicyFromReply(*reply);
            // A reply that arrives but can't be read fails the operation with the same error as
            // missing functions.
            if (!policy) return std::unexpected(unavailableFailure());
            // The policy is stored by this returned step and not in the work itself, so it reaches
            // `done` only if the model has run the step.
            return [result, policy = std::move(*policy)](NativeAdminModel&) { *result = policy; };
        },
        [result, done](bool ok) {
            if (done) done(ok ? *result : std::nullopt);
        },
        std::move(accept));
}

// Both readPiiSettings and piiSettingsFields walk this list, so a category added here is read and
// sent as well. It then needs a default in piiDefaultActions too.
const std::vector<std::string>& piiCategoryKeys()
{
    static const std::vector<std::string> keys{"email",          "voornaam", "achternaam",  "creditcard",
                                               "bsn",            "telefoonnummer", "iban",  "ip_adres",
                                               "paspoort_id",    "medisch",  "url",         "mac_adres"};
    return keys;
}

// Must hold each key of piiCategoryKeys: readPiiSettings looks the defaults up with at(), which
// throws for a missing key.
const std::map<std::string, std::string>& piiDefaultActions()
{
    static const std::map<std::string, std::string> actions{
        {"email", "niets"},          {"voornaam", "niets"},          {"achternaam", "niets"}, {"creditcard", "maskeren"},
        {"bsn", "maskeren"},         {"telefoonnummer", "maskeren"}, {"iban", "maskeren"},    {"ip_adres", "maskeren"},
        {"paspoort_id", "maskeren"}, {"medisch", "anonimiseren"},    {"url", "niets"},        {"mac_adres", "maskeren"}};
    return actions;
}

const std::vector<std::string>& piiActionKeys()
{
    static const std::vector<std::string> actions{"niets", "anonimiseren", "maskeren", "blokkeren"};
    return actions;
}

// "niets" has no branch of its own and shares the last return with unknown actions.
std::string piiActionSymbol(std::string_view action)
{
    if (action == "anonimiseren") return "eye.slash";
    if (action == "maskeren") return "asterisk";
    if (action == "blokkeren") return "nosign";
    return "eye";
}

// Absent or misshapen data is replaced piece by piece: a missing or non-boolean "actief" leaves
// protection on, whatever the categories hold.
PiiSettings readPiiSettings(const Record* limits)
{
    PiiSettings settings;
    const Record* stored = nullptr;
    if (limits)
        if (const auto found = limits->find("ppiInstellingen"); found != limits->end()) stored = found->second.mapValue();
    if (stored)
        if (const auto active = stored->find("actief"); active != stored->end() && active->second.boolValue())
            settings.active = *active->second.boolValue();
    const auto categories = stored ? stored->find("categorieen") : Record::const_iterator{};
    // `stored` is tested first because without it `categories` is an empty iterator that must not
    // be compared or followed.
    const auto* list = stored && categories != stored->end() ? categories->second.arrayValue() : nullptr;
    // One entry that is not a map discards the whole list in favour of the defaults. An empty list
    // does pass, so "creditcard" becomes "niets" for [] but "maskeren" when there is no list.
    const bool allMaps = list && std::ranges::all_of(*list, [](const AnyValue& entry) { return entry.mapValue() != nullptr; });
    for (const auto& key : piiCategoryKeys()) {
        if (!allMaps) {
            settings.actions[key] = piiDefaultActions().at(key);
            continue;
        }
        // The first entry for a category counts; a category the list leaves out does nothing.
        std::string action = "niets";
        for (const auto& entry : *list) {
            const auto* name = recordTextAt(*entry.mapValue(), "sleutel");
            if (!name || *name != key) continue;
            const auto* chosen = recordTextAt(*entry.mapValue(), "actie");
            // A matching entry without a text action means "niets", and the search still ends
            // there, so a later duplicate can't change it.
            action = chosen ? *chosen : "niets";
            break;
        }
        settings.actions[key] = action;
    }
    return settings;
}

// Writes the full set of categories, with "niets" for one that has no action, so reading the
// result back doesn't bring in the defaults. Actions under other keys are left out.
PolicyMap piiSettingsFields(const PiiSettings& settings)
{
    AnyValue::Array categories;
    for (const auto& key : piiCategoryKeys()) {
        const auto found = settings.actions.find(key);
        categories.push_back(AnyValue::map({{"sleutel", AnyValue(key)},
                                            {"actie", AnyValue(found == settings.actions.end() ? std::string("niets") : found->second)}}));
    }
    return {{"ppiInstellingen", AnyValue::map({{"actief", AnyValue(settings.active)}, {"categorieen", AnyValue(std::move(categories))}})}};
}

} // namespace Korvane::Admin
