// How a waiting tool and the approval card meet under one identifier.

#include "DesktopAgent/Approvals/ApprovalCenter.h"

#include <cassert>
#include <utility>

namespace DesktopAgent {

ApprovalCenter::ApprovalCenter(std::shared_ptr<const DesktopCore::Clock> clock) : clock_(std::move(clock))
{
    assert(clock_ && "an approval center needs a clock");
}

ApprovalCenter::Decision ApprovalCenter::wait(const std::string& identifier,
                                              const DesktopCore::CancellationToken& token)
{
    return wait(identifier, token, {});
}

ApprovalCenter::Decision ApprovalCenter::wait(const std::string& identifier,
                                              const DesktopCore::CancellationToken& token,
                                              const std::function<void()>& onceWaiting)
{
    const auto waiter = std::make_shared<Waiter>();
    {
        const std::lock_guard guard(mutex_);
        if (const auto early = early_.find(identifier); early != early_.end()) {
            const Early entry = early->second;
            early_.erase(early);
            if (clock_->monotonicNow() - entry.at < earlyDecisionLifetime) return entry.decision;
        }
        // Callers never wait twice on one identifier; refusing the newcomer keeps the first intact.
        if (waiting_.contains(identifier)) return Decision{};
        waiting_.emplace(identifier, waiter);
    }

    if (onceWaiting) onceWaiting();
    // Runs at once, here, when the token is already cancelled; the waiter is registered by then.
    DesktopCore::CancellationRegistration registration =
        token.onCancel([this, identifier, waiter] { refuse(identifier, waiter); });
    Decision decision;
    {
        std::unique_lock guard(mutex_);
        decided_.wait(guard, [&] { return waiter->decision.has_value(); });
        decision = *waiter->decision;
    }
    // Outside the lock: unregistering waits for a cancel callback that is running, and it takes the lock.
    registration.reset();
    return decision;
}

void ApprovalCenter::refuse(const std::string& identifier, const std::shared_ptr<Waiter>& waiter)
{
    const std::lock_guard guard(mutex_);
    const auto found = waiting_.find(identifier);
    // Already decided: the user's answer stands, and no stray refusal is left behind as early.
    if (found == waiting_.end() || found->second != waiter) return;
    waiting_.erase(found);
    waiter->decision = Decision{};
    decided_.notify_all();
}

bool ApprovalCenter::decide(const std::string& identifier, Decision decision)
{
    const std::lock_guard guard(mutex_);
    if (const auto found = waiting_.find(identifier); found != waiting_.end()) {
        found->second->decision = std::move(decision);
        waiting_.erase(found);
        decided_.notify_all();
        return true;
    }
    const auto now = clock_->monotonicNow();
    std::erase_if(early_, [&](const auto& entry) { return now - entry.second.at >= earlyDecisionLifetime; });
    early_.insert_or_assign(identifier, Early{std::move(decision), now});
    return false;
}

bool ApprovalCenter::isWaiting(std::string_view identifier) const
{
    const std::lock_guard guard(mutex_);
    return waiting_.find(identifier) != waiting_.end();
}

std::size_t ApprovalCenter::earlyDecisionCount() const
{
    const std::lock_guard guard(mutex_);
    return early_.size();
}

} // namespace DesktopAgent
