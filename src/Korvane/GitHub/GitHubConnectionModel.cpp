// How the GitHub connection is started, cancelled, ended and read on a worker thread.

#include "Korvane/GitHub/GitHubConnectionModel.h"

#include "Korvane/GitHub/GitHubStateBroadcast.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <thread>

namespace Korvane {

GitHubConnectionModel::GitHubConnectionModel(std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow, QObject* parent)
    : QObject(parent), flow_(std::move(flow)), state_(ToolsGit::GitHubAuthState{ToolsGit::GitHubAuthState::Disconnected{}})
{
    QObject::connect(&GitHubStateBroadcast::shared(), &GitHubStateBroadcast::stateChanged, this, &GitHubConnectionModel::receiveState);
}

void GitHubConnectionModel::receiveState(const ToolsGit::GitHubDeviceFlow* sender, const ToolsGit::GitHubAuthState& state)
{
    // Every window's flow announces its states; this model keeps to its own, or another window's
    // pending code would show here while this panel's cancel reaches a flow that is not pending.
    if (sender != flow_.get()) return;
    requestError_.reset();
    publish(state);
}

GitHubConnectionModel::~GitHubConnectionModel()
{
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

std::optional<ToolsGit::GitHubAccount> GitHubConnectionModel::account() const
{
    return flow_ ? flow_->account() : std::nullopt;
}

QString GitHubConnectionModel::errorKey() const
{
    std::optional<ToolsGit::GitHubAuthError> error = requestError_;
    if (const auto* disconnected = state_.as<ToolsGit::GitHubAuthState::Disconnected>(); !error && disconnected)
        error = disconnected->error;
    if (!error) return {};
    return QStringLiteral("DESKTOP_GITHUB.ERROR.") + QString::fromUtf8(std::string(ToolsGit::code(*error)).c_str());
}

void GitHubConnectionModel::publish(const ToolsGit::GitHubAuthState& state)
{
    state_ = state;
    Q_EMIT stateChanged();
}

void GitHubConnectionModel::markCopied()
{
    copied_ = true;
    Q_EMIT stateChanged();
}

void GitHubConnectionModel::runInBackground(std::function<void()> work)
{
    workers_.emplace_back(std::move(work));
}

void GitHubConnectionModel::refreshState()
{
    if (!flow_) return publish(ToolsGit::GitHubAuthState{ToolsGit::GitHubAuthState::NotConfigured{}});
    QPointer<GitHubConnectionModel> self(this);
    runInBackground([self, flow = flow_] {
        auto state = flow->state();
        // Posted to the application: the guard is read on the main thread, where its model lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, state = std::move(state)] {
                if (self) self->publish(state);
            },
            Qt::QueuedConnection);
    });
}

void GitHubConnectionModel::connect()
{
    if (!flow_) return;
    busy_ = true;
    requestError_.reset();
    copied_ = false;
    Q_EMIT stateChanged();
    QPointer<GitHubConnectionModel> self(this);
    auto flow = flow_;
    runInBackground([self, flow] {
        const auto connected = flow->connect();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, connected] {
                if (!self) return;
                self->busy_ = false;
                if (connected) return self->publish(*connected);
                // Without a usable client nothing can connect; any other failure keeps the state.
                if (connected.error() == ToolsGit::GitHubAuthError::notConfigured)
                    return self->publish(ToolsGit::GitHubAuthState{ToolsGit::GitHubAuthState::NotConfigured{}});
                self->requestError_ = connected.error();
                Q_EMIT self->stateChanged();
            },
            Qt::QueuedConnection);
    });
}

void GitHubConnectionModel::cancelFlow()
{
    if (flow_) publish(flow_->cancel());
}

void GitHubConnectionModel::disconnect()
{
    if (!flow_) return;
    busy_ = true;
    Q_EMIT stateChanged();
    QPointer<GitHubConnectionModel> self(this);
    runInBackground([self, flow = flow_] {
        // Deletes the stored credential too.
        auto state = flow->disconnect();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, state = std::move(state)] {
                if (!self) return;
                self->busy_ = false;
                self->publish(state);
            },
            Qt::QueuedConnection);
    });
}

} // namespace Korvane
