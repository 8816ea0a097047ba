// The assistant editor's sharing, tool, voice and knowledge-file rules as tables.

#include "Korvane/Admin/Assistants/AssistantSections.h"
#include "support/TemporaryFolder.h"
#include "support/LogCapture.h"

#include "DesktopCore/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = AnyValue::Map;
using A = AnyValue::Array;

// Checks the edits the assistant editor makes to a record held as a map of keys to loosely typed
// values. Most tests fill such a record, pass it with a set of changed keys to a setter, then
// compare both the value left behind and the keys marked. The case tables run in one loop each,
// with the case's name or input in the failure message. One test also writes files and points an
// environment variable at them, so it must set that variable back before it ends.
AnyValue ref(const std::string& path) { return AnyValue(M{{"__ref", AnyValue(path)}}); }

TEST(AssistantSharingRules, ATogglePutsOrTakesOneReferenceAndKeepsEveryOtherEntry)
{
    // The same shape as ref gives, plus one more key. Matching therefore has to go by __ref alone:
    // comparing whole values would miss this entry and add medewerkers/b a second time.
    const AnyValue extra(M{{"__ref", AnyValue("medewerkers/b")}, {"addedBy", AnyValue("import")}});
    struct Case {
        const char* name;
        // No value means the key is absent from the record, which is a different start from an
        // empty list.
        std::optional<AnyValue> stored;
        std::string reference;
        bool on;
        A expected;
    };
    // Switching on appends at the end; switching off takes out every match and leaves the rest in
    // order, so [a, extra, a] without a becomes [extra]. A stored value that is no list is
    // dropped, not wrapped as a first entry.
    const std::vector<Case> cases{
        {"on adds to an absent key", std::nullopt, "medewerkers/a", true, {ref("medewerkers/a")}},
        {"on twice adds nothing", AnyValue(A{ref("medewerkers/a")}), "medewerkers/a", true, {ref("medewerkers/a")}},
        {"an entry with extra keys survives another toggle", AnyValue(A{extra, ref("medewerkers/c")}), "medewerkers/a", true,
         {extra, ref("medewerkers/c"), ref("medewerkers/a")}},
        {"entries of other shapes survive", AnyValue(A{AnyValue("medewerkers/x"), AnyValue(7), AnyValue(M{{"pad", AnyValue("y")}}), ref("medewerkers/a")}),
         "medewerkers/c", true,
         {AnyValue("medewerkers/x"), AnyValue(7), AnyValue(M{{"pad", AnyValue("y")}}), ref("medewerkers/a"), ref("medewerkers/c")}},
        {"off removes duplicates and keeps the order", AnyValue(A{ref("medewerkers/a"), extra, ref("medewerkers/a")}), "medewerkers/a", false,
         {extra}},
        {"off of an entry with extra keys", AnyValue(A{extra, ref("medewerkers/a")}), "medewerkers/b", false, {ref("medewerkers/a")}},
        {"off of the last leaves an empty list", AnyValue(A{ref("medewerkers/a")}), "medewerkers/a", false, {}},
        {"a stored text is replaced by the list", AnyValue("medewerkers/a"), "medewerkers/a", true, {ref("medewerkers/a")}},
    };
    for (const auto& test : cases) {
        AssistantRecord values;
        if (test.stored) values.emplace("gedeeldMetMedewerkers", *test.stored);
        DirtyKeys dirty;
        setRecipientSelected(values, dirty, "gedeeldMetMedewerkers", test.reference, test.on);
        // The key must still exist after the last entry is switched off: the result is an empty
        // list, not a removed key.
        EXPECT_EQ(values.at("gedeeldMetMedewerkers"), AnyValue(test.expected)) << test.name;
        // The key is marked even when the toggle changes nothing, as in the case where the
        // reference is already there.
        EXPECT_EQ(dirty, DirtyKeys{"gedeeldMetMedewerkers"}) << test.name;
    }
    const AssistantRecord mixed{{"gedeeldMetMedewerkers", AnyValue(A{extra, AnyValue(3), ref("medewerkers/a"), ref("medewerkers/a")})}};
    // Four entries give two references: the extra key is ignored, the number 3 is skipped and the
    // repeated medewerkers/a counts once.
    EXPECT_EQ(selectedReferences(mixed, "gedeeldMetMedewerkers"), (std::set<std::string, std::less<>>{"medewerkers/a", "medewerkers/b"}));
    EXPECT_TRUE(selectedReferences({{"gedeeldMetMedewerkers", AnyValue(M{})}}, "gedeeldMetMedewerkers").empty());
}

