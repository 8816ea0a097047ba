// The system prompts of a local run: golden texts for the combinations of their inputs at a fixed
// clock, with a test catalogue so the goldens do not change with the shipped texts.
#include "DesktopAgent/Prompt/DesktopPrompt.h"

#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/JSONValue.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// KORVANE_UPDATE_GOLDENS=1 rewrites the golden files instead of comparing.
std::filesystem::path goldenFolder() { return TestSupport::testDataFolder() / "DesktopPrompt"; }

// Binary mode keeps line ends as they are, so goldens are compared byte for byte.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// In update mode the text is written and nothing is compared, so such a run says nothing about
// correctness. The golden folder must already exist, as opening the stream does not create it.
void expectGolden(const std::string& name, const std::string& actual)
{
    const auto path = goldenFolder() / name;
    if (std::getenv("KORVANE_UPDATE_GOLDENS")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    // A fatal check in a helper leaves only the helper, so the caller still goes on to its other
    // goldens.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(actual, readFile(path)) << "golden " << name;
}

// The bracketed Office prompts make it easy to see in a golden where each one lands. The
// Portuguese text is there to be noticed if it is ever chosen: "pt" has to use the English
// entries.
RuntimeCatalog testCatalog()
{
    auto catalogue = JSONValue::parse(R"({
        "translations": {
            "TOOL_USAGE_INSTRUCTION": {"en": "\nUse tools carefully.", "nl": "\nGebruik tools zorgvuldig.",
                                       "de": "\nWerkzeuge sorgfältig nutzen.", "fr": "\nUtilisez les outils.",
                                       "pt": "\nNever chosen: Portuguese is no catalogue language."},
            "LATEX_INSTRUCTION": {"en": "\nWrite math as LaTeX.", "nl": "\nSchrijf wiskunde als LaTeX."},
            "TODAY_DATE": {"en": "\n\nToday is {dayName} {day} {month} {year} (ISO {date}).",
                           "nl": "\n\nVandaag is het {dayName} {day} {month} {year} (ISO {date})."},
            "OFFLINE_MODE_PROMPT": {"en": "You are offline.", "nl": "Je bent offline."}
        },
        "prompts": {
            "OFFICE_TOOLS_PROMPT": "[office tools] ",
            "OFFICE_PYTHON_PROMPT": "[office python] ",
            "OFFICE_PYTHON_PROMPT_SHORT": "[office python short] "
        }
    })");
    // ASSERT macros cannot be used in a function that returns a value, so a parse failure is
    // recorded here and an empty value lets the function finish.
    EXPECT_TRUE(catalogue.has_value());
    return RuntimeCatalog(catalogue ? *catalogue : JSONValue());
}

// 2026-03-01 02:30 UTC: still Saturday 28 February in New York.
const auto fixedNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(2) +
                      std::chrono::minutes(30);

// Sets just the language and the clock. Everything else keeps its default, so each case shows
// exactly which inputs it adds.
DesktopPromptInput baseInput(std::string language)
{
    DesktopPromptInput input;
    input.language = std::move(language);
    input.now = fixedNow;
    return input;
}

DesktopProject project(std::string instructions)
{
    DesktopProject project;
    project.id = "p1";
    project.name = "Schoolplan";
    project.primaryFolder = "/home/ans/Schoolplan";
    // The primary folder is also listed among the project's folders. Additional folders reach the
    // prompt through the input's mounts, which are set separately.
    project.folders = {project.primaryFolder};
    project.instructions = std::move(instructions);
    return project;
}

DesktopGoal goal()
{
    // One item is done and one is open, so a golden shows how both are written.
    return DesktopGoal{"chat-1", "Finish the report", {{"Draft written", true}, {"Sent to the team", false}},
                       DesktopGoal::Status::active, std::nullopt, 1};
}

// The name is also the stem of the golden files: "no-folder-nl" is compared with
// no-folder-nl.full.txt and no-folder-nl.compact.txt. Renaming a case therefore means renaming its
// files.
struct PromptCase {
    std::string name;
    DesktopPromptInput input;
};

