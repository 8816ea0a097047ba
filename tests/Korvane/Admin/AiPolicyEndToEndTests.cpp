// The console's AI-policy targets and saves against korvane-backend over the REST client with the
// demo seed: the board administrator's targets, the organisation's switches mirrored into its one
// limits record, and the saves that must write nothing.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/AdminInsights.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/ChatReport.h"
#include "Korvane/Admin/Policy/PrivacySettings.h"
#include "Korvane/Records/GroupRecords.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = PolicyMap;

// Wraps a member list as a map value, so nested policies can be written below as brace literals.
// The members come in by value and are moved on.
AnyValue map(M members) { return AnyValue(std::move(members)); }

// The seven days of an edited state as the screen saves them.
M savedHours(const AccessTimesState& state)
{
    // The loop walks accessDays(), not state.hours, so a day the state leaves out is still written
    // with its default, and a key that is no access day is dropped. A state holding only dinsdag
    // 18 to 9 gives that entry plus the default of each other day.
    M hours;
    for (const auto day : accessDays()) {
        const auto found = state.hours.find(day);
        const auto value = found == state.hours.end() ? defaultAccessDay(day) : found->second;
        hours.insert_or_assign(std::string(day), map({{"van", AnyValue(value.van)}, {"tot", AnyValue(value.tot)}}));
    }
    return hours;
}

// The policy the screen saves for a state's mode: "enabled" and the availability's "mode", the weekly
// hours only when scheduled.
M accessPolicy(const NativeAiPolicyTarget& target, const AccessTimesState& state)
{
    // Starts from the target's own policy, so keys that have nothing to do with access times, such
    // as the role switches, are saved again unchanged. Only "enabled" and "availability" are
    // replaced.
    auto policy = target.aiPolicy();
    // The availability is built anew and not merged into the old one. Weekly hours of an earlier
    // scheduled save therefore drop out as soon as the mode is another.
    M availability{{"mode", AnyValue(state.mode == "disabled" ? "disabled" : "enabled")}};
    if (state.mode == "scheduled") availability.insert_or_assign("toegangsuren", map(savedHours(state)));
    // Three modes make two flags: "disabled" gives enabled false and availability mode "disabled";
    // "scheduled" gives true, "enabled" and the hours; "always" gives true and "enabled" without
    // hours.
    policy.insert_or_assign("enabled", AnyValue(state.mode != "disabled"));
    policy.insert_or_assign("availability", map(std::move(availability)));
    return policy;
}

// The organisation's limits-record fields the screen saves; none below the organisation.
M accessFields(const NativeAiPolicyTarget& target, const AccessTimesState& state)
{
    // A school's, group's or pupil's save must carry no limits-record fields, since
    // saveAccessTimes refuses such a save outright. The empty map is what lets theirs through.
    if (target.scope != "tenant") return {};
    // The hours go along in every mode, and only heeftToegangsuren tells whether they apply. That
    // is how a "disabled" save can store a day from 18 to 9 while the flag beside it is false.
    return {{"heeftToegangsuren", AnyValue(state.mode == "scheduled")},
            {"timeZone", AnyValue(state.timeZone)},
            {"toegangsuren", map(savedHours(state))}};
}

