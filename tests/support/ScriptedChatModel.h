#pragma once

#include "DesktopAgent/Model/ChatModel.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KorvaneTest {

// A chat model that plays scripted turns, one per call, and records every request. A call with no
// turn left fails, so a test sees a run that asked for more than it scripted.
class ScriptedChatModel final : public DesktopAgent::ChatModel {
public:
    struct Turn {
        // Delivered in order before the result.
        std::vector<DesktopAgent::ModelEvent> events;
        std::optional<DesktopAgent::AgentError> error;
        // Runs when the turn is played, before its events (to stop the run mid-stream, say).
        std::function<void()> action;
    };

    bool local = false;
    std::optional<std::int64_t> inputTokens;

    void add(Turn turn)
    {
        std::lock_guard lock(mutex_);
        turns_.push_back(std::move(turn));
    }
    // A turn whose final message is `message`, its text streamed first as one chunk.
    void answer(DesktopAgent::AgentMessage message)
    {
        Turn turn;
        const std::string text = message.text();
        if (!text.empty())
            turn.events.push_back(DesktopAgent::ModelEvent::chunk(DesktopAgent::ModelChunk::make(message.id, text)));
        turn.events.push_back(DesktopAgent::ModelEvent::final(std::move(message)));
        add(std::move(turn));
    }
    void fail(DesktopAgent::AgentError error) { add(Turn{{}, std::move(error), {}}); }

    // Forgets the turns left and the requests seen.
    void reset()
    {
        std::lock_guard lock(mutex_);
        turns_.clear();
        requests_.clear();
    }

    std::vector<DesktopAgent::ModelRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t remainingTurns() const
    {
        std::lock_guard lock(mutex_);
        return turns_.size();
    }

    std::string identifier() const override { return "scripted-model"; }
    std::string provider() const override { return local ? "Ollama" : "Scripted"; }
    bool isLocal() const override { return local; }
    std::optional<std::int64_t> maxInputTokens() const override { return inputTokens; }

    std::expected<void, DesktopAgent::AgentError> stream(const DesktopAgent::ModelRequest& request,
                                                         const DesktopAgent::ModelEventHandler& onEvent,
                                                         const DesktopCore::CancellationToken& token) const override
    {
        Turn turn;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (turns_.empty()) return std::unexpected(DesktopAgent::AgentError::model("no scripted turn left"));
            turn = std::move(turns_.front());
            turns_.pop_front();
        }
        if (turn.action) turn.action();
        for (auto& event : turn.events) {
            if (token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());
            onEvent(std::move(event));
        }
        if (turn.error) return std::unexpected(std::move(*turn.error));
        return {};
    }

private:
    mutable std::mutex mutex_;
    mutable std::deque<Turn> turns_;
    mutable std::vector<DesktopAgent::ModelRequest> requests_;
};

} // namespace KorvaneTest