// Each case has its own language and its own mix of options. A new case needs two new golden
// files, which the update mode can write.
std::vector<PromptCase> promptCases()
{
    std::vector<PromptCase> cases;
    {
        // No folder: the project is ignored; Dutch catalogue and names.
        auto input = baseInput("nl");
        input.project = project("Gebruik de huisstijl.");
        input.commandsEnabled = true;
        cases.push_back({"no-folder-nl", input});
    }
    {
        auto input = baseInput("en");
        input.systemPrompt = "You are a helpful assistant.";
        input.additionalSystemPrompt = "Prefer short answers.";
        // The quotation marks in the folder name test that the path is escaped where the prompt
        // quotes it.
        input.workspacePath = "/home/ans/My \"Docs\"";
        input.commandsEnabled = true;
        input.fileNames = {"notes.pdf", "grades.xlsx"};
        cases.push_back({"folder-commands-en", input});
    }
    {
        // Everything a local, offline plan-mode run can carry; Portuguese names, English catalogue.
        auto input = baseInput("pt");
        input.additionalSystemPrompt = "Only additional.";
        input.workspacePath = "/home/ans/Schoolplan";
        input.officePython = true;
        input.localModel = true;
        input.offline = true;
        input.planMode = true;
        input.project = project("Use the house style.\n");
        input.projectMounts = {{"b", "/srv/b"}, {"a", "/srv/a"}};
        input.goal = goal();
        input.offlineAttachmentsPrompt = "Offline attachments: none readable.";
        input.localDocumentsPrompt = "Local documents: lesson plan.";
        input.dynamicTools = true;
        cases.push_back({"local-offline-plan-pt", input});
    }
    {
        // Commands off without Office Python; blank project instructions; empty optional prompts.
        auto input = baseInput("de");
        input.workspacePath = "/data";
        input.localModel = true;
        // Instructions of nothing but white space must count as no instructions at all.
        input.project = project(" \n\t\n ");
        // An empty text differs in type from a prompt that was not given, and must not leave an
        // empty section behind.
        input.offlineAttachmentsPrompt = "";
        input.localDocumentsPrompt = "";
        cases.push_back({"commands-off-de", input});
    }
    {
        auto input = baseInput("fr");
        input.systemPrompt = "Base.";
        input.workspacePath = "/data";
        input.officePython = true;
        input.commandsEnabled = true;
        input.goal = goal();
        // The same goal as in the plan-mode case, but paused, so the goldens cover both states.
        input.goal->status = DesktopGoal::Status::paused;
        cases.push_back({"office-python-fr", input});
    }
    return cases;
}

TEST(DesktopPrompt, GoldenTextsPerCombination)
{
    const auto catalog = testCatalog();
    // The sources hold a pointer to the catalogue, so the catalogue has to outlive them. The time
    // zone is given explicitly, which keeps the dates independent of the machine.
    const DesktopPromptSources sources{&catalog, "America/New_York"};
    for (const auto& c : promptCases()) {
        SCOPED_TRACE(c.name);
        // Both prompts are made from the same input, so the two goldens of a case can be laid side
        // by side to see what the compact one leaves out.
        expectGolden(c.name + ".full.txt", DesktopPrompt::systemPrompt(c.input, sources));
        expectGolden(c.name + ".compact.txt", DesktopPrompt::compactSystemPrompt(c.input, sources));
    }
}

// States the most important parts directly, so that rewriting the goldens cannot silently change
// them. One input is altered step by step, and each check depends on the settings made before it.
TEST(DesktopPrompt, PiecesTheGoldensDependOn)
{
    const auto catalog = testCatalog();
    const DesktopPromptSources sources{&catalog, "America/New_York"};
    auto input = baseInput("en");
    const auto full = DesktopPrompt::systemPrompt(input, sources);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the prompt begins with this text.
    EXPECT_EQ(full.rfind("\n\n=== TOOL USAGE GUIDELINES ===\nUse tools carefully.", 0), 0u);
    // The ISO date is UTC; the day, month and year are local.
    EXPECT_NE(full.find("Today is Saturday 28 February 2026 (ISO 2026-03-01)."), std::string::npos);
    EXPECT_EQ(DesktopPrompt::compactSystemPrompt(input, sources)
                  .rfind("You are the Velmora assistant in the desktop app.", 0),
              0u);

    input.workspacePath = "/home/ans/My \"Docs\"";
    // This block writes the path as a JSON string with escaped slashes: each "/" becomes "\/" and
    // each quotation mark gets a backslash.
    EXPECT_NE(DesktopPrompt::filesystemBlock(input, sources)
                  .find("The host path is \"\\/home\\/ans\\/My \\\"Docs\\\"\", but never"),
              std::string::npos);

    // Commands are still off by default here, so the text has to say that Office Python remains
    // available without them.
    input.officePython = true;
    EXPECT_NE(DesktopPrompt::filesystemBlock(input, sources)
                  .find("Local commands are disabled by the administrator; do not offer to run commands (run_office_"
                        "python stays available). For version history"),
              std::string::npos);
    input.officePython = false;
    input.localModel = true;
    // The search text has no closing bracket, so it would find both the long and the short Office
    // Python prompt. A local model alone must bring in neither.
    EXPECT_EQ(DesktopPrompt::filesystemBlock(input, sources).find("[office python"), std::string::npos);

    // Languages without a catalogue of their own use the English texts, while day and month names
    // still follow the requested language, as the next test shows.
    EXPECT_EQ(DesktopPrompt::catalogLanguage("pt"), "en");
    EXPECT_EQ(DesktopPrompt::catalogLanguage("nl"), "nl");
    EXPECT_EQ(DesktopPrompt::attachedFilesBlock({}), "");
}

