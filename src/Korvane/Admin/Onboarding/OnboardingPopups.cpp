// The organisation's first-login pop-ups: their values, checks, onboarding videos and their save.

#include "Korvane/Admin/Onboarding/OnboardingPopups.h"

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/RoleRights.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

// Null for a missing key. The pointer leads into the map and is valid only while that entry
// exists.
const AnyValue* at(const PopupMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

// Two audiences with four fields each give eight keys, from "medewerkerPopupTekst" to
// "leerlingVerplichteEersteInlogVideoId". The check, the comparison with the stored record and the
// write all use this list, so a new field must be added here to take part in them.
const std::vector<std::string>& onboardingPopupKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const auto& audience : onboardingAudiences())
            for (const char* suffix : {"PopupTekst", "PopupFrequentie", "PopupIntervalMaanden", "VerplichteEersteInlogVideoId"})
                all.push_back(audience + suffix);
        return all;
    }();
    return keys;
}

// Always returns exactly the keys of onboardingPopupKeys(), whatever the record holds, which is
// what the settings check demands.
PopupMap onboardingPopupValues(const PopupMap& record, const std::map<std::string, std::string, std::less<>>& defaultTexts)
{
    PopupMap values;
    for (const auto& audience : onboardingAudiences()) {
        const auto text = [&](const std::string& key, AnyValue fallback) {
            const auto* stored = at(record, key);
            // A stored text wins even when it is empty, so an administrator can clear the pop-up
            // text without the default coming back. A value of another type is replaced by the
            // fallback.
            values.insert_or_assign(key, stored && stored->stringValue() ? *stored : std::move(fallback));
        };
        const auto fallbackText = defaultTexts.find(audience);
        text(audience + "PopupTekst", AnyValue(fallbackText == defaultTexts.end() ? std::string() : fallbackText->second));
        text(audience + "PopupFrequentie", AnyValue("eenmalig"));
        const auto* interval = at(record, audience + "PopupIntervalMaanden");
        // A stored number stays as it is, fractional, out of range or a Boolean, for the check to refuse.
        values.insert_or_assign(audience + "PopupIntervalMaanden",
                                interval && (interval->boolValue() || interval->numberValue()) ? *interval : AnyValue(3));
        text(audience + "VerplichteEersteInlogVideoId", AnyValue(""));
    }
    return values;
}

