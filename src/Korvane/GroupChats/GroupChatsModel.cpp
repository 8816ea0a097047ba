// The group chats' calls of "groupChat": listing, reading, sending, pinning, managing and asking the AI.

#include "Korvane/GroupChats/GroupChatsModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Records/RecordTimes.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"

#include <QPointer>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace Korvane {
namespace {

const DesktopCore::Logger groupChatsLog("Korvane", "GroupChats");

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// A missing key or a value that is not an array gives an empty list, the same as an empty array,
// so callers can't tell these cases apart.
std::vector<GroupChatSummary> summaries(const AnyValue::Map& reply, std::string_view key)
{
    std::vector<GroupChatSummary> out;
    const auto found = reply.find(key);
    if (found == reply.end() || !found->second.arrayValue()) return out;
    // Checks the shape of the whole array before anything is decoded. One element that is not a
    // map empties the result, while in the loop below a map that fails to decode is dropped alone:
    // two good maps and a string give nothing, two good maps and an undecodable map give two.
    for (const auto& element : *found->second.arrayValue())
        if (!element.mapValue()) return {};
    for (const auto& element : *found->second.arrayValue())
        if (auto summary = GroupChatSummary::decode(element)) out.push_back(std::move(*summary));
    return out;
}

// A completion that, while the model lives, lowers `busy` unless a newer revision has begun since
// `revision`, then runs `done`.
GroupChatsModel::Done lowering(GroupChatsModel& model, bool& busy, std::int64_t revision, GroupChatsModel::Done done)
{
    // `busy` is a reference to one of the model's own flags, so the guard has to be tested before
    // it is touched. The revision test keeps a late completion from lowering a flag that was
    // raised again for another chat; select() has already cleared the old one.
    return [guard = QPointer(&model), &busy, revision, done = std::move(done)] {
        if (!guard) return;
        if (revision == guard->revision()) {
            busy = false;
            Q_EMIT guard->changed();
        }
        if (done) done();
    };
}

} // namespace

GroupChatsModel::Call GroupChatsModel::callable(std::shared_ptr<CloudBackend::Functions> functions)
{
    // The returned function can be called many times, so each call copies the shared `functions`,
    // which also keeps it alive until that request ends. `done` runs inside the background work;
    // call() is what brings the reply to the main thread.
    return [functions = std::move(functions)](AnyValue::Map payload, std::function<void(Reply)> done) {
        inBackground([functions, payload = std::move(payload), done = std::move(done)]() mutable {
            // Uses the same domain and code as call() does when it has no function to call, so
            // both cases reach errorText() as the same error.
            if (!functions) return done(std::unexpected(ErrorInfo{std::string(ErrorDomain::functions), 14, "no functions"}));
            auto reply = BackendCallable(functions, "groupChat", timeoutSeconds).call(AnyValue(std::move(payload)));
            if (!reply) {
                // A callable's description is the message the backend sent: it may be a catalogue key.
                auto info = errorInfo(reply.error());
                if (info.domain == ErrorDomain::functions) info.description = reply.error().message;
                return done(std::unexpected(std::move(info)));
            }
            done(std::move(*reply));
        });
    };
}

std::string GroupChatsModel::randomRequestID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

GroupChatsModel::GroupChatsModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    // applyRead() uses the clock without a null check and relies on this default.
    if (!environment_.clock) environment_.clock = DesktopCore::SystemClock::shared();
}

// send() and requestAI() store the id they get here so that a retry can repeat it; manage() takes
// a new one for each request.
std::string GroupChatsModel::requestID() const
{
    return environment_.newRequestID ? environment_.newRequestID() : randomRequestID();
}

std::string GroupChatsModel::errorText(const ErrorInfo& error) const { return groupChatErrorText(error, environment_.texts); }

