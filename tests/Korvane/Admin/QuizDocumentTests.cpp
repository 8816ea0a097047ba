// The quiz author's edits on the whole document: pages and questions with names never reused,
// texts per language, settings beside the managed keys, the limits, and the survey check that
// decides whether the result can be previewed.

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Pages are addressed by position, so each step here relies on the order the step before it left
// behind; a page is followed by its name because its index changes.
TEST(QuizDocument, PagesGetFreshNamesAndMoveWithinBounds)
{
    // The stray string is not counted later either: after two addPage calls the list must hold
    // exactly two pages.
    QuizEdits edits(Map{{"pages", AnyValue::array({AnyValue("not a page")})}});
    EXPECT_TRUE(edits.pages().empty()) << "a list holding a non-map reads as no pages";
    edits.addPage();
    edits.addPage();
    ASSERT_EQ(edits.pages().size(), 1u + 1u);
    std::set<std::string> names;
    for (const auto& page : edits.pages()) names.insert(*page.at("name").stringValue());
    EXPECT_EQ(names.size(), 2u);
    for (const auto& name : names) EXPECT_TRUE(std::regex_match(name, std::regex("page_[0-9A-F]{32}"))) << name;
    // Position 0 moved by -1 would land at -1 and position 1 moved by +1 at 2, both outside a list
    // of two, so neither call may change the order.
    const auto first = *edits.pages()[0].at("name").stringValue();
    edits.movePage(0, -1);
    edits.movePage(1, +1);
    EXPECT_EQ(*edits.pages()[0].at("name").stringValue(), first) << "no move past either end";
    // The two pages change places, which puts the remembered page at position 1, where the removal
    // below takes it out.
    edits.movePage(0, +1);
    EXPECT_EQ(*edits.pages()[1].at("name").stringValue(), first);
    edits.removePage(1);
    edits.addPage();
    // After the removal the other page sits at 0 and the new one at 1, so position 1 is the one
    // compared with the removed name.
    EXPECT_FALSE(names.contains(*edits.pages()[1].at("name").stringValue()) && *edits.pages()[1].at("name").stringValue() == first)
        << "a removed page's name is not reused";
    // Removing the last page leaves "pages" in the document as an empty list; the key itself does
    // not disappear.
    edits.removePage(0);
    edits.removePage(0);
    EXPECT_EQ(edits.document().at("pages"), AnyValue(AnyValue::Array{}));
}

// Every type goes onto the same page, so the page ends up with one question per type, and the
// moves and removals below work on that list.
TEST(QuizDocument, QuestionsOfEachTypeAreAddedSelectedMovedAndRemoved)
{
    QuizEdits edits(emptyQuiz());
    edits.addPage();
    for (const auto type : quizQuestionTypes) {
        edits.addQuestion(type, 0, "Vraag", "Keuze");
        const auto count = static_cast<int>(edits.questionCount());
        // A new question is appended and selected at once: after the third call the count is 3 and
        // the selection is page 0, question 2.
        EXPECT_EQ(edits.selection(), (QuestionSelection{0, count - 1})) << type;
        const auto added = edits.question(0, count - 1);
        // Only the choice types carry "choices", which start with the one text passed as the last
        // argument; the other types must not have the key at all.
        const bool choices = std::ranges::find(quizChoiceTypes, type) != quizChoiceTypes.end();
        EXPECT_EQ(added.contains("choices"), choices) << type;
        if (choices) {
            EXPECT_EQ(added.at("choices"), AnyValue::array({AnyValue("Keuze")})) << type;
        }
        EXPECT_EQ(added.at("isRequired"), AnyValue(false));
        EXPECT_TRUE(std::regex_match(*added.at("name").stringValue(), std::regex("question_[0-9A-F]{32}")));
    }
    EXPECT_TRUE(isValidSurveySchema(edits.document())) << "a quiz the author built passes the survey check";

    const auto second = edits.question(0, 1);
    // The selection was on the last question added. Moving question 1 up to 0 selects the moved
    // question, so the selection jumps to 0.
    edits.moveQuestion(0, 1, -1);
    EXPECT_EQ(edits.question(0, 0), second);
    EXPECT_EQ(edits.selection(), (QuestionSelection{0, 0}));
    edits.moveQuestion(0, 0, -1);
    EXPECT_EQ(edits.question(0, 0), second) << "the first question does not move up";
    // A missing question reads as an empty map, not as an error, so writing to the same position
    // has to be refused separately: the whole document must stay equal.
    EXPECT_EQ(edits.question(0, 99), Map{});
    const auto before = edits.document();
    edits.setQuestion(0, 99, Map{{"type", AnyValue("text")}});
    EXPECT_EQ(edits.document(), before);
    // The question removed is the selected one. The selection is cleared and does not pass to the
    // question that takes its place.
    edits.removeQuestion(0, 0);
    EXPECT_EQ(edits.selection(), std::nullopt);
    EXPECT_EQ(edits.questionCount(), quizQuestionTypes.size() - 1);

    // A page without "elements" gets them with its first question.
    QuizEdits bare(Map{{"pages", AnyValue::array({AnyValue(Map{{"name", AnyValue("p")}})})}});
    bare.addQuestion("text", 0, "Vraag", "Keuze");
    EXPECT_EQ(bare.selection(), (QuestionSelection{0, 0}));
    // The question is not redirected to an existing page; the count over the whole document stays
    // at 1.
    bare.addQuestion("text", 5, "Vraag", "Keuze");
    EXPECT_EQ(bare.questionCount(), 1u) << "no page 5";
}

