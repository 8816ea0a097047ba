/*
 * Exercises QuizForm as a user would fill it in: a small quiz is built, answers are set by
 * question name, and the form is asked what it shows and whether it may be submitted. Passing
 * saved answers to the constructor puts the form in a closed state in which later input has no
 * effect on what is shown. Without them, submission depends on the required questions and on the
 * disabled flag handed to canSubmit.
 */
#include "Korvane/Messages/QuizForm.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

// Puts the questions on a single page, p1. The page title is optional so that a missing title can
// be told from an empty one.
NativeQuiz quiz(std::vector<NativeQuiz::Question> questions, std::optional<std::string> title = "Quiz",
                std::optional<std::string> pageTitle = std::nullopt)
{
    NativeQuiz q;
    q.title = std::move(title);
    q.pages.push_back({"p1", std::move(pageTitle), std::move(questions)});
    return q;
}

// Choices A and B are given whatever the type, so text or rating questions carry them too.
NativeQuiz::Question question(std::string name, std::string type, bool required)
{
    return {std::move(name), std::move(type), "Title", required, std::vector<std::string>{"A", "B"}};
}

TEST(QuizFormTest, ChecksBoxesInOrderAndKeepsEmptyLists)
{
    QuizForm form(quiz({question("q", "checkbox", true)}), std::nullopt);
    form.setChoice("q", "B", true);
    form.setChoice("q", "A", true);
    form.setChoice("q", "B", false);
    // B was ticked first and then cleared, so A alone remains. Ticking B again gives A, B; the
    // list follows the question's choices and not the order of clicks.
    EXPECT_EQ(*form.answers().at("q").choicesValue(), (QuizAnswer::Choices{"A"}));
    form.setChoice("q", "B", true);
    EXPECT_EQ(*form.answers().at("q").choicesValue(), (QuizAnswer::Choices{"A", "B"}));
    EXPECT_TRUE(form.canSubmit(false));
    form.setChoice("q", "A", false);
    form.setChoice("q", "B", false);
    // Clearing the last box leaves an empty list under the question's name instead of removing the
    // entry, or at would throw here. A required question with such a list still counts as
    // unanswered.
    EXPECT_TRUE(form.answers().at("q").choicesValue()->empty());
    EXPECT_FALSE(form.canSubmit(false));
}

TEST(QuizFormTest, SubmitsOnlyWhenRequiredQuestionsHaveRealAnswers)
{
    struct Case {
        const char* name;
        std::vector<NativeQuiz::Question> questions;
        std::function<void(QuizForm&)> fill;
        bool disabled;
        bool submittable;
    };
    // Emptiness is judged by content: spaces and line breaks are no answer, and neither is a
    // dropdown set back to the empty string, but a boolean false is. A quiz without questions
    // cannot be submitted, although nothing required is missing.
    const std::vector<Case> cases = {
        {"no questions", {}, [](QuizForm&) {}, false, false},
        {"required text of spaces", {question("t", "text", true)}, [](QuizForm& f) { f.setText("t", " \n "); }, false, false},
        {"required text", {question("t", "text", true)}, [](QuizForm& f) { f.setText("t", "x"); }, false, true},
        {"optional left empty", {question("t", "text", false)}, [](QuizForm&) {}, false, true},
        {"dropdown back to none", {question("d", "dropdown", true)}, [](QuizForm& f) { f.setText("d", "A"); f.setText("d", ""); }, false, false},
        {"boolean false counts", {question("b", "boolean", true)}, [](QuizForm& f) { f.setBoolean("b", false); }, false, true},
        {"rating", {question("r", "rating", true)}, [](QuizForm& f) { f.setRating("r", 4); }, false, true},
        {"disabled", {question("r", "rating", true)}, [](QuizForm& f) { f.setRating("r", 4); }, true, false},
    };
    for (const Case& c : cases) {
        QuizForm form(quiz(c.questions), std::nullopt);
        c.fill(form);
        EXPECT_EQ(form.canSubmit(c.disabled), c.submittable) << c.name;
    }
}

TEST(QuizFormTest, SavedAnswersAreShownAndCloseTheForm)
{
    QuizAnswers saved{{"q", QuizAnswer::text("B")}};
    QuizForm form(quiz({question("q", "radiogroup", true)}), saved);
    EXPECT_EQ(form.shownText("q"), "B");
    // The saved B must survive this call, as the next line checks.
    form.setText("q", "A");
    EXPECT_EQ(form.shownText("q"), "B");
    EXPECT_FALSE(form.showsRequiredMark(form.quiz().pages[0].elements[0]));
    EXPECT_FALSE(form.canSubmit(false));
    QuizForm open(quiz({question("q", "radiogroup", true)}), std::nullopt);
    EXPECT_TRUE(open.showsRequiredMark(open.quiz().pages[0].elements[0]));
    // A boolean stored under a radio question has no text form, so the shown text is empty instead
    // of "true".
    open.setBoolean("q", true);
    EXPECT_EQ(open.shownText("q"), "");
}

TEST(QuizFormTest, PageTitlesDifferentFromTheQuizTitleShow)
{
    const std::tuple<std::optional<std::string>, std::optional<std::string>, bool> cases[] = {
        {"Quiz", "Quiz", false}, {"Quiz", "quiz", true}, {std::nullopt, "Page", true}, {"Quiz", "", false}, {"Quiz", std::nullopt, false},
    };
    // The comparison is case-sensitive, so "quiz" shows under "Quiz". An empty or missing page
    // title stays hidden, while a page title without any quiz title shows.
    for (const auto& [title, pageTitle, shown] : cases) {
        QuizForm form(quiz({}, title, pageTitle), std::nullopt);
        EXPECT_EQ(form.showsPageTitle(form.quiz().pages[0]), shown) << pageTitle.value_or("none");
    }
}

} // namespace
} // namespace Korvane
