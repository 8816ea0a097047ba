// The voice model's usage reports: stored until sent, and retried.

#include "Korvane/Voice/NativeVoiceModel.h"

#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Calendar/RetentionExpiry.h"
#include "Korvane/Calendar/UserCalendar.h"

#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Voice/VoiceRecordFields.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include "NativeVoiceShared.h"

namespace Korvane {

using CloudBackend::BackendError;

using CloudBackend::FieldValue;

using DesktopCore::AnyValue;

using DesktopCore::JSONValue;

// Both groups keep their inner order: for session A, the list A1, B, A2 becomes B, A1, A2 and the
// result is 1. Without a match the result is the list's size. A record without a sessionId counts
// as another session's.
std::size_t NativeVoiceModel::partitionSessionUsage(AnyValue::Array& list, const std::string& sessionID)
{
    const auto mine = [&](const AnyValue& record) {
        const auto* fields = record.mapValue();
        const auto* session = fields ? textAt(*fields, "sessionId") : nullptr;
        return session && *session == sessionID;
    };
    const auto split = std::stable_partition(list.begin(), list.end(), [&](const AnyValue& record) { return !mine(record); });
    return static_cast<std::size_t>(split - list.begin());
}

// Returns a list in which each record is a map, which is why callers dereference mapValue()
// without a test. A single entry of another kind makes the whole stored list read as empty.
AnyValue::Array NativeVoiceModel::storedUsage() const
{
    if (!environment_.defaults) return {};
    const auto stored = environment_.defaults->value(usageStorageKey());
    if (!stored) return {};
    auto value = stored->anyValue();
    const auto* list = value.arrayValue();
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& record) { return record.mapValue() != nullptr; })) return {};
    return *list;
}

// Replaces the whole list, so callers read it with storedUsage, change it and write it back in one
// go on the main thread.
void NativeVoiceModel::storeUsage(const AnyValue::Array& list)
{
    if (environment_.defaults) (void)environment_.defaults->set(usageStorageKey(), JSONValue::fromAny(AnyValue(list)));
}

// A chain of single timers: each firing saves a snapshot and schedules the next, 15 s later.
// Cancelling the earlier timer keeps two chains from running side by side, and the chain ends by
// itself once operation is no longer current.
void NativeVoiceModel::runUsageCheckpoints(Operation operation)
{
    if (usageCheckpoint_) environment_.timers->cancel(*usageCheckpoint_);
    std::weak_ptr<bool> alive = alive_;
    usageCheckpoint_ = environment_.timers->schedule(usageCheckpointInterval, [this, alive, operation] {
        if (alive.expired()) return;
        // This timer has fired; clearing its id keeps the next round from cancelling a spent one.
        usageCheckpoint_.reset();
        if (!current(operation)) return;
        checkpointGeminiUsage();
        runUsageCheckpoints(operation);
    });
}

// The pending list holds one record per session, the newest snapshot, so a session that ends in a
// crash or without network still leaves its usage for the retry to send.
void NativeVoiceModel::checkpointGeminiUsage()
{
    // The cast gives null without a transport or with one of another kind, so such conversations
    // store nothing.
    const auto* gemini = dynamic_cast<const NativeGeminiTransport*>(transport_.get());
    auto record = gemini ? gemini->usageRecord() : std::nullopt;
    if (!record) return;
    (*record)["sessionId"] = AnyValue(sessionID_);
    (*record)["chatId"] = AnyValue(chatID_);
    (*record)["locale"] = AnyValue(environment_.tenant.tenant);
    auto list = storedUsage();
    // Drops this session's earlier snapshot before the new one is appended: B, A becomes B, then
    // B, A with the new figures. Partitioning moves elements but keeps the size, so the iterators
    // stay valid.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(partitionSessionUsage(list, sessionID_)), list.end());
    list.emplace_back(std::move(*record));
    storeUsage(list);
}