// Each test starts signed in as the board administrator with a loaded model. The helpers turn the
// model's callbacks into plain return values by spinning until the callback has come, and stored()
// reads the served store directly, so the assertions compare what was written and not what the
// model believes.
class AiPolicyEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void serveFunctions() override
    {
        // The base class registers its functions first and the oversight functions come on top.
        // The group functions are not registered here: the two tests that list weekly reports or
        // alerts do that themselves before their first call.
        AdminEndToEndTest::serveFunctions();
        CloudBackend::registerTeacherOversightFunctions(*served.local);
    }
    void SetUp() override
    {
        // A fatal assertion inside signIn only leaves signIn itself. Without this wrapper SetUp
        // would go on to open a model for an account that is not signed in.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        ASSERT_TRUE(loadModel());
        // The tests name "school:hoofdlocatie" as a target and expect exactly one school in the
        // list, so this selection is a precondition for all of them.
        ASSERT_EQ(model->schoolID(), "hoofdlocatie");
    }

    // The outer optional says whether the callback came at all, the result inside it whether the
    // load succeeded. When the wait runs out, the test is marked failed and the caller gets an
    // ordinary failure instead of an empty optional.
    AdminResult<std::vector<NativeAiPolicyTarget>> targets()
    {
        std::optional<AdminResult<std::vector<NativeAiPolicyTarget>>> result;
        model->loadPolicyTargets([&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : std::unexpected(unavailableFailure());
    }
    // Loads the list afresh on each call, so the returned copy reflects the store at that moment.
    // Tests call it again after a save has changed a policy, because a target loaded earlier would
    // be refused as stale.
    NativeAiPolicyTarget target(std::string_view identity)
    {
        auto loaded = targets();
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().description);
        if (loaded)
            for (auto& candidate : *loaded)
                if (candidate.identity() == identity) return candidate;
        // This failure is not fatal: the test goes on with an empty target, so later failures in
        // the same test may only follow from this one.
        ADD_FAILURE() << "no target " << identity;
        return {};
    }
    // Returns what the callback reported. A callback that never comes also gives false, but then
    // the expectation on the wait has already failed the test.
    bool act(const NativeAiPolicyTarget& target, const std::string& action, const M& payload)
    {
        std::optional<bool> done;
        runAiAccessAction(*model, target, action, payload, [&](bool ok) { done = ok; });
        EXPECT_TRUE(spinUntil([&] { return done.has_value(); }));
        return done.value_or(false);
    }
    // The direct return value of saveAiPolicy is not used, since the callback answers too when a
    // save is refused at once. Tests that must tell an immediate refusal from a later one call the
    // function themselves.
    bool save(const NativeAiPolicyTarget& target, const M& policy)
    {
        std::optional<bool> saved;
        saveAiPolicy(*model, target, policy, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    // An empty database name selects the default database, which holds the tenants documents;
    // "demoschool" selects the organisation's own, with its limits, schools, pupils and chats.
    M stored(std::string_view database, const std::string& path) const
    {
        auto db = database.empty() ? served.local->firestore() : served.local->firestore(database);
        auto snapshot = db->document(path).get();
        // A missing document reads as an empty map, so at() on one of its fields throws and fails
        // the test, while a comparison of whole records cannot tell a missing document from an
        // empty one.
        return snapshot && snapshot->exists() ? snapshot->data() : M{};
    }
};

TEST_F(AiPolicyEndToEnd, TheBoardAdministratorsTargetsComeInLevelOrder)
{
    auto loaded = targets();
    ASSERT_TRUE(loaded) << loaded.error().description;
    // Four is the least that can hold one target of each level: organisation, school, group and
    // pupil. It is asserted fatally because front() and at(1) are used below.
    ASSERT_GE(loaded->size(), 4u);
    const auto& tenant = loaded->front();
    EXPECT_EQ(tenant.identity(), "tenant:demoschool");
    EXPECT_EQ(tenant.title, "Demoschool");
    // The limits record's older switches fill the organisation's role maps.
    EXPECT_EQ(effectiveFeatureSwitches(tenant).at("leerlingFeatures"), map({{"mcpAllowed", AnyValue(false)}}));
    // The same switch name appears in both role maps with its own value: off for pupils, on for
    // staff.
    EXPECT_EQ(effectiveFeatureSwitches(tenant).at("medewerkerFeatures"), map({{"mcpAllowed", AnyValue(true)}}));
    EXPECT_EQ(loaded->at(1).identity(), "school:hoofdlocatie");
    std::vector<std::string> scopes;
    for (const auto& entry : *loaded) scopes.push_back(entry.scope);
    EXPECT_TRUE(std::ranges::is_sorted(scopes, [](const auto& a, const auto& b) {
        // The levels do not sort by name, so they are ranked: tenant 0, school 1, groep 2,
        // anything else 3. Targets of one level may stand in any order among themselves.
        const auto rank = [](const std::string& scope) { return scope == "tenant" ? 0 : scope == "school" ? 1 : scope == "groep" ? 2 : 3; };
        return rank(a) < rank(b);
    }));
    // The order check would also pass on a list without groups or pupils, so both levels are
    // looked for separately.
    EXPECT_NE(std::ranges::find(scopes, "groep"), scopes.end());
    EXPECT_NE(std::ranges::find(scopes, "leerling"), scopes.end());
    EXPECT_EQ(std::ranges::count(scopes, "school"), 1) << "only the selected school, not the branch";
    // The seeded pupil with a policy of her own, named from her name's parts.
    const auto daan = std::ranges::find(*loaded, std::string("Daan van Dijk"), &NativeAiPolicyTarget::title);
    ASSERT_NE(daan, loaded->end());
    EXPECT_TRUE(aiPolicyHasOverride(daan->aiPolicy()));
    // The map is compared whole: the pupil's effective switches hold her own setting only. The
    // organisation's mcpAllowed does not show up in them.
    EXPECT_EQ(effectiveFeatureSwitches(*daan).at("leerlingFeatures"), map({{"spraakChatAllowed", AnyValue(false)}}));
}

TEST_F(AiPolicyEndToEnd, ATenantSaveMirrorsItsSwitchesIntoTheOneLimitsRecord)
{
    auto tenant = target("tenant:demoschool");
    // Starts from the effective switches and not from aiPolicy(), so the values that came out of
    // the limits record are saved as well. That is why leerlingMcpToegang is still false further
    // down, although this test never sets it.
    auto policy = effectiveFeatureSwitches(tenant);
    // settingPolicyValue returns a changed copy, which has to be assigned back. The dotted path
    // reaches into the nested role map and leaves its other switches alone.
    policy = settingPolicyValue(policy, "leerlingFeatures.spraakChatAllowed", AnyValue(false));
    policy = settingPolicyValue(policy, "contextLimit", AnyValue(4000));
    ASSERT_TRUE(save(tenant, policy)) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.AI_POLICY.SAVED"));
    // Were the lookup to hand back the key itself, both sides of the line above would be the same
    // key and it would pass. This check rules that out.
    EXPECT_NE(model->notice(), "ADMIN.AI_POLICY.SAVED") << "the notice is the catalogue's text, not its key";
    const auto record = stored("", "tenants/demoschool");
    EXPECT_EQ(record.at("aiPolicy"), map(policy));
    // The save also sets a flag beside the policy that marks the organisation as having one of its
    // own.
    EXPECT_EQ(record.at("hasAiPolicyOverride"), AnyValue(true));
    auto limits = stored("demoschool", "limieten/standaard");
    // The policy and the limits record use different names for one switch:
    // leerlingFeatures.spraakChatAllowed is mirrored as leerlingSpraakChat, and mcpAllowed as
    // leerlingMcpToegang.
    EXPECT_EQ(limits.at("leerlingSpraakChat"), AnyValue(false));
    EXPECT_EQ(limits.at("leerlingMcpToegang"), AnyValue(false));
    EXPECT_EQ(limits.at("aantalChatberichten"), AnyValue(30)) << "the record's other fields stay";

    // Set back to inherit, the switch leaves the limits record too, so it does not return on the next load.
    tenant = target("tenant:demoschool");
    // Passing nullopt removes the key, where AnyValue(false) would store a refusal. The target was
    // loaded again just before, since the first save changed the policy it is checked against.
    policy = settingPolicyValue(tenant.aiPolicy(), "leerlingFeatures.spraakChatAllowed", std::nullopt);
    ASSERT_TRUE(save(tenant, policy)) << model->error().value_or("");
    limits = stored("demoschool", "limieten/standaard");
    EXPECT_FALSE(limits.contains("leerlingSpraakChat"));
    // Checks the same through a fresh load. The pupil role map must still be there, as its
    // mcpAllowed stays; only the removed switch may be gone.
    EXPECT_FALSE(effectiveFeatureSwitches(target("tenant:demoschool")).at("leerlingFeatures").mapValue()->contains("spraakChatAllowed"));
}

// Three separate grounds for refusal: an impossible day, a stale target and a doubled limits
// record. The order matters, because the target that is still fresh in the first step is used
// again on purpose in the second, after the store has changed beneath it.
TEST_F(AiPolicyEndToEnd, SavesThatMustWriteNothing)
{
    auto tenant = target("tenant:demoschool");
    // Both records are kept whole, so the comparisons below notice a change in any field, the meta
    // included.
    const auto before = stored("", "tenants/demoschool");
    const auto limitsBefore = stored("demoschool", "limieten/standaard");

    // A day from 18 to 9 is refused before anything is written.
    auto hours = settingPolicyValue(tenant.aiPolicy(), "availability.toegangsuren.maandag",
                                    map({{"van", AnyValue(18)}, {"tot", AnyValue(9)}}));
    // A switch that would be mirrored is changed along with the bad day. Without it, an unchanged
    // limits record would prove little, as nothing in the save would have touched it.
    hours = settingPolicyValue(hours, "leerlingFeatures.mcpAllowed", AnyValue(true));
    EXPECT_FALSE(save(tenant, hours));
    // A refused save has to release the model again; one left busy would keep the console from
    // going on.
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(stored("", "tenants/demoschool"), before);
    EXPECT_EQ(stored("demoschool", "limieten/standaard"), limitsBefore);

    // Another administrator saved since this target was loaded: the stale save is refused.
    ASSERT_TRUE(served.local->firestore()->document("tenants/demoschool").update(
        M{{"aiPolicy", map({{"geslotenModus", AnyValue(true)}})}}));
    // Taken after the other administrator's write, so the comparison below shows that his policy
    // was not overwritten.
    const auto changed = stored("", "tenants/demoschool");
    // The policy sent is valid in itself, and the target's age is what makes this save fail.
    EXPECT_FALSE(save(tenant, {{"contextLimit", AnyValue(100)}}));
    EXPECT_TRUE(model->error().has_value());
    EXPECT_EQ(stored("", "tenants/demoschool"), changed);

    // Two limits records: the targets are refused, and so is a save of a target loaded before.
    tenant = target("tenant:demoschool");
    // The second record is a full copy of the first, so it counts as a limits record in its own
    // right. The target was loaded again just before, which leaves the doubled record as the only
    // ground for the refusal below.
    auto second = limitsBefore;
    ASSERT_TRUE(served.local->firestore("demoschool")->document("limieten/tweede").set(second));
    // With two records it is not clear which one holds the organisation's switches, so the whole
    // list fails to load instead of one of them being picked.
    EXPECT_FALSE(targets());
    EXPECT_FALSE(save(tenant, {{"leerlingFeatures", map({{"mcpAllowed", AnyValue(true)}})}}));
    EXPECT_EQ(stored("", "tenants/demoschool"), changed);
    EXPECT_EQ(stored("demoschool", "limieten/standaard"), limitsBefore);
}

// The steps build on each other: one edited state runs through them, and the day from 18 to 9 that
// is refused under weekly hours is the very one stored when the mode is "disabled". Moving a step
// changes what the later ones prove.
TEST_F(AiPolicyEndToEnd, AccessTimesSavesWriteTheHoursOrNothing)
{
    // Builds the policy and the limits fields from the same state, as the two must agree on the
    // mode, and waits for the callback.
    const auto saveTimes = [&](const NativeAiPolicyTarget& target, const AccessTimesState& state) {
        std::optional<bool> saved;
        saveAccessTimes(*model, target, accessPolicy(target, state), accessFields(target, state),
                        [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    };
    auto tenant = target("tenant:demoschool");
    // The loaded organisation target carries its limits record under "_nativeLimits". The pointer
    // looks into this target's data, so it is read before the target is reassigned further down.
    const auto* limitsData = tenant.data.at("_nativeLimits").mapValue();
    ASSERT_TRUE(limitsData);
    auto state = parseAccessTimes(tenant, limitsData);
    const auto before = stored("", "tenants/demoschool");
    const auto limitsBefore = stored("demoschool", "limieten/standaard");

    // A tenant day from 18 to 9 under weekly hours writes nothing, neither the limits record nor the policy.
    state.mode = "scheduled";
    // The start lies after the end, 18 against 9. The other days stay valid, so one bad day is
    // enough to refuse the whole save.
    state.hours["dinsdag"] = {18, 9};
    EXPECT_FALSE(saveTimes(tenant, state));
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(stored("", "tenants/demoschool"), before);
    EXPECT_EQ(stored("demoschool", "limieten/standaard"), limitsBefore);

    // In a mode without weekly hours the same day is no reason to refuse: the hours go into the limits
    // record as they stand, and the policy carries none.
    state.mode = "disabled";
    // Nothing was stored by the refused save, so the target is still fresh and needs no reload
    // here.
    ASSERT_TRUE(saveTimes(tenant, state)) << model->error().value_or("");
    EXPECT_EQ(stored("demoschool", "limieten/standaard").at("heeftToegangsuren"), AnyValue(false));
    EXPECT_EQ(stored("demoschool", "limieten/standaard").at("toegangsuren").mapValue()->at("dinsdag"),
              map({{"van", AnyValue(18)}, {"tot", AnyValue(9)}}));
    // The map is copied out because stored() returns a temporary; a reference into it would dangle
    // after this statement.
    const auto disabled = *stored("", "tenants/demoschool").at("aiPolicy").mapValue();
    EXPECT_EQ(disabled.at("enabled"), AnyValue(false));
    EXPECT_FALSE(disabled.at("availability").mapValue()->contains("toegangsuren"));
    // The save above changed the stored policy, so the next one needs a newly loaded target.
    tenant = target("tenant:demoschool");

    state.mode = "scheduled";
    // Both the day and the time zone change together with the mode, so the checks below see that
    // every limits field is written, not just the flag.
    state.hours["dinsdag"] = {9, 15};
    state.timeZone = "Europe/Brussels";
    ASSERT_TRUE(saveTimes(tenant, state)) << model->error().value_or("");
    const auto limits = stored("demoschool", "limieten/standaard");
    EXPECT_EQ(limits.at("heeftToegangsuren"), AnyValue(true));
    EXPECT_EQ(limits.at("timeZone"), AnyValue("Europe/Brussels"));
    EXPECT_EQ(limits.at("toegangsuren").mapValue()->at("dinsdag"), map({{"van", AnyValue(9)}, {"tot", AnyValue(15)}}));
    EXPECT_EQ(limits.at("aantalChatberichten"), limitsBefore.at("aantalChatberichten")) << "the record's other fields stay";
    EXPECT_EQ(stored("", "tenants/demoschool").at("aiPolicy").mapValue()->at("enabled"), AnyValue(true));
    tenant = target("tenant:demoschool");
    // Parses the stored records back into a state. This closes the circle from screen to store and
    // back, and gives a valid state for the last step of the test.
    const auto reread = parseAccessTimes(tenant, tenant.data.at("_nativeLimits").mapValue());
    EXPECT_EQ(reread.mode, "scheduled");
    EXPECT_EQ(reread.hours.at("dinsdag"), (DayHours{9, 15}));

    // A school's hours go into its own policy only.
    auto school = target("school:hoofdlocatie");
    // A school has no limits record of its own, so there is none to hand over and the null pointer
    // is the normal case here.
    auto schoolState = parseAccessTimes(school, nullptr);
    schoolState.mode = "scheduled";
    schoolState.hours["maandag"] = {8, 12};
    // Limits-record fields belong to the organisation: a school's save that carries them is refused at once.
    EXPECT_FALSE(saveAccessTimes(*model, school, accessPolicy(school, schoolState), accessFields(tenant, schoolState)));
    EXPECT_FALSE(model->busy());
    ASSERT_TRUE(saveTimes(school, schoolState)) << model->error().value_or("");
    // Schools are kept in the organisation's own database, unlike the organisation's policy, which
    // lies in the default one.
    const auto schoolPolicy = *stored("demoschool", "scholen/hoofdlocatie").at("aiPolicy").mapValue();
    EXPECT_EQ(schoolPolicy.at("availability").mapValue()->at("toegangsuren").mapValue()->at("maandag"),
              map({{"van", AnyValue(8)}, {"tot", AnyValue(12)}}));
    // Compared with the record as the organisation's scheduled save left it, which shows that the
    // school's hours did not reach it.
    EXPECT_EQ(stored("demoschool", "limieten/standaard"), limits);

    // Without its limits record the organisation's save writes nothing.
    tenant = target("tenant:demoschool");
    // Only the loaded copy loses its limits record; the store still has one. The refusal therefore
    // rests on what the target carries. The state saved with it is the valid one read back above,
    // so the hours are no reason to refuse.
    tenant.data.insert_or_assign("_nativeLimits", AnyValue(M{}));
    const auto tenantNow = stored("", "tenants/demoschool");
    EXPECT_FALSE(saveTimes(tenant, reread));
    EXPECT_EQ(stored("", "tenants/demoschool"), tenantNow);
}

// The organisation's two records live apart and neither write is undone: the features save stores
// the policy first and keeps it when the capabilities after it are refused; the access-times save
// writes the hours first and keeps them when the policy after them is refused.
TEST_F(AiPolicyEndToEnd, TheOrganisationsTwoWritesComeInTheirOrderAndNeitherIsUndone)
{
    const auto tenant = target("tenant:demoschool");
    const auto limitsBefore = stored("demoschool", "limieten/standaard");
    auto policy = tenant.aiPolicy();
    policy.insert_or_assign("enabled", AnyValue(false));
    // A field the store refuses: the policy's transaction commits, the limits record's does not.
    const M refusedFields{{"toegangsuren", map({{"__reserved__", AnyValue(1)}})}};
    // Calls the writer underneath the screens directly, as it takes both the policy and the limits
    // fields. A map key with two underscores on either side is reserved in Firestore, so only the
    // second of the two writes is refused.
    const auto written = run([&] { return writeAiPolicy(*model->scope(), model->schools(), tenant, policy, refusedFields); });
    ASSERT_FALSE(written);
    // The failed result does not mean that nothing was saved: the policy is already stored when
    // the limits record is refused. A caller that reports the failure cannot assume the old state.
    EXPECT_EQ(stored("", "tenants/demoschool").at("aiPolicy").mapValue()->at("enabled"), AnyValue(false)) << "the policy stays saved";
    EXPECT_EQ(stored("demoschool", "limieten/standaard"), limitsBefore);

    // The same save with fields the store takes writes both.
    const M fields{{"timeZone", AnyValue("Europe/Berlin")}};
    // Uses the target from before the half-finished save. The stored policy already equals the one
    // being sent, and repeating the save goes through without a reload.
    ASSERT_TRUE(run([&] { return writeAiPolicy(*model->scope(), model->schools(), tenant, policy, fields); }));
    EXPECT_EQ(stored("", "tenants/demoschool").at("aiPolicy").mapValue()->at("enabled"), AnyValue(false));
    EXPECT_EQ(stored("demoschool", "limieten/standaard").at("timeZone"), AnyValue("Europe/Berlin"));

    // Another administrator's save since the load refuses the policy; the hours were written before it.
    auto loaded = target("tenant:demoschool");
    auto state = parseAccessTimes(loaded, loaded.data.at("_nativeLimits").mapValue());
    // The stored "enabled" is false at this point, so setting it to true makes a real difference
    // from the policy the target was loaded with.
    auto theirs = loaded.aiPolicy();
    theirs.insert_or_assign("enabled", AnyValue(true));
    ASSERT_TRUE(served.local->firestore()->document("tenants/demoschool").update(CloudBackend::DocumentData{{"aiPolicy", AnyValue(theirs)}}));
    // Differs from the Europe/Berlin stored above. Finding this value afterwards shows that the
    // hours were written by the very save that then fails.
    state.timeZone = "Europe/Brussels";
    std::optional<bool> saved;
    saveAccessTimes(*model, loaded, accessPolicy(loaded, state), accessFields(loaded, state),
                    [&](bool ok) { saved = ok; });
    ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
    EXPECT_EQ(stored("demoschool", "limieten/standaard").at("timeZone"), AnyValue("Europe/Brussels")) << "the hours stay written";
    // The policy write comes second and is the one that is refused, so the other administrator's
    // policy stays exactly as he saved it.
    EXPECT_EQ(*stored("", "tenants/demoschool").at("aiPolicy").mapValue(), theirs);
}

// Only the permissions held by the client are cut down; the account on the backend is not touched.
// The refusals below therefore come from the console's own check of the right.
TEST_F(AiPolicyEndToEnd, TheOrganisationsSavesNeedTheLimitsRecordsEditRight)
{
    // The same board administrator whose role tree lacks "limieten" → "update".
    auto context = *session->context();
    auto* tree = context.session.permissions ? &*context.session.permissions : nullptr;
    ASSERT_NE(tree, nullptr);
    // The nested map is copied, changed and put back whole.
    auto tenantRights = *tree->at("tenant").mapValue();
    tenantRights.erase("limieten");
    tree->insert_or_assign("tenant", AnyValue(tenantRights));
    AdminServices services;
    // The closure holds its own copy of the client, so it does not depend on the fixture's member.
    // A missing name means the default database.
    services.databases = [client = rest](std::optional<std::string_view> name) { return name ? client->firestore(*name) : client->firestore(); };
    services.functions = rest->functions("europe-west1");
    services.auth = rest->auth();
    NativeAdminModel restricted(context, services);
    std::optional<bool> loaded;
    // This second model has to finish its own load before any save; the fixture's model being
    // loaded does nothing for it.
    restricted.ensureLoaded([&](bool ok) { loaded = ok; });
    ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }));

    // Loaded through the fixture's unrestricted model, so the targets are complete and only the
    // saves run with the reduced rights.
    const auto tenant = target("tenant:demoschool");
    const auto before = stored("", "tenants/demoschool");
    const auto limitsBefore = stored("demoschool", "limieten/standaard");
    auto state = parseAccessTimes(tenant, tenant.data.at("_nativeLimits").mapValue());
    state.mode = "scheduled";
    auto policy = tenant.aiPolicy();
    // A role switch belongs to what the organisation mirrors into its limits record, so this save
    // needs the missing right even though it is started as a policy save.
    policy.insert_or_assign("leerlingFeatures", map({{"internetSearchAllowed", AnyValue(false)}}));
    std::vector<bool> answers;
    // The answers are collected without spinning. The list can only match below if each callback
    // ran before its call returned, and ran exactly once.
    EXPECT_FALSE(saveAccessTimes(restricted, tenant, accessPolicy(tenant, state), accessFields(tenant, state),
                                 [&](bool ok) { answers.push_back(ok); }));
    EXPECT_FALSE(saveAiPolicy(restricted, tenant, policy, [&](bool ok) { answers.push_back(ok); }));
    EXPECT_EQ(answers, (std::vector<bool>{false, false})) << "refused at once";
    EXPECT_FALSE(restricted.busy());
    // The guarded save of the record itself tells the refusal as a refused access.
    std::optional<bool> limitsSaved;
    guardedLimitsSave(restricted, AdminManagedRecord{"standaard", limitsBefore},
                      {{"lokaleCommandosToegestaan", AnyValue(false)}}, [&](bool ok) { limitsSaved = ok; });
    // Unlike the two saves above, this one is waited for, so the test does not demand that its
    // refusal comes at once.
    ASSERT_TRUE(spinUntil([&] { return limitsSaved.has_value(); }));
    EXPECT_FALSE(*limitsSaved);
    EXPECT_EQ(restricted.error(), adminErrorMessage(accessRefused()));
    EXPECT_FALSE(restricted.busy());
    EXPECT_EQ(stored("", "tenants/demoschool"), before);
    EXPECT_EQ(stored("demoschool", "limieten/standaard"), limitsBefore);
    // The screens ask the workspace of the same account.
    EXPECT_FALSE(AdminWorkspace(context, services).canEditLimits());
    // The counterpart with the unchanged context and the same services. It shows that the refusal
    // above stems from the removed right alone.
    EXPECT_TRUE(AdminWorkspace(*session->context(), services).canEditLimits());
    // A school's save writes no limits record and needs no such right.
    const auto school = target("school:hoofdlocatie");
    std::optional<bool> saved;
    auto schoolState = parseAccessTimes(school, nullptr);
    // Any mode other than "disabled" or "scheduled" gives an enabled policy without hours, so
    // there is no day here that could be refused.
    schoolState.mode = "always";
    saveAccessTimes(restricted, school, accessPolicy(school, schoolState), accessFields(school, schoolState),
                    [&](bool ok) { saved = ok; });
    ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved) << restricted.error().value_or("");
}

