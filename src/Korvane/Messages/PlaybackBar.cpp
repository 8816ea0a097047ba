// How the playback bar follows its player's position and state.

#include "Korvane/Messages/PlaybackBar.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace Korvane {

namespace {

QString clock(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

} // namespace

PlaybackBar::PlaybackBar(QMediaPlayer& player, QWidget* parent) : QWidget(parent), player_(player)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    play_ = new QToolButton(this);
    play_->setObjectName(QStringLiteral("mediaPlay"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("mediaPosition"));
    slider_->setEnabled(false);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("mediaTime"));
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(time_);

    const auto showState = [this](QMediaPlayer::PlaybackState state) {
        const bool playing = state == QMediaPlayer::PlayingState;
        play_->setIcon(symbolIcon(playing ? "pause.fill" : "play.fill"));
        play_->setToolTip(translated(playing ? "NATIVE.TRANSCRIPTION.PAUSE" : "NATIVE.TRANSCRIPTION.PLAY"));
        play_->setAccessibleName(play_->toolTip());
    };
    showState(player.playbackState());
    showPosition();
    connect(play_, &QToolButton::clicked, this, [this] {
        if (player_.playbackState() == QMediaPlayer::PlayingState) player_.pause();
        else player_.play();
    });
    connect(&player, &QMediaPlayer::playbackStateChanged, this, showState);
    connect(&player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        slider_->setRange(0, static_cast<int>(duration));
        slider_->setEnabled(duration > 0);
        showPosition();
    });
    connect(&player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!slider_->isSliderDown()) slider_->setValue(static_cast<int>(position));
        showPosition();
    });
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { player_.setPosition(value); });
}

void PlaybackBar::showPosition()
{
    time_->setText(clock(player_.position()) + QStringLiteral(" / ") + clock(player_.duration()));
}

} // namespace Korvane
