// The local server's task boards: boards, columns, tasks, comments, proposals and their revisions.

#include "CloudBackend/Server/TakenFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TextForms.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <mutex>
#include <random>
#include <set>

namespace CloudBackend {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using Array = AnyValue::Array;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Text limits count UTF-16 units, so a character outside the basic plane counts as two. Limits are
// inclusive: a title of 255 units passes and one of 256 is refused. Boards and tasks are counted
// before one is added, columns and labels on the list as sent or cleaned.
constexpr std::size_t titleLimit = 255;
constexpr std::size_t descriptionLimit = 20'000;
constexpr std::size_t commentLimit = 4'000;
constexpr std::size_t boardTitleLimit = 80;
constexpr std::size_t boardsPerOwner = 100;
constexpr std::size_t columnsPerBoard = 12;
constexpr std::size_t labelsPerBoard = 30;
constexpr std::size_t tasksPerBoard = 2'000;

// The key is the error's whole message. Callers give a code only where failedPrecondition does not
// fit, such as notFound or invalidArgument.
BackendError refusal(std::string_view key, StatusCode code = StatusCode::failedPrecondition)
{
    return BackendError(Service::functions, code, std::string(key));
}

// The pointer refers into the value and lives no longer than it does. For a temporary such as
// AnyValue(stored) use textOr, which returns a copy.
const std::string* text(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

// The fallback stands in for a missing member or one that is no string. A stored empty string is
// returned as it is.
std::string textOr(const AnyValue& value, std::string_view key, std::string fallback = {})
{
    const auto* found = text(value, key);
    return found ? *found : fallback;
}

bool flag(const AnyValue& value, std::string_view key, bool fallback = false)
{
    const auto* member = value[key];
    return member && member->boolValue() ? *member->boolValue() : fallback;
}

// Takes null so that the result of a lookup can be passed straight in. Elements that are not
// strings are skipped, so a malformed list becomes shorter instead of failing the request.
std::vector<std::string> texts(const AnyValue* value)
{
    std::vector<std::string> result;
    if (!value || !value->arrayValue()) return result;
    for (const auto& element : *value->arrayValue())
        if (const auto* item = element.stringValue()) result.push_back(*item);
    return result;
}

AnyValue textArray(const std::vector<std::string>& values)
{
    Array array;
    for (const auto& value : values) array.emplace_back(value);
    return AnyValue(std::move(array));
}

bool contains(const std::vector<std::string>& values, const std::string& value) { return std::ranges::find(values, value) != values.end(); }

// The generator is shared by all calls and changes its state on each draw, hence the lock. The
// remainder runs from 0 to 35, which reaches each of the 36 symbols but never the terminating
// zero, and the result holds no slash that would break a document path.
std::string newIdentifier()
{
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    const std::lock_guard lock(mutex);
    constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string id;
    for (int i = 0; i < 20; ++i) id += digits[random() % 36];
    return id;
}

// A person as boards and tasks hold them.
struct Person {
    // Includes the collection: "medewerkers/" plus the record's id, or "accounts/" plus the uid
    // for someone without a staff record. Rights and assignments compare this whole text.
    std::string id;
    // A copy made when the person was stored; it does not follow a later change of the staff
    // record.
    std::string name;
    AnyValue value() const { return AnyValue::map({{"id", id}, {"name", name}}); }
};

// An entry without an id is dropped, since nothing could be compared with it; a missing name
// becomes empty.
std::vector<Person> people(const AnyValue* value)
{
    std::vector<Person> result;
    if (!value || !value->arrayValue()) return result;
    for (const auto& element : *value->arrayValue())
        if (const auto* id = text(element, "id")) result.push_back({*id, textOr(element, "name")});
    return result;
}

AnyValue peopleValue(const std::vector<Person>& persons)
{
    Array array;
    for (const auto& person : persons) array.push_back(person.value());
    return AnyValue(std::move(array));
}

// One instance serves the requests of all tenants. handle takes the lock, works out who is calling
// and passes that Caller to the method for the action. Boards and tasks are read from the database
// on each request; between requests the object keeps only its clock, the start time and the last
// time stamp.
class TakenService {
public:
    // start_ reads clock_ and not the parameter, which has been moved from by then. This relies on
    // clock_ being declared before start_, because members are initialised in the order of their
    // declaration.
    TakenService(std::shared_ptr<const DesktopCore::Clock> clock) : clock_(std::move(clock)), start_(clock_->wallNow()) {}

    Reply handle(LocalBackend& engine, const CallContext& context, const AnyValue& payload);

    // db is already the database of the caller's tenant, so the action methods work through it and
    // never choose a tenant themselves.
    struct Caller {
        std::string uid;
        std::string tenant;
        Person person;
        std::shared_ptr<Firestore> db;
    };
    // The flags hold for the caller the board was read for, so a Board must not be reused for
    // someone else. Owners and managers may manage, and managing includes editing; a member who is
    // neither of these nor an editor may only look.
    struct Board {
        std::string id;
        AnyValue data;
        bool owner = false;
        bool manager = false;
        bool member = false;
        bool editor = false;
        bool canManage() const { return owner || manager; }
        bool canEdit() const { return canManage() || editor; }
        std::vector<std::string> doneColumns() const;
        std::optional<std::string> firstOpenColumn() const;
        bool hasColumn(const std::string& id) const;
        std::vector<Person> members() const;
    };

private:

    std::expected<Caller, BackendError> caller(LocalBackend& engine, const CallContext& context);
    std::expected<std::optional<Board>, BackendError> board(const Caller& who, const std::string& id);
    std::expected<Board, BackendError> memberBoard(const Caller& who, const AnyValue& payload);
    std::expected<std::vector<std::pair<std::string, Map>>, BackendError> documents(const Caller& who, std::string_view collection);
    std::expected<void, BackendError> bump(const Caller& who, const std::string& boardId);
    // The caller's own proposal that the payload's proposalId names, and where it is stored.
    struct OwnProposal {
        DocumentReference reference;
        DocumentSnapshot snapshot;
    };
    std::expected<OwnProposal, BackendError> ownProposal(const Caller& who, const AnyValue& payload);

    std::string now();
    std::string dayText(int offsetDays) const;
    std::optional<std::string> dueDate(const AnyValue& data) const;
    AnyValue boardValue(const Board& board) const;
    AnyValue taskValue(const Caller& who, const Board* board, const std::string& id, const AnyValue& data) const;

    Reply overview(const Caller& who);
    Reply loadBoard(const Caller& who, const AnyValue& payload);
    Reply claimBoard(const Caller& who, const AnyValue& payload);
    Reply archiveDone(const Caller& who, const AnyValue& payload);
    Reply saveTask(const Caller& who, const AnyValue& payload);
    Reply comments(const Caller& who, const AnyValue& payload);
    Reply addComment(const Caller& who, const AnyValue& payload);
    Reply deleteTask(const Caller& who, const AnyValue& payload);
    Reply colleagues(const Caller& who);
    Reply saveBoard(const Caller& who, const AnyValue& payload);
    Reply deleteBoard(const Caller& who, const AnyValue& payload);
    Reply seen(const Caller& who);
    Reply acceptProposal(const Caller& who, const AnyValue& payload);
    Reply rejectProposal(const Caller& who, const AnyValue& payload);

    std::shared_ptr<const DesktopCore::Clock> clock_;
    DesktopCore::Clock::WallTime start_;
    // One change at a time: reads and the writes built from them stay consistent.
    std::mutex mutex_;
    // The last stamp handed out, in microseconds since the epoch. It has no lock of its own: now()
    // runs only inside handle, under mutex_.
    std::int64_t lastMicros_ = 0;
};

// A board may have several done columns or none; a column without an id is left out, as no task
// could name it.
std::vector<std::string> TakenService::Board::doneColumns() const
{
    std::vector<std::string> done;
    if (const auto* columns = data["columns"]; columns && columns->arrayValue())
        for (const auto& column : *columns->arrayValue())
            if (flag(column, "isDone") && text(column, "id")) done.push_back(*text(column, "id"));
    return done;
}

// Takes the columns in board order. With a done, b open and c open it gives b; when every column
// is a done column it gives the first one, and without any usable column nothing.
std::optional<std::string> TakenService::Board::firstOpenColumn() const
{
    std::optional<std::string> first;
    if (const auto* columns = data["columns"]; columns && columns->arrayValue())
        for (const auto& column : *columns->arrayValue()) {
            const auto* id = text(column, "id");
            if (!id) continue;
            if (!flag(column, "isDone")) return *id;
            if (!first) first = *id;
        }
    return first;
}

bool TakenService::Board::hasColumn(const std::string& id) const
{
    if (const auto* columns = data["columns"]; columns && columns->arrayValue())
        for (const auto& column : *columns->arrayValue())
            if (textOr(column, "id") == id) return true;
    return false;
}

// The people a task of this board can be assigned to: the owner, then managers, then persons, each
// id once under the name met first. With owner A, managers A and B and persons B and C the result
// is A, B, C.
std::vector<Person> TakenService::Board::members() const
{
    std::vector<Person> members{{textOr(data, "ownerId"), textOr(data, "ownerName")}};
    for (const auto& list : {people(data["managers"]), people(data["persons"])})
        for (const auto& person : list)
            if (std::ranges::none_of(members, [&](const auto& known) { return known.id == person.id; })) members.push_back(person);
    return members;
}

// The stamp doubles as a task's version, which saveTask compares with baseUpdatedAt. If the clock
// stands still or jumps back, stamps go on from the last one in steps of a microsecond, so a later
// call never yields an earlier or equal time.
std::string TakenService::now()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(clock_->wallNow().time_since_epoch()).count();
    // Strictly increasing, so two saves in one microsecond still tell their versions apart.
    lastMicros_ = std::max<std::int64_t>(micros, lastMicros_ + 1);
    const std::time_t seconds = static_cast<std::time_t>(lastMicros_ / 1'000'000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[96];
    // Fixed widths and leading zeros make the order of the texts the order of the times; comments
    // are sorted on that.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(lastMicros_ % 1'000'000));
    return buffer;
}

std::string TakenService::dayText(int offsetDays) const
{
    // Demo deadlines count from the day the server started, in its own zone.
    const std::time_t started = std::chrono::system_clock::to_time_t(start_);
    std::tm local{};
    localtime_r(&started, &local);
    // The day may run past the end of the month, and mktime carries it over: 31 January plus 1
    // becomes day 32, which is 1 February. Negative offsets work the same way.
    local.tm_mday += offsetDays;
    // At noon a daylight saving shift of an hour cannot push the result into a neighbouring day;
    // the -1 below leaves it to mktime to find out whether summer time applies.
    local.tm_hour = 12;
    local.tm_isdst = -1;
    std::mktime(&local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buffer;
}

// A fixed date goes before a relative one, and an empty dueDate counts as none. The bound on
// dueInDays keeps the cast to int in range and also turns away infinity and NaN, for which the
// comparison is false. Fractions are cut off, so 2.9 means 2 days.
std::optional<std::string> TakenService::dueDate(const AnyValue& data) const
{
    if (const auto* due = text(data, "dueDate"); due && !due->empty()) return *due;
    if (const auto* offset = data["dueInDays"]; offset && offset->numberValue() && std::abs(*offset->numberValue()) < 100'000)
        return dayText(static_cast<int>(*offset->numberValue()));
    return std::nullopt;
}

std::expected<TakenService::Caller, BackendError> TakenService::caller(LocalBackend& engine, const CallContext& context)
{
    // The uid becomes part of a person id further down, so it must have the form of a path
    // segment.
    if (!context.uid || !isValidPathSegmentID(*context.uid)) return std::unexpected(refusal("sign in first", StatusCode::unauthenticated));
    const AnyValue claims(context.claims);
    auto tenant = callerTenantKey(engine, claims);
    if (!tenant) return std::unexpected(tenant.error());
    // A lookup that succeeds may still find no tenant. Without one there is no database to choose,
    // so the request ends here.
    if (!*tenant) return std::unexpected(refusal("the account's tenant is unknown"));
    // The tenant "default" lives in the engine's unnamed database; each other tenant has a
    // database under its own key.
    Caller who{*context.uid, **tenant, {}, **tenant == "default" ? engine.firestore() : engine.firestore(**tenant)};
    // Any one of these claims is enough. Other signed-in users, whatever their tenant, are refused
    // every action of this function.
    const bool staff = flag(claims, "medewerker") || flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super");
    if (!staff) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::permissionDenied));
    const auto email = lowered(textOr(claims, "email"));
    // The records are compared here and not by a query, so that both addresses can be lowered
    // first; the store's exact equality would miss a record that differs only in capitals.
    auto staffRecords = TRY(who.db->collection("medewerkers").get());
    for (const auto& document : staffRecords.documents) {
        const AnyValue data(document.data());
        // Without the test for an empty address, a caller lacking the claim would match the first
        // staff record without one and act under that person's id.
        if (email.empty() || lowered(textOr(data, "email")) != email) continue;
        auto name = textOr(data, "voornaam");
        // The space is added only between two present parts, so a record with just a last name
        // gives no leading blank.
        if (const auto last = textOr(data, "achternaam"); !last.empty()) name += (name.empty() ? "" : " ") + last;
        who.person = {"medewerkers/" + std::string(document.id()), name};
        return who;
    }
    // Someone without a staff record is known by the account alone.
    who.person = {"accounts/" + who.uid, textOr(claims, "name", textOr(claims, "email"))};
    return who;
}

// Reads a whole collection, leaving the filtering to the caller. The result is a copy, so callers
// may change or remove documents of the same collection while they walk through it.
std::expected<std::vector<std::pair<std::string, Map>>, BackendError> TakenService::documents(const Caller& who, std::string_view collection)
{
    auto found = TRY(who.db->collection(collection).get());
    std::vector<std::pair<std::string, Map>> result;
    for (const auto& document : found.documents) result.emplace_back(std::string(document.id()), document.data());
    return result;
}

// An invalid id and a missing document both give an empty result; only a failed read is an error.
// A board is returned even if the caller has no rights on it, so whoever calls this must test the
// flags.
std::expected<std::optional<TakenService::Board>, BackendError> TakenService::board(const Caller& who, const std::string& id)
{
    if (!isValidPathSegmentID(id)) return std::optional<Board>();
    auto snapshot = TRY(who.db->document(std::string(takenBoardsCollection) + "/" + id).get());
    if (!snapshot.exists()) return std::optional<Board>();
    Board found{id, AnyValue(snapshot.data())};
    const auto& me = who.person.id;
    found.owner = textOr(found.data, "ownerId") == me;
    found.manager = std::ranges::any_of(people(found.data["managers"]), [&](const auto& person) { return person.id == me; });
    const bool person = std::ranges::any_of(people(found.data["persons"]), [&](const auto& entry) { return entry.id == me; });
    // On a personal board, being listed under persons gives no access, while managers still have
    // it. An editor must be in persons as well as in editorIds. The editor flag ignores whether
    // the board is personal, so membership has to be tested before canEdit, as memberBoard does.
    found.member = found.owner || found.manager || (!flag(found.data, "personal") && person);
    found.editor = person && contains(texts(found.data["editorIds"]), me);
    return std::optional(std::move(found));
}

// The entry to every action on an existing board except saveBoard, which has to tell a new board
// from a known one. It grants reading only; actions that write test canEdit, manager or owner on
// the result.
std::expected<TakenService::Board, BackendError> TakenService::memberBoard(const Caller& who, const AnyValue& payload)
{
    auto found = TRY(board(who, textOr(payload, "boardId")));
    // A board the caller may not read is answered as one that does not exist.
    if (!found || !found->member) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::notFound));
    return std::move(*found);
}

