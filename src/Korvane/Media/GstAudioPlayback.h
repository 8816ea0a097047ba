// The speakers over GStreamer.

#pragma once

#include "Korvane/Audio/AudioPlayback.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <mutex>

typedef struct _GstElement GstElement;

namespace Korvane {

// The speakers over GStreamer: appsrc (16-bit mono, timestamped by the samples written) →
// audioconvert → audioresample → autoaudiosink, with the echo probe before the sink for voice. The
// end of the stream is reported on the main thread.
class GstAudioPlayback final : public QObject, public AudioPlayback {
    Q_OBJECT

public:
    GstAudioPlayback();
    ~GstAudioPlayback() override;

    bool open(int sampleRate, std::function<void()> drained) override;
    void setVoiceProcessing(bool on) override { voiceProcessing_ = on; }
    void write(std::span<const std::int16_t> samples) override;
    void endOfStream() override;
    void pause() override;
    void resume() override;
    std::int64_t playedSamples() const override;
    void close() override;

private:
    // The stream rests in READY until samples come; a voice playback's rests again once what was
    // written has played and its echo has died away.
    void restWhenPlayed();

    static constexpr std::uint64_t wakingLead = 100'000'000; // ns: a resting stream's start
    static constexpr std::uint64_t echoTail = 500'000'000;   // ns

    std::function<void()> drained_;
    QTimer restTimer_;
    bool resting_ = false;
    bool paused_ = false;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    int sampleRate_ = 0;
    bool voiceProcessing_ = false;
    std::mutex writing_;
    std::int64_t written_ = 0;
    mutable std::atomic<std::int64_t> lastPlayed_ = 0;
};

} // namespace Korvane
