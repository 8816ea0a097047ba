// The quiz under an answer.

#pragma once

#include "Korvane/Messages/QuizForm.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace Korvane {

// A quiz under an answer: its title and description, one box per question with the control of
// the question's kind, and a submit button, or, once answers were sent, the answers read-only.
class QuizView : public QWidget {
    Q_OBJECT
public:
    QuizView(NativeQuiz quiz, std::optional<QuizAnswers> saved, bool disabled,
             std::function<void(const QuizAnswers&)> submit, QWidget* parent = nullptr);

    const QuizForm& form() const { return m_form; }
    QPushButton* submitButton() const { return m_submit; }

private:
    QWidget* questionBox(const NativeQuiz::Question& question);
    void refresh();

    QuizForm m_form;
    bool m_disabled;
    std::function<void(const QuizAnswers&)> m_onSubmit;
    QPushButton* m_submit = nullptr;
};

} // namespace Korvane