TEST_F(AiPolicyEndToEnd, APupilSaveWritesItsAccessFieldsAndTheOrganisationNeedsABoardRole)
{
    auto loaded = targets();
    ASSERT_TRUE(loaded);
    // Takes the first pupil in the list, whoever that is. The iterator and the later reference to
    // the organisation both point into the loaded list, which has to stay alive to the end of the
    // test.
    const auto pupil = std::ranges::find(*loaded, std::string("leerling"), &NativeAiPolicyTarget::scope);
    ASSERT_NE(pupil, loaded->end());
    const M policy{{"leerlingFeatures", map({{"spraakChatAllowed", AnyValue(false)}})}};
    ASSERT_TRUE(save(*pupil, policy)) << model->error().value_or("");
    const auto record = stored("demoschool", "leerlingen/" + pupil->sourceID);
    EXPECT_EQ(record.at("aiPolicy"), map(policy));
    // In the pupil's record the switch is mirrored as a word, not as a boolean as in the limits
    // record: spraakChatAllowed false becomes "niet-toegestaan".
    EXPECT_EQ(record.at("spraakChatToegang"), AnyValue("niet-toegestaan"));
    const AnyValue written(record);
    // Indexing a value gives a pointer that is null for a missing key, so the meta is checked
    // before the step into it. The value must stay a named variable, as the pointer looks into it.
    const auto* by = written["_fl_meta_"] ? (*written["_fl_meta_"])["lastModifiedBy"] : nullptr;
    ASSERT_TRUE(by);
    EXPECT_EQ(*by, AnyValue(model->uid()));

    // An administrator without a board role may not write the organisation; nor a school outside his reach.
    auto scope = *model->scope();
    // A copy of the scope, so the model keeps its board role for the calls after this one.
    scope.context.identity.roles = {"medewerker", "admin"};
    const auto& tenant = loaded->front();
    EXPECT_FALSE(writeAiPolicy(scope, model->schools(), tenant, {{"contextLimit", AnyValue(1)}}));
    // The list of schools passed in is the reach the writer checks against. It names only the
    // other school, so this pupil falls outside it. The empty policy would have wiped the one just
    // saved, which the next line shows did not happen.
    EXPECT_FALSE(writeAiPolicy(*model->scope(), {{"bijlocatie", "Bijlocatie"}}, *pupil, {}));
    EXPECT_EQ(stored("demoschool", "leerlingen/" + pupil->sourceID).at("aiPolicy"), map(policy));
}

