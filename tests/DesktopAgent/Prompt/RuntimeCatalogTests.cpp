/*
 * Checks the text and prompt catalogue in three settings: a small inline JSON sample, resource
 * files written to a temporary folder, and the catalogue that ships with the application. The
 * sample is built once before the tests run and is const, so tests share it without depending on
 * each other's order. Lookups report no errors: they fall back from language to language and then
 * to the key, the tool name or an empty value. Most expectations therefore pin which fallback
 * answers, and the checks on the shipped texts detect a gap by recognising such a fallback value.
 */
#include "DesktopAgent/Prompt/RuntimeCatalog.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string_view>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// EXPECT_TRUE records a failure but does not leave the function, so the conditional below it is
// needed: dereferencing a failed parse would be undefined behaviour.
RuntimeCatalog catalogue(std::string_view json)
{
    auto parsed = JSONValue::parse(json);
    EXPECT_TRUE(parsed.has_value());
    return RuntimeCatalog(parsed ? *parsed : JSONValue());
}

// Several entries have the wrong type on purpose: "de" is 3, the prompt "N" is 5 and the stop
// texts of "xx" are 7. "no" has an empty action table, which must be told apart from a language
// that is absent.
const RuntimeCatalog sample = catalogue(R"({
  "translations": {
    "ONLY_NL": {"nl": "alleen {x}"},
    "BOTH": {"en": "english", "nl": "nederlands", "de": 3},
    "NONE": {"pt": "portugues"},
    "PLACES": {"en": "{action} then {action}; {error} {missing}"}
  },
  "prompts": {"P": "prompt text", "N": 5},
  "stopTexts": {
    "en": {"actions": {"read": "reading", "other": "something"}},
    "pt": {"actions": {"read": "lendo"}},
    "no": {"actions": {}},
    "xx": 7
  }
})");

// BOTH in "de" finds the number 3, which is not a text, and so gives "english". NONE exists in
// Portuguese alone: asked in "fr" it gives its key, not the Portuguese text, because the fallback
// tries English and Dutch and no other language.
TEST(RuntimeCatalogTests, TextFallsBackToEnglishThenDutchThenTheKey)
{
    struct Case {
        const char* key;
        const char* language;
        const char* expected;
    };
    const std::vector<Case> cases{{"ONLY_NL", "de", "alleen {x}"}, {"BOTH", "de", "english"},
                                  {"BOTH", "nl", "nederlands"},    {"NONE", "pt", "portugues"},
                                  {"NONE", "fr", "NONE"},          {"MISSING", "en", "MISSING"}};
    for (const auto& c : cases) EXPECT_EQ(sample.text(c.key, c.language), c.expected) << c.key << " " << c.language;
}

TEST(RuntimeCatalogTests, PlaceholdersAreReplacedInOnePass)
{
    // The value of "action" contains "{error}", which has to stay literal although "error" has a
    // value too. A second pass would replace it. A placeholder without a value stays as written,
    // and a value without a placeholder is ignored.
    EXPECT_EQ(sample.text("PLACES", "en", {{"action", "read {error}"}, {"error", "bad {action}"}, {"unused", "z"}}),
              "read {error} then read {error}; bad {action} {missing}");
    // Substitution also runs on a key that is returned for want of a text.
    EXPECT_EQ(sample.text("MISSING {x}", "en", {{"x", "1"}}), "MISSING 1");
    // In "{{a}}" the inner "{a}" is the placeholder and the outer braces remain, giving "{b}". The
    // unclosed "{a" is copied as it is.
    EXPECT_EQ(RuntimeCatalog::substitute("{{a}} {a", {{"a", "b"}}), "{b} {a");
}

