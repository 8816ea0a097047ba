// The lesson draft read from and written to its "lessen" record, its completeness rule, the
// composed prompts, and the builder's save and edit-with-AI state without widgets.

#include "Korvane/Lessons/LessonDraft.h"
#include "Korvane/Lessons/LessonEditorModel.h"
#include "Korvane/Localisation/L10n.h"

#include "Korvane/KorvaneTests.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::DocumentReference;
using Map = AnyValue::Map;
using F = LessonDraft::Fields;

// The three constants hold fixed prompt text that the composed system prompt has to repeat byte
// for byte, so a change of wording in the builder needs the same change here. They carry no blank
// lines of their own; the tests add the "\n\n" between paragraphs.
const std::string paragraph5 = "Laat de leerling actief denken, stel één duidelijke vraag tegelijk en geef formatieve feedback zonder het "
                               "antwoord direct weg te geven.";
// As the last paragraph this also serves as a marker: the closing test below finds the end of
// paragraph 6 by searching for a blank line followed by this text.
const std::string paragraph7 = "Pas taal, uitleg en ondersteuning aan het niveau van de leerling aan.";
// Ends in a colon and a space because the teacher's focus, or the fallback tip when there is none,
// is appended directly to it.
const std::string followUpStart = "Geef onder de duidelijke kop \"Verder oefenen\" korte, positieve oefentips. Benoem eerst wat al goed "
                                  "gaat en daarna wat de leerling nog kan oefenen. Gebruik eenvoudige taal en presenteer dit als "
                                  "uitnodiging, niet als verplicht huiswerk. Aandachtspunt van de docent: ";

std::string text(const Map& map, const std::string& key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.stringValue() ? *found->second.stringValue() : "<none>";
}

// Sets only what has no usable default. The minutes (45) and the digital form are left at the
// draft's own defaults, which already satisfy canSave(), so a change to those defaults also shows
// up in the tests that start from here.
void fillComplete(LessonDraft& draft)
{
    draft.set(&F::name, "Breuken");
    draft.set(&F::summary, "Oefenen");
    draft.set(&F::subject, "Wiskunde");
    draft.set(&F::level, "havo 3");
    draft.set(&F::goal, "Breuken vereenvoudigen.");
    draft.set(&F::structure, "Instructie");
    draft.set(&F::model, "korvane-standaard");
    // Runs last because it builds both prompts from the subject, level, goal and structure set
    // above. It also fills the opening message, without which canSave() refuses the draft.
    draft.composePrompts();
}

// Compares the whole prompt instead of fragments, so the order of paragraphs, the blank lines and
// the punctuation are fixed here. The table test after it covers the variations with substring
// checks.
TEST(LessonPrompts, TheWorkedExampleGivesItsSevenParagraphsAndOpeningMessageExactly)
{
    LessonDraft draft;
    draft.set(&F::subject, "Wiskunde");
    draft.set(&F::level, "havo 3");
    draft.set(&F::minutes, std::int64_t{50});
    // The goal already ends in a full stop and the structure below does not, yet both come out
    // with exactly one. That shows the end punctuation is normalised and not simply appended.
    draft.set(&F::goal, "Breuken vereenvoudigen.");
    draft.set(&F::structure, "Korte instructie, daarna oefenen in tweetallen");
    draft.set(&F::completion, "quiz");
    // One question has to give the singular "precies 1 vraag"; the next test uses 2 to get
    // "precies 2 vragen".
    draft.set(&F::questions, std::int64_t{1});
    draft.set(&F::summaryAtEnd, true);
    // Follow-up is switched on without a focus, so the text after "Aandachtspunt van de docent: "
    // is the fallback "kies een passende oefentip bij het leerdoel."
    draft.set(&F::followUp, true);
    draft.composePrompts();
    const std::string expected =
        "Je begeleidt een les voor Wiskunde op niveau havo 3.\n\n"
        "De beschikbare lestijd is 50 minuten.\n\n"
        "Leerdoel: Breuken vereenvoudigen.\n\n"
        "Lesopbouw en werkvorm: Korte instructie, daarna oefenen in tweetallen.\n\n" +
        paragraph5 + "\n\n" +
        "Rond de les af met een quiz van precies 1 vraag, één vraag tegelijk. Sluit af met een beknopte samenvatting onder de "
        "duidelijke kop \"Samenvatting\". " +
        followUpStart + "kies een passende oefentip bij het leerdoel.\n\n" + paragraph7;
    EXPECT_EQ(draft.fields().systemPrompt, expected);
    // The opening message uses the goal with its single full stop and then goes straight on to the
    // next sentence, so a doubled stop would show up here too.
    EXPECT_EQ(draft.fields().firstPrompt,
              "Welkom. We werken in deze les aan het volgende doel: Breuken vereenvoudigen. Ik begeleid je stap voor stap. Ben je klaar om "
              "te beginnen?");
}