// Every case starts from its own copy of the same two pages, so a write in one case cannot hide a
// missing write in another.
TEST(QuizDocument, APageChangeIsWrittenOnceAndOnlyForAPageThatExists)
{
    const auto page = [](const char* name) { return AnyValue(Map{{"name", AnyValue(name)}}); };
    const Map twoPages{{"titel", AnyValue("Kwis")}, {"pages", AnyValue::array({page("a"), page("b")})}};
    const struct {
        const char* what;
        int page;
        int writes;
        AnyValue pages;
    } cases[] = {
        {"the second page", 1, 1, AnyValue::array({page("a"), AnyValue(Map{{"name", AnyValue("b")}, {"visible", AnyValue(false)}})})},
        {"the first page", 0, 1, AnyValue::array({AnyValue(Map{{"name", AnyValue("a")}, {"visible", AnyValue(false)}}), page("b")})},
        {"past the last page", 2, 0, twoPages.at("pages")},
        {"before the first page", -1, 0, twoPages.at("pages")},
    };
    for (const auto& entry : cases) {
        QuizEdits edits(twoPages);
        int writes = 0;
        // The listener counts notifications: a second one for the same edit would give 2, and one
        // for a page that does not exist would give 1 where 0 is expected.
        edits.onChange([&](const QuizDocument&) { ++writes; });
        // The function changes the page's map in place. For page 1 only "b" gains "visible", while
        // "a" keeps its single key; for -1 and 2 the list stays as it was.
        edits.updatePage(entry.page, [](Map& map) { map["visible"] = AnyValue(false); });
        EXPECT_EQ(writes, entry.writes) << entry.what;
        EXPECT_EQ(edits.document().at("pages"), entry.pages) << entry.what;
        EXPECT_EQ(edits.document().at("titel"), AnyValue("Kwis")) << entry.what;
    }
}

TEST(QuizDocument, TextsAreWrittenPerLanguageWithDutchAsTheBase)
{
    // Dutch over a plain text stays a plain text. English over "Quiz" makes a map, with the old
    // text under "nl" and "default". Dutch over a map rewrites both "nl" and "default" and leaves
    // "en" alone. The number 7 counts as no text and is replaced.
    const struct {
        AnyValue stored;
        const char* language;
        AnyValue written;
    } cases[] = {
        {AnyValue("Quiz"), "nl", AnyValue("Kwis")},
        {AnyValue("Quiz"), "en", AnyValue(Map{{"nl", AnyValue("Quiz")}, {"default", AnyValue("Quiz")}, {"en", AnyValue("Kwis")}})},
        {AnyValue(Map{{"nl", AnyValue("Quiz")}, {"default", AnyValue("Quiz")}, {"en", AnyValue("Q")}}), "nl",
         AnyValue(Map{{"nl", AnyValue("Kwis")}, {"default", AnyValue("Kwis")}, {"en", AnyValue("Q")}})},
        {AnyValue(7), "nl", AnyValue("Kwis")},
    };
    for (const auto& entry : cases) {
        // The language given here decides which entry setFieldText writes; setLanguage changes it
        // later for the same document.
        QuizEdits edits(Map{{"titel", entry.stored}}, entry.language);
        edits.setFieldText("titel", "Kwis");
        EXPECT_EQ(edits.document().at("titel"), entry.written) << entry.stored.describe() << " in " << entry.language;
    }
    // There is no "de" entry, so reading falls back to Dutch. The "nl" entry exists, though empty,
    // and that ends the search before "default" is reached.
    QuizEdits reading(Map{{"titel", AnyValue(Map{{"nl", AnyValue("")}, {"default", AnyValue("Fallback")}, {"en", AnyValue("Q")}})}}, "de");
    EXPECT_EQ(reading.fieldText("titel"), "") << "an empty Dutch text stays empty";
    reading.setLanguage("en");
    EXPECT_EQ(reading.fieldText("titel"), "Q");

    QuizEdits pages(emptyQuiz(), "en");
    pages.addPage();
    pages.setPageTitle(0, "Start");
    EXPECT_EQ(pages.pageTitle(0), "Start");
    // The title was written in English only, so the Dutch reading is empty and does not borrow
    // "Start".
    pages.setLanguage("nl");
    EXPECT_EQ(pages.pageTitle(0), "");
}

