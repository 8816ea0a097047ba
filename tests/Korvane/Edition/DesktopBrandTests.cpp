/*
 * Checks how the installed edition is recognised and how its settings become a working backend.
 * The edition comes from an information file, the settings from JSON with one entry per edition,
 * and makeBackend joins the two into a configuration that configureBackend installs for the whole
 * process. The earlier tests stay with parsing and the refusal of bad input. The last one starts a
 * backend server in the process and sends calls through the installed configuration. It installs
 * that configuration before using the global accessors, and signs in only after checking that
 * nobody is.
 */
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/StaffEmailDomain.h"
#include "Korvane/Backend/SignedInUser.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "DesktopCore/ResourceFolder.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <unordered_set>
#include <unistd.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

using TestSupport::TemporaryFolder;

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file,
// so whoever gets the returned path can read the full text.
std::filesystem::path writeFile(const std::filesystem::path& file, std::string_view text)
{
    std::ofstream(file) << text;
    return file;
}

TEST(DesktopBrand, TheInstalledValueIsTrimmedOfSpacesAndTabsAndLowerCased)
{
    struct Case {
        // Empty stands for a key that is absent, as opposed to one with an empty text.
        std::optional<JSONValue> value;
        DesktopBrand expected;
    };
    // Spaces and tabs around the value go and its case is ignored. Whatever then matches neither
    // "public" nor "corporate" gives the school edition, including a number or a missing value, so
    // resolving cannot fail.
    const std::vector<Case> cases{
        {JSONValue(" Public "), DesktopBrand::publicEdition},
        {JSONValue("PUBLIC"), DesktopBrand::publicEdition},
        {JSONValue("\t  CORPORATE\t"), DesktopBrand::corporate},
        {JSONValue("corporate"), DesktopBrand::corporate},
        {JSONValue("public\n"), DesktopBrand::school}, // line breaks are not trimmed
        {JSONValue("school"), DesktopBrand::school},
        {JSONValue("enterprise"), DesktopBrand::school},
        {JSONValue(""), DesktopBrand::school},
        {JSONValue(2), DesktopBrand::school},
        {std::nullopt, DesktopBrand::school},
    };
    for (const auto& c : cases) {
        const auto described = c.value ? c.value->jsonString() : "absent";
        EXPECT_EQ(DesktopBrand::resolve(c.value ? &*c.value : nullptr), c.expected) << described;
    }
    // The explicit conversion is needed because the enumerator itself has no member functions.
    EXPECT_EQ(DesktopBrand(DesktopBrand::corporate).productName(), "Tessvane");
    EXPECT_EQ(DesktopBrand(DesktopBrand::publicEdition).dataFolderName(), "quillby-mac");
}

TEST(DesktopBrand, ARawValueMakesAnEditionOnlyWhenItMatchesExactly)
{
    // Here nothing is trimmed or lower-cased, and an unknown text gives nullopt where resolve
    // would give the school edition. The name of the enumerator, "publicEdition", is not a raw
    // value either.
    const std::vector<std::pair<std::string_view, std::optional<DesktopBrand>>> cases{
        {"school", DesktopBrand::school},  {"corporate", DesktopBrand::corporate}, {"public", DesktopBrand::publicEdition},
        {"Public", std::nullopt},          {" public", std::nullopt},              {"publicEdition", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(DesktopBrand::fromRawValue(raw), expected) << raw;
    // The installed value "Public" still selects its edition: only the raw value is exact.
    const JSONValue installed("Public");
    EXPECT_EQ(DesktopBrand::resolve(&installed), DesktopBrand::publicEdition);

    // Hashed by raw value, so editions key a set.
    const std::unordered_set<DesktopBrand> editions{DesktopBrand::school, DesktopBrand::corporate, DesktopBrand::school};
    // School is listed twice and counts once, which needs the hash and the equality to agree.
    EXPECT_EQ(editions.size(), 2u);
    // Ties the hash to the raw text and not to the enumerator's number.
    EXPECT_EQ(std::hash<DesktopBrand>{}(DesktopBrand::corporate), std::hash<std::string_view>{}("corporate"));
}

TEST(DesktopBrand, TheApplicationInfoFileDecidesTheEdition)
{
    TemporaryFolder folder;
    // The brand is written with a leading space to show that the trimming also applies to a value
    // read from the file.
    const auto info = ApplicationInfo::read(writeFile(
        folder.path() / "info.json", R"({"VelmoraBrand": " corporate", "bundleIdentifier": "nl.example.app"})"));
    EXPECT_EQ(DesktopBrand::fromInfo(info), DesktopBrand(DesktopBrand::corporate));
    EXPECT_EQ(info.bundleIdentifier(), "nl.example.app");

    // A file that does not exist and one whose JSON is a list instead of an object are treated
    // alike: reading returns empty information, not an error, and the school edition follows.
    for (const auto& broken : {ApplicationInfo::read(folder.path() / "missing.json"),
                               ApplicationInfo::read(writeFile(folder.path() / "bad.json", "[\"corporate\"]"))}) {
        EXPECT_EQ(DesktopBrand::fromInfo(broken), DesktopBrand(DesktopBrand::school));
        EXPECT_EQ(broken.bundleIdentifier(), "");
    }
}

// Doubled braces are how fmt writes a literal brace. The project name is worked into almost every
// value, so a test can tell which edition an entry came from. The optional last item brings its
// own leading comma, which keeps the JSON valid when it is left out.
std::string editionJSON(std::string_view project, bool withRecaptcha)
{
    return fmt::format(R"({{"apiKey": "key-{0}", "projectID": "{0}", "storageBucket": "{0}.appspot.com",
        "senderID": "123456789012", "appID": "1:123456789012:web:{0}", "appleAppID": "1:123456789012:ios:{0}",
        "macAppleAppID": "1:123456789012:ios:mac-{0}", "authDomain": "{0}.firebaseapp.com"{1}}})",
                       project, withRecaptcha ? R"(, "recaptchaSiteKey": "site-key")" : "");
}