TEST(LessonPrompts, ClosingCountGoalBodyAndFocusFollowTheirRules)
{
    struct Case {
        const char* completion;
        std::int64_t questions;
        const char* goal;
        const char* focus;
        bool followUp;
        const char* closing;  // paragraph 6 starts with it
        const char* goalLine; // paragraph 3
        const char* focusEnd; // paragraph 6 ends with it
    };
    // The goals show the clean-up: "  Breuken vereenvoudigen!!  " loses its spaces and marks and
    // gets one full stop, while "..." has nothing left and is treated like an empty goal. A focus
    // is cleaned in the same way, "Oefen de tafels!" becoming "Oefen de tafels." The code "toets"
    // has no phrase of its own and falls back to the short check. Question counts given with a
    // form other than the quiz leave no trace in the closing sentence.
    const Case cases[] = {
        {"quiz", 2, "Breuken", "", false, "Rond de les af met een quiz van precies 2 vragen, één vraag tegelijk. ", "Leerdoel: Breuken.",
         "Geef geen aparte oefentips."},
        {"korte-check", 0, "", "", false, "Rond de les af met een korte begripcheck. ", "Leerdoel: werk doelgericht aan het gekozen onderwerp.",
         "oefentips."},
        {"korte-check", 21, "...", "", false, "Rond de les af met een korte begripcheck. ",
         "Leerdoel: werk doelgericht aan het gekozen onderwerp.", "oefentips."},
        {"geen", 5, "  Breuken vereenvoudigen!!  ", "", true, "Rond de les af met geen specifieke afsluiting. ",
         "Leerdoel: Breuken vereenvoudigen.", "Aandachtspunt van de docent: kies een passende oefentip bij het leerdoel."},
        {"eindopdracht", 5, "Lezen?", "Oefen de tafels!", true, "Rond de les af met een afsluitende opdracht. ", "Leerdoel: Lezen.",
         "Aandachtspunt van de docent: Oefen de tafels."},
        {"toets", 3, "Lezen", "", false, "Rond de les af met een korte begripcheck. ", "Leerdoel: Lezen.", "oefentips."},
    };
    for (const auto& c : cases) {
        // The completion code alone does not identify a row, since "korte-check" occurs twice; the
        // count and the goal are added to tell the two apart in a failure.
        SCOPED_TRACE(std::string(c.completion) + " " + std::to_string(c.questions) + " " + c.goal);
        LessonDraft draft;
        draft.set(&F::completion, c.completion);
        draft.set(&F::questions, c.questions);
        draft.set(&F::goal, c.goal);
        draft.set(&F::followUp, c.followUp);
        draft.set(&F::followUpFocus, c.focus);
        draft.composePrompts();
        const auto& prompt = draft.fields().systemPrompt;
        EXPECT_NE(prompt.find(c.closing), std::string::npos) << prompt;
        EXPECT_NE(prompt.find(c.goalLine), std::string::npos) << prompt;
        // Cuts the prompt just before the last paragraph, so that the ending of paragraph 6 can be
        // compared. The assertion stops the test when the marker is missing, because substr with
        // npos would return the whole prompt and the next check would look at the wrong ending.
        const auto paragraph6End = prompt.find("\n\n" + paragraph7);
        ASSERT_NE(paragraph6End, std::string::npos);
        EXPECT_TRUE(prompt.substr(0, paragraph6End).ends_with(c.focusEnd)) << prompt;
        // Derives from the expected goal line whether the goal counts as empty. The comparison
        // then works both ways: the neutral welcome must appear for the goals "" and "...", and
        // must not appear when a goal is left after cleaning.
        const bool goalEmpty = std::string(c.goalLine).find("werk doelgericht") != std::string::npos;
        EXPECT_EQ(draft.fields().firstPrompt.starts_with("Welkom. Ik begeleid je stap voor stap door deze les."), goalEmpty);
    }
    // Copying the table into a vector of pairs makes the comparison cover its order and its length
    // as well, so an added, removed or moved phrase fails here.
    const std::vector<std::pair<std::string_view, std::string_view>> table(completionPhrases.begin(), completionPhrases.end());
    EXPECT_EQ(table, (std::vector<std::pair<std::string_view, std::string_view>>{{"geen", "geen specifieke afsluiting"},
                                                                               {"korte-check", "een korte begripcheck"},
                                                                               {"quiz", "een quiz"},
                                                                               {"eindopdracht", "een afsluitende opdracht"}}));
    for (const auto& [code, phrase] : completionPhrases) {
        LessonDraft draft;
        draft.set(&F::completion, std::string(code));
        // With a count of 0 the quiz is described by its bare phrase, "Rond de les af met een
        // quiz. ", without "van precies". That lets one expected sentence serve for the whole
        // table.
        draft.set(&F::questions, std::int64_t{0});
        draft.composePrompts();
        EXPECT_NE(draft.fields().systemPrompt.find("Rond de les af met " + std::string(phrase) + ". "), std::string::npos) << code;
    }
    LessonDraft bare;
    bare.composePrompts();
    EXPECT_TRUE(bare.fields().systemPrompt.starts_with("Je begeleidt een les .\n\nDe beschikbare lestijd is 45 minuten.")) << "no subject, no level";
    bare.set(&F::level, "vmbo");
    // Composing a second time replaces the earlier text instead of adding to it; the prompt is
    // built afresh from the fields as they are now.
    bare.composePrompts();
    EXPECT_TRUE(bare.fields().systemPrompt.starts_with("Je begeleidt een les  op niveau vmbo.")) << bare.fields().systemPrompt;
}

