// How the login codes of lesson groups are requested and refreshed when they change.

#include "Korvane/Groups/LoginCodeStore.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QPointer>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

// Fetches login codes by group identifier and keeps them current. load remembers the fetch
// function and hands the identifiers without an entry to requestCodes, which runs the requests in
// the background and merges each batch into codes_ on the main thread. After the last batch
// scheduleRefresh starts a waiting thread, and when its deadline passes requestCodes runs again
// for every stored identifier, so the cycle keeps itself going. The background work uses copies of
// the fetch function and the clock instead of reading the members.
LoginCodeStore& LoginCodeStore::shared()
{
    // Created on first use and not deleted, so the destructor does not run for this instance at
    // exit.
    static auto* store = new LoginCodeStore;
    return *store;
}

LoginCodeStore::LoginCodeStore(std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock))
{
}

LoginCodeStore::~LoginCodeStore()
{
    refreshCancel_.cancel();
    // Destroying a std::thread that is still joinable ends the process; cancelling first keeps
    // this join from lasting until the refresh deadline.
    if (refresh_.joinable()) refresh_.join();
}

std::string LoginCodeStore::code(const std::string& id) const
{
    const auto found = codes_.find(id);
    return found == codes_.end() ? std::string() : found->second;
}

std::chrono::duration<double> LoginCodeStore::refreshDelay(const AnyValue::Map& reply, DesktopCore::Clock::WallTime now)
{
    using Seconds = std::chrono::duration<double>;
    const auto nowSeconds = std::chrono::duration_cast<Seconds>(now.time_since_epoch()).count();
    double wait = 60;
    if (const auto found = reply.find("vernieuwOp"); found != reply.end())
        if (const auto milliseconds = found->second.numberValue(); milliseconds && found->second.kind() != AnyValue::Kind::Bool) {
            // With now at 1000 s, a value of 1030000 is 30 s ahead and gives 30.5 s in all;
            // 1000200 is 0.2 s ahead, is raised to 1 s and gives 1.5 s.
            const double ahead = *milliseconds / 1000.0 - nowSeconds;
            if (ahead > 0) wait = std::max(ahead, 1.0);
        }
    return Seconds(wait + 0.5);
}

void LoginCodeStore::load(const std::vector<std::string>& ids, Fetch fetch, std::function<void()> done)
{
    fetch_ = std::move(fetch);
    std::vector<std::string> missing;
    for (const auto& id : ids)
        if (!codes_.contains(id) && std::ranges::find(missing, id) == missing.end()) missing.push_back(id);
    requestCodes(std::move(missing), std::move(done));
}

void LoginCodeStore::requestCodes(std::vector<std::string> ids, std::function<void()> done)
{
    // With nothing to ask, `done` runs before this call returns, and a refresh that is already
    // waiting stays as it is.
    if (!fetch_ || ids.empty()) {
        if (done) done();
        return;
    }
    inBackground([guard = QPointer(this), fetch = fetch_, clock = clock_, ids = std::move(ids), done] {
        std::chrono::duration<double> delay{60.5};
        for (std::size_t start = 0; start < ids.size(); start += batchSize) {
            const std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                                 ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + batchSize)));
            // A failed request counts as an empty reply: codes stay empty until the refresh.
            const auto reply = fetch(batch);
            const AnyValue::Map answer = reply ? *reply : AnyValue::Map{};
            // Each batch overwrites the delay, so the last reply decides when the next refresh
            // comes.
            delay = refreshDelay(answer, clock->wallNow());
            std::map<std::string, std::string> received;
            const auto codes = answer.find("codes");
            const auto* map = codes == answer.end() ? nullptr : codes->second.mapValue();
            for (const auto& id : batch) {
                const auto* code = map && map->contains(id) ? map->at(id).stringValue() : nullptr;
                received[id] = code ? *code : std::string();
            }
            onMainThread(guard, [received = std::move(received)](LoginCodeStore& store) {
                bool changed = false;
                for (const auto& [id, code] : received) {
                    const auto [slot, inserted] = store.codes_.try_emplace(id, code);
                    // A new entry counts as a change even when its code is empty.
                    changed = changed || inserted || slot->second != code;
                    slot->second = code;
                }
                if (changed) Q_EMIT store.codesChanged();
            });
        }
        onMainThread(guard, [delay, done](LoginCodeStore& store) {
            store.scheduleRefresh(delay);
            if (done) done();
        });
    });
}

void LoginCodeStore::scheduleRefresh(std::chrono::duration<double> delay)
{
    refreshCancel_.cancel();
    // The old thread must be joined before refresh_ is assigned below: assigning to a joinable
    // std::thread ends the process.
    if (refresh_.joinable()) refresh_.join();
    refreshCancel_ = DesktopCore::CancellationToken();
    const auto deadline = clock_->monotonicNow() + std::chrono::duration_cast<DesktopCore::Clock::Duration>(delay);
    refresh_ = std::thread([guard = QPointer(this), clock = clock_, token = refreshCancel_, deadline] {
        if (!clock->sleepUntil(deadline, token)) return;
        onMainThread(guard, [](LoginCodeStore& store) {
            std::vector<std::string> known;
            // Identifiers whose code is empty are included, so a failed request is tried again
            // here.
            for (const auto& [id, code] : store.codes_) known.push_back(id);
            store.requestCodes(std::move(known), {});
        });
    });
}

} // namespace Korvane
