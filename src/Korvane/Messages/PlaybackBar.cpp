// How the playback bar follows its player's position and state.

#include "Korvane/Messages/PlaybackBar.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "MediaPlayers/MediaPlayers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace Korvane {

namespace {

// Shows a play button, a position slider and a time label for one media player. Commands go from
// the widgets to the shared Players object, and the display changes when that object reports a new
// state, duration or position. The bar holds references to both, so they must outlive it. Times
// are in milliseconds and shown as minutes and seconds: 125000 gives "2:05", 3725000 gives "62:05"
// as there is no hour part, and a negative time gives "0:00".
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

PlaybackBar::PlaybackBar(QMediaPlayer& player, const MediaPlayers::Players& players, QWidget* parent)
    : QWidget(parent), player_(player), players_(players)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    play_ = new QToolButton(this);
    play_->setObjectName(QStringLiteral("mediaPlay"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("mediaPosition"));
    // Nothing can be sought until a duration above zero is reported.
    slider_->setEnabled(false);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("mediaTime"));
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(time_);

    const auto showState = [this](bool playing) {
        play_->setIcon(symbolIcon(playing ? "pause.fill" : "play.fill"));
        play_->setToolTip(translated(playing ? "NATIVE.TRANSCRIPTION.PAUSE" : "NATIVE.TRANSCRIPTION.PLAY"));
        play_->setAccessibleName(play_->toolTip());
    };
    // The callbacks below report changes, so the current state and position are shown once by
    // hand.
    showState(players_.isPlaying(&player_));
    showPosition();
    connect(play_, &QToolButton::clicked, this, [this] {
        // The player is asked at the moment of the click, and the icon waits for playingChanged,
        // so it follows the player and not the click.
        if (players_.isPlaying(&player_)) players_.pause(&player_);
        else players_.play(&player_);
    });
    players_.follow(&player_, this,
                    {.playingChanged = showState,
                     .durationChanged =
                         [this](qint64 duration) {
                             slider_->setRange(0, static_cast<int>(duration));
                             slider_->setEnabled(duration > 0);
                             showPosition();
                         },
                     .positionChanged =
                         [this](qint64 position) {
                             // While the person drags the handle, playback must not pull it back;
                             // the time label keeps following the player.
                             if (!slider_->isSliderDown()) slider_->setValue(static_cast<int>(position));
                             showPosition();
                         },
                     .ended = {},
                     .failed = {}});
    // sliderMoved is emitted for dragging only, so the setValue above does not send the player
    // back to its own position. The slider's range is the duration, so its value is already in
    // milliseconds.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { players_.setPosition(&player_, value); });
}

void PlaybackBar::showPosition()
{
    time_->setText(clock(players_.position(&player_)) + QStringLiteral(" / ") + clock(players_.duration(&player_)));
}

} // namespace Korvane
