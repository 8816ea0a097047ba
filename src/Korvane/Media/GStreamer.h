#pragma once

#include <string>

namespace Korvane {

// Initialises GStreamer once for the process; false (with the reason) when it cannot run.
bool ensureGStreamer(std::string* error = nullptr);

// The echo canceller of a voice capture (webrtcdsp) finds the playback's reference by this element
// name (webrtcechoprobe); one voice conversation runs at a time.
inline constexpr const char* voiceEchoProbeName = "korvane-voice-echo";

} // namespace Korvane