// The names are the language's words for the system's calendar: a language whose own region keeps
// another calendar (Persian for "fa", Umm al-Qura for "ar-SA") still names the Gregorian month that
// goes with the day and year.
TEST(DesktopPrompt, DayAndMonthNamesFollowTheSystemsCalendar)
{
    // The default locale belongs to the whole process, so it is kept here and put back at the end;
    // otherwise later tests would run with this one.
    const icu::Locale system = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // With en_US as the system's locale the calendar is Gregorian on every machine, so the
    // expected names do not depend on where the test runs.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto catalog = testCatalog();
    const DesktopPromptSources sources{&catalog, "America/New_York"};
    // The start of the text: a language may add its own ending to the month name.
    const struct {
        std::string language;
        // Both languages use the English sentence with their own day and month names. The Persian
        // text stops after the month, since an ending may follow the name there, while the Arabic
        // one can be compared up to the ISO date.
        std::string expected;
    } cases[] = {
        {"fa", "Today is \u0634\u0646\u0628\u0647 28 \u0641\u0648\u0631\u06cc\u0647"},
        {"ar-SA", "Today is \u0627\u0644\u0633\u0628\u062a 28 \u0641\u0628\u0631\u0627\u064a\u0631 2026 (ISO 2026-03-01)."},
    };
    for (const auto& c : cases) {
        const auto prompt = DesktopPrompt::systemPrompt(baseInput(c.language), sources);
        EXPECT_NE(prompt.find(c.expected), std::string::npos) << c.language << ": " << prompt;
    }
    // ICU functions do nothing when the status already holds an error, so restoring works only
    // because the status was checked above.
    icu::Locale::setDefault(system, status);
}

TEST(DesktopPrompt, WithoutCatalogueCarriesTheKeys)
{
    const RuntimeCatalog empty(JSONValue(JSONValue::Object{}));
    const DesktopPromptSources sources{&empty, "UTC"};
    auto input = baseInput("nl");
    input.workspacePath = "/w";
    input.officePython = true;
    input.offline = true;
    const auto full = DesktopPrompt::systemPrompt(input, sources);
    // A missing translation shows up as its own key. The keys stick to the headings because the
    // line breaks between them are part of the catalogue texts, as the test catalogue's leading
    // "\n" shows.
    EXPECT_EQ(full.rfind("\n\n=== TOOL USAGE GUIDELINES ===TOOL_USAGE_INSTRUCTION\n\n=== MATH/PHYSICS FORMATTING "
                         "===LATEX_INSTRUCTIONTODAY_DATE\n\n<desktop_filesystem>",
                         0),
              0u);
    // Missing prompts add nothing.
    EXPECT_NE(full.find("or .pdf. edit_local_document"), std::string::npos);
    // The sentences around the missing Office prompts must still join with a single space, without
    // a key or a gap between them.
    EXPECT_NE(full.find("not supported. These tools"), std::string::npos);
    EXPECT_NE(full.find("<offline_mode>\nOFFLINE_MODE_PROMPT\n</offline_mode>"), std::string::npos);
}

