// One conversation of the local realtime voice stand-in: its events, its ear and the model's turns.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace CloudBackend {

struct RealtimeConversationOptions {
    // The Ollama-compatible server the model's words come from.
    std::string modelServer;
    // The session the client secret was made for ("model", "instructions", "voice"); empty for a call
    // the backend set up with its own key.
    DesktopCore::JSONValue session = DesktopCore::JSONValue::object({});
};

// A call's conversation, as the realtime service holds it on "oai-events": "session.update" is
// answered with "session.updated"; an utterance of the caller (quiet after speech) becomes a user
// item (speech started and stopped, committed, its transcript by the offline recogniser when it has
// English), then a response: the model server's answer as the audio transcript, the utterance said
// back on the audio track (there is no speech synthesis here) and "response.done" with usage
// figures. Without a model server the response fails with an "error" event naming it. Events run
// one after the other on the conversation's own thread; closing, the caller's hang-up or
// "session.close" ends it.
class RealtimeConversation {
public:
    static std::expected<std::unique_ptr<RealtimeConversation>, std::string> answer(const std::string& offer,
                                                                                   RealtimeConversationOptions options);
    ~RealtimeConversation();
    RealtimeConversation(const RealtimeConversation&) = delete;
    RealtimeConversation& operator=(const RealtimeConversation&) = delete;

    const std::string& answerDescription() const;
    bool ended() const;
    void close();

    struct State;

private:
    explicit RealtimeConversation(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace CloudBackend
