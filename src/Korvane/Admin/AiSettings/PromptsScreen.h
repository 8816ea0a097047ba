#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

// The routes "prompts" and "school-prompts": the searchable targets (organisation for board
// administrators, the selected school, its groups) and the editor of the chosen one, one text per
// audience with the text it inherits when emptied. A save sends only the changed prompts, after a
// question; a text over 100,000 bytes keeps Save disabled. Main thread.
class PromptsScreen : public QWidget {
    Q_OBJECT
    // The console asks before leaving the route while this holds.
    Q_PROPERTY(bool unsavedEdits READ hasUnsavedEdits)

public:
    PromptsScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    void open(const std::string& identity);
    void requestSave();
    // Closes the open target, after the unsaved-changes question when it holds edits; the list reloads.
    void requestClose();
    bool hasUnsavedEdits() const { return !dirty_.empty(); }
    bool loading() const { return loading_; }
    const std::vector<AiPolicyTarget>& targets() const { return targets_; }
    const std::optional<AiPolicyTarget>& selected() const { return selected_; }
    const std::set<std::string>& dirty() const { return dirty_; }
    QListWidget* rows() const { return list_; }
    QPlainTextEdit* editorFor(const std::string& key) const;
    QPushButton* saveButton() const { return save_; }
    QMessageBox* confirmation() const { return confirm_; }
    QMessageBox* unsavedQuestion() const { return unsaved_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* retryButton() const { return retry_; }
    QLineEdit* searchField() const { return search_; }

private:
    void refill();
    void rebuild();
    void sync();
    bool writable() const;
    void writeNow();
    void closeEditor();
    void markOpenRow();
    // Runs `leave` at once without edits, else after the unsaved-changes question's "Close".
    void askToDrop(std::function<void()> leave);
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<AiPolicyTarget> targets_;
    std::vector<std::size_t> shown_;
    std::optional<AiPolicyTarget> selected_;
    std::map<std::string, std::string, std::less<>> values_;
    std::set<std::string> dirty_;
    bool loading_ = false;
    std::optional<std::string> loadError_;

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QMessageBox* confirm_ = nullptr;
    QMessageBox* unsaved_ = nullptr;
    std::map<std::string, QPlainTextEdit*> editors_;
};

void registerPrompts(AdminConsoleDestination& console);

} // namespace Korvane::Admin