// Counts changes per board in a document of its own. Callers do this after their writes, so a
// raised number means that the change can already be read. A missing or non-numeric rev counts as
// 0 and becomes 1. Reading and writing are two steps, which relies on the lock that handle holds.
std::expected<void, BackendError> TakenService::bump(const Caller& who, const std::string& boardId)
{
    const auto signal = who.db->document(std::string(takenSignalsCollection) + "/production__" + boardId);
    auto snapshot = TRY(signal.get());
    double rev = 0;
    if (snapshot.exists())
        if (const AnyValue data(snapshot.data()); data["rev"] && data["rev"]->numberValue()) rev = *data["rev"]->numberValue();
    return signal.set({{"rev", static_cast<std::int64_t>(rev) + 1}});
}

AnyValue TakenService::boardValue(const Board& board) const
{
    const auto& data = board.data;
    // The rights in this map are the caller's own, so two members can get different values for one
    // board. canClaim is true for a manager who is not yet the owner.
    Map value{{"id", board.id},
              {"title", textOr(data, "title")},
              {"personal", flag(data, "personal")},
              {"groupIds", textArray(texts(data["groupIds"]))},
              {"groupNames", textArray(texts(data["groupNames"]))},
              {"owner", textOr(data, "ownerName")},
              {"archived", flag(data, "archived")},
              {"canManage", board.canManage()},
              {"studentAccess", textOr(data, "studentAccess", "bekijken")},
              {"managers", peopleValue(people(data["managers"]))},
              {"isOwner", board.owner},
              {"canEdit", board.canEdit()},
              {"canClaim", board.manager && !board.owner},
              {"persons", peopleValue(people(data["persons"]))}};
    // Both keys are present in every reply, as an empty array when the stored value is missing or
    // no array.
    for (const auto* key : {"columns", "labels"})
        value.emplace(key, data[key] && data[key]->arrayValue() ? *data[key] : AnyValue(Array()));
    if (const auto* color = text(data, "color"); color && !color->empty()) value.emplace("color", *color);
    // Group names come first and persons after them. Managers are not listed here; they have a key
    // of their own.
    std::vector<std::string> shared;
    for (const auto& name : texts(data["groupNames"])) shared.push_back(name);
    for (const auto& person : people(data["persons"])) shared.push_back(person.name);
    value.emplace("sharedWith", textArray(shared));
    return AnyValue(std::move(value));
}

