// How the group detail model loads a group's pupils and access, and saves its policies and access windows.

#include "Korvane/Groups/GroupDetailModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Records/GroupRecords.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cctype>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FieldPath;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// The result points into the record, so it must not outlive the record or a change to it. An
// absent key gives null, so callers test the pointer before they read the text.
const std::string* text(const GroupRecord& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : found->second.stringValue();
}

// The pupils of a lesson group are fetched by identifier and not through publishedQuery, so
// fetchStudents applies this test to them itself. A record without the meta map or without a text
// status counts as unpublished.
bool published(const GroupRecord& record)
{
    const auto meta = record.find("_fl_meta_");
    const auto* map = meta == record.end() ? nullptr : meta->second.mapValue();
    return map && text(*map, "status") && *text(*map, "status") == "publish";
}

} // namespace

std::optional<StudentRow> StudentRow::fromRecord(const GroupRecord& record)
{
    const auto* id = text(record, "id");
    if (!id) return std::nullopt;
    StudentRow row;
    row.id = *id;
    // "naam" is consulted only when "voornaam" is no text at all. An empty "voornaam" still wins
    // and leaves the first name empty.
    if (const auto* first = text(record, "voornaam")) row.firstName = *first;
    else if (const auto* name = text(record, "naam")) row.firstName = *name;
    // Empty parts are skipped before the blank is added, so no stray blank appears: "van der" and
    // "Berg" give "van der Berg", while an empty infix and "Berg" give "Berg".
    for (const auto* key : {"tussenvoegsel", "achternaam"}) {
        const auto* part = text(record, key);
        if (!part || part->empty()) continue;
        if (!row.lastName.empty()) row.lastName += ' ';
        row.lastName += *part;
    }
    if (const auto* email = text(record, "email")) {
        row.email = *email;
        // The parameter is an unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold for bytes above 127. The change works byte by byte, not by
        // whole UTF-8 characters.
        std::ranges::transform(row.email, row.email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // A missing key and a value that is no boolean both leave the pupil without an account.
    if (const auto account = record.find("heeftAccount"); account != record.end())
        row.hasAccount = account->second.boolValue().value_or(false);
    // Without the key the row keeps the default form, the same form formForTarget gives for an
    // unknown pupil.
    if (const auto policy = record.find("docentAiPolicy"); policy != record.end())
        row.policy = TeacherPolicyForm::fromPolicy(policy->second.mapValue());
    return row;
}

std::string StudentRow::fullName() const
{
    // The blank is added only between two filled parts, so a pupil with one name has none before
    // or after it.
    if (firstName.empty()) return lastName;
    if (lastName.empty()) return firstName;
    return firstName + " " + lastName;
}

GroupDetailModel::GroupDetailModel(GroupEntry entry, GroupsModel& groups, QObject* parent)
    : QObject(parent), entry_(std::move(entry)), groups_(&groups)
{
}

int StudentComparator::compare(const StudentRow& a, const StudentRow& b) const
{
    // References avoid copying the strings, since this runs for each comparison of a sort.
    const auto& left = field == Field::firstName ? a.firstName : field == Field::lastName ? a.lastName : a.email;
    const auto& right = field == Field::firstName ? b.firstName : field == Field::lastName ? b.lastName : b.email;
    int order = 0;
    // precedesAsName only answers whether one name comes before the other, so it is asked both
    // ways; two refusals mean a tie, which the next comparator may break. The plain branch
    // compares character codes, so there "Zoe" comes before "anna".
    if (asNames)
        order = precedesAsName(left, right) ? -1 : precedesAsName(right, left) ? 1 : 0;
    else
        order = left.compare(right) < 0 ? -1 : left == right ? 0 : 1;
    // Negating keeps a tie at 0. Descending order therefore still passes ties on to the next
    // comparator and leaves fully equal pupils in their given order, which reversing a sorted list
    // would not do.
    return ascending ? order : -order;
}

std::vector<StudentRow> sortedStudents(const std::vector<StudentRow>& students, const StudentSort& sort)
{
    // Sorting a copy leaves the caller's list in its loaded order, on which the order of ties
    // depends.
    auto sorted = students;
    // With the comparators last name, then first name, "Jan Bos" and "Anna Bos" tie on the first
    // and the second puts Anna ahead. An empty sort makes every pair equal, so the stable sort
    // returns the input order.
    std::ranges::stable_sort(sorted, [&sort](const StudentRow& a, const StudentRow& b) {
        for (const auto& comparator : sort)
            if (const int order = comparator.compare(a, b); order != 0) return order < 0;
        return false;
    });
    return sorted;
}

void GroupDetailModel::setStudentSort(StudentSort sort)
{
    // The signal is sent only for a real difference, so a view that writes the same value back
    // while handling changed() does not set off another round. The other setters follow the same
    // rule.
    if (studentSort_ == sort) return;
    studentSort_ = std::move(sort);
    Q_EMIT changed();
}

void GroupDetailModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void GroupDetailModel::setSessionForm(const TeacherPolicyForm& form)
{
    if (sessionForm_ == form) return;
    sessionForm_ = form;
    Q_EMIT changed();
}

void GroupDetailModel::setPolicyTarget(const std::string& target)
{
    // Choosing the current target again returns here, which keeps unsaved edits in policyForm_.
    // Only a real switch overwrites them with the stored form.
    if (policyTarget_ == target) return;
    policyTarget_ = target;
    policyForm_ = formForTarget(target);
    Q_EMIT changed();
}

void GroupDetailModel::setPolicyForm(const TeacherPolicyForm& form)
{
    if (policyForm_ == form) return;
    policyForm_ = form;
    Q_EMIT changed();
}

TeacherPolicyForm GroupDetailModel::formForTarget(std::string_view target) const
{
    // The group's form comes from teacherPolicy, the record's "docentAiPolicy", and not from
    // groupPolicy, which holds "aiPolicy" with the sessions and windows.
    if (target == groupTarget) return TeacherPolicyForm::fromPolicy(&accessContext_.teacherPolicy);
    // A target may be missing from the list, for instance before the first load or when a reload
    // no longer returns that pupil; it then gets the default form.
    const auto pupil = std::ranges::find(students_, target, &StudentRow::id);
    return pupil == students_.end() ? TeacherPolicyForm{} : pupil->policy;
}

int GroupDetailModel::configuredPolicyCount() const
{
    int count = formForTarget(groupTarget).restricts() ? 1 : 0;
    // For a lesson group the pupils' own policies are left out, even though their rows carry them.
    // A home group whose own policy restricts and which has three restricted pupils gives 4; a
    // lesson group with the same policies gives 1.
    if (entry_.group.kind == TeacherGroup::Kind::lesson) return count;
    return count + static_cast<int>(std::ranges::count_if(students_, [](const StudentRow& row) { return row.policy.restricts(); }));
}

std::chrono::system_clock::time_point GroupDetailModel::now() const
{
    // groups_ is a QPointer and turns null once the groups model is destroyed, hence the fallback
    // to the system clock. Otherwise the time comes from the groups' clock, so session checks
    // follow that clock.
    return groups_ ? groups_->clock()->wallNow() : std::chrono::system_clock::now();
}

TeacherPolicyForm GroupDetailModel::sessionFormOf(const GroupRecord& accessRecord)
{
    // Used both on the loaded groupPolicy and on the record an access action returns, so the two
    // paths derive the session form alike.
    return TeacherPolicyForm::fromPolicy(mapAt(accessRecord, {"availability", "activeSession", "restrictions"}));
}

// Blocks on several reads in turn, so load runs it in the background. It is static and works only
// on its arguments, which keeps it away from the model's main-thread state. Any failed read fails
// the whole context; no partly filled one is returned.
std::expected<GroupAccessContext, BackendError> GroupDetailModel::loadAccessContext(const GroupsBackend& backend,
                                                                                     const TeacherGroup& group,
                                                                                     const GroupRecord& tenantRecord)
{
    const auto database = backend.tenantDatabase();
    if (!database) return std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
    const auto collection = group.kind == TeacherGroup::Kind::home ? "groepen" : "lesgroepen";
    auto snapshot = database->document(std::string(collection) + "/" + group.id).get(Source::server);
    if (!snapshot) return std::unexpected(snapshot.error());
    // `record` points into `plain`, so `plain` has to stay alive for as long as the policies are
    // being copied out.
    const auto plain = GroupsModel::plainValue(AnyValue(GroupsModel::documentRecord(*snapshot)));
    const auto* record = plain.mapValue();
    GroupAccessContext context;
    // Accepts a null map, so a record or school document that is no map needs no check at each
    // lookup; the policy concerned is then simply not set.
    const auto mapIn = [](const GroupRecord* map, std::string_view key) -> const GroupRecord* {
        if (!map) return nullptr;
        const auto found = map->find(key);
        return found == map->end() ? nullptr : found->second.mapValue();
    };
    if (const auto* policy = mapIn(record, "aiPolicy")) context.groupPolicy = *policy;
    if (const auto* policy = mapIn(record, "docentAiPolicy")) context.teacherPolicy = *policy;
    // The two cases differ: an absent key sets an empty record, while a present value that is no
    // map leaves tenantPolicy as GroupAccessContext initialises it.
    if (const auto found = tenantRecord.find("aiPolicy"); found == tenantRecord.end()) {
        context.tenantPolicy = GroupRecord{};
    } else {
        const auto value = GroupsModel::plainValue(found->second);
        if (const auto* map = value.mapValue()) context.tenantPolicy = *map;
    }
    // Without a record this is an empty iterator that may not be compared with anything. The
    // condition below therefore has to test `record` first.
    const auto school = record ? record->find("school") : GroupRecord::const_iterator{};
    if (record && school != record->end() && school->second.referenceValue()) {
        const auto& path = school->second.referenceValue()->path;
        // Takes the part after the last slash: in "scholen/abc" the slash is at 7, so the text
        // from 8 on is "abc". Without a slash, npos + 1 wraps to 0 and the whole path is the id.
        const auto id = path.substr(path.rfind('/') + 1);
        auto schoolSnapshot = database->document("scholen/" + id).get(Source::server);
        if (!schoolSnapshot) return std::unexpected(schoolSnapshot.error());
        const auto schoolPlain = GroupsModel::plainValue(AnyValue(schoolSnapshot->data()));
        if (const auto* policy = mapIn(schoolPlain.mapValue(), "aiPolicy")) context.schoolPolicy = *policy;
    }
    // At most one published document is read. When there is none, the limit fields of the context
    // keep their initial values, and that is no error.
    auto limits = GroupsModel::publishedQuery(backend, "limieten").limit(1).get(Source::server);
    if (!limits) return std::unexpected(limits.error());
    if (!limits->documents.empty()) {
        const auto fields = GroupsModel::plainValue(AnyValue(limits->documents.front().data()));
        const auto* map = fields.mapValue();
        const auto has = map ? map->find("heeftToegangsuren") : GroupRecord::const_iterator{};
        // The map is tested first because `has` is an empty iterator without one. An absent value
        // or one that is no boolean compares unequal to true, so access hours count only when they
        // are switched on explicitly.
        context.limitHasAccessHours = map && has != map->end() && has->second.boolValue() == true;
        if (const auto* hours = mapIn(map, "toegangsuren")) context.limitAccessHours = *hours;
    }
    return context;
}

std::string GroupDetailModel::errorText(const BackendError& error)
{
    // A refusal of the function is worded by the function itself, without the status prefix.
    using CloudBackend::StatusCode;
    const bool refused = error.code == StatusCode::invalidArgument || error.code == StatusCode::permissionDenied ||
                         error.code == StatusCode::failedPrecondition;
    // The service is checked as well as the code: a permissionDenied from a database read gets the
    // general wording, and so does a connection failure of the function, since neither carries a
    // message the function worded.
    if (error.service == CloudBackend::Service::functions && refused && !error.isConnectionFailure()) return error.message;
    return adminErrorMessage(errorInfo(error));
}

std::string GroupDetailModel::errorText(const AccessError& error)
{
    // The variant has two alternatives, so once this test fails the std::get below finds the
    // backend's error.
    if (const auto* own = std::get_if<ErrorInfo>(&error)) return adminErrorMessage(*own);
    return errorText(std::get<BackendError>(error));
}

void GroupDetailModel::callManageAiAccess(GroupRecord payload,
                                          std::function<void(std::expected<GroupRecord, AccessError>)> done)
{
    // Here `done` runs at once, inside the call; otherwise it runs later on the main thread. A
    // caller must be ready for both, so its own state has to be set before the call.
    if (!groups_) {
        done(std::unexpected(
            BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "no functions")));
        return;
    }
    // Overwrites any "tenantId" the caller put in the payload.
    payload["tenantId"] = groups_->context().tenant.tenant;
    // The background part works on captured values and does not touch the model, which may be
    // destroyed meanwhile. The guard is resolved on the main thread; if the model is gone, `done`
    // is not called.
    inBackground(
        [guard = QPointer(this), backend = groups_->backend(), payload = std::move(payload), done = std::move(done)] {
            auto reply = GroupsModel::call(*backend, "manageAiAccess", payload, 60);
            onMainThread(guard, [reply = std::move(reply), done](GroupDetailModel& model) {
                if (!reply) return done(std::unexpected(reply.error()));
                const auto found = reply->find("policy");
                // A call that succeeds but returns no "policy" map is reported as a failure, so
                // callers do not replace stored access with an empty record.
                if (found == reply->end() || !found->second.mapValue()) {
                    // The groups model can disappear while the call runs, so it is checked again
                    // here; the error then has an empty text.
                    const auto text =
                        model.groups_ ? model.groups_->text("ADMIN.TOEGANGSTIJDEN.SAVE_ERROR") : std::string();
                    return done(std::unexpected(ErrorInfo{std::string(groupsErrorDomain), 1, text}));
                }
                const auto plain = GroupsModel::plainValue(found->second);
                done(plain.mapValue() ? *plain.mapValue() : GroupRecord{});
            });
        });
}

void GroupDetailModel::manage(GroupRecord payload, std::function<void(GroupDetailModel&, const GroupRecord&)> apply,
                              std::function<void()> done)
{
    // A dropped operation still calls `done`, so a waiting caller is released, but sets neither
    // error nor notice. Being called back is therefore no proof that anything was saved.
    if (busy_ || !groups_) {
        if (done) done();
        return;
    }
    // Set before changed() is emitted, so a slot that reacts to the signal already sees the model
    // as busy and cannot start a second operation. The old banners go at the same moment.
    busy_ = true;
    error_.reset();
    notice_.reset();
    Q_EMIT changed();
    // The reply reaches only a living model, so `this` is safe here.
    callManageAiAccess(std::move(payload), [this, apply = std::move(apply),
                                            done = std::move(done)](std::expected<GroupRecord, AccessError> reply) {
        // `apply` runs before the one changed() below, so listeners see the new record, the banner
        // and the end of the busy state together. After a failure the stored policies stay
        // untouched.
        if (reply)
            apply(*this, *reply);
        else
            error_ = errorText(reply.error());
        busy_ = false;
        Q_EMIT changed();
        // Runs last, with busy_ already cleared, so the callback may start the next operation
        // without it being dropped.
        if (done) done();
    });
}

void GroupDetailModel::runAccessAction(GroupRecord payload, std::function<void()> done)
{
    // The target is always this model's group; both keys replace whatever the caller passed.
    payload["targetType"] = entry_.group.kind == TeacherGroup::Kind::lesson ? "lesgroep" : "groep";
    payload["targetId"] = entry_.group.id;
    manage(std::move(payload), [](GroupDetailModel& model, const GroupRecord& record) {
        // The reply replaces the whole access record rather than being merged into it. The session
        // form is then derived from it again, so edits made to that form during the call give way
        // to the returned restrictions.
        model.accessContext_.groupPolicy = record;
        model.sessionForm_ = sessionFormOf(record);
        if (model.groups_) model.notice_ = model.groups_->text("ADMIN.TOEGANGSTIJDEN.SESSION_UPDATED");
    }, std::move(done));
}

void GroupDetailModel::startSession(int durationMinutes, std::function<void()> done)
{
    // Decided from the access record this model holds, at the groups' current time. A session
    // whose end has passed gives no expiry, so the action is "start" again.
    const bool running = activeSessionExpiry(accessContext_.groupPolicy, now()).has_value();
    runAccessAction({{"action", running ? "extend" : "start"},
                     {"durationMinutes", durationMinutes},
                     {"restrictions", AnyValue(sessionForm_.restrictionsMap())}},
                    std::move(done));
}

void GroupDetailModel::scheduleWindow(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end,
                                      std::function<void()> done)
{
    // Converts to UTC text with milliseconds, so a moment at half past eight UTC ends in
    // "T08:30:00.000Z" whatever the computer's time zone. Anything finer than a millisecond is cut
    // off.
    const auto iso = [](std::chrono::system_clock::time_point moment) {
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
        return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
    };
    runAccessAction({{"action", "schedule"}, {"startAt", iso(start)}, {"endAt", iso(end)},
                     {"restrictions", AnyValue(sessionForm_.restrictionsMap())}},
                    std::move(done));
}

void GroupDetailModel::removeWindow(const std::string& windowId, std::function<void()> done)
{
    runAccessAction({{"action", "remove-window"}, {"windowId", windowId}}, std::move(done));
}

void GroupDetailModel::savePolicy(const TeacherPolicyForm& form, std::function<void()> done)
{
    // Copied because the teacher can pick another target while the call runs; the reply must be
    // stored under the target it was saved for.
    const auto target = policyTarget_;
    const bool group = target == groupTarget;
    GroupRecord payload{{"action", "update-policy"},
                        {"targetType", group ? (entry_.group.kind == TeacherGroup::Kind::lesson ? "lesgroep" : "groep") : "leerling"},
                        {"targetId", group ? entry_.group.id : target},
                        {"policy", AnyValue(form.policyMap())}};
    manage(std::move(payload), [target, group](GroupDetailModel& model, const GroupRecord& record) {
        if (group) {
            // A group's reply goes into teacherPolicy, unlike an access action's, which goes into
            // groupPolicy. A pupil's reply goes into the matching row and is dropped if a reload
            // has removed that pupil meanwhile.
            model.accessContext_.teacherPolicy = record;
        } else if (const auto pupil = std::ranges::find(model.students_, target, &StudentRow::id); pupil != model.students_.end()) {
            pupil->policy = TeacherPolicyForm::fromPolicy(&record);
        }
        // Uses the target selected now, which may differ from the saved one, so the form always
        // belongs to the target on display.
        model.policyForm_ = model.formForTarget(model.policyTarget_);
        if (model.groups_) model.notice_ = model.groups_->text("APP_MESSAGES.M_80E578CAF4CB");
    }, std::move(done));
}

void GroupDetailModel::setNotice(std::optional<std::string> notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT changed();
}

std::expected<std::vector<StudentRow>, BackendError> GroupDetailModel::fetchStudents(const GroupsBackend& backend,
                                                                                     const TeacherGroup& group)
{
    std::vector<StudentRow> rows;
    if (group.kind == TeacherGroup::Kind::home) {
        auto snapshot =
            GroupsModel::publishedQuery(backend, "leerlingen")
                .where("stamgroep", FilterOperator::equal, AnyValue(backend.document("groepen", group.id).value()))
                .get(Source::server);
        if (!snapshot) return std::unexpected(snapshot.error());
        // A document without a text "id" gives no row and is skipped without failing the read.
        for (const auto& document : snapshot->documents)
            if (auto row = StudentRow::fromRecord(GroupsModel::documentRecord(document))) rows.push_back(std::move(*row));
        return rows;
    }
    auto records = backend.fetchDocuments("leerlingen", group.studentIDs);
    if (!records) return std::unexpected(records.error());
    for (const auto& record : *records)
        if (published(record))
            if (auto row = StudentRow::fromRecord(record)) rows.push_back(std::move(*row));
    return rows;
}

std::vector<AnonymousAccount> GroupDetailModel::fetchAccounts(const GroupsBackend& backend, const GroupRecord& data)
{
    std::vector<AnonymousAccount> accounts;
    // A group record without "accounts" passes null here. No identifiers or no database gives an
    // empty list rather than an error, so missing accounts do not fail the load.
    const auto ids = referenceIDs(data.contains("accounts") ? &data.at("accounts") : nullptr);
    const auto database = backend.defaultDatabase();
    if (!ids || !database) return accounts;
    for (const auto& id : *ids) {
        // The identifier becomes part of a document path below, so one that isSafeID rejects is
        // skipped.
        if (!GroupsModel::isSafeID(id)) continue;
        auto snapshot = database->document("accounts/" + id).get();
        if (!snapshot || !snapshot->exists()) continue;
        const auto& fields = snapshot->data();
        accounts.push_back({id, text(fields, "displayName") ? *text(fields, "displayName") : std::string(),
                            text(fields, "email") ? *text(fields, "email") : std::string()});
    }
    // Accounts without a display name have an empty one and tie with each other; the stable sort
    // keeps those in the order of the references.
    std::ranges::stable_sort(accounts, [](const AnonymousAccount& a, const AnonymousAccount& b) {
        return precedesAsName(a.displayName, b.displayName);
    });
    return accounts;
}

void GroupDetailModel::load(std::function<void()> done)
{
    // `done` also runs when no load was started, so it can arrive while the earlier load is still
    // under way.
    if (loading_ || !groups_) {
        if (done) done();
        return;
    }
    loading_ = true;
    error_.reset();
    Q_EMIT changed();
    const bool school = groups_->edition().isSchool();
    // The entry, edition and tenant are read here on the main thread and captured as copies, so
    // the background reads use no member of the model.
    inBackground([guard = QPointer(this), backend = groups_->backend(), entry = entry_, done, school,
                  tenant = groups_->context().session.tenant] {
        auto students = fetchStudents(*backend, entry.group);
        // Unset means the accounts were not read, and the earlier list stays. An empty list means
        // they were read and none was found, which clears it.
        std::optional<std::vector<AnonymousAccount>> accounts;
        if (students && entry.group.kind == TeacherGroup::Kind::lesson && entry.group.hasLoginCode)
            accounts = fetchAccounts(*backend, entry.data);
        // A failed pupil read ends the reads of this load: no accounts, no access context.
        std::optional<std::expected<GroupAccessContext, BackendError>> access;
        // Three outcomes are kept apart: unset when not read, an error when a read failed, and
        // otherwise the context.
        if (school && students) access = loadAccessContext(*backend, entry.group, tenant);
        onMainThread(guard, [students = std::move(students), accounts = std::move(accounts), access = std::move(access),
                             done, school](GroupDetailModel& model) {
            if (students) model.students_ = *students;
            else model.error_ = userMessage(students.error());
            if (accounts) model.accounts_ = *accounts;
            if (access && *access) {
                model.accessContext_ = **access;
                model.sessionForm_ = sessionFormOf(model.accessContext_.groupPolicy);
            } else if (access && !model.error_) {
                // Access is read only after a successful pupil read, so an error already present
                // at this point was set by something else while the load ran; it is kept rather
                // than overwritten.
                model.error_ = userMessage(access->error());
            }
            // After a failure the form being edited stays as it was.
            if (!model.error_) model.policyForm_ = model.formForTarget(model.policyTarget_);
            // Cleared before changed() and `done`, so either may start a new load.
            model.loading_ = false;
            Q_EMIT model.changed();
            // Also after a failure: lessons, reports and chats have their own failure states.
            if (school) {
                model.startLessonListener();
                if (model.entry_.group.kind == TeacherGroup::Kind::home) model.loadReports();
                model.loadChats();
            }
            // Marks the end of the pupil, account and access reads only. The report and chat loads
            // above were started without a callback and may still be running.
            if (done) done();
        });
    });
}

} // namespace Korvane
