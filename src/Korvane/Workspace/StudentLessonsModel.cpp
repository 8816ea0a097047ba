// Decoding published lessons, listening to a pupil's lessons, and the cache that shares the model per account.

#include "Korvane/Workspace/StudentLessonsModel.h"

#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/ResourcePaths.h"

#include "DesktopCore/NaturalText.h"

#include <algorithm>
#include <utility>

namespace Korvane {

using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

// The result points into the map and is valid only while the map lives unchanged; null means the
// key is absent.
const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// The last segment of a reference's path, when it is a usable document id.
std::optional<std::string> referencedID(const AnyValue* value)
{
    // An absent value and one that is no reference both end as null here, so callers can pass the
    // result of member unchecked.
    const auto* reference = value ? value->referenceValue() : nullptr;
    if (!reference) return std::nullopt;
    // "groepen/3a" gives "3a"; a path without a slash is taken whole.
    const auto slash = reference->path.rfind('/');
    auto id = slash == std::string::npos ? reference->path : reference->path.substr(slash + 1);
    if (!CloudBackend::isValidPathSegmentID(id)) return std::nullopt;
    return id;
}

// Copies ids and fields out of the documents, so the items do not depend on the snapshot.
std::vector<LessonItem> decode(const std::vector<CloudBackend::DocumentSnapshot>& documents)
{
    std::vector<LessonItem> items;
    items.reserve(documents.size());
    for (const auto& document : documents) items.push_back({std::string(document.id()), document.data()});
    return items;
}

} // namespace

std::string LessonItem::name() const
{
    const auto* value = member(data, "naam");
    const auto* text = value ? value->stringValue() : nullptr;
    // A missing, empty or non-text name falls back to the record id, so the lesson still has
    // something to show and to sort by.
    return text && !text->empty() ? *text : recordID;
}

std::string LessonItem::description() const
{
    const auto* value = member(data, "beschrijving");
    const auto* text = value ? value->stringValue() : nullptr;
    return text ? *text : std::string();
}

// A lesson is digital unless its form says worksheet and expressly not digital. With "werkblad"
// true alone it is still digital, since "digitaal" counts as true when absent; with "werkblad"
// true and "digitaal" false it is not. "digitaal" false without "werkblad" also stays digital.
bool LessonItem::isDigital() const
{
    const auto* form = member(data, "lesvorm");
    const auto* map = form ? form->mapValue() : nullptr;
    if (!map) return true;
    const auto flag = [map](std::string_view key, bool absent) {
        const auto* value = member(*map, key);
        // A value that is not a boolean is treated like an absent one and takes the default.
        const auto boolean = value ? value->boolValue() : std::nullopt;
        return boolean.value_or(absent);
    };
    return !(flag("werkblad", false) && !flag("digitaal", true));
}

StudentLessonsModel::StudentLessonsModel(SignedInContext context, FlamelinkStore::DatabaseProvider databases, QObject* parent)
    : QObject(parent), context_(std::move(context)), databases_(std::move(databases))
{
}

StudentLessonsModel::~StudentLessonsModel()
{
    // Removal waits for a running callback, which only posts to the main thread.
    for (auto& listener : listeners_) listener.remove();
}

// Lists the groups whose lessons are listened to, home group first. The number of paths is also
// the number of answers applySnapshot waits for, so a duplicate would count as an extra group.
std::vector<std::string> StudentLessonsModel::groupPaths(const SignedInContext& context)
{
    std::vector<std::string> paths;
    const auto add = [&paths](std::string path) {
        // Compared as whole paths: "groepen/3a" from the profile and again from the memberships is
        // kept once, while "lesgroepen/3a" is another group and stays.
        if (std::ranges::find(paths, path) == paths.end()) paths.push_back(std::move(path));
    };
    const auto& session = context.session;
    if (session.profile && !session.profile->empty()) {
        auto home = referencedID(member(*session.profile, "groep"));
        // The second field is tried only when the first gives no usable id.
        if (!home) home = referencedID(member(*session.profile, "stamgroep"));
        if (home) add("groepen/" + *home);
    }
    // Ids become document paths: one that is no plain segment is never queried.
    for (const auto& id : session.memberGroupIDs)
        if (CloudBackend::isValidPathSegmentID(id)) add("groepen/" + id);
    for (const auto& id : session.lessonGroupIDs)
        if (CloudBackend::isValidPathSegmentID(id)) add("lesgroepen/" + id);
    return paths;
}

// The caller owns the set of taken ids, so one set can span several calls. Digital is tested
// first: a worksheet copy must not claim the id and push out a digital one met later.
std::vector<LessonItem> StudentLessonsModel::uniqueDigitalLessons(const std::vector<LessonItem>& items,
                                                                  std::set<std::string>& taken)
{
    std::vector<LessonItem> kept;
    for (const auto& item : items)
        if (item.isDigital() && taken.insert(item.recordID).second) kept.push_back(item);
    return kept;
}

void StudentLessonsModel::sortByName(std::vector<LessonItem>& items)
{
    // The sort is stable, so lessons with equal names keep the order they came in.
    DesktopCore::NaturalOrder().stableSort(items, [](const LessonItem& item) { return item.name(); });
}

