// The local server's lesson group chats: listing, reading, sending, pins and the AI's answers.

#include "CloudBackend/Server/GroupChatFunctions.h"

#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TextForms.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// The number of messages one read returns.
constexpr std::int64_t pageSize = 25;
constexpr std::size_t pinLimit = 5;
// This limit and the two below count characters, not bytes, so accented letters weigh the same as
// plain ones.
constexpr std::size_t textLimit = 4000;
constexpr std::size_t questionLimit = 2000;
constexpr std::size_t nameLimit = 100;
// An activity outside this list is not refused: create stores "discussion" in its place.
constexpr std::array<std::string_view, 6> activities{"discussion", "hint", "check", "debate", "feedback", "reflection"};

// Builds errors whose message is a key and not a sentence: "NOT_FOUND" becomes
// "GROUP_CHAT.ERRORS.NOT_FOUND".
BackendError refused(StatusCode code, std::string_view key) { return functionsError(code, "GROUP_CHAT.ERRORS." + std::string(key)); }

// Null for a missing key and for a value that is no string. The pointer is into the map, so it
// must not outlive it.
const std::string* text(const AnyValue& map, std::string_view key)
{
    const auto* value = map[key];
    return value ? value->stringValue() : nullptr;
}

// Takes a null map as well, so the result of a field lookup can be passed on unchecked. A stored
// empty string is returned as it is; the fallback is for a missing or non-string value.
std::string textOr(const AnyValue* map, std::string_view key, std::string fallback = {})
{
    const auto* value = map ? text(*map, key) : nullptr;
    return value ? *value : fallback;
}

// A claim counts only as boolean true; a missing claim or the text "true" does not.
bool claim(const CallContext& context, std::string_view role)
{
    const auto found = context.claims.find(role);
    return found != context.claims.end() && found->second.boolValue() == true;
}

