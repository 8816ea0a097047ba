// One approved folder's command safety settings.

#pragma once

#include "ToolsCommands/FolderCommandSettings.h"

#include "DesktopAgent/Commands/CommandAdminPolicy.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace ToolsCommands {
class CommandManager;
}

namespace Korvane {

// One approved folder's command safety settings: the approval mode, the sandbox, network and
// package-install switches and the saved rules. Every change is saved at once through the command
// manager, checked against the organisation's policy; a refused change leaves the stored value
// shown with the save error under the form.
class CommandSettingsForm : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        std::shared_ptr<ToolsCommands::CommandManager> commands;
        std::shared_ptr<DesktopAgent::RuntimeStore> store;
        DesktopAgent::AccountScope account;
        // The policy in force; read at every drawing and every save.
        std::function<DesktopAgent::CommandAdminPolicy()> policy;
        // Runs work away from the main thread; none runs it on the command manager's settings executor.
        std::function<void(std::function<void()> work)> background;
    };

    CommandSettingsForm(Environment environment, std::string folder, QWidget* parent = nullptr);

    // The policy changed: draw again, reload nothing.
    void policyChanged();

    const std::optional<DesktopAgent::CommandWorkspaceSettings>& settings() const { return settings_; }
    // The message under the form, in the interface language.
    std::optional<std::string> error() const;
    QRadioButton* modeButton(DesktopAgent::CommandApprovalMode mode) const;
    QCheckBox* sandboxToggle() const { return useSandbox_; }
    QCheckBox* networkToggle() const { return network_; }
    QCheckBox* packagesToggle() const { return packages_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* noticeLabel() const { return notice_; }

Q_SIGNALS:
    // A load, save or removal came back.
    void settled();

private:
    void load();
    void save(DesktopAgent::CommandSettingsPatch patch);
    void removeRule(const std::string& id);
    void translate();
    void refresh();
    template <class Work, class Then> void inBackground(Work work, Then then);

    Environment environment_;
    std::string folder_;
    std::optional<DesktopAgent::CommandWorkspaceSettings> settings_;
    std::optional<DesktopAgent::SandboxInfo> sandbox_;
    // The key of the message under the form, so that it is worded anew when the language changes.
    std::optional<std::string> errorKey_;
    QLabel* notice_;
    QWidget* spinner_;
    QWidget* controls_;
    QButtonGroup* modes_;
    std::vector<QLabel*> modeDescriptions_;
    QCheckBox* useSandbox_;
    QCheckBox* network_;
    QCheckBox* packages_;
    QLabel* rulesTitle_;
    QLabel* rulesEmpty_;
    QVBoxLayout* rules_;
    QLabel* errorLabel_;
    bool updating_ = false;
};

} // namespace Korvane
