/*
 * Calls the voice functions by name on an embedded engine that holds the demo seed, as a signed-in
 * client would, and checks the value or the error code that comes back. The fixture registers them
 * without a realtime service, and one test registers them again with a relay address. The
 * signed-in user is state of the engine, so a test finishes one caller's requests before it signs
 * in the next. Teacher, pupil and administrator accounts show how the same request turns out for
 * different callers.
 */
#include "CloudBackend/Server/VoiceFunctions.h"

#include "CloudBackend/Server/BackendSeed.h"

#include <gtest/gtest.h>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

// The demo seed's engine with the voice functions and no realtime service; callers sign in as a
// demo account of their tenant.
class VoiceFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        // The engine comes first, then the seed with its accounts and tenants, then the functions
        // registered on it.
        engine = *LocalBackend::open(options);
        ASSERT_TRUE(applySeedFile(*engine, KORVANE_DEMO_SEED_FOLDER));
        registerVoiceFunctions(engine, std::nullopt);
    }

    // Signs in on the shared engine and returns its functions, replacing whoever was signed in
    // before. An empty tenant is for an account that belongs to no school. EXPECT is used because
    // ASSERT can't return from a function with a result.
    std::shared_ptr<Functions> signedIn(std::optional<std::string> tenant, const char* email, const char* password)
    {
        auto auth = engine->auth();
        auth->setTenantID(std::move(tenant));
        EXPECT_TRUE(auth->signInWithPassword(email, password));
        return engine->functions("europe-west1");
    }

    static std::expected<AnyValue, BackendError> call(Functions& functions, const char* name, AnyValue payload)
    {
        return functions.call(name, payload, std::chrono::seconds(30), {});
    }

    std::shared_ptr<LocalBackend> engine;
};

TEST_F(VoiceFunctionsTest, AccessFollowsTheTenantsLimitsAndASecretNeedsAService)
{
    auto teacher = signedIn("demoschool-tenant", "docent@demoschool.test", "demo-docent-2024");
    const auto access = call(*teacher, "checkRealtimeAccess", AnyValue::map({{"locale", "demoschool"}, {"supportLanguage", "nl"}}));
    ASSERT_TRUE(access) << access.error().message;
    // Compared as a whole map, so an extra key beside "allowed" would fail too.
    EXPECT_EQ(*access, AnyValue::map({{"allowed", true}}));

    // No service configured: the refusal says so in the words the caller's logbook shows a person (the
    // setting it needs is the operator's, in the server's log), and no model is made up.
    const auto secret = call(*teacher, "createRealtimeClientSecret", AnyValue::map({{"model", "gpt-realtime-2.1"}, {"locale", "demoschool"}}));
    // The teacher has just been allowed live voice, so this refusal is about the missing service
    // and not about access.
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().code, StatusCode::failedPrecondition);
    EXPECT_EQ(secret.error().message, "Spraakgesprekken zijn op deze server niet ingesteld.");
    // No Gemini relay configured: failed-precondition (code 9), in the same words.
    const auto relay = call(*teacher, "createRealtimeClientSecret", AnyValue::map({{"model", "gemini-live"}, {"supportsGeminiLiveRelay", true}}));
    ASSERT_FALSE(relay);
    EXPECT_EQ(relay.error().code, StatusCode::failedPrecondition);
    EXPECT_EQ(static_cast<int>(relay.error().code), 9);
    EXPECT_EQ(relay.error().message, secret.error().message);
    // A watch needs a token the server issued to this caller.
    const auto watch = call(*teacher, "watchRealtimeCall", AnyValue::map({{"watchToken", "made-up"}}));
    ASSERT_FALSE(watch);
    EXPECT_EQ(watch.error().code, StatusCode::permissionDenied);
    // Reporting usage succeeds even with no service and no relay configured.
    EXPECT_TRUE(call(*teacher, "reportGeminiLiveUsage", AnyValue::map({{"sessionId", "s1"}, {"startedAt", "2026-12-18T10:00:00Z"}})));

    auto administrator = signedIn(std::nullopt, "beheer@korvane.test", "demo-beheer-2024");
    const auto other = call(*administrator, "checkRealtimeAccess", AnyValue::map({{"locale", "default"}}));
    ASSERT_TRUE(other) << other.error().message;
    // Having no access is a successful answer with "allowed" false, not an error. Asking for a
    // secret anyway is what gets refused.
    EXPECT_EQ(*other, AnyValue::map({{"allowed", false}})) << "the platform's own tenant sets no live voice";
    const auto refused = call(*administrator, "createRealtimeClientSecret", AnyValue::map({{"model", "gpt-realtime-2.1"}}));
    ASSERT_FALSE(refused);
    // The teacher got failedPrecondition in the same setup. The administrator gets
    // permissionDenied, so access is judged before the missing service is noticed.
    EXPECT_EQ(refused.error().code, StatusCode::permissionDenied);
}

