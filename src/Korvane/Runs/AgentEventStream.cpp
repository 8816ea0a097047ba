// How a run's events reach the main thread.

#include "Korvane/Runs/AgentEventStream.h"

#include "Korvane/Runs/RunHooks.h"

#include <utility>

namespace Korvane {

void yieldAgentEvent(DesktopAgent::AgentEvent event, const AgentEventContinuation& continuation)
{
    if (!continuation.consume) return;
    // The run's other reports share this queue, so an event keeps its place among them.
    RunHooks::post(continuation.owner, [consume = continuation.consume, event = std::move(event)] { consume(event); });
}

} // namespace Korvane