TEST(LessonDraftRecord, ReadingTakesEachKeyWithItsOwnDefault)
{
    struct Case {
        const char* what;
        Map record;
        std::function<void(const F&)> check;
    };
    // A value of the wrong type is handled like a missing key and gives the default: minutes
    // stored as the text "50" read as 45, and generate_images counts as on only for the text
    // "enabled", not for true. The source text setting is matched exactly, without trimming or
    // folding case.
    const Case cases[] = {
        {"an empty record", {}, [](const F& f) {
             EXPECT_TRUE(f.digital);
             EXPECT_FALSE(f.worksheet);
             EXPECT_TRUE(f.worksheetExplanation);
             EXPECT_FALSE(f.presentation);
             EXPECT_EQ(f.minutes, 45);
             EXPECT_EQ(f.completion, "korte-check");
             EXPECT_EQ(f.questions, 0);
             EXPECT_EQ(f.sourceText, "automatisch");
             EXPECT_FALSE(f.imagesTool);
             EXPECT_TRUE(f.files.empty());
             // The model is the exception among the defaults: a record without that key leaves the
             // draft's current model in place, here the "vooraf" set before loading.
             EXPECT_EQ(f.model, "vooraf") << "the model stays as it was";
         }},
        {"lesvorm as a text", {{"lesvorm", AnyValue("werkblad")}}, [](const F& f) {
             // In a record the form is a map of flags. A plain word, as used in the AI settings,
             // is not understood here, so "werkblad" does not switch the worksheet on and the
             // defaults apply.
             EXPECT_TRUE(f.digital);
             EXPECT_FALSE(f.worksheet);
         }},
        {"minutes as a text of digits", {{"lesduurMinuten", AnyValue("50")}}, [](const F& f) { EXPECT_EQ(f.minutes, 45); }},
        {"minutes as 50.0 and 500 questions", {{"lesduurMinuten", AnyValue(50.0)}, {"aantalVragen", AnyValue(50)}}, [](const F& f) {
             // A whole number stored as a double is accepted as minutes, so 50.0 reads as 50,
             // unlike the same number stored as text.
             EXPECT_EQ(f.minutes, 50);
             EXPECT_EQ(f.questions, 50) << "reading applies no limit";
         }},
        {"brontekst exactly", {{"brontekst", AnyValue("volledig_vereist")}}, [](const F& f) { EXPECT_EQ(f.sourceText, "volledig_vereist"); }},
        {"brontekst with spaces", {{"brontekst", AnyValue(" volledig_vereist")}}, [](const F& f) { EXPECT_EQ(f.sourceText, "automatisch"); }},
        {"brontekst in capitals", {{"brontekst", AnyValue("VOLLEDIG_VEREIST")}}, [](const F& f) { EXPECT_EQ(f.sourceText, "automatisch"); }},
        {"generate_images enabled", {{"toolSettings", AnyValue::map({{"generate_images", "enabled"}})}}, [](const F& f) { EXPECT_TRUE(f.imagesTool); }},
        {"generate_images true", {{"toolSettings", AnyValue::map({{"generate_images", true}})}}, [](const F& f) { EXPECT_FALSE(f.imagesTool); }},
        {"a stored model and form", {{"model", AnyValue("ander-model")}, {"lesvorm", AnyValue::map({{"digitaal", false}, {"werkblad", true}, {"presentatie", true}})}},
         [](const F& f) {
             EXPECT_EQ(f.model, "ander-model");
             EXPECT_FALSE(f.digital);
             EXPECT_TRUE(f.worksheet);
             EXPECT_TRUE(f.presentation);
         }},
        {"files with a number among them", {{"bestandsNamen", AnyValue::array({"a.pdf", 3, "b.pdf"})}}, [](const F& f) {
             // Entries that are not text are dropped one by one; the remaining names keep their
             // order and the list as a whole is not rejected.
             EXPECT_EQ(f.files, (std::vector<std::string>{"a.pdf", "b.pdf"}));
         }},
        {"images with a map among them", {{"afbeeldingNamen", AnyValue::array({"kaart.png", AnyValue::map({{"x", 1}})})}}, [](const F& f) {
             EXPECT_EQ(f.images, (std::vector<std::string>{"kaart.png"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LessonDraft draft;
        // Both values are put in before loading to tell "left alone" from "reset": the model must
        // survive a record without a model, and the name must not survive a record without "naam".
        draft.set(&F::model, "vooraf");
        draft.set(&F::name, "weg");
        draft.load(c.record);
        c.check(draft.fields());
        if (!c.record.contains("naam")) {
            EXPECT_EQ(draft.fields().name, "") << "every field is overwritten";
        }
    }
}

TEST(LessonDraftRecord, CanSaveNeedsItsTextsAFormMinutesInRangeAModelAndThePrompts)
{
    struct Case {
        const char* what;
        std::function<void(LessonDraft&)> change;
        bool canSave;
    };
    // The limits for minutes are inclusive, so 5 and 240 pass while 4 and 241 fail. Name and level
    // must hold more than white space, whereas for the system prompt a single space is enough. An
    // empty opening message or model blocks saving.
    const Case cases[] = {
        {"complete", [](LessonDraft&) {}, true},
        {"4 minutes", [](LessonDraft& d) { d.set(&F::minutes, std::int64_t{4}); }, false},
        {"5 minutes", [](LessonDraft& d) { d.set(&F::minutes, std::int64_t{5}); }, true},
        {"240 minutes", [](LessonDraft& d) { d.set(&F::minutes, std::int64_t{240}); }, true},
        {"241 minutes", [](LessonDraft& d) { d.set(&F::minutes, std::int64_t{241}); }, false},
        {"a name of one space", [](LessonDraft& d) { d.set(&F::name, " "); }, false},
        {"a level of a line break", [](LessonDraft& d) { d.set(&F::level, "\n"); }, false},
        {"a system prompt of one space", [](LessonDraft& d) { d.set(&F::systemPrompt, " "); }, true},
        {"no opening message", [](LessonDraft& d) { d.set(&F::firstPrompt, ""); }, false},
        {"no model", [](LessonDraft& d) { d.set(&F::model, ""); }, false},
        {"neither digital nor worksheet", [](LessonDraft& d) { d.set(&F::digital, false); }, false},
        {"worksheet only", [](LessonDraft& d) {
             // Digital goes off first and the worksheet comes on, which shows that one form is
             // enough and that it need not be the digital one.
             d.set(&F::digital, false);
             d.set(&F::worksheet, true);
         }, true},
        {"only a stored presentation", [](LessonDraft& d) {
             // Loading is the way these tests get a presentation into the draft. The record names
             // no model, so the one from fillComplete() stays, and it has no minutes, so 45
             // applies; the presentation is then the only form that can make canSave() true.
             d.load({{"naam", AnyValue("a")}, {"beschrijving", AnyValue("b")}, {"vakNaam", AnyValue("c")}, {"niveau", AnyValue("d")},
                     {"leerdoel", AnyValue("e")}, {"lesopbouw", AnyValue("f")}, {"systeemPrompt", AnyValue("g")}, {"eerstePrompt", AnyValue("h")},
                     {"lesvorm", AnyValue::map({{"digitaal", false}, {"presentatie", true}})}});
         }, true},
        {"follow-up without a focus", [](LessonDraft& d) { d.set(&F::followUp, true); }, false},
        {"follow-up with a focus", [](LessonDraft& d) {
             // Turning follow-up on makes the focus a required text, although composePrompts() has
             // a fallback sentence for an empty one.
             d.set(&F::followUp, true);
             d.set(&F::followUpFocus, "tafels");
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LessonDraft draft;
        fillComplete(draft);
        c.change(draft);
        EXPECT_EQ(draft.canSave(), c.canSave);
    }
}

TEST(LessonDraftRecord, WritingMergesTheBuildersKeysOverTheStoredRecordAndANewLessonGetsSharingSchoolAndAuthor)
{
    SignedInContext context;
    context.displayName = "Dirk Docent";
    context.tenant.tenant = "demoschool";
    context.session.profile = Map{{"id", AnyValue("docent-1")}};
    context.session.schoolID = "hoofdlocatie";
    // Mixes keys the builder writes with keys it does not know, at the top level and inside both
    // nested maps, so that one record can show what is replaced and what is carried along.
    const Map stored{{"naam", AnyValue("oud")},
                     {"eigenSleutel", AnyValue(7)},
                     {"gedeeldMetMedewerkers", AnyValue::array({"x"})},
                     {"lesvorm", AnyValue::map({{"presentatie", true}, {"werkblad", true}, {"extra", "blijft"}})},
                     {"toolSettings", AnyValue::map({{"generate_images", "enabled"}, {"web_search", "auto"}})},
                     {"afbeeldingNamen", AnyValue::array({"plaat.png"})}};
    struct Case {
        const char* what;
        bool isNew;
        std::function<void(LessonDraft&)> change;
        std::function<void(const Map&)> check;
    };
    const Case cases[] = {
        {"an existing lesson", false, [](LessonDraft& d) { d.set(&F::name, "nieuw"); }, [](const Map& r) {
             EXPECT_EQ(text(r, "id"), "les-1");
             EXPECT_EQ(text(r, "type"), "les");
             EXPECT_EQ(text(r, "naam"), "nieuw") << "a written key replaces the stored value";
             EXPECT_EQ(r.at("eigenSleutel").intValue(), 7) << "every other stored key goes along unchanged";
             EXPECT_EQ(*r.at("gedeeldMetMedewerkers").arrayValue()->front().stringValue(), "x") << "the stored share stays";
             // These keys belong to the creation of a lesson. The stored record lacks them, and
             // saving an existing lesson must not add them afterwards.
             for (const auto* key : {"gedeeldMetGroepen", "school", "gemaaktDoor"}) EXPECT_FALSE(r.contains(key)) << key;
             // The nested maps are merged as well, not replaced: "extra" and "web_search" are not
             // the builder's keys and would be lost if a new map were written in their place.
             const auto& form = *r.at("lesvorm").mapValue();
             EXPECT_EQ(form.at("presentatie").boolValue(), true);
             EXPECT_EQ(*form.at("extra").stringValue(), "blijft");
             const auto& tools = *r.at("toolSettings").mapValue();
             EXPECT_EQ(*tools.at("generate_images").stringValue(), "auto");
             EXPECT_EQ(*tools.at("web_search").stringValue(), "auto");
             EXPECT_EQ(r.at("afbeeldingNamen").arrayValue()->size(), 1u);
             // Of the six stored keys, four are also written by the builder (naam, lesvorm,
             // toolSettings and afbeeldingNamen). That leaves eigenSleutel and
             // gedeeldMetMedewerkers on top of the 22, which makes 24. A newly written key has to
             // be counted here.
             EXPECT_EQ(r.size(), 24u) << "the 22 written keys and the two other stored ones";
         }},
        {"not digital", false, [](LessonDraft& d) { d.set(&F::digital, false); }, [](const Map& r) {
             // The stored picture name was loaded and is still dropped on writing, and the image
             // tool is written as "disabled" in the same case, so both depend on the digital form.
             EXPECT_TRUE(r.at("afbeeldingNamen").arrayValue()->empty()) << "images only for a digital lesson";
             EXPECT_EQ(*r.at("toolSettings").mapValue()->at("generate_images").stringValue(), "disabled");
         }},
        {"quiz of 25", false, [](LessonDraft& d) {
             // Writing does apply a limit to the question count, unlike reading: 25 is stored as 0
             // and not cut down to a maximum, while 8 is kept.
             d.set(&F::completion, "quiz");
             d.set(&F::questions, std::int64_t{25});
         }, [](const Map& r) { EXPECT_EQ(r.at("aantalVragen").intValue(), 0); }},
        {"quiz of 8", false, [](LessonDraft& d) {
             d.set(&F::completion, "quiz");
             d.set(&F::questions, std::int64_t{8});
         }, [](const Map& r) { EXPECT_EQ(r.at("aantalVragen").intValue(), 8); }},
        {"eindopdracht of 5", false, [](LessonDraft& d) {
             // A count of 5 would be acceptable for a quiz, so the 0 expected here comes from the
             // completion form alone.
             d.set(&F::completion, "eindopdracht");
             d.set(&F::questions, std::int64_t{5});
         }, [](const Map& r) { EXPECT_EQ(r.at("aantalVragen").intValue(), 0); }},
        {"focus without follow-up", false, [](LessonDraft& d) { d.set(&F::followUpFocus, "tafels"); },
         [](const Map& r) { EXPECT_EQ(text(r, "vervolgadviesInstructie"), ""); }},
        {"volledig_vereist", false, [](LessonDraft& d) { d.set(&F::sourceText, "volledig_vereist"); },
         [](const Map& r) { EXPECT_EQ(text(r, "brontekst"), "volledig_vereist"); }},
        {"a new lesson", true, [](LessonDraft&) {}, [](const Map& r) {
             EXPECT_EQ(text(r, "id"), "nieuw-id");
             EXPECT_EQ(text(r, "gemaaktDoor"), "Dirk Docent");
             // A new lesson is shared with its author, as a reference built from the tenant and
             // the "id" in the session profile: "demoschool" and "medewerkers/docent-1". The size
             // is asserted first because front() on an empty list is undefined.
             ASSERT_EQ(r.at("gedeeldMetMedewerkers").arrayValue()->size(), 1u);
             EXPECT_EQ(*r.at("gedeeldMetMedewerkers").arrayValue()->front().referenceValue(),
                       (DocumentReference{"demoschool", "medewerkers/docent-1"}));
             EXPECT_TRUE(r.at("gedeeldMetGroepen").arrayValue()->empty());
             EXPECT_EQ(*r.at("school").referenceValue(), (DocumentReference{"demoschool", "scholen/hoofdlocatie"}));
             EXPECT_FALSE(r.at("lesvorm").mapValue()->contains("presentatie"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LessonDraft draft;
        draft.set(&F::model, "m");
        // A new lesson starts from the draft's defaults, with only the model set. An existing one
        // must be loaded before the change is applied, since loading overwrites the fields.
        if (!c.isNew) draft.load(stored);
        c.change(draft);
        const auto record = c.isNew ? draft.makeRecord(nullptr, std::nullopt, context, [] { return std::string("nieuw-id"); })
                                    : draft.makeRecord(&stored, std::string("les-1"), context);
        c.check(record);
    }
    // Without a display name, profile or school the record can still be made: the author becomes
    // "onbekend", the staff list is empty and the school key is left out altogether.
    SignedInContext bare;
    bare.tenant.tenant = "default";
    LessonDraft draft;
    const auto record = draft.makeRecord(nullptr, std::nullopt, bare);
    EXPECT_EQ(text(record, "gemaaktDoor"), "onbekend");
    EXPECT_FALSE(record.contains("school"));
    EXPECT_TRUE(record.at("gedeeldMetMedewerkers").arrayValue()->empty());
    const auto id = text(record, "id");
    // No id function is passed, so makeRecord() makes an id itself. A UUID as text has 32
    // hexadecimal digits and 4 hyphens, 36 characters without braces, and the next check demands
    // lower case.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, QString::fromStdString(id).toLower().toStdString());
}

TEST(LessonDraftRecord, EqualValuesTellNobodyAndWishesAreClippedToTheirLimit)
{
    LessonDraft draft;
    QSignalSpy spy(&draft, &LessonDraft::changed);
    // Both values equal the defaults of a fresh draft, so no signal may follow. The list is
    // compared by content: a newly built empty vector still counts as the same value.
    draft.set(&F::minutes, std::int64_t{45});
    draft.set(&F::files, std::vector<std::string>{});
    EXPECT_EQ(spy.count(), 0);
    draft.set(&F::files, std::vector<std::string>{"a"});
    EXPECT_EQ(spy.count(), 1);
    std::string wishes;
    // The letter takes two bytes in UTF-8, so the text has 1500 characters in 3000 bytes. The
    // limit counts characters: 1000 of them remain. A limit on bytes would leave 500 and could
    // also cut a letter in half.
    for (int i = 0; i < 1500; ++i) wishes += "é";
    draft.setWorksheetWishes(wishes);
    EXPECT_EQ(QString::fromStdString(draft.fields().worksheetWishes).size(), 1000);
}

// --- the builder's state ---

class LessonEditorState : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so this call comes before a test body
    // creates its first model. The l10n member is initialised earlier still, before this
    // constructor body runs.
    LessonEditorState() { KorvaneTests::coreApplication(); }
    L10n& l10n = L10n::shared();
    // What is left out matters as much as what is given: there is no model, so prepare() has to
    // choose one, no minutes, so 45 applies, and no "digitaal" flag, so the lesson counts as
    // digital and worksheet together. Neither stored prompt starts like a composed one, which lets
    // the tests tell them apart. It returns a new item, so a test may change its copy.
    static AssistantItem storedLesson()
    {
        return {AssistantItem::Kind::lesson, "les-1",
                Map{{"naam", AnyValue("Breuken")}, {"beschrijving", AnyValue("b")}, {"vakNaam", AnyValue("Wiskunde")}, {"niveau", AnyValue("havo")},
                    {"leerdoel", AnyValue("doel")}, {"lesopbouw", AnyValue("opbouw")}, {"systeemPrompt", AnyValue("eigen prompt")},
                    {"eerstePrompt", AnyValue("eigen opening")}, {"lesvorm", AnyValue::map({{"werkblad", true}})},
                    {"_fl_meta_", AnyValue::map({{"status", "review"}})}}};
    }
    static CloudBackend::BackendError failure(CloudBackend::StatusCode code)
    {
        return CloudBackend::BackendError(CloudBackend::Service::functions, code, "x");
    }
};

TEST_F(LessonEditorState, StartUpKeepsStoredPromptsUntilReadyThenAPromptInputRecomposes)
{
    LessonEditorModel model({}, nullptr, storedLesson(), l10n);
    // With a delay of zero the model is ready as soon as prepare() returns, so no event loop has
    // to run. The first name in the list becomes the model because the lesson has none stored.
    model.prepare({"eerste-model", "tweede"}, std::chrono::milliseconds(0));
    EXPECT_TRUE(model.ready());
    EXPECT_EQ(model.draft().fields().model, "eerste-model");
    EXPECT_EQ(model.draft().fields().systemPrompt, "eigen prompt");
    EXPECT_TRUE(model.hasStoredWorksheet());
    EXPECT_EQ(model.saveStatus(), "review") << "a stored lesson is saved with its stored status";
    model.draft().set(&F::summary, "nieuwe beschrijving");
    EXPECT_EQ(model.draft().fields().systemPrompt, "eigen prompt") << "the description is no prompt input";
    // Setting a prompt input is enough: the model reacts to the change in the draft and recomposes
    // without a further call, replacing the stored prompt.
    model.draft().set(&F::level, "vwo");
    EXPECT_TRUE(model.draft().fields().systemPrompt.starts_with("Je begeleidt een les voor Wiskunde op niveau vwo.")) << "the level is";

    auto empty = storedLesson();
    // Only the opening message is emptied, yet the stored system prompt is replaced too. The two
    // prompts are kept or composed as a pair.
    empty.data["eerstePrompt"] = AnyValue("");
    LessonEditorModel composed({}, nullptr, empty, l10n);
    // An empty list of models leaves nothing to choose, so the model stays empty, and that alone
    // keeps this otherwise complete lesson from being saved.
    composed.prepare({}, std::chrono::milliseconds(0));
    EXPECT_TRUE(composed.draft().fields().systemPrompt.starts_with("Je begeleidt een les")) << "an empty prompt composes both";
    EXPECT_EQ(composed.draft().fields().model, "");
    EXPECT_FALSE(composed.draft().canSave()) << "no model";

    LessonEditorModel fresh({}, nullptr, std::nullopt, l10n);
    fresh.prepare({"m"}, std::chrono::milliseconds(0));
    EXPECT_TRUE(fresh.isNew());
    EXPECT_EQ(fresh.saveStatus(), "publish");
    EXPECT_FALSE(fresh.draft().fields().firstPrompt.empty());
}

// Only a change of what the prompts are composed from recomposes them, and only once ready: a hand
// edit of a prompt stands, and asking again without a new change composes nothing.
TEST_F(LessonEditorState, RecomposingWaitsForReadyAndAChangedPromptInput)
{
    // The start of the prompt tells the outcomes apart: "Je begeleidt een les" appears only after
    // composing, while the stored text and the hand-written one begin differently.
    const struct {
        const char* change;
        std::function<void(LessonDraft&)> apply;
        bool recomposes;
    } cases[] = {
        {"description", [](LessonDraft& d) { d.set(&F::summary, "nieuw"); }, false},
        {"system prompt by hand", [](LessonDraft& d) { d.set(&F::systemPrompt, "met de hand"); }, false},
        {"level", [](LessonDraft& d) { d.set(&F::level, "vwo"); }, true},
        {"minutes", [](LessonDraft& d) { d.set(&F::minutes, std::int64_t{30}); }, true},
        {"follow-up", [](LessonDraft& d) { d.set(&F::followUp, !d.fields().followUp); }, true},
    };
    for (const auto& c : cases) {
        LessonEditorModel model({}, nullptr, storedLesson(), l10n);
        model.prepare({"m"}, std::chrono::milliseconds(0));
        ASSERT_TRUE(model.ready());
        c.apply(model.draft());
        const auto after = model.draft().fields().systemPrompt;
        EXPECT_EQ(after.starts_with("Je begeleidt een les"), c.recomposes) << c.change;
        // Overwrites whatever the change produced with a recognisable text. This is itself a
        // change of the draft, but not of an input, so the request that follows must leave it
        // standing, also in the rows that have just recomposed.
        model.draft().set(&F::systemPrompt, "met de hand");
        model.recomposeWhenReady();
        EXPECT_EQ(model.draft().fields().systemPrompt, "met de hand") << c.change << ": nothing new to compose from";
    }

    LessonEditorModel waiting({}, nullptr, storedLesson(), l10n);
    // A delay of an hour keeps the model from becoming ready while the test runs, so the level
    // change and the explicit request both meet a model that is still waiting.
    waiting.prepare({"m"}, std::chrono::hours(1));
    ASSERT_FALSE(waiting.ready());
    waiting.draft().set(&F::level, "vwo");
    waiting.recomposeWhenReady();
    EXPECT_EQ(waiting.draft().fields().systemPrompt, "eigen prompt")
        << "before ready a stored lesson keeps its prompts";
}

TEST_F(LessonEditorState, TheAiPayloadCarriesTheLastTwelveMessagesAndThePreviousProposalOnlyWhileKnown)
{
    LessonEditorModel model({}, nullptr, storedLesson(), l10n);
    model.prepare({"m"}, std::chrono::milliseconds(0));
    // Each reply adds one assistant message with its explanation. Of the messages numbered 0 to 14
    // the last twelve are sent, so the history starts at 15 - 12 = 3 and ends at 14, oldest first.
    for (int i = 0; i < 15; ++i) {
        model.finishAiEdit(Map{{"proposed", AnyValue(Map{})}, {"explanation", AnyValue("antwoord " + std::to_string(i))}});
    }
    auto payload = model.aiPayload("maak er een quiz van");
    // This is read from the payload, which the loop below assigns anew, so the history has to be
    // checked before that loop.
    const auto& history = *payload.at("history").arrayValue();
    ASSERT_EQ(history.size(), 12u);
    EXPECT_EQ(*history.front()["text"]->stringValue(), "antwoord 3");
    EXPECT_EQ(*history.back()["text"]->stringValue(), "antwoord 14");
    // The payload describes the form with a single word. The stored lesson has the worksheet on
    // and is digital by default, which gives "beide".
    EXPECT_EQ(*payload.at("currentSettings").mapValue()->at("lesvorm").stringValue(), "beide");
    EXPECT_EQ(*payload.at("id").stringValue(), "les-1");
    EXPECT_FALSE(payload.contains("previous")) << "no revision came with the proposals";

    struct Step {
        const char* what;
        std::expected<Map, CloudBackend::BackendError> reply;
        bool conflict;
        bool sendsPrevious;
    };
    // The steps run on one model and build on each other, so their order counts. The conflict
    // holds back the proposal known from "r1" without forgetting it: after the next, ordinary
    // failure it is sent again. A reply without a proposal leaves it in place, and a proposal
    // without a revision ends it.
    const Step steps[] = {
        {"a proposal with a revision", Map{{"proposed", AnyValue::map({{"lesduurMinuten", 3}})}, {"revision", AnyValue("r1")}}, false, true},
        {"a conflict", std::unexpected(failure(CloudBackend::StatusCode::aborted)), true, false},
        {"another failure", std::unexpected(failure(CloudBackend::StatusCode::unavailable)), false, true},
        {"a reply without a proposal", Map{{"explanation", AnyValue("niets")}}, false, true},
        {"a proposal without a revision", Map{{"proposed", AnyValue(Map{})}}, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        model.finishAiEdit(step.reply);
        EXPECT_EQ(model.aiConflict(), step.conflict);
        EXPECT_FALSE(model.aiBusy());
        payload = model.aiPayload("x");
        // The previous proposal and its revision travel together; a payload with only one of them
        // would fail one of these two checks.
        EXPECT_EQ(payload.contains("previous"), step.sendsPrevious);
        EXPECT_EQ(payload.contains("revision"), step.sendsPrevious);
    }
}

TEST_F(LessonEditorState, AProposalIsWrittenKeyByKeyWithMinutesClampedAndTheFormFromItsWord)
{
    struct Case {
        const char* what;
        Map proposed;
        Map settings;
        std::function<void(const F&)> check;
    };
    // Minutes are clamped to the range canSave() accepts, so 3 becomes 5 and 300 becomes 240, and
    // a fraction is cut off, 60.9 giving 60. Minutes sent as text are ignored and the 45 already
    // in the draft stays.
    const Case cases[] = {
        {"3 minutes", {{"lesduurMinuten", AnyValue(3)}}, {}, [](const F& f) { EXPECT_EQ(f.minutes, 5); }},
        {"300 minutes", {{"lesduurMinuten", AnyValue(300)}}, {}, [](const F& f) { EXPECT_EQ(f.minutes, 240); }},
        {"60.9 minutes", {{"lesduurMinuten", AnyValue(60.9)}}, {}, [](const F& f) { EXPECT_EQ(f.minutes, 60); }},
        {"minutes as text", {{"lesduurMinuten", AnyValue("60")}}, {}, [](const F& f) { EXPECT_EQ(f.minutes, 45); }},
        {"30 questions", {{"aantalVragen", AnyValue(30)}, {"toetsvorm", AnyValue("toets")}}, {}, [](const F& f) {
             // Only the minutes are clamped. The question count and the completion code are taken
             // over as they come, even a code that has no phrase in the table.
             EXPECT_EQ(f.questions, 30);
             EXPECT_EQ(f.completion, "toets");
         }},
        {"texts and flags", {{"naam", AnyValue(" Nieuw ")}, {"bevatSamenvatting", AnyValue(true)}, {"heeftVervolgadvies", AnyValue("ja")}}, {},
         [](const F& f) {
             // A text is taken over with its spaces. A flag must be a real boolean: "ja" is
             // ignored and follow-up stays off.
             EXPECT_EQ(f.name, " Nieuw ");
             EXPECT_TRUE(f.summaryAtEnd);
             EXPECT_FALSE(f.followUp);
         }},
        {"werkblad", {}, {{"lesvorm", AnyValue("werkblad")}, {"brontekst", AnyValue("volledig_vereist")}}, [](const F& f) {
             // The form comes from the reply's settings, not from the proposal, and sets both
             // flags at once: "werkblad" also switches digital off, and "digitaal" below clears
             // the worksheet that was stored.
             EXPECT_FALSE(f.digital);
             EXPECT_TRUE(f.worksheet);
             EXPECT_EQ(f.sourceText, "volledig_vereist");
         }},
        {"digitaal", {}, {{"lesvorm", AnyValue("digitaal")}}, [](const F& f) {
             EXPECT_TRUE(f.digital);
             EXPECT_FALSE(f.worksheet);
         }},
        {"beide", {}, {{"lesvorm", AnyValue("beide")}}, [](const F& f) {
             EXPECT_TRUE(f.digital);
             EXPECT_TRUE(f.worksheet);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LessonEditorModel model({}, nullptr, storedLesson(), l10n);
        model.prepare({"m"}, std::chrono::milliseconds(0));
        const auto before = model.draft().fields().systemPrompt;
        Map reply{{"proposed", AnyValue(c.proposed)}};
        // The key is added only when a row has settings, so the other rows also cover a reply
        // without them. Rows with an empty proposal still pass a "proposed" map.
        if (!c.settings.empty()) reply["settings"] = AnyValue(c.settings);
        model.finishAiEdit(reply);
        c.check(model.draft().fields());
        // A reply without an explanation still leaves exactly one message from the assistant. The
        // size is asserted first because back() needs an element.
        ASSERT_EQ(model.aiMessages().size(), 1u);
        EXPECT_EQ(model.aiMessages().back().role, "assistant");
    }
}

TEST_F(LessonEditorState, ABlankRequestSendsNothing)
{
    LessonEditorModel model({}, nullptr, storedLesson(), l10n);
    model.prepare({"m"}, std::chrono::milliseconds(0));
    // Spaces and a line break alone count as blank. The request is refused before anything
    // changes: the text stays in the field and no message is added to the conversation.
    model.setAiRequest("  \n ");
    model.requestAiEdit();
    EXPECT_FALSE(model.aiBusy());
    EXPECT_EQ(model.aiRequest(), "  \n ");
    EXPECT_TRUE(model.aiMessages().empty());

    LessonEditorModel fresh({}, nullptr, std::nullopt, l10n);
    // The text is not blank this time, so the rule tested above cannot be what stops the request.
    fresh.setAiRequest("iets");
    fresh.requestAiEdit();
    EXPECT_FALSE(fresh.aiBusy()) << "a new lesson has no AI edit";
}

} // namespace
} // namespace Korvane
