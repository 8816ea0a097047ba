// How the sign-in state listeners are registered and told of changes in order, on their own queue.

#include "CloudBackend/AuthStateListeners.h"

#include <algorithm>
#include <utility>

namespace CloudBackend {

AuthStateListeners::AuthStateListeners(const char* queueName)
    : deliveries_(std::make_unique<DesktopCore::SerialQueue>(queueName))
{
}

AuthStateListeners::~AuthStateListeners() { deliveries_.reset(); }

ListenerRegistration AuthStateListeners::add(Auth::StateListener listener, const std::optional<User>& current)
{
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(listener);
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        deliveries_->async([entry, current] { entry->gate.deliver([&] { entry->callback(current); }); });
    }
    return ListenerRegistration([weakSelf = weak_from_this(), entry] {
        if (const auto self = weakSelf.lock()) {
            std::lock_guard lock(self->mutex_);
            std::erase(self->entries_, entry);
        }
        entry->gate.close();
    });
}

void AuthStateListeners::announce(const std::optional<User>& user)
{
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        deliveries_->async([entry, user] { entry->gate.deliver([&] { entry->callback(user); }); });
}

} // namespace CloudBackend