TEST_F(VoiceFunctionsTest, AConfiguredRelayAnswersItsAddressAndAFreshTicket)
{
    // Registers over what SetUp registered, and the calls below are answered with the relay's
    // address.
    registerVoiceFunctions(engine, std::nullopt, "wss://relay.example/voice");
    auto teacher = signedIn("demoschool-tenant", "docent@demoschool.test", "demo-docent-2024");
    const auto request = AnyValue::map({{"model", "gemini-live"}, {"supportsGeminiLiveRelay", true}, {"geminiVoice", "Puck"},
                                        {"geminiFunctions", AnyValue::array({"search_documents"})}});
    const auto first = call(*teacher, "createRealtimeClientSecret", request);
    // The very same request a second time, so a difference between the two tickets can't come from
    // the input.
    const auto second = call(*teacher, "createRealtimeClientSecret", request);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*(*first)["relayUrl"]->stringValue(), "wss://relay.example/voice");
    ASSERT_TRUE((*first)["value"]->stringValue());
    EXPECT_NE(*(*first)["value"]->stringValue(), *(*second)["value"]->stringValue());
    // A relay serves only its model; a caller without live voice gets nothing.
    const auto otherModel = call(*teacher, "createRealtimeClientSecret", AnyValue::map({{"model", "gpt-live-1"}, {"supportsGeminiLiveRelay", true}}));
    ASSERT_FALSE(otherModel);
    // invalidArgument, where having no relay at all gave failedPrecondition: here the setup is
    // fine and the request is wrong.
    EXPECT_EQ(otherModel.error().code, StatusCode::invalidArgument);
    auto administrator = signedIn(std::nullopt, "beheer@korvane.test", "demo-beheer-2024");
    const auto refused = call(*administrator, "createRealtimeClientSecret", request);
    ASSERT_FALSE(refused);
    // The request that succeeded for the teacher, so the caller is the one thing that changed.
    EXPECT_EQ(refused.error().code, StatusCode::permissionDenied);
}

TEST_F(VoiceFunctionsTest, SearchDocumentsLooksOnlyAtTheCallersOwnFiles)
{
    auto teacher = signedIn("demoschool-tenant", "docent@demoschool.test", "demo-docent-2024");
    const auto found = call(*teacher, "executeRealtimeTool",
                            AnyValue::map({{"toolName", "search_documents"}, {"arguments", AnyValue::map({{"query", "jaarplan"}})}}));
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_NE(found->operator[]("content")->stringValue()->find("Jaarplan 2026.pdf"), std::string::npos);
    // Exactly one hit: the size is checked before the first source is read.
    ASSERT_EQ(found->operator[]("sources")->arrayValue()->size(), 1u);
    EXPECT_EQ(*(*found->operator[]("sources"))[0]->operator[]("url")->stringValue(), "korvane://bestanden/demo-bestand-01");

    // A tool other than the document search is refused with an error, not answered with an empty
    // result.
    const auto weather = call(*teacher, "executeRealtimeTool", AnyValue::map({{"toolName", "get_weather"}, {"arguments", AnyValue::map({})}}));
    ASSERT_FALSE(weather);
    EXPECT_EQ(weather.error().code, StatusCode::failedPrecondition);

    // Same tenant and same query as the teacher, so a search that filtered by tenant alone would
    // find the file here.
    auto pupil = signedIn("demoschool-tenant", "leerling@demoschool.test", "demo-leerling-2024");
    const auto none = call(*pupil, "executeRealtimeTool",
                           AnyValue::map({{"toolName", "search_documents"}, {"arguments", AnyValue::map({{"query", "jaarplan"}})}}));
    // Finding nothing is still a successful call, with an empty list of sources.
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->operator[]("sources")->arrayValue()->empty()) << "the teacher's files are not the pupil's";
}

} // namespace
} // namespace CloudBackend
