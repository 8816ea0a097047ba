// One quiz question as its editor changes it: titles and choice texts per language, choices that
// keep their values, the settings beside the editor's own keys, and the correct answer in the form
// of each type, which no change of choices or type rewrites.

#include "Korvane/Admin/Content/Quiz/QuizQuestion.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <gtest/gtest.h>

#include <regex>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

AnyValue text(const char* value) { return AnyValue(std::string(value)); }
// The value is a text in every case, while the label may be a plain text or a map of languages.
AnyValue choice(const char* value, AnyValue label) { return AnyValue(Map{{"value", text(value)}, {"text", std::move(label)}}); }
// Fresh choice values are upper-case hexadecimal with hyphens, and regex_match accepts nothing
// before or after them.
const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// Titles and choice texts follow the same storage rule: Dutch alone may stay a plain text, another
// language turns it into a map that keeps the Dutch words.
TEST(QuizQuestion, TitlesAndChoiceTextsAreWrittenPerLanguage)
{
    const AnyValue dutchAndEnglish(Map{{"nl", text("A")}, {"default", text("A")}, {"en", text("B")}});
    // The last case has no title at all: writing German still creates "nl" and "default", both
    // empty, so the base entries exist in the map.
    const struct {
        QuizQuestion stored;
        const char* language;
        AnyValue title;
    } titles[] = {
        {{{"title", text("A")}}, "en", dutchAndEnglish},
        {{{"title", dutchAndEnglish}}, "nl", AnyValue(Map{{"nl", text("C")}, {"default", text("C")}, {"en", text("B")}})},
        {{{"title", text("A")}}, "nl", text("C")},
        {{}, "de", AnyValue(Map{{"nl", text("")}, {"default", text("")}, {"de", text("C")}})},
    };
    for (const auto& entry : titles) {
        auto question = entry.stored;
        // English writes "B" so that the result equals the shared map above; the other languages
        // write "C". The std::string makes this a comparison of characters, not of two pointers.
        setQuestionTitle(question, entry.language, entry.language == std::string("en") ? "B" : "C");
        EXPECT_EQ(question.at("title"), entry.title) << entry.language;
    }

    // Choices: plain strings show as themselves in every language and become maps keeping their value.
    const QuizQuestion plain{{"type", text("radiogroup")}, {"choices", AnyValue::array({text("A"), text("B")})}};
    for (const auto* language : {"nl", "en", "ar"}) EXPECT_EQ(choiceRowText(questionChoices(plain)[1], language), "B");
    const struct {
        const char* language;
        AnyValue first;
    } edits[] = {
        {"nl", choice("A", text("C"))},
        {"en", choice("A", AnyValue(Map{{"nl", text("A")}, {"default", text("A")}, {"en", text("C")}}))},
    };
    for (const auto& entry : edits) {
        auto question = plain;
        // Only the edited choice changes form: "A" becomes a map with the value "A" and the text
        // "C", while its neighbour stays the plain string "B".
        setChoiceText(question, 0, entry.language, "C");
        EXPECT_EQ(questionChoices(question), (std::vector<AnyValue>{entry.first, text("B")})) << entry.language;
        setChoiceText(question, 7, entry.language, "X");
        EXPECT_EQ(questionChoices(question).size(), 2u) << "an index past the end changes nothing";
    }
    // Neither "" nor the number 3 is taken over as the value of the new map, unlike the plain "A"
    // above.
    QuizQuestion blank{{"choices", AnyValue::array({text(""), AnyValue(3)})}};
    setChoiceText(blank, 0, "nl", "Nieuw");
    setChoiceText(blank, 1, "nl", "Drie");
    for (const auto& edited : questionChoices(blank)) {
        EXPECT_TRUE(std::regex_match(*edited["value"]->stringValue(), uuid)) << "an empty or non-text choice gets a fresh value";
    }
    EXPECT_NE(questionChoices(blank)[0], questionChoices(blank)[1]);
}