TEST(RuntimeCatalogTests, PromptsAndStopTextsFollowTheirFallbacks)
{
    EXPECT_EQ(sample.prompt("P"), "prompt text");
    // A prompt that is not a string reads like an absent one: empty, where text() would give the
    // key.
    EXPECT_EQ(sample.prompt("N"), "");
    EXPECT_EQ(sample.prompt("X"), "");
    // The region is dropped, so "pt-BR" finds "pt"; the tool table turns grep into "read", whose
    // Portuguese label is "lendo".
    EXPECT_EQ(sample.actionLabel("grep", "pt-BR"), "lendo");
    EXPECT_EQ(sample.actionLabel("grep", "it"), "reading");
    EXPECT_EQ(sample.actionLabel("mystery", "en"), "something");
    // The table knows ls as "list", but the sample has no label for "list". The result is the
    // tool's name and not the label of "other", which is for tools outside the table.
    EXPECT_EQ(sample.actionLabel("ls", "en"), "ls");
    // "nb-NO" resolves to the entry "no". That entry exists but is empty, so the tool name comes
    // back; falling through to English would have given "reading".
    EXPECT_EQ(sample.actionLabel("read_file", "nb-NO"), "read_file");
    // With neither a tool name nor a usable table there is nothing left to show, hence the empty
    // string.
    EXPECT_EQ(sample.actionLabel(std::nullopt, "xx"), "");
    // The code is lowercased and cut at the underscore as well as at a hyphen. The value found is
    // returned as it stands, even when it is not an object.
    EXPECT_EQ(sample.stopTexts("XX_yy"), JSONValue(7.0));
    EXPECT_EQ(sample.stopTexts("--"), sample.stopTexts("en"));
    const RuntimeCatalog empty(JSONValue(JSONValue::Object{}));
    EXPECT_EQ(empty.stopTexts("nl"), JSONValue(JSONValue::Object{}));
    EXPECT_EQ(empty.actionLabel("grep", "nl"), "grep");
    EXPECT_EQ(empty.text("KEY", "nl"), "KEY");
}

TEST(RuntimeCatalogTests, TheToolTableGivesEachKnownToolItsKind)
{
    const std::map<std::string_view, std::string_view> expected{
        {"read_file", "read"},
        {"ls", "list"},
        {"glob", "list"},
        {"grep", "read"},
        {"query_spreadsheet", "query"},
        {"create_local_spreadsheet", "createSheet"},
        {"edit_local_spreadsheet", "editSheet"},
        {"create_local_document", "createDocument"},
        {"edit_local_document", "editDocument"},
        {"render_local_document", "render"},
        {"run_local_command", "command"},
        {"run_office_python", "command"},
        {"write_file", "write"},
        {"edit_file", "write"},
    };
    // The whole table is compared, so adding, removing or reclassifying a tool needs the same
    // change in the map above.
    EXPECT_EQ(RuntimeCatalog::toolActions(), expected);
    // An unknown or absent name is not in the table; its label is the one of "other".
    EXPECT_EQ(RuntimeCatalog::toolActions().count("mystery"), 0U);
    EXPECT_EQ(RuntimeCatalog::toolActions().count(""), 0U);
    EXPECT_EQ(sample.actionLabel(std::nullopt, "en"), "something");
}

// A resource that cannot be read as JSON leaves the empty catalogue, and no lookup fails on it.
TEST(RuntimeCatalogTests, AMissingOrDamagedResourceIsAnEmptyCatalogue)
{
    TestSupport::TemporaryFolder folder("runtime-catalog");
    struct Case {
        const char* name;
        std::optional<std::string> contents; // none: no file
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt},
        {"not JSON", "{\"prompts\":"},
        {"not an object", "[1, 2]"},
        {"empty object", "{}"},
    };
    for (const auto& c : cases) {
        const auto file = folder.path() / (std::string(c.name) + ".json");
        // The first case writes nothing, so load() meets a path that does not exist. The stream is
        // a temporary, closed at the end of this statement, so the contents are on disk before
        // load() reads them.
        if (c.contents) std::ofstream(file) << *c.contents;
        const RuntimeCatalog loaded = RuntimeCatalog::load(file);
        EXPECT_EQ(loaded.text("TODAY_DATE", "en", {{"date", "1 mei"}}), "TODAY_DATE") << c.name;
        EXPECT_EQ(loaded.text("{action} failed", "en", {{"action", "reading"}}), "reading failed") << c.name;
        EXPECT_EQ(loaded.prompt("OFFICE_TOOLS_PROMPT"), "") << c.name;
        EXPECT_EQ(loaded.stopTexts("nl"), JSONValue(JSONValue::Object{})) << c.name;
        EXPECT_EQ(loaded.actionLabel("grep", "nl"), "grep") << c.name;
    }
}

