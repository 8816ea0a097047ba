// The assistants library's data: listening for its records, reloading them and the account's favourites and orders.

#include "Korvane/Assistants/Library/AssistantsModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/AssistantTabs.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <QUuid>
#include <QTimeZone>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <future>
#include "AssistantsModelValues.h"

namespace Korvane {

using CloudBackend::BackendError;

using CloudBackend::FilterOperator;

using DesktopCore::AnyValue;

namespace {

// Builds a set from the stored list, so a repeated id counts once and its place is lost. That
// suits favourites and hidden items, which are only tested for membership; the orders use textList
// itself, as there the position matters.
std::set<std::string> textSet(const AnyValue* value)
{
    const auto list = textList(value);
    return {list.begin(), list.end()};
}

// Holds guarded pointers rather than owning ones: when a model is deleted elsewhere its entry
// stays but reads as null, so every user of the map tests the pointer before following it.
struct Registry {
    std::map<std::string, QPointer<AssistantsModel>> models;
};

// The static is built on the first call, so the map exists before any model is put in it.
Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

// The two answers of one reload. Each half carries its own failure, and applyReload uses the
// records only when both halves succeeded.
struct AssistantsModel::ReloadResult {
    std::expected<std::vector<Map>, BackendError> published;
    std::expected<std::vector<Map>, BackendError> review;
};

AssistantsModel::AssistantsModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    // The timer fires once per arming. schedulePoll arms it again only after a reload has ended,
    // so slow reloads cannot pile up behind a repeating timer.
    poll_.setSingleShot(true);
}

AssistantsModel::~AssistantsModel() { stop(); }

// Finds or makes the model for the account. A model found here keeps its context, edition and poll
// interval; only its clients, and the texts and language when given, are replaced.
AssistantsModel& AssistantsModel::shared(Environment environment)
{
    // The user and the tenant together form the key: user "u1" in tenant "t1" gives "u1|t1", so
    // the same user in a second tenant gets a separate model with its own lists.
    const auto key = environment.context.uid + "|" + environment.context.tenant.tenant;
    auto& models = registry().models;
    if (auto found = models.find(key); found != models.end() && found->second) {
        auto& model = *found->second;
        // The clients are replaced even by empty ones, while the texts and the language below
        // change only when the caller brings them. Listeners already running stay on the database
        // they were opened with until the next start().
        model.environment_.databases = std::move(environment.databases);
        model.environment_.functions = std::move(environment.functions);
        if (environment.l10n) model.environment_.l10n = environment.l10n;
        if (environment.language) model.environment_.language = std::move(environment.language);
        return model;
    }
    // An account's model lives as long as the application, which deletes it as it ends (the registry
    // only watches it, and goes with the other statics before a leak check would find it).
    auto* model = new AssistantsModel(std::move(environment), QCoreApplication::instance());
    // Assigns as well as inserts, because the key may still be present with a null pointer left by
    // a deleted model.
    models.insert_or_assign(key, QPointer<AssistantsModel>(model));
    return *model;
}

void AssistantsModel::signedOut()
{
    AssistantChatContext::clear();
    // The models stay for the rest of the run: signing in again as the same user and tenant finds
    // the last lists, and another account never reaches them, as its key differs.
    for (auto& [key, model] : registry().models)
        if (model) model->stop();
}

void AssistantsModel::discardAllForTesting()
{
    AssistantChatContext::clear();
    // The map is emptied before the models are stopped, so a later shared() makes fresh ones. The
    // deletion itself waits for the event loop, which is why each model is stopped here first.
    auto models = std::exchange(registry().models, {});
    for (auto& [key, model] : models) {
        if (!model) continue;
        model->stop();
        model->deleteLater();
    }
}

std::string AssistantsModel::text(std::string_view key) const
{
    return (environment_.l10n ? *environment_.l10n : L10n::shared()).text(key);
}

std::string AssistantsModel::failureText(const BackendError& error) const
{
    return friendlyErrorMessage(error, environment_.l10n ? *environment_.l10n : L10n::shared());
}

void AssistantsModel::setNotice(std::optional<std::string> notice)
{
    // An unchanged notice sends no signal, which spares the views a needless refresh; setError and
    // setBusy do the same.
    if (notice == notice_) return;
    notice_ = std::move(notice);
    Q_EMIT changed();
}

void AssistantsModel::setError(std::optional<std::string> error)
{
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void AssistantsModel::setBusy(bool busy)
{
    if (busy == busy_) return;
    busy_ = busy;
    Q_EMIT changed();
}

// Opens the tenant's database that holds the lessons. A failure becomes null, on which start()
// leaves the lesson listeners out and carries on with the rest.
std::shared_ptr<CloudBackend::Firestore> AssistantsModel::tenantDatabase() const
{
    const FlamelinkStore store(environment_.context.uid, environment_.context.tenant.tenant, environment_.databases);
    auto database = store.database("lessen");
    return database ? *database : nullptr;
}

void AssistantsModel::start()
{
    // Ends an earlier listening period first, so that calling start() twice does not leave two
    // sets of listeners. If period 4 is running, stop() makes it 5 and the line below makes it 6,
    // and callbacks that remember 4 no longer match.
    stop();
    listening_ = true;
    const auto period = ++listeningPeriod_;
    const QPointer<AssistantsModel> guard(this);
    const auto& uid = environment_.context.uid;
    // The uid is joined into a document path below, so it has to be one plain path segment; a
    // slash in it would address another document. With an unusable uid the account is not listened
    // to.
    if (environment_.databases && CloudBackend::isValidPathSegmentID(uid)) {
        if (const auto accounts = environment_.databases(std::nullopt))
            listeners_.push_back(accounts->document("accounts/" + uid).addSnapshotListener(
                [guard](const CloudBackend::DocumentSnapshot& snapshot) {
                    // Our own write's echo and a deleted document keep the copy as it is.
                    if (snapshot.metadata.hasPendingWrites || !snapshot.exists()) return;
                    // The snapshot's data is moved to the main thread before the model is touched,
                    // as the model's fields belong to that thread.
                    onMainThread(guard, [data = snapshot.data()](AssistantsModel& model) mutable { model.setAccount(std::move(data)); });
                },
                [](const BackendError&) {}));
    }
    if (lessonsAvailable()) {
        if (const auto database = tenantDatabase()) {
            // One listener per status, each filling its own bucket in applyLessons. The status is
            // copied into the callbacks, which outlive this loop.
            for (const std::string status : {"publish", "review"}) {
                const auto query = database->collection("lessen")
                                       .where("_fl_meta_.env", FilterOperator::equal, "production")
                                       .where("_fl_meta_.locale", FilterOperator::equal, environment_.context.tenant.tenant)
                                       .where("_fl_meta_.schema", FilterOperator::equal, "lessen")
                                       .where("_fl_meta_.createdBy", FilterOperator::equal, uid)
                                       .where("_fl_meta_.status", FilterOperator::equal, status);
                listeners_.push_back(query.addSnapshotListener(
                    [guard, status](const CloudBackend::QuerySnapshot& snapshot) {
                        std::vector<AssistantItem> items;
                        for (const auto& document : snapshot.documents)
                            items.push_back({AssistantItem::Kind::lesson, std::string(document.id()), document.data()});
                        onMainThread(guard, [status, items = std::move(items)](AssistantsModel& model) mutable {
                            model.applyLessons(status, std::move(items));
                        });
                    },
                    [guard, status](const BackendError&) {
                        // A failed query empties only its own status; the lessons of the other
                        // status stay listed.
                        onMainThread(guard, [status](AssistantsModel& model) { model.applyLessons(status, {}); });
                    }));
            }
        }
    }
    // Capabilities once per start, then the first reload at once and later ones an interval after
    // the previous one finished.
    loadCreationCapabilities([guard, period] {
        // If the model was stopped or restarted while the capabilities were being fetched, this
        // chain ends here. A restart has begun its own chain, and going on would leave two polling
        // side by side.
        if (!guard || guard->listeningPeriod_ != period) return;
        guard->reload([guard, period] {
            if (guard && guard->listeningPeriod_ == period) guard->schedulePoll(guard->environment_.pollInterval);
        });
    });
}

// Arms one poll. The wait counts from the end of the previous reload: with an interval of 30
// seconds and a reload that takes 4, reloads begin 34 seconds apart.
void AssistantsModel::schedulePoll(std::chrono::milliseconds delay)
{
    // Drops the connection of the previous round. Without this each round would add another, and
    // the third timeout would start three reloads.
    poll_.disconnect(this);
    const auto period = listeningPeriod_;
    connect(&poll_, &QTimer::timeout, this, [this, period] {
        if (listeningPeriod_ != period) return;
        const QPointer<AssistantsModel> guard(this);
        // reload() calls back on failure too, so one failed poll does not end the polling.
        reload([guard, period] {
            if (guard && guard->listeningPeriod_ == period) guard->schedulePoll(guard->environment_.pollInterval);
        });
    });
    poll_.start(delay);
}

// Ends the listening period and may be called repeatedly. The lists stay as they are, and a reload
// already under way may still replace them when its answers arrive.
void AssistantsModel::stop()
{
    for (auto& listener : listeners_) listener.remove();
    listeners_.clear();
    poll_.stop();
    // Only a running period is ended, so a second stop() leaves the number alone. Raising it makes
    // the pending callbacks of start() and schedulePoll() give up.
    if (listening_) ++listeningPeriod_;
    listening_ = false;
}

// Replaces the whole local copy of the account document and derives the roles from it again. The
// favourites, orders and collections need no such step, as they are read from the copy on each
// call.
void AssistantsModel::setAccount(Map account)
{
    account_ = std::move(account);
    // Roles come only from a list of maps: one entry of another type makes the whole list unreadable.
    std::vector<AssistantItem> roles;
    if (const auto* list = member(account_, "rollen"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue()) {
            const auto* map = entry.mapValue();
            if (!map) {
                roles.clear();
                break;
            }
            const auto* id = member(*map, "id");
            // An entry without a non-empty text id is skipped on its own; the roles around it are
            // kept.
            if (id && id->stringValue() && !id->stringValue()->empty())
                roles.push_back({AssistantItem::Kind::role, *id->stringValue(), *map});
        }
    roles_ = std::move(roles);
    // The cache is keyed by item address. Assigning the list frees the old items, and a new one
    // may land on the same address and be found under another item's text.
    foldedSearch_.clear();
    Q_EMIT changed();
}

void AssistantsModel::applyLessons(const std::string& status, std::vector<AssistantItem> items)
{
    // A snapshot may have been queued for the main thread before stop() ran; it is dropped here.
    if (!listening_) return;
    // Replaces one status and rebuilds the joined list from all buckets. With 3 published and 2 in
    // review there are 5 lessons; a new review answer of 1 makes 4. The map sorts its keys, so
    // "publish" comes before "review".
    lessonBuckets_[status] = std::move(items);
    std::vector<AssistantItem> all;
    for (const auto& [bucket, entries] : lessonBuckets_) all.insert(all.end(), entries.begin(), entries.end());
    lessons_ = std::move(all);
    foldedSearch_.clear();
    Q_EMIT changed();
}

void AssistantsModel::reload(Done done)
{
    // Numbers this reload. If 7 is still waiting when 8 starts, the answer to 7 finds the counter
    // at 8 and is dropped, whichever arrives first.
    const auto generation = ++reloadGeneration_;
    const QPointer<AssistantsModel> guard(this);
    const auto ordering = AssistantBackend::orderByDescending("_fl_meta_.createdDate");
    AnyValue::Array published{AssistantBackend::whereEqual("_fl_meta_.status", AnyValue("publish")), ordering};
    // Records in review are asked for with the creator as an extra condition, so the drafts are
    // the user's own.
    AnyValue::Array review{AssistantBackend::whereEqual("_fl_meta_.status", AnyValue("review")),
                           AssistantBackend::whereEqual("_fl_meta_.createdBy", AnyValue(environment_.context.uid)), ordering};
    // The task takes its own backend, filters and callback along, and reaches the model only
    // through the guard, as the model may be gone before the answers come.
    inBackground([guard, generation, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                  published = std::move(published), review = std::move(review), done = std::move(done)]() mutable {
        // Both lists are asked at once and applied together, so they always come from one pair of answers.
        auto pending = std::async(std::launch::async, [&backend, &review] { return backend.readList(review); });
        ReloadResult result{backend.readList(published), {}};
        // Waits for the second answer before the task ends; the asynchronous call refers to the
        // task's own backend and filter, which must live until then.
        result.review = pending.get();
        onMainThread(guard, [generation, result = std::move(result), done = std::move(done)](AssistantsModel& model) mutable {
            model.applyReload(generation, std::move(result));
            // Runs whether the answers were applied, dropped as outdated or failed. The polling
            // chain depends on this.
            if (done) done();
        });
    });
}

void AssistantsModel::applyReload(std::uint64_t generation, ReloadResult result)
{
    // An older reload that ends after a newer one has nothing newer to say.
    if (generation != reloadGeneration_) return;
    if (!result.published || !result.review) {
        // A failure is shown only while nothing has been loaded. Later polls that fail are silent
        // and leave the last lists on screen.
        if (!loaded_) {
            error_ = failureText(!result.published ? result.published.error() : result.review.error());
            // Counts as loaded although the lists are empty: the first attempt is over and the
            // error tells its outcome. The next good reload clears that error.
            loaded_ = true;
            Q_EMIT changed();
        }
        return;
    }
    applyRecords(std::move(*result.published), std::move(*result.review));
}

// Sorts the records of both answers into three lists and swaps them in together, so that changed()
// goes out once, with all of them in place.
void AssistantsModel::applyRecords(std::vector<Map> publishedRecords, std::vector<Map> reviewRecords)
{
    // Records are moved, never copied: a poll can bring thousands of them with long prompts.
    std::vector<AssistantItem> assistants, drafts, workflows;
    for (auto* list : {&publishedRecords, &reviewRecords})
        for (auto& record : *list) {
            auto item = itemFromRecord(std::move(record));
            if (!item) continue;
            // Workflows from both answers share one list whatever their status. For the other
            // records the answer they came in decides: published gives an assistant, review a
            // draft.
            if (item->kind == AssistantItem::Kind::workflow) workflows.push_back(std::move(*item));
            else (list == &publishedRecords ? assistants : drafts).push_back(std::move(*item));
        }
    // itemFromRecord refuses ids with this prefix for assistants but lets them through for
    // workflows, so those are taken out here.
    std::erase_if(workflows, [](const AssistantItem& item) { return item.recordID.starts_with("systeem-"); });
    sortByName(drafts);
    auto previous = std::make_shared<std::array<std::vector<AssistantItem>, 3>>();
    (*previous)[0] = std::exchange(assistants_, std::move(assistants));
    (*previous)[1] = std::exchange(drafts_, std::move(drafts));
    (*previous)[2] = std::exchange(workflows_, std::move(workflows));
    // Emptied before the old lists are released, since its keys are the addresses of items in
    // them.
    foldedSearch_.clear();
    error_.reset();
    loaded_ = true;
    Q_EMIT changed();
    // The previous poll is thousands of maps: freed on the pool once nothing here points into it.
    inBackground([previous = std::move(previous)]() mutable { previous.reset(); });
}

void AssistantsModel::loadCreationCapabilities(Done done)
{
    const QPointer<AssistantsModel> guard(this);
    // The language is asked for here, before the work moves to the pool, and falls back to "nl"
    // when the environment gives no source for it.
    const auto language = environment_.language ? environment_.language() : std::string("nl");
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), language,
                  done = std::move(done)] {
        auto reply = backend.manage("creation-capabilities", {{"language", AnyValue(language)}});
        onMainThread(guard, [reply = std::move(reply), done](AssistantsModel& model) {
            const auto read = [&](std::string_view key) {
                const auto* value = reply ? member(*reply, key) : nullptr;
                // A failed call, a missing key and a value that is not a boolean all read as
                // false, so a failure also withdraws a permission that was granted earlier.
                return value && value->boolValue() == true;
            };
            const bool create = read("canCreate"), withAi = read("canCreateWithAi");
            if (create != model.canCreate_ || withAi != model.canCreateWithAi_) {
                model.canCreate_ = create;
                model.canCreateWithAi_ = withAi;
                Q_EMIT model.changed();
            }
            // Called after a failed request as well; start() hangs its first reload on this, so
            // the library loads even when the capabilities do not.
            if (done) done();
        });
    });
}

