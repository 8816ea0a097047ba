// How the local tool servers are listed, launched, stopped and removed through their manager.

#include "Korvane/Settings/LocalMCPModel.h"

#include "Korvane/Backend/ModelThreads.h"

namespace Korvane {

using ToolsIntegrations::MCPServerConfig;
using ToolsIntegrations::MCPServerInfo;

// Keeps the settings' view of the local tool servers and passes commands to the manager. A command
// runs the manager's calls in the background with a shared pointer to it, then returns to the main
// thread, where the list, the busy ids and the report are changed. start() prepares a
// configuration, asks for approval if needed and hands over to launch(); both end in failed() on
// an error. A step that marks an id busy must clear it on every way out, as the tab locks controls
// on it.
LocalMCPModel& LocalMCPModel::shared(const std::shared_ptr<ToolsIntegrations::LocalMCPManager>& manager,
                                     const LocalMode::Translate& translate)
{
    // Lives for the rest of the process, whichever tab made it.
    static auto* model = new LocalMCPModel(manager, translate);
    // The static is built once, so later calls return the same object and their arguments have no
    // effect.
    return *model;
}

LocalMCPModel::LocalMCPModel(std::shared_ptr<ToolsIntegrations::LocalMCPManager> manager, LocalMode::Translate translate,
                             QObject* parent)
    : QObject(parent), manager_(std::move(manager)), translate_(std::move(translate))
{
}

void LocalMCPModel::setServers(std::vector<MCPServerInfo> servers)
{
    // Listeners rebuild their rows on serversChanged(), so an unchanged list is dropped here and
    // leaves the rows alone.
    if (servers == servers_) return;
    servers_ = std::move(servers);
    Q_EMIT serversChanged();
}

void LocalMCPModel::setBusy(const std::string& id, bool busy)
{
    // The ids form a set, not a count: marking one twice still takes a single clearing, and the
    // signal goes out just when the set changed.
    const bool changed = busy ? busy_.insert(id).second : busy_.erase(id) > 0;
    if (changed) Q_EMIT busyChanged();
}

void LocalMCPModel::report(const std::string& text) const
{
    // Calling an empty std::function would throw, so without a listener the sentence is dropped.
    if (report_) report_(text);
}

std::string LocalMCPModel::text(std::string_view key, const TranslationParameters& parameters) const
{
    return translate_ ? translate_(key, parameters) : std::string(key);
}

void LocalMCPModel::refresh()
{
    // The job holds its own reference to the manager, which therefore stays alive while the list
    // is read, even if the model goes away.
    inBackground([manager = manager_, guard = QPointer<LocalMCPModel>(this)] {
        auto listed = manager ? manager->servers() : std::vector<MCPServerInfo>{};
        onMainThread(guard, [listed = std::move(listed)](LocalMCPModel& model) mutable { model.setServers(std::move(listed)); });
    });
}

void LocalMCPModel::start(const std::string& presetID, const std::map<std::string, std::string>& values,
                          std::function<void(bool)> done)
{
    // Set before the background work begins, so the tab can lock its controls at once.
    setBusy(presetID, true);
    const auto* preset = ToolsIntegrations::MCPPreset::preset(presetID);
    const std::string label = preset ? preset->name : presetID;
    // Without the runtime nothing can be asked or started: a failed start, not a refusal.
    if (!manager_) return failed(presetID, {}, label, std::move(done));
    inBackground([manager = manager_, guard = QPointer<LocalMCPModel>(this), presetID, values, label, done]() mutable {
        // Carries the outcome of the background step to the main thread, where the approval
        // question has to be shown.
        struct Prepared {
            std::optional<MCPServerConfig> config;
            std::string error;
            std::vector<MCPServerInfo> listed;
            bool approved = false;
        } prepared;
        if (auto config = manager->configuration(presetID, values); !config) {
            prepared.error = config.error().message;
            // Read after the failure, so that failed() can publish the state the manager now has.
            prepared.listed = manager->servers();
        } else {
            prepared.approved = manager->isApproved(*config);
            prepared.config = std::move(*config);
        }
        onMainThread(guard, [prepared = std::move(prepared), presetID, label, done](LocalMCPModel& model) mutable {
            // Checked first, because the lines below dereference the configuration.
            if (!prepared.config)
                return model.failed(presetID, std::move(prepared.listed), label + ": " + prepared.error, std::move(done));
            // An approval given earlier short-circuits the question; otherwise the launch waits
            // for the person's answer.
            if (!prepared.approved && !model.askApproval(*prepared.config)) {
                // A refusal is reported under its own sentence and bypasses failed(): nothing was
                // launched, so the shown list stays.
                model.report(model.text("ELECTRON.MCP_NOT_APPROVED"));
                model.setBusy(presetID, false);
                if (done) done(false);
                return;
            }
            model.launch(presetID, *prepared.config, label, std::move(done));
        });
    });
}

bool LocalMCPModel::askApproval(const MCPServerConfig& config) const
{
    if (!showWarningAlert_) return false;
    const auto lines = LocalMode::approvalLines(config, [this](std::string_view key, const TranslationParameters& parameters) {
        return text(key, parameters);
    });
    std::string informative;
    // The break goes before each line but the first, so an empty line stays visible as a gap: "a",
    // "", "b" becomes a, a blank line, b.
    for (std::size_t i = 0; i < lines.size(); ++i) informative += (i ? "\n" : "") + lines[i];
    // Cancel is passed first and is therefore the default; approving takes the second button.
    return showWarningAlert_({text("ELECTRON.MCP_APPROVAL_TITLE"), informative, text("ELECTRON.MCP_CANCEL"),
                              text("ELECTRON.MCP_APPROVE_START")});
}

void LocalMCPModel::launch(const std::string& presetID, const MCPServerConfig& config, const std::string& label,
                           std::function<void(bool)> done)
{
    if (!manager_) return failed(presetID, {}, label, std::move(done));
    inBackground([manager = manager_, guard = QPointer<LocalMCPModel>(this), presetID, config, label, done]() mutable {
        // The fingerprint of exactly what the person saw.
        const auto started = manager->approve(config, config.fingerprint());
        // Read whatever approve() returned, since both outcomes below publish it.
        auto listed = manager->servers();
        onMainThread(guard, [started, listed = std::move(listed), presetID, label, done](LocalMCPModel& model) mutable {
            if (!started) return model.failed(presetID, std::move(listed), label + ": " + started.error().message, std::move(done));
            model.setServers(std::move(listed));
            model.report(model.text("LOCAL.MCP.SERVER_STARTED"));
            // Cleared after the list is set, so the redraw that follows busyChanged() already
            // finds the new state.
            model.setBusy(presetID, false);
            if (done) done(true);
        });
    });
}

// `listed` is the manager's list read after the failure, so the report finds the failed server's
// state already shown.
void LocalMCPModel::failed(const std::string& presetID, std::vector<MCPServerInfo> listed, const std::string& message,
                           std::function<void(bool)> done)
{
    // Without a manager an empty list arrives here, which also empties the shown rows.
    setServers(std::move(listed));
    report(text("LOCAL.MCP.SERVER_START_FAILED", {{"error", message}}));
    setBusy(presetID, false);
    if (done) done(false);
}

void LocalMCPModel::setRunning(const MCPServerInfo& server, bool on)
{
    if (!manager_) return;
    setBusy(server.id, true);
    inBackground([manager = manager_, guard = QPointer<LocalMCPModel>(this), id = server.id, on] {
        std::optional<std::string> error;
        if (on) {
            // Just the error text is kept from either call; an empty `error` means success below.
            if (auto started = manager->start(id, true); !started) error = started.error().message;
        } else if (auto stopped = manager->stop(id, true); !stopped) {
            error = stopped.error().message;
        }
        // Read after success and failure alike: after a failed start or stop the rows still take
        // the state the manager reports.
        auto listed = manager->servers();
        onMainThread(guard, [error, listed = std::move(listed), id, on](LocalMCPModel& model) mutable {
            if (error)
                model.report(model.text(on ? "LOCAL.MCP.SERVER_START_FAILED" : "LOCAL.MCP.SERVER_STOP_FAILED", {{"error", *error}}));
            else
                model.report(model.text(on ? "LOCAL.MCP.SERVER_STARTED" : "LOCAL.MCP.SERVER_STOPPED"));
            model.setServers(std::move(listed));
            model.setBusy(id, false);
        });
    });
}

void LocalMCPModel::remove(const MCPServerInfo& server)
{
    if (!manager_) return;
    inBackground([manager = manager_, guard = QPointer<LocalMCPModel>(this), id = server.id] {
        // On success the result itself holds the list to show, so servers() is not asked again.
        auto removed = manager->remove(id);
        onMainThread(guard, [removed = std::move(removed)](LocalMCPModel& model) mutable {
            // Returns before setServers(), so a failed removal leaves the shown list as it is.
            if (!removed) return model.report(model.text("LOCAL.MCP.SERVER_DELETE_FAILED", {{"error", removed.error().message}}));
            model.setServers(std::move(*removed));
            model.report(model.text("LOCAL.MCP.SERVER_DELETED"));
        });
    });
}

} // namespace Korvane
