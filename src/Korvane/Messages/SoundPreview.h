#pragma once

#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

namespace Korvane {

// A sound file in the preview: play and pause, where it stands and how long it lasts, and a slider
// to move through it. Nothing plays until the person presses play.
class SoundPreview : public QWidget {
    Q_OBJECT
public:
    explicit SoundPreview(const QString& path, QWidget* parent = nullptr);

    // Whether a file with this extension (lower case, no dot) is shown here.
    static bool handles(const QString& suffix);

    QMediaPlayer& player() const { return *player_; }

private:
    void showPosition();

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    QToolButton* play_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
};

} // namespace Korvane
