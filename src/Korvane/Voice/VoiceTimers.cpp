// The live voice feature's one-shot timers on the running application's event loop.

#include "Korvane/Voice/VoiceTimers.h"

#include <QTimer>

#include <map>

namespace Korvane {

namespace {

// Runs each scheduled callback from its own single-shot QTimer, with a map from id to timer as the
// record of what is still pending. Firing and cancelling both remove the entry, so a later cancel
// of that id finds nothing. Destroying the object deletes the timers left, and their callbacks
// never run.
class QtVoiceTimers final : public VoiceTimers {
public:
    ~QtVoiceTimers() override
    {
        for (auto& [id, timer] : timers_) delete timer;
    }

    Id schedule(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        const auto id = ++last_;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, fire = std::move(fire)] {
            const auto found = timers_.find(id);
            if (found == timers_.end()) return;
            // The timer is still emitting its signal here, so its deletion is deferred. Erasing
            // the entry before fire() lets the callback schedule or cancel freely.
            found->second->deleteLater();
            timers_.erase(found);
            fire();
        });
        timers_.emplace(id, timer);
        timer->start(delay);
        return id;
    }

    void cancel(Id timer) override
    {
        const auto found = timers_.find(timer);
        if (found == timers_.end()) return;
        found->second->stop();
        found->second->deleteLater();
        timers_.erase(found);
    }

private:
    std::map<Id, QTimer*> timers_;
    Id last_ = 0;
};

} // namespace

std::shared_ptr<VoiceTimers> VoiceTimers::qt()
{
    return std::make_shared<QtVoiceTimers>();
}

} // namespace Korvane
