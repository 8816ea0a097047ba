// The console's AI policy screen, with the sheet that edits one target's policy.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;
class QStyledItemDelegate;

namespace Korvane::Admin {

class PolicyAccessControls;
class PolicyAlertThemes;

// The editor of one target's AI policy, opened as a sheet by the policy screen: switches, tool
// settings, limits and texts from the resource "AiPolicyFields", options a level above blocks
// disabled, saved through the console's model. Main thread.
class AiPolicyEditor : public QDialog {
    Q_OBJECT

public:
    AiPolicyEditor(NativeAdminModel& model, AiPolicyTarget target, std::vector<PolicyMap> ancestors, L10n& l10n,
                   QWidget* parent = nullptr);

    const PolicyMap& policy() const { return policy_; }
    bool dirty() const { return dirty_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* savingBar() const { return saving_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* errorLabel() const;
    // The control of a field by its key, for tests and the window.
    QWidget* fieldControl(const std::string& key) const;
    PolicyAlertThemes* alertThemes() const { return themes_; }
    PolicyAccessControls* accessControls() const { return access_; }
    // True while any typed limit is not a whole number from 0.
    bool hasInvalidNumberInput() const;
    void save();
    // Closes at once when nothing changed; asks first otherwise. Refused while the model is busy.
    void requestClose();
    void reject() override;

Q_SIGNALS:
    void closeQuestionShown();

private:
    void load();
    void build();
    QWidget* fieldRow(const AiPolicyField& field, QWidget* parent);
    void write(const std::string& key, const std::optional<DesktopCore::AnyValue>& value);
    void sync();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    AiPolicyTarget target_;
    std::vector<PolicyMap> ancestors_;
    L10n& l10n_;
    PolicyMap policy_;
    std::vector<AiPolicyField> fields_;
    std::map<std::string, std::string> numberInputs_;
    bool dirty_ = false;
    bool closing_ = false;
    std::map<std::string, QWidget*> controls_;
    std::vector<std::function<void()>> lockUpdates_;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saving_ = nullptr;
    QPushButton* close_ = nullptr;
    PolicyAlertThemes* themes_ = nullptr;
    PolicyAccessControls* access_ = nullptr;
};

// The console's AI policy screen: the organisation, the selected school, its groups and pupils,
// searched by title; a row opens the editor with the policies of the levels above. Main thread.
class AiPolicyScreen : public QWidget {
    Q_OBJECT

public:
    AiPolicyScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    bool loading() const { return loading_; }
    const std::vector<AiPolicyTarget>& targets() const { return targets_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* rows() const { return rows_; }
    QLabel* errorLabel() const { return error_->textLabel(); }
    QLabel* emptyLabel() const { return empty_; }
    QProgressBar* progress() const { return progress_; }
    AiPolicyEditor* editor() const { return editor_; }
    // Opens the editor for the visible row.
    void open(int row);

private:
    void showRows();
    void sync();

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<AiPolicyTarget> targets_;
    std::vector<AiPolicyTarget> shown_;
    bool loading_ = false;
    std::optional<std::string> loadError_;
    QLineEdit* search_ = nullptr;
    int generation_ = 0;
    QProgressBar* progress_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* rows_ = nullptr;
    AiPolicyEditor* editor_ = nullptr;
};

// The delegate of the policy target lists: the title and, below it, the level (item data Qt::UserRole).
QStyledItemDelegate* makePolicyTargetDelegate(QObject* parent);

// The editor's fields: the resource "AiPolicyFields", read once per run; empty when missing or malformed.
const std::vector<AiPolicyField>& aiPolicyFields();

// Registers the screen for the console's route "ai-beleid".
void registerAiPolicy(AdminConsoleDestination& console);

} // namespace Korvane::Admin