// "leerlingen/p1" gives "p1", and a path without a slash is returned whole. A trailing slash gives
// an empty string.
std::string lastSegment(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Characters as a person counts them, near enough: UTF-8 lead bytes.
std::size_t characters(std::string_view value)
{
    // Continuation bytes have the form 10xxxxxx and are left out: "één" is five bytes, two of them
    // continuations, so it counts as three.
    return static_cast<std::size_t>(std::ranges::count_if(value, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Text made up of only spaces, tabs and line breaks becomes empty, which is how such messages,
// questions and names come to be refused.
std::string trimmed(std::string_view value)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return std::string(value);
}

// Elements that are no references are skipped, and a null or non-array value gives an empty list.
std::vector<std::string> references(const AnyValue* list)
{
    std::vector<std::string> out;
    if (!list || !list->arrayValue()) return out;
    for (const auto& element : *list->arrayValue())
        if (const auto* reference = element.referenceValue()) out.push_back(reference->path);
    return out;
}

// Reads stored lists and lists from the payload alike. Elements that are no strings are dropped
// without an error, so a caller that needs entries must check the result for empty.
std::vector<std::string> texts(const AnyValue* list)
{
    std::vector<std::string> out;
    if (!list || !list->arrayValue()) return out;
    for (const auto& element : *list->arrayValue())
        if (const auto* value = element.stringValue()) out.push_back(*value);
    return out;
}

AnyValue textList(const std::vector<std::string>& values)
{
    AnyValue::Array out;
    for (const auto& value : values) out.emplace_back(value);
    return AnyValue(std::move(out));
}

// A missing or non-timestamp value goes out as an empty value, not as time zero.
AnyValue outgoingTime(const AnyValue* value)
{
    const auto stamp = value ? value->timestampValue() : std::nullopt;
    if (!stamp) return AnyValue();
    return AnyValue::map({{"_seconds", stamp->seconds}, {"_nanoseconds", static_cast<std::int64_t>(stamp->nanoseconds)}});
}

std::string fieldText(const DocumentSnapshot& document, std::string_view key)
{
    const auto* value = document.get(key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Trimming the joined text covers people with one name: an empty first name and "Sam" give " Sam",
// then "Sam". The fallback is used when both are blank.
std::string personName(const AnyValue& record, std::string fallback)
{
    const auto first = textOr(&record, "voornaam");
    const auto last = textOr(&record, "achternaam");
    const auto joined = trimmed(first + " " + last);
    return joined.empty() ? fallback : joined;
}

// Who calls, in which database, and the lesson groups he teaches or learns in.
struct Caller {
    std::string uid;
    // Stored as the author of messages and the teacher of new chats, so later changes to the
    // person's record do not alter those.
    std::string name;
    // Makes the caller manager of every chat in the database, whatever groups he belongs to.
    bool admin = false;
    std::shared_ptr<Firestore> database;
    // Set when a record with the caller's e-mail address is found and the claims allow the lookup;
    // a caller can have both identifiers.
    std::optional<std::string> staffID;
    std::optional<std::string> pupilID;
    // Bare identifiers, the form chats store in "lesgroepen", so roleIn can compare them directly.
    // The same holds for the groups learned in.
    std::set<std::string> taught;
    std::set<std::string> learned;
    // Every lesson group of the tenant: its name and whether it signs in by code.
    std::map<std::string, std::pair<std::string, bool>> groups;
    // Which of those are lesson groups (the rest are the teacher's home groups).
    std::set<std::string> lessonGroups;
};

// The callable names a lesson group by its document path, "lesgroepen/" and its identifier, and a
// home group by its bare identifier; chats store bare identifiers.
std::string calledName(const Caller& caller, const std::string& group)
{
    // "g1" becomes "lesgroepen/g1" when it is a known lesson group; any other identifier goes out
    // bare.
    return caller.lessonGroups.contains(group) ? "lesgroepen/" + group : group;
}

// The inverse of calledName. A bare identifier passes unchanged, so both forms are accepted.
std::string storedName(std::string_view group)
{
    constexpr std::string_view prefix = "lesgroepen/";
    return std::string(group.starts_with(prefix) ? group.substr(prefix.size()) : group);
}

// The tenant comes first because it selects the database, then the person's own records, and then
// the groups, which are matched against the identifiers of those records. Nothing is kept between
// calls, so a change of membership counts from the next call on.
std::expected<Caller, BackendError> identify(LocalBackend& engine, const CallContext& context)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
    Caller found;
    found.uid = *context.uid;
    found.admin = claim(context, "admin") || claim(context, "badmin") || claim(context, "super");
    const AnyValue claims(context.claims);
    auto tenant = callerTenantKey(engine, claims);
    if (!tenant) return std::unexpected(tenant.error());
    // The outer result reports a failed lookup; an empty inner one means the lookup worked but
    // found no tenant.
    if (!*tenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "Onbekende organisatie."));
    // The tenant key "default" stands for the engine's unnamed database; any other key names its
    // own.
    found.database = **tenant == "default" ? engine.firestore() : engine.firestore(**tenant);
    // The name falls back from the claim to the e-mail address to the uid, and is replaced below
    // when a personal record holds a name.
    found.name = textOr(&claims, "name", textOr(&claims, "email", found.uid));
    const auto* email = text(claims, "email");
    if (email) {
        for (const auto* collection : {"medewerkers", "leerlingen"}) {
            // Administrators are looked up as staff even without the staff claim; the pupil lookup
            // always needs its own claim.
            if (std::string_view(collection) == "medewerkers" && !claim(context, "medewerker") && !found.admin) continue;
            if (std::string_view(collection) == "leerlingen" && !claim(context, "leerling")) continue;
            auto records = found.database->collection(collection).where("email", FilterOperator::equal, lowered(*email)).limit(1).get();
            if (!records) return std::unexpected(records.error());
            if (records->documents.empty()) continue;
            const auto& record = records->documents.front();
            (std::string_view(collection) == "medewerkers" ? found.staffID : found.pupilID) = std::string(record.id());
            // Pupils are looked up second, so for a caller with both records a name in the pupil
            // record wins.
            found.name = personName(AnyValue(record.data()), found.name);
        }
    }
    // All lesson groups are read, not only the caller's, because administrators may choose from
    // every one of them and calledName needs the full set.
    auto groups = found.database->collection("lesgroepen").get();
    if (!groups) return std::unexpected(groups.error());
    for (const auto& group : groups->documents) {
        const std::string id(group.id());
        const auto* code = group.get("inlogcode");
        found.groups[id] = {fieldText(group, "naam"), code && code->boolValue() == true};
        found.lessonGroups.insert(id);
        // Stored references may carry a longer path. Requiring a slash before the match keeps
        // whole segments: "x/medewerkers/m1" matches "medewerkers/m1", "oudmedewerkers/m1" does
        // not.
        const auto ends = [](const std::vector<std::string>& paths, const std::string& path) {
            return std::ranges::any_of(paths, [&](const std::string& held) { return held == path || held.ends_with("/" + path); });
        };
        if (found.staffID && ends(references(group.get("medewerkers")), "medewerkers/" + *found.staffID)) found.taught.insert(id);
        if (found.pupilID && ends(references(group.get("leerlingen")), "leerlingen/" + *found.pupilID)) found.learned.insert(id);
    }
    // A teacher's home groups hold chats as well, named by their bare identifier; their pupils
    // belong through "stamgroep".
    if (found.staffID) {
        auto homes = found.database->collection("groepen").get();
        if (!homes) return std::unexpected(homes.error());
        for (const auto& group : homes->documents) {
            const std::string id(group.id());
            // A lesson group with the same identifier takes precedence; going on would overwrite
            // its name and sign-in flag.
            if (found.groups.contains(id)) continue;
            const auto taught = references(group.get("medewerkers"));
            // Unlike lesson groups, home groups the caller does not teach are left out altogether,
            // so they are neither offered by list nor accepted by create, even for an
            // administrator.
            if (std::ranges::none_of(taught, [&](const std::string& path) { return lastSegment(path) == *found.staffID; })) continue;
            found.groups[id] = {fieldText(group, "naam"), false};
            found.taught.insert(id);
        }
    }
    if (found.pupilID) {
        auto pupil = found.database->document("leerlingen/" + *found.pupilID).get();
        // A failed or empty read of the pupil's record counts as having no home group and does not
        // end the call.
        const auto* home = pupil && pupil->exists() ? pupil->get("stamgroep") : nullptr;
        if (home && home->referenceValue()) found.learned.insert(lastSegment(home->referenceValue()->path));
    }
    return found;
}

// What a caller may do in one chat. roleIn never sets manager without member, so testing for
// member first covers both.
struct Role {
    bool member = false;
    bool manager = false;
};

// Compares the chat's stored groups with the caller's: teaching any of them makes a manager,
// learning in any of them a member. One matching group is enough, and a later one never takes a
// right away.
Role roleIn(const Caller& caller, const DocumentSnapshot& chat)
{
    Role role;
    if (caller.admin) role.manager = role.member = true;
    for (const auto& group : texts(chat.get("lesgroepen"))) {
        if (caller.taught.contains(group)) role.manager = role.member = true;
        if (caller.learned.contains(group)) role.member = true;
    }
    return role;
}

// Missing and non-boolean fields read as false, so a chat without the field is not archived and
// not busy.
bool flag(const DocumentSnapshot& document, std::string_view key)
{
    const auto* value = document.get(key);
    return value && value->boolValue() == true;
}

// A missing or non-integer field reads as 0, so a chat without a sequence starts numbering at 1.
std::int64_t number(const DocumentSnapshot& document, std::string_view key)
{
    const auto* value = document.get(key);
    return value ? value->intValue().value_or(0) : 0;
}

// The pupil's stored AI access: "once", "always", "used" or "" (none).
std::string accessOf(const DocumentSnapshot& chat, const std::string& pupil)
{
    const auto* map = chat.get("aiToegang");
    return map ? textOr(map, pupil) : std::string();
}

// Groups are sent in their called form, so they compare equal to the identifiers in list's
// available groups.
AnyValue summary(const DocumentSnapshot& chat, const Caller& caller)
{
    std::vector<std::string> groups;
    for (const auto& group : texts(chat.get("lesgroepen"))) groups.push_back(calledName(caller, group));
    return AnyValue::map({{"id", std::string(chat.id())},
                          {"name", fieldText(chat, "naam")},
                          {"teacher", fieldText(chat, "docent")},
                          {"groupIds", textList(groups)},
                          {"activity", fieldText(chat, "activiteit")},
                          {"archived", flag(chat, "gearchiveerd")},
                          {"sequence", number(chat, "volgnummer")}});
}

// The caller's uid only serves to work out "isOwn"; the author's uid itself is not sent. AI
// messages are stored with an empty author uid and so belong to nobody.
AnyValue message(const DocumentSnapshot& document, const std::string& uid)
{
    const auto& data = document.data();
    const AnyValue record(data);
    AnyValue::Map out{{"id", std::string(document.id())},
                      {"sequence", number(document, "volgnummer")},
                      {"kind", textOr(&record, "soort", "user")},
                      {"isOwn", textOr(&record, "auteurUid") == uid},
                      {"author", textOr(&record, "auteur")},
                      {"text", textOr(&record, "tekst")},
                      {"createdAt", outgoingTime(document.get("createdAt"))}};
    // The quoted author and text are the copy that send stored, so the original need not be read
    // again.
    if (const auto* reply = document.get("antwoordOp"); reply && reply->mapValue())
        out.emplace("reply", AnyValue::map({{"author", textOr(reply, "auteur")}, {"text", textOr(reply, "tekst")}}));
    if (const auto* question = text(record, "aiVraag")) out.emplace("aiQuestion", *question);
    if (const auto* help = text(record, "hulp")) out.emplace("help", *help);
    return AnyValue(std::move(out));
}

// One AI request waiting for the model server.
struct AIJob {
    // The job carries its own database handle and copies of all texts, because it is answered
    // after the call that made it has returned.
    std::shared_ptr<Firestore> database;
    std::string chat;
    std::string question;
    std::string help;
    // Author and text of each chosen message, in the order the caller listed them.
    std::vector<std::pair<std::string, std::string>> context;
};

// Declared ahead because each class uses the other: the worker reports to the chats, and the chats
// own the worker.
class GroupChats;

// Answers AI requests one after another on a thread of its own; stops (and cancels the running
// request) when the functions go.
class AIWorker {
public:
    // The thread starts here and uses the mutex, queue and client at once. Members are initialised
    // in the order they are declared, so thread_ must stay the last one.
    AIWorker(GroupChats& chats, std::string server) : chats_(chats), server_(std::move(server)), thread_([this] { run(); }) {}
    ~AIWorker()
    {
        {
            // Set under the mutex so that the thread cannot miss it between testing its condition
            // and going to sleep.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Ends a request in progress; without it the join below could wait for the model server's
        // full time-out. Jobs still queued are dropped.
        cancellation_.cancel();
        ready_.notify_all();
        thread_.join();
    }
    // May be called from any thread. The lock is released before the wake-up, so the woken thread
    // need not wait for it.
    void add(AIJob job)
    {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    void run();
    std::optional<std::string> answer(const AIJob& job);

    GroupChats& chats_;
    std::string server_;
    // Shared by both requests of answer, so one cancel ends whichever is running.
    DesktopCore::CancellationToken cancellation_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<AIJob> jobs_;
    // Guarded by mutex_, as is the queue.
    bool stopping_ = false;
    DesktopCore::HttpClient client_;
    std::thread thread_;
};

class GroupChats {
public:
    // The worker receives a reference to this object while it is still being built. That works
    // because worker_ is the last member, so the mutex and clock that finish needs already exist.
    GroupChats(LocalBackend& engine, GroupChatFunctionOptions options)
        : engine_(engine), clock_(options.clock ? options.clock : DesktopCore::SystemClock::shared()),
          worker_(std::make_unique<AIWorker>(*this, std::move(options.modelServer)))
    {
    }
    // Joins the worker's thread while the members that finish uses are still alive.
    ~GroupChats() { worker_.reset(); }

    std::expected<AnyValue, BackendError> operator()(const AnyValue& request, const CallContext& context)
    {
        const auto& payload = callPayload(request);
        const std::string action = textOr(&payload, "action");
        // Done before taking the lock, so the many reads of identify do not hold up other calls.
        auto caller = identify(engine_, context);
        if (!caller) return std::unexpected(caller.error());
        // Held for the rest of the call. Each action reads a chat and then writes values derived
        // from that reading, such as the next sequence number, so two calls must not interleave.
        const std::lock_guard lock(mutex_);
        const auto requestID = textOr(&payload, "requestId");
        std::optional<DocumentReference> remembered;
        // A repeated request with the same identifier gets the first result back instead of, say,
        // sending a message twice. Listing and reading change nothing and are always carried out
        // afresh.
        if (!requestID.empty() && action != "list" && action != "read") {
            if (!isValidPathSegmentID(requestID) || requestID.size() > 100)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "requestId is ongeldig."));
            // The uid in the key keeps callers apart: "r7" sent by "u1" is kept as "u1-r7".
            remembered = caller->database->document("groepschatVerzoeken/" + caller->uid + "-" + requestID);
            auto earlier = remembered->get();
            if (!earlier) return std::unexpected(earlier.error());
            if (earlier->exists())
                if (const auto* result = earlier->get("resultaat")) return *result;
        }
        auto result = dispatch(action, payload, *caller);
        // Only successes are remembered, so a refused request can be tried again under the same
        // identifier.
        if (result && remembered) {
            if (auto stored = remembered->set({{"resultaat", *result}, {"actie", action}}); !stored)
                return std::unexpected(stored.error());
        }
        return result;
    }

    // The AI's answer as a message, or the failure, under the functions' lock.
    void finish(const AIJob& job, const std::optional<std::string>& answer)
    {
        const std::lock_guard lock(mutex_);
        auto chat = job.database->document("groepschats/" + job.chat);
        // Read afresh, because messages may have been sent while the model was answering and the
        // sequence in an older snapshot would be out of date.
        auto snapshot = chat.get();
        // When the chat is gone or cannot be read, the answer is dropped.
        if (!snapshot || !snapshot->exists()) return;
        if (answer) {
            (void)append(chat, *snapshot, {{"soort", "ai"}, {"auteur", "AI"}, {"auteurUid", ""}, {"tekst", *answer},
                                           {"aiVraag", job.question}, {"hulp", job.help}});
        }
        (void)chat.update({{"aiBezig", false}, {"aiMislukt", !answer.has_value()}});
    }

private:
    // The order of the checks decides which error a caller sees: membership comes first, then the
    // archive for sending and asking, then the manager's right for the other actions.
    std::expected<AnyValue, BackendError> dispatch(const std::string& action, const AnyValue& payload, const Caller& caller)
    {
        if (action == "list") return list(caller);
        if (action == "create") return create(payload, caller);
        const auto id = textOr(&payload, "groupId");
        if (!isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::notFound, "NOT_FOUND"));
        auto chat = caller.database->document("groepschats/" + id);
        auto snapshot = chat.get();
        if (!snapshot) return std::unexpected(snapshot.error());
        // A chat that does not exist gives an empty role, so the caller gets the same refusal as
        // for a chat he is not in.
        const auto role = snapshot->exists() ? roleIn(caller, *snapshot) : Role{};
        if (!role.member) return std::unexpected(refused(StatusCode::permissionDenied, "NOT_A_MEMBER"));
        // Handled before the archive is looked at, so archived chats stay readable.
        if (action == "read") return read(chat, *snapshot, payload, caller, role);
        const bool archived = flag(*snapshot, "gearchiveerd");
        if (action == "send") {
            if (archived) return std::unexpected(refused(StatusCode::failedPrecondition, "ARCHIVED"));
            return send(chat, *snapshot, payload, caller);
        }
        if (action == "requestAi") {
            if (archived) return std::unexpected(refused(StatusCode::failedPrecondition, "ARCHIVED"));
            return requestAI(chat, *snapshot, payload, caller, role);
        }
        if (action != "pin" && action != "archive" && action != "setAi")
            return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende actie."));
        if (!role.manager) return std::unexpected(refused(StatusCode::permissionDenied, "NOT_A_MANAGER"));
        // Must come before the archived check below, or an archived chat could never be reopened
        // with archived set to false.
        if (action == "archive") {
            const auto* value = payload["archived"];
            if (!value || !value->boolValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "archived ontbreekt."));
            if (auto done = chat.update({{"gearchiveerd", *value->boolValue()}}); !done) return std::unexpected(done.error());
            return AnyValue::map({{"ok", true}});
        }
        if (archived) return std::unexpected(refused(StatusCode::failedPrecondition, "ARCHIVED"));
        if (action == "pin") return pin(chat, *snapshot, payload);
        return setAI(chat, *snapshot, payload);
    }

    std::expected<AnyValue, BackendError> list(const Caller& caller)
    {
        auto chats = caller.database->collection("groepschats").get();
        if (!chats) return std::unexpected(chats.error());
        AnyValue::Array groups;
        // Membership depends on the sets in the caller, so every chat is read and then filtered
        // here.
        for (const auto& chat : chats->documents)
            if (roleIn(caller, chat).member) groups.push_back(summary(chat, caller));
        AnyValue::Array available;
        for (const auto& [id, group] : caller.groups)
            if (caller.taught.contains(id) || (caller.admin && !caller.pupilID))
                available.push_back(AnyValue::map({{"id", calledName(caller, id)}, {"name", group.first}, {"isAnonymous", group.second}}));
        return AnyValue::map({{"groups", AnyValue(std::move(groups))},
                              {"availableGroups", AnyValue(std::move(available))},
                              {"canCreate", caller.staffID.has_value() || caller.admin}});
    }

    std::expected<AnyValue, BackendError> read(const DocumentReference& chat, const DocumentSnapshot& snapshot,
                                               const AnyValue& payload, const Caller& caller, const Role& role)
    {
        // Ascending order with limitToLast gives the newest messages, oldest first. With 60
        // messages the first page is 36 to 60 with "nextBefore" 36, the second 11 to 35, and the
        // third 1 to 10 without a "nextBefore".
        Query query = chat.collection("berichten").orderBy("volgnummer");
        if (const auto* before = payload["before"]; before && before->intValue())
            query = query.where("volgnummer", FilterOperator::lessThan, *before->intValue());
        auto page = query.limitToLast(pageSize).get();
        if (!page) return std::unexpected(page.error());
        AnyValue::Array messages;
        for (const auto& document : page->documents) messages.push_back(message(document, caller.uid));
        bool older = false;
        std::int64_t first = 0;
        if (!page->documents.empty()) {
            first = number(page->documents.front(), "volgnummer");
            // Looks for one older message, since a full page proves nothing: a chat of exactly 25
            // fills the page and has no more.
            auto earlier = chat.collection("berichten").where("volgnummer", FilterOperator::lessThan, first).limit(1).get();
            if (!earlier) return std::unexpected(earlier.error());
            older = !earlier->documents.empty();
        }
        AnyValue::Array pinned;
        // Pinned messages are fetched one by one because they may lie outside this page. One that
        // can no longer be read is left out.
        for (const auto& id : texts(snapshot.get("vastgezet"))) {
            if (!isValidPathSegmentID(id)) continue;
            auto document = chat.collection("berichten").document(id).get();
            if (document && document->exists()) pinned.push_back(message(*document, caller.uid));
        }
        AnyValue::Array students;
        // Only managers get the pupils and their AI access; for others the list stays empty.
        if (role.manager) {
            std::set<std::string> seen;
            for (const auto& group : texts(snapshot.get("lesgroepen"))) {
                auto record = caller.database->document("lesgroepen/" + group).get();
                if (!record || !record->exists()) continue;
                for (const auto& path : references(record->get("leerlingen"))) {
                    const auto id = lastSegment(path);
                    // The set keeps a pupil who is in two of the chat's groups from being listed
                    // twice.
                    if (!seen.insert(id).second || !isValidPathSegmentID(id)) continue;
                    auto pupil = caller.database->document("leerlingen/" + id).get();
                    // Without a readable record the identifier stands in for the name, so the
                    // pupil remains in the list.
                    const auto name = pupil && pupil->exists() ? personName(AnyValue(pupil->data()), id) : id;
                    const auto access = accessOf(snapshot, id);
                    students.push_back(AnyValue::map({{"id", id}, {"name", name}, {"aiAllowed", access == "always"},
                                                      {"aiOnce", access == "once"}}));
                }
            }
        }
        const bool archived = flag(snapshot, "gearchiveerd");
        // Follows the rules of requestAI, so the client offers only what would be accepted. A
        // request still running is reported apart, in "aiBusy".
        bool canAsk = !archived && role.manager;
        if (!role.manager && caller.pupilID) {
            const auto access = accessOf(snapshot, *caller.pupilID);
            canAsk = !archived && (access == "once" || access == "always");
        }
        AnyValue::Map out{{"group", summary(snapshot, caller)},
                          {"isManager", role.manager},
                          {"canRequestAi", canAsk},
                          {"aiBusy", flag(snapshot, "aiBezig")},
                          {"aiFailed", flag(snapshot, "aiMislukt")},
                          {"students", AnyValue(std::move(students))},
                          {"messages", AnyValue(std::move(messages))},
                          {"pinned", AnyValue(std::move(pinned))},
                          {"hasOlder", older}};
        if (older) out.emplace("nextBefore", first);
        return AnyValue(std::move(out));
    }

    // Writes the next message of the chat and raises its sequence; its identifier.
    std::expected<std::string, BackendError> append(const DocumentReference& chat, const DocumentSnapshot& snapshot,
                                                    DocumentData fields)
    {
        // Relies on the caller holding the lock and passing a snapshot read under it; an older one
        // would give a number that is already taken.
        const auto sequence = number(snapshot, "volgnummer") + 1;
        // The identifier follows from the number, padded to six digits: 7 becomes "b000007".
        const auto id = fmt::format("b{:06}", sequence);
        fields["volgnummer"] = sequence;
        fields["createdAt"] = DesktopCore::Timestamp::fromTimePoint(clock_->wallNow());
        // The message is written before the counter is raised, so a failed write uses up no
        // number.
        if (auto written = chat.collection("berichten").document(id).set(fields); !written) return std::unexpected(written.error());
        if (auto raised = chat.update({{"volgnummer", sequence}}); !raised) return std::unexpected(raised.error());
        return id;
    }

    std::expected<AnyValue, BackendError> send(const DocumentReference& chat, const DocumentSnapshot& snapshot,
                                               const AnyValue& payload, const Caller& caller)
    {
        const auto body = trimmed(textOr(&payload, "text"));
        // Measured after trimming, so blanks around the text do not count towards the limit.
        if (body.empty() || characters(body) > textLimit)
            return std::unexpected(refused(StatusCode::invalidArgument, "TEXT_LENGTH"));
        DocumentData fields{{"soort", "user"}, {"auteur", caller.name}, {"auteurUid", caller.uid}, {"tekst", body}};
        // An invalid or unknown reply target only drops the quotation; the message itself is still
        // sent.
        if (const auto target = textOr(&payload, "replyTo"); !target.empty() && isValidPathSegmentID(target)) {
            auto answered = chat.collection("berichten").document(target).get();
            if (answered && answered->exists()) {
                const AnyValue record(answered->data());
                fields["antwoordOp"] = AnyValue::map({{"auteur", textOr(&record, "auteur")}, {"tekst", textOr(&record, "tekst")}});
            }
        }
        auto id = append(chat, snapshot, std::move(fields));
        if (!id) return std::unexpected(id.error());
        return AnyValue::map({{"id", *id}});
    }

    std::expected<AnyValue, BackendError> requestAI(const DocumentReference& chat, const DocumentSnapshot& snapshot,
                                                    const AnyValue& payload, const Caller& caller, const Role& role)
    {
        // Filled only when a pupil uses one-time access; it marks the access to be spent below.
        std::optional<std::string> pupil;
        if (!role.manager) {
            if (!caller.pupilID) return std::unexpected(refused(StatusCode::permissionDenied, "AI_NOT_ALLOWED"));
            const auto access = accessOf(snapshot, *caller.pupilID);
            // Has an error of its own, so the client can tell spent access from access never
            // given.
            if (access == "used") return std::unexpected(refused(StatusCode::resourceExhausted, "AI_USED"));
            if (access != "once" && access != "always") return std::unexpected(refused(StatusCode::permissionDenied, "AI_NOT_ALLOWED"));
            if (access == "once") pupil = caller.pupilID;
        }
        // One request per chat at a time; finish clears the flag, whether or not an answer came.
        if (flag(snapshot, "aiBezig")) return std::unexpected(refused(StatusCode::failedPrecondition, "AI_BUSY"));
        const auto question = trimmed(textOr(&payload, "question"));
        const auto ids = texts(payload["contextIds"]);
        // The number of context messages is judged on the list as sent, before unknown identifiers
        // are skipped below.
        if (question.empty() || characters(question) > questionLimit || ids.empty() || ids.size() > 20)
            return std::unexpected(refused(StatusCode::invalidArgument, "AI_REQUEST"));
        AIJob job{caller.database, std::string(chat.id()), question, textOr(&payload, "help", "question"), {}};
        for (const auto& id : ids) {
            if (!isValidPathSegmentID(id)) continue;
            auto document = chat.collection("berichten").document(id).get();
            if (!document || !document->exists()) continue;
            const AnyValue record(document->data());
            // Copied now, under the lock, so the worker needs no reads of its own for the
            // question.
            job.context.emplace_back(textOr(&record, "auteur"), textOr(&record, "tekst"));
        }
        // One update sets the busy flag, clears the last failure and spends one-time access, so
        // these cannot come apart.
        std::vector<std::pair<FieldPath, AnyValue>> changes{{FieldPath({"aiBezig"}), AnyValue(true)}, {FieldPath({"aiMislukt"}), AnyValue(false)}};
        // The path is given as separate segments, so a pupil identifier containing a dot stays one
        // key.
        if (pupil) changes.emplace_back(FieldPath({"aiToegang", *pupil}), AnyValue("used"));
        if (auto marked = chat.update(changes); !marked) return std::unexpected(marked.error());
        // Queued only once the chat is marked busy, so a failed update starts no work.
        worker_->add(std::move(job));
        return AnyValue::map({{"aiBusy", true}});
    }

    std::expected<AnyValue, BackendError> pin(const DocumentReference& chat, const DocumentSnapshot& snapshot, const AnyValue& payload)
    {
        const auto id = textOr(&payload, "messageId");
        const auto* wanted = payload["pinned"];
        if (!isValidPathSegmentID(id) || !wanted || !wanted->boolValue())
            return std::unexpected(functionsError(StatusCode::invalidArgument, "messageId of pinned ontbreekt."));
        auto pins = texts(snapshot.get("vastgezet"));
        // Removed first in either case. Pinning a message again therefore moves it to the end and
        // does not count it twice: with five pins, repinning one passes the limit check with four,
        // while a sixth message is refused.
        std::erase(pins, id);
        if (*wanted->boolValue()) {
            if (pins.size() >= pinLimit) return std::unexpected(refused(StatusCode::failedPrecondition, "PIN_LIMIT"));
            // Only pinning requires the message to exist; a pin can be removed without this check.
            auto document = chat.collection("berichten").document(id).get();
            if (!document) return std::unexpected(document.error());
            if (!document->exists()) return std::unexpected(refused(StatusCode::notFound, "NOT_FOUND"));
            pins.push_back(id);
        }
        if (auto done = chat.update({{"vastgezet", textList(pins)}}); !done) return std::unexpected(done.error());
        return AnyValue::map({{"ok", true}});
    }

    // Gives or withdraws one pupil's AI access, which requestAI later reads and, for one-time
    // access, spends.
    std::expected<AnyValue, BackendError> setAI(const DocumentReference& chat, const DocumentSnapshot& snapshot, const AnyValue& payload)
    {
        const auto student = textOr(&payload, "studentId");
        const auto* allowed = payload["allowed"];
        const auto* once = payload["once"];
        if (!isValidPathSegmentID(student) || !allowed || !allowed->boolValue())
            return std::unexpected(functionsError(StatusCode::invalidArgument, "studentId of allowed ontbreekt."));
        // Access is stored only for pupils found in the records of the chat's groups.
        bool member = false;
        for (const auto& group : texts(snapshot.get("lesgroepen"))) {
            auto record = chat.firestore()->collection("lesgroepen").document(group).get();
            if (record && record->exists())
                for (const auto& path : references(record->get("leerlingen"))) member = member || lastSegment(path) == student;
        }
        if (!member) return std::unexpected(refused(StatusCode::notFound, "NOT_FOUND"));
        // Not allowed gives "", allowed with once gives "once", and otherwise "always". The old
        // value is overwritten, so giving "once" again after "used" grants a new question.
        const std::string access = !*allowed->boolValue() ? "" : (once && once->boolValue() == true) ? "once" : "always";
        if (auto done = chat.update(std::vector<std::pair<FieldPath, AnyValue>>{{FieldPath({"aiToegang", student}), AnyValue(access)}}); !done)
            return std::unexpected(done.error());
        return AnyValue::map({{"ok", true}});
    }

    std::expected<AnyValue, BackendError> create(const AnyValue& payload, const Caller& caller)
    {
        if (!caller.staffID && !caller.admin) return std::unexpected(refused(StatusCode::permissionDenied, "NOT_A_MANAGER"));
        const auto typed = textOr(&payload, "name");
        const auto name = trimmed(typed);
        // Emptiness is judged on the trimmed name but length on the name as typed: 98 letters with
        // three spaces around them count as 101 and are refused.
        if (name.empty() || characters(typed) > nameLimit) return std::unexpected(refused(StatusCode::invalidArgument, "NAME"));
        std::vector<std::string> groups;
        // Brought to the stored form first, since the caller's sets and the chat record use bare
        // identifiers.
        for (const auto& group : texts(payload["groupIds"])) groups.push_back(storedName(group));
        if (groups.empty() || groups.size() > 20) return std::unexpected(refused(StatusCode::invalidArgument, "GROUPS"));
        // One unknown group refuses the whole call. An administrator need not teach the groups,
        // but they must still be known to him.
        for (const auto& group : groups)
            if (!caller.groups.contains(group) || (!caller.admin && !caller.taught.contains(group)))
                return std::unexpected(refused(StatusCode::permissionDenied, "NOT_A_MANAGER"));
        auto activity = textOr(&payload, "activity", "discussion");
        if (std::ranges::find(activities, activity) == activities.end()) activity = "discussion";
        // The sequence starts at 0, so the first message becomes "b000001". The empty access map
        // means that no pupil may ask the AI until setAI allows it.
        auto created = caller.database->collection("groepschats").add({{"naam", name},
                                                                       {"lesgroepen", textList(groups)},
                                                                       {"activiteit", activity},
                                                                       {"docent", caller.name},
                                                                       {"gearchiveerd", false},
                                                                       {"volgnummer", std::int64_t{0}},
                                                                       {"aiToegang", AnyValue::Map{}},
                                                                       {"vastgezet", AnyValue::Array{}}});
        if (!created) return std::unexpected(created.error());
        return AnyValue::map({{"id", std::string(created->id())}});
    }

    LocalBackend& engine_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    // Guards the chats' read-then-write steps, both for calls and for the worker's finish.
    std::mutex mutex_;
    std::unique_ptr<AIWorker> worker_;
};

// Takes jobs in the order they were added and hands each result to the chats, including a missing
// one, so that the busy flag is cleared.
void AIWorker::run()
{
    for (;;) {
        AIJob job;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping and after each wake-up, so a job added
            // earlier is not missed and a spurious wake-up does no harm.
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, because it can take minutes and add must not wait for it.
        const auto reply = answer(job);
        {
            const std::lock_guard lock(mutex_);
            // A request cancelled by the destructor also comes back empty; stopping here keeps it
            // from being recorded as a failed answer.
            if (stopping_) return;
        }
        // Called with the worker's mutex released. requestAI calls add while holding the chats'
        // lock, so holding both here in the opposite order could deadlock.
        chats_.finish(job, reply);
    }
}

// An empty result means failure, which finish records on the chat.
std::optional<std::string> AIWorker::answer(const AIJob& job)
{
    // The server's own first model: the chat names none.
    std::string model = "llama3.2";
    DesktopCore::HttpRequest tags;
    tags.url = server_ + "/api/tags";
    tags.timeout = std::chrono::seconds(10);
    tags.connectTimeout = std::chrono::seconds(5);
    // A failed or empty listing is not an error: the default name above is then used for the
    // question.
    if (const auto listed = client_.send(tags, cancellation_); listed && listed->isSuccess())
        if (const auto parsed = JSONValue::parse(listed->body))
            if (const auto* models = (*parsed)["models"]; models && models->arrayValue() && !models->arrayValue()->empty())
                if (const auto* name = models->arrayValue()->front()["name"]; name && name->stringValue()) model = *name->stringValue();
    std::string context;
    // Each message becomes a line of its own, "author: text", placed before the question.
    for (const auto& [author, said] : job.context) context += author + ": " + said + "\n";
    JSONValue::Array messages{
        JSONValue::object({{"role", "system"},
                           {"content", fmt::format("Je helpt leerlingen in een groepschat. Soort hulp: {}. Geef geen kant-en-klaar "
                                                   "antwoord; help ze zelf verder denken.", job.help)}}),
        JSONValue::object({{"role", "user"}, {"content", "Berichten:\n" + context + "\nVraag: " + job.question}}),
    };
    DesktopCore::HttpRequest http;
    http.method = "POST";
    http.url = server_ + "/api/chat";
    http.headers.push_back({"Content-Type", "application/json"});
    http.body = JSONValue::object({{"model", model}, {"messages", JSONValue(std::move(messages))}, {"stream", false}}).jsonString();
    http.timeout = std::chrono::seconds(600);
    // A server that cannot be reached fails within seconds, although an answer itself may take ten
    // minutes.
    http.connectTimeout = std::chrono::seconds(5);
    const auto response = client_.send(http, cancellation_);
    if (!response || !response->isSuccess()) return std::nullopt;
    // One object, or a stream of them: the content pieces in order.
    std::string answer;
    // A view into the response's body, which stays alive until the method returns.
    std::string_view rest = response->body;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        // Without a further line break the rest becomes empty, which ends the loop after this last
        // line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto parsed = JSONValue::parse(line);
        // Blank and unreadable lines are skipped, but an error object discards the pieces gathered
        // so far.
        if (!parsed) continue;
        if ((*parsed)["error"]) return std::nullopt;
        if (const auto* message = (*parsed)["message"])
            if (const auto* content = (*message)["content"]; content && content->stringValue()) answer += *content->stringValue();
    }
    answer = trimmed(answer);
    // An answer of only blanks counts as a failure, so no empty message is added to the chat.
    if (answer.empty()) return std::nullopt;
    return answer;
}

} // namespace

void registerGroupChatFunctions(LocalBackend& backend, GroupChatFunctionOptions options)
{
    // Shared because the handler must be copyable and GroupChats, with its mutex, is not. All
    // calls thus use one lock and one worker, which live as long as the registered handler.
    auto chats = std::make_shared<GroupChats>(backend, std::move(options));
    backend.functionRegistry().registerFunction(
        "groupChat", [chats](const AnyValue& request, const CallContext& context,
                             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> { return (*chats)(request, context); });
}

} // namespace CloudBackend
