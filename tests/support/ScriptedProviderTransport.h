/*
 * Stands in for a provider connection by playing queued replies in the order they were added. Each
 * stream call notes its mode and body, takes the front reply, passes on its chunks and returns its
 * result. One mutex guards both the queue and the call list, so a test may add replies or read
 * calls while another thread streams.
 */
#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Model/ProviderTransport.h"

#include "DesktopCore/JSONValue.h"

#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

namespace KorvaneTest {

// A provider transport that plays scripted replies, one per call, and records every call: the
// backend relay faked at its wire.
class ScriptedProviderTransport final : public DesktopAgent::ProviderTransport {
public:
    struct Reply {
        // Streamed to onChunk, in order, before the result.
        std::vector<DesktopCore::JSONValue> chunks;
        std::expected<DesktopCore::JSONValue, DesktopAgent::AgentError> result;
    };
    struct Call {
        std::string mode;
        DesktopCore::JSONValue body;
    };

    void add(Reply reply)
    {
        const std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
    }
    void addAnswer(DesktopCore::JSONValue answer, std::vector<DesktopCore::JSONValue> chunks = {})
    {
        add({std::move(chunks), std::move(answer)});
    }
    // Chunks given here are still delivered before the error, which plays a stream that breaks off
    // midway.
    void addFailure(DesktopAgent::AgentError error, std::vector<DesktopCore::JSONValue> chunks = {})
    {
        add({std::move(chunks), std::unexpected(std::move(error))});
    }

    std::vector<Call> calls() const
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    std::expected<DesktopCore::JSONValue, DesktopAgent::AgentError> stream(std::string_view mode,
                                                                           const DesktopCore::JSONValue& body,
                                                                           const ChunkHandler& onChunk,
                                                                           const DesktopCore::CancellationToken& token) override
    {
        // The lock covers only the two lists. It is released before onChunk runs, so a handler may
        // call add or calls without a deadlock.
        Reply reply;
        {
            const std::lock_guard lock(mutex_);
            // Noted before the queue is checked, so a call that finds no reply left is listed too.
            calls_.push_back({std::string(mode), body});
            if (replies_.empty())
                return std::unexpected(DesktopAgent::AgentError::provider("internal", "no scripted reply left"));
            reply = std::move(replies_.front());
            replies_.pop_front();
        }
        for (const auto& chunk : reply.chunks) {
            // Checked before each chunk: if the handler cancels during the first of two, the
            // second is not delivered and the reply is used up. A reply without chunks returns its
            // result even when cancelled.
            if (token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());
            onChunk(chunk);
        }
        return reply.result;
    }

private:
    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::vector<Call> calls_;
};

} // namespace KorvaneTest
