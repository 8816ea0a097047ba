// What the live voice panel shows, worked out from the controller and its session without a window.

#pragma once

#include "Korvane/Voice/LiveVoiceController.h"

#include <optional>
#include <string>

namespace Korvane {

// What the live voice panel shows, worked out from the controller and its session alone, so the
// rules are tested without a window. Keys are translated by the view.
struct LiveVoicePanelState {
    enum class MicrophoneNote { none, prompt, denied };
    enum class MainButton { end, start };

    bool isConnecting = false;
    bool connected = false;
    bool speaking = false;
    bool muted = false;
    std::string statusKey;
    std::string headerSymbol;
    // The notice wins over the session's error.
    std::optional<std::string> errorText;
    // The tool row's key, while a tool runs.
    std::optional<std::string> toolLabelKey;
    bool showMeter = false;
    // 0 to 1: the square root widens small levels; 0 while muted.
    double meterFraction = 0;
    bool showMute = false;
    MainButton mainButton = MainButton::start;
    bool startEnabled = true;
    MicrophoneNote microphoneNote = MicrophoneNote::none;
    bool showHint = false;
    std::string userTranscript;
    std::string assistantTranscript;

    static LiveVoicePanelState of(const LiveVoiceController& controller);
    static std::string statusKeyOf(bool connecting, bool connected, bool speaking, bool muted, bool processing);
    static std::string toolKey(const std::string& toolName);
    static double meterFractionOf(double level, bool muted);
    // The meter's spoken value: "50%", or none while muted (the view says the muted text).
    static std::optional<std::string> meterPercent(double level, bool muted);
};

} // namespace Korvane
