// The voice chat's messages: the user's and the live turns written to the chat.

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

namespace {

// Stores the spoken conversation as chat messages and keeps them up to date. Each turn has a key;
// messageIDs_ maps it to a document id, and unfinishedMessages_ holds the ids that still need a
// final status. Database work goes through runWork as a task plus a completion that touches the
// model only while it is alive. A live turn is created once, refreshed at intervals, then closed
// after a quiet period inside the event queue, where a new key begins the next turn. What is left
// open at the end is settled by finishUnfinishedMessages.
std::string lowered(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// Creates the message for a key unless it exists, then reports through done. True means only that
// no write failed: without a configuration nothing is created, so callers that need the id look it
// up themselves. For an existing message done runs before this method returns.
void NativeVoiceModel::ensureUserMessage(const std::string& key, std::function<void(bool)> done)
{
    if (messageIDs_.contains(key) || !configuration_) return done(true);
    const auto id = lowered(newUUID());
    const auto prompt = transcripts_.contains(key) ? transcripts_.at(key) : std::string();
    // Stays null when the retention setting yields no expiry date.
    AnyValue expiry(nullptr);
    if (const auto when = retentionExpiryDate(retention_, environment_.wallNow(), UserCalendar::current()))
        expiry = AnyValue(DesktopCore::Timestamp::fromTimePoint(*when));
    // A copy for the task, which then needs nothing from the model while it runs.
    const auto database = environment_.database;
    AnyValue::Map document{
        {"id", AnyValue(id)},
        {"_fl_meta_", AnyValue::map({{"createdBy", environment_.owner},
                                     {"createdDate", FieldValue::serverTimestamp()},
                                     {"lastModifiedDate", FieldValue::serverTimestamp()},
                                     {"env", "production"},
                                     {"locale", environment_.tenant.tenant},
                                     {"schema", "chatberichten"},
                                     {"schemaType", "collection"},
                                     {"status", "publish"},
                                     {"docId", id},
                                     {"fl_id", id}})},
        {"chat", AnyValue(DesktopCore::DocumentReference{database ? database->databaseName() : "(default)", "chats/" + chatID_})},
        {"prompt", AnyValue(prompt)},
        {"audioTranscript", AnyValue(prompt)},
        {"response", AnyValue("")},
        {"type", AnyValue("spraakbericht")},
        {"status", AnyValue("initialiseren")},
        {"modelIdentifier", AnyValue(configuration_->model)},
        {"label", AnyValue(configuration_->model)},
        {"systeemPrompt", AnyValue(configuration_->prompt)},
        {"realtimeSessionId", AnyValue(sessionID_)},
        {"versies", AnyValue(AnyValue::Array{})},
        {"beelden", AnyValue(AnyValue::Array{})},
        {"annotations", AnyValue(AnyValue::Array{})},
        {"geschiedenis", AnyValue(AnyValue::Array{})},
        {"bestandsNamen", AnyValue(AnyValue::Array{})},
        {"vervaltOp", std::move(expiry)}};
    // The task fills the shared result and the completion reads it; neither owns it alone.
    std::weak_ptr<bool> alive = alive_;
    auto result = std::make_shared<std::expected<void, BackendError>>();
    environment_.runWork(
        [database, id, document = std::move(document), result] {
            // Without a database nothing is stored, and the conversation must not go on as if it were.
            if (!database) {
                *result = std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
                return;
            }
            *result = database->document("chatberichten/" + id).set(document);
        },
        [this, alive, key, id, result, done = std::move(done)] {
            if (alive.expired()) return;
            // No id is recorded after a failed write, so updates are not sent to a document that
            // was not stored, and another call for the key starts over.
            if (!*result) return done(false);
            messageIDs_[key] = id;
            unfinishedMessages_.insert(id);
            done(true);
        });
}

// Refreshes the open turn's message, at most once per liveWriteInterval, because deltas come much
// faster than writes are worth. A skipped refresh loses nothing: each write carries the whole text
// so far, and writeLiveTurn sends the final one.
void NativeVoiceModel::syncLiveTurnMessage()
{
    const auto message = messageIDs_.find(liveTurnKey_);
    if (message == messageIDs_.end()) return;
    const auto now = environment_.steadyNow();
    // The minimum time means nothing was written yet. It is tested first because subtracting it
    // from the current time would overflow.
    if (lastLiveWrite_ != std::chrono::steady_clock::time_point::min() && now - lastLiveWrite_ < liveWriteInterval) return;
    lastLiveWrite_ = now;
    AnyValue::Map update{{"status", AnyValue("verwerken")}, {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
    // Blank texts are left out, so that they do not overwrite what is stored.
    if (const auto user = trimmed(liveTurns_.userText); !user.empty()) {
        update["prompt"] = AnyValue(user);
        update["audioTranscript"] = AnyValue(user);
    }
    if (const auto answer = trimmed(liveTurns_.assistantText); !answer.empty()) update["response"] = AnyValue(answer);
    updateMessageDocument("chatberichten/" + message->second, std::move(update));
}

// Restarts the quiet period, so only one timer runs at a time. With a delay of four seconds, calls
// at 0 and 3 seconds close the turn at 7, not at 4.
void NativeVoiceModel::scheduleLiveTurnFinish(std::chrono::milliseconds delay)
{
    if (liveTurnTimer_) environment_.timers->cancel(*liveTurnTimer_);
    liveTurnTimer_ = awaitLiveTurnQuiet(delay, operation_);
}

VoiceTimers::Id NativeVoiceModel::awaitLiveTurnQuiet(std::chrono::milliseconds delay, Operation operation)
{
    std::weak_ptr<bool> alive = alive_;
    return environment_.timers->schedule(delay, [this, alive, operation] {
        if (alive.expired()) return;
        // The timer has fired, so its id is dropped before any early return; otherwise later code
        // would cancel a timer that is gone.
        liveTurnTimer_.reset();
        if (!current(operation)) return;
        // Nothing is rearmed here; handleRelayedEvent starts the timer again once no task is
        // pending.
        if (liveTurns_.pendingTasks >= 1) return;
        if (trimmed(liveTurns_.assistantText).empty() && trimmed(liveTurns_.userText).empty()) return;
        // Closed in the event chain, after every event that arrived before the quiet period ended.
        eventQueue_ = VoiceTask::run([this, alive, previous = eventQueue_, operation](VoiceTask::Done done) {
            if (alive.expired()) return done();
            flushLiveTurn(previous, operation, std::move(done));
        });
    });
}

void NativeVoiceModel::flushLiveTurn(std::shared_ptr<VoiceTask> previous, Operation operation, Continue done)
{
    std::weak_ptr<bool> alive = alive_;
    VoiceTask::await(previous, [this, alive, operation, done = std::move(done)] {
        // Checked again after the wait, since an event ahead in the queue may have ended the
        // conversation. That event may also have taken the turn already, and then there is nothing
        // to write.
        if (!alive.expired() && current(operation))
            if (const auto pending = liveTurns_.takePending()) writeLiveTurn(pending->first, pending->second);
        done();
    });
}

// Closes the turn under liveTurnKey_ with its final texts. The answer is written even when empty,
// whereas an empty user text leaves the stored prompt alone. A turn without a message is not
// stored, but the next turn begins all the same.
void NativeVoiceModel::writeLiveTurn(const std::string& userText, const std::string& assistantText)
{
    if (const auto message = messageIDs_.find(liveTurnKey_); message != messageIDs_.end()) {
        AnyValue::Map update{{"status", AnyValue("afgerond")},
                             {"currentTools", AnyValue(AnyValue::Array{})},
                             {"response", AnyValue(assistantText)},
                             {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
        if (!userText.empty()) {
            update["prompt"] = AnyValue(userText);
            update["audioTranscript"] = AnyValue(userText);
        }
        updateMessageDocument("chatberichten/" + message->second, std::move(update));
        unfinishedMessages_.erase(message->second);
        updateMessageDocument("chats/" + chatID_, {{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
    }
    // Must come last: it replaces the key by which the message was found.
    startNextLiveTurn();
}

void NativeVoiceModel::startNextLiveTurn()
{
    // With a fresh key the next delta finds no message and creates a new one.
    liveTurnKey_ = newUUID();
    speaking_ = false;
    processing_ = false;
    toolCount_ = 0;
    Q_EMIT changed();
}

// Starts an update and returns without waiting, so the event queue is not held up. A failure sets
// the error text but does not end the conversation.
void NativeVoiceModel::updateMessageDocument(const std::string& path, AnyValue::Map fields)
{
    auto result = std::make_shared<std::expected<void, BackendError>>();
    std::weak_ptr<bool> alive = alive_;
    environment_.runWork(
        [database = environment_.database, path, fields = std::move(fields), result] { *result = updateStored(database, path, fields); },
        [this, alive, result] {
            if (!alive.expired() && !*result) showGenericError(result->error());
        });
}

// Called from the work task without the model, so it takes all it needs as arguments. A missing
// database is reported as an error, just as when a message is created.
std::expected<void, BackendError> NativeVoiceModel::updateStored(const std::shared_ptr<CloudBackend::Firestore>& database, const std::string& path,
                                                                  const AnyValue::Map& fields)
{
    if (!database) return std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
    return database->document(path).update(fields);
}

void NativeVoiceModel::showGenericError(const std::optional<BackendError>& error)
{
    // Without an error the text already shown is left as it is.
    if (error) setOptionalText(error_, environment_.translate("CHAT.GENERIC_ERROR"));
}

// Gives a final status to each message still open. It waits for the earlier task and then for the
// event queue, so that events already queued can add their text first. done is called even when
// the model is gone, because others may be waiting for it.
void NativeVoiceModel::finishUnfinishedMessages(std::shared_ptr<VoiceTask> previous, std::shared_ptr<VoiceTask> queue, Continue done)
{
    std::weak_ptr<bool> alive = alive_;
    VoiceTask::await(previous, [this, alive, queue = std::move(queue), done = std::move(done)]() mutable {
        VoiceTask::await(queue, [this, alive, done = std::move(done)] {
            if (alive.expired()) return done();
            for (const auto& id : unfinishedMessages_) {
                std::string text;
                // Goes backwards from document id to turn key to response to text. A message with
                // answer text ends as "afgerond", one without as "fout".
                for (const auto& [key, message] : messageIDs_)
                    if (message == id)
                        for (const auto& [response, user] : responseUsers_)
                            if (user == key)
                                if (const auto found = responses_.find(response); found != responses_.end()) text = found->second;
                updateMessageDocument("chatberichten/" + id, {{"status", AnyValue(text.empty() ? "fout" : "afgerond")},
                                                              {"response", AnyValue(text)},
                                                              {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
            }
            // Emptied so that a second call does not write the same messages again.
            unfinishedMessages_.clear();
            done();
        });
    });
}

} // namespace Korvane
