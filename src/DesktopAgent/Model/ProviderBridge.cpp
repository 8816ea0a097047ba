// How a model request is sent through the backend relay and retried on passing failures.

#include "DesktopAgent/Model/ProviderBridge.h"

#include <atomic>
#include <cassert>
#include <chrono>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Counts the first send too, so a request that keeps failing waits twice at most.
constexpr int maximumAttempts = 3;

bool isRetryable(const AgentError& error)
{
    const auto* provider = error.as<AgentError::Provider>();
    if (!provider) return false;
    if (provider->code != "unavailable" && provider->code != "deadline-exceeded" && provider->code != "internal")
        return false;
    // Without details the provider code alone decides. Details rule out a retry only by a string
    // "code" equal to one of the two names below; a missing or non-string one leaves the error
    // retryable.
    if (!provider->details) return true;
    const JSONValue* code = (*provider->details)["code"];
    const std::string* text = code ? code->stringValue() : nullptr;
    return !text || (*text != "CONNECTION_LOST_AFTER_SLEEP" && *text != "MODEL_STEP_TIMEOUT");
}

// The answer's data, or the failure an answer with "success": false stands for.
std::expected<JSONValue, AgentError> answerData(JSONValue answer)
{
    const JSONValue* success = answer["success"];
    // Only a boolean false counts as a failure; an answer without "success" goes on as data.
    if (success && success->boolValue() == false) {
        const JSONValue* message = answer["message"];
        const JSONValue* data = answer["data"];
        // isRetryable does not list this code, so a failure the backend put in its answer is
        // returned at once and not sent again.
        return std::unexpected(AgentError::provider(
            "failed-precondition",
            message && message->stringValue() ? *message->stringValue() : "Het AI-verzoek is mislukt.",
            data ? std::optional<JSONValue>(*data) : std::nullopt));
    }
    if (JSONValue* data = answer["data"]) return std::move(*data);
    return answer;
}

} // namespace

std::expected<JSONValue, AgentError> ProviderBridge::request(std::string_view mode, JSONValue::Object payload,
                                                             const ProviderTransport::ChunkHandler& onChunk,
                                                             const DesktopCore::CancellationToken& token) const
{
    assert(transport && clock && newRequestId && "a provider bridge needs a transport, a clock and an id source");
    if (turn.offline) return std::unexpected(AgentError::offline());

    payload.insertOrAssign("mode", mode);
    payload.insertOrAssign("locale", turn.locale);
    payload.insertOrAssign("env", turn.env);
    payload.insertOrAssign("language", turn.language);
    payload.insertOrAssign("turn", JSONValue::object({
                                       {"chatId", turn.chatId},
                                       {"chatberichtId", turn.chatberichtId},
                                       {"interactionId", turn.interactionId},
                                   }));

    // Messages streamed over all attempts: once the caller has seen one, a retry would repeat it.
    std::atomic<int> streamed = 0;
    // Counts before passing the message on, and also when onChunk is empty, so a streamed message
    // rules out a retry whether or not anyone listened. The counter is atomic because the
    // transport may call this from any thread.
    const ProviderTransport::ChunkHandler countingHandler = [&](const JSONValue& message) {
        streamed.fetch_add(1);
        if (onChunk) onChunk(message);
    };

    if (token.isCancelled()) return std::unexpected(AgentError::cancelled());
    for (int attempt = 0;; ++attempt) {
        payload.insertOrAssign("requestId", newRequestId());
        // Sends a copy of the payload, so the next attempt still has it whole and only replaces
        // "requestId".
        auto answer = transport->stream(mode, JSONValue(payload), countingHandler, token);
        auto result = answer ? answerData(std::move(*answer)) : std::unexpected(std::move(answer).error());
        if (result) return result;
        // attempt starts at 0, so the third failure has attempt 2, and 2 + 1 >= 3 returns it as it
        // came.
        if (attempt + 1 >= maximumAttempts || streamed.load() != 0 || !isRetryable(result.error())) return result;

        const auto wait = std::chrono::milliseconds(500) * (attempt + 1);
        // A cancel during the wait is reported as cancelled, not as the provider error that led to
        // the wait.
        if (!clock->sleepFor(wait, token) || token.isCancelled()) return std::unexpected(AgentError::cancelled());
    }
}

} // namespace DesktopAgent
