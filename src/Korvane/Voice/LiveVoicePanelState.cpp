// The rules of what the live voice panel shows: status, tool label, level meter and buttons.

#include "Korvane/Voice/LiveVoicePanelState.h"

#include <algorithm>
#include <cmath>

namespace Korvane {

// Works out what the panel shows as a plain value, copied from the controller and its session. The
// entry point reads both, then passes the flags through the small rules for status, tool and
// level, which keep no state and can be called on their own. A missing session is a normal case
// and leaves its part at the defaults. Status cases are tested in order of precedence: a connected
// session that speaks while muted gets the speaking text.
std::string LiveVoicePanelState::statusKeyOf(bool connecting, bool connected, bool speaking, bool muted, bool processing)
{
    if (connecting) return "FEATURES.TRANSCRIPTIE.CONNECTING";
    if (connected && speaking) return "FEATURES.TRANSCRIPTIE.AI_SPEAKING";
    if (connected && muted) return "NATIVE.VOICE.MUTED";
    if (connected && processing) return "NATIVE.VOICE.THINKING";
    if (connected) return "FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING";
    return "FEATURES.TRANSCRIPTIE.CLICK_TO_START";
}

std::string LiveVoicePanelState::toolKey(const std::string& toolName)
{
    if (toolName == "openai_web_search") return "CHAT.TRACKED_CHANGES.TOOL_INTERNET_SEARCH";
    if (toolName == "get_weather") return "CHAT.TRACKED_CHANGES.TOOL_GET_WEATHER";
    if (toolName == "wikipedia_search") return "CHAT.TRACKED_CHANGES.TOOL_WIKIPEDIA_SEARCH";
    if (toolName == "wolfram_alpha") return "CHAT.TRACKED_CHANGES.TOOL_WOLFRAM_ALPHA";
    return "PENDING_MESSAGE.USING_TOOLS";
}

double LiveVoicePanelState::meterFractionOf(double level, bool muted)
{
    // Written as !(level > 0) so that a NaN level gives 0 as well as zero and negative ones.
    if (muted || !(level > 0)) return 0;
    // A level of 0.04 gives 0.2 and 0.25 gives 0.5; anything above 1 is held at 1.
    return std::min(1.0, std::sqrt(level));
}

std::optional<std::string> LiveVoicePanelState::meterPercent(double level, bool muted)
{
    if (muted) return std::nullopt;
    // Truncated, not rounded: level 0.5 gives 0.707, shown as "70%".
    return std::to_string(static_cast<int>(std::trunc(100 * meterFractionOf(level, muted)))) + "%";
}

LiveVoicePanelState LiveVoicePanelState::of(const LiveVoiceController& controller)
{
    LiveVoicePanelState state;
    const auto* session = controller.session();
    // Preparing counts as connecting because it can be true before there is a session.
    state.isConnecting = controller.preparing() || (session && session->connecting());
    state.connected = session && session->connected();
    state.speaking = session && session->speaking();
    state.muted = session && session->muted();
    const bool processing = session && session->processing();
    state.statusKey = statusKeyOf(state.isConnecting, state.connected, state.speaking, state.muted, processing);
    state.headerSymbol = state.connected ? "waveform" : "waveform.slash";
    if (controller.notice()) state.errorText = controller.notice();
    else if (session && session->error()) state.errorText = session->error();
    if (session && session->activeTool()) state.toolLabelKey = toolKey(*session->activeTool());
    state.showMeter = state.connected;
    state.meterFraction = session ? meterFractionOf(session->inputLevel(), state.muted) : 0;
    state.showMute = state.connected;
    // The end button already appears while connecting, so an attempt can be broken off.
    state.mainButton = state.connected || state.isConnecting ? MainButton::end : MainButton::start;
    state.startEnabled = controller.microphone() != LiveVoiceController::Microphone::denied;
    switch (controller.microphone()) {
    case LiveVoiceController::Microphone::allowed: break;
    case LiveVoiceController::Microphone::undetermined:
        // An undecided permission is mentioned only during connecting; a denied one is shown in
        // every state.
        if (state.isConnecting) state.microphoneNote = MicrophoneNote::prompt;
        break;
    case LiveVoiceController::Microphone::denied: state.microphoneNote = MicrophoneNote::denied; break;
    }
    if (session) {
        state.userTranscript = session->userTranscript();
        state.assistantTranscript = session->assistantTranscript();
    }
    // Must follow the copying of the transcripts above, since it tests them.
    state.showHint = state.userTranscript.empty() && state.assistantTranscript.empty() && state.connected;
    return state;
}

} // namespace Korvane
