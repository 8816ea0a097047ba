// GStreamer's start for the process and the shared clock of the voice pipelines.

#pragma once

#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;

namespace Korvane {

// Initialises GStreamer once for the process; false (with the reason) when it cannot run.
bool ensureGStreamer(std::string* error = nullptr);

// The echo canceller of a voice capture (webrtcdsp) finds the playback's reference by this element
// name (webrtcechoprobe); one voice conversation runs at a time.
inline constexpr const char* voiceEchoProbeName = "korvane-voice-echo";

} // namespace Korvane

namespace Korvane {

// The echo canceller matches what it hears with what was played by running time, so the voice
// capture and playback pipelines share the system clock and one base time.
void useVoiceClock(GstElement* pipeline);
// The running time of the voice pipelines now, in nanoseconds.
std::uint64_t voiceRunningTime();

} // namespace Korvane
