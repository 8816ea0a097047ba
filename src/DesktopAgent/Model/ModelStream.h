#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Model/ChatModel.h"

#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <functional>

namespace DesktopAgent {

// Hands one event to the consumer's buffer. Thread-safe and never blocks.
using ModelEventSink = std::function<void(ModelEvent event)>;

// The work of one model call: emits its events through the sink and returns how it ended. It runs
// with a token that is cancelled when the consumer's is.
using ModelProducer =
    std::function<std::expected<void, AgentError>(const ModelEventSink& emit, const DesktopCore::CancellationToken& token)>;

// The stream behind ChatModel::stream: runs the producer on a thread of its own and delivers its
// events to onEvent on the calling thread, in order, through a buffer without bound, so a slow
// consumer never holds up the network. Returns once the producer has finished and every event was
// delivered, with the producer's result.
//
// When `token` is cancelled, delivery stops at once, the producer's token is cancelled and, once
// the producer has returned, the result is its error, or AgentError::cancelled() when it had none.
std::expected<void, AgentError> runModelStream(const ModelProducer& produce, const ModelEventHandler& onEvent,
                                               const DesktopCore::CancellationToken& token);

} // namespace DesktopAgent
