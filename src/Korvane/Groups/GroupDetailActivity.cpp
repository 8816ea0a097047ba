// How the group detail model loads and changes its shared lessons, weekly reports, group chats and pupils' histories.

#include "Korvane/Groups/GroupDetailModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Records/RecordTimes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

// The group detail's lessons, reports, chats and a pupil's chat history.
namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// The pointer leads into the map itself and is valid only as long as the map is left alone. Null
// means the key is missing; a value of the wrong kind still gives a pointer, so callers test the
// kind themselves.
const AnyValue* member(const GroupRecord& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A missing key, a value that is no text and an empty text all come back as empty. Where the
// difference matters, as for an "id", callers use member() instead.
std::string textAt(const GroupRecord& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// The maps of a list; a value that is no list is empty, entries that are no maps are skipped.
std::vector<const GroupRecord*> mapsAt(const GroupRecord& map, std::string_view key)
{
    // Holds pointers into the given map, not copies, so the map has to outlive the returned list.
    std::vector<const GroupRecord*> maps;
    const auto* value = member(map, key);
    if (const auto* list = value ? value->arrayValue() : nullptr)
        for (const auto& item : *list)
            if (const auto* entry = item.mapValue()) maps.push_back(entry);
    return maps;
}

// Reads a number as an int without overflow: 3000000000 becomes 2147483647. A missing value or one
// that is no number counts as 0.
int count(const GroupRecord& map, std::string_view key)
{
    const auto* value = member(map, key);
    if (!value) return 0;
    if (const auto whole = value->intValue()) return static_cast<int>(std::clamp<std::int64_t>(*whole, INT32_MIN, INT32_MAX));
    // The finite check has to come first, because NaN passes through clamp unchanged and
    // converting it to int is undefined. The fraction is cut towards zero: 3.9 gives 3 and -3.9
    // gives -3.
    if (const auto real = value->doubleValue(); real && std::isfinite(*real))
        return static_cast<int>(std::clamp(std::trunc(*real), double(INT32_MIN), double(INT32_MAX)));
    return 0;
}

} // namespace

// Takes the first of the three keys that holds a text, even an empty one. With "label" 5 and
// "name" "Fractions" the result is "Fractions"; with none of them a text, the topic has no label.
std::optional<std::string> WeeklyReportRow::topicLabel(const GroupRecord& topic)
{
    for (const auto* key : {"label", "name", "key"})
        if (const auto* value = member(topic, key); value && value->stringValue()) return *value->stringValue();
    return std::nullopt;
}

// Just the text "id" is required. Without it there is no row, while missing counts become 0 and
// missing topics an empty list.
std::optional<WeeklyReportRow> WeeklyReportRow::fromMap(const GroupRecord& map)
{
    const auto* id = member(map, "id");
    if (!id || !id->stringValue()) return std::nullopt;
    WeeklyReportRow row;
    row.id = *id->stringValue();
    row.start = firestoreDate(member(map, "periodStart"));
    row.end = firestoreDate(member(map, "periodEnd"));
    row.conversations = count(map, "conversationCount");
    row.guided = count(map, "guidedConversationCount");
    row.alerts = count(map, "alertCount");
    row.activeStudents = count(map, "activeUserCount");
    for (const auto* topic : mapsAt(map, "topics")) {
        // Counts the labels taken, not the entries seen: of seven topics where the first two have
        // no label, the other five are all listed.
        if (row.topics.size() == 5) break;
        if (auto label = topicLabel(*topic)) row.topics.push_back(std::move(*label));
    }
    return row;
}

// As with the reports, a text "id" is the one requirement. A chat whose "archived" is missing or
// no boolean counts as not archived.
std::optional<GroupChatRow> GroupChatRow::fromMap(const GroupRecord& map)
{
    const auto* id = member(map, "id");
    if (!id || !id->stringValue()) return std::nullopt;
    const auto* archived = member(map, "archived");
    return GroupChatRow{*id->stringValue(), textAt(map, "name"), textAt(map, "activity"),
                        archived && archived->boolValue().value_or(false)};
}

// Accepts a date only with both a fraction and a zone: "2024-05-01T10:00:00.250Z" is read, while
// the same text without ".250" or without "Z" gives none.
std::optional<RecordTime> GroupDetailModel::ChatSummary::internetDateWithFraction(const std::string& text)
{
    static const QRegularExpression withFraction(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(Z|[+-]\d{2}:\d{2})$)"));
    const auto raw = QString::fromStdString(text);
    if (!withFraction.match(raw).hasMatch()) return std::nullopt;
    // The pattern checks the shape alone. A month 13 gets past it and is turned away by isValid()
    // below. The result is no finer than a millisecond.
    const auto moment = QDateTime::fromString(raw, Qt::ISODateWithMs);
    if (!moment.isValid()) return std::nullopt;
    return RecordTime(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

// Gives none just for a missing "id". A date that is absent, is no text or cannot be parsed leaves
// created empty and keeps the chat in the list.
std::optional<GroupDetailModel::ChatSummary> GroupDetailModel::ChatSummary::init(const GroupRecord& map, const DateParser& parser)
{
    const auto* id = member(map, "id");
    if (!id || !id->stringValue()) return std::nullopt;
    ChatSummary chat{*id->stringValue(), textAt(map, "title"), std::nullopt};
    const auto* created = member(map, "createdAt");
    if (created && created->stringValue() && parser) chat.created = parser(*created->stringValue());
    return chat;
}

// The name this group goes by in the group-chat calls: a lesson group "abc" is "lesgroepen/abc",
// any other kind plain "abc". loadChats() compares it with the ids in the reply and createChat()
// sends it, so both depend on the same form.
std::string GroupDetailModel::chatKey() const
{
    if (entry_.group.kind == TeacherGroup::Kind::lesson) return "lesgroepen/" + entry_.group.id;
    return entry_.group.id;
}

// Ends the updates but leaves the lessons delivered so far in place.
void GroupDetailModel::stopLessonListener()
{
    lessonListener_.remove();
}

void GroupDetailModel::startLessonListener()
{
    // Removes the earlier listener first, so at most one is held at a time, also when the method
    // is called again.
    lessonListener_.remove();
    if (!groups_) return;
    const auto backend = groups_->backend();
    // Has to name the collection the group is stored in, since the query below matches lessons on
    // this very document and not on the bare id.
    const auto collection = entry_.group.kind == TeacherGroup::Kind::home ? "groepen" : "lesgroepen";
    const auto group = backend->document(collection, entry_.group.id);
    const auto query = GroupsModel::publishedQuery(*backend, "lessen")
                           .where("gedeeldMetGroepen", FilterOperator::arrayContains, AnyValue(group.value()))
                           .where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(groups_->context().uid));
    // Shared by the success and the failure callback. It moves the list to the main thread, where
    // lessons_ is changed, and the guard covers a model that is destroyed before the list gets
    // there.
    const auto deliver = [guard = QPointer(this)](std::vector<SharedLesson> lessons) {
        onMainThread(guard, [lessons = std::move(lessons)](GroupDetailModel& model) mutable {
            // Stable, so lessons whose names rank equal keep the order of the snapshot.
            std::ranges::stable_sort(lessons, [](const SharedLesson& a, const SharedLesson& b) {
                return precedesAsName(a.name, b.name);
            });
            // Compared after sorting, so a snapshot that brings nothing new causes no redraw.
            if (model.lessons_ == lessons) return;
            model.lessons_ = std::move(lessons);
            Q_EMIT model.changed();
        });
    };
    lessonListener_ = query.addSnapshotListener(
        [deliver](const CloudBackend::QuerySnapshot& snapshot) {
            // Each snapshot is turned into a complete new list, so a lesson that no longer matches
            // the query drops out without separate handling.
            std::vector<SharedLesson> lessons;
            for (const auto& document : snapshot.documents) {
                const auto record = GroupsModel::documentRecord(document);
                lessons.push_back({std::string(document.id()), textAt(record, "naam"), textAt(record, "model")});
            }
            deliver(std::move(lessons));
        },
        // A failing listener leaves no lessons and says nothing.
        [deliver](const BackendError&) { deliver({}); });
}

// Returns a function that runs one named backend call off the main thread and brings the reply
// back to it. It holds the backend itself, so a running call does not need the model, but the
// answer is passed on only through the guarded step back to the main thread.
InsightCall GroupDetailModel::backendCall()
{
    return [guard = QPointer(this), backend = groups_ ? groups_->backend() : nullptr](
               std::string name, InsightMap payload, std::function<void(InsightReply)> done) {
        // Without a backend the call ends silently and done is never run, so callers must not
        // count on an answer.
        if (!backend) return;
        // The group-chat calls name the tenant by "tenantId" alone.
        if (!payload.contains("tenantId")) payload["tenant"] = backend->tenant();
        inBackground([guard, backend, name = std::move(name), payload = std::move(payload), done = std::move(done)] {
            auto reply = GroupsModel::call(*backend, name, payload);
            onMainThread(guard, [reply = std::move(reply), done](GroupDetailModel&) { done(reply); });
        });
    };
}

// Loads up to ten weekly reports of this group. A failed load sets the failure flag and leaves the
// earlier rows standing.
void GroupDetailModel::loadReports(std::function<void()> done)
{
    if (!groups_) return;
    // A counter and not a flag, because loads may overlap: with two under way it goes 2, 1, 0, and
    // loading ends when the last one answers.
    ++reportsLoading_;
    reportsFailed_ = false;
    Q_EMIT changed();
    backendCall()("listWeeklyAiReports",
                  {{"env", "production"},
                   {"filters", AnyValue::map({{"scopeType", "groep"}, {"scopeId", entry_.group.id}, {"limit", 10}})}},
                  [guard = QPointer(this), done](InsightReply reply) {
                      if (!guard) return;
                      auto& model = *guard;
                      if (reply) {
                          // Cleared only once a reply is in, so the old rows stay visible while
                          // loading.
                          model.reports_.clear();
                          for (const auto* map : mapsAt(*reply, "reports"))
                              if (auto row = WeeklyReportRow::fromMap(*map)) model.reports_.push_back(std::move(*row));
                      } else {
                          model.reportsFailed_ = true;
                      }
                      model.reportsLoading_ = std::max(0, model.reportsLoading_ - 1);
                      Q_EMIT model.changed();
                      if (done) done();
                  });
}

// Loads the chats and keeps those of this group, and also finds out whether a new one may be
// created. A failure changes nothing but the failure flag.
void GroupDetailModel::loadChats(std::function<void()> done)
{
    if (!groups_) return;
    chatsFailed_ = false;
    Q_EMIT changed();
    backendCall()("groupChat", {{"action", "list"}, {"tenantId", groups_->backend()->tenant()},
                                {"language", languageCode_}, {"env", "production"}},
                  [guard = QPointer(this), done](InsightReply reply) {
                      if (!guard) return;
                      auto& model = *guard;
                      const auto key = model.chatKey();
                      if (reply) {
                          model.chats_.clear();
                          for (const auto* map : mapsAt(*reply, "groups")) {
                              const auto* ids = member(*map, "groupIds");
                              const auto* list = ids ? ids->arrayValue() : nullptr;
                              // The reply may hold chats of other groups. One without a "groupIds"
                              // list, or whose list lacks this group's key, is passed over.
                              const bool ours = list && std::ranges::any_of(*list, [&](const AnyValue& id) {
                                  return id.stringValue() && *id.stringValue() == key;
                              });
                              if (!ours) continue;
                              if (auto row = GroupChatRow::fromMap(*map)) model.chats_.push_back(std::move(*row));
                          }
                          const auto* can = member(*reply, "canCreate");
                          const auto available = mapsAt(*reply, "availableGroups");
                          // Two conditions: "canCreate" has to be boolean true, and this group has
                          // to be among the available ones. Being allowed to create chats for
                          // other groups is not enough.
                          model.canCreateChat_ = can && can->boolValue() == true &&
                                                 std::ranges::any_of(available, [&](const GroupRecord* group) {
                                                     return textAt(*group, "id") == key && member(*group, "id")->stringValue();
                                                 });
                      } else {
                          model.chatsFailed_ = true;
                      }
                      Q_EMIT model.changed();
                      if (done) done();
                  });
}

// Creates a chat for this group and then loads the list again, so done runs after that load has
// ended, whether or not it succeeded. On failure the error is set first and done gets none; a
// reply without a text "id" also gives none, but sets no error.
void GroupDetailModel::createChat(const std::string& name, const std::string& activity,
                                  std::function<void(std::optional<std::string>)> done)
{
    if (!groups_) return;
    // New for every call, so creating twice with the same name sends two different ids.
    const auto requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    backendCall()("groupChat",
                  {{"action", "create"}, {"tenantId", groups_->backend()->tenant()},
                   {"language", languageCode_}, {"env", "production"}, {"name", name},
                   {"groupIds", AnyValue(AnyValue::Array{AnyValue(chatKey())})}, {"activity", activity},
                   {"requestId", requestId}},
                  [guard = QPointer(this), done](InsightReply reply) {
                      if (!guard) return;
                      if (!reply) {
                          guard->setError(errorText(reply.error()));
                          if (done) done(std::nullopt);
                          return;
                      }
                      const auto* id = member(*reply, "id");
                      std::optional<std::string> created;
                      if (id && id->stringValue()) created = *id->stringValue();
                      guard->loadChats([done, created] {
                          if (done) done(created);
                      });
                  });
}

// Sets a shared lesson's status to "review", sending nothing of the lesson but its id. It does not
// touch lessons_ itself. done runs on success and failure alike, so a caller learns of a failure
// from the model's error, not from done.
void GroupDetailModel::hideLesson(const std::string& lessonId, std::function<void()> done)
{
    if (!groups_) return;
    backendCall()("saveLesson",
                  {{"record", AnyValue::map({{"id", lessonId}})}, {"env", "production"}, {"status", "review"}},
                  [guard = QPointer(this), done](InsightReply reply) {
                      if (!guard) return;
                      if (!reply) {
                          guard->setError(userMessage(reply.error()));
                      } else if (const auto* success = member(*reply, "success"); !success || success->boolValue() != true) {
                          // The call can succeed and still report a refusal: anything but a
                          // boolean true under "success", including a missing value, counts as
                          // one.
                          guard->setError(guard->groups_ ? guard->groups_->text("ASSISTANTS.OWNERSHIP.ERROR") : std::string());
                      }
                      if (done) done();
                  });
}

// Sends one inspection request and turns the reply into items and an optional cursor. It keeps
// nothing in the model. done has to be callable, as it is run without a check.
void GroupDetailModel::callInspection(InsightMap payload, std::function<void(std::expected<Inspection, BackendError>)> done)
{
    backendCall()("manageAccountInspection", std::move(payload), [done = std::move(done)](InsightReply reply) {
        if (!reply) {
            done(std::unexpected(reply.error()));
            return;
        }
        Inspection inspection;
        // Copies each entry, since the reply's maps do not outlive this callback.
        for (const auto* item : mapsAt(*reply, "items")) inspection.items.push_back(*item);
        const auto found = reply->find("cursor");
        if (found != reply->end() && found->second.stringValue()) inspection.cursor = *found->second.stringValue();
        done(std::move(inspection));
    });
}

// Lists a pupil's chats in the order of the reply, leaving out items without a text "id". The
// result goes to done alone and the model stores none of it.
void GroupDetailModel::pupilChats(const std::string& accountId,
                                  std::function<void(std::expected<std::vector<ChatSummary>, BackendError>)> done)
{
    callInspection({{"action", "chats"}, {"accountId", accountId}}, [done = std::move(done)](std::expected<Inspection, BackendError> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        // One parser for every item; a "cursor" is not followed, only the first page is listed.
        const ChatSummary::DateParser parser = &ChatSummary::internetDateWithFraction;
        std::vector<ChatSummary> chats;
        for (const auto& item : reply->items)
            if (auto chat = ChatSummary::init(item, parser)) chats.push_back(std::move(*chat));
        done(std::move(chats));
    });
}

// Ends in one of three ways: the account's id, the "no account" failure, or the backend's own
// error. The last two are kept apart so that a failed query is not shown as a pupil without an
// account.
void GroupDetailModel::findAccountID(const StudentRow& student, std::function<void(std::expected<std::string, HistoryError>)> done)
{
    if (!groups_) return;
    // Everything the background work needs is copied here, including the translated message, so it
    // reads neither the model nor the student row from another thread.
    inBackground([guard = QPointer(this), backend = groups_->backend(), email = student.email, done = std::move(done),
                  noAccount = HistoryFailure{HistoryFailure::Case::noAccount, groups_->text("APP_MESSAGES.M_3A875F0A7F5F")}] {
        // The starting answer, which stands if the e-mail address is empty or the query finds
        // nothing.
        std::expected<std::string, HistoryError> found = std::unexpected(noAccount);
        const auto database = backend->defaultDatabase();
        // No database fails as the query on it does, not as a pupil without an account.
        if (!database) found = std::unexpected(CloudBackend::Query().get(Source::server).error());
        // A pupil without an e-mail address would match an account stored without one, which is nobody's.
        else if (!email.empty()) {
            // Matches on tenant as well as address, so the same address under another tenant is
            // not found. Just one document is asked for.
            auto snapshot = database->collection("accounts")
                                .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(backend->tenant()))
                                .where("email", FilterOperator::equal, AnyValue(email))
                                .limit(1)
                                .get(Source::server);
            if (!snapshot) found = std::unexpected(snapshot.error());
            else if (!snapshot->documents.empty()) found = std::string(snapshot->documents.front().id());
        }
        onMainThread(guard, [found = std::move(found), done](GroupDetailModel&) { done(found); });
    });
}

namespace {

// What the successive pages of one fetch share. Each pending callback holds it by shared pointer,
// so it lives until the last page has been handled.
struct MessagesFetch {
    InspectionCall inspect;
    std::string chatId;
    std::vector<NativeChatMessage> messages;
    // The cursors already followed, kept to notice a reply that leads back to an earlier page.
    std::set<std::string> cursors;
    std::function<void(std::expected<std::vector<NativeChatMessage>, BackendError>)> done;
};

// One item of the "messages" reply: its text "id", prompt, response and status; the rest stays empty.
std::optional<NativeChatMessage> pupilMessage(const GroupRecord& item)
{
    const auto* id = member(item, "id");
    if (!id || !id->stringValue()) return std::nullopt;
    NativeChatMessage message;
    message.id = *id->stringValue();
    message.prompt = textAt(item, "prompt");
    message.response = textAt(item, "response");
    message.status = textAt(item, "status");
    return message;
}

// Asks for one page and, from its reply, for the next, so pages arrive one at a time and in order.
// With replies carrying cursors "a", then "b", then none, three requests are made and done gets
// the messages of all three. Had the third reply said "a" again, the insert would fail and the
// fetch would end with an error.
void fetchMessagesPage(std::shared_ptr<MessagesFetch> fetch, std::optional<std::string> cursor)
{
    InsightMap payload{{"action", "messages"}, {"chatId", fetch->chatId}};
    if (cursor) payload["cursor"] = *cursor;
    fetch->inspect(std::move(payload), [fetch](std::expected<GroupDetailModel::Inspection, BackendError> reply) {
        // An error on a later page gives up the messages gathered so far: done gets either the
        // complete list or an error, never a part.
        if (!reply) return fetch->done(std::unexpected(reply.error()));
        for (const auto& item : reply->items)
            if (auto message = pupilMessage(item)) fetch->messages.push_back(std::move(*message));
        if (!reply->cursor) return fetch->done(std::move(fetch->messages));
        // A reply that sends an empty or an earlier cursor would have the same page asked for again,
        // forever: it fails the fetch as any broken page does.
        if (reply->cursor->empty() || !fetch->cursors.insert(*reply->cursor).second)
            return fetch->done(std::unexpected(BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::dataLoss,
                                                            "manageAccountInspection repeats its cursor")));
        // Not a deep recursion when replies come later through the event loop: each request then
        // starts from the callback of the one before.
        fetchMessagesPage(fetch, *reply->cursor);
    });
}

} // namespace

// Takes the inspection call as a parameter, so the paging itself knows nothing of the model.
// Starts without a cursor, which asks for the first page.
void fetchPupilMessages(const InspectionCall& inspect, const std::string& chatId,
                        std::function<void(std::expected<std::vector<NativeChatMessage>, BackendError>)> done)
{
    auto fetch = std::make_shared<MessagesFetch>();
    fetch->inspect = inspect;
    fetch->chatId = chatId;
    fetch->done = std::move(done);
    fetchMessagesPage(fetch, std::nullopt);
}

void GroupDetailModel::pupilMessages(const std::string& chatId,
                                     std::function<void(std::expected<std::vector<NativeChatMessage>, BackendError>)> done)
{
    fetchPupilMessages(
        [guard = QPointer(this)](InsightMap payload, std::function<void(std::expected<Inspection, BackendError>)> answer) {
            // Checked anew for each page. If the model goes away between two pages, no further
            // request is made and done is not run.
            if (guard) guard->callInspection(std::move(payload), std::move(answer));
        },
        chatId, std::move(done));
}

} // namespace Korvane