void NativeVoiceModel::scheduleUsageRetry()
{
    // usageRetry_ doubles as the running mark. It stays set during the sends and the pauses
    // between passes, so a second request cannot start a parallel retry.
    if (usageRetry_ || !environment_.call) return;
    std::weak_ptr<bool> alive = alive_;
    usageRetry_ = environment_.timers->schedule(std::chrono::milliseconds(0), [this, alive] {
        if (alive.expired()) return;
        retryPendingUsage(0);
    });
}

void NativeVoiceModel::retryPendingUsage(int pass)
{
    const auto stopRetry = [this] { usageRetry_.reset(); };
    // Another user is signed in, or none: the records stay stored and the retry ends. Clearing the
    // id lets a later scheduleUsageRetry start again.
    if (!isSameAccount()) return stopRetry();
    const auto now = environment_.wallNow();
    AnyValue::Array kept;
    const auto stored = storedUsage();
    for (const auto& record : stored) {
        const auto* startedAt = textAt(*record.mapValue(), "startedAt");
        const auto started = startedAt ? parseISODate(*startedAt) : std::nullopt;
        // Without a readable start time the age is unknown, so the record is dropped, not retried
        // forever.
        if (!started) continue;
        // 86,400 s is 24 hours: a session begun 23 hours ago is kept, one begun exactly 24 hours
        // ago is dropped.
        if (now - std::chrono::time_point_cast<std::chrono::system_clock::duration>(*started) >= std::chrono::seconds(86'400))
            continue;
        kept.push_back(record);
    }
    if (kept.size() != stored.size()) storeUsage(kept);
    if (kept.empty()) return stopRetry();
    // The records go one after the other; after the pass, a pause that doubles up to 300 s.
    auto records = std::make_shared<AnyValue::Array>(std::move(kept));
    auto send = std::make_shared<std::function<void(std::size_t)>>();
    std::weak_ptr<bool> alive = alive_;
    // The step holds itself weakly (a strong hold would keep it and its records forever); the caller and
    // an unanswered call keep it while the pass runs.
    std::weak_ptr<std::function<void(std::size_t)>> self = send;
    *send = [this, alive, records, self, pass](std::size_t index) {
        const auto send = self.lock();
        if (alive.expired() || !send) return;
        // The next pass reads the stored list afresh. If everything was sent, it finds nothing and
        // ends the retry.
        if (index >= records->size()) {
            usageRetry_ = environment_.timers->schedule(usageRetryPause(pass), [this, alive, pass] {
                if (!alive.expired()) retryPendingUsage(pass + 1);
            });
            return;
        }
        const auto& record = (*records)[index];
        const auto* session = textAt(*record.mapValue(), "sessionId");
        // The running session's record is a snapshot that checkpoints still replace; it waits for
        // a pass after the transport is gone.
        if (transport_ && session && *session == sessionID_) return (*send)(index + 1);
        // Repeated before each send, since the account can change while an earlier reply is
        // awaited. Unsent records remain stored.
        if (!isSameAccount()) {
            usageRetry_.reset();
            return;
        }
        const std::optional<std::string> sent = session ? std::optional(*session) : std::nullopt;
        environment_.call("reportGeminiLiveUsage", record, std::nullopt, [this, alive, send, index, sent](Reply reply) {
            if (alive.expired()) return;
            if (reply) {
                // Read again instead of using records, because a checkpoint may have written to
                // the list while the call was out.
                auto list = storedUsage();
                std::erase_if(list, [&](const AnyValue& stored) {
                    const auto* own = textAt(*stored.mapValue(), "sessionId");
                    return (own ? std::optional(*own) : std::nullopt) == sent;
                });
                storeUsage(list);
            } else {
                // The record stays in the stored list for the next pass, and the current pass
                // moves on to the one after it.
                voiceLog.error("GEMINI_USAGE_ESTIMATE_QUEUED");
            }
            (*send)(index + 1);
        });
    };
    (*send)(0);
}

} // namespace Korvane
