// The voice model's event queue: handling the service's events in order, live input and output.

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

// Codes of the realtime service that describe a harmless race, not a failed conversation.
bool ignoredErrorCode(std::string_view code)
{
    return code == "conversation_already_has_active_response" || code == "response_cancel_not_active" ||
           code == "input_audio_buffer_commit_empty" || code == "tool_outputs_required" ||
           code == "function_call_outputs_required";
}

std::int64_t tokenCount(const AnyValue::Map& usage, std::string_view key)
{
    // A missing or non-integer count gives 0, so the increment built from it leaves the stored
    // total as it was.
    const auto found = usage.find(key);
    if (found == usage.end() || found->second.kind() != AnyValue::Kind::Integer) return 0;
    return *found->second.intValue();
}

} // namespace

void NativeVoiceModel::enqueueEvent(VoiceEvent event, Operation operation)
{
    // Checked here and again when the event's turn comes, because the conversation can end while
    // the event waits.
    if (!current(operation)) return;
    // Each event's task waits for the whole of the one before it, so a handler that waits (a
    // message write, a tool call) holds the later events and none overtakes another.
    std::weak_ptr<bool> alive = alive_;
    // The new task captures the old tail of the queue before it becomes the tail itself; that link
    // is what keeps the order.
    eventQueue_ = VoiceTask::run([this, alive, previous = eventQueue_, operation, event = std::move(event)](VoiceTask::Done done) mutable {
        VoiceTask::await(previous, [this, alive, operation, event = std::move(event), done = std::move(done)] {
            // A stale event still calls done, otherwise the tasks chained behind it would wait
            // forever.
            if (alive.expired() || !current(operation)) return done();
            handleEvent(event, done);
        });
    });
}