// Counts what a reader sees as characters, not bytes or UTF-16 units: an "e" followed by a
// combining accent is one. The finder starts at position 0 and reports the end of each cluster,
// then -1, so "ab" counts 2 and empty text 0.
std::size_t GroupChatsModel::characterCount(std::string_view text)
{
    const auto string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

std::string GroupChatsModel::trimmed(std::string_view text)
{
    // Unicode white space too (a no-break space typed at the end counts as blank).
    const auto string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    return string.toStdString();
}

void GroupChatsModel::setShowArchived(bool on)
{
    if (showArchived_ == on) return;
    showArchived_ = on;
    Q_EMIT changed();
}

void GroupChatsModel::setDraft(std::string draft)
{
    // Setting an equal value emits nothing, so a view that writes the draft back while handling
    // changed() does not start a loop. The other setters here follow the same rule.
    if (draft_ == draft) return;
    draft_ = std::move(draft);
    Q_EMIT changed();
}

void GroupChatsModel::setReplyTo(std::optional<GroupChatMessage> message)
{
    if (replyTo_ == message) return;
    replyTo_ = std::move(message);
    Q_EMIT changed();
}

void GroupChatsModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

// The single way out for requests. The three shared fields overwrite any of the same name in the
// payload. Completions passed in capture `this` bare, which works because they run through
// onMainThread with a guarded pointer and a live model reference.
void GroupChatsModel::call(AnyValue::Map payload, std::function<void(std::expected<AnyValue::Map, ErrorInfo>)> done)
{
    payload.insert_or_assign("tenantId", AnyValue(environment_.context.tenant.tenant));
    payload.insert_or_assign("language", AnyValue(environment_.language ? environment_.language() : std::string("nl")));
    payload.insert_or_assign("env", AnyValue("production"));
    if (!environment_.call) {
        onMainThread(QPointer(this), [done = std::move(done)](GroupChatsModel&) {
            done(std::unexpected(ErrorInfo{std::string(ErrorDomain::functions), 14, "no functions"}));
        });
        return;
    }
    environment_.call(std::move(payload), [guard = QPointer(this), done = std::move(done)](Reply reply) mutable {
        onMainThread(guard, [reply = std::move(reply), done = std::move(done)](GroupChatsModel&) mutable {
            if (!reply) return done(std::unexpected(std::move(reply.error())));
            if (auto* map = reply->mapValue()) return done(std::move(*map));
            // A successful reply that is not a map is passed on as an empty map, not as an error.
            // Each completion must therefore cope with missing keys: loadList() ends up with empty
            // lists, and create() reports a missing id.
            done(AnyValue::Map{});
        });
    });
}

// Reads the map of last seen sequences stored under the user's id. It is taken whole or not at
// all: one bad entry leaves `seen_` empty, and hasUnread() then treats each chat as seen up to 0.
void GroupChatsModel::loadSeen()
{
    seen_.clear();
    const auto stored = environment_.defaults ? environment_.defaults->value(std::string(seenKeyPrefix) + environment_.context.uid)
                                              : std::nullopt;
    if (stored && stored->objectValue()) {
        std::map<std::string, std::int64_t, std::less<>> read;
        bool whole = true;
        for (const auto& [id, value] : *stored->objectValue()) {
            const auto number = value.doubleValue();
            // Only whole numbers are taken, so 12.0 becomes 12 while 12.5 or a NaN rejects the
            // map. The bound lies just under 2^53, up to which a double holds every integer
            // exactly, so the cast below neither rounds nor overflows.
            if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || std::abs(*number) > 9.0e15) {
                whole = false;
                break;
            }
            read.emplace(id, static_cast<std::int64_t>(*number));
        }
        if (whole) seen_ = std::move(read);
    }
    Q_EMIT changed();
}

void GroupChatsModel::markSeen(const std::string& chatID, std::int64_t sequence)
{
    // applyRead() passes 0 for a chat without messages, which must not create an entry.
    if (sequence < 1) return;
    // A chat's mark only rises. With 7 held, a 5 or another 7 changes nothing and writes nothing,
    // while a 9 replaces it and stores the whole map again.
    if (const auto found = seen_.find(chatID); found != seen_.end() && found->second >= sequence) return;
    seen_.insert_or_assign(chatID, sequence);
    if (environment_.defaults) {
        JSONValue::Object stored;
        for (const auto& [id, value] : seen_) stored.insertOrAssign(id, JSONValue(value));
        // The raised map stays in effect and the next raise writes it again; the failure is told.
        if (!environment_.defaults->set(std::string(seenKeyPrefix) + environment_.context.uid, JSONValue(std::move(stored))))
            groupChatsLog.error("the group chats' seen map could not be stored");
    }
    Q_EMIT changed();
}

