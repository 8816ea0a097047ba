// How a lesson group being edited loads its choices, checks its form and is saved.

#include "Korvane/Groups/LessonGroupEditorModel.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QDate>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// The result points into the record and is null when the key is absent, so it may be used only
// while that record lives and stays unchanged.
const AnyValue* member(const GroupRecord& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &found->second;
}

// Reduces a reference path to its document ID: "scholen/abc" gives "abc", and a path without a
// slash comes back whole.
std::string lastSegment(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using People = std::vector<LessonGroupEditorModel::Person>;

// Records without a string "id" are left out, since everything later matches people by that ID.
People people(const std::vector<GroupRecord>& records)
{
    People out;
    for (const auto& record : records) {
        const auto* id = member(record, "id");
        if (id && id->stringValue()) out.push_back({*id->stringValue(), personName(record)});
    }
    return out;
}

// The sort is stable, so people whose names compare equal keep the order they arrived in.
void byName(People& list)
{
    std::ranges::stable_sort(list, [](const auto& a, const auto& b) { return precedesAsName(a.name, b.name); });
}

// Hands its result straight back instead of through a callback, so load() and
// loadHomeGroupStudents() call it inside inBackground. An error is passed on unchanged; an empty
// answer is an empty list, not an error.
std::expected<std::vector<GroupRecord>, BackendError> run(const CloudBackend::Query& query)
{
    auto snapshot = query.get(Source::server);
    if (!snapshot) return std::unexpected(snapshot.error());
    std::vector<GroupRecord> records;
    for (const auto& document : snapshot->documents) records.push_back(GroupsModel::documentRecord(document));
    return records;
}

} // namespace

std::string_view LessonGroupEditorModel::rawValue(Purpose purpose)
{
    return purpose == Purpose::loginCode ? "inlogcode" : "leerlingen";
}

// The reverse of rawValue(); text other than the two known words gives no purpose.
std::optional<LessonGroupEditorModel::Purpose> LessonGroupEditorModel::purpose(std::string_view rawValue)
{
    if (rawValue == "leerlingen") return Purpose::students;
    if (rawValue == "inlogcode") return Purpose::loginCode;
    return std::nullopt;
}

std::chrono::year_month_day LessonGroupEditorModel::currentDate()
{
    // The local calendar day.
    const auto today = QDate::currentDate();
    return std::chrono::year_month_day{std::chrono::year(today.year()), std::chrono::month(static_cast<unsigned>(today.month())),
                                       std::chrono::day(static_cast<unsigned>(today.day()))};
}

LessonGroupEditorModel::LessonGroupEditorModel(GroupsModel& groups, std::optional<GroupEntry> existing,
                                               std::chrono::year_month_day today, QObject* parent)
    : QObject(parent), groups_(&groups), backend_(groups.backend()), context_(groups.context()),
      existing_(std::move(existing)), isSchool_(groups.edition().isSchool())
{
    // A new group reads its fields from this empty record, so the lookups below need no separate
    // branch and simply fall through to their defaults.
    const GroupRecord none;
    const auto& data = existing_ ? existing_->data : none;
    // A new group gets its ID here rather than in save(), so trying again after a failed save
    // writes under the same ID.
    id_ = existing_ ? existing_->group.id : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    if (existing_) syncSource_ = GroupsModel::originLabel(*existing_);
    const auto* order = member(data, "order");
    // A boolean stored as the order does not count as a number and leads to the fallback.
    const auto number = order && order->kind() != AnyValue::Kind::Bool ? order->numberValue() : std::nullopt;
    // The finite check and the 9e15 bound keep the cast within the range of int64; a stored 2.7
    // becomes 2. Without a usable number the group goes to the end: with four lesson groups
    // present it gets 4.
    order_ = number && std::isfinite(*number) && std::abs(*number) < 9e15 ? static_cast<std::int64_t>(*number)
                                                                           : static_cast<std::int64_t>(groups.lessonGroups().size());
    if (const auto* name = member(data, "naam"); name && name->stringValue()) name_ = *name->stringValue();
    const auto* year = member(data, "schooljaar");
    // An empty stored school year counts as missing and is replaced by the one derived from today.
    schoolYear_ = year && year->stringValue() && !year->stringValue()->empty() ? *year->stringValue() : schoolYearText(today);
    // An existing group without a readable flag counts as having a login code. A new one starts
    // with it on outside schools and off in schools, where choosePurpose() decides.
    if (existing_) {
        const auto* flag = member(data, "inlogcode");
        loginCode_ = flag && flag->boolValue() ? *flag->boolValue() : true;
    } else {
        loginCode_ = !isSchool_;
    }
    // A missing or empty teacher list falls back to the user's own profile, because saveDisabled()
    // refuses a group without teachers.
    if (auto ids = referenceIDs(member(data, "medewerkers")); ids && !ids->empty()) teacherIDs_.insert(ids->begin(), ids->end());
    else if (auto own = groups.profileID()) teacherIDs_.insert(*own);
}

