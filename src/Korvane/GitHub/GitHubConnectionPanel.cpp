#include "Korvane/GitHub/GitHubConnectionPanel.h"

#include "Korvane/GitHub/GitHubConnectionModel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

GitHubConnectionPanel::GitHubConnectionPanel(GitHubConnectionModel& model, QWidget* parent)
    : QWidget(parent), model_(model), status_(new QLabel(this)), code_(new QLabel(this)), connect_(new QPushButton(this)),
      cancel_(new QPushButton(this)), disconnect_(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(code_);
    layout->addWidget(connect_);
    layout->addWidget(cancel_);
    layout->addWidget(disconnect_);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect_->setText(tr("Connect GitHub"));
    cancel_->setText(tr("Cancel"));
    disconnect_->setText(tr("Disconnect"));
    QObject::connect(connect_, &QPushButton::clicked, &model_, &GitHubConnectionModel::connectAccount);
    QObject::connect(cancel_, &QPushButton::clicked, &model_, &GitHubConnectionModel::cancel);
    QObject::connect(disconnect_, &QPushButton::clicked, &model_, &GitHubConnectionModel::disconnectAccount);
    QObject::connect(&model_, &GitHubConnectionModel::stateChanged, this, &GitHubConnectionPanel::refresh);
    refresh();
}

void GitHubConnectionPanel::refresh()
{
    using ToolsGit::GitHubAuthState;
    const auto& state = model_.state();
    const auto* connected = state.as<GitHubAuthState::Connected>();
    const auto* pending = state.as<GitHubAuthState::Pending>();
    const bool configured = state.as<GitHubAuthState::NotConfigured>() == nullptr;
    if (connected != nullptr) {
        status_->setText(tr("Connected as %1").arg(QString::fromStdString(connected->login)));
    } else if (pending != nullptr) {
        status_->setText(tr("Enter the code below at %1").arg(QString::fromStdString(pending->verificationURI)));
    } else if (!configured) {
        status_->setText(tr("GitHub cannot be connected in this edition."));
    } else {
        status_->setText(model_.errorKey().isEmpty() ? tr("Not connected") : model_.errorKey());
    }
    code_->setText(pending != nullptr ? QString::fromStdString(pending->userCode) : QString());
    code_->setVisible(pending != nullptr);
    connect_->setVisible(configured && connected == nullptr && pending == nullptr);
    cancel_->setVisible(pending != nullptr);
    disconnect_->setVisible(connected != nullptr);
}

} // namespace Korvane