void GroupChatsModel::loadList(Done done)
{
    // A reply that lands after select() has raised the revision changes nothing, yet `done` still
    // runs, so callers waiting on it are not left hanging.
    const auto revision = revision_;
    call({{"action", AnyValue("list")}}, [this, revision, done = std::move(done)](std::expected<AnyValue::Map, ErrorInfo> reply) {
        if (revision == revision_) {
            if (reply) {
                chats_ = summaries(*reply, "groups");
                availableGroups_ = summaries(*reply, "availableGroups");
                const auto found = reply->find("canCreate");
                canCreate_ = found != reply->end() && found->second.boolValue().value_or(false);
                listFailed_ = false;
            } else {
                // The chats from the last good load stay in place; only the flag tells that they
                // may be out of date.
                listFailed_ = true;
            }
            listLoaded_ = true;
            Q_EMIT changed();
        }
        if (done) done();
    });
}

bool GroupChatsModel::hasUnread(const GroupChatSummary& chat) const
{
    if (chat.archived) return false;
    const auto found = seen_.find(chat.id);
    // A chat without an entry counts as seen up to 0. Seen 4 with sequence 6 is unread, seen 6
    // with sequence 6 is not, and a chat still at sequence 0 is not unread either.
    if (chat.sequence <= (found == seen_.end() ? 0 : found->second)) return false;
    return chatID_ != chat.id;
}

void GroupChatsModel::create(std::string name, std::vector<std::string> groupIDs, std::string activity,
                             std::string requestID, std::function<void(std::expected<std::string, ErrorInfo>)> done)
{
    AnyValue::Array groups;
    for (auto& id : groupIDs) groups.emplace_back(std::move(id));
    call({{"action", AnyValue("create")},
          {"name", AnyValue(std::move(name))},
          {"groupIds", AnyValue(std::move(groups))},
          {"activity", AnyValue(std::move(activity))},
          {"requestId", AnyValue(std::move(requestID))}},
         [this, done = std::move(done)](std::expected<AnyValue::Map, ErrorInfo> reply) {
             if (!reply) return done(std::unexpected(std::move(reply.error())));
             const auto found = reply->find("id");
             const auto* id = found == reply->end() ? nullptr : found->second.stringValue();
             if (!id || id->empty()) return done(std::unexpected(ErrorInfo{std::string(errorDomain), 1, {}}));
             // The list is read before the id is handed over, so the new chat can already be in
             // it. loadList() runs its completion on failure too, so a created chat is reported as
             // created even when that read fails.
             loadList([done, id = *id] { done(id); });
         });
}

void GroupChatsModel::select(std::optional<std::string> chatID)
{
    if (chatID == chatID_) return;
    // Makes the replies of all requests still under way stale, since each one compares the
    // revision it started with. Choosing the chat that is already open returns above and so keeps
    // its draft and requests.
    ++revision_;
    chatID_ = std::move(chatID);
    conversation_.reset();
    conversationFailed_ = false;
    replyTo_.reset();
    draft_.clear();
    sendAttempt_.reset();
    aiAttempt_.reset();
    aiDraft_.reset();
    // Has to happen here: completions from the old revision no longer lower these flags, so one
    // left raised would block the new chat's sending or paging.
    sending_ = requestingAI_ = managing_ = loadingOlder_ = false;
    // Only announces the loading. The read itself starts with a separate call to openChat().
    conversationLoading_ = chatID_.has_value();
    Q_EMIT changed();
}

// Puts held messages older than the new page in front of it, so that history fetched by
// loadOlder() survives the next poll. Held 1 to 10 and incoming 6 to 12 give 1 to 12, with 6 to 10
// taken from the new page. Both lists must be in ascending sequence. Returns true only when
// something older was kept.
bool GroupChatsModel::mergeMessages(const std::vector<GroupChatMessage>& held, std::vector<GroupChatMessage>& incoming,
                                    RecordTime now)
{
    if (incoming.empty() || held.empty()) return false;
    const auto first = incoming.front().sequence;
    std::vector<GroupChatMessage> merged;
    // Held messages from the page's first sequence on are left out, so one that is absent from the
    // new page disappears. Older ones are dropped once their expiry time has been reached.
    for (const auto& message : held)
        if (message.sequence < first && (!message.expiresAt || *message.expiresAt > now)) merged.push_back(message);
    if (merged.empty()) return false;
    merged.reserve(merged.size() + incoming.size());
    std::move(incoming.begin(), incoming.end(), std::back_inserter(merged));
    incoming = std::move(merged);
    return true;
}

