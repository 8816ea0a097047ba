#include "Korvane/GitHub/GitHubConnectionModel.h"

#include <QMetaObject>
#include <QPointer>

#include <thread>

namespace Korvane {

GitHubConnectionModel::GitHubConnectionModel(const FlowFactory& makeFlow, QObject* parent) : QObject(parent)
{
    // States come from the flow's own threads; they are applied on this object's thread, and
    // dropped once the model is gone.
    QPointer<GitHubConnectionModel> self(this);
    flow_ = makeFlow([self](const ToolsGit::GitHubAuthState& state) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(), [self, state] {
                if (self) self->publish(state);
            },
            Qt::QueuedConnection);
    });
    state_ = flow_->state();
}

GitHubConnectionModel::~GitHubConnectionModel()
{
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

std::optional<ToolsGit::GitHubAccount> GitHubConnectionModel::account() const
{
    return flow_->account();
}

QString GitHubConnectionModel::errorKey() const
{
    std::optional<ToolsGit::GitHubAuthError> error = connectError_;
    if (const auto* disconnected = state_.as<ToolsGit::GitHubAuthState::Disconnected>(); disconnected && disconnected->error)
        error = disconnected->error;
    if (!error) return {};
    return QStringLiteral("DESKTOP_GITHUB.ERROR.") + QString::fromUtf8(std::string(ToolsGit::code(*error)).c_str());
}

void GitHubConnectionModel::publish(const ToolsGit::GitHubAuthState& state)
{
    state_ = state;
    Q_EMIT stateChanged();
}

void GitHubConnectionModel::runInBackground(std::function<void()> work)
{
    workers_.emplace_back(std::move(work));
}

void GitHubConnectionModel::connectAccount()
{
    connectError_.reset();
    QPointer<GitHubConnectionModel> self(this);
    auto flow = flow_;
    runInBackground([self, flow] {
        const auto connected = flow->connect();
        QMetaObject::invokeMethod(
            self.data(), [self, connected] {
                if (!self) return;
                if (!connected) self->connectError_ = connected.error();
                self->publish(connected ? *connected : self->flow_->state());
            },
            Qt::QueuedConnection);
    });
}

void GitHubConnectionModel::cancel()
{
    publish(flow_->cancel());
}

void GitHubConnectionModel::disconnectAccount()
{
    connectError_.reset();
    publish(flow_->disconnect());
}

} // namespace Korvane