// The stored task as the caller sees it: canDelete and isNew depend on who asks. Without a board
// canDelete is false.
AnyValue TakenService::taskValue(const Caller& who, const Board* board, const std::string& id, const AnyValue& data) const
{
    Map value{{"id", id}};
    // Fields the task lacks are left out and not sent empty, so an open task has no completedAt.
    for (const auto* key : {"boardId", "columnId", "title", "description", "priority", "createdAt", "createdBy", "updatedAt", "completedAt"})
        if (const auto* found = text(data, key)) value.emplace(key, *found);
    value.emplace("position", data["position"] && data["position"]->numberValue() ? *data["position"]->numberValue() : 0.0);
    value.emplace("labelIds", textArray(texts(data["labelIds"])));
    const auto assignees = people(data["assignees"]);
    value.emplace("assignees", peopleValue(assignees));
    value.emplace("done", flag(data, "done"));
    value.emplace("archived", flag(data, "archived"));
    value.emplace("comments", data["comments"] && data["comments"]->numberValue() ? static_cast<std::int64_t>(*data["comments"]->numberValue())
                                                                                : std::int64_t{0});
    value.emplace("canDelete", board && board->canEdit());
    if (const auto due = dueDate(data)) value.emplace("dueDate", *due);
    const bool assigned = std::ranges::any_of(assignees, [&](const auto& person) { return person.id == who.person.id; });
    // New means assigned to the caller and not yet in seenBy. saveTask puts the maker there at
    // creation, and seen() adds the others.
    value.emplace("isNew", assigned && !contains(texts(data["seenBy"]), who.person.id));
    return AnyValue(std::move(value));
}