void GroupChatsModel::openChat(bool forceScroll, Done done)
{
    if (!chatID_) {
        if (done) done();
        return;
    }
    const auto revision = revision_;
    // Reads are numbered because polls and the reads after a send can overlap. If read 4 is
    // applied before read 3 returns, read 3 is ignored.
    const auto read = ++readsStarted_;
    call({{"action", AnyValue("read")}, {"groupId", AnyValue(*chatID_)}},
         [this, revision, read, forceScroll, done = std::move(done)](std::expected<AnyValue::Map, ErrorInfo> reply) {
             // A read that started before the one already applied would take back what that one brought.
             if (revision != revision_ || read < lastReadApplied_) {
                 if (done) done();
                 return;
             }
             // Set before the result is looked at, so a failed read also counts as the latest and
             // an older reply can't replace its outcome.
             lastReadApplied_ = read;
             if (!reply) {
                 // The conversation already held is not cleared, so a failed poll leaves its
                 // messages in the model.
                 conversationFailed_ = true;
                 conversationLoading_ = false;
                 Q_EMIT changed();
                 if (done) done();
                 return;
             }
             applyRead(*reply, forceScroll, done);
         });
}

void GroupChatsModel::applyRead(const AnyValue::Map& reply, bool forceScroll, Done done)
{
    auto decoded = GroupChatConversation::decode(AnyValue(reply));
    if (!decoded) {
        conversationFailed_ = true;
        conversationLoading_ = false;
        Q_EMIT changed();
        if (done) done();
        return;
    }
    const bool held = conversation_.has_value();
    // The kept messages reach further back than the new page, so the held paging position stays
    // with them. The page's own position would make loadOlder() fetch messages that are already
    // there.
    if (held && mergeMessages(conversation_->messages, decoded->messages, environment_.clock->wallNow())) {
        decoded->hasOlder = conversation_->hasOlder;
        decoded->nextBefore = conversation_->nextBefore;
    }
    // Taken before `conversation_` is replaced below, because the scroll decision compares the old
    // last message with the new one.
    const std::int64_t lastHeld = held && !conversation_->messages.empty() ? conversation_->messages.back().sequence : 0;
    const std::int64_t lastNew = decoded->messages.empty() ? 0 : decoded->messages.back().sequence;
    std::int64_t greatest = 0;
    for (const auto& message : decoded->messages) greatest = std::max(greatest, message.sequence);
    // Present here because openChat() has just checked that no other chat was selected since the
    // read began.
    const auto chatID = *chatID_;
    const bool archived = decoded->chat.archived;
    conversation_ = std::move(decoded);
    conversationFailed_ = false;
    markSeen(chatID, greatest);
    // Scrolls on the first read, when a newer message came in, or on request. With 10 last held, a
    // page ending in 12 scrolls; one still ending in 10 leaves the reader's place alone unless
    // `forceScroll` is set.
    if (!held || lastHeld < lastNew || forceScroll) ++scrollToEnd_;
    const auto listed = std::ranges::find(chats_, chatID, &GroupChatSummary::id);
    // The read can show that the chat was archived or restored since the list was loaded. A chat
    // that is not in the list causes no reload.
    const bool reloadList = listed != chats_.end() && listed->archived != archived;
    const auto revision = revision_;
    // `done` may itself be a completion that lowers `sending_`, `requestingAI_` or `managing_`, so
    // those flags stay raised until this read and any list reload have ended.
    const auto finish = lowering(*this, conversationLoading_, revision, done);
    Q_EMIT changed();
    if (reloadList) {
        loadList(finish);
        return;
    }
    finish();
}