TEST(QuizDocument, SettingsNeverTouchTheManagedKeysAndTheLimitsHold)
{
    QuizEdits edits(emptyQuiz());
    edits.addPage();
    // The document holds a page by now, yet "pages" does not show among the settings: managed keys
    // are left out when reading as well as when writing.
    EXPECT_EQ(edits.settings(), (Map{{"type", AnyValue("quiz")}, {"weging", AnyValue(0)}}));
    // The map given replaces the whole set of settings: "weging" goes from 0 to 2 and "type" goes
    // because it is missing, while the empty "pages" list is dropped and the page survives.
    edits.setSettings(Map{{"pages", AnyValue(AnyValue::Array{})}, {"weging", AnyValue(2)}});
    EXPECT_EQ(edits.pages().size(), 1u) << "pages in the settings are ignored";
    EXPECT_EQ(edits.document().at("weging"), AnyValue(2));
    EXPECT_FALSE(edits.document().contains("type")) << "a setting left out is removed";

    QuizEdits full(emptyQuiz());
    // Filling the pages first also provides page 1, which the last question below needs.
    for (std::size_t page = 0; page < quizPageLimit; ++page) full.addPage();
    EXPECT_FALSE(full.canAddPage());
    // The condition stops one short of the limit: with a limit of 200 it adds 199 questions, all
    // on page 0.
    for (std::size_t question = 0; question + 1 < quizQuestionLimit; ++question) full.addQuestion("text", 0, "Vraag", "Keuze");
    EXPECT_TRUE(full.canAddQuestion()) << "199 questions";
    // The 200th question goes on another page, which shows that the limit counts the document and
    // not a single page.
    full.addQuestion("text", 1, "Vraag", "Keuze");
    EXPECT_FALSE(full.canAddQuestion()) << "200 questions over all pages";
}

TEST(QuizDocument, TheSurveyCheckRefusesAnEmptyQuestionTitleButNotEmptyPageTitles)
{
    QuizEdits edits(emptyQuiz());
    edits.addPage();
    edits.addQuestion("radiogroup", 0, "Welke kleur?", "Blauw");
    // The page was never given a title and the check still passes, so the refusal below can only
    // come from the question.
    EXPECT_TRUE(isValidSurveySchema(edits.document()));
    // This is a copy; the emptied title reaches the document only through setQuestion.
    auto question = edits.question(0, 0);
    question["title"] = "";
    edits.setQuestion(0, 0, question);
    EXPECT_FALSE(isValidSurveySchema(edits.document()));
    // The question with the empty title goes with its page, so this refusal has a different cause:
    // a quiz without pages is not valid.
    edits.removePage(0);
    EXPECT_FALSE(isValidSurveySchema(edits.document())) << "no pages left";
}

} // namespace
} // namespace Korvane::Admin

