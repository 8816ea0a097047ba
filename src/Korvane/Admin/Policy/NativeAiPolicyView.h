// The console's AI policy screen: the searchable list of targets whose policy it opens for editing.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Policy/NativeAiPolicyEditor.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <optional>
#include <string>
#include <vector>

class QListWidgetItem;
class QProgressBar;

namespace Korvane::Admin {

// The console's AI policy screen: the organisation, the selected school, its groups and pupils,
// searched by title; a row opens the editor with the policies of the levels above. Main thread.
class NativeAiPolicyView : public QWidget {
    Q_OBJECT

public:
    NativeAiPolicyView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    bool loading() const { return loading_; }
    const std::vector<NativeAiPolicyTarget>& targets() const { return targets_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* rows() const { return rows_; }
    QLabel* errorLabel() const { return error_->textLabel(); }
    QLabel* emptyLabel() const { return empty_; }
    QProgressBar* progress() const { return progress_; }
    NativeAiPolicyEditor* editor() const { return editor_; }
    QLabel* titleLabel() const { return title_; }
    // Opens the editor for the visible row.
    void open(int row);
    // The rows to show: the loaded targets through the search and the user's roles, in order.
    std::vector<NativeAiPolicyTarget> visibleTargets() const;
    // A target's row: its title over its scope's label.
    QListWidgetItem* targetRow(const NativeAiPolicyTarget& target) const;

private:
    void showRows();
    void sync();

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<NativeAiPolicyTarget> targets_;
    std::vector<NativeAiPolicyTarget> shown_;
    bool loading_ = false;
    std::optional<std::string> loadError_;
    QLabel* title_ = nullptr;
    QLineEdit* search_ = nullptr;
    int generation_ = 0;
    QProgressBar* progress_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* rows_ = nullptr;
    NativeAiPolicyEditor* editor_ = nullptr;
};

// Registers the screen for the console's route "ai-beleid".
void registerAiPolicy(AdminConsoleDestination& console);

} // namespace Korvane::Admin