void GroupChatsModel::loadOlder(Done done)
{
    // The check on `loadingOlder_` matters most: two requests with the same position would put the
    // same page in front twice.
    if (!chatID_ || !conversation_ || !conversation_->hasOlder || !conversation_->nextBefore || loadingOlder_) {
        if (done) done();
        return;
    }
    loadingOlder_ = true;
    const auto revision = revision_;
    Q_EMIT changed();
    call({{"action", AnyValue("read")}, {"groupId", AnyValue(*chatID_)}, {"before", AnyValue(*conversation_->nextBefore)}},
         [this, revision, done = std::move(done)](std::expected<AnyValue::Map, ErrorInfo> reply) {
             if (revision == revision_) {
                 if (!reply) {
                     error_ = errorText(reply.error());
                 } else if (auto page = GroupChatConversation::decode(AnyValue(*reply)); page && conversation_) {
                     auto messages = std::move(page->messages);
                     // The page goes in front of whatever is held now, not what was held when the
                     // request began, so messages brought by a poll in between are kept.
                     messages.insert(messages.end(), conversation_->messages.begin(), conversation_->messages.end());
                     conversation_->messages = std::move(messages);
                     conversation_->hasOlder = page->hasOlder;
                     conversation_->nextBefore = page->nextBefore;
                 }
                 loadingOlder_ = false;
                 Q_EMIT changed();
             }
             if (done) done();
         });
}

bool GroupChatsModel::canSend() const
{
    // Blankness is judged on the trimmed draft but length on the draft as typed, so spaces at the
    // ends count towards the limit. A draft of exactly `draftLimit` characters may be sent.
    return conversation_ && !conversation_->chat.archived && !sending_ && !trimmed(draft_).empty() &&
           characterCount(draft_) <= draftLimit;
}

void GroupChatsModel::send(Done done)
{
    if (!canSend() || !chatID_) {
        if (done) done();
        return;
    }
    auto text = trimmed(draft_);
    sending_ = true;
    const auto revision = revision_;
    const auto target = replyTo_ ? std::optional(replyTo_->id) : std::nullopt;
    // Sending the same text to the same target again after a failure repeats the request id;
    // changing either one makes a new id. The text is compared trimmed, so "hi" and then "hi "
    // share one.
    if (!sendAttempt_ || sendAttempt_->text != text || sendAttempt_->replyTo != target)
        sendAttempt_ = SendAttempt{text, requestID(), target};
    AnyValue::Map payload{{"action", AnyValue("send")},
                          {"groupId", AnyValue(*chatID_)},
                          {"text", AnyValue(text)},
                          {"requestId", AnyValue(sendAttempt_->id)}};
    if (sendAttempt_->replyTo) payload.emplace("replyTo", AnyValue(*sendAttempt_->replyTo));
    Q_EMIT changed();
    call(std::move(payload), [this, revision, text, done = std::move(done)](std::expected<AnyValue::Map, ErrorInfo> reply) {
        if (revision != revision_) {
            if (done) done();
            return;
        }
        const auto finish = lowering(*this, sending_, revision, done);
        if (!reply) {
            error_ = errorText(reply.error());
            finish();
            return;
        }
        // The draft can be edited while the request runs. It is cleared only if it still holds
        // what was sent, so newly typed text is kept.
        if (trimmed(draft_) == text) draft_.clear();
        sendAttempt_.reset();
        replyTo_.reset();
        Q_EMIT changed();
        // `sending_` is lowered only after this read, so canSend() stays false until the read that
        // should bring the sent message has ended.
        openChat(true, finish);
    });
}

GroupChatAIDraft GroupChatsModel::suggestedAIDraft() const
{
    // After a failed request the user's own draft is offered again; requestAI() clears it on
    // success. Otherwise the chat's activity picks the kind of help, "debate" giving
    // "counterargument" for example, and the last message becomes the context.
    if (aiDraft_) return *aiDraft_;
    GroupChatAIDraft draft;
    const std::string activity = conversation_ ? conversation_->chat.activity : std::string();
    draft.help = activity == "hint"         ? "hint"
                 : activity == "feedback"   ? "feedback"
                 : activity == "debate"     ? "counterargument"
                 : activity == "reflection" ? "reflect"
                                            : "question";
    if (conversation_ && !conversation_->messages.empty()) draft.contextIDs.push_back(conversation_->messages.back().id);
    return draft;
}

bool GroupChatsModel::canAskAI() const
{
    return conversation_ && conversation_->canRequestAI && !conversation_->aiBusy && !requestingAI_ &&
           !conversation_->messages.empty();
}

