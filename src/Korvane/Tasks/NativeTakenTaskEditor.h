// The sheet in which a task is created, changed and discussed.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The sheet in which a task is created, changed, ticked done, deleted, its checklist worked
// through and its comments read and written. It edits a working copy; nothing is sent before
// Save, Delete or Send. Read-only unless the board's `canEdit`; an assignee may still tick done.
// A refused save keeps the sheet and its draft. It reports once, just before it closes itself.
class NativeTakenTaskEditor : public QDialog {
    Q_OBJECT

public:
    NativeTakenTaskEditor(NativeTakenModel& model, TakenTaskContext context, L10n& l10n, QWidget* parent = nullptr);

    void setOnClose(std::function<void(std::optional<TakenTaskResult>)> onClose) { onClose_ = std::move(onClose); }

    const TakenTaskDraft& draft() const { return draft_; }
    const TakenTaskDraft& initial() const { return initial_; }
    bool readOnly() const { return readOnly_; }
    bool isMine() const { return isMine_; }
    bool busy() const { return busy_; }
    bool canSave() const;
    // Whether the sheet may be dismissed by Escape: no unsaved change, nothing running, no
    // comment added that the opener has not heard of.
    bool mayDismiss() const;
    const std::vector<TakenComment>& comments() const { return comments_; }
    const std::optional<std::string>& error() const { return error_; }

    QTextEdit* titleField() const { return title_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QWidget* checklist() const { return checklist_; }
    QCheckBox* doneSwitch() const { return done_; }
    QPlainTextEdit* commentField() const { return comment_; }
    QToolButton* sendButton() const { return send_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    void save();
    void cancel();
    void deleteTask();
    void addComment();
    void toggleChecklistLine(std::size_t index, bool done);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void toggleChoice(std::vector<std::string>& ids, const std::string& id);
    void refresh();
    void showDescription();
    void showComments();
    void finish(std::optional<TakenTaskResult> result);
    QString text(std::string_view key) const;

    NativeTakenModel& model_;
    TakenTaskContext context_;
    L10n& l10n_;
    std::function<void(std::optional<TakenTaskResult>)> onClose_;
    TakenTaskDraft initial_;
    TakenTaskDraft draft_;
    std::vector<TakenPerson> members_;
    bool readOnly_ = false;
    bool isMine_ = false;
    bool busy_ = false;
    bool editingText_ = false;
    bool finished_ = false;
    std::optional<std::string> error_;
    std::vector<TakenComment> comments_;

    QLabel* errorLabel_ = nullptr;
    QTextEdit* title_ = nullptr;
    QComboBox* column_ = nullptr;
    QCheckBox* deadline_ = nullptr;
    QDateEdit* date_ = nullptr;
    QComboBox* priority_ = nullptr;
    QListWidget* assignees_ = nullptr;
    QListWidget* labels_ = nullptr;
    QLabel* descriptionHeader_ = nullptr;
    QToolButton* descriptionMode_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLabel* descriptionCount_ = nullptr;
    QLabel* descriptionHint_ = nullptr;
    QWidget* checklist_ = nullptr;
    QVBoxLayout* checklistRows_ = nullptr;
    QWidget* editable_ = nullptr;
    QCheckBox* done_ = nullptr;
    QWidget* commentsSection_ = nullptr;
    QVBoxLayout* commentRows_ = nullptr;
    QPlainTextEdit* comment_ = nullptr;
    QToolButton* send_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace Korvane