void StudentLessonsModel::startListening()
{
    // A second call would add another listener per group.
    if (started_) return;
    started_ = true;
    const auto paths = groupPaths(context_);
    // Without groups no answer will ever arrive, so loading has to be ended here.
    if (paths.empty()) return setLoading(false);
    std::optional<FlamelinkStore> store;
    if (databases_) store.emplace(context_.uid, context_.tenant.tenant, databases_);
    // A missing provider is turned into an ordinary error, so it takes the same path below as a
    // database that cannot be opened.
    const auto database = store ? store->database("lessen")
                                : std::expected<std::shared_ptr<CloudBackend::Firestore>, CloudBackend::BackendError>(
                                      std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                                                                 CloudBackend::StatusCode::unavailable,
                                                                                 "no database")));
    // The store is dereferenced only when the database was found, which implies that the store
    // exists.
    const auto base = database ? store->query("lessen") : std::unexpected(database.error());
    const QPointer<StudentLessonsModel> guard(this);
    for (const auto& path : paths) {
        if (!base) {
            // The failure is applied for each group within this call, so the signals go out before
            // startListening returns. Someone connecting afterwards has to read the state instead
            // of waiting for a signal.
            applySnapshot(path, paths.size(), std::unexpected(base.error().description()));
            continue;
        }
        const auto group = (*database)->document(path).value();
        // Each group has its own listener, so a lesson shared with two of the pupil's groups
        // arrives twice and is reduced to one in applySnapshot.
        listeners_.push_back(base->where("gedeeldMetGroepen", FilterOperator::arrayContains, AnyValue(group))
                                 .addSnapshotListener(
                                     [guard, path, count = paths.size()](const CloudBackend::QuerySnapshot& snapshot) {
                                         // Decoding happens in the callback itself, and only
                                         // finished items travel to the main thread. The callback
                                         // touches no member of the model, which is changed on the
                                         // main thread alone.
                                         onMainThread(guard, [path, count, items = decode(snapshot.documents)](
                                                                 StudentLessonsModel& model) mutable {
                                             model.applySnapshot(path, count, std::move(items));
                                         });
                                     },
                                     [guard, path, count = paths.size()](const CloudBackend::BackendError& error) {
                                         onMainThread(guard, [path, count, message = error.description()](
                                                                 StudentLessonsModel& model) {
                                             model.applySnapshot(path, count, std::unexpected(message));
                                         });
                                     }));
    }
}

// Takes the answer of one group and rebuilds the whole list from what each group last reported, so
// answers may come in any order and repeatedly.
void StudentLessonsModel::applySnapshot(const std::string& path, std::size_t pathCount, Result result)
{
    if (result) {
        // Replaces the group's earlier lessons as a whole, so one no longer shared with it
        // disappears.
        sources_.insert_or_assign(path, std::move(*result));
    } else {
        // Lessons the failed group gave before are dropped, while those of the other groups stay.
        // Only the first failure is signalled.
        sources_.erase(path);
        if (!failed_) {
            failed_ = true;
            Q_EMIT failedChanged();
        }
    }
    std::vector<LessonItem> merged;
    for (const auto& [source, items] : sources_) merged.insert(merged.end(), items.begin(), items.end());
    std::set<std::string> taken;
    auto kept = uniqueDigitalLessons(merged, taken);
    sortByName(kept);
    lessons_ = std::move(kept);
    Q_EMIT lessonsChanged();
    // Loading lasts until each group has answered or one has failed. With three groups, one answer
    // leaves 1 < 3 and still loading; one answer and one failure also leave 1 < 3 but end it;
    // three answers end it as well.
    setLoading(sources_.size() < pathCount ? !failed_ : false);
}

void StudentLessonsModel::setLoading(bool loading)
{
    if (loading == loading_) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

StudentLessonsCache& StudentLessonsCache::shared()
{
    // Kept to the very end: the models' queries run until the process ends.
    static auto* cache = new StudentLessonsCache;
    return *cache;
}

void StudentLessonsCache::signedOut()
{
    // The map is emptied first, so a model asked for from now on is a new one.
    auto models = std::exchange(models_, {});
    // The models give up their unique ownership and are deleted by the event loop, because code
    // further up the call stack may still be using a reference from model().
    for (auto& [key, model] : models) model.release()->deleteLater();
}

// The tenant is part of the key, so the same user in another tenant gets separate lessons.
std::string StudentLessonsCache::key(const SignedInContext& context) { return context.uid + "|" + context.tenant.tenant; }

// Creates the model and starts listening on the first request for an account; later requests
// return it as it is, and their context and databases are not used. The reference must not be kept
// past signedOut.
StudentLessonsModel& StudentLessonsCache::model(const SignedInContext& context, const FlamelinkStore::DatabaseProvider& databases)
{
    auto& slot = models_[key(context)];
    if (!slot) {
        slot = std::make_unique<StudentLessonsModel>(context, databases);
        slot->startListening();
    }
    return *slot;
}

} // namespace Korvane