// Runs the access actions through the model, then sends two calls straight to the backend, so that
// the backend has to do the refusing and not a check in the console.
TEST_F(AiPolicyEndToEnd, AccessActionsAndBulkAlertChangesServeTheConsole)
{
    const auto school = target("school:hoofdlocatie");
    ASSERT_TRUE(act(school, "start", {{"durationMinutes", AnyValue(45)}})) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.AI_POLICY.SAVED"));
    const AnyValue record(stored("demoschool", "scholen/hoofdlocatie"));
    // The pointer looks into the record above, which is kept in a variable for that reason. The
    // session lies inside the school's availability, beside the mode and the weekly hours.
    const auto* session = (*(*record["aiPolicy"])["availability"])["activeSession"];
    ASSERT_TRUE(session && session->mapValue());
    EXPECT_EQ(*(*session)["enabled"], AnyValue(true));
    EXPECT_FALSE(act(school, "update-policy", {})) << "the console sends only the five access actions";

    const auto tenant = target("tenant:demoschool");
    // Both times are text in UTC, here a window of two hours. A planned window goes into a list,
    // so further ones can be added, while a started session is a single entry.
    ASSERT_TRUE(act(tenant, "schedule", {{"startAt", AnyValue("2027-01-15T08:00:00Z")}, {"endAt", AnyValue("2027-01-15T10:00:00Z")}}))
        << model->error().value_or("");
    const AnyValue organisation(stored("", "tenants/demoschool"));
    const auto* windows = (*(*organisation["aiPolicy"])["availability"])["plannedWindows"];
    ASSERT_TRUE(windows && windows->arrayValue());
    EXPECT_EQ(windows->arrayValue()->size(), 1u);

    // 201 alerts in one bulk change are refused whole.
    AnyValue::Array ids;
    // Indexes 0 to 200 make 201 ids. They are sent straight to the function, because the console's
    // own bulkUpdateAiAlerts refuses such a list before anything is sent.
    for (int index = 0; index < 201; ++index) ids.emplace_back("melding-" + std::to_string(index));
    const auto bulk = rest->functions("europe-west1")->call(
        "bulkUpdateAiAlerts", AnyValue(M{{"alertIds", AnyValue(ids)}, {"status", AnyValue("gezien")}, {"tenant", AnyValue("demoschool")}}),
        std::chrono::seconds(30), {});
    ASSERT_FALSE(bulk);
    EXPECT_EQ(bulk.error().code, CloudBackend::StatusCode::invalidArgument);

    // A school administrator may not act on the organisation.
    const auto functions = schoolAdminFunctions("schooladmin@demoschool.test", false);
    ASSERT_NE(functions, nullptr);
    // The account is valid and the request well formed, so the status code has to come from the
    // check of who may act on an organisation.
    const auto refused = functions->call(
        "manageAiAccess",
        AnyValue(M{{"tenantId", AnyValue("demoschool")}, {"targetType", AnyValue("tenant")}, {"targetId", AnyValue("demoschool")},
                   {"action", AnyValue("stop")}}),
        std::chrono::seconds(30), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::permissionDenied);
}

