// The settings model as a run sees it: the switched-on connectors and tool servers.

#pragma once

#include "Korvane/Runtime/RemoteToolLoader.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <mutex>

namespace Korvane {

class SettingsModel;

// The settings model as a run sees it: a copy of the switched-on connectors and tool servers, kept
// current on the main thread and read from the run's preparation thread.
class SettingsIntegrations : public QObject, public IntegrationSettings {
    Q_OBJECT

public:
    // Made on the main thread; starts the model's first load and follows its changes while it lives.
    explicit SettingsIntegrations(SettingsModel& model);

    bool integrationsLoaded() const override;
    // Asks the model on the main thread and waits until its load ended, the token is cancelled or
    // 30 s passed; must not be called on the main thread.
    void loadIntegrations(const DesktopCore::CancellationToken& token) override;
    std::vector<std::string> enabledConnectorIDs() const override;
    std::vector<DesktopCore::JSONValue> enabledRemoteServerRecords() const override;

private:
    void refresh();

    QPointer<SettingsModel> model_;
    mutable std::mutex mutex_;
    std::condition_variable loaded_;
    bool integrationsLoaded_ = false;
    std::vector<std::string> connectors_;
    std::vector<DesktopCore::JSONValue> servers_;
};

} // namespace Korvane
