// The groups' reads and calls: the teacher's home and lesson groups, their counts, rights and deletions.

#include "Korvane/Groups/GroupsModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Records/RecordTimes.h"
#include "Korvane/Session/LoginRecords.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/JSONValue.h"

#include <QPointer>

#include "Korvane/Backend/RecordFields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <thread>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FieldPath;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Looks a key up without copying. Null means the key is absent, which differs from a key that
// holds another type, so callers still test the type themselves. The pointer points into the
// record and is good only while that record lives unchanged.
const AnyValue* member(const GroupRecord& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &found->second;
}

// A missing key, a value that is no boolean and false all count as not set, so a right must be
// granted by an explicit true.
bool flagSet(const GroupRecord& flags, std::string_view key)
{
    const auto* value = member(flags, key);
    return value && value->boolValue() == true;
}

// Wraps a store or function error with the flag false, so that failureText shows the error's own
// message.
GroupsFailure failureOf(const BackendError& error) { return {false, errorInfo(error)}; }
// Marks a refusal that has no backend error behind it, such as a record that does not exist or
// does not match. failureText then shows one general text and ignores the empty error.
GroupsFailure unavailable() { return {true, {}}; }

// Used to compare e-mail addresses as people type them: " AB " and "ab" both become "ab". The
// lambda takes unsigned char because std::tolower is undefined for negative char values, which
// bytes above 127 would be where char is signed.
std::string lowerTrimmed(std::string_view text)
{
    std::string out(trimmedText(text));
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Gives either the complete list or none. A missing value or one that is no array yields an empty
// list, and a single element that is not a reference empties the result as well, so a partial list
// is not returned.
std::vector<DesktopCore::DocumentReference> referenceList(const AnyValue* value)
{
    std::vector<DesktopCore::DocumentReference> out;
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return out;
    for (const auto& element : *list) {
        const auto* reference = element.referenceValue();
        if (!reference) return {};
        out.push_back(*reference);
    }
    return out;
}

// Turns a reference path into its document id: "scholen/s1" gives "s1". A path without a slash is
// returned whole.
std::string lastSegment(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The counterpart of lastSegment: "scholen/s1" gives "scholen", and a path without a slash gives
// an empty string, which matches no collection.
std::string parentPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Builds the group together with its raw record, since the later checks on creator, status and
// origin read the record. An unreadable pupil list counts as no pupils; a record that fromRecord
// refuses gives no entry, and loadLessonGroups leaves it out. The group is made before the record
// is moved, because fromRecord reads that same record.
std::optional<GroupEntry> lessonGroupEntry(const CloudBackend::DocumentSnapshot& document)
{
    auto record = GroupsModel::documentRecord(document);
    auto students = referenceIDs(member(record, "leerlingen")).value_or(std::vector<std::string>{});
    auto group = TeacherGroup::fromRecord(record, TeacherGroup::Kind::lesson, std::move(students));
    if (!group) return std::nullopt;
    return GroupEntry{std::move(*group), std::move(record)};
}

// Any single segment the store accepts; an identifier holding '/' would name another document.
bool isDocumentID(std::string_view id)
{
    const auto segments = CloudBackend::databasePathSegments(id);
    return segments && segments->size() == 1;
}

} // namespace

// --- GroupEntry ---

std::string GroupEntry::id() const { return std::string(TeacherGroup::rawValue(group.kind)) + ":" + group.id; }

// --- GroupsBackend ---

GroupsBackend::GroupsBackend(std::string tenant, FlamelinkStore::DatabaseProvider databases,
                             std::shared_ptr<CloudBackend::Functions> functions)
    : tenant_(std::move(tenant)), databases_(std::move(databases)), functions_(std::move(functions))
{
}

// Picks the database by tenant name: "default" asks the provider for the unnamed database, another
// tenant for the one that bears its name. Null when no provider was given, which callers test
// before building a path.
std::shared_ptr<CloudBackend::Firestore> GroupsBackend::tenantDatabase() const
{
    if (!databases_) return nullptr;
    if (tenant_ == "default") return databases_(std::nullopt);
    return databases_(std::string_view(tenant_));
}

// Asks for the unnamed database whatever the tenant is, where tenantDatabase depends on the
// tenant.
std::shared_ptr<CloudBackend::Firestore> GroupsBackend::defaultDatabase() const
{
    return databases_ ? databases_(std::nullopt) : nullptr;
}

// The base that the group and pupil queries build on, so that drafts and records of another
// tenant, environment or schema stay out. The tenant name doubles as the locale filter. Callers
// add their own conditions, order or count to the returned query. Without a database it returns an
// empty query.
CloudBackend::Query GroupsModel::publishedQuery(const GroupsBackend& backend, std::string_view collection)
{
    const auto database = backend.tenantDatabase();
    if (!database) return {};
    return database->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, "production")
        .where("_fl_meta_.locale", FilterOperator::equal, backend.tenant())
        .where("_fl_meta_.schema", FilterOperator::equal, std::string(collection))
        .where("_fl_meta_.status", FilterOperator::equal, "publish");
}

// Builds a reference only and reads nothing. The id becomes part of the path, so callers check it
// first where it comes from a record or a request, with isSafeID or isDocumentID.
CloudBackend::DocumentReference GroupsBackend::document(std::string_view collection, std::string_view id) const
{
    const auto database = tenantDatabase();
    if (!database) return {};
    return database->collection(collection).document(id);
}

