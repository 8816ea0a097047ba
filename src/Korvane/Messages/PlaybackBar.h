// The play, pause and position controls under a media player.

#pragma once

#include <QWidget>

namespace MediaPlayers {
class Players;
}

class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

namespace Korvane {

// The controls under something a media player plays: play and pause, a slider to move through it,
// and where it stands of how long it lasts.
class PlaybackBar : public QWidget {
    Q_OBJECT
public:
    // `players` made `player` (MediaPlayers.h).
    PlaybackBar(QMediaPlayer& player, const MediaPlayers::Players& players, QWidget* parent = nullptr);

private:
    void showPosition();

    QMediaPlayer& player_;
    const MediaPlayers::Players& players_;
    QToolButton* play_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
};

} // namespace Korvane