bool isValidOnboardingPopupSettings(const PopupMap& settings)
{
    const auto& keys = onboardingPopupKeys();
    // Equal size plus every key present means there are no extra keys either. It also ensures that
    // the at() calls below cannot throw.
    if (settings.size() != keys.size() || !std::ranges::all_of(keys, [&](const auto& key) { return settings.contains(key); }))
        return false;
    for (const auto& audience : onboardingAudiences()) {
        const auto* text = settings.at(audience + "PopupTekst").stringValue();
        // QString counts UTF-16 units, so a text of 20,000 ordinary letters just passes, while an
        // emoji outside the basic plane counts as two.
        if (!text || QString::fromStdString(*text).size() > 20'000) return false;
        const auto* frequency = settings.at(audience + "PopupFrequentie").stringValue();
        if (!frequency || (*frequency != "eenmalig" && *frequency != "periodiek")) return false;
        const auto& interval = settings.at(audience + "PopupIntervalMaanden");
        // A Boolean is ruled out explicitly, so that it cannot pass as a number.
        const auto months = interval.boolValue() ? std::nullopt : interval.numberValue();
        // Whole months from 1 to 120: 2.5 differs from its floor of 2 and is refused, as are 0 and
        // 121. NaN fails too, since it never equals itself.
        if (!months || *months != std::floor(*months) || *months < 1 || *months > 120) return false;
        const auto* video = settings.at(audience + "VerplichteEersteInlogVideoId").stringValue();
        if (!video) return false;
        // An empty identifier means no mandatory video. Otherwise it must work as a Firestore
        // document ID, which may not contain a slash or be "." or "..".
        if (!video->empty() && (video->find('/') != std::string::npos || *video == "." || *video == ".."
                                || QString::fromStdString(*video).size() > 200))
            return false;
    }
    return true;
}

const std::vector<std::string>& onboardingAudiences()
{
    // The order here sets the order of the keys and of the sections on the screen.
    static const std::vector<std::string> audiences = {"medewerker", "leerling"};
    return audiences;
}

// Each audience has its own mark on the video; any audience other than "leerling" is judged by the
// one for "medewerker". A missing or non-Boolean mark means no.
bool isOnboardingVideoFor(const NativeContentItem& video, std::string_view audience)
{
    const auto flag = video.data.find(audience == "leerling" ? "geschiktAlsOnboardingVideoVoorLeerlingen"
                                                             : "geschiktAlsOnboardingVideoVoorMedewerkers");
    return flag != video.data.end() && flag->second.boolValue() == true;
}

// Collects the published videos marked for at least one audience, from the tenant's own database
// and the shared one. A failure in either fails the whole call, so a caller never works with half
// a list.
AdminResult<std::vector<NativeContentItem>> loadOnboardingVideos(const AdminScope& scope, const std::string& language)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto& tenant = scope.context.tenant.tenant;
    std::vector<std::pair<std::string, std::shared_ptr<CloudBackend::Firestore>>> databases;
    // The tenant's own database comes first because the first video with a given identifier wins
    // below. The tenant "default" lives in the shared database, which must not be read twice.
    if (tenant != "default") databases.emplace_back(tenant, scope.db());
    databases.emplace_back("default", scope.global());
    std::vector<NativeContentItem> videos;
    std::set<std::string, std::less<>> seen;
    for (const auto& [name, database] : databases) {
        if (!database) return std::unexpected(unavailableFailure());
        const auto query = database->collection("videos")
                               .where("_fl_meta_.locale", CloudBackend::FilterOperator::equal, AnyValue(name))
                               .where("_fl_meta_.env", CloudBackend::FilterOperator::equal, AnyValue("production"))
                               .where("_fl_meta_.schema", CloudBackend::FilterOperator::equal, AnyValue("videos"))
                               .where("_fl_meta_.status", CloudBackend::FilterOperator::equal, AnyValue("publish"))
                               .orderBy("order");
        auto documents = scope.fetchAllDocuments(query);
        if (!documents) return std::unexpected(documents.error());
        for (const auto& document : *documents) {
            NativeContentItem video{std::string(document.id()), name, NativeContentItem::Kind::video, document.data(), language};
            // Comes before the duplicate test on purpose: a tenant video without a mark does not
            // take up its identifier, so a marked shared video with the same one is still listed.
            if (!isOnboardingVideoFor(video, "medewerker") && !isOnboardingVideoFor(video, "leerling")) continue;
            if (!seen.insert(video.sourceID).second) continue;
            videos.push_back(std::move(video));
        }
    }
    videos = uniqueContentItems(std::move(videos));
    // Each query was ordered on its own and the results were merely joined, so the combined list
    // needs an order of its own.
    contentTitleOrder(videos);
    return videos;
}