// The shipped catalogue's Office entries sit inside the running text of the filesystem block, so
// each must read as whole sentences there: set off by a space before and after, ending a sentence.
TEST(DesktopPrompt, ShippedCatalogueEntriesReadAsSentencesInThePrompt)
{
    const RuntimeCatalog& shipped = RuntimeCatalog::shared();
    // The lookup gives an empty text for a missing prompt, so this stops the test early with a
    // clear message when the catalogue is not available.
    ASSERT_NE(shipped.prompt("OFFICE_TOOLS_PROMPT"), "") << "the shipped catalogue did not load";
    struct Case {
        bool officePython;
        bool localModel;
        std::vector<std::string> keys;
    };
    // The general Office prompt is expected in each case. Office Python adds a second one, and a
    // local model gets the short form of it instead of the long one.
    const std::vector<Case> cases{
        {false, false, {"OFFICE_TOOLS_PROMPT"}},
        {true, false, {"OFFICE_TOOLS_PROMPT", "OFFICE_PYTHON_PROMPT"}},
        {true, true, {"OFFICE_TOOLS_PROMPT", "OFFICE_PYTHON_PROMPT_SHORT"}},
    };
    for (const auto& c : cases) {
        auto input = baseInput("en");
        input.workspacePath = "/data";
        input.officePython = c.officePython;
        input.localModel = c.localModel;
        input.commandsEnabled = true;
        const std::string prompt = DesktopPrompt::systemPrompt(input, DesktopPromptSources{&shipped, "UTC"});
        for (const auto& key : c.keys) {
            SCOPED_TRACE(key + (c.localModel ? " local" : ""));
            // The entry is trimmed so that its own outer spaces do not hide in the search; the
            // checks below then look at the characters around it in the finished prompt.
            const std::string entry(trimWhitespaceAndNewlines(shipped.prompt(key)));
            ASSERT_FALSE(entry.empty());
            const auto at = prompt.find(entry);
            ASSERT_NE(at, std::string::npos);
            const auto end = at + entry.size();
            // The failure text shows up to 20 characters before the entry. The condition keeps the
            // unsigned subtraction from wrapping round when the entry is near the start.
            EXPECT_TRUE(at > 0 && prompt[at - 1] == ' ') << prompt.substr(at > 20 ? at - 20 : 0, 40);
            EXPECT_TRUE(entry.ends_with('.')) << entry;
            // Must hold before the next line reads the character after the entry.
            ASSERT_LT(end, prompt.size());
            EXPECT_EQ(prompt[end], ' ') << prompt.substr(end - 20, 40);
        }
        // Catches a sentence that runs straight into the next one, as happens when the space after
        // an entry is lost.
        EXPECT_EQ(prompt.find("it.edit_local_document"), std::string::npos);
    }
}

TEST(DesktopPrompt, ProjectBlockOrdersMountsAndKeepsInstructions)
{
    // A std::map is ordered by key, so "a" is listed before "b" although it is written second
    // here.
    const std::map<std::string, std::filesystem::path> mounts{{"b", "/srv/b"}, {"a", "/srv/a"}};
    // The instructions are kept as given: "Line\n" has its own line end and the block adds
    // another, which leaves an empty line before the closing tag. Slashes in paths are not escaped
    // here, unlike in the filesystem block.
    EXPECT_EQ(DesktopPrompt::projectBlock(project("Line\n"), "/home/ans/Schoolplan", mounts),
              "\n\n<desktop_project>\nThis chat belongs to the local project \"Schoolplan\".\n"
              "Primary folder (virtual path /): \"/home/ans/Schoolplan\".\n"
              "Other project folders are available to the built-in file tools (ls, read_file, write_file, edit_file, "
              "glob, grep) at these virtual paths:\n- /project-folders/a/ = \"/srv/a\"\n"
              "- /project-folders/b/ = \"/srv/b\"\n"
              "Document creation, trash and local commands only work in the primary folder.\n"
              "Project instructions from the user (follow them for every task in this project):\n"
              "<project_instructions>\nLine\n\n</project_instructions>\n</desktop_project>");
    // Without mounts the list of other folders and the sentence limiting work to the primary
    // folder both disappear, and blank instructions leave out their whole section.
    EXPECT_EQ(DesktopPrompt::projectBlock(project(" \n "), "/p", {}),
              "\n\n<desktop_project>\nThis chat belongs to the local project \"Schoolplan\".\n"
              "Primary folder (virtual path /): \"/p\".\n</desktop_project>");
}

} // namespace
