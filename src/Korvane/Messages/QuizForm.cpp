// The quiz view's rules on shown answers, choices and sending.

#include "Korvane/Messages/QuizForm.h"

#include <algorithm>

namespace Korvane {

// Holds a quiz with two sets of answers: those being filled in, and those saved earlier, if there
// are any. The setters write only to the first set, while shownAnswer, and with it shownText and
// isChecked, reads the saved set whenever it exists. Saved answers therefore make the form
// read-only in effect: edits do not show, required marks vanish and canSubmit stays false.
QuizForm::QuizForm(NativeQuiz quiz, std::optional<QuizAnswers> savedAnswers) : m_quiz(std::move(quiz)), m_savedAnswers(std::move(savedAnswers)) {}

const QuizAnswer* QuizForm::shownAnswer(const std::string& question) const
{
    const QuizAnswers& source = m_savedAnswers ? *m_savedAnswers : m_answers;
    const auto it = source.find(question);
    return it == source.end() ? nullptr : &it->second;
}

// An answer of another kind, such as a rating, gives an empty string just as a missing answer
// does.
std::string QuizForm::shownText(const std::string& question) const
{
    const QuizAnswer* answer = shownAnswer(question);
    const std::string* text = answer ? answer->textValue() : nullptr;
    return text ? *text : std::string();
}

bool QuizForm::isChecked(const std::string& question, const std::string& choice) const
{
    const QuizAnswer* answer = shownAnswer(question);
    const QuizAnswer::Choices* choices = answer ? answer->choicesValue() : nullptr;
    return choices && std::find(choices->begin(), choices->end(), choice) != choices->end();
}

void QuizForm::setText(const std::string& question, std::string text)
{
    m_answers.insert_or_assign(question, QuizAnswer::text(std::move(text)));
}

void QuizForm::setBoolean(const std::string& question, bool value)
{
    m_answers.insert_or_assign(question, QuizAnswer::boolean(value));
}

void QuizForm::setRating(const std::string& question, int value)
{
    m_answers.insert_or_assign(question, QuizAnswer::rating(value));
}

// Starts from the choices in m_answers, or from none when the question has no answer or one of
// another kind.
void QuizForm::setChoice(const std::string& question, const std::string& choice, bool on)
{
    QuizAnswer::Choices choices;
    if (const auto it = m_answers.find(question); it != m_answers.end())
        if (const QuizAnswer::Choices* current = it->second.choicesValue())
            choices = *current;
    // Removing first keeps a choice from being listed twice; switching on A in [A, B] gives [B,
    // A]. Switching off the last one stores an empty list and does not remove the answer.
    std::erase(choices, choice);
    if (on)
        choices.push_back(choice);
    m_answers.insert_or_assign(question, QuizAnswer::choices(std::move(choices)));
}

// Completeness is judged on the answers being filled in, and is asked only when no saved answers
// exist.
bool QuizForm::canSubmit(bool disabled) const
{
    return !disabled && !m_savedAnswers && m_quiz.isComplete(m_answers);
}

bool QuizForm::showsRequiredMark(const NativeQuiz::Question& question) const
{
    return question.isRequired.value_or(false) && !m_savedAnswers;
}

bool QuizForm::showsPageTitle(const NativeQuiz::Page& page) const
{
    // A page title equal to the quiz's own is left out, so the same heading does not appear twice.
    return page.title && !page.title->empty() && (!m_quiz.title || *page.title != *m_quiz.title);
}

} // namespace Korvane
