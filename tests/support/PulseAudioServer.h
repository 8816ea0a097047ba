#pragma once

#include "support/TemporaryFolder.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

// A private PulseAudio server ("pulseaudio -n") with one null sink whose monitor is the default
// source, so what is played into it is what a capture hears. It sets PULSE_SERVER for this process
// (and the programs it starts) and stops the server at the end. `running()` is false when the
// server did not come up; the test then fails or skips with `error()`.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    bool running() const { return server_ > 0 && error_.empty(); }
    const std::string& error() const { return error_; }

    // Plays raw 16-bit mono samples at `rate` into the null sink with pacat, in the background.
    void play(const std::filesystem::path& raw, int rate = 16000);
    // Waits until the last playback has ended.
    void waitForPlayback();
    // Starts recording the sink's monitor (16-bit mono 16 kHz) with pacat; `recorded` stops it.
    void startRecording();
    std::vector<std::int16_t> recorded();
    // Removes the null sink and its monitor, so a capture on it loses its device; `addSink` brings it back.
    void removeSink();

private:
    int pactl(const std::vector<std::string>& arguments) const;

    TemporaryFolder folder_{"korvane-pulse"};
    pid_t server_ = -1;
    pid_t player_ = -1;
    pid_t recorder_ = -1;
    std::string error_;
    std::string previousServer_;
    bool hadPreviousServer_ = false;
};

} // namespace TestSupport