// Boards are gathered first because the map of readable ones then decides which tasks and
// proposals may be shown.
Reply TakenService::overview(const Caller& who)
{
    Array boards;
    std::map<std::string, Board> readable;
    for (const auto& [id, data] : TRY(documents(who, takenBoardsCollection))) {
        // Goes through board() once more for each id, since that is where the caller's rights are
        // worked out.
        auto found = TRY(board(who, id));
        if (!found || !found->member) continue;
        boards.push_back(boardValue(*found));
        readable.emplace(id, std::move(*found));
    }
    Array tasks;
    std::int64_t unseen = 0;
    for (const auto& [id, stored] : TRY(documents(who, takenTasksCollection))) {
        const AnyValue data(stored);
        const auto found = readable.find(textOr(data, "boardId"));
        if (found == readable.end() || flag(data, "archived")) continue;
        const bool assigned = std::ranges::any_of(people(data["assignees"]), [&](const auto& person) { return person.id == who.person.id; });
        // On their own personal board the caller sees each task that is not archived, assigned or
        // not; on other boards only the tasks assigned to them.
        const bool personal = flag(found->second.data, "personal") && found->second.owner;
        if (!assigned && !personal) continue;
        auto value = taskValue(who, &found->second, id, data);
        // taskValue puts isNew in every map it returns, so the lookup can be dereferenced. The
        // count covers just the tasks in this reply.
        if (value["isNew"]->boolValue() == true) ++unseen;
        tasks.push_back(std::move(value));
    }
    Array groups;
    for (const auto& [id, stored] : TRY(documents(who, "groepen")))
        groups.push_back(AnyValue::map({{"id", id}, {"name", textOr(AnyValue(stored), "naam", id)}}));
    Array schools;
    for (const auto& [id, stored] : TRY(documents(who, "scholen")))
        schools.push_back(AnyValue::map({{"id", id}, {"name", textOr(AnyValue(stored), "naam", id)}}));
    Array proposals;
    for (const auto& [id, stored] : TRY(documents(who, takenProposalsCollection))) {
        const AnyValue data(stored);
        const auto found = readable.find(textOr(data, "boardId"));
        // A proposal belongs to one person. It stays hidden while its board is missing or not
        // readable for that person.
        if (textOr(data, "personId") != who.person.id || found == readable.end()) continue;
        Array items;
        if (const auto* list = data["tasks"]; list && list->arrayValue())
            for (const auto& item : *list->arrayValue()) {
                Map entry{{"title", textOr(item, "title")}};
                if (const auto due = dueDate(item)) entry.emplace("dueDate", *due);
                // The proposed ids are matched with the board's present members, so someone who is
                // no longer on the board does not appear.
                std::vector<Person> assignees;
                for (const auto& member : found->second.members())
                    if (contains(texts(item["assigneeIds"]), member.id)) assignees.push_back(member);
                entry.emplace("assignees", peopleValue(assignees));
                items.emplace_back(std::move(entry));
            }
        proposals.push_back(AnyValue::map({{"id", id},
                                           {"boardId", found->first},
                                           {"boardTitle", textOr(found->second.data, "title")},
                                           {"tasks", AnyValue(std::move(items))},
                                           {"createdAt", textOr(data, "createdAt")}}));
    }
    return AnyValue::map({{"me", who.person.value()},
                          {"boards", AnyValue(std::move(boards))},
                          {"tasks", AnyValue(std::move(tasks))},
                          {"availableGroups", AnyValue(std::move(groups))},
                          {"newAssignments", unseen},
                          {"availableSchools", AnyValue(std::move(schools))},
                          {"availableDepartments", AnyValue(Array())},
                          {"proposals", AnyValue(std::move(proposals))}});
}

Reply TakenService::loadBoard(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    const bool archived = flag(payload, "includeArchived");
    Array tasks;
    // Archived tasks are counted even when they are not sent. With five tasks of which two are
    // archived, and without includeArchived, the reply has three tasks and archivedCount 2.
    std::int64_t archivedCount = 0;
    for (const auto& [id, stored] : TRY(documents(who, takenTasksCollection))) {
        const AnyValue data(stored);
        if (textOr(data, "boardId") != found.id) continue;
        if (flag(data, "archived")) {
            ++archivedCount;
            if (!archived) continue;
        }
        tasks.push_back(taskValue(who, &found, id, data));
    }
    return AnyValue::map({{"board", boardValue(found)},
                          {"tasks", AnyValue(std::move(tasks))},
                          {"members", peopleValue(found.members())},
                          {"archivedCount", archivedCount}});
}

// Makes a manager the owner. The former owner keeps access only if managers or persons names them.
// The new owner stays in managers, which does no harm because members() lists each id once.
Reply TakenService::claimBoard(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    if (!found.manager) return std::unexpected(refusal("TAKEN.READ_ONLY"));
    // set gets the full map, so the copy carries over the fields that do not change.
    auto data = *found.data.mapValue();
    data.insert_or_assign("ownerId", who.person.id);
    data.insert_or_assign("ownerName", who.person.name);
    TRY(who.db->document(std::string(takenBoardsCollection) + "/" + found.id).set(data));
    TRY(bump(who, found.id));
    return AnyValue::map({{"ok", true}});
}

Reply TakenService::archiveDone(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    if (!found.canEdit()) return std::unexpected(refusal("TAKEN.READ_ONLY"));
    // Taken once for the board, so that each task below needs only a lookup.
    const auto doneColumns = found.doneColumns();
    std::int64_t archived = 0;
    for (const auto& [id, stored] : TRY(documents(who, takenTasksCollection))) {
        const AnyValue data(stored);
        if (textOr(data, "boardId") != found.id || flag(data, "archived")) continue;
        // Either sign is enough: a task ticked done in an open column, or one sitting in a done
        // column without the tick.
        if (!flag(data, "done") && !contains(doneColumns, textOr(data, "columnId"))) continue;
        auto changed = stored;
        changed.insert_or_assign("archived", true);
        // A new stamp makes a save that was based on the earlier version fail with TAKEN.CONFLICT.
        changed.insert_or_assign("updatedAt", now());
        TRY(who.db->document(std::string(takenTasksCollection) + "/" + id).set(changed));
        ++archived;
    }
    // One bump covers the whole batch, and none is made when nothing was archived.
    if (archived > 0) TRY(bump(who, found.id));
    return AnyValue::map({{"archived", archived}});
}

