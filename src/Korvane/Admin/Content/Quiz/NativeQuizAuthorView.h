// The author of a video's quiz, inside the video editor.

#pragma once

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <set>

namespace Korvane {
class L10n;
class NativeVideoExerciseView;
}

namespace Korvane::Admin {

class NativeConfigurationFields;
class NativeQuizQuestionAuthor;

// The author of a video's quiz, embedded in the video editor's processing section: language, title,
// description, a preview offered while the survey check passes, the free settings, one collapsible
// section per page with its questions, and an add-page button. A question opens in its own sheet.
// The author keeps no copy: every edit is handed to the host at once through `documentChanged`.
// Main thread.
class NativeQuizAuthorView : public QWidget {
    Q_OBJECT

public:
    NativeQuizAuthorView(QuizDocument document, L10n& l10n, QWidget* parent = nullptr);

    const QuizDocument& document() const { return edits_.document(); }
    const QuizEdits& edits() const { return edits_; }
    // The host replaced the whole document (a translation): the language stays, the sheet goes.
    void setDocument(QuizDocument document);
    // The editing operations on the bound document, in the editing language; each shows its result.
    // Typing in the author's own fields writes through the helper without a rebuild under the cursor.
    std::vector<DesktopCore::AnyValue::Map> pages() const { return edits_.pages(); }
    std::string fieldText(std::string_view key) const { return edits_.fieldText(key); }
    void setFieldText(std::string_view key, std::string_view text);
    QuizDocument settings() const { return edits_.settings(); }
    void settings(const QuizDocument& settings);
    std::string pageTitle(int page) const { return edits_.pageTitle(page); }
    void setPageTitle(int page, std::string_view text);
    void addPage();
    void removePage(int page);
    void movePage(int page, int delta);
    void addQuestion(std::string_view type, int page);
    void removeQuestion(int page, int question);
    void moveQuestion(int page, int question, int delta);
    DesktopCore::AnyValue::Map question(int page, int question) const { return edits_.question(page, question); }
    void setQuestion(int page, int question, DesktopCore::AnyValue::Map map);
    void updatePage(int page, const std::function<void(DesktopCore::AnyValue::Map&)>& change);
    void selectQuestion(int page, int question);
    void setLanguage(const std::string& language);
    // Opens the preview sheet; none while the document fails the survey check.
    NativeVideoExerciseView* preview();
    NativeVideoExerciseView* previewSheet() const;
    QPushButton* previewButton() const { return preview_; }
    QPushButton* addPageButton() const { return addPage_; }
    // The page's section (its header toggles it), none for a page that does not exist.
    QWidget* pageSection(int page) const;
    // The sheet of the selected question and its editor; none while no question is selected.
    QDialog* questionSheet() const { return sheet_.data(); }
    NativeQuizQuestionAuthor* questionEditor() const;

Q_SIGNALS:
    void documentChanged(const QuizDocument& document);

private:
    QString text(std::string_view key) const;
    void build();
    // Everything from the document: the fields not being typed in, the sections, the sheet.
    void refresh();
    void refreshLater();
    void rebuildPages();
    QWidget* makePage(int page, const DesktopCore::AnyValue::Map& map);
    void showSheet();
    void closeSheet();
    void bindEdits();

    QuizEdits edits_;
    L10n& l10n_;
    bool syncing_ = false;
    QComboBox* language_ = nullptr;
    QPlainTextEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QPushButton* preview_ = nullptr;
    QToolButton* settingsToggle_ = nullptr;
    NativeConfigurationFields* settings_ = nullptr;
    QVBoxLayout* pages_ = nullptr;
    QPushButton* addPage_ = nullptr;
    // Open page sections, by index as the sections are identified.
    std::set<int> expanded_;
    QPointer<QDialog> sheet_;
    QPointer<NativeQuizQuestionAuthor> questionEditor_;
    std::optional<QuestionSelection> sheetFor_;
    QPointer<NativeVideoExerciseView> previewSheet_;
};

} // namespace Korvane::Admin