// Reads documents by id in batches, as the store limits how many values one "in" filter may hold.
// Ids without a document are simply absent from the result, and the records need not come in the
// order of the ids. The first failing batch ends the read with its error, and records already read
// are dropped. batchSize must be above zero, because the loop advances by it.
std::expected<std::vector<GroupRecord>, BackendError>
GroupsBackend::fetchDocuments(std::string_view collection, const std::vector<std::string>& ids, std::size_t batchSize) const
{
    std::vector<GroupRecord> records;
    if (ids.empty()) return records;
    const auto database = tenantDatabase();
    if (!database) return std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
    for (std::size_t start = 0; start < ids.size(); start += batchSize) {
        AnyValue::Array batch;
        // The upper bound is cut to the list's end for the last batch: 25 ids in batches of 10
        // give the ranges 0 to 9, 10 to 19 and 20 to 24.
        for (std::size_t i = start; i < std::min(ids.size(), start + batchSize); ++i) batch.emplace_back(ids[i]);
        auto snapshot = database->collection(collection)
                            .where(FieldPath::documentID(), FilterOperator::in, AnyValue(std::move(batch)))
                            .get(Source::server);
        if (!snapshot) return std::unexpected(snapshot.error());
        for (const auto& document : snapshot->documents) records.push_back(GroupsModel::documentRecord(document));
    }
    return records;
}

// Waits for the function's reply, so the model runs it on a worker thread. An error comes back as
// an error, but a reply that is no map counts as a success with an empty record; callers then find
// their keys missing and fall back to their defaults.
std::expected<GroupRecord, BackendError> GroupsModel::call(const GroupsBackend& backend, std::string_view name,
                                                           const GroupRecord& payload, double timeoutSeconds)
{
    const auto& functions = backend.functions();
    if (!functions)
        return std::unexpected(
            BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "no functions"));
    auto reply = BackendCallable(functions, std::string(name), timeoutSeconds).call(AnyValue(payload));
    if (!reply) return std::unexpected(reply.error());
    if (const auto* map = reply->mapValue()) return *map;
    return GroupRecord{};
}

// The document's own id is not among its fields, so it is added under "id" and replaces a stored
// field of that name. The rest of the model relies on "id" being present and a string in records
// made here.
GroupRecord GroupsModel::documentRecord(const CloudBackend::DocumentSnapshot& snapshot)
{
    auto record = snapshot.data();
    record["id"] = std::string(snapshot.id());
    return record;
}

// Copies maps and lists recursively and returns other values as they are, so nesting and element
// order are kept.
AnyValue GroupsModel::plainValue(const AnyValue& value)
{
    // The engine's timestamps already are the dates these records carry; only containers are walked.
    if (const auto* map = value.mapValue()) {
        AnyValue::Map out;
        for (const auto& [key, element] : *map) out.emplace(key, plainValue(element));
        return AnyValue(std::move(out));
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        out.reserve(list->size());
        for (const auto& element : *list) out.push_back(plainValue(element));
        return AnyValue(std::move(out));
    }
    return value;
}

// --- GroupsModel ---

