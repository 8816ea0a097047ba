// The tool servers that run on this computer, as the settings tabs show and drive them.

#pragma once

#include "Korvane/Settings/LocalModeRules.h"

#include "ToolsIntegrations/LocalMCPManager.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

// The tool servers that run on this computer, as the settings tabs show and drive them: the
// account's servers with their state, the presets and servers at work, and one translated
// sentence per outcome. The manager does the work off the main thread; the model lives on it.
class LocalMCPModel : public QObject {
    Q_OBJECT

public:
    // The platform's modal alert in the warning style with two buttons, the first its default.
    struct WarningAlert {
        std::string message;
        std::string informative;
        std::string firstButton;
        std::string secondButton;
    };
    // Shows the alert on the main thread until the person answers; true exactly when the second
    // button was chosen.
    using ShowWarningAlert = std::function<bool(const WarningAlert& alert)>;
    using Report = std::function<void(const std::string& text)>;

    // The process's one model, made on first use over `manager`.
    static LocalMCPModel& shared(const std::shared_ptr<ToolsIntegrations::LocalMCPManager>& manager,
                                 const LocalMode::Translate& translate);

    LocalMCPModel(std::shared_ptr<ToolsIntegrations::LocalMCPManager> manager, LocalMode::Translate translate,
                  QObject* parent = nullptr);

    const std::vector<ToolsIntegrations::MCPServerInfo>& servers() const { return servers_; }
    const std::set<std::string>& busy() const { return busy_; }
    const std::shared_ptr<ToolsIntegrations::LocalMCPManager>& manager() const { return manager_; }
    void setServers(std::vector<ToolsIntegrations::MCPServerInfo> servers);
    void setReport(Report report) { report_ = std::move(report); }
    void setWarningAlert(ShowWarningAlert show) { showWarningAlert_ = std::move(show); }

    // Installs and starts a preset's server once its exact launch is approved (an identical one
    // approved before starts without asking); `done` hears whether it started.
    void start(const std::string& presetID, const std::map<std::string, std::string>& values,
               std::function<void(bool)> done = {});
    // Shows the exact launch of `config` and answers whether the person approved it; without an
    // alert to show, nothing is approved.
    bool askApproval(const ToolsIntegrations::MCPServerConfig& config) const;
    void setRunning(const ToolsIntegrations::MCPServerInfo& server, bool on);
    void remove(const ToolsIntegrations::MCPServerInfo& server);
    // Reads the manager's list again.
    void refresh();

Q_SIGNALS:
    void serversChanged();
    void busyChanged();

private:
    void setBusy(const std::string& id, bool busy);
    void report(const std::string& text) const;
    std::string text(std::string_view key, const TranslationParameters& parameters = {}) const;
    void launch(const std::string& presetID, const ToolsIntegrations::MCPServerConfig& config, const std::string& label,
                std::function<void(bool)> done);
    void failed(const std::string& presetID, std::vector<ToolsIntegrations::MCPServerInfo> listed, const std::string& message,
                std::function<void(bool)> done);

    std::shared_ptr<ToolsIntegrations::LocalMCPManager> manager_;
    LocalMode::Translate translate_;
    std::vector<ToolsIntegrations::MCPServerInfo> servers_;
    std::set<std::string> busy_;
    Report report_;
    ShowWarningAlert showWarningAlert_;
};

} // namespace Korvane