// The text is kept as typed; save() trims it.
void LessonGroupEditorModel::setName(std::string name)
{
    name_ = std::move(name);
    Q_EMIT changed();
}

void LessonGroupEditorModel::setSchoolYear(std::string year)
{
    schoolYear_ = std::move(year);
    Q_EMIT changed();
}

void LessonGroupEditorModel::setOrder(std::int64_t order)
{
    order_ = order;
    Q_EMIT changed();
}

void LessonGroupEditorModel::setLoginCode(bool on)
{
    loginCode_ = on;
    Q_EMIT changed();
}

// The last teacher may be taken off here, but saving then stays disabled until another is chosen.
void LessonGroupEditorModel::setTeacher(const std::string& id, bool chosen)
{
    if (chosen) teacherIDs_.insert(id);
    else teacherIDs_.erase(id);
    Q_EMIT changed();
}

// Choosing the login code empties the picked pupils, and switching back to students does not bring
// them back.
void LessonGroupEditorModel::choosePurpose(Purpose purpose)
{
    purpose_ = purpose;
    loginCode_ = purpose == Purpose::loginCode;
    if (loginCode_) selectedStudents_.clear();
    Q_EMIT changed();
}

// Any entry with the same ID is removed first, so selecting a pupil twice leaves one entry,
// holding the newest name.
void LessonGroupEditorModel::setStudent(const Person& person, bool selected)
{
    std::erase_if(selectedStudents_, [&](const Person& chosen) { return chosen.id == person.id; });
    if (selected) selectedStudents_.push_back(person);
    byName(selectedStudents_);
    Q_EMIT changed();
}

// Acts as one switch for the home group: with two of its three pupils chosen, all three become
// chosen; with all three chosen, all three are removed. Chosen pupils from other home groups stay.
void LessonGroupEditorModel::toggleHomeGroupStudents()
{
    const auto chosen = selectedStudentIDs();
    // Decided once before the loop, as each setStudent() call changes the selection this is based
    // on.
    const bool all = !homeGroupStudents_.empty() &&
                     std::ranges::all_of(homeGroupStudents_, [&](const Person& pupil) { return chosen.contains(pupil.id); });
    // Loops over a copy because setStudent() emits changed() on every pass, and a listener could
    // alter homeGroupStudents_ meanwhile.
    for (const auto& pupil : std::vector<Person>(homeGroupStudents_)) setStudent(pupil, !all);
}

// An existing group's own school reference goes before the school of the session. The result can
// be empty, which load() and save() both check.
std::optional<std::string> LessonGroupEditorModel::groupSchoolID() const
{
    if (existing_)
        if (const auto* school = member(existing_->data, "school"); school && school->referenceValue())
            return lastSegment(school->referenceValue()->path);
    return context_.session.schoolID;
}

std::set<std::string> LessonGroupEditorModel::selectedStudentIDs() const
{
    std::set<std::string> ids;
    for (const auto& pupil : selectedStudents_) ids.insert(pupil.id);
    return ids;
}

// In schools a new group needs a purpose first. Saving also waits there for a successful load,
// because save() writes the whole pupil list and would drop members that load() had not yet filled
// in.
bool LessonGroupEditorModel::saveDisabled() const
{
    if (isSchool_ && !existing_ && !purpose_) return true;
    if (isBlankField(name_) || isBlankField(schoolYear_) || teacherIDs_.empty() || saving_) return true;
    return isSchool_ && (loading_ || loadFailed_);
}