TEST(RuntimeCatalogTests, TheShippedCatalogueHasEveryKeyInDutchAndEnglish)
{
    const RuntimeCatalog& shipped = RuntimeCatalog::shared();
    // A catalogue that failed to load answers with the key. Stopping here gives one clear message
    // instead of a failure for each key below.
    ASSERT_NE(shipped.text("TODAY_DATE", "en"), "TODAY_DATE") << "the shipped catalogue did not load";
    for (const char* key : {"TOOL_USAGE_INSTRUCTION", "LATEX_INSTRUCTION", "TODAY_DATE", "OFFLINE_MODE_PROMPT",
                            "DESKTOP_PLAIN_MODEL_READ_ONLY", "LOCAL_HISTORY_RESET", "POLICY_CONTEXT_TRUNCATED"})
        EXPECT_NE(shipped.text(key, "en"), key) << key;
    // A missing Dutch text falls back to English, so equal texts in both languages reveal the gap.
    for (const char* key : {"DESKTOP_PLAIN_MODEL_READ_ONLY", "LOCAL_HISTORY_RESET", "POLICY_CONTEXT_TRUNCATED"})
        EXPECT_NE(shipped.text(key, "nl"), shipped.text(key, "en")) << key;
    for (const char* key : {"OFFICE_TOOLS_PROMPT", "OFFICE_PYTHON_PROMPT", "OFFICE_PYTHON_PROMPT_SHORT"})
        EXPECT_FALSE(shipped.prompt(key).empty()) << key;
    for (const char* language : {"nl", "en"}) {
        const auto texts = shipped.stopTexts(language);
        for (const char* key : {"stoppedFailing", "stoppedRepeating", "worked", "nothing", "failed", "suggestOffline",
                                "suggestLocal", "suggestCloud", "emptyAnswer"}) {
            const auto* entry = texts.objectValue() ? texts.objectValue()->find(key) : nullptr;
            EXPECT_TRUE(entry && entry->stringValue()) << language << " " << key;
        }
        // actionLabel() gives the tool's own name when no label is found, so a result that differs
        // from the name shows that a label exists. "unknown" covers the label of "other".
        for (const char* tool : {"read_file", "ls", "query_spreadsheet", "create_local_spreadsheet",
                                 "edit_local_spreadsheet", "create_local_document", "edit_local_document",
                                 "render_local_document", "run_local_command", "write_file", "unknown"})
            EXPECT_NE(shipped.actionLabel(tool, language), tool) << language << " " << tool;
    }
    EXPECT_NE(shipped.actionLabel("grep", "nl"), shipped.actionLabel("grep", "en"));
}

// These texts match the language code exactly, unlike stopTexts(): "EN" and "en-GB" are not taken
// as English and give Dutch, while "fr" has a text of its own.
TEST(RuntimeCatalogTests, FixedResumeTextsMatchTheCodeExactly)
{
    EXPECT_EQ(RuntimeCatalog::nothingSavedText("en"), "This task cannot be resumed: nothing was saved since it started.");
    EXPECT_EQ(RuntimeCatalog::nothingSavedText("EN"), RuntimeCatalog::nothingSavedText("nl"));
    EXPECT_EQ(RuntimeCatalog::progressNotSavedText("en-GB"),
              "De voortgang kon niet veilig worden opgeslagen, dus de taak kan niet worden hervat.");
    EXPECT_EQ(RuntimeCatalog::progressNotSavedText("fr"),
              "La progression n'a pas pu être enregistrée en toute sécurité ; l'agent ne peut donc pas reprendre.");
}

} // namespace
