#pragma once

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

namespace Korvane {
class L10n;
class NativeVideoExerciseView;
}

namespace Korvane::Admin {

class ConfigurationFields;
class NativeAdminModel;
class QuizQuestionEditor;

// The author of a video's quiz: its title, description, settings, pages and questions (each in the
// question editor, with its correct answer), per language, and a preview that runs the quiz in the video exercise sheet as a learner sees it, offered while the
// survey check passes. The host takes `document()` back when the author closes with Done.
class QuizAuthorView : public QDialog {
    Q_OBJECT

public:
    QuizAuthorView(QuizDocument document, L10n& l10n, QWidget* parent = nullptr);

    const QuizDocument& document() const { return edits_.document(); }
    QuizEdits& edits() { return edits_; }
    void addPage();
    void addQuestion(std::string_view type);
    NativeVideoExerciseView* preview();
    QPushButton* previewButton() const { return preview_; }
    // The editor of the selected question; none while no question is selected.
    QuizQuestionEditor* questionEditor() const { return questionEditor_; }
    void selectQuestion(int page, int question);
    void setLanguage(const std::string& language);
    // Offers machine translation of the whole quiz through the model; without it there is none.
    void offerTranslation(NativeAdminModel& model);
    void translate();
    QPushButton* translateButton() const { return translate_; }
    QString errorText() const;

Q_SIGNALS:
    // Every edit, as it happens: the host stores the document at once.
    void documentChanged(const QuizDocument& document);

private:
    QString text(std::string_view key) const;
    void build();
    void sync();
    void showQuestion();
    void openQuestionEditor();

    QuizEdits edits_;
    L10n& l10n_;
    bool syncing_ = false;
    QComboBox* language_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QToolButton* settingsToggle_ = nullptr;
    ConfigurationFields* settings_ = nullptr;
    QListWidget* outline_ = nullptr;
    QComboBox* questionType_ = nullptr;
    QPushButton* addQuestion_ = nullptr;
    QPushButton* addPage_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QLineEdit* pageTitle_ = nullptr;
    QVBoxLayout* questionArea_ = nullptr;
    QuizQuestionEditor* questionEditor_ = nullptr;
    std::optional<QuizSelection> editing_;
    QPushButton* preview_ = nullptr;
    QPushButton* translate_ = nullptr;
    QLabel* error_ = nullptr;
    NativeAdminModel* model_ = nullptr;
    bool translating_ = false;
};

} // namespace Korvane::Admin
