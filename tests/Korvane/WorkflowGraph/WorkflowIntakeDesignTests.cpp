// The intake form designer's edits: new question names, choices merged by position, localised
// texts in the language of the moment, and JSON text that is refused.

#include "Korvane/WorkflowGraph/WorkflowIntakeDesign.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Both the parse result and the map are dereferenced without a check, so a literal passed here
// must be well-formed JSON with an object at the top. The return type is optional so that the
// result fits the same parameter that also takes std::nullopt for a missing form.
std::optional<AnyValue::Map> form(std::string_view json) { return *DesktopCore::JSONValue::parse(json)->anyValue().mapValue(); }
// The expected strings in these tests are written with their keys in sorted order ("pages" before
// "x"), whatever order the input used. A new expectation must follow that order or the comparison
// fails.
std::string compact(const AnyValue& value) { return DesktopCore::JSONValue::fromAny(value).jsonString(); }

// Names are taken from questions, nested template elements and pages alike. The number is not the
// lowest gap: a lone "vraag2" leads to "vraag3", although "vraag1" is unused. A page called
// "vraag1" also blocks that name, so the first question there becomes "vraag2".
TEST(IntakeDesign, NewQuestionsTakeTheFirstFreeVraagName)
{
    struct Case {
        const char* what;
        const char* form;
        const char* name;
    };
    const std::vector<Case> cases{
        {"an empty page", R"({"pages":[{"name":"page1","elements":[]}]})", "vraag1"},
        {"two numbered questions", R"({"pages":[{"elements":[{"name":"vraag1"},{"name":"vraag2"}]}]})", "vraag3"},
        {"one question named vraag2", R"({"pages":[{"elements":[{"name":"vraag2"}]}]})", "vraag3"},
        {"a page named vraag1", R"({"pages":[{"name":"vraag1","elements":[]}]})", "vraag2"},
        {"a nested question", R"({"pages":[{"elements":[{"name":"p","templateElements":[{"name":"vraag2"}]}]}]})", "vraag3"},
        {"a question on another page", R"({"pages":[{"elements":[]},{"elements":[{"name":"vraag1"}]}]})", "vraag2"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkflowIntakeDesign(form(c.form), "nl").uniqueQuestionName(), c.name) << c.what;

    // A missing form and an empty page list both end up with one page called "page1", so that a
    // new question has somewhere to go. Keys the designer does not manage, here "x", survive
    // loading.
    WorkflowIntakeDesign blank(std::nullopt, "nl");
    EXPECT_EQ(compact(AnyValue(blank.form())), R"({"pages":[{"elements":[],"name":"page1"}]})");
    blank.loadForm(form(R"({"x":1,"pages":[]})"));
    EXPECT_EQ(compact(AnyValue(blank.form())), R"({"pages":[{"elements":[],"name":"page1"}],"x":1})") << "an empty page list gets a page";
    // The new question lands on the first page, even though the second one already has content.
    // The question "b" does not push the number up, so the name is still "vraag1".
    WorkflowIntakeDesign twoPages(form(R"({"x":1,"pages":[{"elements":[]},{"elements":[{"name":"b"}]}]})"), "nl");
    twoPages.addQuestion();
    EXPECT_EQ(compact(AnyValue(twoPages.form())),
              R"({"pages":[{"elements":[{"isRequired":false,"name":"vraag1","title":"","type":"text"}]},{"elements":[{"name":"b"}]}],"x":1})");
    WorkflowIntakeDesign withoutPages(std::nullopt, "nl");
    // An empty optional from applyJSON means the text was accepted. An object without pages is
    // valid input. After the addQuestion call that follows, "page1" is there and the title is
    // still kept.
    EXPECT_FALSE(withoutPages.applyJSON(R"({"title":"T"})"));
    withoutPages.addQuestion();
    EXPECT_EQ(compact(AnyValue(withoutPages.form())), R"({"pages":[{"elements":[{"isRequired":false,"name":"vraag1","title":"","type":"text"}],"name":"page1"}],"title":"T"})");
}

// Typed texts are split on commas, trimmed and matched to the old choices by index. With ["a","b"]
// and "a, c", index 0 is unchanged and stays a plain "a", while index 1 gets the new text "c" but
// keeps "b" as its value. Answers stored under the old value therefore still match, but removing a
// choice from the middle moves later texts onto earlier values.
TEST(IntakeDesign, ChoicesMergeIntoTheOldEntriesByPosition)
{
    struct Case {
        const char* what;
        const char* choices;
        const char* typed;
        const char* stored;
    };
    const std::vector<Case> cases{
        {"blanks, doubled and trailing commas", "[]", " a ,, b\t,\u00a0c ,", R"(["a","b","c"])"},
        {"a renamed plain choice keeps its value", R"(["a","b"])", "a, c", R"(["a",{"text":"c","value":"b"}])"},
        {"an object keeps its other keys", R"([{"value":1,"text":"x","score":3}])", "y", R"([{"score":3,"text":"y","value":1}])"},
        {"the language's entry of a text map", R"([{"value":"v","text":{"default":"D","nl":"N"}}])", "M",
         R"([{"text":{"default":"D","nl":"M"},"value":"v"}])"},
        {"else its default", R"([{"value":"v","text":{"default":"D","en":"E"}}])", "M", R"([{"text":{"default":"M","en":"E"},"value":"v"}])"},
        {"an unchanged text stays as it was", R"([{"value":"v","text":{"default":"D"}}])", "D", R"([{"text":{"default":"D"},"value":"v"}])"},
        {"removing from the middle shifts by position", R"(["a","b","c"])", "a, c", R"(["a",{"text":"c","value":"b"}])"},
        {"an empty text", R"(["a"])", "", "[]"},
    };
    for (const auto& c : cases) {
        WorkflowIntakeDesign design(form(std::string(R"({"pages":[{"elements":[{"name":"k","type":"dropdown","choices":)") + c.choices + "}]}]}"), "nl");
        design.setChoicesText(0, c.typed);
        EXPECT_EQ(compact(design.questions()[0].at("choices")), c.stored) << c.what;
    }
    // Reading yields one piece per stored choice. The plain text gives "a" and the object without
    // a text falls back to its value 2. The text map without a Dutch or default entry and the bare
    // number 5 both give an empty piece, hence the trailing ", , ".
    WorkflowIntakeDesign values(form(R"({"pages":[{"elements":[{"choices":["a",{"value":2},{"text":{"en":"E"}}, 5]}]}]})"), "nl");
    EXPECT_EQ(values.choicesText(0), "a, 2, , ");
}

TEST(IntakeDesign, TextsAreReadAndWrittenInTheInterfaceLanguage)
{
    // The title has no "nl" and no "default" entry, so reading in Dutch gives an empty text
    // instead of borrowing the English one. Writing then adds "default" and leaves "en" alone.
    WorkflowIntakeDesign design(form(R"({"pages":[{"elements":[{"name":"n","title":{"en":"Name"},"type":"radiogroup","choices":["a"]}]}]})"), "nl");
    EXPECT_EQ(design.localizedValue(0, "title"), "") << "another language's entry only";
    design.setLocalizedValue(0, "title", "Naam");
    EXPECT_EQ(compact(design.questions()[0].at("title")), R"({"default":"Naam","en":"Name"})");
    design.setLocalizedValue(0, "type", "text");
    EXPECT_TRUE(design.questions()[0].contains("choices")) << "a type without choices keeps them";
    // An index past the last question reads as empty or false, and a write to it is dropped.
    // Moving the first question up is likewise harmless to the list, which keeps its one entry.
    EXPECT_EQ(design.localizedValue(5, "title"), "");
    design.setRequired(5, true);
    EXPECT_FALSE(design.required(5));
    design.setRequired(0, false);
    EXPECT_EQ(design.questions()[0].at("isRequired"), AnyValue(false));
    design.move(0, -1);
    EXPECT_EQ(design.questions().size(), 1u);
}

TEST(IntakeDesign, TextsAreReadAndWrittenInTheLanguageOfTheMoment)
{
    std::string language = "nl";
    // The language comes from a function that captures the local variable by reference, so
    // changing the variable between calls changes which entry is read and written. The variable
    // has to outlive the design.
    WorkflowIntakeDesign design(form(R"({"pages":[{"elements":[{"name":"a","title":{"default":"Vraag","en":"Question"}}]}]})"),
                                [&language] { return language; });
    EXPECT_EQ(design.localizedValue(0, "title"), "Vraag");
    language = "en";
    EXPECT_EQ(design.localizedValue(0, "title"), "Question");
    design.setLocalizedValue(0, "title", "Your question");
    language = "nl";
    EXPECT_EQ(design.localizedValue(0, "title"), "Vraag") << "the English text changed, not the default";
    EXPECT_EQ(compact(design.questions()[0].at("title")), R"({"default":"Vraag","en":"Your question"})");
}

TEST(IntakeDesign, BadJSONChangesNothing)
{
    WorkflowIntakeDesign design(form(R"({"pages":[{"elements":[{"name":"a"}]}]})"), "nl");
    const auto before = design.json();
    // The four texts cover broken syntax, two well-formed values that are not objects, and no text
    // at all. The form is compared after each one, so a refusal that had already altered part of
    // it would show.
    for (const char* text : {"{\"pages\": [", "[1, 2]", "\"text\"", ""}) {
        const auto refused = design.applyJSON(text);
        ASSERT_TRUE(refused.has_value()) << text;
        EXPECT_EQ(design.json(), before) << text;
    }
    // The optional tells refusal from success, and its text is a second signal: it is empty when
    // the JSON parsed but was not an object. A caller must test has_value(), not whether the
    // message is empty.
    EXPECT_EQ(*design.applyJSON("[1]"), "") << "well-formed but no object";
    EXPECT_NE(design.json().find("\n  \"pages\""), std::string::npos) << "indented";
}

} // namespace
} // namespace Korvane
