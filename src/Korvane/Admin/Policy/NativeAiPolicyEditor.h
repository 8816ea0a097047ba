// The sheet that edits one target's AI policy, and the fields it offers.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QProgressBar;

namespace Korvane::Admin {

class NativePolicyAccessControls;
class NativePolicyAlerts;

// The editor of one target's AI policy, opened as a sheet by the policy screen: switches, tool
// settings, limits and texts from the resource "AiPolicyFields", options a level above blocks
// disabled, saved through the console's model. Main thread.
class NativeAiPolicyEditor : public QDialog {
    Q_OBJECT

public:
    NativeAiPolicyEditor(NativeAdminModel& model, NativeAiPolicyTarget target, std::vector<PolicyMap> ancestors, L10n& l10n,
                         QWidget* parent = nullptr);

    const PolicyMap& policy() const { return policy_; }
    bool dirty() const { return dirty_; }
    // The text typed into each limit field, by its key; a stored limit is prefilled on load.
    const std::map<std::string, std::string>& numberInputs() const { return numberInputs_; }
    // True while the unsaved-changes question is shown.
    bool confirmClose() const { return confirmClose_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* savingBar() const { return saving_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* errorLabel() const;
    // The control of a field by its key, for tests and the window.
    QWidget* fieldControl(const std::string& key) const;
    NativePolicyAlerts* alertThemes() const { return themes_; }
    NativePolicyAccessControls* accessControls() const { return access_; }
    // True while any typed limit is not a whole number from 0.
    bool hasInvalidNumberInput() const;
    void save();
    // Closes at once when nothing changed; asks first otherwise (`confirmClose`). Refused while the model is busy.
    void requestClose();
    // Escape and the window's close: closes only when nothing changed and no save runs.
    void reject() override;

Q_SIGNALS:
    void closeQuestionShown();

private:
    void load();
    void build();
    QWidget* fieldRow(const NativeAiPolicyField& field, QWidget* parent);
    void write(const std::string& key, const std::optional<DesktopCore::AnyValue>& value);
    void sync();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    NativeAiPolicyTarget target_;
    std::vector<PolicyMap> ancestors_;
    L10n& l10n_;
    PolicyMap policy_;
    std::vector<NativeAiPolicyField> fields_;
    std::map<std::string, std::string> numberInputs_;
    bool dirty_ = false;
    bool confirmClose_ = false;
    bool closing_ = false;
    std::map<std::string, QWidget*> controls_;
    std::vector<std::function<void()>> lockUpdates_;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saving_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* unsaved_ = nullptr;
    NativePolicyAlerts* themes_ = nullptr;
    NativePolicyAccessControls* access_ = nullptr;
};

// The editor's fields: the resource "AiPolicyFields", read once per run; empty when missing or malformed.
const std::vector<NativeAiPolicyField>& aiPolicyFields();

} // namespace Korvane::Admin