// The accesses started here pile up and are listed again at the end, seen by a school
// administrator. What is started or stopped early on decides which entries the last list must show
// or leave out.
TEST_F(AiPolicyEndToEnd, TheRunningAccessesListAndASchoolAdministratorsReach)
{
    // Two optionals lie inside each other: the outer says that the callback came, the inner that
    // the list was loaded. An empty list is a success and differs from both.
    const auto active = [this] {
        std::optional<std::optional<std::vector<ActiveAccessEntry>>> result;
        loadActiveAccess(*model, [&](auto entries) { result = std::move(entries); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : std::nullopt;
    };
    // Reduces the entries to sorted "type:id" texts, so the comparisons do not depend on the order
    // in which the backend lists them.
    const auto types = [](const std::vector<ActiveAccessEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(entry.targetType.value_or("") + ":" + entry.targetID.value_or(""));
        std::ranges::sort(out);
        return out;
    };
    auto before = active();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->empty()) << "the seed's sessions and windows have ended";

    const auto group = target("groep:klas-1a");
    ASSERT_TRUE(act(group, "start", durationPayload(30, {}))) << model->error().value_or("");
    // A window that holds now grants access as a session does; one still to come does not.
    const auto now = std::chrono::system_clock::now();
    const auto tenant = target("tenant:demoschool");
    // From five minutes ago until 50 minutes from now, so the window has already opened. The
    // school's window below opens only in two hours and must stay out of the list.
    ASSERT_TRUE(act(tenant, "schedule", schedulePayload(now - std::chrono::minutes(5), now + std::chrono::minutes(50), {})));
    const auto school = target("school:hoofdlocatie");
    ASSERT_TRUE(act(school, "schedule", schedulePayload(now + std::chrono::hours(2), now + std::chrono::hours(3), {})));
    const auto functions = rest->functions("europe-west1");
    const auto call = [](const std::shared_ptr<CloudBackend::Functions>& client, const char* name, M payload) {
        return client->call(name, AnyValue(std::move(payload)), std::chrono::seconds(30), {});
    };
    // The other school is not the selected one, so it is not among the loaded targets and its
    // session is started through the function directly.
    ASSERT_TRUE(call(functions, "manageAiAccess",
                     {{"tenantId", AnyValue("demoschool")}, {"targetType", AnyValue("school")}, {"targetId", AnyValue("bijlocatie")},
                      {"action", AnyValue("start")}, {"durationMinutes", AnyValue(45)}, {"restrictions", map({})}}));

    auto listed = active();
    ASSERT_TRUE(listed);
    // Four accesses were set up and three are listed: the main school is missing because its
    // window has yet to open.
    EXPECT_EQ(types(*listed), (std::vector<std::string>{"groep:klas-1a", "school:bijlocatie", "tenant:demoschool"}));
    for (const auto& entry : *listed) {
        ASSERT_TRUE(entry.expiresAt) << entry.label.value_or("");
        // Casting to minutes cuts off the rest: 29 minutes and 59 seconds count as 29. That is why
        // each check accepts two neighbouring values and not just the round one.
        const auto left = std::chrono::duration_cast<std::chrono::minutes>(*entry.expiresAt - now).count();
        if (entry.targetType == "groep") {
            EXPECT_EQ(entry.label, "Klas 1A");
            EXPECT_TRUE(left >= 29 && left <= 30) << left;
        }
        if (entry.targetType == "tenant") {
            EXPECT_TRUE(left >= 49 && left <= 50) << "the window's end: " << left;
        }
    }
    // Stopping an entry's own target takes it off the list.
    const auto entry = std::ranges::find(*listed, std::optional<std::string>("groep"), &ActiveAccessEntry::targetType);
    ASSERT_NE(entry, listed->end());
    // A target can be built from the list entry alone, without loading the policy targets, so an
    // access can be stopped from the list itself.
    const auto stop = activeAccessTarget(*entry);
    ASSERT_TRUE(stop);
    ASSERT_TRUE(act(*stop, "stop", {}));
    // The other school and the organisation are left. Both are still running when the school
    // administrator's list is asked for below.
    EXPECT_EQ(active()->size(), 2U);
    // The board administrator belongs to demoschool. Naming another tenant in the payload must not
    // open that tenant's list.
    const auto foreign = call(functions, "listActiveAiAccess", {{"tenantId", AnyValue("default")}});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, CloudBackend::StatusCode::permissionDenied);

    // A school administrator reaches the schools of his staff record and what belongs to them.
    const auto action = [](const char* type, const char* id) {
        return M{{"tenantId", AnyValue("demoschool")}, {"targetType", AnyValue(type)}, {"targetId", AnyValue(id)},
                 {"action", AnyValue("start")}, {"durationMinutes", AnyValue(30)}, {"restrictions", map({})}};
    };
    const auto reached = schoolAdminFunctions("schooladmin@demoschool.test", true);
    ASSERT_NE(reached, nullptr);
    // One attempt to start an access, and whether it must succeed.
    struct Case {
        const char* type;
        const char* id;
        bool allowed;
    };
    // The allowed rows do more than check a right: they start the three accesses the next list
    // must show. The refused rows name the two targets that already have an access running from
    // the first half of the test.
    for (const auto& test : std::vector<Case>{{"groep", "klas-1b", true},
                                              {"leerling", "klas1a-04", true},
                                              {"school", "hoofdlocatie", true},
                                              {"school", "bijlocatie", false},
                                              {"tenant", "demoschool", false}}) {
        const auto reply = call(reached, "manageAiAccess", action(test.type, test.id));
        EXPECT_EQ(reply.has_value(), test.allowed) << test.type << ":" << test.id;
        if (!reply) {
            EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied);
        }
    }
    const auto seen = call(reached, "listActiveAiAccess", {{"tenantId", AnyValue("demoschool")}});
    ASSERT_TRUE(seen);
    const auto seenTypes = types(activeAccessEntries(*seen));
    // Exactly the accesses within his reach. Those of the organisation and the other school are
    // still running but left out, and klas-1a is missing because its session was stopped.
    EXPECT_EQ(seenTypes, (std::vector<std::string>{"groep:klas-1b", "leerling:klas1a-04", "school:hoofdlocatie"}))
        << "neither the organisation nor the other school";
    const auto unplaced = schoolAdminFunctions("zonderschool@demoschool.test", false);
    ASSERT_NE(unplaced, nullptr);
    // The same group the other school administrator was just allowed to start, so the target
    // itself is no reason for the refusal.
    const auto refused = call(unplaced, "manageAiAccess", action("groep", "klas-1b"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::permissionDenied) << "no staff record, no school in reach";
}

TEST_F(AiPolicyEndToEnd, TheInspectionPolicyIsReadAndOnlyItsChangesSaved)
{
    // Without changes the call only reads; with them it saves. Either way it answers with the
    // resulting policy, so no second read is needed. A refusal comes back as an empty optional.
    const auto inspect = [&](std::optional<PolicyMap> changes) {
        std::optional<std::optional<InspectionPolicy>> result;
        callInspectionPolicy(*model, changes, [&](std::optional<InspectionPolicy> policy) { result = std::move(policy); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    };
    const auto seeded = inspect(std::nullopt);
    ASSERT_TRUE(seeded) << model->error().value_or("");
    EXPECT_EQ(seeded->values, (std::map<std::string, std::string>{{"leerlingen", "docenten"}, {"medewerkers", "huidig"},
                                                                  {"bestandenLeerlingen", "beheerders"}, {"bestandenMedewerkers", "eigenaar"}}));
    // "huidig" stands for a setting whose stored list is more detailed than a preset; the names in
    // that list come back separately as the exceptions.
    EXPECT_EQ(seeded->exceptions.at("medewerkers"), (std::vector<std::string>{"badmin", "Vertrouwenspersoon"}));

    // Sends one setting of the four. The others must come back as they were, the staff setting
    // with its list included.
    const auto saved = inspect(PolicyMap{{"bestandenMedewerkers", AnyValue("bestuur")}});
    ASSERT_TRUE(saved) << model->error().value_or("");
    EXPECT_EQ(saved->values.at("bestandenMedewerkers"), "bestuur");
    EXPECT_EQ(saved->values.at("medewerkers"), "huidig") << "an unsent setting keeps its stored list";
    EXPECT_TRUE(saved->exceptions.contains("medewerkers"));
    // A preset replaces the stored list.
    const auto replaced = inspect(PolicyMap{{"medewerkers", AnyValue("beheerders")}});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->values.at("medewerkers"), "beheerders");
    EXPECT_FALSE(replaced->exceptions.contains("medewerkers"));

    // Taken after the two successful saves, so it is the state that each refusal below has to
    // leave untouched.
    const auto before = stored("demoschool", "inzagebeleid/chat");
    // A single change that must be refused, with a name for the failure message.
    struct Refusal {
        const char* name;
        PolicyMap changes;
    };
    // "huidig" can be read but not sent back, and "docenten" is a valid value for pupils' chats
    // but not for those of staff. So a value is judged by its setting, not by one common list.
    for (const auto& test : std::vector<Refusal>{{"the current stand-in", {{"leerlingen", AnyValue("huidig")}}},
                                                 {"teachers for staff chats", {{"medewerkers", AnyValue("docenten")}}},
                                                 {"an unknown setting", {{"gasten", AnyValue("bestuur")}}},
                                                 {"a number", {{"leerlingen", AnyValue(2)}}}}) {
        EXPECT_FALSE(inspect(test.changes)) << test.name;
        EXPECT_TRUE(model->error().has_value()) << test.name;
    }
    EXPECT_EQ(stored("demoschool", "inzagebeleid/chat"), before) << "a refused save writes nothing";

    // A school administrator may not widen his own reach; another tenant is refused too.
    const auto functions = schoolAdminFunctions("schoolbeheer@demoschool.test", false);
    ASSERT_NE(functions, nullptr);
    const auto call = [](const std::shared_ptr<CloudBackend::Functions>& functions, M payload) {
        return functions->call("manageAccountInspection", AnyValue(std::move(payload)), std::chrono::seconds(30), {});
    };
    // The payload carries no changes, so a school administrator is already refused when he only
    // asks for the policy.
    const auto denied = call(functions, {{"action", AnyValue("chat-policy")}, {"tenant", AnyValue("demoschool")}});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().code, CloudBackend::StatusCode::permissionDenied);
    const auto foreign = call(rest->functions("europe-west1"), {{"action", AnyValue("chat-policy")}, {"tenant", AnyValue("default")}});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, CloudBackend::StatusCode::permissionDenied);
}