TEST(AssistantSharingRules, RowsAreNamedSortedByValueOfTheirDigitsAndCoverEveryStoredReference)
{
    const auto person = [](std::string id, M data) { return AdminManagedRecord{std::move(id), std::move(data)}; };
    // p10 stands before p9 so that input order cannot pass for sorting. anna has an empty naam, so
    // the name is joined from the other parts, and the empty middle part must leave no double
    // space. zonder has no name at all and falls back to its id.
    const std::vector<AdminManagedRecord> loaded{
        person("p10", {{"naam", AnyValue("Leerling 10")}}),
        person("p9", {{"naam", AnyValue("Leerling 9")}}),
        person("anna", {{"naam", AnyValue("")}, {"voornaam", AnyValue("Anna")}, {"tussenvoegsel", AnyValue("")}, {"achternaam", AnyValue("Bakker")}}),
        person("zonder", {}),
    };
    // The locale is fixed so that the expected order does not depend on the machine's settings.
    RecipientOrder order(QLocale(QLocale::Dutch));
    // Of the three references, p9 is already loaded and gets no second row, weg is not loaded and
    // gets a row named by its id, and the groepen one is left out. Four loaded records plus weg
    // make five rows.
    const auto rows = order.rows(loaded, {"leerlingen/weg", "leerlingen/p9", "groepen/klas-1a"}, "leerlingen");
    // Leerling 9 comes before Leerling 10 because 9 is less than 10; compared character by
    // character, the 1 would put 10 first.
    const std::vector<RecipientRow> expected{
        {"anna", "Anna Bakker"}, {"p9", "Leerling 9"}, {"p10", "Leerling 10"}, {"weg", "weg"}, {"zonder", "zonder"}};
    EXPECT_EQ(rows, expected) << "a reference of another collection gives no row here";
    EXPECT_EQ(order.rows(loaded, {}, "leerlingen").size(), loaded.size()) << "the cached keys give the same order again";

    const auto meta = [](const char* status) { return AnyValue(M{{"status", AnyValue(status)}}); };
    // Only a map whose status is publish counts. Record d holds that word directly instead of
    // inside a map, and is left out like the draft and the record without the key.
    const auto published = publishedRecipients({person("a", {{"_fl_meta_", meta("publish")}}), person("b", {{"_fl_meta_", meta("draft")}}),
                                                person("c", {}), person("d", {{"_fl_meta_", AnyValue("publish")}})});
    ASSERT_EQ(published.size(), 1U);
    EXPECT_EQ(published.front().id, "a");

}

// The school edition shares with staff, pupils and groups; the others drop the school-only collections.
TEST(AssistantSharingRules, AudiencesOfEachEdition)
{
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const std::pair<NativeBrand, Rows> cases[] = {
        {NativeBrand::school,
         {{"medewerkers", "gedeeldMetMedewerkers"}, {"leerlingen", "gedeeldMetLeerlingen"}, {"groepen", "gedeeldMetGroepen"}}},
        {NativeBrand::corporate, {{"medewerkers", "gedeeldMetMedewerkers"}}},
        {NativeBrand::publicEdition, {{"medewerkers", "gedeeldMetMedewerkers"}}},
    };
    for (const auto& [brand, expected] : cases) {
        Rows shown;
        // Pairing both names checks that each collection writes to its own record key; comparing
        // vectors makes the order count too.
        for (const auto& audience : assistantAudiences(brand)) shown.emplace_back(audience.collection, audience.sharingKey);
        EXPECT_EQ(shown, expected) << brand.rawValue();
    }
}

