// The event stream of a local run, and how the run's tools yield into it.

#pragma once

#include "DesktopAgent/Run/AgentEvent.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace Korvane {

// The continuation of a run's event stream: its consumer, which takes each event on the main thread
// while `owner` lives. The main thread's event queue buffers the stream, without a bound.
struct AgentEventContinuation {
    QPointer<QObject> owner;
    std::function<void(const DesktopAgent::AgentEvent& event)> consume;
};

// Yields `event` into the run's stream: `consume` takes it on the main thread after every event
// yielded before it. Callable from any thread; never waits; dropped once the owner has gone.
void yieldAgentEvent(DesktopAgent::AgentEvent event, const AgentEventContinuation& continuation);

} // namespace Korvane
