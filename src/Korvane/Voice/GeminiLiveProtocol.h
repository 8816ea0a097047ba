// The generative-model service's live protocol as a direct voice conversation speaks it: endpoint, setup and
// messages.

#pragma once

#include "Korvane/Voice/GeminiRelayProtocol.h"
#include "Korvane/Voice/VoiceConfiguration.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The generative-model service's live protocol, as a direct conversation speaks it over one
// WebSocket: a setup message first, answered by "setupComplete"; then realtime audio, client
// content and tool responses out, server content, tool calls and their cancellations in. Every
// message is one JSON object; the service may send its JSON in binary frames.
namespace GeminiLiveProtocol {

inline constexpr std::string_view modelName = "gemini-3.8-live";
// The live endpoint under the service's address; the service location follows.
inline constexpr std::string_view endpointPath = "/ws/google.firebase.vertexai.v1beta.LlmBidiService/BidiGenerateContent/locations/";
inline constexpr std::string_view serviceAddress = "wss://firebasevertexai.googleapis.com";
inline constexpr std::string_view serviceLocation = "eu";
// The request time-out of the live model: the connection and its setup must be done by then.
inline constexpr std::chrono::milliseconds requestTimeout{180'000};
inline constexpr std::size_t largestMessage = 16'777'216;

// The setup of a conversation: audio answers in the configured prebuilt voice, both transcriptions
// on, the service's Google Search tool and one tool per knowledge function, the conversation's
// instructions as the system instruction. `model` is the full resource name of the live model.
std::string setupMessage(const NativeVoiceConfiguration& configuration, const std::string& model);
// The tools of the setup, in order: Google Search, then a declaration per knowledge function.
DesktopCore::JSONValue::Array tools(const std::vector<std::string>& functionNames);

// 16-bit PCM at 16 kHz, mono, whole.
std::string audioMessage(std::span<const std::uint8_t> pcm);
// All turns in one message: a text part for {"text"}, inline data for {"inlineData"} whose data is
// Base64 that decodes; other parts are left out (a turn may so be sent without parts).
std::string contentMessage(const std::vector<GeminiTurn>& turns, bool turnComplete);
// The output whole, without a length limit.
std::string toolResponseMessage(const std::string& name, const std::string& id, const std::string& output);

struct Message {
    enum class Kind { setupComplete, event, ignored, failure };
    Kind kind = Kind::failure;
    GeminiLiveEvent event;
    // What an ignored message was ("goAway", "sessionResumptionUpdate", ...), for the log.
    std::string name;
};

// Never fails: what cannot be read as a JSON object is a failure, a message of a kind the
// conversation does not use is ignored.
Message decode(std::string_view text);

// The JSON text of a call's arguments: the writer's own key order, "/" written as "\/".
std::optional<GeminiFunctionCall> functionCall(const DesktopCore::JSONValue& call);

} // namespace GeminiLiveProtocol

} // namespace Korvane
