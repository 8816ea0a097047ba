/*
 * Pins down what differs between the school, corporate and public editions, and how an installed
 * text selects one of them. The resulting NativeBrand supplies role keys, a product name and web
 * addresses, and a BrandPolicy built on it decides which panels, roles, library sections and voice
 * entries the edition gets. Addresses depend on deployment values stored statically per edition,
 * so a test that calls setDeployment puts an empty deployment back before it ends. The other tests
 * here change nothing shared.
 */
#include "Korvane/Edition/NativeBrand.h"

#include "Korvane/Edition/DesktopBrand.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Strings = std::vector<std::string>;

// Typed as NativeBrand, so a test can call members such as employeeRoleKey() on them without
// converting first.
const NativeBrand school = NativeBrand::school;
const NativeBrand corporate = NativeBrand::corporate;
const NativeBrand publicEdition = NativeBrand::publicEdition;

// The installed value is trimmed and lower-cased; the raw value itself must match exactly.
TEST(NativeBrand, ResolvedAndRawValuesSelectTheirEdition)
{
    // The two lookups stand side by side because they treat unknown input differently: resolve
    // falls back to school, fromRawValue gives nullopt. " \tCORPORATE\t " becomes "corporate" once
    // trimmed and lower-cased, so it resolves, but as a raw value it matches nothing. A newline is
    // not trimmed: "\ncorporate" stays unknown and ends up as school, just like "business".
    const struct {
        std::optional<std::string_view> value;
        NativeBrand resolved;
        std::optional<NativeBrand> exact;
    } cases[] = {
        {"corporate", corporate, corporate},
        {" \tCORPORATE\t ", corporate, std::nullopt},
        {"Public", publicEdition, std::nullopt},
        {"public", publicEdition, publicEdition},
        {"school", school, school},
        {"\ncorporate", school, std::nullopt},
        {"business", school, std::nullopt},
        {"", school, std::nullopt},
        {std::nullopt, school, std::nullopt},
    };
    for (const auto& c : cases) {
        // Only a label for failures, so that a missing value and an empty one can be told apart in
        // the output; resolve still receives the nullopt itself.
        const auto described = std::string(c.value.value_or("<none>"));
        EXPECT_EQ(NativeBrand::resolve(c.value), c.resolved) << described;
        // fromRawValue takes a plain text, so the missing value is passed as "" and must give
        // nullopt as well.
        EXPECT_EQ(NativeBrand::fromRawValue(c.value.value_or("")), c.exact) << described;
    }
}

TEST(NativeBrand, EachEditionHashesByItsCase)
{
    // corporate goes in twice on purpose. Equal editions must have equal hashes for the set to
    // drop the second one, which leaves 3 of the 4 entries.
    const std::unordered_set<NativeBrand> editions{school, corporate, publicEdition, NativeBrand::corporate};
    EXPECT_EQ(editions.size(), 3U);
    EXPECT_TRUE(editions.contains(NativeBrand::publicEdition));
}

TEST(NativeBrand, EditionKeysAndFolders)
{
    EXPECT_EQ(school.employeeRoleKey(), "EMPLOYEE_SCHOOL");
    // The public edition has no employee key of its own; it shares the corporate one.
    EXPECT_EQ(publicEdition.employeeRoleKey(), "EMPLOYEE_CORPORATE");
    EXPECT_EQ(corporate.videoFolder(), "/Video Team/Tessvane/");
}

TEST(NativeBrand, AddressesAreFormedFromTheDeploymentValues)
{
    // These values outlive the test, because setDeployment is static. The checks below are
    // EXPECTs, which carry on after a failure, so the reset at the end is still reached; an ASSERT
    // between the two could return early and leave corporate configured for later tests.
    NativeBrand::setDeployment(corporate, {.supportEmail = "support@example.org",
                                           .supportPhone = "+31 20 123 4567",
                                           .websiteURL = "https://example.org",
                                           .manualURL = "https://docs.example.org",
                                           .cloudProjectID = "tessvane-prod",
                                           .webAppDomain = ".web.app",
                                           .functionsBaseURL = ""});
    EXPECT_EQ(corporate.licenceTermsURL(), "https://example.org/algemene-voorwaarden-licentie");
    EXPECT_EQ(corporate.webAppLoginURL(), "https://tessvane-prod.web.app/login");
    // With functionsBaseURL empty, the host is built from the region and the project:
    // "europe-west1-" + "tessvane-prod" + ".cloudfunctions.net".
    EXPECT_EQ(corporate.loginTenantsURL(),
              "https://europe-west1-tessvane-prod.cloudfunctions.net/listPublicLoginTenants?env=production");
    EXPECT_EQ(school.cloudProjectID(), "") << "each edition has its own values";
    NativeBrand::setDeployment(corporate, {});
}