TEST(AssistantToolRules, EachToolInheritsUntilSetAndOtherEntriesStay)
{
    struct Case {
        const char* name;
        std::optional<AnyValue> stored;
        std::string tool;
        std::string setting;
        std::string before;
        M after;
    };
    // Inherit is stored as the absence of an entry, so choosing it erases the tool's key. In the
    // case with the boolean, web_search holds auto yet reads as inherit, because one value that is
    // no text spoils the whole map for reading; writing still keeps that boolean.
    const std::vector<Case> cases{
        {"absent inherits", std::nullopt, "web_search", "enabled", "inherit", {{"web_search", AnyValue("enabled")}}},
        {"a stored setting", AnyValue(M{{"web_search", AnyValue("hidden")}}), "web_search", "auto", "hidden", {{"web_search", AnyValue("auto")}}},
        {"inherit of the last leaves an empty map", AnyValue(M{{"web_search", AnyValue("disabled")}}), "web_search", "inherit", "disabled", {}},
        {"a value that is no text makes all inherit but is kept", AnyValue(M{{"code_interpreter", AnyValue(true)}, {"web_search", AnyValue("auto")}}),
         "web_search", "disabled", "inherit", {{"code_interpreter", AnyValue(true)}, {"web_search", AnyValue("disabled")}}},
        {"a map of another shape reads as empty", AnyValue(A{}), "image_generation", "enabled", "inherit", {{"image_generation", AnyValue("enabled")}}},
    };
    for (const auto& test : cases) {
        AssistantRecord values;
        if (test.stored) values.emplace("toolSettings", *test.stored);
        // Read before the setter runs, since this checks how the stored value is understood, not
        // the new one.
        EXPECT_EQ(assistantToolSetting(values, test.tool), test.before) << test.name;
        DirtyKeys dirty;
        setAssistantToolSetting(values, dirty, test.tool, test.setting);
        EXPECT_EQ(values.at("toolSettings"), AnyValue(test.after)) << test.name;
        EXPECT_EQ(dirty, DirtyKeys{"toolSettings"}) << test.name;
    }

    const auto fields = assistantToolFields(R"([{"key": "enabled", "label": "A", "kind": "boolean"},
        {"key": "toolSettings.web_search", "label": "B", "kind": "tool"}, {"key": "toolSettings.code", "label": "C", "kind": "tool"}])");
    ASSERT_EQ(fields.size(), 2U) << "only tool entries, in file order";
    EXPECT_EQ(fields.front().key, "toolSettings.web_search");
    // The first entry is valid and the second lacks a label, yet neither is returned.
    EXPECT_TRUE(assistantToolFields(R"([{"key": "toolSettings.web_search", "label": "B", "kind": "tool"}, {"key": "x", "kind": "tool"}])").empty())
        << "one malformed entry gives no pickers at all";
}

TEST(AssistantVoiceRules, AVoiceChoosesTheGeminiModelAndTheButtonsKeepVoiceAndLanguage)
{
    // Starts on another model, so that the switch made by choosing a voice is visible.
    AssistantRecord values{{"voiceModel", AnyValue("gpt-live-1")}};
    DirtyKeys dirty;
    setAssistantGeminiVoice(values, dirty, "Kore");
    EXPECT_EQ(values.at("voiceModel"), AnyValue("gemini-live"));
    EXPECT_EQ(dirty, (DirtyKeys{"geminiVoice", "voiceModel"}));
    setAssistantGeminiLanguage(values, dirty, "");
    EXPECT_EQ(values.at("geminiLanguageCode"), AnyValue("")) << "inherit stores the empty text, not an absent key";
    setAssistantVoiceModel(values, dirty, "gpt-live-1");
    EXPECT_EQ(values.at("voiceModel"), AnyValue("gpt-live-1"));
    EXPECT_EQ(values.at("geminiVoice"), AnyValue("Kore"));

    struct Case {
        const char* json;
        VoiceOptions expected;
    };
    // An empty list keeps its key, while a wrong element, a root that is no object or broken JSON
    // gives no keys at all: the 3 after Puck discards Puck as well.
    const std::vector<Case> cases{
        {R"({"voices": ["Puck", "Kore"], "languages": ["nl-NL"]})", {{"voices", {"Puck", "Kore"}}, {"languages", {"nl-NL"}}}},
        {R"({"languages": []})", {{"languages", {}}}},
        {R"({"voices": ["Puck", 3]})", {}},
        {R"(["Puck"])", {}},
        {R"({"voices": )", {}},
    };
    for (const auto& test : cases) EXPECT_EQ(decodeVoiceOptions(test.json), test.expected) << test.json;
}

// The voice pickers offer nothing without the options file: its absence, or a file that gives no
// options, is logged by the file's name, never passed over in silence.
TEST(AssistantVoiceRules, AMissingOrDamagedOptionsFileIsLoggedByName)
{
    const auto* shipped = std::getenv("KORVANE_RESOURCES");
    ASSERT_NE(shipped, nullptr);
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string resources = shipped;
    const TestSupport::TemporaryFolder folder("voice-options");
    // The read flag tells whether a value came back at all: a damaged file still gives one, and
    // only a missing file gives none.
    struct Case { const char* what; std::optional<std::string> file; bool read; bool logged; };
    const std::vector<Case> cases{
        {"missing", std::nullopt, false, true},
        {"damaged", std::string(R"({"voices": )"), true, true},
        {"another shape", std::string(R"(["Puck"])"), true, true},
        {"good", std::string(R"({"voices": ["Puck"]})"), true, false},
    };
    for (const auto& test : cases) {
        std::filesystem::remove(folder.path() / voiceOptionsFile);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the options are read.
        if (test.file) std::ofstream(folder.path() / voiceOptionsFile) << *test.file;
        ::setenv("KORVANE_RESOURCES", folder.path().c_str(), 1);
        const TestSupport::LogCapture log;
        const auto options = readVoiceOptions();
        // These checks let the loop go on after a failure; an ASSERT would leave the test with the
        // variable still pointing at the temporary folder.
        EXPECT_EQ(options.has_value(), test.read) << test.what;
        EXPECT_EQ(log.text().find(voiceOptionsFile) != std::string::npos, test.logged) << test.what << ": " << log.text();
    }
    ::setenv("KORVANE_RESOURCES", resources.c_str(), 1);
    const TestSupport::LogCapture log;
    const auto options = readVoiceOptions();
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->at("voices").empty()) << "the shipped file offers voices";
    EXPECT_EQ(log.text(), "");
}

