// The editor of one quiz question.

#pragma once

#include "Korvane/Admin/Content/Quiz/QuizQuestion.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <string>

namespace Korvane::Admin {

class NativeConfigurationFields;

// The editor of one quiz question: name, title, type, required, choices, the correct answer in the
// form of the type, free settings, moving it on its page and deleting it. It keeps no copy: every
// control reads the question through `value` and writes the whole question back through it at once,
// so the host's document is always current. `remove` and `move` (by -1 or +1) ask the host. Main thread.
class NativeQuizQuestionAuthor : public QWidget {
    Q_OBJECT

public:
    // A two-way binding to the question inside the host's document.
    struct Value {
        std::function<QuizQuestion()> read;
        std::function<void(QuizQuestion)> write;
    };

    NativeQuizQuestionAuthor(Value value, std::string language, std::function<void()> remove,
                             std::function<void(int)> move, bool canPrevious, bool canNext, L10n& l10n,
                             QWidget* parent = nullptr);

    // Redraws every control from the question as the host holds it now.
    void refresh();

Q_SIGNALS:
    // After every write: the host may redraw what shows the question elsewhere.
    void changed();
    void closeRequested();

private:
    QString text(std::string_view key) const;
    void store(QuizQuestion question, bool redraw);
    void buildChoices(const QuizQuestion& question);
    void buildAnswer(const QuizQuestion& question);

    Value value_;
    std::string language_;
    std::function<void()> remove_;
    std::function<void(int)> move_;
    L10n& l10n_;
    bool drawing_ = false;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* title_ = nullptr;
    QComboBox* type_ = nullptr;
    QCheckBox* required_ = nullptr;
    QWidget* choices_ = nullptr;
    QVBoxLayout* choiceRows_ = nullptr;
    QPushButton* addChoice_ = nullptr;
    QPushButton* createAnswer_ = nullptr;
    QWidget* answer_ = nullptr;
    QVBoxLayout* answerRows_ = nullptr;
    QToolButton* settingsToggle_ = nullptr;
    NativeConfigurationFields* settings_ = nullptr;
};

} // namespace Korvane::Admin