TEST(NativeBrand, AddressesFollowTheConfiguredBackendAndAreNeverHalfFormed)
{
    // Nothing configured (the embedded engine): no address at all rather than one on an empty project.
    EXPECT_EQ(school.loginTenantsURL(), "");
    // An unset address is an empty string, not an optional, so a caller has to test for "" before
    // opening it.
    EXPECT_EQ(school.webAppURL(), "");
    EXPECT_EQ(school.webAppLoginURL(), "");
    EXPECT_EQ(school.licenceTermsURL(), "");

    // Only the school edition is listed, and the backend is a local server, which gives the
    // function addresses another shape than the hosted ones.
    const auto settings = EditionSettings::parse(R"({"backend": "local", "localServer": "http://127.0.0.1:8790",
        "editions": {"school": {"apiKey": "local", "projectID": "korvane-local", "storageBucket": "b", "senderID": "0",
                                "appID": "a", "appleAppID": "a", "authDomain": "127.0.0.1"}}})");
    // Has to stop the test here, since settings is dereferenced on the next line. Nothing has been
    // deployed yet at this point, so an early return leaves no values behind.
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    // The parsed deployments are indexed by DesktopBrand while setDeployment takes a NativeBrand;
    // both have to name the same edition.
    NativeBrand::setDeployment(school, settings->deployments[DesktopBrand::school]);
    // On a local server the project and region become path segments,
    // "/korvane-local/europe-west1/", instead of parts of the host name. The function name and its
    // query stay the same.
    EXPECT_EQ(school.loginTenantsURL(),
              "http://127.0.0.1:8790/korvane-local/europe-west1/listPublicLoginTenants?env=production");
    NativeBrand::setDeployment(school, {});
}

TEST(BrandPolicy, PanelsAndTitlesPerEdition)
{
    struct Case {
        NativeBrand brand;
        bool policy, students, branding;
        std::string scholenTitle, groepenTitle;
    };
    // PANELS.GROEPEN keeps its title in all three rows, which shows that retitling is limited to
    // particular keys and is not applied to the whole PANELS group. The branding panel likewise
    // shows everywhere, while policy and students belong to school.
    const std::vector<Case> cases{
        {school, true, true, true, "PANELS.SCHOLEN", "PANELS.GROEPEN"},
        {corporate, false, false, true, "PANELS.VESTIGINGEN", "PANELS.GROEPEN"},
        {publicEdition, false, false, true, "PANELS.VESTIGINGEN", "PANELS.GROEPEN"},
    };
    for (const auto& c : cases) {
        const BrandPolicy policy(c.brand);
        const auto edition = std::string(c.brand.rawValue());
        EXPECT_EQ(policy.showsAdminPanel("policy"), c.policy) << edition;
        EXPECT_EQ(policy.showsAdminPanel("students"), c.students) << edition;
        EXPECT_EQ(policy.showsAdminPanel("branding"), c.branding) << edition;
        EXPECT_EQ(policy.adminPanelTitleKey("PANELS.SCHOLEN"), c.scholenTitle) << edition;
        EXPECT_EQ(policy.adminPanelTitleKey("PANELS.GROEPEN"), c.groepenTitle) << edition;
    }
    EXPECT_EQ(BrandPolicy(corporate).adminPanelTitleKey("ADMIN.VAKKEN.TITLE"), "PANELS.ONDERWERPEN");
    // False is passed in both calls, so the true can only come from the edition being school.
    EXPECT_TRUE(BrandPolicy(school).schoolOr(false));
    EXPECT_FALSE(BrandPolicy(publicEdition).schoolOr(false));
}

