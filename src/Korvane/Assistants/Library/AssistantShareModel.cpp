// How a library item's sharing reads its recipients, loads the candidates and writes the sharing keys.

#include "Korvane/Assistants/Library/AssistantShareModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopAgent/Support/Hashing.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;
using DesktopCore::DocumentReference;

namespace {

// Loads with whom an item is shared and who could be chosen, tracks the choice, and writes it
// back. The choice is a set of document paths in chosen_, seeded from the record by load() and
// changed by setChosen(); the candidate lists only supply what is shown and the names. Background
// work gets copies of what it needs and returns through onMainThread(), where the model's fields
// are set and changed() is emitted. save() does nothing until load() has finished, and
// saveRecord() decides which keys are sent for a lesson, a pupil or staff.
const AnyValue* member(const AssistantShareModel::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

const std::string* textAt(const AssistantShareModel::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value ? value->stringValue() : nullptr;
}

// Keeps only each reference's path, so the database it was stored with is lost here;
// storedReferences() keeps the whole value. A missing key or a value that is no list gives an
// empty result.
std::vector<std::string> referencePaths(const AssistantShareModel::Map& record, std::string_view key)
{
    std::vector<std::string> out;
    const auto* list = member(record, key);
    if (!list || !list->arrayValue()) return out;
    for (const auto& element : *list->arrayValue())
        if (const auto* reference = element.referenceValue()) out.push_back(reference->path);
    return out;
}

// The stored references under `key`, kept as they are; anything else in the list is left out.
AnyValue::Array storedReferences(const AssistantShareModel::Map& record, std::string_view key)
{
    AnyValue::Array out;
    const auto* list = member(record, key);
    if (!list || !list->arrayValue()) return out;
    for (const auto& element : *list->arrayValue())
        if (element.referenceValue()) out.push_back(element);
    return out;
}

bool storedBoardWide(const AssistantShareModel::Map& record)
{
    const auto* value = member(record, "isBestuurBreedGedeeldMetMedewerkers");
    // An absent key or a value that is no boolean counts as false.
    return value && value->boolValue() == true;
}

// A path names a document only with a plain identifier after its collection.
bool plainPath(const std::string& path)
{
    const auto slash = path.find('/');
    // Everything after the first slash is tested as one identifier; a path without a slash fails.
    return slash != std::string::npos && CloudBackend::isValidPathSegmentID(path.substr(slash + 1));
}

} // namespace

AssistantShareModel::AssistantShareModel(Environment environment, AssistantItem item, QPointer<AssistantsModel> library, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), item_(std::move(item)), library_(std::move(library))
{
}

std::string AssistantShareModel::database() const
{
    // Firestore's default database is called "(default)", while the tenant is called "default".
    return environment_.context.tenant.tenant == "default" ? std::string("(default)") : environment_.context.tenant.tenant;
}

bool AssistantShareModel::isBoardAdmin() const
{
    const auto roles = environment_.context.roles();
    return std::ranges::find(roles, "badmin") != roles.end() || std::ranges::find(roles, "super") != roles.end();
}

void AssistantShareModel::setChosen(const std::string& path, bool on)
{
    // insert() and erase() report whether the set really changed, so repeating a choice emits
    // nothing.
    const bool changed = on ? chosen_.insert(path).second : chosen_.erase(path) > 0;
    // `this->` is needed because the local bool hides the signal of the same name.
    if (changed) Q_EMIT this->changed();
}

void AssistantShareModel::setBoardWide(bool on)
{
    // Setting the same value again returns before the signal, so a listener that writes the value
    // back cannot loop.
    if (boardWide_ == on) return;
    boardWide_ = on;
    Q_EMIT changed();
}

// An entry without an id gives no target. A missing name falls back to the id: {"id": "g1"} with
// "groepen" becomes path "groepen/g1", name "g1".
std::optional<AssistantShareModel::Target> AssistantShareModel::recipientTarget(const Map& entry, const std::string& collection)
{
    const auto* id = textAt(entry, "id");
    if (!id) return std::nullopt;
    const auto* name = textAt(entry, "name");
    return Target{*id, collection + "/" + *id, name ? *name : *id, {}};
}

AssistantShareModel::Target AssistantShareModel::colleagueTarget(const std::string& id, const Map& data)
{
    std::string name;
    // "naam" wins over the separate parts; these are joined with a space, so a lone "voornaam"
    // gives just that word. If the name ends up empty, the id stands in.
    if (const auto* full = textAt(data, "naam")) name = *full;
    else {
        for (const auto* key : {"voornaam", "achternaam"})
            if (const auto* part = textAt(data, key)) name += (name.empty() ? "" : " ") + *part;
    }
    if (name.empty()) name = id;
    std::string detail;
    // The departments become one line, joined by commas; entries that are not text are skipped.
    if (const auto* list = member(data, "afdelingen"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (const auto* text = entry.stringValue()) detail += (detail.empty() ? "" : ", ") + *text;
    return Target{id, "medewerkers/" + id, std::move(name), std::move(detail)};
}

void AssistantShareModel::load(std::function<void()> done)
{
    // Meant to run once per model, since group candidates are appended to their list. The stored
    // choice is in place before any candidate is fetched.
    const auto& record = item_.data;
    boardWide_ = storedBoardWide(record);
    for (const auto* key : {"gedeeldMetGroepen", "gedeeldMetMedewerkers", "gedeeldMetLeerlingen"})
        for (auto& path : referencePaths(record, key)) chosen_.insert(std::move(path));
    const QPointer<AssistantShareModel> guard(this);
    if (environment_.studentOnly) {
        // The closure holds copies and the guard rather than `this`, because the model may be
        // destroyed while the request runs.
        inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), id = item_.recordID, done] {
            auto reply = backend.manage("recipients", {{"id", AnyValue(id)}});
            onMainThread(guard, [reply = std::move(reply), done](AssistantShareModel& model) {
                if (!reply) {
                    model.error_ = friendlyErrorMessage(reply.error(), model.environment_.l10n ? *model.environment_.l10n : L10n::shared());
                } else {
                    const auto fill = [&](std::string_view key, const std::string& collection, std::vector<Target>& into) {
                        const auto* list = member(*reply, key);
                        if (!list || !list->arrayValue()) return;
                        for (const auto& entry : *list->arrayValue())
                            if (const auto* map = entry.mapValue())
                                if (auto target = recipientTarget(*map, collection)) into.push_back(std::move(*target));
                    };
                    // For a pupil, colleagues_ holds classmates, with paths under "leerlingen/";
                    // saveRecord() sorts by that prefix.
                    fill("students", "leerlingen", model.colleagues_);
                    fill("groups", "groepen", model.groups_);
                }
                // Cleared after a failure as well, because save() returns at once while it is set.
                model.loading_ = false;
                Q_EMIT model.changed();
                if (done) done();
            });
        });
        return;
    }
    const auto& session = environment_.context.session;
    const auto roles = environment_.context.roles();
    const bool admin = std::ranges::any_of(roles, [](const std::string& role) { return role == "admin" || role == "badmin" || role == "super"; });
    for (const auto& group : session.groups) {
        const auto* id = textAt(group, "id");
        if (!id) continue;
        // Staff without an admin role are offered only the groups they belong to.
        if (!admin && std::ranges::find(session.memberGroupIDs, *id) == session.memberGroupIDs.end()) continue;
        const auto* name = textAt(group, "naam");
        groups_.push_back({*id, "groepen/" + *id, name ? *name : *id, {}});
    }
    const auto* ownID = session.profile ? textAt(*session.profile, "id") : nullptr;
    // Colleagues are looked up by school, so without one there is no query. A lesson needs none
    // either, as its save writes the stored colleagues back. On this path `done` runs before
    // load() returns.
    if (!session.schoolID || item_.kind == AssistantItem::Kind::lesson) {
        loading_ = false;
        Q_EMIT changed();
        if (done) done();
        return;
    }
    // database(), the school and the user's own id are evaluated here, before the work starts, so
    // the background code reads nothing from the model.
    inBackground([guard, uid = environment_.context.uid, tenant = environment_.context.tenant.tenant, databases = environment_.databases,
                  school = DocumentReference{database(), "scholen/" + *session.schoolID}, own = ownID ? *ownID : std::string(), done] {
        std::vector<Target> found;
        FlamelinkStore store(uid, tenant, databases);
        if (auto query = store.query("medewerkers"))
            if (auto snapshot = query->where("alleVestigingen", CloudBackend::FilterOperator::arrayContains, AnyValue(school)).get())
                for (const auto& document : snapshot->documents)
                    if (document.id() != own) found.push_back(colleagueTarget(std::string(document.id()), document.data()));
        onMainThread(guard, [found = std::move(found), done](AssistantShareModel& model) mutable {
            QCollator collator;
            // Numeric mode puts "Klas 2" before "Klas 10"; the stable sort keeps the query's order
            // for names that compare equal.
            collator.setNumericMode(true);
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::ranges::stable_sort(found, [&](const Target& a, const Target& b) {
                return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
            });
            model.colleagues_ = std::move(found);
            model.loading_ = false;
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

// Builds the record from the current choice without changing the model; `now` is passed in, so the
// result depends only on the state and that argument.
AssistantShareModel::Map AssistantShareModel::saveRecord(DesktopCore::Timestamp now) const
{
    AnyValue::Array groups;
    AnyValue::Array colleagues;
    AnyValue::Array pupils;
    // The set keeps its paths in ascending order, which the lists keep.
    for (const auto& path : chosen_) {
        if (!plainPath(path)) continue;
        // References are rebuilt from the path and the current tenant's database.
        AnyValue reference(DocumentReference{database(), path});
        // Both kinds of group end up in one list. A path with any other prefix than those tested
        // here is dropped.
        if (path.starts_with("groepen/") || path.starts_with("lesgroepen/")) groups.push_back(std::move(reference));
        else if (path.starts_with("medewerkers/")) colleagues.push_back(std::move(reference));
        else if (path.starts_with("leerlingen/")) pupils.push_back(std::move(reference));
    }
    if (item_.kind == AssistantItem::Kind::lesson) {
        // A lesson is saved whole: new groups, its colleagues as stored, nothing else of the choice.
        Map record = item_.data;
        // A lesson read from its collection carries no "id"; the backend finds the lesson by it.
        record["id"] = AnyValue(item_.recordID);
        record["gedeeldMetGroepen"] = AnyValue(std::move(groups));
        record["gedeeldMetMedewerkers"] = AnyValue(storedReferences(item_.data, "gedeeldMetMedewerkers"));
        return record;
    }
    Map record{{"id", AnyValue(item_.recordID)}, {"gedeeldMetGroepen", AnyValue(std::move(groups))}};
    // Pupils send only the id, groups and pupils; names, time and message belong to the staff
    // record.
    if (environment_.studentOnly) {
        record["gedeeldMetLeerlingen"] = AnyValue(std::move(pupils));
        return record;
    }
    AnyValue::Array names;
    // Names follow the candidate lists, groups first, not the order of the paths. A chosen path
    // without a candidate is still written as a reference but adds no name.
    for (const auto* list : {&groups_, &colleagues_})
        for (const auto& target : *list)
            if (chosen_.contains(target.path)) names.emplace_back(target.name);
    record["gedeeldMetMedewerkers"] = AnyValue(std::move(colleagues));
    record["gedeeldMetNamen"] = AnyValue(std::move(names));
    // Other users send no such key at all, rather than a false one.
    if (isBoardAdmin()) record["isBestuurBreedGedeeldMetMedewerkers"] = AnyValue(boardWide_);
    std::set<std::string> stored;
    for (const auto* key : {"gedeeldMetMedewerkers", "gedeeldMetGroepen"})
        for (auto& path : referencePaths(item_.data, key)) stored.insert(std::move(path));
    // Compares with the references in the record as it was read. Stored {a, b} with chosen {a}
    // adds nothing, while chosen {a, c} does because of c; a removal alone therefore sends no new
    // time or message.
    const bool added = std::ranges::any_of(chosen_, [&](const std::string& path) { return !stored.contains(path); });
    if (added || boardWide_ != storedBoardWide(item_.data)) {
        record["gedeeldOp"] = AnyValue(now);
        record["gedeeldBericht"] = AnyValue(message);
    }
    return record;
}

void AssistantShareModel::save(std::function<void(bool)> done)
{
    // `done` is not called when the save is turned away here.
    if (saving_ || loading_) return;
    // Set before the signal, so that listeners already see the save running.
    saving_ = true;
    Q_EMIT changed();
    const QPointer<AssistantShareModel> guard(this);
    const bool lesson = item_.kind == AssistantItem::Kind::lesson;
    // The record is built here, in the capture, so changes to the choice during the save do not
    // reach it.
    inBackground([guard, library = library_, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                  record = saveRecord(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now())), status = item_.status(), done,
                  lesson] {
        // Starts out as success; the branches below replace it only with what the backend reports.
        std::expected<void, BackendError> saved;
        if (lesson) saved = backend.saveLesson(record, status);
        else if (auto reply = backend.manage("save", {{"record", AssistantBackend::decodeRecord(AnyValue(record))}, {"status", AnyValue(status)},
                                                      {"clearExpiry", AnyValue(false)}});
                 !reply)
            saved = std::unexpected(std::move(reply.error()));
        // Both ways of ending go through this: it clears saving_ before telling the caller. With
        // the model gone, `done` is not called.
        const auto finish = [guard, done](bool ok) {
            if (!guard) return;
            guard->saving_ = false;
            Q_EMIT guard->changed();
            if (done) done(ok);
        };
        // The library's notice and reload outlive the sheet; the sheet closes once the reload is in.
        auto reloading = std::make_shared<bool>(false);
        // `ok` is copied here because `saved` is moved into the next closure. This one has to be
        // queued first, since the other reads the flag it sets.
        onMainThread(library, [ok = saved.has_value(), lesson, reloading, finish](AssistantsModel& model) {
            if (!ok) return;
            *reloading = true;
            model.setNotice(model.text(lesson ? "ASSISTANTS.MESSAGES.ASSISTANT_SHARED" : "ASSISTANT_SHARE.SAVED"));
            model.reload([finish] { finish(true); });
        });
        onMainThread(guard, [saved = std::move(saved), reloading, finish](AssistantShareModel& model) {
            // After a started reload, its callback finishes the save. If the library is gone the
            // flag is still false, and a successful save finishes here instead; a failure also
            // ends here, with error_ set before changed() is emitted.
            if (saved && *reloading) return;
            if (!saved) model.error_ = friendlyErrorMessage(saved.error(), model.environment_.l10n ? *model.environment_.l10n : L10n::shared());
            finish(saved.has_value());
        });
    });
}

} // namespace Korvane

// Covers the same four members as the defaulted operator==, so equal targets hash equally, as
// unordered containers require. A member hashed here but left out of the comparison would break
// that.
std::size_t std::hash<Korvane::AssistantShareModel::Target>::operator()(
    const Korvane::AssistantShareModel::Target& target) const noexcept
{
    return DesktopAgent::Hashing::all(target.id, target.path, target.name, target.detail);
}