// Creates a task or changes the fields the payload names, leaving the rest as stored. All changes
// gather in the stored map and nothing is written before the last check has passed, so a refusal
// leaves the task as it was.
Reply TakenService::saveTask(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    const auto* task = payload["task"];
    const auto taskId = textOr(payload, "taskId");
    // The client chooses the id. If no document has it the call creates a task; otherwise it
    // changes the one found.
    if (!task || !task->mapValue() || !isValidPathSegmentID(taskId)) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    const auto reference = who.db->document(std::string(takenTasksCollection) + "/" + taskId);
    auto snapshot = TRY(reference.get());
    Map stored = snapshot.exists() ? snapshot.data() : Map();
    const AnyValue existing(stored);
    // A proposed identifier never takes over a task of another board.
    if (snapshot.exists() && textOr(existing, "boardId") != found.id) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::permissionDenied));
    if (snapshot.exists()) {
        // baseUpdatedAt is the version the client started from. If someone has saved since, the
        // stored stamp differs and the client must load the task again. A payload without it skips
        // this check.
        const auto* base = text(*task, "baseUpdatedAt");
        if (base && *base != textOr(existing, "updatedAt")) return std::unexpected(refusal("TAKEN.CONFLICT"));
    }
    if (!found.canEdit()) {
        // Someone who only looks may tick a task of their own done, and change nothing else.
        const bool assigned = std::ranges::any_of(people(existing["assignees"]), [&](const auto& person) { return person.id == who.person.id; });
        if (!snapshot.exists() || !assigned) return std::unexpected(refusal("TAKEN.READ_ONLY"));
        // Tested on the keys and not on the values: sending an unchanged title along with done is
        // refused too.
        for (const auto& [key, value] : *task->mapValue())
            if (key != "done" && key != "baseUpdatedAt") return std::unexpected(refusal("TAKEN.READ_ONLY"));
    }
    const auto& fields = *task->mapValue();
    if (!snapshot.exists()) {
        // Tested for new tasks only, so a full board can still be edited. Archived tasks count as
        // well: with 2,000 stored the next one is refused.
        std::size_t count = 0;
        for (const auto& [id, other] : TRY(documents(who, takenTasksCollection)))
            if (textOr(AnyValue(other), "boardId") == found.id) ++count;
        if (count >= tasksPerBoard) return std::unexpected(refusal("TAKEN.LIMIT"));
        // Whoever makes a task knows of it: it is new only to the others it is assigned to.
        stored = {{"boardId", found.id}, {"createdAt", now()}, {"createdBy", who.person.name}, {"priority", "normaal"},
                  {"comments", std::int64_t{0}}, {"done", false}, {"archived", false}, {"description", ""},
                  {"seenBy", textArray({who.person.id})}};
    }
    if (const auto* title = text(*task, "title")) {
        // Trimmed before it is measured and stored, so a title of blanks counts as empty. Changing
        // a task may leave the title out, but may not clear it; a new task needs one.
        const auto clean = std::string(trimmedView(*title));
        if (clean.empty()) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
        if (DesktopCore::utf16Length(clean) > titleLimit) return std::unexpected(refusal("TAKEN.LIMIT"));
        stored.insert_or_assign("title", clean);
    } else if (!snapshot.exists()) {
        return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    }
    if (const auto* description = text(*task, "description")) {
        if (DesktopCore::utf16Length(*description) > descriptionLimit) return std::unexpected(refusal("TAKEN.LIMIT"));
        stored.insert_or_assign("description", *description);
    }
    if (const auto* due = text(*task, "dueDate")) {
        // A date set by hand ends the relative one. Were dueInDays to stay, a task with 3 days
        // whose date is cleared would get a date again from dueDate().
        stored.erase("dueInDays");
        if (due->empty()) stored.erase("dueDate");
        else stored.insert_or_assign("dueDate", *due);
    }
    if (const auto* priority = text(*task, "priority"))
        stored.insert_or_assign("priority", (*priority == "laag" || *priority == "hoog") ? *priority : std::string("normaal"));
    if (fields.contains("labelIds")) stored.insert_or_assign("labelIds", textArray(texts(&fields.at("labelIds"))));
    if (fields.contains("assigneeIds")) {
        // The people come from the board and not from the payload, so ids of non-members are
        // dropped and names are those the board holds. An empty list unassigns everyone.
        const auto wanted = texts(&fields.at("assigneeIds"));
        std::vector<Person> assignees;
        for (const auto& member : found.members())
            if (contains(wanted, member.id)) assignees.push_back(member);
        stored.insert_or_assign("assignees", peopleValue(assignees));
    } else if (!snapshot.exists() && flag(found.data, "personal")) {
        // With nobody named, a new task on a personal board is given to its maker.
        stored.insert_or_assign("assignees", peopleValue({who.person}));
    }
    // completedAt is stamped only when a task goes from not done to done, so ticking it again
    // keeps the first time, and reopening removes it. It works on the stored map, so a second call
    // continues from the first.
    auto setDone = [&](bool done) {
        const bool was = flag(AnyValue(stored), "done");
        stored.insert_or_assign("done", done);
        if (done && !was) stored.insert_or_assign("completedAt", now());
        if (!done) stored.erase("completedAt");
    };
    // The new column is kept aside until the position is settled, because the test below compares
    // it with the column still in the stored map.
    std::string column = textOr(AnyValue(stored), "columnId");
    if (const auto* target = text(*task, "columnId")) {
        if (!found.hasColumn(*target)) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
        column = *target;
        // The column decides the done state.
        setDone(contains(found.doneColumns(), column));
    } else if (column.empty()) {
        // A task without a column starts in the first one that is not a done column; on a board
        // without columns the id stays empty.
        column = found.firstOpenColumn().value_or("");
    }
    // Applied after the column, so an explicit value wins. Moving a task into a done column with
    // done false stamps completedAt and erases it again, and the task stays open.
    if (fields.contains("done"))
        if (const auto done = fields.at("done").boolValue()) setDone(*done);
    // A board move says where the card goes; otherwise a task new to a column goes to its end.
    if (const auto* position = (*task)["position"]; position && position->numberValue() && std::isfinite(*position->numberValue())) {
        stored.insert_or_assign("position", *position->numberValue());
    } else if (column != textOr(AnyValue(stored), "columnId") || !stored.contains("position")) {
        // The end is one past the highest position in that column: after 1 and 2.5 comes 3.5, and
        // the first task of an empty column gets 1. The task itself is left out of the search.
        double last = 0;
        for (const auto& [id, other] : TRY(documents(who, takenTasksCollection))) {
            const AnyValue data(other);
            if (id != taskId && textOr(data, "boardId") == found.id && textOr(data, "columnId") == column && data["position"] &&
                data["position"]->numberValue())
                last = std::max(last, *data["position"]->numberValue());
        }
        stored.insert_or_assign("position", last + 1);
    }
    // Must follow the choice of a position, which would otherwise see no difference between the
    // old column and the new one.
    stored.insert_or_assign("columnId", column);
    stored.insert_or_assign("updatedAt", now());
    TRY(reference.set(stored));
    TRY(bump(who, found.id));
    // The reply carries the new updatedAt, which the client needs as baseUpdatedAt for its next
    // save.
    return taskValue(who, &found, taskId, AnyValue(stored));
}

