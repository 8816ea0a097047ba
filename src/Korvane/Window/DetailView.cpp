// Which screen the detail column shows for the workspace's destination, and when it is made afresh.

#include "Korvane/Window/DetailView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/WorkspaceAccess.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Korvane {

DetailView::DetailView(WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    placeholder_ = new QLabel(this);
    placeholder_->setObjectName(QStringLiteral("detailPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->setWordWrap(true);
    placeholder_->hide();
    layout->addWidget(placeholder_, 1);
    // Fills the area, the bar centred in it.
    closedModeProgress_ = new QWidget(this);
    closedModeProgress_->setObjectName(QStringLiteral("closedModeProgress"));
    auto* progressLayout = new QVBoxLayout(closedModeProgress_);
    auto* progress = new QProgressBar(closedModeProgress_);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    closedModeProgress_->hide();
    layout->addWidget(closedModeProgress_, 1);

    const auto follow = [this] {
        if (started_) showDestination();
    };
    connect(&workspace_, &WorkspaceModel::destinationChanged, this, follow);
    connect(&workspace_.closedMode(), &ClosedModeAccess::checkingChanged, this, follow);
    connect(&workspace_.closedMode(), &ClosedModeAccess::restrictionsChanged, this, follow);
    connect(&l10n_, &L10n::changed, this, follow);
}

void DetailView::setScreen(Destination::Kind kind, Screen screen)
{
    screens_[kind] = std::move(screen);
}

void DetailView::start()
{
    started_ = true;
    showDestination();
}

bool DetailView::waitsForClosedMode(const WorkspaceModel& workspace)
{
    const auto feature = WorkspaceAccess::guardedFeature(workspace.destination().kind);
    // While the check runs, the flag of the one before is not consulted.
    return feature && (workspace.closedMode().checking() || !workspace.closedMode().isAllowed(*feature));
}

void DetailView::dropScreen()
{
    if (!screen_) return screenDestination_.reset();
    if (const auto row = screens_.find(screenDestination_->kind); row != screens_.end() && row->second.leave)
        row->second.leave(screen_);
    // The screen may itself have asked for the change: it goes once the signal has been handled.
    screen_->hide();
    screen_->deleteLater();
    screen_ = nullptr;
    screenDestination_.reset();
}

void DetailView::showDestination()
{
    const auto destination = workspace_.destination();
    const bool waits = waitsForClosedMode(workspace_);
    // A chat destination without an identifier names no chat to open: it says so instead of making
    // a chat screen for no chat.
    const bool namesNoChat = destination.kind == Destination::Kind::chat && (!destination.value || destination.value->empty());
    const auto row = screens_.find(destination.kind);
    const bool showsScreen = !waits && !namesNoChat && row != screens_.end() && row->second.make;
    if (screen_) {
        const bool sameKind = showsScreen && screenDestination_->kind == destination.kind;
        // A screen's identity is its destination with its value (the chat), unless the screen follows the value.
        const bool keeps = sameKind && (row->second.follow || screenDestination_->value == destination.value);
        if (!keeps) dropScreen();
    }
    if (showsScreen && !screen_) {
        if (auto* made = row->second.make(destination, this)) {
            screen_ = made;
            screenDestination_ = destination;
            static_cast<QVBoxLayout*>(layout())->addWidget(screen_, 1);
            screen_->show();
        }
    } else if (showsScreen && row->second.follow && screenDestination_->value != destination.value) {
        screenDestination_ = destination;
        row->second.follow(screen_, destination);
    }
    if (namesNoChat) placeholder_->setText(QString::fromStdString(l10n_.text("DESKTOP_WORKSPACE.CHAT_PLACEHOLDER")));
    placeholder_->setVisible(namesNoChat);
    closedModeProgress_->setVisible(waits);
    Q_EMIT shown();
}

} // namespace Korvane
