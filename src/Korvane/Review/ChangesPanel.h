// One chat's change review panel.

#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class ChangesModel;
class DiffView;

// One chat's change review: the scope menu, refresh and revert-all, the summary, the changed files
// with their filter beside the selected file's diff, the collected comments and the message bar.
// Keys "j" and "k" move the selection. Every control is disabled while the model is busy.
class ChangesPanel : public QWidget {
    Q_OBJECT

public:
    // One displayed line of a hunk.
    struct Row {
        char kind = ' '; // '+', '-' or ' '
        std::optional<std::int64_t> old;
        std::optional<std::int64_t> updated; // the line's number in the new text
        std::string text;

        // The number that names the row: the new one, else the old one, else 0.
        std::int64_t number() const { return updated.value_or(old.value_or(0)); }
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The numbered rows of a hunk's lines, counting from its old and new starts.
    static std::vector<Row> rows(std::int64_t oldStart, std::int64_t newStart, const std::vector<std::string>& lines);

    explicit ChangesPanel(ChangesModel& model, QWidget* parent = nullptr);

    QComboBox* scopeMenu() const { return scope_; }
    QPushButton* revertAllButton() const { return revertAll_; }
    QLabel* summaryLabel() const { return summary_; }
    QLineEdit* filterField() const { return filter_; }
    QListWidget* fileList() const { return files_; }
    QPushButton* revertFileButton() const { return revertFile_; }
    DiffView* diffView() const { return diff_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* sendFeedbackButton() const { return send_; }
    QWidget* feedbackSection() const { return feedback_; }
    QStackedWidget* mainArea() const { return main_; }

    // Reverts the filtered revertible files, trashing created ones, as the dialog's confirm does.
    void confirmRevertAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshDetail();
    void refreshFeedback();
    bool moveSelection(int step);
    void askRevertAll();

    ChangesModel& model_;
    QWidget* content_;
    QComboBox* scope_;
    QToolButton* refresh_;
    QPushButton* revertAll_;
    QLabel* summary_;
    QStackedWidget* main_;
    QLineEdit* filter_;
    QListWidget* files_;
    QLabel* detailPath_;
    QPushButton* revertFile_;
    QLabel* revertedNote_;
    QStackedWidget* detailArea_;
    QScrollArea* scroll_;
    DiffView* diff_;
    QWidget* feedback_;
    QVBoxLayout* feedbackLayout_;
    QPushButton* send_;
    QWidget* messageBar_;
    QLabel* message_;
    QPushButton* undo_;
    bool updating_ = false;
    // What the diff shows, so a model change that keeps the detail keeps the open editor.
    std::string shownDetail_;
};

} // namespace Korvane