// Fetches teachers, home groups and current members in that order, stopping at the first failure.
// With nothing to load, done is called at once and loading_ is never set; done may be empty.
void LessonGroupEditorModel::load(std::function<void()> done)
{
    const auto school = groupSchoolID();
    if (!isSchool_ || !school || !GroupsModel::isSafeID(*school)) {
        if (done) done();
        return;
    }
    loading_ = true;
    loadFailed_ = false;
    Q_EMIT changed();
    std::vector<std::string> members;
    if (existing_) members = referenceIDs(member(existing_->data, "leerlingen")).value_or(std::vector<std::string>{});
    // The worker gets copies of everything it reads, so it leaves the model alone and changes it
    // only through callbacks on the main thread.
    inBackground([guard = QPointer(this), backend = backend_, school = *school, wanted = teacherIDs_, members, done] {
        // Each list is shown as soon as its step is reached; a failure keeps the lists set before it.
        const auto publish = [guard](auto apply) {
            onMainThread(guard, [apply = std::move(apply)](LessonGroupEditorModel& model) mutable {
                apply(model);
                Q_EMIT model.changed();
            });
        };
        const AnyValue schoolReference(backend->document("scholen", school).value());
        // Run on the spot as a lambda so that every early return still reaches the closing step
        // below, which ends the loading state.
        const bool failed = [&] {
            auto staff = run(GroupsModel::publishedQuery(*backend, "medewerkers")
                                 .where("alleVestigingen", FilterOperator::arrayContains, schoolReference));
            if (!staff) return true;
            auto teachers = people(*staff);
            // Chosen teachers the school's query did not return are fetched by ID, so they stay
            // visible in the list. With a and b chosen and only a returned, just b is fetched.
            std::vector<std::string> missing;
            for (const auto& id : wanted)
                if (std::ranges::none_of(teachers, [&](const Person& person) { return person.id == id; }))
                    missing.push_back(id);
            if (!missing.empty()) {
                auto others = backend->fetchDocuments("medewerkers", missing);
                if (!others) return true;
                for (auto& person : people(*others))
                    teachers.push_back(std::move(person));
            }
            byName(teachers);
            publish([teachers = std::move(teachers)](LessonGroupEditorModel& model) { model.teachers_ = teachers; });
            auto groups = run(GroupsModel::publishedQuery(*backend, "groepen")
                                  .where("school", FilterOperator::equal, schoolReference));
            if (!groups) return true;
            // Only an explicit false hides a home group; one with no isActive value stays.
            std::erase_if(*groups, [](const GroupRecord& record) {
                const auto* active = member(record, "isActive");
                return active && active->boolValue() == false;
            });
            std::ranges::stable_sort(*groups, [](const GroupRecord& a, const GroupRecord& b) {
                const auto orderOf = [](const GroupRecord& record) {
                    const auto* order = member(record, "order");
                    const auto number = order && order->kind() != AnyValue::Kind::Bool ? order->numberValue() : std::nullopt;
                    // A home group without a usable order sorts as 0, and equal orders keep the
                    // order of the query.
                    return number.value_or(0.0);
                };
                return orderOf(a) < orderOf(b);
            });
            People homes;
            for (const auto& record : *groups) {
                const auto* name = member(record, "naam");
                homes.push_back({*member(record, "id")->stringValue(), name && name->stringValue() ? *name->stringValue() : std::string()});
            }
            publish([homes = std::move(homes)](LessonGroupEditorModel& model) { model.homeGroups_ = homes; });
            auto pupils = backend->fetchDocuments("leerlingen", members);
            if (!pupils) return true;
            auto chosen = people(*pupils);
            byName(chosen);
            // Members without a returned record are remembered by ID, so that saving does not
            // remove them. With members p1, p2 and p3 and records for p1 and p3, this holds p2 and
            // save() appends it after the chosen pupils.
            std::vector<std::string> unloaded;
            for (const auto& id : members)
                if (std::ranges::none_of(*pupils, [&](const GroupRecord& record) {
                        const auto* found = member(record, "id");
                        return found && found->stringValue() && *found->stringValue() == id;
                    }))
                    unloaded.push_back(id);
            // Both lists are set in one step, so no listener sees the chosen pupils without the
            // matching leftover IDs.
            publish([chosen = std::move(chosen), unloaded = std::move(unloaded)](LessonGroupEditorModel& model) {
                model.selectedStudents_ = chosen;
                model.unloadedStudentIDs_ = unloaded;
            });
            return false;
        }();
        // The failure flag is set before loading_ ends and changed() is emitted, so listeners
        // never see a failed load as a finished one.
        onMainThread(guard, [failed, done](LessonGroupEditorModel& model) {
            model.loadFailed_ = failed;
            model.loading_ = false;
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

// Choosing the same home group again does not reload it; choosing none empties the pupil list.
void LessonGroupEditorModel::setHomeGroup(std::optional<std::string> id)
{
    if (homeGroup_ == id) return;
    homeGroup_ = std::move(id);
    Q_EMIT changed();
    loadHomeGroupStudents();
}

// The old pupils go before the request starts, so toggleHomeGroupStudents() cannot act on the
// previous home group while the new one loads. After a failure the list stays empty and error_
// holds the text.
void LessonGroupEditorModel::loadHomeGroupStudents()
{
    homeGroupStudents_.clear();
    Q_EMIT changed();
    if (!homeGroup_ || !GroupsModel::isSafeID(*homeGroup_)) return;
    inBackground([guard = QPointer(this), backend = backend_, group = *homeGroup_,
                  text = groups_ ? groups_->text("BEWERK_LESGROEP_DIALOG.MEMBERS.LOAD_ERROR") : std::string()] {
        auto pupils =
            run(GroupsModel::publishedQuery(*backend, "leerlingen")
                    .where("stamgroep", FilterOperator::equal, AnyValue(backend->document("groepen", group).value())));
        onMainThread(guard, [pupils = std::move(pupils), group, text](LessonGroupEditorModel& model) {
            // An answer for a home group no longer chosen is dropped.
            if (model.homeGroup_ != group) return;
            if (!pupils) {
                model.error_ = text;
            } else {
                model.homeGroupStudents_ = people(*pupils);
                byName(model.homeGroupStudents_);
            }
            Q_EMIT model.changed();
        });
    });
}

// Unlike in load(), done is called without a check and must be set. It receives false when the
// form may not be saved or the write fails.
void LessonGroupEditorModel::save(std::function<void(bool)> done)
{
    const auto school = groupSchoolID();
    if (saveDisabled() || !school || !GroupsModel::isSafeID(*school)) {
        done(false);
        return;
    }
    // From here saveDisabled() is true, so a second save() during the write ends at once with
    // false.
    saving_ = true;
    Q_EMIT changed();
    const auto reference = [this](std::string_view collection, const std::string& id) {
        return AnyValue(backend_->document(collection, id).value());
    };
    FlamelinkStore::Fields fields;
    const auto status = existing_ ? GroupsModel::publicationStatus(*existing_) : std::string("publish");
    // An existing group with an origin label gets only its order and login code written; name,
    // year, teachers and pupils stay out of the update.
    const bool synced = syncSource_ && existing_;
    if (synced) {
        fields = {{"order", order_}, {"inlogcode", loginCode_}};
    } else {
        std::vector<std::string> pupils;
        // Outside schools load() fetches no members, so the stored references are written back
        // instead of the empty selection.
        if (isSchool_) {
            for (const auto& pupil : selectedStudents_) pupils.push_back(pupil.id);
            // Members whose record was not found are kept, after the ones shown.
            pupils.insert(pupils.end(), unloadedStudentIDs_.begin(), unloadedStudentIDs_.end());
        } else if (existing_) {
            pupils = referenceIDs(member(existing_->data, "leerlingen")).value_or(std::vector<std::string>{});
        }
        AnyValue::Array pupilList, teacherList;
        for (const auto& id : pupils)
            if (GroupsModel::isSafeID(id)) pupilList.push_back(reference("leerlingen", id));
        for (const auto& id : teacherIDs_)
            if (GroupsModel::isSafeID(id)) teacherList.push_back(reference("medewerkers", id));
        fields = {{"id", id_},
                  {"order", order_},
                  {"naam", trimmedField(name_)},
                  {"schooljaar", trimmedField(schoolYear_)},
                  {"school", reference("scholen", *school)},
                  {"inlogcode", isSchool_ ? loginCode_ : true},
                  {"leerlingen", AnyValue(std::move(pupilList))},
                  {"medewerkers", AnyValue(std::move(teacherList))}};
        // Only a new group starts with an empty accounts list; an update leaves the field out of
        // what it sends.
        if (!existing_) fields.emplace("accounts", AnyValue(AnyValue::Array{}));
    }
    inBackground([guard = QPointer(this), uid = context_.uid, tenant = context_.tenant.tenant, databases = backend_->databases(),
                  id = id_, fields = std::move(fields), status, synced, creating = !existing_, done] {
        FlamelinkStore store(uid, tenant, databases);
        std::expected<void, BackendError> written;
        if (synced) written = store.updateFields("lesgroepen", id, fields, status);
        else if (creating) written = store.createDocument("lesgroepen", id, fields, "publish");
        else written = store.updateDocument("lesgroepen", id, fields, status);
        // saving_ is cleared before changed() and done run, so both find the form ready for
        // another save. On failure the message is already in error_ by then.
        onMainThread(guard, [written, done](LessonGroupEditorModel& model) {
            if (!written) model.error_ = userMessage(written.error());
            model.saving_ = false;
            Q_EMIT model.changed();
            done(written.has_value());
        });
    });
}

} // namespace Korvane