// Checks everything that needs no transaction first, then compares and writes inside one. The
// target must be the record as the screen loaded it, since its fields are the basis for detecting
// another administrator's save.
AdminResult<void> writeOnboardingPopupSettings(const AdminScope& scope, const NativeAiPolicyTarget& target, const PopupMap& settings)
{
    const auto refused = [] { return std::unexpected(unavailableFailure()); };
    if (target.scope != "tenant" || !isValidRecordID(target.sourceID) || !isValidOnboardingPopupSettings(settings)) return refused();
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The role opens the screen, but the right to update this particular record is tested as well.
    if ((!scope.hasRole("badmin") && !scope.hasRole("super")) || !canUpdateTenantRecord(scope, target.data, allRoleRights()))
        return refused();
    // A mandatory video must be one a new user of that audience can be shown: published and marked for it.
    std::optional<std::vector<NativeContentItem>> onboardingVideos;
    for (const std::string audience : {"medewerker", "leerling"}) {
        const auto* video = settings.at(audience + "VerplichteEersteInlogVideoId").stringValue();
        if (!video || video->empty()) continue;
        // Loaded at the first audience that has a video and reused for the second; without any
        // mandatory video there is no query at all. The language does not matter here, as only
        // identifiers and marks are compared.
        if (!onboardingVideos) {
            auto loaded = loadOnboardingVideos(scope, "nl");
            if (!loaded) return std::unexpected(loaded.error());
            onboardingVideos = std::move(*loaded);
        }
        if (std::ranges::none_of(*onboardingVideos, [&](const NativeContentItem& item) {
                return item.sourceID == *video && isOnboardingVideoFor(item, audience);
            }))
            return refused();
    }
    auto database = scope.global();
    if (!database) return refused();
    // Lists the pop-up fields in key order, with an empty optional for a missing one. A field that
    // was absent at loading and has since been stored therefore counts as a change.
    const auto stored = [](const PopupMap& record) {
        std::vector<std::optional<AnyValue>> fields;
        for (const auto& key : onboardingPopupKeys()) {
            const auto* value = at(record, key);
            fields.push_back(value ? std::optional<AnyValue>(*value) : std::nullopt);
        }
        return fields;
    };
    const auto loaded = stored(target.data);
    const auto document = database->document("tenants/" + target.sourceID);
    std::optional<AdminError> refusal;
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        // Firestore may run this function again when the document changes underneath it, so a
        // refusal from an earlier attempt must not survive.
        refusal.reset();
        auto snapshot = transaction.get(document);
        if (!snapshot) return std::unexpected(snapshot.error());
        // If the interval was 3 at loading and another administrator has stored 6, the lists
        // differ and the save is refused instead of overwriting the 6. Changes to other fields of
        // the record do not get in the way.
        if (!snapshot->exists() || !isTenantRecordHere(snapshot->data(), scope) || stored(snapshot->data()) != loaded) {
            refusal = unavailableFailure();
            // The returned error only stops the transaction; the failure meant for the caller
            // travels in refusal.
            return std::unexpected(transactionRefusal("refused"));
        }
        CloudBackend::DocumentData changes;
        for (const auto& key : onboardingPopupKeys()) changes.insert_or_assign(key, settings.at(key));
        // Dotted names in an update address single nested fields, so the rest of "_fl_meta_" is
        // kept.
        changes.insert_or_assign("_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp());
        changes.insert_or_assign("_fl_meta_.lastModifiedBy", AnyValue(scope.uid));
        transaction.update(document, changes);
        return {};
    });
    // Tested before committed, which also holds an error in this case, but only the internal one.
    if (refusal) return std::unexpected(*refusal);
    if (!committed) return std::unexpected(errorInfo(committed.error()));
    // Access lost during the save turns the result into an error; the write itself has been
    // committed and stays.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return {};
}

// Refuses unsuitable input or a busy model at once, reporting false both to done and as the return
// value. Otherwise the write is handed to the model, and done receives the outcome.
bool saveOnboardingPopupSettings(NativeAdminModel& model, const NativeAiPolicyTarget& target, const PopupMap& settings,
                                 std::function<void(bool)> done)
{
    if (target.scope != "tenant" || !isValidOnboardingPopupSettings(settings) || model.busy()) {
        if (done) done(false);
        return false;
    }
    // The target and settings are copied, so edits made after the start do not change what is
    // written.
    return model.performWithScope(
        [scope = model.scope(), target, settings]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = writeOnboardingPopupSettings(*scope, target, settings); !written) return std::unexpected(written.error());
            // The success notice is returned as a step for the model to apply, so the writing step
            // itself does not touch the model.
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("ADMIN.WAARSCHUWINGEN.SAVED")); };
        },
        std::move(done));
}

} // namespace Korvane::Admin
