#include "DesktopCore/MainQueue.h"

#include "DesktopCore/SerialQueue.h"

#include <cassert>
#include <mutex>

namespace DesktopCore {
namespace {

// Deliberately leaked, like the fallback queue: posting stays valid during static destruction.
struct MainQueueState {
    std::mutex mutex;
    std::shared_ptr<const MainQueuePoster> poster;
};

MainQueueState& state()
{
    static auto* instance = new MainQueueState;
    return *instance;
}

SerialQueue& fallbackQueue()
{
    static auto* queue = new SerialQueue("main-fallback");
    return *queue;
}

} // namespace

void setMainQueue(MainQueuePoster poster)
{
    auto shared = poster ? std::make_shared<const MainQueuePoster>(std::move(poster)) : nullptr;
    std::lock_guard lock(state().mutex);
    state().poster = std::move(shared);
}

void postToMain(std::function<void()> work)
{
    assert(work && "postToMain needs work");
    std::shared_ptr<const MainQueuePoster> poster;
    {
        std::lock_guard lock(state().mutex);
        poster = state().poster;
    }
    // Called outside the lock: a poster may itself post, or be replaced meanwhile.
    if (poster)
        (*poster)(std::move(work));
    else
        fallbackQueue().async(std::move(work));
}

} // namespace DesktopCore