// Turns a record into an item, or gives none when the id is unusable. A type that is missing or is
// anything but "workflow" makes it an assistant.
std::optional<AssistantItem> AssistantsModel::itemFromRecord(Map record)
{
    const auto* id = member(record, "id");
    const auto* text = id ? id->stringValue() : nullptr;
    // Ids become document paths (delete, chats, contexts): only plain identifiers are items.
    if (!text || !CloudBackend::isValidPathSegmentID(*text)) return std::nullopt;
    if (const auto* type = member(record, "type"); type && type->stringValue() && *type->stringValue() == "workflow")
    {
        // The id is copied out first, because `text` points into the record that is moved into the
        // item.
        std::string recordID = *text;
        return AssistantItem{AssistantItem::Kind::workflow, std::move(recordID), std::move(record)};
    }
    // Tested after the type: "systeem-x" with type "workflow" has already been returned above,
    // while the same id without that type is refused here.
    if (text->starts_with("systeem-")) return std::nullopt;
    std::string recordID = *text;
    return AssistantItem{AssistantItem::Kind::assistant, std::move(recordID), std::move(record)};
}

// Changes the local account first and writes afterwards, so the screen follows at once. Each field
// goes into three places: the local copy, the write, and the old values kept for undoing.
void AssistantsModel::updateAccount(std::map<std::string, std::optional<AnyValue>> fields, std::string errorKey)
{
    std::map<std::string, std::optional<AnyValue>> previous;
    FlamelinkStore::Fields write;
    for (auto& [key, value] : fields) {
        const auto* before = member(account_, key);
        // No value here means that the key was absent, so undoing removes it again instead of
        // leaving an empty entry.
        previous.emplace(key, before ? std::optional(*before) : std::nullopt);
        if (value) {
            account_.insert_or_assign(key, *value);
            write.insert_or_assign(key, *value);
        } else {
            account_.erase(key);
            // A removed key must be written as an explicit deletion; leaving it out of the update
            // would keep the stored value.
            write.insert_or_assign(key, CloudBackend::FieldValue::deleteField());
        }
    }
    ++accountGeneration_;
    Q_EMIT changed();
    const QPointer<AssistantsModel> guard(this);
    inBackground([guard, uid = environment_.context.uid, tenant = environment_.context.tenant.tenant, databases = environment_.databases,
                  write = std::move(write), previous = std::move(previous), errorKey = std::move(errorKey)] {
        FlamelinkStore store(uid, tenant, databases);
        // Field paths replace each value whole: a merge would keep entries a map no longer has.
        auto written = store.updateFields("accounts", uid, write);
        // An update needs an existing document. For an account without one the same values are
        // saved through updateDocument instead, without the deletions, as there is nothing yet to
        // delete.
        if (!written && written.error().code == CloudBackend::StatusCode::notFound) {
            FlamelinkStore::Fields created;
            for (const auto& [key, value] : write)
                if (CloudBackend::FieldValue::kindOf(value) != CloudBackend::FieldValue::Kind::deleteField) created.insert_or_assign(key, value);
            written = store.updateDocument("accounts", uid, created);
        }
        if (written) return;
        onMainThread(guard, [previous, errorKey](AssistantsModel& model) {
            // Only this update's fields go back: a later change of other fields stays.
            for (const auto& [key, value] : previous) {
                if (value) model.account_.insert_or_assign(key, *value);
                else model.account_.erase(key);
            }
            // The error is set directly rather than through setError, so that the restored fields
            // and the message reach the views in one signal.
            model.error_ = model.text(errorKey);
            Q_EMIT model.changed();
        });
    });
}

