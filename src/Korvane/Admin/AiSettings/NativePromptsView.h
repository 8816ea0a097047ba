// The console's prompts screen: the searchable prompt targets, each opening its editor sheet.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/AiSettings/NativePromptEditor.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane::Admin {

class AdminMessages;

// The routes "prompts" and "school-prompts": the searchable targets (organisation for board
// administrators, the selected school, its groups); a row opens the target's editor as a sheet,
// and its closing loads the list again. Main thread.
class NativePromptsView : public QWidget {
    Q_OBJECT
    // The console asks before leaving the route while this holds.
    Q_PROPERTY(bool unsavedEdits READ hasUnsavedEdits)

public:
    NativePromptsView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    void open(const std::string& identity);
    bool hasUnsavedEdits() const { return editor_ && !editor_->dirty().empty(); }
    bool loading() const { return loading_; }
    const std::vector<NativeAiPolicyTarget>& targets() const { return targets_; }
    // The target whose editor is open.
    std::optional<NativeAiPolicyTarget> selected() const;
    NativePromptEditor* editor() const { return editor_; }
    QListWidget* rows() const { return list_; }
    AdminMessages* messages() const { return messages_; }
    QPushButton* retryButton() const { return retry_; }
    QLineEdit* searchField() const { return search_; }

private:
    void refill();
    void sync();
    void editorClosed();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<NativeAiPolicyTarget> targets_;
    std::vector<std::size_t> shown_;
    bool loading_ = false;
    std::optional<std::string> loadError_;

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    AdminMessages* messages_ = nullptr;
    QLabel* empty_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<NativePromptEditor> editor_;
};

void registerPrompts(AdminConsoleDestination& console);

} // namespace Korvane::Admin