// Follows one limits record through a series of writes. Each step takes the stored result of the
// one before as its starting point, and the creation date kept early on is compared again at the
// end.
TEST_F(AiPolicyEndToEnd, PersonalDataSettingsGoIntoTheOneLimitsRecordWithItsMeta)
{
    // Three answers lie inside each other: whether the callback came, whether the load succeeded
    // and whether there is a limits record at all. Callers check the last two with "loaded &&
    // *loaded" before they dereference twice.
    const auto load = [&] {
        std::optional<AdminResult<std::optional<AdminManagedRecord>>> result;
        model->tenantLimitsRecord([&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : std::unexpected(unavailableFailure());
    };
    const auto write = [&](const AdminManagedRecord& record, const PolicyMap& fields) {
        std::optional<bool> saved;
        guardedLimitsSave(*model, record, fields, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    };
    auto loaded = load();
    ASSERT_TRUE(loaded && *loaded) << "the seeded limits record";
    auto settings = readPiiSettings(&(*loaded)->data);
    EXPECT_EQ(settings.actions.at("bsn"), "maskeren") << "no stored settings: the defaults";
    settings.active = false;
    // Two changes at once, the main switch and a single category, so reading the settings back
    // covers both the flag and the list.
    settings.actions["email"] = "blokkeren";
    ASSERT_TRUE(write(**loaded, piiSettingsFields(settings))) << model->error().value_or("");
    const auto written = stored("demoschool", "limieten/standaard");
    EXPECT_EQ(written.at("aantalChatberichten"), AnyValue(30)) << "the record's other fields stay";
    const auto reread = readPiiSettings(&written);
    EXPECT_FALSE(reread.active);
    EXPECT_EQ(reread.actions, settings.actions);
    const AnyValue meta(written.at("_fl_meta_"));
    EXPECT_EQ(*meta["status"], AnyValue("publish"));
    EXPECT_EQ(*meta["locale"], AnyValue("demoschool"));
    // The meta describes where the record lives: its collection as the schema, the organisation as
    // the locale, and the document's own name under both docId and fl_id.
    EXPECT_EQ(*meta["schema"], AnyValue("limieten"));
    EXPECT_EQ(*meta["schemaType"], AnyValue("collection"));
    EXPECT_EQ(*meta["docId"], AnyValue("standaard"));
    EXPECT_EQ(*meta["fl_id"], AnyValue("standaard"));
    EXPECT_EQ(*meta["createdBy"], AnyValue(model->uid())) << "the first writer, as the seed names none";
    ASSERT_NE(meta["createdDate"], nullptr);
    EXPECT_TRUE(meta["createdDate"]->timestampValue());
    ASSERT_NE(meta["lastModifiedDate"], nullptr);
    // Copied out as a value, because the later writes are compared with it: a creation date is set
    // once and must then survive each rewrite of the meta.
    const auto created = *meta["createdDate"];

    // The desktop capabilities are written with the organisation's switches, through the same meta.
    const auto tenant = target("tenant:demoschool");
    // The assertion needs a single expression, so the save and its wait are wrapped in a lambda
    // that is called on the spot. The fixture's save() cannot be used, as it has no parameter for
    // the extra limits fields.
    ASSERT_TRUE([&] {
        std::optional<bool> saved;
        saveAiPolicy(*model, tenant, tenant.aiPolicy(), [&](bool ok) { saved = ok; }, {{"lokaleCommandosToegestaan", AnyValue(false)}});
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }()) << model->error().value_or("");
    const auto mirrored = stored("demoschool", "limieten/standaard");
    EXPECT_EQ(mirrored.at("lokaleCommandosToegestaan"), AnyValue(false));
    const AnyValue kept(mirrored.at("_fl_meta_"));
    // The later write renews the meta but takes over the creation date, so the record's age is not
    // lost when someone else's screen saves it.
    EXPECT_EQ(*kept["createdDate"], created) << "kept once present";
    EXPECT_EQ(*kept["docId"], AnyValue("standaard"));
    EXPECT_EQ(*kept["status"], AnyValue("publish"));

    // The write merges: a key of the stored settings map the form does not know stays, and the
    // categories list is replaced whole.
    auto database = served.local->firestore("demoschool");
    // A dotted key in an update addresses one entry inside the stored map, so this adds a key to
    // the settings without replacing the rest.
    ASSERT_TRUE(database->document("limieten/standaard").update(CloudBackend::DocumentData{{"ppiInstellingen.bewaard", AnyValue("ja")}}));
    loaded = load();
    ASSERT_TRUE(loaded && *loaded);
    settings.actions["email"] = "maskeren";
    ASSERT_TRUE(write(**loaded, piiSettingsFields(settings))) << model->error().value_or("");
    const auto merged = stored("demoschool", "limieten/standaard");
    const AnyValue pii(merged.at("ppiInstellingen"));
    // The form never sends this key. Had the save replaced the settings map instead of merging it,
    // the key would be gone.
    ASSERT_NE(pii["bewaard"], nullptr) << "the stored map is merged key by key";
    EXPECT_EQ(*pii["bewaard"], AnyValue("ja"));
    EXPECT_EQ(readPiiSettings(&merged).actions, settings.actions);

    // Nothing to write still renews the meta: a stored status other than "publish" is put back.
    ASSERT_TRUE(database->document("limieten/standaard").update(CloudBackend::DocumentData{{"_fl_meta_.status", AnyValue("draft")}}));
    // The record handed over was loaded before the status became "draft", and there are no fields
    // to write. The status changes back only because the meta is written with every save.
    ASSERT_TRUE(write(**loaded, {})) << model->error().value_or("");
    EXPECT_EQ(*AnyValue(stored("demoschool", "limieten/standaard").at("_fl_meta_"))["status"], AnyValue("publish"));

    // A second published record: the first the query returns is read and written; the other stays.
    ASSERT_TRUE(database->document("limieten/tweede").set(merged));
    auto first = load();
    ASSERT_TRUE(first && *first) << "two records still give one";
    const auto id = (*first)->id;
    // Which of the two records comes first is left open, so the test takes the id it was given and
    // works out the other from it. Here a second record is no failure, while the policy targets
    // are refused for the same reason.
    ASSERT_TRUE(id == "standaard" || id == "tweede") << id;
    const auto other = std::string("limieten/") + (id == "standaard" ? "tweede" : "standaard");
    const auto untouched = stored("demoschool", other);
    settings.active = true;
    ASSERT_TRUE(write(**first, piiSettingsFields(settings))) << model->error().value_or("");
    const auto rewritten = stored("demoschool", "limieten/" + id);
    EXPECT_TRUE(readPiiSettings(&rewritten).active);
    // Compared as a whole record. This shows that the save went by the id of the loaded record and
    // not to both.
    EXPECT_EQ(stored("demoschool", other), untouched);

    // The writer builds the meta from the loaded record it is given: that record's first writer stays.
    auto existing = (*first)->data;
    // Changed only in the loaded copy; the store has the signed-in account as the creator. Finding
    // "u-eerste" afterwards therefore proves that the writer took it from its argument.
    existing.insert_or_assign("_fl_meta_", map({{"createdBy", AnyValue("u-eerste")}, {"createdDate", created}}));
    ASSERT_TRUE(NativeAdminModel::saveLimitsRecord(*model->scope(), id, existing, {}));
    const AnyValue fromLoaded(stored("demoschool", "limieten/" + id).at("_fl_meta_"));
    EXPECT_EQ(*fromLoaded["createdBy"], AnyValue("u-eerste"));
    EXPECT_EQ(*fromLoaded["createdDate"], created);
    ASSERT_TRUE(database->document("limieten/tweede").remove());
}

// The data lies in months of 2031, away from the seeded history, so the exact totals depend only
// on what is written here.
TEST_F(AiPolicyEndToEnd, TheChatReportCountsAMonthsMessagesPerModelAndSchool)
{
    // A month of its own: two chats of the main school (one naming its model), one of the other
    // school, a picture, and a message of the month after.
    auto db = served.local->firestore("demoschool");
    // A chat without a model gets no such field at all, rather than an empty one. Its messages
    // then count under a model only if they name one themselves.
    const auto chat = [&](const char* id, const char* school, const char* model) {
        M record{{"titel", AnyValue(id)}, {"schoolId", AnyValue(school)}};
        if (model) record.emplace("modelIdentifier", AnyValue(model));
        ASSERT_TRUE(db->document(std::string("chats/") + id).set(record));
    };
    chat("rapport-a", "hoofdlocatie", "gpt-4o");
    chat("rapport-b", "hoofdlocatie", nullptr);
    chat("rapport-c", "bijlocatie", "gpt-4o");
    // Numbers the messages, so each gets a document id of its own: rapport-1 to rapport-7.
    int count = 0;
    const auto message = [&](const char* chatID, const char* author, int day, const char* type, const char* model = nullptr) {
        // The chat is stored as a document reference and not as a plain id. The school, and the
        // model if the message names none, have to be found through it.
        M record{{"chat", AnyValue(db->document(std::string("chats/") + chatID).value())},
                 {"type", AnyValue(type)},
                 {"_fl_meta_", map({{"createdBy", AnyValue(author)},
                                    {"createdDate", AnyValue(DesktopCore::Timestamp::fromTimePoint(
                                                        std::chrono::sys_days(std::chrono::year(2031) / 5 / day) + std::chrono::hours(23)))}})}};
        // A model named by the message itself is the exception: only one of the seven messages has
        // one.
        if (model) record.emplace("modelIdentifier", AnyValue(model));
        ASSERT_TRUE(db->document("chatberichten/rapport-" + std::to_string(++count)).set(record));
    };
    message("rapport-a", "u1", 1, "tekst");
    message("rapport-a", "u1", 2, "tekst");
    message("rapport-a", "u2", 3, "beeld");
    message("rapport-b", "u2", 4, "tekst", "claude-3");
    message("rapport-b", "u3", 5, "tekst");
    message("rapport-c", "u4", 6, "tekst");
    // Falls on 31 May at 23:00 UTC, the last hour of the month. In a time zone two hours ahead it
    // would already be June, so counting it under May shows that the months are taken in UTC.
    message("rapport-a", "u1", 31, "tekst");
    // Exactly midnight UTC on 1 June, the first moment outside May. Together with the message
    // above it pins down both sides of the month's end.
    ASSERT_TRUE(db->document("chatberichten/rapport-later").set(M{
        {"chat", AnyValue(db->document("chats/rapport-a").value())}, {"type", AnyValue("tekst")},
        {"_fl_meta_", map({{"createdBy", AnyValue("u9")},
                           {"createdDate", AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::sys_days(std::chrono::year(2031) / 6 / 1)))}})}}));

    // An empty school means all schools. A failed load and a missing callback both give an empty
    // optional, which is all the refusals further down need.
    const auto report = [&](const std::string& month, const std::string& school) -> std::optional<PolicyMap> {
        std::optional<AdminResult<PolicyMap>> result;
        model->schoolChatReport("getSchoolChatReport", month, school, {}, [&](AdminResult<PolicyMap> reply) { result = std::move(reply); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        if (!result || !*result) return std::nullopt;
        return std::move(**result);
    };
    const auto all = report("2031-05", "");
    ASSERT_TRUE(all);
    // Six text messages: three in chat a, on the 1st, 2nd and 31st, two in b and one in c. The
    // picture of the 3rd is counted apart, and the accounts are u1 to u4. The author of the June
    // message is not among them.
    EXPECT_EQ(ChatReportRules::count(*all, "messages"), 6);
    EXPECT_EQ(ChatReportRules::count(*all, "images"), 1);
    EXPECT_EQ(ChatReportRules::count(*all, "activeAccounts"), 4);
    auto rows = ChatReportRules::rows(*all);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].id, "gpt-4o");
    // Two in chat a on the 1st and 2nd, one on the 31st, and one in chat c of the other school.
    // With the one of claude-3 that makes five of six: the message in chat b that names no model
    // has none from its chat either, and gets no row.
    EXPECT_EQ(rows[0].messages, 4) << "the chat's model for messages naming none";
    EXPECT_EQ(rows[0].images, 1);
    EXPECT_EQ(rows[1].id, "claude-3");

    const auto main = report("2031-05", "hoofdlocatie");
    ASSERT_TRUE(main);
    // Without the one message of the other school, five of the six remain, and with it goes u4.
    EXPECT_EQ(ChatReportRules::count(*main, "messages"), 5);
    EXPECT_EQ(ChatReportRules::count(*main, "activeAccounts"), 3);
    // Only the message of midnight on 1 June. A month without messages is a valid report with
    // zeros, not a failure, as the next line shows.
    EXPECT_EQ(ChatReportRules::count(*report("2031-06", ""), "messages"), 1);
    EXPECT_EQ(ChatReportRules::count(*report("2031-07", ""), "messages"), 0);
    // The seeded history of December 2026 counts under its chats' models.
    const auto seeded = report("2026-12", "");
    ASSERT_TRUE(seeded);
    EXPECT_GT(ChatReportRules::count(*seeded, "messages"), 0);
    EXPECT_FALSE(ChatReportRules::rows(*seeded).empty());

    // The first has the right shape but no such month; the second has the month in one digit. The
    // form must be a year and a two-digit month from 01 to 12.
    for (const auto* month : {"2031-13", "2031-5", "mei", ""}) EXPECT_FALSE(report(month, "")) << month;
    EXPECT_FALSE(report("2031-05", "../scholen")) << "a school id is one path segment";
    // Calls the function directly, so the payload can name another tenant than the signed-in
    // account's own.
    const auto call = [&](M payload) {
        return rest->functions("europe-west1")->call("getSchoolChatReport", AnyValue(std::move(payload)), std::chrono::seconds(30), {});
    };
    const auto foreign = call({{"tenant", AnyValue("default")}, {"month", AnyValue("2031-05")}});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, CloudBackend::StatusCode::permissionDenied);
}

