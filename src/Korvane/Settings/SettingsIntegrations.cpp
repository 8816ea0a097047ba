// How the run's copy of the switched-on connectors and tool servers is kept current.

#include "Korvane/Settings/SettingsIntegrations.h"

#include "Korvane/Settings/SettingsModel.h"

#include <QMetaObject>

#include <chrono>

namespace Korvane {

SettingsIntegrations::SettingsIntegrations(SettingsModel& model) : model_(&model)
{
    // Connected before the load starts, so a change signalled by the load is not missed.
    connect(&model, &SettingsModel::accountChanged, this, &SettingsIntegrations::refresh);
    connect(&model, &SettingsModel::integrationsChanged, this, &SettingsIntegrations::refresh);
    // Started now, so that a run rarely has to wait for it.
    if (!model.integrationsLoaded()) model.loadIntegrations();
    refresh();
}

// The servers are converted before the lock is taken, so readers on other threads do not wait for
// that work; the flag, connectors and servers then change together under the lock. Once the model
// is gone, the last copy stays.
void SettingsIntegrations::refresh()
{
    if (!model_) return;
    std::vector<DesktopCore::JSONValue> servers;
    for (const auto& server : model_->activeToolServers())
        servers.push_back(DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(server)));
    {
        const std::scoped_lock lock(mutex_);
        integrationsLoaded_ = model_->integrationsLoaded();
        connectors_ = model_->activeConnectorTypes();
        servers_ = std::move(servers);
    }
    loaded_.notify_all();
}

bool SettingsIntegrations::integrationsLoaded() const
{
    const std::scoped_lock lock(mutex_);
    return integrationsLoaded_;
}

// The call is queued, so the model is touched on this object's thread. Nothing is returned: after
// a timeout or a cancellation the caller has to ask integrationsLoaded().
void SettingsIntegrations::loadIntegrations(const DesktopCore::CancellationToken& token)
{
    QMetaObject::invokeMethod(this, [this] {
        if (model_ && !model_->integrationsLoaded()) model_->loadIntegrations();
    }, Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock lock(mutex_);
    // Cancelling does not wake the condition variable, so the wait runs in slices of 100 ms, and
    // the token and deadline are looked at between them.
    while (!integrationsLoaded_ && !token.isCancelled() && std::chrono::steady_clock::now() < deadline)
        loaded_.wait_for(lock, std::chrono::milliseconds(100));
}

std::vector<std::string> SettingsIntegrations::enabledConnectorIDs() const
{
    const std::scoped_lock lock(mutex_);
    return connectors_;
}

std::vector<DesktopCore::JSONValue> SettingsIntegrations::enabledRemoteServerRecords() const
{
    const std::scoped_lock lock(mutex_);
    return servers_;
}

} // namespace Korvane