bool GroupsModel::isSafeID(std::string_view id)
{
    // Accepts 1 to 128 ASCII letters, digits, underscores and hyphens. A slash or a dot is
    // refused, so an accepted id stays one segment of a document path. The ranges are spelled out
    // so that the locale has no say in what counts as a letter.
    if (id.empty() || id.size() > 128) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

GroupsModel::GroupsModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      backend_(std::make_shared<GroupsBackend>(environment_.context.tenant.tenant, environment_.databases,
                                               environment_.functions))
{
    // The session's groups seed the cache, so the first load of the home groups can be answered
    // without a query. This has to come before the switch below, because turning that on starts a
    // load from within the constructor, and the load reads these fields.
    const auto& session = environment_.context.session;
    memberGroupIDs_ = session.memberGroupIDs;
    if (session.profile)
        if (auto ids = referenceIDs(member(*session.profile, "groepen"))) profileGroupIDs_ = std::move(*ids);
    schoolGroups_ = session.groups;
    // An administrator without a staff profile has no groups taken from a profile, so the view of
    // all school groups starts switched on for him.
    setShowAllSchoolGroups(isAdmin() && !session.profile);
}

// Without a translator the key itself is returned, so the result is still a usable string.
std::string GroupsModel::text(std::string_view key, const TranslationParameters& parameters) const
{
    return environment_.text ? environment_.text(key, parameters) : std::string(key);
}

// Signals only on a real change, so that a listener which sets the same text again does not start
// a loop. Code that changes several fields at once writes error_ directly instead and emits a
// single signal at its end.
void GroupsModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void GroupsModel::setNotice(std::optional<std::string> notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT changed();
}

// The signal goes out before the reload, so the switch shows its new position while the list still
// holds the old groups. Setting the current value again does not reload.
void GroupsModel::setShowAllSchoolGroups(bool on)
{
    if (showAllSchoolGroups_ == on) return;
    showAllSchoolGroups_ = on;
    Q_EMIT changed();
    loadHomeGroups();
}

bool GroupsModel::isAdmin() const { return GroupsPolicy::hasAdminRole(environment_.context.roles()); }

std::string GroupsModel::failureText(const GroupsFailure& failure) const
{
    return failure.unavailable ? chatText("FILE.UNAVAILABLE") : userMessage(failure.error);
}

// Runs its steps one after another: the history right, the home groups, the lesson groups, then
// the counts. loading_ stays set until the lesson groups have answered, and a second call in that
// time changes nothing but still calls its done. The default tenant and users without the right to
// groups are answered at once in the same way, without a signal.
void GroupsModel::load(Done done)
{
    const auto finish = [done] {
        if (done) done();
    };
    const auto& context = environment_.context;
    if (context.tenant.tenant == "default" || !GroupsPolicy::canUseGroups(context.roles(), context.session.profile) ||
        loading_) {
        finish();
        return;
    }
    loading_ = true;
    error_.reset();
    Q_EMIT changed();
    inBackground([guard = QPointer(this), backend = backend_, finish] {
        const auto reply = GroupsModel::call(*backend, "manageAccountInspection",
                                             {{"action", "chat-history-options"}, {"tenant", backend->tenant()}});
        // History is opened only by a reply that holds a true under "leerlingen"; a failed call or
        // another type leaves it closed and does not show an error.
        bool history = false;
        if (reply)
            if (const auto* value = member(*reply, "leerlingen")) history = value->boolValue().value_or(false);
        onMainThread(guard, [history, finish](GroupsModel& model) {
            model.canViewHistory_ = history;
            // The nested callbacks hold a guarded pointer, because the model may be destroyed
            // between two steps. If it is gone, the chain stops there and still calls finish, so
            // whoever waits is released.
            model.loadHomeGroups([guard = QPointer(&model), finish] {
                if (!guard) return finish();
                guard->loadLessonGroups([guard, finish] {
                    if (!guard) return finish();
                    // The counts are started but not waited for. loaded_ is set and done is called
                    // while both calls may still be under way, and the counts signal their own
                    // changes later.
                    guard->refreshCounts();
                    guard->loading_ = false;
                    guard->loaded_ = true;
                    Q_EMIT guard->changed();
                    finish();
                });
            });
        });
    });
}

// Raising the generation makes replies to earlier loads out of date, even when this load is
// answered from the cache.
void GroupsModel::loadHomeGroups(Done done) { loadHomeGroupsThen(++homeGeneration_, std::move(done)); }

void GroupsModel::loadHomeGroupsThen(std::uint64_t generation, Done done)
{
    // The switch alone is not enough: without the administrator role the load falls back to the
    // user's own groups.
    const bool showAll = showAllSchoolGroups_ && isAdmin();
    std::optional<std::vector<GroupRecord>> cache;
    // Records kept from the session or an earlier load are filtered again rather than fetched.
    // Code that needs fresh records must therefore empty schoolGroups_ first, as setGroupSelected
    // does. The view of all groups skips the cache, which may hold only the user's own groups.
    if (!showAll && !schoolGroups_.empty()) cache = schoolGroups_;
    // Joins both sources without duplicates and in order: member ids a, b and profile ids b, c
    // give a, b, c.
    std::vector<std::string> ids;
    for (const auto& list : {memberGroupIDs_, profileGroupIDs_})
        for (const auto& id : list)
            if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    // With a cache, or with no ids to ask for, the answer is given at once, so done runs before
    // this method returns. Having no groups gives an empty list and not an error.
    if (cache || (!showAll && ids.empty())) {
        applyHomeGroups(cache.value_or(std::vector<GroupRecord>{}), showAll);
        if (done) done();
        return;
    }
    inBackground([guard = QPointer(this), backend = backend_, showAll, ids, generation, done] {
        std::expected<std::vector<GroupRecord>, BackendError> records;
        if (showAll) {
            auto snapshot = GroupsModel::publishedQuery(*backend, "groepen").get(Source::server);
            if (!snapshot) {
                records = std::unexpected(snapshot.error());
            } else {
                records.emplace();
                for (const auto& document : snapshot->documents) records->push_back(GroupsModel::documentRecord(document));
            }
        } else {
            records = backend->fetchDocuments("groepen", ids);
        }
        onMainThread(guard, [records = std::move(records), showAll, generation, done](GroupsModel& model) {
            // A newer reload (the all-groups switch flipped again) owns the list.
            if (generation == model.homeGeneration_) {
                // A failed load leaves the shown groups and the cache as they were and only sets
                // the error text.
                if (!records) {
                    model.setError(userMessage(records.error()));
                } else {
                    model.schoolGroups_ = *records;
                    model.applyHomeGroups(*records, showAll);
                }
            }
            // Called for an outdated reply too, so that a chain such as the one in load goes on
            // when a newer reload has overtaken its step.
            if (done) done();
        });
    });
}

// activeGroups decides which records are shown; each group is then joined with its raw record by
// id, because rights and labels are read from that record. The first record with the id wins, and
// a group without one keeps empty data. An unchanged list emits no signal, so views are not
// rebuilt for nothing.
void GroupsModel::applyHomeGroups(const std::vector<GroupRecord>& records, bool showAll)
{
    std::vector<GroupEntry> entries;
    for (auto& group : GroupsPolicy::activeGroups(records, memberGroupIDs_, profileGroupIDs_, showAll)) {
        GroupRecord data;
        for (const auto& record : records)
            if (const auto* id = member(record, "id"); id && id->stringValue() && *id->stringValue() == group.id) {
                data = record;
                break;
            }
        entries.push_back({std::move(group), std::move(data)});
    }
    if (entries == homeGroups_) return;
    homeGroups_ = std::move(entries);
    Q_EMIT changed();
}

void GroupsModel::loadLessonGroups(Done done)
{
    // The id goes into a document path below, so an unsafe one is treated like a missing profile.
    // The list is then emptied, which keeps groups from an earlier state from staying on screen.
    const auto profile = profileID();
    if (!profile || !isSafeID(*profile)) {
        if (!lessonGroups_.empty()) {
            lessonGroups_.clear();
            Q_EMIT changed();
        }
        if (done) done();
        return;
    }
    inBackground([guard = QPointer(this), backend = backend_, profile = *profile, done] {
        // The staff member is matched by reference, as the group stores a list of references and
        // not of plain ids. Ordering by a field also filters in this store: a group without an
        // "order" field is not returned.
        auto snapshot = GroupsModel::publishedQuery(*backend, "lesgroepen")
                            .where("medewerkers", FilterOperator::arrayContains,
                                   AnyValue(backend->document("medewerkers", profile).value()))
                            .orderBy("order")
                            .get(Source::server);
        std::expected<std::vector<GroupEntry>, BackendError> entries;
        if (!snapshot) {
            entries = std::unexpected(snapshot.error());
        } else {
            entries.emplace();
            for (const auto& document : snapshot->documents)
                if (auto entry = lessonGroupEntry(document)) entries->push_back(std::move(*entry));
        }
        onMainThread(guard, [entries = std::move(entries), done](GroupsModel& model) {
            // On failure the earlier lesson groups stay visible next to the error. An equal list
            // is not assigned and not signalled.
            if (!entries) {
                model.setError(userMessage(entries.error()));
            } else if (*entries != model.lessonGroups_) {
                model.lessonGroups_ = *entries;
                Q_EMIT model.changed();
            }
            if (done) done();
        });
    });
}

// The time of the last look at the reports, in milliseconds since the epoch and kept per user id,
// so that users of one computer do not share it. Without a stored value it is 0, and every dated
// report after the epoch counts as unread.
double GroupsModel::reportsSeenMarker() const
{
    if (!environment_.defaults) return 0;
    return environment_.defaults->number(std::string(reportsSeenKeyPrefix) + environment_.context.uid).value_or(0);
}

// The end of the period stands in only when "generatedAt" is absent altogether. A report without a
// readable date gets time 0 and so does not count as unread against a marker of 0 or later. The
// comparison is strict: with a marker of 1000, a report at 1000 is seen and one at 1001 is unread.
bool GroupsModel::isUnreadReport(const GroupRecord& report, double seenMilliseconds)
{
    const AnyValue* stamp = member(report, "generatedAt");
    if (!stamp) stamp = member(report, "periodEnd");
    const auto date = firestoreDate(stamp);
    const double milliseconds =
        date ? std::chrono::duration<double, std::milli>(date->time_since_epoch()).count() : 0.0;
    return milliseconds > seenMilliseconds;
}

void GroupsModel::refreshCounts(Done done)
{
    // In other editions neither function is called and the counts keep their values; done is still
    // called.
    if (!environment_.edition.isSchool()) {
        if (done) done();
        return;
    }
    inBackground([guard = QPointer(this), backend = backend_, tenant = backend_->tenant(), done] {
        // Both calls at once, the reports on a worker of their own. The alert count is shown as soon
        // as its reply is in; the seen marker is read then, so that reports opened while the alerts
        // were on their way count as seen.
        std::optional<std::expected<GroupRecord, BackendError>> reports;
        std::thread reportsCall([&] {
            reports = GroupsModel::call(*backend, "listWeeklyAiReports",
                                        {{"tenant", tenant},
                                         {"env", "production"},
                                         {"filters", AnyValue::map({{"scopeType", "groep"}, {"limit", 20}})}});
        });
        const auto alerts = GroupsModel::call(*backend, "listAiAlerts",
                                              {{"tenant", tenant},
                                               {"env", "production"},
                                               {"filters", AnyValue::map({{"status", "open"}, {"limit", 100}})}});
        // Counts the alerts in the reply, which was asked for 100 at most. A failed call counts as
        // 0 and does not show an error, so it also clears a number shown before.
        int open = 0;
        if (alerts)
            if (const auto* list = member(*alerts, "alerts"); list && list->arrayValue())
                open = static_cast<int>(list->arrayValue()->size());
        // Written by the alerts step and read by the reports step, both on the main thread in that order.
        auto seen = std::make_shared<double>(0);
        onMainThread(guard, [open, seen](GroupsModel& model) {
            if (model.openAlertCount_ != open) {
                model.openAlertCount_ = open;
                Q_EMIT model.changed();
            }
            *seen = model.reportsSeenMarker();
        });
        // The thread writes to a local variable through a reference, so it must have ended before
        // that variable is moved into the next step and before this function returns.
        reportsCall.join();
        onMainThread(guard, [reports = std::move(reports), seen, done](GroupsModel& model) {
            // Starts at 0 and stays there when the call failed. Otherwise each report is held
            // against the marker that the alerts step stored in the shared value.
            int unread = 0;
            if (*reports)
                for (const auto* report : mapList(member(**reports, "reports")))
                    if (isUnreadReport(*report->mapValue(), *seen)) ++unread;
            if (model.unreadReportCount_ != unread) {
                model.unreadReportCount_ = unread;
                Q_EMIT model.changed();
            }
            if (done) done();
        });
    });
}

// Stores the present time as the marker and clears the count at once, without asking the backend
// again. Without a settings store only the shown count is cleared, and the next refreshCounts may
// raise it again.
void GroupsModel::markReportsSeen()
{
    if (environment_.defaults) {
        const auto now = environment_.clock->wallNow();
        const double milliseconds = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
        (void)environment_.defaults->set(std::string(reportsSeenKeyPrefix) + environment_.context.uid,
                                         DesktopCore::JSONValue(milliseconds));
    }
    if (unreadReportCount_ != 0) {
        unreadReportCount_ = 0;
        Q_EMIT changed();
    }
}

// Returns a function that can be kept longer than the model. It holds the backend weakly, so it
// does not keep it alive; once the backend is gone it returns an empty record and not an error.
// The function waits for the reply itself, so its caller chooses the thread.
GroupsModel::LoginCodeFetch GroupsModel::fetchLoginCodes() const
{
    return [weak = std::weak_ptr<GroupsBackend>(backend_)](const std::vector<std::string>& ids)
               -> std::expected<GroupRecord, BackendError> {
        const auto backend = weak.lock();
        if (!backend) return GroupRecord{};
        AnyValue::Array list;
        for (const auto& id : ids) list.emplace_back(id);
        return GroupsModel::call(*backend, "getLesgroepInlogcodes", {{"lesgroepIds", AnyValue(std::move(list))}});
    };
}

// The key is the kind and the id joined by a colon, as GroupEntry::id builds it, so a home group
// and a lesson group with the same id are told apart. The pointer points into the model's lists
// and must not be kept across a reload, which replaces them.
const GroupEntry* GroupsModel::entry(std::string_view key) const
{
    for (const auto* list : {&homeGroups_, &lessonGroups_})
        for (const auto& candidate : *list)
            if (candidate.id() == key) return &candidate;
    return nullptr;
}

// Empty without a profile, or when its "id" is missing or no string. The value is not checked
// here; code that builds a path from it calls isSafeID first.
std::optional<std::string> GroupsModel::profileID() const
{
    const auto& profile = environment_.context.session.profile;
    if (!profile) return std::nullopt;
    const auto* id = member(*profile, "id");
    if (!id || !id->stringValue()) return std::nullopt;
    return *id->stringValue();
}

// Walks three levels down the session's permissions: for "lesgroepen" and "update" it reads
// tenant, then lesgroepen, then update. Where a level is missing or no map it returns an empty
// record, in which flagSet finds nothing, so missing permissions mean no rights.
GroupRecord GroupsModel::permissionMap(std::string_view collection, std::string_view action) const
{
    const auto& permissions = environment_.context.session.permissions;
    if (!permissions) return {};
    const AnyValue* level = member(*permissions, "tenant");
    for (const auto key : {collection, action}) {
        if (!level || !level->mapValue()) return {};
        level = member(*level->mapValue(), key);
    }
    return level && level->mapValue() ? *level->mapValue() : GroupRecord{};
}

// The two wide flags allow the edit whoever made the group. With "eigenRecords" alone the creator
// stored in the record must equal the signed-in user's id.
bool GroupsModel::canEdit(const GroupEntry& entry) const
{
    const auto flags = permissionMap("lesgroepen", "update");
    if (flagSet(flags, "alleRecords") || flagSet(flags, "tenantRecords")) return true;
    return flagSet(flags, "eigenRecords") && creatorID(entry) == environment_.context.uid;
}

// One of the five flags is enough. There is no record yet whose owner could be compared, so
// "eigenRecords" counts here without a further check.
bool GroupsModel::canCreateLessonGroup() const
{
    const auto flags = permissionMap("lesgroepen", "create");
    return std::ranges::any_of(std::array{"alleRecords", "tenantRecords", "bestuurRecords", "schoolRecords", "eigenRecords"},
                               [&](const char* key) { return flagSet(flags, key); });
}

bool GroupsModel::canDeleteLessonGroups() const
{
    const auto flags = permissionMap("lesgroepen", "delete");
    return flagSet(flags, "alleRecords") || flagSet(flags, "tenantRecords") || flagSet(flags, "eigenRecords");
}

// Home groups ask for more than lesson groups: a delete flag has no effect without the
// administrator role.
bool GroupsModel::canDeleteHomeGroups() const
{
    const auto flags = permissionMap("groepen", "delete");
    return isAdmin() && (flagSet(flags, "alleRecords") || flagSet(flags, "tenantRecords") || flagSet(flags, "eigenRecords"));
}

bool GroupsModel::canDelete(const GroupEntry& entry) const
{
    // The rights of the kind decide alone; the group's creator is not consulted.
    return entry.group.kind == TeacherGroup::Kind::home ? canDeleteHomeGroups() : canDeleteLessonGroups();
}

// A profile is needed even for an administrator, because loadSelection and setGroupSelected work
// on the staff record that the profile names.
bool GroupsModel::canChooseGroups() const
{
    const auto roles = environment_.context.roles();
    return profileID() && (std::ranges::find(roles, "medewerker") != roles.end() || isAdmin());
}

// True only for a teacher with no group from either source. It reads memberGroupIDs_, which
// setGroupSelected replaces, so it turns false once a first group has been saved. Administrators
// are left out, as they can see all groups.
bool GroupsModel::needsGroupSelection() const
{
    const auto& profile = environment_.context.session.profile;
    const auto* docent = profile ? member(*profile, "isDocent") : nullptr;
    return docent && docent->boolValue() == true && memberGroupIDs_.empty() && profileGroupIDs_.empty() && !isAdmin();
}

// Login codes apply to lesson groups that have one and hold no linked pupils. A missing or
// unreadable pupil list is treated like an empty one.
bool GroupsModel::usesLoginCode(const GroupEntry& entry)
{
    if (entry.group.kind != TeacherGroup::Kind::lesson || !entry.group.hasLoginCode) return false;
    const auto pupils = referenceIDs(member(entry.data, "leerlingen"));
    return !pupils || pupils->empty();
}

std::string GroupsModel::creatorID(const GroupEntry& entry)
{
    const auto* meta = member(entry.data, "_fl_meta_");
    if (!meta || !meta->mapValue()) return {};
    const auto* creator = member(*meta->mapValue(), "createdBy");
    return creator && creator->stringValue() ? *creator->stringValue() : std::string();
}

// A record without a status counts as published. The base query admits only published records, so
// the fallback matters for entries whose data came another way, such as by id or from the session.
std::string GroupsModel::publicationStatus(const GroupEntry& entry)
{
    const auto* meta = member(entry.data, "_fl_meta_");
    const auto* status = meta && meta->mapValue() ? member(*meta->mapValue(), "status") : nullptr;
    return status && status->stringValue() ? *status->stringValue() : std::string("publish");
}

// Only the two known sources get a label; another value, or none, gives no label rather than the
// raw text.
std::optional<std::string> GroupsModel::originLabel(const GroupEntry& entry)
{
    const auto* origin = member(entry.data, "oorsprong");
    const auto* text = origin ? origin->stringValue() : nullptr;
    if (!text) return std::nullopt;
    if (*text == "eduv") return "Edu-V";
    if (*text == "somtoday") return "Somtoday";
    return std::nullopt;
}

// The main school comes first and the others follow without repeating it: main A with the list B,
// A gives A, B. Both loadSelection and updateMembership use this, so the groups offered and the
// groups accepted rest on the same schools.
std::vector<DesktopCore::DocumentReference> GroupsModel::schoolRefs(const GroupRecord& staff)
{
    std::vector<DesktopCore::DocumentReference> out;
    if (const auto* main = member(staff, "hoofdvestiging"); main && main->referenceValue()) out.push_back(*main->referenceValue());
    for (auto& reference : referenceList(member(staff, "alleVestigingen")))
        if (std::ranges::find(out, reference) == out.end()) out.push_back(std::move(reference));
    return out;
}

// Adds up one count per home group and passes over lesson groups, so a list of lesson groups alone
// gives 0. The first failing count ends the loop and replaces the total, so done receives either
// the full sum or an error, not a part of it.
void GroupsModel::countHomeGroupPupils(std::vector<GroupEntry> entries,
                                       std::function<void(std::expected<std::int64_t, GroupsFailure>)> done)
{
    inBackground([guard = QPointer(this), backend = backend_, entries = std::move(entries), done] {
        std::expected<std::int64_t, GroupsFailure> total = 0;
        for (const auto& entry : entries) {
            if (entry.group.kind != TeacherGroup::Kind::home) continue;
            auto count = GroupsModel::publishedQuery(*backend, "leerlingen")
                             .where("stamgroep", FilterOperator::equal,
                                    AnyValue(backend->document("groepen", entry.group.id).value()))
                             .count();
            if (!count) {
                total = std::unexpected(failureOf(count.error()));
                break;
            }
            *total += *count;
        }
        onMainThread(guard, [total, done](GroupsModel&) { done(total); });
    });
}

// Deletes one group after another and goes on after a failure, then reloads both lists before it
// reports. deleting_ is held until the reloads are done, so a second request in that time is
// dropped with only its done called. The method does not check rights itself; callers ask
// canDelete.
void GroupsModel::deleteGroups(std::vector<GroupEntry> entries, Done done)
{
    if (deleting_ || entries.empty()) {
        if (done) done();
        return;
    }
    deleting_ = true;
    Q_EMIT changed();
    inBackground([guard = QPointer(this), backend = backend_, entries = std::move(entries), done] {
        std::set<std::string> requestedHome;
        int failures = 0;
        for (const auto& entry : entries) {
            const bool home = entry.group.kind == TeacherGroup::Kind::home;
            // The id is checked before the path is built, and a refused id counts as a failure
            // like a failed delete. The check is wider than isSafeID, so groups whose ids hold
            // other characters can still be deleted.
            const bool removed =
                isDocumentID(entry.group.id) &&
                backend->document(home ? "groepen" : "lesgroepen", entry.group.id).remove().has_value();
            if (!removed) ++failures;
            if (home) requestedHome.insert(entry.group.id);
        }
        // Three groups with one failure give 2, and that number goes into the text of the success
        // and of the error alike.
        const int deleted = static_cast<int>(entries.size()) - failures;
        onMainThread(guard, [requestedHome, failures, deleted, done](GroupsModel& model) {
            // Every home group asked for leaves the cache, a failed one too, so the reload shows none of them.
            std::erase_if(model.schoolGroups_, [&](const GroupRecord& record) {
                const auto* id = member(record, "id");
                return requestedHome.contains(id && id->stringValue() ? *id->stringValue() : std::string());
            });
            // The ids must go as well as the records: if the cache is now empty, the reload asks
            // the store for the ids that remain here.
            std::erase_if(model.memberGroupIDs_, [&](const std::string& id) { return requestedHome.contains(id); });
            model.loadHomeGroups([guard = QPointer(&model), failures, deleted, done] {
                if (!guard) return;
                guard->loadLessonGroups([guard, failures, deleted, done] {
                    if (!guard) return;
                    const TranslationParameters count{{"count", std::to_string(deleted)}};
                    // The text is set only after the reloads and directly, not through setNotice,
                    // so that it appears in the same signal that ends the deletion.
                    if (failures == 0) guard->notice_ = guard->text("GROUPS_DASHBOARD.GROUPS_DELETED", count);
                    else guard->error_ = guard->text("GROUPS_DASHBOARD.DELETE_GROUPS_ERROR", count);
                    guard->deleting_ = false;
                    Q_EMIT guard->changed();
                    if (done) done();
                });
            });
        });
    });
}

// Reads the signed-in teacher's staff record and returns it with its reference. It must exist,
// must not be marked inactive and must carry the user's e-mail address; otherwise the caller gets
// the general refusal. Only a failed read passes on its own error.
std::expected<std::pair<CloudBackend::DocumentReference, GroupRecord>, GroupsFailure>
GroupsModel::loadStaffRecord(const GroupsBackend& backend, const std::optional<std::string>& id, const std::string& email)
{
    // Checked before any path is built from it.
    if (!id || !isSafeID(*id)) return std::unexpected(unavailable());
    const auto reference = backend.document("medewerkers", *id);
    auto snapshot = reference.get(Source::server);
    if (!snapshot) return std::unexpected(failureOf(snapshot.error()));
    if (!snapshot->exists()) return std::unexpected(unavailable());
    const auto& data = snapshot->data();
    // Only an explicit false blocks the record; one without the field counts as active.
    if (const auto* active = member(data, "isActive"); active && active->boolValue() == false)
        return std::unexpected(unavailable());
    const auto* stored = member(data, "email");
    if (lowerTrimmed(stored && stored->stringValue() ? *stored->stringValue() : std::string()) != lower(email))
        return std::unexpected(unavailable());
    return std::pair{reference, data};
}

// Uses the given sign-in object when there is one, otherwise the application's current one. The
// model calls it on the main thread and hands the result to the worker.
std::string GroupsModel::userEmail() const
{
    return environment_.auth ? currentUserEmail(*environment_.auth) : currentUserEmail();
}

// Fills the list of groups on offer and the set of ticked ones from the teacher's schools. Loading
// and saving exclude each other, because a load that finished during a save could put back the old
// ticks; a refused call only calls done. On failure the earlier list and ticks stay.
void GroupsModel::loadSelection(Done done)
{
    if (selectionLoading_ || selectionBusy_) {
        if (done) done();
        return;
    }
    selectionLoading_ = true;
    error_.reset();
    Q_EMIT changed();
    // The staff record's checks only read; they run with the rest off the main thread.
    inBackground([guard = QPointer(this), backend = backend_, profile = profileID(), email = userEmail(), done] {
        struct Result {
            std::vector<TeacherGroup> groups;
            std::set<std::string> selected;
        };
        // Starts out as an empty success, so the test after the loop fails only if a school's
        // query stored an error.
        std::expected<Result, GroupsFailure> result;
        if (auto staff = loadStaffRecord(*backend, profile, email); !staff) {
            result = std::unexpected(staff.error());
        } else {
            std::vector<GroupRecord> records;
            // The reference in the form in which groups store it; it is compared with their staff
            // lists below and is the same value that updateMembership writes.
            const auto own = staff->first.value();
            for (const auto& school : schoolRefs(staff->second)) {
                // Only references directly under "scholen" are followed: "scholen/s1" is used, one
                // into another collection is passed over.
                if (parentPath(school.path) != "scholen") continue;
                auto snapshot = GroupsModel::publishedQuery(*backend, "groepen")
                                    .where("school", FilterOperator::equal,
                                           AnyValue(backend->document("scholen", lastSegment(school.path)).value()))
                                    .get(Source::server);
                if (!snapshot) {
                    // One failing school fails the whole selection, so the teacher is not shown a
                    // list that lacks groups without notice.
                    result = std::unexpected(failureOf(snapshot.error()));
                    break;
                }
                for (const auto& document : snapshot->documents) {
                    auto record = GroupsModel::documentRecord(document);
                    if (const auto* active = member(record, "isActive"); active && active->boolValue() == false) continue;
                    records.push_back(std::move(record));
                }
            }
            if (result) {
                // A box is ticked when the group's own staff list names the teacher. The id can be
                // read without a test here, because documentRecord has put it into these records
                // as a string.
                Result made;
                for (const auto& record : records)
                    if (const auto members = referenceList(member(record, "medewerkers"));
                        std::ranges::find(members, own) != members.end())
                        made.selected.insert(*member(record, "id")->stringValue());
                // With the last argument set, no member ids are needed: groups are offered whether
                // or not the teacher belongs to them yet.
                made.groups = GroupsPolicy::activeGroups(records, {}, {}, true);
                result = std::move(made);
            }
        }
        onMainThread(guard, [result = std::move(result), done](GroupsModel& model) {
            if (!result) {
                model.error_ = model.failureText(result.error());
            } else {
                model.selectableGroups_ = result->groups;
                model.selectedGroupIDs_ = result->selected;
            }
            model.selectionLoading_ = false;
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

// Runs inside the transaction and repeats the checks on the records as they are at that moment,
// since they may have changed after the sheet was loaded. Both reads come before the write, as the
// store's transactions require. A refusal returns before the update, so nothing is written.
std::expected<bool, GroupsFailure> GroupsModel::updateMembership(CloudBackend::Transaction& transaction,
                                                                 const CloudBackend::DocumentReference& staffReference,
                                                                 const CloudBackend::DocumentReference& groupReference,
                                                                 const std::string& tenant, const std::string& email,
                                                                 bool selected)
{
    auto staffSnapshot = transaction.get(staffReference);
    if (!staffSnapshot) return std::unexpected(failureOf(staffSnapshot.error()));
    auto groupSnapshot = transaction.get(groupReference);
    if (!groupSnapshot) return std::unexpected(failureOf(groupSnapshot.error()));
    if (!staffSnapshot->exists() || !groupSnapshot->exists()) return std::unexpected(unavailable());
    const auto& staffData = staffSnapshot->data();
    const auto& groupData = groupSnapshot->data();
    const auto* school = member(groupData, "school");
    if (!school || !school->referenceValue()) return std::unexpected(unavailable());
    const auto schoolID = lastSegment(school->referenceValue()->path);
    // Normalised once here and compared with the stored address below. An empty address is refused
    // explicitly, because it would equal the empty text that stands in for a missing one.
    const auto address = lowerTrimmed(email);
    const auto schools = schoolRefs(staffData);
    if (address.empty() || schoolID.empty() ||
        std::ranges::none_of(schools, [&](const auto& reference) { return lastSegment(reference.path) == schoolID; }))
        return std::unexpected(unavailable());
    // Staff member and group are both held to the rule used when loading: only an explicit false
    // makes a record inactive.
    for (const auto* data : {&staffData, &groupData})
        if (const auto* active = member(*data, "isActive"); active && active->boolValue() == false)
            return std::unexpected(unavailable());
    const auto* staffEmail = member(staffData, "email");
    if (lowerTrimmed(staffEmail && staffEmail->stringValue() ? *staffEmail->stringValue() : std::string()) != address)
        return std::unexpected(unavailable());
    // The documents were read by path and not through publishedQuery, so schema, tenant and
    // publication are checked on the data itself.
    if (!GroupsPolicy::isPublishedDocument(staffData, "medewerkers", tenant) ||
        !GroupsPolicy::isPublishedDocument(groupData, "groepen", tenant))
        return std::unexpected(unavailable());
    auto members = referenceList(member(groupData, "medewerkers"));
    const auto own = staffReference.value();
    // Removing first and adding after makes the write repeatable: from A, own, B, ticking gives A,
    // B, own and unticking gives A, B. Ticking a group twice therefore leaves one reference and
    // not two.
    std::erase(members, own);
    if (selected) members.push_back(own);
    AnyValue::Array list;
    for (auto& reference : members)
        list.emplace_back(std::move(reference));
    // The dotted key changes the one date inside the metadata and leaves the fields beside it
    // alone. The time comes from the server, so a wrong clock on the computer does not matter.
    transaction.update(groupReference, {{"medewerkers", AnyValue(std::move(list))},
                                        {"_fl_meta_.lastModifiedDate", CloudBackend::FieldValue::serverTimestamp()}});
    return true;
}

// Saves one tick and then reloads the home groups. Only a group that loadSelection has offered is
// accepted, and only while nothing is loading or saving. selectedGroupIDs_ changes after the
// commit, so a failed save leaves the ticks at the saved state.
void GroupsModel::setGroupSelected(const TeacherGroup& group, bool selected, Done done)
{
    if (selectionBusy_ || selectionLoading_ ||
        std::ranges::none_of(selectableGroups_, [&](const TeacherGroup& offered) { return offered.id == group.id; })) {
        if (done) done();
        return;
    }
    selectionBusy_ = true;
    error_.reset();
    Q_EMIT changed();
    inBackground([guard = QPointer(this), backend = backend_, profile = profileID(), groupID = group.id, selected,
                  email = userEmail(), done] {
        // An expected without a value type starts as a success, so only the failing branches below
        // assign to it.
        std::expected<void, GroupsFailure> outcome;
        auto staff = loadStaffRecord(*backend, profile, email);
        if (!staff) {
            // The order matters: the staff record, the group id and the database are all checked
            // before a reference to the group is built.
            outcome = std::unexpected(staff.error());
        } else if (!isSafeID(groupID) || !backend->tenantDatabase()) {
            outcome = std::unexpected(unavailable());
        } else {
            const auto staffReference = staff->first;
            const auto groupReference = backend->document("groepen", groupID);
            const auto tenant = backend->tenant();
            // The body's own failure is kept apart from the transaction's, which only says it ended.
            std::optional<GroupsFailure> failed;
            auto committed = backend->tenantDatabase()->runTransaction(
                [&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
                    // The store may run the body again when a record changed meanwhile. Without
                    // the reset, a refusal from an earlier attempt would be reported for a later
                    // one that failed for another reason.
                    failed.reset();
                    auto updated =
                        updateMembership(transaction, staffReference, groupReference, tenant, email, selected);
                    if (updated) return {};
                    failed = std::move(updated).error();
                    // This error only makes the transaction stop without writing; the reason shown
                    // to the user is the one kept in failed.
                    return std::unexpected(BackendError(CloudBackend::Service::firestore,
                                                        CloudBackend::StatusCode::failedPrecondition,
                                                        "membership not updated"));
                });
            // If the body refused, its reason is used; if the commit itself failed, failed is
            // empty and the transaction's error is translated.
            if (!committed) outcome = std::unexpected(failed ? *failed : failureOf(committed.error()));
        }
        onMainThread(guard, [outcome, groupID, selected, done](GroupsModel& model) {
            if (!outcome) {
                model.error_ = model.failureText(outcome.error());
                model.selectionBusy_ = false;
                Q_EMIT model.changed();
                if (done) done();
                return;
            }
            // The tick follows the saved state only now, after the commit. The set ignores an id
            // that is already there, so repeating a tick does no harm.
            if (selected) model.selectedGroupIDs_.insert(groupID);
            else model.selectedGroupIDs_.erase(groupID);
            model.memberGroupIDs_.assign(model.selectedGroupIDs_.begin(), model.selectedGroupIDs_.end());
            // The cache was filled with the groups from before the change. If it stayed,
            // loadHomeGroupsThen would answer from it and a newly ticked group could be missing;
            // empty, it makes the load ask the store for the new ids.
            model.schoolGroups_.clear();
            Q_EMIT model.changed();
            // selectionBusy_ is released only when the reload has answered, so the next tick
            // cannot start while the home groups are still being replaced. done is called even if
            // the model is gone by then.
            model.loadHomeGroups([guard = QPointer(&model), done] {
                if (guard) {
                    guard->selectionBusy_ = false;
                    Q_EMIT guard->changed();
                }
                if (done) done();
            });
        });
    });
}

} // namespace Korvane