// Passes every call on, counting them and keeping the last payload; `afterReply` runs once the
// backend has answered, before the caller sees the reply.
class WatchedFunctions final : public CloudBackend::Functions {
public:
    // Shares ownership of the wrapped functions. They must not be null, as every method uses them
    // without a check.
    explicit WatchedFunctions(std::shared_ptr<CloudBackend::Functions> inner) : inner_(std::move(inner)) {}
    std::string region() const override { return inner_->region(); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                            const DesktopCore::CancellationToken& token) override
    {
        // Counted before the call is passed on, so a call the backend refuses counts as well.
        ++calls;
        // A payload may come wrapped in a "data" map. It is unwrapped here, so a test compares the
        // same fields whether or not the caller wrapped them.
        sent = payload["data"] && payload["data"]->mapValue() ? *payload["data"] : payload;
        auto reply = inner_->call(name, payload, timeout, token);
        // The answer is already there but not yet handed back. A test can use this moment to
        // change the session between the backend's reply and the caller's check.
        if (afterReply) afterReply();
        return reply;
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                              const CloudBackend::StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token) override
    {
        // Streams are passed on without being counted or kept, so `calls` says nothing about them.
        return inner_->stream(name, payload, timeout, onMessage, token);
    }
    // Atomic, as a call may run on another thread than the test that reads the count. The two
    // members below are plain: set the hook before a call starts and read the payload only after
    // its reply has come.
    std::atomic<int> calls = 0;
    AnyValue sent;
    std::function<void()> afterReply;

private:
    std::shared_ptr<CloudBackend::Functions> inner_;
};

