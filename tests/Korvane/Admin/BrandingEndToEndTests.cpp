// The house style against korvane-backend over the REST client with the demo seed, as the board
// administrator: the organisation's record loads writable, a save writes only its changed keys, a
// key another administrator changed since the load refuses the save, and a school inherits the
// organisation's map but stays read-only while the organisation does not allow school branding.

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Branding/BrandingModel.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Server/AdminFunctions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = BrandingMap;

class BrandingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.start());
        CloudBackend::registerAdminFunctions(served.local);
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        std::optional<LoginTenant> tenant;
        for (const auto& entry : session->tenants())
            if (entry.tenant == "demoschool") tenant = entry;
        ASSERT_TRUE(tenant);
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword("bestuur@demoschool.test", "demo-bestuur-2024", *tenant, done); }));
        ASSERT_EQ(session->phase(), DesktopSession::Phase::signedIn);
        AdminServices services;
        services.databases = [client = rest](std::optional<std::string_view> name) {
            return name ? client->firestore(*name) : client->firestore();
        };
        services.functions = rest->functions("europe-west1");
        services.auth = rest->auth();
        model = std::make_unique<NativeAdminModel>(*session->context(), services);
        std::optional<bool> loaded;
        model->ensureLoaded([&](bool ok) { loaded = ok; });
        ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }));
        ASSERT_TRUE(*loaded);
    }
    void TearDown() override
    {
        model.reset();
        if (session) finish([this](auto done) { session->signOut(done); });
    }

    AdminResult<AiPolicyTarget> load(const std::string& school = {})
    {
        std::optional<AdminResult<AiPolicyTarget>> result;
        loadBrandingTarget(*model, school, [&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : AdminResult<AiPolicyTarget>(std::unexpected(unavailableFailure()));
    }
    AiPolicyTarget organisation()
    {
        auto target = load();
        EXPECT_TRUE(target) << (target ? "" : target.error().description);
        return target ? *target : AiPolicyTarget{};
    }
    bool save(const AiPolicyTarget& target, const M& payload)
    {
        std::optional<bool> saved;
        saveBranding(*model, target, payload, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    M stored(const std::string& path = "tenants/demoschool") const
    {
        auto database = path.starts_with("tenants/") ? served.local->firestore() : served.local->firestore("demoschool");
        auto snapshot = database->document(path).get();
        if (!snapshot || !snapshot->exists()) return {};
        const auto data = snapshot->data();
        const auto found = data.find("branding");
        return found != data.end() && found->second.mapValue() ? *found->second.mapValue() : M{};
    }
    void changeElsewhere(const std::string& key, AnyValue value)
    {
        ASSERT_TRUE(served.local->firestore()->document("tenants/demoschool").update({{"branding." + key, std::move(value)}}));
    }

    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<NativeAdminModel> model;
};

TEST_F(BrandingEndToEnd, ASaveWritesOnlyTheChangedKeys)
{
    const auto target = organisation();
    ASSERT_EQ(target.scope, "tenant");
    EXPECT_EQ(target.sourceID, "demoschool");
    EXPECT_EQ(target.data.at("_nativeCanWriteModels").boolValue(), true);
    const auto seeded = targetBranding(target);
    EXPECT_EQ(seeded.at("primaryColor"), AnyValue("#2e7d32"));
    EXPECT_TRUE(parentBranding(target).empty());

    // Another administrator changes a key this save does not send: both changes survive.
    changeElsewhere("tertiaryColor", AnyValue("#004d40"));
    ASSERT_TRUE(save(target, {{"primaryColor", AnyValue("#6a1b9a")}, {"title", AnyValue("Demo Board")}})) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminText("BRANDING.SAVED"));
    EXPECT_NE(model->notice(), std::optional<std::string>("BRANDING.SAVED")) << "the words, not the key";
    EXPECT_FALSE(model->busy());
    auto expected = seeded;
    expected.insert_or_assign("primaryColor", AnyValue("#6a1b9a"));
    expected.insert_or_assign("title", AnyValue("Demo Board"));
    expected.insert_or_assign("tertiaryColor", AnyValue("#004d40"));
    EXPECT_EQ(stored(), expected);

    // A reset sends the identity emptied; the organisation's permission stays as stored.
    changeElsewhere("allowSchoolBranding", AnyValue(true));
    ASSERT_TRUE(save(organisation(), brandingResetPayload()));
    const auto reset = stored();
    for (const auto& field : brandingFieldTable()) EXPECT_EQ(reset.at(std::string(field.key)), AnyValue("")) << field.key;
    EXPECT_EQ(reset.at("logoCandidates"), AnyValue(AnyValue::Array{}));
    EXPECT_EQ(reset.at("allowSchoolBranding"), AnyValue(true));
}

TEST_F(BrandingEndToEnd, AKeyChangedElsewhereRefusesTheSaveAndWritesNothing)
{
    struct Case { const char* name; std::string key; std::optional<AnyValue> theirs; };
    const std::vector<Case> cases{
        {"a stored key changed", "primaryColor", AnyValue("#000000")},
        {"a key set that was absent at the load", "textColorLightTheme", AnyValue("#222222")},
    };
    for (const auto& c : cases) {
        const auto loaded = organisation();
        changeElsewhere(c.key, *c.theirs);
        const auto before = stored();
        EXPECT_FALSE(save(loaded, {{c.key, AnyValue("#0d47a1")}, {"title", AnyValue("Mine")}})) << c.name;
        EXPECT_TRUE(model->error().has_value()) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
        // The same edits over a fresh load pass.
        EXPECT_TRUE(save(organisation(), {{c.key, AnyValue("#0d47a1")}})) << c.name;
        EXPECT_EQ(stored().at(c.key), AnyValue("#0d47a1")) << c.name;
    }
}

TEST_F(BrandingEndToEnd, InvalidPayloadsAndForgedTargetsAreRefusedBeforeAnyWrite)
{
    const auto target = organisation();
    const auto before = stored();
    struct Case { const char* name; M payload; };
    const std::vector<Case> cases{
        {"nothing changed", {}},
        {"a five-digit colour", {{"primaryColor", AnyValue("#12345")}}},
        {"an ftp web address", {{"websiteUrl", AnyValue("ftp://demoschool.test")}}},
        {"a key of another feature", {{"documentTemplates", AnyValue(AnyValue::Array{})}}},
    };
    for (const auto& c : cases) EXPECT_FALSE(save(target, c.payload)) << c.name;
    auto forged = target;
    forged.sourceID = "default";
    EXPECT_FALSE(save(forged, {{"title", AnyValue("Taken over")}}));
    auto unwritable = target;
    unwritable.scope = "groep";
    EXPECT_FALSE(save(unwritable, {{"title", AnyValue("Taken over")}}));
    EXPECT_EQ(stored(), before);
}

TEST_F(BrandingEndToEnd, ASchoolInheritsTheOrganisationAndStaysReadOnlyWithoutPermission)
{
    ASSERT_FALSE(model->schools().empty());
    const auto schoolID = model->schools().front().id;
    auto school = load(schoolID);
    ASSERT_TRUE(school) << school.error().description;
    EXPECT_EQ(school->scope, "school");
    EXPECT_EQ(school->sourceID, schoolID);
    EXPECT_EQ(parentBranding(*school).at("primaryColor"), AnyValue("#2e7d32"));
    EXPECT_EQ(school->data.at("_nativeCanWriteModels").boolValue(), false);
    const auto look = brandingAppearance(targetBranding(*school), parentBranding(*school), school->title, false);
    EXPECT_EQ(look.background, "#e8f5e9") << "the organisation's accent shows through";
    EXPECT_FALSE(save(*school, {{"title", AnyValue("Ours")}}));
    EXPECT_TRUE(stored("scholen/" + schoolID).empty());
    // A school never carries the organisation's permission, and one outside the console's schools never loads.
    EXPECT_FALSE(save(*school, {{"allowSchoolBranding", AnyValue(true)}}));
    EXPECT_FALSE(load("unknown-school"));
}

} // namespace
} // namespace Korvane::Admin