// Read from the local account on each call, so a change made by updateAccount shows before its
// write has finished.
std::set<std::string> AssistantsModel::favoriteAssistantIDs() const { return textSet(member(account_, "favorietAssistentIds")); }

std::set<std::string> AssistantsModel::hiddenAssistantIDs() const { return textSet(member(account_, "verborgenAssistentIds")); }

std::vector<std::string> AssistantsModel::assistantOrder() const { return textList(member(account_, "assistentVolgordeIds")); }

std::vector<AssistantCollection> AssistantsModel::assistantCollections() const { return parseCollections(member(account_, "assistentCollecties")); }

// Maps an item's record id to the id of its collection; the collections themselves are stored
// under a separate key.
std::map<std::string, std::string> AssistantsModel::assistantCollectionAssignments() const
{
    return textMap(member(account_, "assistentCollectieToewijzingen"));
}

std::set<std::string> AssistantsModel::favoriteLessonIDs() const { return textSet(member(account_, "favorietLesIds")); }

std::vector<std::string> AssistantsModel::lessonOrder() const { return textList(member(account_, "lesVolgordeIds")); }

std::vector<AssistantCollection> AssistantsModel::lessonCollections() const { return parseCollections(member(account_, "lesCollecties")); }

std::map<std::string, std::string> AssistantsModel::lessonCollectionAssignments() const
{
    return textMap(member(account_, "lesCollectieToewijzingen"));
}

std::set<std::string> AssistantsModel::favoriteWorkflowIDs() const { return textSet(member(account_, "favorietWorkflowIds")); }

std::vector<std::string> AssistantsModel::workflowOrder() const { return textList(member(account_, "workflowVolgordeIds")); }

// Builds the whole set of favourites anew on each call, so a loop over many items does better to
// fetch the set once.
bool AssistantsModel::isFavorite(const AssistantItem& item) const
{
    switch (item.kind) {
    case AssistantItem::Kind::lesson: return favoriteLessonIDs().contains(item.recordID);
    case AssistantItem::Kind::workflow: return favoriteWorkflowIDs().contains(item.recordID);
    // Serves assistants and drafts, and also roles, which have no favourites key of their own
    // here.
    default: return favoriteAssistantIDs().contains(item.recordID);
    }
}

} // namespace Korvane
