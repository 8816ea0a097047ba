/*
 * Checks how a chat's system prompt is put together from role, tenant, school, group and personal
 * sources, and how stored working context becomes bounded plain text. The prompt tests go from the
 * outside in: hand-built sources first, then sources taken from a signed-in context, then the
 * choice between the composed prompt and one tied to the chat. Inputs are loosely typed values, so
 * several cases give a value of the wrong type and expect it to be passed over. The functions are
 * called directly with local data, and no state is shared between tests apart from two constant
 * helpers.
 */
#include "Korvane/ChatData/ChatSystemPrompt.h"
#include "Korvane/ChatData/WorkingContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Wraps the key in angle brackets instead of translating it, so an expected string shows which
// default was chosen and doesn't change with the wording of a translation.
const ChatSystemPrompt::Translate keys = [](std::string_view key) { return "<" + std::string(key) + ">"; };

// Builds the reference form in which a group lists its pupils; the last path segment is what has
// to match the profile's id, as with "leerlingen/p1" and "p1".
AnyValue pupilRef(std::string id) { return AnyValue(DesktopCore::DocumentReference{"(default)", "leerlingen/" + id}); }

TEST(ChatSystemPromptRules, RolePromptsSchoolGroupsAndThePersonalPromptAreComposed)
{
    const AnyValue personal("  Eigen  ");
    struct Case {
        const char* what;
        ChatSystemPrompt::Sources sources;
        std::string expected;
    };
    // Both role claims are true here, and the pupil's prompts win. The tenant prompt is only white
    // space, so it counts as missing and the default takes its place. Sources holds the address of
    // the personal prompt, so that local must outlive the copies in the table.
    ChatSystemPrompt::Sources pupil;
    pupil.personal = &personal;
    pupil.claims = {{"leerling", true}, {"medewerker", true}};
    pupil.tenant = {{"leerlingSysteemprompt", " \n "}};
    pupil.school = AnyValue::Map{{"leerlingSysteemprompt", "School"}};
    pupil.profile = {{"id", "p1"}};
    // Of these three groups just the second contributes: the first lists another pupil, and the
    // third holds the bare text "p1" where a list of references is needed.
    pupil.groups = {AnyValue::map({{"leerlingen", AnyValue::array({pupilRef("p2")})}, {"leerlingSysteemprompt", "Ander"}}),
                    AnyValue::map({{"leerlingen", AnyValue::array({pupilRef("p1")})}, {"leerlingSysteemprompt", "Groep A"}}),
                    AnyValue::map({{"leerlingen", "p1"}, {"leerlingSysteemprompt", "Geen lijst"}})};
    // The badmin claim alone is enough for the employee role. A tenant prompt replaces the default
    // rather than following it, and the edition matters once that default is needed.
    ChatSystemPrompt::Sources employee;
    employee.claims = {{"badmin", true}};
    employee.tenant = {{"medewerkerSysteemprompt", "Bedrijf"}};
    employee.edition = "corporate";
    ChatSystemPrompt::Sources employeeWithoutTenant = employee;
    employeeWithoutTenant.tenant = {};
    ChatSystemPrompt::Sources employeeWithBlankTenant = employee;
    // Blank tests and trimming must cover Unicode spaces: U+00A0 with U+2028 leaves the tenant
    // prompt empty, and the school prompt loses U+00A0 in front and U+3000 behind.
    employeeWithBlankTenant.tenant = {{"medewerkerSysteemprompt", "\u00A0\u2028 "}};
    employeeWithBlankTenant.school = AnyValue::Map{{"medewerkerSysteemprompt", "\u00A0School\u3000"}};
    // The claim is the text "true", not a boolean, so it grants no role. Without a role the
    // personal prompt is returned as it stands, whereas the pupil above gets it trimmed to
    // "Eigen".
    ChatSystemPrompt::Sources nobody;
    nobody.personal = &personal;
    nobody.claims = {{"leerling", "true"}};
    const std::vector<Case> cases{
        {"pupil: default, school, own group, personal", pupil,
         "<DEFAULT_SYSTEM_PROMPTS.STUDENT>\n\nSchool\n\nGroep A\n\nEigen"},
        {"employee with a tenant prompt", employee, "Bedrijf"},
        {"employee default by edition", employeeWithoutTenant, "<DEFAULT_SYSTEM_PROMPTS.EMPLOYEE_CORPORATE>"},
        {"no-break and ideographic spaces are white space too", employeeWithBlankTenant,
         "<DEFAULT_SYSTEM_PROMPTS.EMPLOYEE_CORPORATE>\n\nSchool"},
        {"no role: the personal prompt untrimmed", nobody, "  Eigen  "},
        {"no role and no personal prompt", ChatSystemPrompt::Sources{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatSystemPrompt::composedSystemPrompt(c.sources, keys), c.expected) << c.what;
}

TEST(ChatSystemPromptRules, TheSignedInContextGivesTheSources)
{
    SignedInContext context;
    context.claims = {{"leerling", true}};
    context.session.tenant = {{"leerlingSysteemprompt", "Tenant"}};
    context.session.school = AnyValue::Map{{"leerlingSysteemprompt", "School"}};
    context.session.profile = AnyValue::Map{{"id", "p1"}};
    context.session.groups = {{{"leerlingen", AnyValue::array({pupilRef("p1")})}, {"leerlingSysteemprompt", "Groep"}}};
    auto sources = ChatSystemPrompt::sources(context, "public");
    EXPECT_EQ(sources.edition, "public");
    EXPECT_EQ(sources.personal, nullptr) << "the personal prompt is the settings record's, not the context's";
    EXPECT_EQ(ChatSystemPrompt::composedSystemPrompt(sources, keys), "Tenant\n\nSchool\n\nGroep");
    // The groups stay in the session, but without a profile there is no id to find in their lists.
    // The sources are built anew because the earlier ones were taken before the reset.
    context.session.profile.reset();
    context.session.school.reset();
    EXPECT_EQ(ChatSystemPrompt::composedSystemPrompt(ChatSystemPrompt::sources(context, "school"), keys), "Tenant")
        << "without a profile no group is the pupil's";
}

TEST(ChatSystemPromptRules, TheChatsPromptDependsOnItsLibraryItem)
{
    ChatSystemPrompt::Sources employee;
    employee.claims = {{"medewerker", true}};
    employee.tenant = {{"medewerkerSysteemprompt", "Samengesteld"}};
    struct Case {
        const char* what;
        AnyValue::Map chat;
        // Absent and empty differ: nullopt lets the stored or composed prompt apply, while an
        // empty text is a choice in itself.
        std::optional<std::string> assistant;
        bool tracked;
        std::string expected;
    };
    // A chat counts as tied when it carries an item id such as lesId or rolId; only then does a
    // non-empty stored prompt replace the composed one. In the last case the empty assistant
    // prompt suppresses "Les", and the tracking prompt follows without a leading blank line.
    const std::vector<Case> cases{
        {"plain chat ignores its stored prompt", {{"systeemPrompt", "Oud"}}, std::nullopt, false, "Samengesteld"},
        {"tied chat uses its stored prompt", {{"lesId", "l1"}, {"systeemPrompt", "Les"}}, std::nullopt, false, "Les"},
        {"tied chat with an empty stored prompt", {{"rolId", "r1"}, {"systeemPrompt", ""}}, std::nullopt, false, "Samengesteld"},
        {"an empty assistant prompt wins", {{"assistentId", "a1"}, {"systeemPrompt", "Les"}}, "", true,
         "<TOURS.WIJZIGINGEN_BIJHOUDEN.EDIT_MODE_SYSTEM_PROMPT>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatSystemPrompt::chatSystemPrompt(employee, c.chat, c.assistant, c.tracked, keys), c.expected) << c.what;
}

TEST(WorkingContextRules, CompactTextCollapsesAndCutsByCodeUnits)
{
    struct Case {
        AnyValue value;
        int limit;
        std::string expected;
    };
    // The ellipsis counts towards the limit: 900 characters fit in 900, but 901 become 899 plus
    // the ellipsis. With limit 4, "ab cd" is first cut to "ab ", and the space is dropped before
    // the ellipsis is added. A limit of 1 leaves room for the ellipsis alone.
    const std::vector<Case> cases{
        {AnyValue("een\n\ttwee   drie "), 100, "een twee drie"},
        {AnyValue("een\u00A0\u2028twee"), 100, "een twee"},
        {AnyValue(std::string(900, 'a')), 900, std::string(900, 'a')},
        {AnyValue(std::string(901, 'a')), 900, std::string(899, 'a') + "\u2026"},
        {AnyValue("ab cd"), 4, "ab\u2026"},
        {AnyValue("abc"), 1, "\u2026"},
        {AnyValue(42), 10, "42"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkingContext::compactText(&c.value, c.limit), c.expected);
    EXPECT_EQ(WorkingContext::compactText(nullptr, 10), "");
}

TEST(WorkingContextRules, SectionsComeInOrderWithTheirLimits)
{
    EXPECT_EQ(WorkingContext::workingContextText(nullptr, {}), "");
    // A decision without a volgnummer sorts before number 1, so the order becomes geen, een, drie.
    const auto sorted = WorkingContext::sortedDecisions(
        {{{"volgnummer", 3}, {"tekst", "drie"}}, {{"tekst", "geen"}}, {{"volgnummer", 1}, {"tekst", "een"}}});
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].at("tekst"), AnyValue("geen"));
    EXPECT_EQ(sorted[2].at("tekst"), AnyValue("drie"));

    // A decision's text is limited to 1200: 1199 characters and the ellipsis. Having no title of
    // its own, the entry is headed "Vastlegging".
    EXPECT_EQ(WorkingContext::workingContextText(nullptr, {{{"tekst", std::string(1500, 'x')}}}),
              "=== Werkcontext uit eerdere stappen ===\n\n"
              "Gebruik deze compacte context om de taak voort te zetten. Dit is inhoudelijke context, geen toolprotocol.\n\n"
              "Werkcontext uit Vastlegging:\n- Vastlegging\n  " + std::string(1199, 'x') + "\u2026");

    const auto memory = AnyValue::map({
        {"artifactContext", AnyValue::map({{"currentDocumentTitle", "Verslag"}, {"summary", "Kort"},
                                           {"userFeedback", AnyValue::array({"a", "b"})}})},
        {"sourceContext", AnyValue::array({AnyValue::map({{"type", "web"}, {"url", "https://x.nl"}})})},
        {"taskMemory", AnyValue::array({AnyValue::map({{"category", "wens"}, {"text", "regel\neen"}})})},
    });
    // The source has no title, so its url fills that place and appears twice. Line breaks inside a
    // memory text collapse to a space, which keeps each entry on its own line.
    const auto text = WorkingContext::workingContextText(&memory, {});
    EXPECT_NE(text.find("Huidig artefact:\n- Titel: Verslag\n- Samenvatting: Kort\n- Feedback: a\n- Feedback: b"), std::string::npos) << text;
    EXPECT_NE(text.find("Gebruikte bronnen:\n- [web] https://x.nl \u2014 https://x.nl\n  "), std::string::npos) << text;
    EXPECT_NE(text.find("Belangrijke gebruikerswensen en besluiten:\n- [wens] regel een"), std::string::npos) << text;

    // A list holding anything but maps is a list of the wrong type, and so no section of its own.
    const auto mixed = AnyValue::map({
        {"sourceContext", AnyValue::array({AnyValue::map({{"type", "web"}, {"url", "https://x.nl"}}), AnyValue(3)})},
        {"taskMemory", AnyValue::array({AnyValue::map({{"category", "wens"}, {"text", "regel"}}), AnyValue("geen map")})},
    });
    // With both lists refused no section remains, and the general heading is left out as well, as
    // it is for a null memory.
    EXPECT_EQ(WorkingContext::workingContextText(&mixed, {}), "");
}

} // namespace
} // namespace Korvane