TEST(QuizQuestion, ChoicesAreAddedUpToTheLimitAndRemovedWithoutTouchingTheAnswer)
{
    // The question has no "choices" key: that reads as an empty list, and the first addChoice
    // creates it.
    QuizQuestion question{{"type", text("dropdown")}};
    EXPECT_TRUE(questionChoices(question).empty());
    addChoice(question);
    const auto added = questionChoices(question).at(0);
    EXPECT_TRUE(std::regex_match(*added["value"]->stringValue(), uuid));
    EXPECT_EQ(*added["text"], text("")) << "a new choice has a plain empty text";
    // The stored text stays empty; the value only stands in for it when the choice is listed.
    EXPECT_EQ(choiceText(added, "nl"), *added["value"]->stringValue()) << "listed under its value until it has a text";

    // At 199 one more choice fits and the list grows to 200. At 200 addChoice itself adds nothing,
    // so both cases end at the same size.
    for (std::size_t count : {std::size_t{199}, std::size_t{200}}) {
        QuizQuestion many{{"choices", AnyValue(AnyValue::Array(count, text("x")))}};
        EXPECT_EQ(canAddChoice(many), count < quizChoiceLimit) << count;
        addChoice(many);
        EXPECT_EQ(questionChoices(many).size(), std::size_t{200}) << count;
    }

    QuizQuestion answered{{"type", text("radiogroup")}, {"choices", AnyValue::array({choice("a", text("A")), choice("b", text("B"))})},
                          {"correctAnswer", text("a")}};
    // The choice removed is the very one the answer names. The second call points past the single
    // choice left and does nothing.
    removeChoice(answered, 0);
    removeChoice(answered, 5);
    EXPECT_EQ(questionChoices(answered), (std::vector<AnyValue>{choice("b", text("B"))}));
    EXPECT_EQ(answered.at("correctAnswer"), text("a")) << "the old answer stays";
    // The kept answer "a" matches no remaining choice, so "b" does not become correct by moving
    // into its place.
    EXPECT_FALSE(isCorrectChoice(answered, questionChoices(answered)[0]));
}

TEST(QuizQuestion, SettingsChangeOnlyTheKeysTheEditorDoesNotOwn)
{
    // Of the four keys only "placeholder" is a setting; the name, the title and the answer belong
    // to the editor and are hidden from the map.
    QuizQuestion question{{"name", text("q")}, {"title", text("T")}, {"placeholder", text("p")}, {"correctAnswer", AnyValue(false)}};
    EXPECT_EQ(questionSettings(question), (Map{{"placeholder", text("p")}}));
    // The map replaces all settings: "placeholder" is missing and goes, "maxLength" is added, and
    // the title and answer given here lose to the stored "T" and false.
    setQuestionSettings(question, Map{{"maxLength", AnyValue(20)}, {"title", text("overgenomen")}, {"correctAnswer", AnyValue(true)}});
    EXPECT_EQ(question, (QuizQuestion{{"name", text("q")}, {"title", text("T")}, {"maxLength", AnyValue(20)}, {"correctAnswer", AnyValue(false)}}))
        << "a removed setting goes, a managed key given there is dropped";
}

TEST(QuizQuestion, ACorrectAnswerIsCreatedInTheFormOfItsType)
{
    // Three types have a form of their own: false, 1 and an empty list. Any other type tried here,
    // including a missing one, a number and "matrix", gets an empty text.
    const struct {
        AnyValue type;
        AnyValue created;
    } cases[] = {
        {text("boolean"), AnyValue(false)}, {text("rating"), AnyValue(1)},        {text("checkbox"), AnyValue(AnyValue::Array{})},
        {text("radiogroup"), text("")},     {text("dropdown"), text("")},         {text("comment"), text("")},
        {AnyValue(), text("")},             {AnyValue(4), text("")},              {text("matrix"), text("")},
    };
    for (const auto& entry : cases) {
        QuizQuestion question;
        // A null type in the table means a question without the "type" key, whereas 4 is stored as
        // a type that is not text.
        if (!entry.type.isNull()) question["type"] = entry.type;
        EXPECT_FALSE(hasCorrectAnswer(question));
        createCorrectAnswer(question);
        EXPECT_EQ(question.at("correctAnswer"), entry.created) << entry.type.describe();
        removeCorrectAnswer(question);
        EXPECT_FALSE(hasCorrectAnswer(question));
    }

    QuizQuestion rating{{"type", text("rating")}};
    // With no answer stored the record shows 1, the same value createCorrectAnswer gives a rating.
    EXPECT_EQ(ratingAnswerRecord(rating), (Map{{"correctAnswer", AnyValue(1)}}));
    // Fractions are kept as given: 3.5 is not rounded.
    setRatingAnswerRecord(rating, Map{{"correctAnswer", AnyValue(3.5)}, {"other", AnyValue(1)}});
    EXPECT_EQ(rating, (QuizQuestion{{"type", text("rating")}, {"correctAnswer", AnyValue(3.5)}})) << "other entries are ignored";
    setRatingAnswerRecord(rating, Map{});
    EXPECT_FALSE(hasCorrectAnswer(rating)) << "deleting the entry removes the answer";
}