// Reading needs no more than membership. Comments must match the board as well as the task, so a
// task id from a board the caller cannot read yields an empty list.
Reply TakenService::comments(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    const auto taskId = textOr(payload, "taskId");
    std::vector<std::pair<std::string, AnyValue>> kept;
    for (const auto& [id, stored] : TRY(documents(who, takenCommentsCollection))) {
        AnyValue data(stored);
        if (textOr(data, "boardId") == found.id && textOr(data, "taskId") == taskId) kept.emplace_back(id, std::move(data));
    }
    // Compares the stamps as text, which works because now() writes them at a fixed width. Equal
    // stamps keep the order in which they were read.
    std::ranges::stable_sort(kept, {}, [](const auto& entry) { return textOr(entry.second, "createdAt"); });
    Array list;
    for (const auto& [id, data] : kept)
        list.push_back(AnyValue::map({{"id", id},
                                      {"author", textOr(data, "author")},
                                      {"isOwn", textOr(data, "authorId") == who.person.id},
                                      {"text", textOr(data, "text")},
                                      {"createdAt", textOr(data, "createdAt")}}));
    return AnyValue::map({{"comments", AnyValue(std::move(list))}});
}

Reply TakenService::addComment(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    if (!found.canEdit()) return std::unexpected(refusal("TAKEN.READ_ONLY"));
    const auto taskId = textOr(payload, "taskId");
    // The text is a temporary that lives to the end of this statement. The trimmed view has to
    // become a string of its own here, and would point at freed memory if the two steps were
    // split.
    const auto written = std::string(trimmedView(textOr(payload, "text")));
    if (written.empty()) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    if (DesktopCore::utf16Length(written) > commentLimit) return std::unexpected(refusal("TAKEN.LIMIT"));
    if (!isValidPathSegmentID(taskId)) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    const auto taskReference = who.db->document(std::string(takenTasksCollection) + "/" + taskId);
    auto task = TRY(taskReference.get());
    // A task of another board is answered like a missing one, so the id alone reveals nothing
    // about it.
    if (!task.exists() || textOr(AnyValue(task.data()), "boardId") != found.id) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::notFound));
    const auto id = newIdentifier();
    const auto createdAt = now();
    TRY(who.db->document(std::string(takenCommentsCollection) + "/" + id)
            .set({{"boardId", found.id}, {"taskId", taskId}, {"authorId", who.person.id}, {"author", who.person.name}, {"text", written},
                  {"createdAt", createdAt}}));
    // The task holds its number of comments, so lists can show it without reading them. updatedAt
    // is left alone: a new comment does not turn someone else's open edit into a TAKEN.CONFLICT.
    auto stored = task.data();
    const AnyValue held(stored);
    const auto* count = held["comments"];
    stored.insert_or_assign("comments", static_cast<std::int64_t>(count && count->numberValue() ? *count->numberValue() : 0) + 1);
    TRY(taskReference.set(stored));
    TRY(bump(who, found.id));
    return AnyValue::map({{"comment", AnyValue::map({{"id", id}, {"author", who.person.name}, {"isOwn", true}, {"text", written},
                                                     {"createdAt", createdAt}})}});
}

Reply TakenService::deleteTask(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    if (!found.canEdit()) return std::unexpected(refusal("TAKEN.READ_ONLY"));
    const auto taskId = textOr(payload, "taskId");
    if (!isValidPathSegmentID(taskId)) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    const auto reference = who.db->document(std::string(takenTasksCollection) + "/" + taskId);
    auto task = TRY(reference.get());
    if (!task.exists() || textOr(AnyValue(task.data()), "boardId") != found.id) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::notFound));
    TRY(reference.remove());
    // The comments are documents in a collection of their own and do not go with the task, so they
    // are removed one by one.
    for (const auto& [id, stored] : TRY(documents(who, takenCommentsCollection)))
        if (textOr(AnyValue(stored), "taskId") == taskId) TRY(who.db->document(std::string(takenCommentsCollection) + "/" + id).remove());
    TRY(bump(who, found.id));
    return AnyValue::map({{"ok", true}});
}

// Builds ids and names as caller() does, so that a colleague picked here is recognised when they
// sign in. People without a staff record do not appear and therefore cannot be picked.
Reply TakenService::colleagues(const Caller& who)
{
    Array list;
    for (const auto& [id, stored] : TRY(documents(who, "medewerkers"))) {
        const AnyValue data(stored);
        auto name = textOr(data, "voornaam");
        if (const auto last = textOr(data, "achternaam"); !last.empty()) name += (name.empty() ? "" : " ") + last;
        list.push_back(Person{"medewerkers/" + id, name}.value());
    }
    return AnyValue::map({{"colleagues", AnyValue(std::move(list))}});
}