namespace Korvane::Admin {
namespace {

// A machine translation of a quiz comes back in the author's shape or not at all.
TEST(QuizDocument, TranslationsMergeOnlyIntoTheSameShape)
{
    QuizEdits edits(emptyQuiz());
    edits.addPage();
    edits.addQuestion("radiogroup", 0, "Welke kleur?", "Blauw");
    auto question = edits.question(0, 0);
    // One value is a number and the other a text on purpose, so that the swapped case below can
    // tell whether the merge compares types as well as digits.
    question["choices"] = AnyValue::array({AnyValue(Map{{"value", AnyValue(1)}, {"text", AnyValue("Blauw")}}),
                                           AnyValue(Map{{"value", AnyValue("2")}, {"text", AnyValue("Rood")}})});
    edits.setQuestion(0, 0, question);
    const auto base = edits.document();

    auto translated = base;
    // The translation starts from a copy of the base, so names, order and choice values agree and
    // only the texts differ.
    QuizEdits english(translated, "en");
    english.setFieldText("titel", "Colours");
    auto englishQuestion = english.question(0, 0);
    // The present title is read through the pointer before the result replaces it, so the plain
    // Dutch text moves under "nl" and "default" beside the new "en" entry.
    englishQuestion["title"] = writtenLocalized(&englishQuestion["title"], "en", "Which colour?");
    english.setQuestion(0, 0, englishQuestion);
    const auto merged = mergedSurveyTranslation(base, english.document());
    ASSERT_TRUE(merged);
    EXPECT_TRUE(isValidSurveySchema(*merged));
    // The quiz translation takes the same merge: every text keeps the author's words under "nl"
    // and "default" beside the returned language.
    const auto quiz = mergedQuizTranslation(base, english.document());
    ASSERT_TRUE(quiz);
    EXPECT_EQ(*quiz, *merged);
    EXPECT_EQ(quiz->at("titel"),
              AnyValue(Map{{"nl", AnyValue("")}, {"default", AnyValue("")}, {"en", AnyValue("Colours")}}));
    // The question is copied out of the temporary QuizEdits; the title reference below points into
    // this copy, which has to outlive the checks.
    const auto translatedQuestion = QuizEdits(*quiz).question(0, 0);
    const auto& title = translatedQuestion.at("title");
    ASSERT_TRUE(title.mapValue());
    for (const char* language : {"nl", "default", "en"})
        ASSERT_TRUE(title[language]) << language;
    for (const char* language : {"nl", "default"})
        EXPECT_EQ(*title[language], AnyValue("Welke kleur?")) << language;
    EXPECT_EQ(*title["en"], AnyValue("Which colour?"));

    // The choice values 1 and "2" swapped for "1" and 2: another quiz, refused.
    auto swapped = english.question(0, 0);
    // The rest comes unchanged from the accepted translation, so the changed value types are what
    // gets it refused.
    swapped["choices"] = AnyValue::array({AnyValue(Map{{"value", AnyValue("1")}, {"text", AnyValue("Blue")}}),
                                          AnyValue(Map{{"value", AnyValue(2)}, {"text", AnyValue("Red")}})});
    QuizEdits swappedEdits(english.document());
    swappedEdits.setQuestion(0, 0, swapped);
    EXPECT_EQ(mergedSurveyTranslation(base, swappedEdits.document()), std::nullopt);
    EXPECT_EQ(mergedQuizTranslation(base, swappedEdits.document()), std::nullopt);

    // Panels within panels past twelve levels: refused, however harmless each level looks.
    const auto nested = [](int panels) {
        // The text question is the core, and each panel wraps it in a map and an "elements" list.
        // Two panels put four containers between the page's list and the question; six put twelve
        // there.
        AnyValue inner(Map{{"type", AnyValue("text")}, {"name", AnyValue("diep")}, {"title", AnyValue("Diep")}});
        for (int level = 0; level < panels; ++level)
            inner = AnyValue(Map{{"type", AnyValue("panel")}, {"name", AnyValue("p" + std::to_string(level))},
                                 {"elements", AnyValue::array({inner})}});
        return Map{{"pages", AnyValue::array({AnyValue(Map{{"name", AnyValue("page")}, {"elements", AnyValue::array({inner})}})})}};
    };
    // Both arguments are equal in each call, so a difference in shape cannot explain the refusal
    // of the deep one.
    EXPECT_TRUE(mergedSurveyTranslation(nested(2), nested(2))) << "a shallow panel merges";
    EXPECT_EQ(mergedSurveyTranslation(nested(6), nested(6)), std::nullopt) << "thirteen levels and more";
}

} // namespace
} // namespace Korvane::Admin
