// The transcript's player bar over the platform's media player.

#pragma once

#include "Korvane/Transcription/TranscriptAudioPlayer.h"

#include <QFrame>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace Korvane {

class L10n;

// The platform's media player (gstreamer through Qt Multimedia) for one part.
std::unique_ptr<MediaPlayback> makeQtMediaPlayback(const std::string& url, MediaPlayback::Events events);

// Play/pause, position, a position slider, the length and, for audio in several parts, a part
// picker, over the transcript's player.
class AudioPlayerBar : public QFrame {
    Q_OBJECT

public:
    AudioPlayerBar(TranscriptAudioPlayer& player, L10n& l10n, QWidget* parent = nullptr);
    // The record whose audio is played; its preferred part is chosen when the record changes.
    void setRecord(const TranscriptRecord& record);
    const std::vector<std::string>& parts() const { return parts_; }

private:
    void refresh();
    double knownLength() const;

    TranscriptAudioPlayer& player_;
    L10n& l10n_;
    std::string recordID_;
    double storedDuration_ = 0;
    std::vector<std::string> parts_;
    QToolButton* play_ = nullptr;
    QLabel* position_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* pickerTitle_ = nullptr;
    QComboBox* picker_ = nullptr;
};

} // namespace Korvane
