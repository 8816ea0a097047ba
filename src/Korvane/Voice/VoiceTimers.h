// The live voice feature's one-shot timers, and the hand-driven ones tests use.

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Korvane {

// One-shot timers on the main thread, behind an interface so tests move time by hand.
class VoiceTimers {
public:
    using Id = std::uint64_t;

    virtual ~VoiceTimers() = default;
    virtual Id schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // Harmless for a timer that fired or was cancelled.
    virtual void cancel(Id timer) = 0;

    // QTimer-backed timers of the running application.
    static std::shared_ptr<VoiceTimers> qt();
};

// Timers that fire only when the test advances the time.
class ManualVoiceTimers final : public VoiceTimers {
public:
    Id schedule(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        const auto id = ++last_;
        pending_.emplace(id, Entry{now_ + delay, std::move(fire)});
        return id;
    }
    void cancel(Id timer) override { pending_.erase(timer); }

    // Fires, in time order, every timer due by now + `by` (also those scheduled meanwhile).
    void advance(std::chrono::milliseconds by)
    {
        const auto until = now_ + by;
        for (;;) {
            auto next = pending_.end();
            for (auto entry = pending_.begin(); entry != pending_.end(); ++entry)
                if (entry->second.due <= until && (next == pending_.end() || entry->second.due < next->second.due)) next = entry;
            if (next == pending_.end()) break;
            now_ = std::max(now_, next->second.due);
            auto fire = std::move(next->second.fire);
            pending_.erase(next);
            fire();
        }
        now_ = until;
    }
    std::chrono::milliseconds now() const { return now_; }
    std::size_t pending() const { return pending_.size(); }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> fire;
    };
    std::map<Id, Entry> pending_;
    Id last_ = 0;
    std::chrono::milliseconds now_{0};
};

} // namespace Korvane
