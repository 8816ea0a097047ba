// The numbered rows of one file's net change in the change review.

#pragma once

#include "Korvane/Review/ChangesPanel.h"

#include "ToolsFiles/ChangeReviewRecords.h"

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace Korvane {

class ChangesModel;

// The hunks of one file's net change as numbered rows, painted lazily so a change of thousands of
// lines costs only what is on screen. Each hunk header carries its revert button (when the change
// is revertible); a line number opens the comment editor under its row.
class DiffView : public QWidget {
    Q_OBJECT

public:
    explicit DiffView(ChangesModel& model, QWidget* parent = nullptr);

    void setContent(std::vector<ToolsFiles::DiffHunk> hunks, ToolsFiles::NetFileChange change);

    // Opens the comment editor under row `line` of hunk `hunk`, emptying its text.
    void openComment(std::size_t hunk, std::size_t line);
    const std::optional<std::pair<std::size_t, std::size_t>>& commentLine() const { return commentLine_; }
    QPlainTextEdit* commentEditor() const { return editorText_; }
    // What is typed in the open editor, exactly as typed.
    std::string commentText() const;
    QPushButton* addCommentButton() const { return addButton_; }
    const std::vector<QToolButton*>& revertButtons() const { return revertButtons_; }
    // The row at a point of the view, as (hunk, row); none on a header or outside.
    std::optional<std::pair<std::size_t, std::size_t>> rowAt(QPoint point) const;
    // The top of a row in view coordinates.
    int rowTop(std::size_t hunk, std::size_t line) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Entry {
        std::size_t hunk;
        std::optional<std::size_t> row; // none: the hunk's header
        int top;
        int height;
    };

    void relayout();
    void addComment();
    void closeEditor();
    void translate();
    void placeRevertButtons();
    // Whether the editor's place names a row of the diff shown now.
    bool commentRowShown() const;
    int numberWidth() const;
    // The open editor's height for what is typed in it, its margins included.
    int editorHeight() const;
    // The hunk header's: the caption size of the monospaced face.
    QFont headerFont() const;

    ChangesModel& model_;
    std::vector<ToolsFiles::DiffHunk> hunks_;
    std::vector<std::vector<ChangesPanel::Row>> rows_;
    ToolsFiles::NetFileChange change_;
    std::vector<Entry> entries_;
    std::vector<QToolButton*> revertButtons_;
    std::optional<std::pair<std::size_t, std::size_t>> commentLine_;
    // The row whose line number the keyboard is on.
    std::optional<std::pair<std::size_t, std::size_t>> focusRow_;
    QWidget* editor_;
    QPlainTextEdit* editorText_;
    QPushButton* cancelButton_;
    QPushButton* addButton_;
    int contentWidth_ = 0;
};

} // namespace Korvane
