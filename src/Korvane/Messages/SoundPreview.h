// A sound file in the preview, with its playback controls.

#pragma once

#include <QString>
#include <QWidget>

class QMediaPlayer;

namespace Korvane {

// A sound file in the preview: its name over the playback controls. Nothing plays until the person
// presses play.
class SoundPreview : public QWidget {
    Q_OBJECT
public:
    explicit SoundPreview(const QString& path, QWidget* parent = nullptr);

    // Whether a file with this extension (lower case, no dot) is shown here.
    static bool handles(const QString& suffix);

    // None without Qt Multimedia's module.
    QMediaPlayer* player() const { return player_; }

private:
    QMediaPlayer* player_ = nullptr;
};

} // namespace Korvane