TEST(AssistantFileRules, StoredNamesAreListedOnceNamedAndEditedInBothLists)
{
    // a.PNG is in both lists and 4 is no name, so three text entries and a number come down to two
    // names, sorted.
    AssistantRecord values{{"bestandsNamen", AnyValue(A{AnyValue("b.pdf"), AnyValue("a.PNG"), AnyValue(4)})},
                           {"afbeeldingNamen", AnyValue(A{AnyValue("a.PNG")})},
                           {"attachmentDisplayNames", AnyValue(M{{"b.pdf", AnyValue("Rooster.pdf")}})}};
    EXPECT_EQ(assistantStoredFileNames(values), (std::vector<std::string>{"a.PNG", "b.pdf"}));
    EXPECT_EQ(assistantFileDisplayName(values, "b.pdf"), "Rooster.pdf");
    EXPECT_EQ(assistantFileDisplayName(values, "a.PNG"), "a.PNG");
    // The last extension decides, whatever its case: a.PNG is an image, foto.png.txt is not.
    for (const auto& [name, image] : std::vector<std::pair<std::string, bool>>{
             {"a.PNG", true}, {"x.heic", true}, {"plan.svg", true}, {"b.pdf", false}, {"README", false}, {"foto.png.txt", false}})
        EXPECT_EQ(isAssistantImageName(name), image) << name;

    DirtyKeys dirty;
    removeAssistantStoredFile(values, dirty, "a.PNG");
    EXPECT_EQ(dirty, (DirtyKeys{"afbeeldingNamen", "bestandsNamen"})) << "a name in both lists leaves both";
    // The number is kept, although the listing of names skips it.
    EXPECT_EQ(values.at("bestandsNamen"), AnyValue(A{AnyValue("b.pdf"), AnyValue(4)}));
    dirty.clear();
    removeAssistantStoredFile(values, dirty, "elders.pdf");
    EXPECT_TRUE(dirty.empty()) << "a list that did not change is not marked";

    // The type image sends a name to afbeeldingNamen; the two attachments that keep their default
    // type go to bestandsNamen.
    NativeAttachment picture;
    picture.type = "image";
    picture.fileName = "u-1.jpg";
    NativeAttachment document;
    document.fileName = "b.pdf";
    NativeAttachment chosen;
    chosen.fileName = "lib-2.docx";
    dirty.clear();
    mergeAssistantFileSelection(values, dirty, {picture, document, chosen}, {{"u-1.jpg", "Klas.jpg"}}, {{"lib-2.docx", "Toets.docx"}});
    EXPECT_EQ(values.at("afbeeldingNamen"), AnyValue(A{AnyValue("u-1.jpg")}));
    EXPECT_EQ(values.at("bestandsNamen"), AnyValue(A{AnyValue("b.pdf"), AnyValue(4), AnyValue("lib-2.docx")})) << "b.pdf is not added twice";
    // b.pdf was shown as Rooster.pdf, but neither map passed to the merge names it, so its display
    // name becomes the file name.
    EXPECT_EQ(values.at("attachmentDisplayNames"),
              AnyValue(M{{"b.pdf", AnyValue("b.pdf")}, {"lib-2.docx", AnyValue("Toets.docx")}, {"u-1.jpg", AnyValue("Klas.jpg")}}));
    EXPECT_EQ(dirty, (DirtyKeys{"afbeeldingNamen", "attachmentDisplayNames", "bestandsNamen"}));
    dirty.clear();
    mergeAssistantFileSelection(values, dirty, {picture}, {{"u-1.jpg", "Klas.jpg"}}, {});
    // Both name lists stay unmarked because u-1.jpg is already stored, while the display names are
    // marked even though Klas.jpg is the name it had.
    EXPECT_EQ(dirty, DirtyKeys{"attachmentDisplayNames"}) << "a later merge adds no name twice";
}

} // namespace
} // namespace Korvane::Admin
