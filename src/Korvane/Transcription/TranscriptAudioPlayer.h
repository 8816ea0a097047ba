// The player of the open transcript's audio, and the media playback it drives.

#pragma once

#include "Korvane/Transcription/TranscriptWork.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// One loaded audio part in the platform's media player. It reports through the events it was
// made with, on the main thread, and reports nothing once destroyed.
class MediaPlayback {
public:
    struct Events {
        std::function<void(double seconds)> time;
        // Only finite lengths above 0 are reported.
        std::function<void(double seconds)> duration;
        std::function<void()> ended;
    };
    virtual ~MediaPlayback() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;
};
using MediaPlaybackFactory = std::function<std::unique_ptr<MediaPlayback>(const std::string& url, MediaPlayback::Events events)>;

// Plays the audio of the open transcript, one part at a time; positions are seconds within the
// part selected, never carried over to another part. Only https addresses on the storage host
// are loaded: a transcript document names its audio, and the player must not fetch from
// anywhere a document says. A storage host on this computer (the local development backend,
// which serves plain http) is taken over http as well. Main thread only.
class TranscriptAudioPlayer : public QObject {
    Q_OBJECT

public:
    TranscriptAudioPlayer(MediaPlaybackFactory factory, std::string storageHost, QObject* parent = nullptr);
    ~TranscriptAudioPlayer() override;

    bool isPlaying() const { return playing_; }
    double time() const { return time_; }
    double duration() const { return duration_; }
    std::size_t partIndex() const { return partIndex_; }
    void setPartIndex(std::size_t index);
    const std::optional<std::string>& loadedURL() const { return loadedURL_; }
    bool isLoaded() const { return playback_ != nullptr; }

    // The record's parts the player may load, in order.
    std::vector<std::string> playableParts(const TranscriptRecord& record) const;
    // Whether the player loads this address.
    bool isPlayable(const std::string& url) const;

    void load(const std::string& url);
    // Selects a part of the record (the loaded one when it is the record's, else the preferred
    // one), seeks to `seconds` and plays.
    void playFrom(double seconds, const TranscriptRecord& record);
    void toggle(const std::string& url);
    void seek(double seconds);
    void stop();

Q_SIGNALS:
    void changed();

private:
    void setPlaying(bool playing);
    void setTime(double seconds);
    void setDuration(double seconds);

    MediaPlaybackFactory factory_;
    std::string storageHost_;
    std::unique_ptr<MediaPlayback> playback_;
    std::optional<std::string> loadedURL_;
    bool playing_ = false;
    double time_ = 0;
    double duration_ = 0;
    std::size_t partIndex_ = 0;
    // Tells events of a released part from those of the loaded one.
    std::uint64_t generation_ = 0;
};

} // namespace Korvane
