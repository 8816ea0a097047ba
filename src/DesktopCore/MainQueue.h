#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace DesktopCore {

using MainQueuePoster = std::function<void(std::function<void()>)>;

// Installs the function that runs work on the UI thread; the application installs one that posts
// to the Qt event loop at start-up. An empty poster restores the fallback.
void setMainQueue(MainQueuePoster poster);

// Hands work to the UI thread. Until a poster is installed (tools, tests without a UI) the work
// runs in order on one process-wide fallback serial queue, which is never destroyed, so work
// posted while the process exits is simply not run rather than touching a dead queue.
void postToMain(std::function<void()> work);

// As above, but the work is dropped when the owner is gone by the time it would run. The owner is
// kept alive while the work runs; work that takes a reference to the owner receives it.
template <typename Owner, typename Work>
void postToMain(std::weak_ptr<Owner> owner, Work work)
{
    static_assert(std::is_invocable_v<Work&, Owner&> || std::is_invocable_v<Work&>,
                  "the work takes the owner by reference or nothing");
    postToMain(std::function<void()>([owner = std::move(owner), work = std::move(work)]() mutable {
        const auto strong = owner.lock();
        if (!strong) return;
        if constexpr (std::is_invocable_v<Work&, Owner&>)
            work(*strong);
        else
            work();
    }));
}

} // namespace DesktopCore