// Creates a board or saves its full form. Unlike saveTask, leaving out groups, persons, managers
// or columns empties them, and leaving out the color removes it; only labels are kept when absent.
// Fields this method does not set, such as editorIds, stay as stored.
Reply TakenService::saveBoard(const Caller& who, const AnyValue& payload)
{
    const auto boardId = textOr(payload, "boardId");
    const auto* value = payload["board"];
    if (!isValidPathSegmentID(boardId) || !value || !value->mapValue()) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    // Uses board() and not memberBoard, because a missing board is no error here but the start of
    // a new one.
    const auto existing = TRY(board(who, boardId));
    Map stored;
    if (existing) {
        // Another's board is neither taken over nor changed by someone who does not manage it.
        if (!existing->canManage()) return std::unexpected(refusal(existing->member ? "TAKEN.READ_ONLY" : "TAKEN.ERROR", StatusCode::permissionDenied));
        stored = *existing->data.mapValue();
    } else {
        // Tested at creation only; archived boards of the caller count too.
        std::size_t owned = 0;
        for (const auto& [id, other] : TRY(documents(who, takenBoardsCollection)))
            if (textOr(AnyValue(other), "ownerId") == who.person.id) ++owned;
        if (owned >= boardsPerOwner) return std::unexpected(refusal("TAKEN.LIMIT"));
        // Settled once, when the board is made: it is personal if neither groups nor persons are
        // named. Managers have no influence on it, and later saves keep the value.
        const bool personal = texts((*value)["groupIds"]).empty() && texts((*value)["personIds"]).empty();
        stored = {{"ownerId", who.person.id}, {"ownerName", who.person.name}, {"personal", personal}, {"createdAt", now()}};
    }
    const auto title = std::string(trimmedView(textOr(*value, "title")));
    if (title.empty()) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    if (DesktopCore::utf16Length(title) > boardTitleLimit) return std::unexpected(refusal("TAKEN.LIMIT"));
    stored.insert_or_assign("title", title);
    Array columns;
    // Holds the ids accepted so far. The insertion fails for a repeated id, so a, b, a gives a and
    // b with the first title of a; columns with an unusable id are skipped.
    std::set<std::string> kept;
    if (const auto* list = (*value)["columns"]; list && list->arrayValue())
        for (const auto& column : *list->arrayValue())
            if (const auto* id = text(column, "id"); id && isValidPathSegmentID(*id) && kept.insert(*id).second)
                columns.push_back(AnyValue::map({{"id", *id}, {"title", textOr(column, "title")}, {"isDone", flag(column, "isDone")}}));
    // A column may go only when no open task would lose its place, so each task that is not
    // archived must be in a column that stays. Archived tasks do not hold a column back.
    if (existing)
        for (const auto& [id, other] : TRY(documents(who, takenTasksCollection))) {
            const AnyValue data(other);
            if (textOr(data, "boardId") == boardId && !flag(data, "archived") && !kept.contains(textOr(data, "columnId")))
                return std::unexpected(refusal("TAKEN.COLUMN_NOT_EMPTY"));
        }
    const auto* labels = (*value)["labels"];
    const auto labelCount = labels && labels->arrayValue() ? labels->arrayValue()->size() : 0;
    // Columns are counted after repeated and unusable ones were dropped, labels as they were sent.
    // Twelve columns pass and thirteen are refused.
    if (columns.size() > columnsPerBoard || labelCount > labelsPerBoard) return std::unexpected(refusal("TAKEN.LIMIT"));
    stored.insert_or_assign("columns", AnyValue(std::move(columns)));
    if (labels && labels->arrayValue()) stored.insert_or_assign("labels", *labels);
    if (const auto* color = text(*value, "color")) stored.insert_or_assign("color", *color);
    else stored.erase("color");
    stored.insert_or_assign("archived", flag(*value, "archived"));
    const auto access = textOr(*value, "studentAccess");
    // Any value other than the two named here, including none, becomes "bekijken".
    stored.insert_or_assign("studentAccess", access == "geen" || access == "meewerken" ? access : std::string("bekijken"));
    stored.insert_or_assign("groupIds", textArray(texts((*value)["groupIds"])));
    std::vector<std::string> groupNames;
    for (const auto& id : texts((*value)["groupIds"])) {
        // The id stands in when the group cannot be found or read, so a failed lookup does not
        // stop the save. Each id adds one name, which keeps both lists in the same order.
        std::string name = id;
        if (isValidPathSegmentID(id))
            if (auto group = who.db->document("groepen/" + id).get(); group && group->exists()) name = textOr(AnyValue(group->data()), "naam", id);
        groupNames.push_back(name);
    }
    stored.insert_or_assign("groupNames", textArray(groupNames));
    const auto staff = TRY(colleagues(who));
    // Turns ids into people by way of the staff list: unknown ids vanish, and names are taken anew
    // from the records at each save.
    const auto resolve = [&](const std::vector<std::string>& ids) {
        std::vector<Person> found;
        for (const auto& person : people(staff["colleagues"]))
            if (contains(ids, person.id)) found.push_back(person);
        return found;
    };
    stored.insert_or_assign("managers", peopleValue(resolve(texts((*value)["managerIds"]))));
    stored.insert_or_assign("persons", peopleValue(resolve(texts((*value)["personIds"]))));
    stored.insert_or_assign("schoolIds", textArray(texts((*value)["schoolIds"])));
    stored.insert_or_assign("departmentIds", textArray(texts((*value)["departmentIds"])));
    // Only the present owner can hand a board over, and not while creating it. For an id that is
    // not on the staff list the loop does not run, and the owner stays.
    if (const auto* owner = text(*value, "ownerId"); owner && existing && existing->owner)
        for (const auto& person : resolve({*owner})) {
            stored.insert_or_assign("ownerId", person.id);
            stored.insert_or_assign("ownerName", person.name);
        }
    stored.insert_or_assign("updatedAt", now());
    // The first write of this method; each refusal above happens before it, so a rejected form
    // changes nothing.
    TRY(who.db->document(std::string(takenBoardsCollection) + "/" + boardId).set(stored));
    TRY(bump(who, boardId));
    return AnyValue::map({{"id", boardId}});
}

// Reserved for the owner; managers cannot do this. The contents go first and the board last, so if
// a removal fails the board is still there and the owner can call again.
Reply TakenService::deleteBoard(const Caller& who, const AnyValue& payload)
{
    const auto found = TRY(memberBoard(who, payload));
    if (!found.owner) return std::unexpected(refusal("TAKEN.READ_ONLY"));
    for (const auto collection : {takenTasksCollection, takenCommentsCollection, takenProposalsCollection})
        for (const auto& [id, stored] : TRY(documents(who, collection)))
            if (textOr(AnyValue(stored), "boardId") == found.id) TRY(who.db->document(std::string(collection) + "/" + id).remove());
    TRY(who.db->document(std::string(takenBoardsCollection) + "/" + found.id).remove());
    // The board's signal document is not removed. Its number rises once more, so the deletion also
    // shows as a change.
    TRY(bump(who, found.id));
    return AnyValue::map({{"ok", true}});
}