TEST_F(AiPolicyEndToEnd, TheChatReportsCallChecksItsKeysBeforeAndTheSignedInAccountAfterTheBackend)
{
    // The local variable hides the fixture's method of the same name from its own initialiser on,
    // so the method can only be reached through this->.
    auto services = this->services();
    auto watched = std::make_shared<WatchedFunctions>(services.functions);
    services.functions = watched;
    // A model of its own, made after the functions were exchanged, since the fixture's model was
    // built with the unwatched ones.
    NativeAdminModel checked(*session->context(), services);
    // Also takes extra payload members, so a test can try to slip a key past the method's own
    // parameters.
    const auto report = [&](const std::string& function, const std::string& month, const std::string& school, M extra = {}) {
        std::optional<AdminResult<PolicyMap>> result;
        checked.schoolChatReport(function, month, school, std::move(extra), [&](AdminResult<PolicyMap> reply) { result = std::move(reply); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : AdminResult<PolicyMap>(std::unexpected(unavailableFailure()));
    };
    struct Refused {
        const char* what;
        const char* function;
        const char* month;
        std::string school;
    };
    // Every row has one thing wrong and the rest valid. The id of 129 characters is one over the
    // longest allowed, which the call with 128 below confirms from the other side.
    const Refused refused[] = {
        {"month 13", "getSchoolChatReport", "2031-13", ""},
        {"a one-digit month", "getSchoolChatReport", "2031-5", ""},
        {"a month name", "getSchoolChatReport", "mei", ""},
        {"no month", "getSchoolChatReport", "", ""},
        {"a path for a school", "getSchoolChatReport", "2031-05", "../scholen"},
        {"a school id of 129", "getSchoolChatReport", "2031-05", std::string(129, 's')},
        {"a function of no budget", "deleteEverything", "2031-05", ""},
    };
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.what);
        EXPECT_FALSE(report(entry.function, entry.month, entry.school));
    }
    EXPECT_EQ(watched->calls, 0) << "each is refused before the backend is asked";

    (void)report("getSchoolChatReport", "2031-05", std::string(128, 's'));
    // The outcome of that call does not matter, since no such school was set up; only that it
    // reached the backend does.
    EXPECT_EQ(watched->calls, 1) << "a school id of 128 is asked for";
    // The extra member names a school although the school parameter is empty, meaning all. It must
    // not reach the backend, or the report would silently cover one school only.
    ASSERT_TRUE(report("getSchoolChatReport", "2031-05", "", {{"schoolId", AnyValue("bijlocatie")}}));
    ASSERT_TRUE(watched->sent.mapValue());
    EXPECT_EQ(*watched->sent.mapValue(), (M{{"tenant", AnyValue("demoschool")}, {"month", AnyValue("2031-05")}})) << "all schools: no school id";

    // Signed out while the backend answered: the reply is not handed on.
    watched->afterReply = [this] { rest->auth()->signOut(); };
    // Signing out happens inside the call, after the backend has already answered well. The count
    // of three below shows that it was asked, so the reply was dropped by the check that follows
    // it.
    EXPECT_FALSE(report("getSchoolChatReport", "2031-05", ""));
    EXPECT_EQ(watched->calls, 3);
}

TEST_F(AiPolicyEndToEnd, TheSchoolsWeeklyReportServesTheConsoleAndNoTeacher)
{
    // Must come before the first call: the listing function is among the group functions, which
    // the fixture does not register.
    CloudBackend::registerGroupFunctions(*served.local);
    const auto list = [](const std::shared_ptr<CloudBackend::Functions>& functions) {
        return functions->call("listWeeklyAiReports",
                               AnyValue(M{{"tenant", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                          {"filters", map({{"scopeType", AnyValue("school")}, {"limit", AnyValue(100)}})}}),
                               std::chrono::seconds(30), {});
    };
    // A reply without a list of reports gives no ids instead of failing, so the teacher's empty
    // result can be checked in the same way. Each report that is listed must have a text id.
    const auto ids = [](const AnyValue& reply) {
        std::vector<std::string> out;
        if (const auto* reports = reply["reports"]; reports && reports->arrayValue())
            for (const auto& report : *reports->arrayValue()) out.push_back(*report["id"]->stringValue());
        return out;
    };
    const auto board = list(rest->functions("europe-west1"));
    ASSERT_TRUE(board) << board.error().message;
    EXPECT_EQ(ids(*board), (std::vector<std::string>{"hoofdlocatie-2026-w11"}));
    const AnyValue report = (*(*board)["reports"]->arrayValue())[0];
    EXPECT_EQ(*report["conversationCount"], AnyValue(88));
    EXPECT_EQ(*report["schoolName"], AnyValue("Demoschool Hoofdlocatie"));

    // A client of its own, so the teacher's sign-in leaves the board administrator's session
    // alone. The tenant is set before signing in, as the account belongs to that tenant.
    auto teacher = served.restClient();
    teacher->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(teacher->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
    const auto seen = list(teacher->functions("europe-west1"));
    ASSERT_TRUE(seen) << seen.error().message;
    // The teacher is answered with an empty list and not refused. A screen must therefore not read
    // an empty list as a missing right.
    EXPECT_TRUE(ids(*seen).empty()) << "a teacher sees the reports of his own groups only";
}

TEST_F(AiPolicyEndToEnd, TheConsolesAlertCallsCheckAccessAndTheBulkLimits)
{
    CloudBackend::registerGroupFunctions(*served.local);
    // The flag chooses what is loaded: true gives the weekly reports, false the alerts. Both
    // arrive as the same kind of record.
    const auto insights = [&](bool reports, InsightMap filters) {
        std::optional<AdminResult<std::vector<NativeInsightRecord>>> result;
        loadInsights(*model, reports, std::move(filters), [&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : std::unexpected(unavailableFailure());
    };
    const auto open = insights(false, {{"status", AnyValue("open")}, {"severity", AnyValue("alle")}, {"limit", AnyValue(200)}});
    ASSERT_TRUE(open) << open.error().description;
    // Two is the least the bulk change further down can work with, as it takes the first two of
    // these alerts.
    ASSERT_GE(open->size(), 2U) << "the oversight's seeded alerts serve the console";
    const auto reports = insights(true, {{"scopeType", AnyValue("school")}, {"limit", AnyValue(100)}});
    ASSERT_TRUE(reports);
    ASSERT_EQ(reports->size(), 1U);
    EXPECT_EQ(reports->front().id, "hoofdlocatie-2026-w11");

    std::optional<AdminResult<InsightMap>> refused;
    // The function exists and is served, but it is not an alert function. The answer is checked
    // without spinning, so the callback has to run before the call returns.
    callAlertFunction(*model, "manageAiAccess", {}, [&](AdminResult<InsightMap> reply) { refused = std::move(reply); });
    ASSERT_TRUE(refused.has_value()) << "refused at once";
    EXPECT_FALSE(*refused);

    // 201 alerts, a doubled id or a status an alert may not take: refused at once, nothing sent.
    std::vector<NativeInsightRecord> many(201, open->front());
    // The copies all start with one id. They are given different ones so that only their number
    // can be the reason for the refusal, not a doubled id.
    for (std::size_t index = 0; index < many.size(); ++index) many[index].id = "melding-" + std::to_string(index);
    std::vector<bool> answers;
    EXPECT_FALSE(bulkUpdateAiAlerts(*model, many, "gezien", [&](bool ok) { answers.push_back(ok); }));
    EXPECT_FALSE(bulkUpdateAiAlerts(*model, {open->at(0), open->at(0)}, "gezien", [&](bool ok) { answers.push_back(ok); }));
    // An empty selection is refused in the same way, and the callback still answers. A caller
    // waiting for it is never left hanging.
    EXPECT_FALSE(bulkUpdateAiAlerts(*model, {}, "gezien", [&](bool ok) { answers.push_back(ok); }));
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(model->error().has_value()) << "no message for a refusal at once";

    const std::vector<NativeInsightRecord> two{open->at(0), open->at(1)};
    std::optional<bool> done;
    // True only means that the change was sent; whether it succeeded comes with the callback. That
    // is why both are checked.
    ASSERT_TRUE(bulkUpdateAiAlerts(*model, two, "gezien", [&](bool ok) { done = ok; }));
    ASSERT_TRUE(spinUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(*done) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.AI_ALERTS.BULK_UPDATED", {{"count", "2"}}));
    const auto after = insights(false, {{"status", AnyValue("gezien")}, {"limit", AnyValue(200)}});
    ASSERT_TRUE(after);
    // Loads the list again under the new status and looks for the two ids, since other alerts may
    // have had that status already.
    EXPECT_EQ(std::ranges::count_if(*after, [&](const NativeInsightRecord& alert) { return alert.id == two[0].id || alert.id == two[1].id; }), 2);
}

} // namespace
} // namespace Korvane::Admin
