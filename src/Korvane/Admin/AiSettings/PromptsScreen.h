// The console's prompts screen and the sheet that edits one target's prompts.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane::Admin {

// The sheet that edits one target's prompts: one text per audience with the text it inherits when
// emptied. A save sends only the changed prompts, after a question, and closes the sheet; a text over
// 100,000 bytes keeps Save disabled. With edits, Close and Escape ask before dropping them; while the
// model is busy neither closes it. Main thread.
class NativePromptEditor : public QDialog {
    Q_OBJECT

public:
    // `defaults` holds, per prompt key, the text that applies while the target's own is empty.
    NativePromptEditor(NativeAdminModel& model, AiPolicyTarget target, PromptTextsFallback defaults, L10n& l10n, QWidget* parent = nullptr);

    const AiPolicyTarget& target() const { return target_; }
    const std::set<std::string>& dirty() const { return dirty_; }
    QPlainTextEdit* editorFor(const std::string& key) const;
    QPushButton* saveButton() const { return save_; }
    QProgressBar* savingIndicator() const { return saving_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* confirmation() const { return confirm_; }
    QMessageBox* unsavedQuestion() const { return unsaved_; }
    void requestSave();
    // Closes the sheet, after the unsaved-changes question when it holds edits; nothing while busy.
    void requestClose();
    // Escape and the window's close button do what Close does.
    void reject() override;

private:
    void build();
    void sync();
    bool writable() const;
    void writeNow();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    AiPolicyTarget target_;
    PromptTextsFallback defaults_;
    std::map<std::string, std::string, std::less<>> values_;
    std::set<std::string> dirty_;
    QWidget* detail_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saving_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* confirm_ = nullptr;
    QMessageBox* unsaved_ = nullptr;
    std::map<std::string, QPlainTextEdit*> editors_;
};

// The routes "prompts" and "school-prompts": the searchable targets (organisation for board
// administrators, the selected school, its groups); a row opens the target's editor as a sheet,
// and its closing loads the list again. Main thread.
class PromptsScreen : public QWidget {
    Q_OBJECT
    // The console asks before leaving the route while this holds.
    Q_PROPERTY(bool unsavedEdits READ hasUnsavedEdits)

public:
    PromptsScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    void open(const std::string& identity);
    bool hasUnsavedEdits() const { return editor_ && !editor_->dirty().empty(); }
    bool loading() const { return loading_; }
    const std::vector<AiPolicyTarget>& targets() const { return targets_; }
    // The target whose editor is open.
    std::optional<AiPolicyTarget> selected() const;
    NativePromptEditor* editor() const { return editor_; }
    QListWidget* rows() const { return list_; }
    QPushButton* retryButton() const { return retry_; }
    QLineEdit* searchField() const { return search_; }

private:
    void refill();
    void sync();
    void editorClosed();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<AiPolicyTarget> targets_;
    std::vector<std::size_t> shown_;
    bool loading_ = false;
    std::optional<std::string> loadError_;

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<NativePromptEditor> editor_;
};

void registerPrompts(AdminConsoleDestination& console);

} // namespace Korvane::Admin
