// The sign-in state listeners an identity service implementation keeps and tells of changes.

#pragma once

#include "CloudBackend/Auth.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/SerialQueue.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace CloudBackend {

// The state listeners of one Auth implementation. Every delivery runs on one serial queue, so each
// listener sees the changes in the order they were announced. Callers announce under their own
// session lock, which orders a listener's first delivery before any later change.
class AuthStateListeners : public std::enable_shared_from_this<AuthStateListeners> {
public:
    explicit AuthStateListeners(const char* queueName);
    // Runs what was queued, then stops.
    ~AuthStateListeners();

    // Registers the listener and queues `current` to it first.
    ListenerRegistration add(Auth::StateListener listener, const std::optional<User>& current);
    // Queues `user` to every listener.
    void announce(const std::optional<User>& user);

private:
    struct Entry {
        Auth::StateListener callback;
        ListenerGate gate;
    };

    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::unique_ptr<DesktopCore::SerialQueue> deliveries_;
};

} // namespace CloudBackend
