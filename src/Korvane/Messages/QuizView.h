// The quiz under an answer.

#pragma once

#include "Korvane/Messages/QuizForm.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QPushButton;

namespace Korvane {

class FormulaImages;
class MarkdownTextView;

// A quiz under an answer: its title and description, one box per question with the control of
// the question's kind, and a submit button, or, once answers were sent, the answers read-only.
// Its texts, choices included, are drawn as answer text: inline Markdown and typeset formulas.
class QuizView : public QWidget {
    Q_OBJECT
public:
    QuizView(NativeQuiz quiz, std::optional<QuizAnswers> savedAnswers, bool disabled,
             std::function<void(const QuizAnswers&)> submit, QWidget* parent = nullptr, FormulaImages* formulas = nullptr);

    const QuizForm& form() const { return m_form; }
    QPushButton* submitButton() const { return m_submit; }

    // Blocks or frees all input; the answers entered so far stay.
    void setInputDisabled(bool disabled);
    bool inputDisabled() const { return m_disabled; }

private:
    // How a quiz text is drawn.
    struct Look {
        double scale = 1;
        bool bold = false;
        bool secondary = false;
        // A choice's label, which greys with its control.
        bool control = false;
        // Plain text after the formatted text: a required question's mark.
        QString suffix{};

        static Look heading(double scale, QString suffix = {});
        static Look secondaryText();
        static Look choice();
    };
    // A quiz text drawn into its own view, written again once its formulas are typeset.
    struct Formatted {
        QPointer<MarkdownTextView> view;
        QString text;
        QFont font;
        Look look;
        bool pending = false;
    };

    MarkdownTextView* quizMathText(const QString& text, QWidget* parent, Look look);
    void write(Formatted& formatted);
    void rewritePendingFormulas();
    // A radio button or check box whose label is the choice as formatted text.
    QWidget* choiceRow(QAbstractButton* button, const QString& choice, QWidget* parent);
    QWidget* questionBox(const NativeQuiz::Question& question);
    void refresh();
    void changeEvent(QEvent* event) override;

    QuizForm m_form;
    bool m_disabled;
    std::function<void(const QuizAnswers&)> m_onSubmit;
    FormulaImages* m_formulas;
    std::vector<Formatted> m_texts;
    std::vector<QPointer<QWidget>> m_menus;
    // Each interface text of the view set again in the current language.
    std::vector<std::function<void()>> m_retranslations;
    QPushButton* m_submit = nullptr;
    bool m_rewriteQueued = false;
    bool m_restyleQueued = false;
};

} // namespace Korvane