// The extra text is placed between two items, so it must end with a comma when it is not empty.
// Only the school entry lacks the reCAPTCHA key, which lets a test see both its presence and its
// absence.
std::string settingsJSON(std::string_view profile, std::string_view extra = "")
{
    return fmt::format(R"({{"backend": "{}", {} "editions": {{"school": {}, "corporate": {}, "public": {}}}}})",
                       profile, extra, editionJSON("velmora-test", false), editionJSON("tessvane-test", true),
                       editionJSON("quillby-test", true));
}

TEST(EditionSettings, EachEditionHasItsOwnBackendSettings)
{
    const auto settings = EditionSettings::parse(settingsJSON("cloud", R"("appCheckDebugToken": "debug",)"));
    ASSERT_TRUE(settings) << settings.error().message;
    const auto& school = settings->firebaseConfig(DesktopBrand::school);
    ASSERT_TRUE(school);
    EXPECT_EQ(school->projectID, "velmora-test");
    EXPECT_FALSE(school->recaptchaSiteKey);
    EXPECT_EQ(school->applicationID(), "1:123456789012:ios:mac-velmora-test") << "the Mac identifier is preferred";
    EXPECT_EQ(settings->firebaseConfig(DesktopBrand::publicEdition)->recaptchaSiteKey, "site-key");
    EXPECT_EQ(settings->appCheckDebugToken, "debug");

    struct Case {
        const char* what;
        std::string text;
    };
    // Parsing must refuse each of these outright instead of returning partial settings. The last
    // one parses as JSON but its edition entry holds nothing except a project.
    const std::vector<Case> refused{
        {"not JSON", "{"},
        {"no editions", R"({"backend": "cloud"})"},
        {"an unknown backend", settingsJSON("satellite")},
        {"a local server off this machine", settingsJSON("local", R"("localServer": "http://example.com:8790",)")},
        {"an edition without its key", R"({"editions": {"school": {"projectID": "p"}}})"},
    };
    // The description is printed on failure, because the JSON itself would be hard to tell apart.
    for (const auto& c : refused)
        EXPECT_FALSE(EditionSettings::parse(c.text)) << c.what;

    // Direct voice conversations carry the user's token to the live endpoint: encrypted, or to
    // this machine only.
    const auto live = [](std::string_view base) {
        return EditionSettings::parse(settingsJSON("cloud", fmt::format(R"("realtime": {{"liveBaseURL": "{}"}},)", base)));
    };
    for (const auto* base : {"wss://live.example", "ws://127.0.0.1:4100", "ws://localhost:4100"}) {
        const auto parsed = live(base);
        ASSERT_TRUE(parsed) << base << ": " << parsed.error().message;
        // The address is kept exactly as written, port included.
        EXPECT_EQ(parsed->liveBase, base);
    }
    // In turn: unencrypted to another machine, not a WebSocket scheme, a trailing slash, a local
    // address that is only the user part before "@", a host that merely begins with the local
    // address, and a colon with no port. In the fourth, the host is live.example, so comparing the
    // start of the text would not be enough.
    for (const auto* base : {"ws://live.example", "https://live.example", "wss://live.example/", "ws://127.0.0.1:4100@live.example",
                             "ws://127.0.0.1.live.example:4100", "ws://localhost:"})
        EXPECT_FALSE(live(base)) << base;
    EXPECT_FALSE(settings->liveBase) << "none: the service's own";

    // The feature constants of an edition travel in the same entry.
    EXPECT_EQ(settings->deployments[DesktopBrand::corporate].cloudProjectID, "tessvane-test");
    auto withContact = settingsJSON("cloud");
    // Replacing zero characters inserts the two items in front of the corporate entry's apiKey.
    // The key's value names the project, so the search can match that entry alone.
    withContact.replace(withContact.find(R"("apiKey": "key-tessvane-test")"), 0,
                        R"("supportEmail": "help@example.org", "staffEmailDomain": " Operator.Example ", )");
    EXPECT_EQ(EditionSettings::parse(withContact)->deployments[DesktopBrand::corporate].supportEmail,
              "help@example.org");
    // The operator's staff domain of the same entry, read as the suffix its staff addresses end with.
    const auto domains = staffEmailDomains(withContact);
    // The domain is returned as it stands in the file, spaces and capitals included; turning it
    // into a suffix is a separate step.
    EXPECT_EQ(domains[DesktopBrand::corporate], " Operator.Example ");
    EXPECT_EQ(domains[DesktopBrand::school], "") << "an edition naming none";
    // The suffix is trimmed, lower-cased and given an "@" unless it has one: " Operator.Example "
    // becomes "@operator.example". A blank domain stays empty instead of becoming a lone "@",
    // which would match no address.
    for (const auto& [domain, suffix] : {std::pair{" Operator.Example ", "@operator.example"}, std::pair{"@korvane.test", "@korvane.test"},
                                         std::pair{"", ""}, std::pair{" \t", ""}})
        EXPECT_EQ(staffEmailSuffixOf(domain), suffix) << domain;
    EXPECT_EQ(staffEmailDomains("not json"), (std::array<std::string, 3>{})) << "nothing to read, nothing configured";
    // This setting belongs to the process, so the test ends by setting it back to empty for the
    // tests that follow.
    setStaffEmailDomain(DesktopBrand::corporate, "Korvane.TEST");
    EXPECT_EQ(staffEmailSuffix(DesktopBrand::corporate), "@korvane.test");
    setStaffEmailDomain(DesktopBrand::corporate, "");
    EXPECT_EQ(staffEmailSuffix(DesktopBrand::corporate), "") << "no domain: every address counts";

    // The shipped local profile, for korvane-backend on its usual port.
    const auto resources = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(resources) << resources.error().message();
    const auto shipped = EditionSettings::read(*resources / "EditionSettings" / "local.json");
    ASSERT_TRUE(shipped) << shipped.error().message;
    // Two layers are checked: the outer one says whether reading failed, the inner one whether
    // there was a file.
    ASSERT_TRUE(*shipped);
    EXPECT_EQ((*shipped)->profile, EditionSettings::Profile::local);
    // Each edition needs settings in the shipped file, or it could not use the local profile.
    for (const auto brand : DesktopBrand::allCases)
        EXPECT_TRUE((*shipped)->firebaseConfig(brand));

    TemporaryFolder folder;
    const auto absent = EditionSettings::read(folder.path() / "none.json");
    // An absent file is a success with nothing in it, so a caller can tell it from a file that is
    // broken.
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent) << "no file: the embedded engine";
}

TEST(BackendBootstrap, TheCloudProfileAddressesTheEditionsProject)
{
    const auto settings = EditionSettings::parse(settingsJSON("cloud"));
    ASSERT_TRUE(settings);
    const auto configuration = makeBackend(*settings, DesktopBrand::corporate);
    ASSERT_TRUE(configuration) << configuration.error().message;
    // The address is put together from the region and the project of the chosen edition, here
    // corporate with tessvane-test.
    EXPECT_EQ(configuration->functionsBaseURL, "https://europe-west1-tessvane-test.cloudfunctions.net");
    EXPECT_EQ(configuration->storageHost, "firebasestorage.googleapis.com");

    // Settings for a single edition are valid in themselves; the gap shows only when a backend is
    // asked for an edition that is not listed.
    const auto partial = EditionSettings::parse(R"({"editions": {"school": )" + editionJSON("p", false) + "}}");
    ASSERT_TRUE(partial);
    EXPECT_FALSE(makeBackend(*partial, DesktopBrand::publicEdition)) << "no settings for the edition";
}

// The local profile against korvane-backend started in this process.
TEST(BackendBootstrap, TheLocalProfileReachesKorvaneBackendAndKeepsOneDatabasePerName)
{
    // The project matches the one settingsJSON gives the school edition, which the test uses
    // below. The server is addressed by project, so the two names have to agree.
    CloudBackend::LocalBackendOptions options;
    options.projectID = "velmora-test";
    options.storageBucket = "velmora-test.appspot.com";
    auto local = CloudBackend::LocalBackend::open(std::move(options));
    ASSERT_TRUE(local);
    auto server = CloudBackend::BackendServer::start(*local);
    ASSERT_TRUE(server);
    (*local)->functionRegistry().registerFunction(
        "listPublicLoginTenants",
        [](const AnyValue& payload, const CloudBackend::CallContext&,
           const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue::map({{"echo", payload}});
        },
        true);
    // Created directly in the local backend, so that signing in below finds an account.
    CloudBackend::NewUser alice;
    alice.uid = "alice";
    alice.email = "alice@example.org";
    alice.password = "correct horse";
    ASSERT_TRUE((*local)->identity().createUser(alice));

    // The address is taken from the running server instead of being written out, as the server's
    // port is known only once it has started.
    const auto settings = EditionSettings::parse(settingsJSON(
        "local", fmt::format(R"("localServer": "{}", "storageHost": "127.0.0.1",)", (*server)->address())));
    ASSERT_TRUE(settings) << settings.error().message;
    auto configuration = makeBackend(*settings, DesktopBrand::school);
    ASSERT_TRUE(configuration) << configuration.error().message;
    // From here on the global accessors below, such as functionsBaseURL and firestore, answer from
    // this configuration.
    configureBackend(std::move(*configuration));

    // The local address puts the project and the region in the path: the server's address, then
    // velmora-test, then europe-west1.
    EXPECT_EQ(functionsBaseURL(), (*server)->address() + "/velmora-test/europe-west1");
    EXPECT_EQ(storageHost(), "127.0.0.1");
    // Asking twice for a name must give the same database, and no name means "(default)". A
    // different name gives a different one.
    EXPECT_EQ(firestore(), firestore());
    EXPECT_EQ(firestore(), firestore("(default)"));
    EXPECT_NE(firestore("t1"), firestore());
    EXPECT_EQ(firestore("t1"), firestore("t1"));

    // A name outside the routing table goes straight to the server.
    const auto reply =
        BackendCallable(backendFunctions(), "listPublicLoginTenants").call(AnyValue::map({{"env", "x"}}));
    ASSERT_TRUE(reply) << reply.error().description();
    // The handler wraps what it received in "echo", so this also shows that the payload arrived
    // unchanged.
    EXPECT_EQ(*reply, AnyValue::map({{"echo", AnyValue::map({{"env", "x"}})}}));

    // Routing reads the signed-in user from the configured backend.
    EXPECT_EQ(SignedInUser::uid(), std::nullopt);
    // Signing in goes through the configured backend, not through SignedInUser, which is why the
    // uid read afterwards proves that the two are connected.
    const auto signedIn = configuredBackend()->auth()->signInWithPassword("alice@example.org", "correct horse");
    ASSERT_TRUE(signedIn) << signedIn.error().description();
    EXPECT_EQ(SignedInUser::uid(), "alice");

    // The process-wide router reads the flags from the configured backend's default database.
    ASSERT_TRUE((*local)->firestore()->document("platformConfig/functionGroups").set({{"account", true}}));
    (*local)->functionRegistry().registerFunction(
        "backendAccount",
        [](const AnyValue& payload, const CloudBackend::CallContext& context,
           const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue::map({{"received", payload}, {"uid", context.uid.value_or("")}});
        });
    // With the "account" flag set, a call to checkAccount is sent to backendAccount instead, and
    // its name and payload travel as "action" and "data". The handler returns the uid of its call
    // context, which shows that the sign-in came along.
    const auto routed = BackendCallable(backendFunctions(), "checkAccount").call(AnyValue::map({{"locale", "t1"}}));
    ASSERT_TRUE(routed) << routed.error().description();
    EXPECT_EQ(*routed, AnyValue::map({{"received", AnyValue::map({{"action", "checkAccount"},
                                                                  {"data", AnyValue::map({{"locale", "t1"}})}})},
                                      {"uid", "alice"}}));
    // The sign-in and the reader outlast this test's local objects, so both are cleared while the
    // server is still running.
    configuredBackend()->auth()->signOut();
    SignedInUser::setReader({});
}

} // namespace
} // namespace Korvane