void GroupChatsModel::requestAI(GroupChatAIDraft draft, Done done)
{
    if (!canAskAI() || !chatID_) {
        if (done) done();
        return;
    }
    // An unchanged draft keeps its request id for the retry, while any change to it drops the id
    // so that a new one is made below.
    if (!aiDraft_ || *aiDraft_ != draft) aiAttempt_.reset();
    aiDraft_ = draft;
    requestingAI_ = true;
    const auto revision = revision_;
    if (!aiAttempt_) aiAttempt_ = requestID();
    AnyValue::Array context;
    for (const auto& id : draft.contextIDs) context.emplace_back(id);
    Q_EMIT changed();
    call({{"action", AnyValue("requestAi")},
          {"groupId", AnyValue(*chatID_)},
          {"requestId", AnyValue(*aiAttempt_)},
          {"question", AnyValue(trimmed(draft.question))},
          {"help", AnyValue(draft.help)},
          {"contextIds", AnyValue(std::move(context))}},
         [this, revision, done = std::move(done)](std::expected<AnyValue::Map, ErrorInfo> reply) {
             if (revision != revision_) {
                 if (done) done();
                 return;
             }
             const auto finish = lowering(*this, requestingAI_, revision, done);
             if (reply) {
                 aiAttempt_.reset();
                 aiDraft_.reset();
                 openChat(true, finish);
                 return;
             }
             const auto& failure = reply.error();
             // After these three codes an unchanged draft gets a new request id next time. Other
             // errors keep the id, unless the read below shows that the AI failed.
             if (failure.domain == ErrorDomain::functions && (failure.code == 7 || failure.code == 8 || failure.code == 9))
                 aiAttempt_.reset();
             error_ = errorText(failure);
             Q_EMIT changed();
             openChat(false, [this, guard = QPointer(this), revision, finish] {
                 // The guard must come first, as the rest reads members through a bare `this`.
                 // `aiDraft_` is kept in either case, so the question can be offered again.
                 if (guard && revision == revision_ && conversation_ && conversation_->aiFailed) aiAttempt_.reset();
                 finish();
             });
         });
}

// Runs one manager request at a time for the open chat. `done` also runs when the request is
// refused here, so it does not mean that the change was made.
void GroupChatsModel::manage(AnyValue::Map fields, Done done)
{
    if (!chatID_ || !conversation_ || !conversation_->isManager || managing_) {
        if (done) done();
        return;
    }
    managing_ = true;
    const auto revision = revision_;
    fields.insert_or_assign("groupId", AnyValue(*chatID_));
    fields.insert_or_assign("requestId", AnyValue(requestID()));
    Q_EMIT changed();
    call(std::move(fields), [this, revision, done = std::move(done)](std::expected<AnyValue::Map, ErrorInfo> reply) {
        if (revision != revision_) {
            if (done) done();
            return;
        }
        if (!reply) {
            error_ = errorText(reply.error());
            Q_EMIT changed();
        }
        // Reached after an error too, so the chat is read again whether or not the change went
        // through, and `managing_` stays raised until then.
        openChat(false, lowering(*this, managing_, revision, done));
    });
}

void GroupChatsModel::setPinned(const GroupChatMessage& message, Done done)
{
    if (!conversation_) {
        if (done) done();
        return;
    }
    // Works as a toggle on the pins held now: a message found among them is sent with `pinned`
    // false, any other with true.
    const bool pinned = std::ranges::any_of(conversation_->pinned, [&](const auto& pin) { return pin.id == message.id; });
    manage({{"action", AnyValue("pin")}, {"messageId", AnyValue(message.id)}, {"pinned", AnyValue(!pinned)}}, std::move(done));
}

void GroupChatsModel::setArchived(Done done)
{
    if (!conversation_) {
        if (done) done();
        return;
    }
    manage({{"action", AnyValue("archive")}, {"archived", AnyValue(!conversation_->chat.archived)}},
           [guard = QPointer(this), done = std::move(done)] {
               // manage() has already read the chat; this reads the list as well, so that the row
               // follows the new state. It also runs after a failed or refused request.
               if (!guard) return;
               guard->loadList(done);
           });
}

void GroupChatsModel::setAIAccess(const std::string& studentID, GroupChatStudent::Access access, Done done)
{
    if (!conversation_) {
        if (done) done();
        return;
    }
    using Access = GroupChatStudent::Access;
    // Three access levels become two flags: `off` sends allowed false and once false, `once` sends
    // both true, and any other level sends allowed true with once false.
    manage({{"action", AnyValue("setAi")},
            {"studentId", AnyValue(studentID)},
            {"allowed", AnyValue(access != Access::off)},
            {"once", AnyValue(access == Access::once)}},
           std::move(done));
}

} // namespace Korvane
