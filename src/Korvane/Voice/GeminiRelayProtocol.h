// The wire types of the platform's Gemini relay: function calls, model events, turns, messages and the endpoint.

#pragma once

#include "Korvane/Audio/RelaySocket.h"
#include "Korvane/Voice/VoiceConfiguration.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// One function call of the model: `arguments` is the JSON text of its arguments object.
struct GeminiFunctionCall {
    std::string id;
    std::string name;
    std::string arguments;

    // None for a call without identifier or name; arguments other than an object count as {}.
    static std::optional<GeminiFunctionCall> fromJSON(const DesktopCore::JSONValue& call);
    friend bool operator==(const GeminiFunctionCall&, const GeminiFunctionCall&) = default;
};

// Everything one message of the model carries that the conversation acts on.
struct GeminiLiveEvent {
    std::optional<std::string> inputTranscript;
    std::optional<std::string> outputTranscript;
    std::vector<DesktopCore::Bytes> audio;
    bool interrupted = false;
    bool turnComplete = false;
    std::vector<GeminiFunctionCall> functionCalls;
    std::vector<std::string> cancelledCalls;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;

    friend bool operator==(const GeminiLiveEvent&, const GeminiLiveEvent&) = default;
};

// A content turn for the model: a role ("user", "model") and its part objects ({"text"} or
// {"inlineData": {"mimeType", "data"}}).
struct GeminiTurn {
    std::string role;
    std::vector<DesktopCore::JSONValue> parts;
};

// Where a relayed conversation goes: the relay's address, the web origin presented to it and the
// access value it is opened with.
struct GeminiRelayEndpoint {
    std::string url;
    std::string origin;
    std::string token;

    friend bool operator==(const GeminiRelayEndpoint&, const GeminiRelayEndpoint&) = default;
};

// The longest prefix of whole characters (a letter with its accents, an emoji) that fits in
// `limit` UTF-16 units.
std::string prefixUTF16(std::string_view text, std::size_t limit);
std::size_t utf16Length(std::string_view text);

// The small JSON protocol spoken with the platform's relay.
namespace GeminiRelayProtocol {

inline constexpr std::size_t audioFrameBytes = 6400;
inline constexpr std::size_t partsPerTurn = 50;
inline constexpr std::size_t turnsPerMessage = 100;
inline constexpr std::size_t toolResponseLimit = 200'000;
inline constexpr std::size_t largestMessage = 4'194'304;

struct Message {
    enum class Kind { event, ready, failure, ignored };
    Kind kind = Kind::failure;
    GeminiLiveEvent event;
    // The model a "ready" names.
    std::optional<std::string> model;

    friend bool operator==(const Message&, const Message&) = default;
};

// "wss" only, path exactly "/voice", and a host that is the relay domain or one of its subdomains
// (compared in lower case): the ticket goes nowhere else.
std::optional<std::string> relayURL(const DesktopCore::AnyValue* value, std::string_view relayDomain);
// The relay's address and access value from the backend's answer; none when either is unusable.
std::optional<std::pair<std::string, std::string>> relayEndpoint(const DesktopCore::AnyValue* reply,
                                                                 std::string_view relayDomain);

// Never fails: a message that cannot be read is a failure, an unknown type ignored.
Message decode(std::string_view text);
std::optional<DesktopCore::Bytes> audioChunk(const DesktopCore::JSONValue& part);

// Turns cut into 50 parts each and batched 100 a message; only the last message completes the turn.
std::vector<std::string> contentMessages(const std::vector<GeminiTurn>& turns, bool turnComplete);
std::optional<std::string> contentMessage(const std::vector<GeminiTurn>& turns, bool turnComplete);
std::optional<std::string> toolResponseMessage(const std::string& id, const std::string& name, const std::string& content);
std::string ticketMessage(const std::string& ticket);
// The audio cut into frames of at most 6,400 bytes, in order.
std::vector<std::pair<std::size_t, std::size_t>> audioFrames(std::size_t size);

} // namespace GeminiRelayProtocol

} // namespace Korvane