// Marks the caller's assigned tasks on all boards at once, after which isNew is false for them. It
// neither bumps the boards nor renews updatedAt, so looking at tasks does not count as a change to
// them.
Reply TakenService::seen(const Caller& who)
{
    for (const auto& [id, stored] : TRY(documents(who, takenTasksCollection))) {
        const AnyValue data(stored);
        const bool assigned = std::ranges::any_of(people(data["assignees"]), [&](const auto& person) { return person.id == who.person.id; });
        auto seenBy = texts(data["seenBy"]);
        if (!assigned || contains(seenBy, who.person.id)) continue;
        seenBy.push_back(who.person.id);
        auto changed = stored;
        changed.insert_or_assign("seenBy", textArray(seenBy));
        TRY(who.db->document(std::string(takenTasksCollection) + "/" + id).set(changed));
    }
    return AnyValue::map({{"ok", true}});
}

// A proposal made for someone else is answered as one that does not exist. Both acceptProposal and
// rejectProposal rely on this check for their right to change it.
std::expected<TakenService::OwnProposal, BackendError> TakenService::ownProposal(const Caller& who, const AnyValue& payload)
{
    const auto proposalId = textOr(payload, "proposalId");
    if (!isValidPathSegmentID(proposalId)) return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
    const auto reference = who.db->document(std::string(takenProposalsCollection) + "/" + proposalId);
    auto snapshot = TRY(reference.get());
    if (!snapshot.exists() || textOr(AnyValue(snapshot.data()), "personId") != who.person.id)
        return std::unexpected(refusal("TAKEN.ERROR", StatusCode::notFound));
    return OwnProposal{reference, std::move(snapshot)};
}

Reply TakenService::acceptProposal(const Caller& who, const AnyValue& payload)
{
    const auto [reference, snapshot] = TRY(ownProposal(who, payload));
    auto stored = snapshot.data();
    const AnyValue proposal(stored);
    // Owning the proposal is not enough: the caller must be able to read its board now and, as
    // tested next, to edit it.
    const auto found = TRY(memberBoard(who, AnyValue::map({{"boardId", textOr(proposal, "boardId")}})));
    if (!found.canEdit()) return std::unexpected(refusal("TAKEN.READ_ONLY"));
    const Array items = proposal["tasks"] && proposal["tasks"]->arrayValue() ? *proposal["tasks"]->arrayValue() : Array();
    // Without an indexes array all items are chosen; an empty array chooses none. The set drops
    // repeats and the range test ignores the rest: with three items, 0, 0 and 5 choose only the
    // first.
    std::set<std::size_t> chosen;
    if (const auto* indexes = payload["indexes"]; indexes && indexes->arrayValue()) {
        for (const auto& index : *indexes->arrayValue())
            if (const auto number = index.numberValue(); number && *number >= 0 && *number < static_cast<double>(items.size()))
                chosen.insert(static_cast<std::size_t>(*number));
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) chosen.insert(i);
    }
    std::int64_t added = 0;
    Array left;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!chosen.contains(i)) {
            left.push_back(items[i]);
            continue;
        }
        Map task{{"title", textOr(items[i], "title")}, {"assigneeIds", textArray(texts(items[i]["assigneeIds"]))}};
        // saveTask reads dueDate but not dueInDays, so a relative deadline is turned into a fixed
        // date at this point.
        if (const auto due = dueDate(items[i])) task.emplace("dueDate", *due);
        // Goes through saveTask so that an accepted item meets the same limits, defaults and
        // member check as a task made by hand, under a new id. Only those that were saved are
        // counted.
        if (saveTask(who, AnyValue::map({{"boardId", found.id}, {"taskId", newIdentifier()}, {"task", AnyValue(std::move(task))}})))
            ++added;
    }
    // Items not chosen remain as a smaller proposal and move up: after accepting index 1 of A, B,
    // C, item C has index 1. A client must therefore load the proposal again before it sends
    // further indexes.
    if (left.empty()) {
        TRY(reference.remove());
    } else {
        stored.insert_or_assign("tasks", AnyValue(std::move(left)));
        TRY(reference.set(stored));
    }
    return AnyValue::map({{"added", added}});
}

// Needs only ownership of the proposal, not access to the board, so it can be turned down after
// the board has gone.
Reply TakenService::rejectProposal(const Caller& who, const AnyValue& payload)
{
    const auto reference = TRY(ownProposal(who, payload)).reference;
    TRY(reference.remove());
    return AnyValue::map({{"ok", true}});
}

Reply TakenService::handle(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
{
    // Held for the whole request, database work included, so requests of all tenants run one after
    // another. The mutex is not recursive: action methods may call each other, as acceptProposal
    // calls saveTask, but must never call handle.
    const std::lock_guard lock(mutex_);
    // Worked out afresh for each request, so changed claims or a changed staff record count from
    // the next call on.
    const auto who = TRY(caller(engine, context));
    const auto action = textOr(payload, "action");
    if (action == "overview") return overview(who);
    if (action == "board") return loadBoard(who, payload);
    if (action == "claimBoard") return claimBoard(who, payload);
    if (action == "archiveDone") return archiveDone(who, payload);
    if (action == "saveTask") return saveTask(who, payload);
    if (action == "comments") return comments(who, payload);
    if (action == "addComment") return addComment(who, payload);
    if (action == "deleteTask") return deleteTask(who, payload);
    if (action == "colleagues") return colleagues(who);
    if (action == "saveBoard") return saveBoard(who, payload);
    if (action == "deleteBoard") return deleteBoard(who, payload);
    if (action == "seen") return seen(who);
    if (action == "acceptProposal") return acceptProposal(who, payload);
    if (action == "rejectProposal") return rejectProposal(who, payload);
    // A missing action reads as an empty string and ends here too.
    return std::unexpected(refusal("TAKEN.ERROR", StatusCode::invalidArgument));
}

} // namespace

void registerTakenFunctions(const std::shared_ptr<LocalBackend>& backend, std::shared_ptr<const DesktopCore::Clock> clock)
{
    // One service for all calls, so that they share its lock and its last time stamp. The handler
    // can own it strongly, because the service keeps no pointer to the engine and so closes no
    // cycle.
    auto service = std::make_shared<TakenService>(std::move(clock));
    // The registry lives inside the engine: holding it strongly here would keep it alive forever.
    backend->functionRegistry().registerFunction(
        "taken", [weak = std::weak_ptr<LocalBackend>(backend), service](const AnyValue& request, const CallContext& context,
                                                                      const StreamMessageHandler&) -> Reply {
            const auto strong = weak.lock();
            if (!strong) return std::unexpected(refusal("the backend is shutting down", StatusCode::unavailable));
            return service->handle(*strong, context, callPayload(request));
        });
}

} // namespace CloudBackend
