// The answers a quiz under an answer collects, and its rules.

#pragma once

#include "Korvane/Quizzes/NativeQuiz.h"

#include <optional>
#include <string>

namespace Korvane {

// The answers a quiz view collects, and its rules: which answer a control shows, how check boxes
// change a choices answer, when the quiz may be sent and which titles and marks are shown.
class QuizForm {
public:
    QuizForm(NativeQuiz quiz, std::optional<QuizAnswers> savedAnswers);

    const NativeQuiz& quiz() const { return m_quiz; }
    const QuizAnswers& answers() const { return m_answers; }
    bool isSubmitted() const { return m_savedAnswers.has_value(); }

    // What a control shows: the saved answer once submitted, else the one entered.
    const QuizAnswer* shownAnswer(const std::string& question) const;
    // The text of a text answer; empty for none or another kind.
    std::string shownText(const std::string& question) const;
    bool isChecked(const std::string& question, const std::string& choice) const;

    void setText(const std::string& question, std::string text);
    void setBoolean(const std::string& question, bool value);
    void setRating(const std::string& question, int value);
    // Removes every occurrence of the choice and appends it when switched on; an empty list stays.
    void setChoice(const std::string& question, const std::string& choice, bool on);

    // The text answer the radio group, the pop-up menu and the text field read and write: the
    // shown text answer's text, empty for none or another kind; writing stores it, empty included.
    struct TextAnswerBinding {
        QuizForm* form;
        std::string question;
        std::string read() const { return form->shownText(question); }
        void write(std::string text) const { form->setText(question, std::move(text)); }
    };
    TextAnswerBinding textAnswerBinding(const std::string& question) { return {this, question}; }

    bool canSubmit(bool disabled) const;
    bool showsRequiredMark(const NativeQuiz::Question& question) const;
    bool showsPageTitle(const NativeQuiz::Page& page) const;

private:
    NativeQuiz m_quiz;
    std::optional<QuizAnswers> m_savedAnswers;
    QuizAnswers m_answers;
};

} // namespace Korvane
