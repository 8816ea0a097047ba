#pragma once

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace Korvane {
class L10n;
class NativeVideoExerciseView;
}

namespace Korvane::Admin {

// The author of a video's quiz: its title, pages and questions (title, required, choices), and a
// preview that runs the quiz in the video exercise sheet as a learner sees it, offered while the
// survey check passes. The host takes `document()` back when the author closes with Done.
class QuizAuthorView : public QDialog {
    Q_OBJECT

public:
    QuizAuthorView(QuizDocument document, std::string videoID, std::string database, L10n& l10n, QWidget* parent = nullptr);

    const QuizDocument& document() const { return edits_.document(); }
    QuizEdits& edits() { return edits_; }
    void addPage();
    void addQuestion(std::string_view type);
    NativeVideoExerciseView* preview();
    QPushButton* previewButton() const { return preview_; }

private:
    QString text(std::string_view key) const;
    void build();
    void sync();
    void showQuestion();
    void storeQuestion();

    QuizEdits edits_;
    std::string videoID_;
    std::string database_;
    L10n& l10n_;
    bool syncing_ = false;
    QLineEdit* title_ = nullptr;
    QListWidget* outline_ = nullptr;
    QComboBox* questionType_ = nullptr;
    QPushButton* addQuestion_ = nullptr;
    QPushButton* addPage_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QLineEdit* pageTitle_ = nullptr;
    QLineEdit* questionTitle_ = nullptr;
    QCheckBox* required_ = nullptr;
    QPlainTextEdit* choices_ = nullptr;
    QPushButton* preview_ = nullptr;
};

} // namespace Korvane::Admin