// Dispatches one event by its type. Each branch has to call done or hand it to something that
// will, since the next event waits for it; calling it early would let a later event run before
// this one's writes are in.
void NativeVoiceModel::handleEvent(const VoiceEvent& event, Continue done)
{
    // An event whose id was seen before is dropped, so a repeated delta is not appended twice.
    // Events without an id skip this test.
    if (const auto* id = textAt(event, "event_id"))
        if (!seenEvents_.insert(*id).second) return done();
    const auto* typeText = textAt(event, "type");
    if (event.empty() || !typeText) return done();
    const std::string type = *typeText;
    if (type == "session.input_transcript.delta") return handleLiveInput(event, std::move(done));
    if (type == "session.output_transcript.delta") return handleLiveOutput(event, std::move(done));
    if (type == "response.event") return handleRelayedEvent(event, std::move(done));
    if (type == "session.closed") {
        // The quiet timer is cancelled first because the open turn is written right here instead
        // of after the pause.
        if (liveTurnTimer_) {
            environment_.timers->cancel(*liveTurnTimer_);
            liveTurnTimer_.reset();
        }
        if (const auto pending = liveTurns_.takePending()) writeLiveTurn(pending->first, pending->second);
        // With no message stored the conversation never got going, which is reported as a failure;
        // otherwise the close is an ordinary stop.
        if (messageIDs_.empty()) fail("SPRAAKCHAT.RESTART_REQUIRED");
        else stop();
        return done();
    }
    if (type == "session.updated") {
        markConnected();
        return done();
    }
    if (type == "native.playback.started") {
        // Both flags are set before the one signal, so listeners do not see a state where speaking
        // has begun and processing still holds.
        speaking_ = true;
        processing_ = false;
        Q_EMIT changed();
        return done();
    }
    if (type == "native.playback.ended") {
        setFlag(speaking_, false);
        return done();
    }
    if (type == "input_audio_buffer.speech_stopped") {
        setFlag(processing_, true);
        return done();
    }
    if (type == "input_audio_buffer.speech_started") {
        // A new utterance empties the shown texts and the tool count. The texts kept per item and
        // per response stay, because messages still being finished need them.
        processing_ = false;
        userTranscript_.clear();
        assistantTranscript_.clear();
        toolCount_ = 0;
        Q_EMIT changed();
        return done();
    }
    if (type == "input_audio_buffer.committed") {
        const auto* item = textAt(event, "item_id");
        // This key ties the utterance to its message: response.created links the response to it. A
        // made-up key stands in when the event has no item id, so the answer still gets a message.
        currentUserItem_ = item ? *item : newUUID();
        return done();
    }
    if (type == "conversation.item.input_audio_transcription.completed") {
        const auto* item = textAt(event, "item_id");
        const auto* transcript = textAt(event, "transcript");
        if (!item || !transcript) return done();
        // The transcript can arrive before or after the message is created. Kept here, it is
        // picked up by ensureUserMessage when the message comes later; when the message exists
        // already, the update below fills it in.
        transcripts_[*item] = *transcript;
        setText(userTranscript_, *transcript);
        if (const auto message = messageIDs_.find(*item); message != messageIDs_.end())
            updateMessageDocument("chatberichten/" + message->second,
                                  {{"prompt", AnyValue(*transcript)}, {"audioTranscript", AnyValue(*transcript)}});
        return done();
    }
    if (type == "response.created") {
        // A response created while earlier audio still plays does not count as processing.
        setFlag(processing_, !speaking_);
        const auto* response = mapAt(event, "response");
        const auto* id = response ? textAt(*response, "id") : nullptr;
        if (!id) return done();
        if (currentUserItem_.empty()) currentUserItem_ = newUUID();
        // response.done finds its message through this link, from response id to user key to
        // message id. It is recorded before the write starts.
        responseUsers_[*id] = currentUserItem_;
        const auto operation = operation_;
        // The queue is held until the message is stored, so the deltas and response.done that
        // follow find its id.
        ensureUserMessage(currentUserItem_, [this, operation, done = std::move(done)](bool written) {
            if (!written && current(operation)) fail("CHAT.GENERIC_ERROR");
            done();
        });
        return;
    }
    if (type == "response.output_audio_transcript.delta" || type == "response.audio_transcript.delta" ||
        type == "response.output_text.delta") {
        const auto* id = textAt(event, "response_id");
        const auto* delta = textAt(event, "delta");
        if (!id || !delta) return done();
        // Text is gathered per response id, so the deltas of two responses do not mix: "Good" and
        // then " day" under one id show as "Good day".
        auto& text = responses_[*id];
        text += *delta;
        setText(assistantTranscript_, text);
        return done();
    }
    if (type == "native.function_call") {
        // Separate call events are acted on only for this model; calls listed in a finished
        // response are run by handleResponseDone.
        if (!configuration_ || configuration_->model != "gemini-live") return done();
        if (currentUserItem_.empty()) currentUserItem_ = newUUID();
        const auto key = currentUserItem_;
        const auto operation = operation_;
        // The event is copied into the callback, which may run after this method has returned.
        ensureUserMessage(key, [this, key, operation, event, done = std::move(done)](bool written) mutable {
            if (!written && current(operation)) fail("CHAT.GENERIC_ERROR");
            const auto message = messageIDs_.find(key);
            // A true result is not enough: without a configuration ensureUserMessage reports true
            // and stores no id, so the lookup is tested as well.
            if (!written || message == messageIDs_.end() || !current(operation)) return done();
            runToolCall(event, message->second, std::move(done));
        });
        return;
    }
    if (type == "response.done") return handleResponseDone(event, std::move(done));
    if (type == "error") {
        const auto* details = mapAt(event, "error");
        const auto* code = details ? textAt(*details, "code") : nullptr;
        // An error without a code is passed as an empty string, which is not on the ignored list,
        // and so ends in a failure.
        if (!ignoredErrorCode(code ? *code : std::string())) fail("CHAT.GENERIC_ERROR");
        return done();
    }
    // Unknown types are skipped, but the queue still has to move on.
    done();
}