TEST(QuizQuestion, CorrectChoicesAreMarkedByTheirValues)
{
    const auto a = choice("A", text("Aap"));
    const auto b = choice("B", text("Beer"));
    const auto choices = AnyValue::array({a, b});
    QuizQuestion checkbox{{"type", text("checkbox")}, {"choices", choices}, {"correctAnswer", AnyValue::array({text("A"), text("B")})}};
    // Only the value "A" leaves the list, which turns ["A", "B"] into ["B"].
    setCorrectChoice(checkbox, a, false);
    EXPECT_EQ(checkbox.at("correctAnswer"), AnyValue::array({text("B")}));
    setCorrectChoice(checkbox, a, true);
    // The second call finds "A" already there and adds nothing; without that check the list would
    // hold it twice.
    setCorrectChoice(checkbox, a, true);
    EXPECT_EQ(checkbox.at("correctAnswer"), AnyValue::array({text("B"), text("A")})) << "in switching order, each value once";

    // A checkbox expects a list, so the single text "B" does not count even for choice b. Marking
    // b replaces it with the list ["B"].
    QuizQuestion leftOver{{"type", text("checkbox")}, {"choices", choices}, {"correctAnswer", text("B")}};
    EXPECT_FALSE(isCorrectChoice(leftOver, a));
    EXPECT_FALSE(isCorrectChoice(leftOver, b)) << "a single value left by another type marks nothing";
    setCorrectChoice(leftOver, b, true);
    EXPECT_EQ(leftOver.at("correctAnswer"), AnyValue::array({text("B")}));

    // Here the choices are plain strings, each serving as its own value, and the stored number 1
    // does not equal the text "1".
    QuizQuestion digits{{"type", text("radiogroup")}, {"choices", AnyValue::array({text("1"), text("2")})}, {"correctAnswer", AnyValue(1)}};
    EXPECT_FALSE(isCorrectChoice(digits, text("1"))) << "a text and a number differ";
    chooseCorrectChoice(digits, text("2"));
    EXPECT_EQ(digits.at("correctAnswer"), text("2"));
    EXPECT_TRUE(isCorrectChoice(digits, text("2")));
    // Choice b is not among this question's choices; its value is stored without looking it up in
    // the list.
    chooseCorrectChoice(digits, b);
    EXPECT_EQ(digits.at("correctAnswer"), text("B")) << "a choice map answers with its value";

    // The answer is read strictly by kind: only a stored Boolean can be true, and setting the flag
    // replaces the text with one.
    QuizQuestion flag{{"type", text("boolean")}, {"correctAnswer", text("true")}};
    EXPECT_FALSE(correctFlag(flag)) << "a text reading true is not true";
    setCorrectFlag(flag, true);
    EXPECT_EQ(flag.at("correctAnswer"), AnyValue(true));
    // Changing the type leaves the answer alone, and setCorrectFlag writes a Boolean even though
    // the type is now "text".
    flag["type"] = text("text");
    setCorrectFlag(flag, false);
    EXPECT_EQ(correctText(flag), "") << "a Boolean kept over a type change shows as an empty text";
    // This write replaces the Boolean with a real empty text, although correctText read as ""
    // before it too.
    setCorrectText(flag, "");
    EXPECT_EQ(flag.at("correctAnswer"), text("")) << "an empty text is stored, not removed";
}

} // namespace
} // namespace Korvane::Admin