TEST(BrandPolicy, OnlyTheEducationEditionKnowsThePupilRole)
{
    // The order matters as well as the content: roles(), tested below, returns its result in this
    // same sequence.
    EXPECT_EQ(BrandPolicy(school).roleKeys(), (Strings{"leerling", "medewerker", "admin", "badmin", "super"}));
    for (const auto brand : {corporate, publicEdition})
        EXPECT_EQ(BrandPolicy(brand).roleKeys(), (Strings{"medewerker", "admin", "badmin", "super"})) << brand.rawValue();
}

// The sign-in session's roles: a claim counts as the Boolean true or the number 1, never as a text.
TEST(BrandPolicy, RolesFromTheClaimsTakeTrueOrOneAndMakeAnonymousUsersPupils)
{
    using Record = AnyValue::Map;
    // The first row lists its claims as super, leerling, admin and expects leerling, admin, super,
    // so the result follows the role order and not the claims. In the second row only medewerker
    // survives: "true" is a text, false is no grant, and 2.0 is a number other than 1. An
    // anonymous user gains leerling even with no claims, but not in the corporate edition, which
    // lacks that role. "Admin" and "gast" match no role key, as the comparison is exact.
    const struct {
        Record claims;
        bool anonymous;
        NativeBrand edition;
        Strings roles;
    } cases[] = {
        {{{"super", AnyValue(true)}, {"leerling", AnyValue(true)}, {"admin", AnyValue(true)}}, false, NativeBrand::school,
         {"leerling", "admin", "super"}},
        {{{"admin", AnyValue("true")}, {"medewerker", AnyValue(std::int64_t{1})}, {"badmin", AnyValue(false)},
          {"super", AnyValue(2.0)}},
         false, NativeBrand::school, {"medewerker"}},
        {{{"medewerker", AnyValue(1.0)}, {"admin", AnyValue(std::int64_t{0})}}, false, NativeBrand::corporate, {"medewerker"}},
        {{{"medewerker", AnyValue(true)}, {"admin", AnyValue("true")}}, true, NativeBrand::school, {"leerling", "medewerker"}},
        {{{"medewerker", AnyValue(true)}, {"admin", AnyValue("true")}}, true, NativeBrand::corporate, {"medewerker"}},
        {{}, true, NativeBrand::school, {"leerling"}},
        {{{"Admin", AnyValue(true)}, {"gast", AnyValue(true)}}, false, NativeBrand::publicEdition, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrandPolicy(c.edition).roles(c.claims, c.anonymous), c.roles) << c.edition.rawValue();
}

TEST(BrandPolicy, PupilEntriesAndLibrarySectionsFollowTheEdition)
{
    // "Groepen" beside "groepen" checks that matching is case-sensitive: outside school the
    // lower-case key is removed and the capitalised one stays. The remaining keys keep their
    // order.
    const Strings keys{"leerling", "medewerker", "leerlingen", "groepen", "Groepen", "lesgroepen", "students", "admin"};
    EXPECT_EQ(BrandPolicy(NativeBrand::school).withoutPupilEntries(keys), keys);
    for (const NativeBrand other : {NativeBrand::corporate, NativeBrand::publicEdition})
        EXPECT_EQ(BrandPolicy(other).withoutPupilEntries(keys), (Strings{"medewerker", "Groepen", "admin"}));

    // Unknown or missing kinds fall back to assistants. "lessen" gives lessons for school only;
    // the other editions send it to the same fallback, and so does "Lessen" with a capital, even
    // for school.
    const struct {
        std::optional<std::string_view> kind;
        std::string school, others;
    } sections[] = {
        {"workflows", "workflows", "workflows"},
        {"lessen", "lessons", "assistants"},
        {"assistenten", "assistants", "assistants"},
        {"Lessen", "assistants", "assistants"},
        {std::nullopt, "assistants", "assistants"},
    };
    for (const auto& c : sections) {
        EXPECT_EQ(BrandPolicy(NativeBrand::school).librarySection(c.kind), c.school);
        EXPECT_EQ(BrandPolicy(NativeBrand::corporate).librarySection(c.kind), c.others);
        EXPECT_EQ(BrandPolicy(NativeBrand::publicEdition).librarySection(c.kind), c.others);
    }
}

TEST(NativeBrand, BrandedTextsCarryThisEditionsProductName)
{
    // Both the placeholder {{appTitle}} and the literal name Velmora are replaced, each by exact
    // spelling. {{APPTITLE}} and lower-case velmora must therefore come through untouched.
    const std::string text = "Welkom bij {{appTitle}}: Velmora helpt je. {{APPTITLE}} velmora";
    EXPECT_EQ(NativeBrand(NativeBrand::school).branded(text), "Welkom bij Velmora: Velmora helpt je. {{APPTITLE}} velmora");
    EXPECT_EQ(NativeBrand(NativeBrand::corporate).branded(text),
              "Welkom bij Tessvane: Tessvane helpt je. {{APPTITLE}} velmora");
    // Neighbouring matches with nothing between them: each of the four is replaced once, and none
    // is skipped because the previous one ended right before it.
    EXPECT_EQ(NativeBrand(NativeBrand::publicEdition).branded("{{appTitle}}{{appTitle}}VelmoraVelmora"),
              "QuillbyQuillbyQuillbyQuillby");
    EXPECT_EQ(NativeBrand(NativeBrand::corporate).branded(""), "");
}

TEST(BrandPolicy, TheVoiceConfigurationKeepsOnlyThisEditionsVoicesAndTools)
{
    const auto item = [](const char* key, const char* value) { return AnyValue(AnyValue::Map{{key, value}}); };
    // environmentTools assigns a voice id or tool name to one edition; a name it does not list,
    // such as plainTool or shared, is open to all. The entry without an id checks that a voice
    // that cannot be looked up is left out.
    const AnyValue::Map configuration{
        {"environmentTools",
         AnyValue::map({{"bizTool", "corporate"}, {"pubTool", "public"}, {"bizVoice", "corporate"}})},
        {"languages", AnyValue::map({{"nl", AnyValue::array({item("id", "shared")})}})},
        {"publicLanguages", AnyValue::map({{"nl", AnyValue::array({item("id", "pubVoice"), item("id", "bizVoice"),
                                                                   AnyValue::map({{"name", "no id"}})})}})},
        {"corporateLanguages", AnyValue::map({{"nl", AnyValue::array({item("id", "bizVoice")})}})},
        {"realtime", AnyValue::map({{"model", "m"},
                                    {"tools", AnyValue::array({item("name", "bizTool"), item("name", "pubTool"),
                                                               item("name", "plainTool")})}})},
        {"other", 5},
    };

    // publicLanguages takes the place of languages and is then filtered: pubVoice belongs to
    // public and stays, bizVoice belongs to corporate and goes. That is why the shared voice is
    // absent from the result, and why both edition-specific keys disappear.
    const auto publicResult = BrandPolicy(publicEdition).voiceConfiguration(configuration);
    EXPECT_EQ(publicResult.at("languages"), AnyValue::map({{"nl", AnyValue::array({item("id", "pubVoice")})}}));
    EXPECT_FALSE(publicResult.contains("publicLanguages"));
    EXPECT_FALSE(publicResult.contains("corporateLanguages"));
    EXPECT_EQ(publicResult.at("realtime"),
              AnyValue::map(
                  {{"model", "m"}, {"tools", AnyValue::array({item("name", "pubTool"), item("name", "plainTool")})}}));
    EXPECT_EQ(publicResult.at("other"), AnyValue(5));

    // The school edition gets its configuration back unfiltered, including the language lists of
    // the other editions.
    EXPECT_EQ(BrandPolicy(school).voiceConfiguration(configuration), configuration);

    // Without its own language entry the shared one is filtered; a realtime entry without tools
    // gets an empty list; a malformed tool map counts as empty.
    auto plain = configuration;
    plain.erase("corporateLanguages");
    plain.insert_or_assign("realtime", AnyValue::map({{"model", "m"}}));
    // The value 1 is not a text and spoils the whole map, not just its own entry. Were the map
    // still used, "shared" would belong to public and be dropped for corporate; the expected
    // result below keeps it.
    plain.insert_or_assign("environmentTools", AnyValue::map({{"shared", "public"}, {"broken", 1}}));
    const auto corporateResult = BrandPolicy(corporate).voiceConfiguration(plain);
    EXPECT_EQ(corporateResult.at("languages"), AnyValue::map({{"nl", AnyValue::array({item("id", "shared")})}}));
    EXPECT_EQ(corporateResult.at("realtime"), AnyValue::map({{"model", "m"}, {"tools", AnyValue::array({})}}));
}

} // namespace
} // namespace Korvane