// Completes one response: finds its message, settles the text, stores status and token use, then
// runs the tool calls it asked for. A response with calls leaves its message open, and the
// response requested after them normally lands on the same message, because currentUserItem_ has
// not changed.
void NativeVoiceModel::handleResponseDone(const VoiceEvent& event, Continue done)
{
    // Cleared before the lookups, so that a response without a known message also ends the
    // processing state.
    setFlag(processing_, false);
    const auto* response = mapAt(event, "response");
    const auto* id = response ? textAt(*response, "id") : nullptr;
    if (!id) return done();
    const auto user = responseUsers_.find(*id);
    if (user == responseUsers_.end()) return done();
    const auto message = messageIDs_.find(user->second);
    if (message == messageIDs_.end()) return done();
    const std::string messageID = message->second;

    AnyValue::Array output;
    if (const auto found = response->find("output"); found != response->end() && found->second.arrayValue()) {
        const auto& list = *found->second.arrayValue();
        // All or nothing: a single item that is not a map leaves the output empty, so no calls run
        // and the text comes from the deltas.
        if (std::ranges::all_of(list, [](const AnyValue& item) { return item.mapValue() != nullptr; })) output = list;
    }
    auto calls = functionCallItems(output);
    std::string text;
    for (const auto& piece : contentTexts(contentParts(output))) text += piece;
    // The finished output is preferred; the text gathered from the deltas fills in when it holds
    // none.
    if (text.empty())
        if (const auto found = responses_.find(*id); found != responses_.end()) text = found->second;
    if (!text.empty()) setText(assistantTranscript_, text);
    const auto* usageMap = mapAt(*response, "usage");
    static const AnyValue::Map noUsage;
    const auto& usage = usageMap ? *usageMap : noUsage;
    // Token counts are added to the stored ones, so the responses of one message sum up: 120 input
    // tokens before a tool call and 80 after it make 200. The status stays "verwerken" as long as
    // calls are still to run.
    AnyValue::Map update{{"status", AnyValue(calls.empty() ? "afgerond" : "verwerken")},
                         {"currentTools", AnyValue(AnyValue::Array{})},
                         {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()},
                         {"tokenUsage.inputTokens", FieldValue::increment(AnyValue(tokenCount(usage, "input_tokens")))},
                         {"tokenUsage.outputTokens", FieldValue::increment(AnyValue(tokenCount(usage, "output_tokens")))}};
    if (!text.empty()) update["response"] = AnyValue(text);
    // Comes after the map is built so that a failed response overrides either status.
    if (const auto* status = textAt(*response, "status"); status && *status == "failed") update["status"] = AnyValue("fout");
    updateMessageDocument("chatberichten/" + messageID, std::move(update));
    // With calls outstanding the message stays in the set, so finishUnfinishedMessages can still
    // close it if the conversation ends during a tool.
    if (calls.empty()) unfinishedMessages_.erase(messageID);
    updateMessageDocument("chats/" + chatID_, {{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
    if (calls.empty()) return done();
    const auto operation = operation_;
    runToolCalls(std::move(calls), 0, messageID, [this, operation, done = std::move(done)] {
        // One request to go on, after every output is in.
        if (current(operation) && transport_) transport_->send({{"type", AnyValue("response.create")}});
        done();
    });
}

// Runs the calls strictly one after another by calling itself from each completion. With two calls
// the index goes 0, 1, 2, and at 2 done is called; an empty list calls it at once.
void NativeVoiceModel::runToolCalls(std::vector<AnyValue::Map> calls, std::size_t index, std::string messageID, Continue done)
{
    if (index >= calls.size()) return done();
    // Copied out first, because the whole list is moved into the callback in the call below.
    const auto item = calls[index];
    std::weak_ptr<bool> alive = alive_;
    runToolCall(item, messageID, [this, alive, calls = std::move(calls), index, messageID, done = std::move(done)]() mutable {
        if (alive.expired()) return;
        runToolCalls(std::move(calls), index + 1, std::move(messageID), std::move(done));
    });
}

void NativeVoiceModel::handleLiveInput(const VoiceEvent& event, Continue done)
{
    const auto* delta = textAt(event, "delta");
    if (!delta || delta->empty()) return done();
    // The user is talking again, so the quiet period that would close the turn is broken off.
    if (liveTurnTimer_) {
        environment_.timers->cancel(*liveTurnTimer_);
        liveTurnTimer_.reset();
    }
    // New user text can complete the turn before it. That pair is written while liveTurnKey_ still
    // names the old message; writeLiveTurn then picks a new key.
    if (const auto taken = liveTurns_.appendUserText(*delta, startMilliseconds(event), environment_.steadyNow())) {
        writeLiveTurn(taken->first, taken->second);
        assistantTranscript_.clear();
    }
    const auto user = trimmed(liveTurns_.userText);
    userTranscript_ = user;
    speaking_ = false;
    processing_ = true;
    Q_EMIT changed();
    if (user.empty()) return done();
    // Read only now, since the write above may have changed the key.
    const auto key = liveTurnKey_;
    // Has to precede ensureUserMessage, which takes the new message's prompt from here.
    transcripts_[key] = user;
    // Allows ten seconds of quiet while no answer has begun, and four once there is answer text.
    const auto rearm = [this] {
        scheduleLiveTurnFinish(trimmed(liveTurns_.assistantText).empty() ? std::chrono::milliseconds(10'000)
                                                                         : std::chrono::milliseconds(4'000));
    };
    if (messageIDs_.contains(key)) {
        syncLiveTurnMessage();
        rearm();
        return done();
    }
    const auto operation = operation_;
    ensureUserMessage(key, [this, operation, rearm, done = std::move(done)](bool written) {
        if (!written) {
            if (current(operation)) fail("CHAT.GENERIC_ERROR");
            return done();
        }
        if (current(operation)) rearm();
        done();
    });
}

void NativeVoiceModel::handleLiveOutput(const VoiceEvent& event, Continue done)
{
    const auto* delta = textAt(event, "delta");
    if (!delta || delta->empty()) return done();
    liveTurns_.appendAssistantText(*delta, startMilliseconds(event), environment_.steadyNow());
    assistantTranscript_ = trimmed(liveTurns_.assistantText);
    speaking_ = true;
    processing_ = false;
    Q_EMIT changed();
    const auto key = liveTurnKey_;
    // A live turn has no response id, so its own key serves as both response and user. That lets
    // finishUnfinishedMessages find the answer along the same path as for other responses.
    responses_[key] = assistantTranscript_;
    responseUsers_[key] = key;
    const auto operation = operation_;
    ensureUserMessage(key, [this, operation, done = std::move(done)](bool written) {
        if (!written) {
            if (current(operation)) fail("CHAT.GENERIC_ERROR");
            return done();
        }
        if (current(operation)) {
            // Also needed right after creation, because the new document starts with an empty
            // response.
            syncLiveTurnMessage();
            scheduleLiveTurnFinish(std::chrono::milliseconds(4'000));
        }
        done();
    });
}

void NativeVoiceModel::handleRelayedEvent(const VoiceEvent& event, Continue done)
{
    const auto inner = wrappedEventType(event);
    // Comes before pendingTasks is read below, so that the count takes this event into account.
    liveTurns_.noteResponseEvent(inner ? &*inner : nullptr);
    const auto call = functionCallItem(event);
    if (!call) {
        if (liveTurns_.pendingTasks < 1) scheduleLiveTurnFinish(std::chrono::milliseconds(4'000));
        return done();
    }
    // The key is fixed before the wait, so the call goes to the message of the turn it arrived in.
    const auto key = liveTurnKey_;
    const auto operation = operation_;
    ensureUserMessage(key, [this, key, operation, call = *call, done = std::move(done)](bool written) mutable {
        if (!written && current(operation)) fail("CHAT.GENERIC_ERROR");
        const auto message = messageIDs_.find(key);
        if (!written || message == messageIDs_.end() || !current(operation)) return done();
        setFlag(processing_, true);
        runToolCall(call, message->second, [this, operation, done = std::move(done)] {
            // The turn may close only when no task is pending; otherwise a later event or tool
            // completion starts the timer.
            if (current(operation) && liveTurns_.pendingTasks <= 0) scheduleLiveTurnFinish(std::chrono::milliseconds(4'000));
            done();
        });
    });
}

} // namespace Korvane
