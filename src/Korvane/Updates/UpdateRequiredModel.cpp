// What the blocking update screen reports and does: its status line, check again and update.

#include "Korvane/Updates/UpdateRequiredModel.h"

namespace Korvane {

// Turns the state of the gate and the updater into the values a blocking screen displays, and
// carries out its two actions. Apart from preparing_, progress and status are not stored but
// worked out from the updater at each call, so a listener has to read them again on every
// changed().
UpdateRequiredModel::UpdateRequiredModel(MinimumAppVersionPolicy::Requirement requirement, MinimumAppVersionGate& gate,
                                         AppUpdater& updater, std::function<void(const QUrl&)> openURL,
                                         std::string webAppURL, QObject* parent)
    : QObject(parent), requirement_(std::move(requirement)), gate_(&gate), updater_(&updater),
      openURL_(std::move(openURL)), webAppURL_(std::move(webAppURL))
{
    connect(&gate, &MinimumAppVersionGate::isCheckingChanged, this, &UpdateRequiredModel::changed);
    for (auto signal : {&AppUpdater::stateChanged, &AppUpdater::progressChanged, &AppUpdater::errorChanged})
        connect(&updater, signal, this, &UpdateRequiredModel::changed);
}

bool UpdateRequiredModel::updateInProgress() const
{
    // preparing_ covers the time between the click and the answer of the check, when the updater
    // is not downloading yet.
    return preparing_ || (updater_ && updater_->state() == AppUpdater::State::downloading);
}

UpdateRequiredModel::Status UpdateRequiredModel::status() const
{
    if (!updater_) return {};
    switch (updater_->state()) {
    case AppUpdater::State::error:
        if (updater_->error()) return {Status::Kind::error, *updater_->error(), std::nullopt};
        return {};
    case AppUpdater::State::installerOpened: return {Status::Kind::installerOpened, {}, std::nullopt};
    case AppUpdater::State::downloading: return {Status::Kind::progress, {}, updater_->progress()};
    default: return {};
    }
}

void UpdateRequiredModel::checkAgain()
{
    if (canCheckAgain()) gate_->check(true);
}

void UpdateRequiredModel::update()
{
    // Also protects the check below: it does nothing during a download, so its callback would not
    // run and preparing_ would stay true.
    if (updateInProgress() || !updater_) return;
    if (requirement_.downloadURL) {
        if (openURL_) openURL_(*requirement_.downloadURL);
        return;
    }
    preparing_ = true;
    Q_EMIT changed();
    // The screen and this model can be destroyed before the check answers, hence the guarded
    // pointer.
    updater_->check(true, [self = QPointer<UpdateRequiredModel>(this)] {
        if (!self) return;
        if (self->updater_ && self->updater_->state() == AppUpdater::State::available)
            self->updater_->downloadAndInstall();
        else if (self->openURL_)
            self->openURL_(QUrl(QString::fromStdString(self->webAppURL_)));
        // Cleared last, so that a download already begun keeps updateInProgress() true without a
        // gap.
        self->preparing_ = false;
        Q_EMIT self->changed();
    });
}

} // namespace Korvane
