#include "Korvane/Assistants/Library/AssistantsModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QTextBoundaryFinder>

#include <QUuid>
#include <QTimeZone>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <future>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::vector<std::string> textList(const AnyValue* value)
{
    std::vector<std::string> out;
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return out;
    for (const auto& element : *list) {
        const auto* text = element.stringValue();
        if (!text) return {};
        out.push_back(*text);
    }
    return out;
}

std::set<std::string> textSet(const AnyValue* value)
{
    const auto list = textList(value);
    return {list.begin(), list.end()};
}

std::map<std::string, std::string> textMap(const AnyValue* value)
{
    std::map<std::string, std::string> out;
    const auto* map = value ? value->mapValue() : nullptr;
    if (!map) return out;
    for (const auto& [key, element] : *map)
        if (const auto* text = element.stringValue()) out.emplace(key, *text);
    return out;
}

AnyValue textArray(const std::vector<std::string>& texts)
{
    AnyValue::Array out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.emplace_back(text);
    return AnyValue(std::move(out));
}

AnyValue textMapValue(const std::map<std::string, std::string>& map)
{
    AnyValue::Map out;
    for (const auto& [key, value] : map) out.emplace(key, AnyValue(value));
    return AnyValue(std::move(out));
}

AnyValue collectionsValue(const std::vector<AssistantCollection>& collections)
{
    AnyValue::Array out;
    for (const auto& collection : collections)
        out.emplace_back(AnyValue::Map{{"id", AnyValue(collection.id)}, {"naam", AnyValue(collection.name)}});
    return AnyValue(std::move(out));
}

bool hasRole(const std::vector<std::string>& roles, std::string_view role) { return std::ranges::find(roles, role) != roles.end(); }

bool anyStaffRole(const std::vector<std::string>& roles)
{
    return hasRole(roles, "medewerker") || hasRole(roles, "admin") || hasRole(roles, "badmin") || hasRole(roles, "super");
}

std::string lastSegment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Trimmed of white space at both ends, then cut to 60 user-perceived characters.
QString collectionName(std::string_view typed)
{
    const auto trimmed = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())).trimmed();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    qsizetype end = 0;
    while (count < 60 && graphemes.toNextBoundary() != -1) {
        end = graphemes.position();
        ++count;
    }
    return trimmed.left(end);
}

std::string newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

struct Registry {
    std::map<std::string, QPointer<AssistantsModel>> models;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

struct AssistantsModel::ReloadResult {
    std::expected<std::vector<Map>, BackendError> published;
    std::expected<std::vector<Map>, BackendError> review;
};

AssistantsModel::AssistantsModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    poll_.setSingleShot(true);
}

AssistantsModel::~AssistantsModel() { stop(); }

AssistantsModel& AssistantsModel::shared(Environment environment)
{
    const auto key = environment.context.uid + "|" + environment.context.tenant.tenant;
    auto& models = registry().models;
    if (auto found = models.find(key); found != models.end() && found->second) {
        auto& model = *found->second;
        model.environment_.databases = std::move(environment.databases);
        model.environment_.functions = std::move(environment.functions);
        if (environment.l10n) model.environment_.l10n = environment.l10n;
        if (environment.language) model.environment_.language = std::move(environment.language);
        return model;
    }
    auto* model = new AssistantsModel(std::move(environment));
    models.insert_or_assign(key, QPointer<AssistantsModel>(model));
    return *model;
}

void AssistantsModel::signedOut()
{
    AssistantChatContext::clear();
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

std::shared_ptr<CloudBackend::Firestore> AssistantsModel::tenantDatabase() const
{
    const FlamelinkStore store(environment_.context.uid, environment_.context.tenant.tenant, environment_.databases);
    auto database = store.database("lessen");
    return database ? *database : nullptr;
}

// --- listening ---

void AssistantsModel::start()
{
    stop();
    listening_ = true;
    const auto period = ++listeningPeriod_;
    const QPointer<AssistantsModel> guard(this);
    const auto& uid = environment_.context.uid;
    if (environment_.databases && CloudBackend::isValidPathSegmentID(uid)) {
        if (const auto accounts = environment_.databases(std::nullopt))
            listeners_.push_back(accounts->document("accounts/" + uid).addSnapshotListener(
                [guard](const CloudBackend::DocumentSnapshot& snapshot) {
                    // Our own write's echo and a deleted document keep the copy as it is.
                    if (snapshot.metadata.hasPendingWrites || !snapshot.exists()) return;
                    onMainThread(guard, [data = snapshot.data()](AssistantsModel& model) mutable { model.setAccount(std::move(data)); });
                },
                [](const BackendError&) {}));
    }
    if (lessonsAvailable()) {
        if (const auto database = tenantDatabase()) {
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
                        onMainThread(guard, [status](AssistantsModel& model) { model.applyLessons(status, {}); });
                    }));
            }
        }
    }
    // Capabilities once per start, then the first reload at once and later ones an interval after
    // the previous one finished.
    loadCreationCapabilities([guard, period] {
        if (!guard || guard->listeningPeriod_ != period) return;
        guard->reload([guard, period] {
            if (guard && guard->listeningPeriod_ == period) guard->schedulePoll(guard->environment_.pollInterval);
        });
    });
}

void AssistantsModel::schedulePoll(std::chrono::milliseconds delay)
{
    poll_.disconnect(this);
    const auto period = listeningPeriod_;
    connect(&poll_, &QTimer::timeout, this, [this, period] {
        if (listeningPeriod_ != period) return;
        const QPointer<AssistantsModel> guard(this);
        reload([guard, period] {
            if (guard && guard->listeningPeriod_ == period) guard->schedulePoll(guard->environment_.pollInterval);
        });
    });
    poll_.start(delay);
}

void AssistantsModel::stop()
{
    for (auto& listener : listeners_) listener.remove();
    listeners_.clear();
    poll_.stop();
    if (listening_) ++listeningPeriod_;
    listening_ = false;
}

void AssistantsModel::setAccount(Map account)
{
    account_ = std::move(account);
    std::vector<AssistantItem> roles;
    if (const auto* list = member(account_, "rollen"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue()) {
            const auto* map = entry.mapValue();
            const auto* id = map ? member(*map, "id") : nullptr;
            if (id && id->stringValue() && !id->stringValue()->empty())
                roles.push_back({AssistantItem::Kind::role, *id->stringValue(), *map});
        }
    roles_ = std::move(roles);
    foldedSearch_.clear();
    Q_EMIT changed();
}

void AssistantsModel::applyLessons(const std::string& status, std::vector<AssistantItem> items)
{
    if (!listening_) return;
    lessonBuckets_[status] = std::move(items);
    std::vector<AssistantItem> all;
    for (const auto& [bucket, entries] : lessonBuckets_) all.insert(all.end(), entries.begin(), entries.end());
    lessons_ = std::move(all);
    foldedSearch_.clear();
    Q_EMIT changed();
}

// --- reload ---

void AssistantsModel::reload(Done done)
{
    const auto generation = ++reloadGeneration_;
    const QPointer<AssistantsModel> guard(this);
    const auto ordering = AssistantBackend::orderByDescending("_fl_meta_.createdDate");
    AnyValue::Array published{AssistantBackend::whereEqual("_fl_meta_.status", AnyValue("publish")), ordering};
    AnyValue::Array review{AssistantBackend::whereEqual("_fl_meta_.status", AnyValue("review")),
                           AssistantBackend::whereEqual("_fl_meta_.createdBy", AnyValue(environment_.context.uid)), ordering};
    inBackground([guard, generation, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                  published = std::move(published), review = std::move(review), done = std::move(done)]() mutable {
        // Both lists are asked at once and applied together, so they always come from one pair of answers.
        auto pending = std::async(std::launch::async, [&backend, &review] { return backend.readList(review); });
        ReloadResult result{backend.readList(published), {}};
        result.review = pending.get();
        onMainThread(guard, [generation, result = std::move(result), done = std::move(done)](AssistantsModel& model) mutable {
            model.applyReload(generation, std::move(result));
            if (done) done();
        });
    });
}

void AssistantsModel::applyReload(std::uint64_t generation, ReloadResult result)
{
    // An older reload that ends after a newer one has nothing newer to say.
    if (generation != reloadGeneration_) return;
    if (!result.published || !result.review) {
        if (!loaded_) {
            error_ = failureText(!result.published ? result.published.error() : result.review.error());
            loaded_ = true;
            Q_EMIT changed();
        }
        return;
    }
    applyRecords(std::move(*result.published), std::move(*result.review));
}

void AssistantsModel::applyRecords(std::vector<Map> publishedRecords, std::vector<Map> reviewRecords)
{
    // Records are moved, never copied: a poll can bring thousands of them with long prompts.
    std::vector<AssistantItem> assistants, drafts, workflows;
    for (auto* list : {&publishedRecords, &reviewRecords})
        for (auto& record : *list) {
            auto item = itemFromRecord(std::move(record));
            if (!item) continue;
            if (item->kind == AssistantItem::Kind::workflow) workflows.push_back(std::move(*item));
            else (list == &publishedRecords ? assistants : drafts).push_back(std::move(*item));
        }
    std::erase_if(workflows, [](const AssistantItem& item) { return item.recordID.starts_with("systeem-"); });
    auto previous = std::make_shared<std::array<std::vector<AssistantItem>, 3>>();
    (*previous)[0] = std::exchange(assistants_, std::move(assistants));
    (*previous)[1] = std::exchange(drafts_, std::move(drafts));
    (*previous)[2] = std::exchange(workflows_, std::move(workflows));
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
    const auto language = environment_.language ? environment_.language() : std::string("nl");
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), language,
                  done = std::move(done)] {
        auto reply = backend.manage("creation-capabilities", {{"language", AnyValue(language)}});
        onMainThread(guard, [reply = std::move(reply), done](AssistantsModel& model) {
            const auto read = [&](std::string_view key) {
                const auto* value = reply ? member(*reply, key) : nullptr;
                return value && value->boolValue() == true;
            };
            const bool create = read("canCreate"), withAi = read("canCreateWithAi");
            if (create != model.canCreate_ || withAi != model.canCreateWithAi_) {
                model.canCreate_ = create;
                model.canCreateWithAi_ = withAi;
                Q_EMIT model.changed();
            }
            if (done) done();
        });
    });
}

std::optional<AssistantItem> AssistantsModel::itemFromRecord(Map record)
{
    const auto* id = member(record, "id");
    const auto* text = id ? id->stringValue() : nullptr;
    // Ids become document paths (delete, chats, contexts): only plain identifiers are items.
    if (!text || !CloudBackend::isValidPathSegmentID(*text)) return std::nullopt;
    if (const auto* type = member(record, "type"); type && type->stringValue() && *type->stringValue() == "workflow")
    {
        std::string recordID = *text;
        return AssistantItem{AssistantItem::Kind::workflow, std::move(recordID), std::move(record)};
    }
    if (text->starts_with("systeem-")) return std::nullopt;
    std::string recordID = *text;
    return AssistantItem{AssistantItem::Kind::assistant, std::move(recordID), std::move(record)};
}

// --- account ---

void AssistantsModel::updateAccount(std::map<std::string, std::optional<AnyValue>> fields, std::string errorKey)
{
    std::map<std::string, std::optional<AnyValue>> previous;
    FlamelinkStore::Fields write;
    for (auto& [key, value] : fields) {
        const auto* before = member(account_, key);
        previous.emplace(key, before ? std::optional(*before) : std::nullopt);
        if (value) {
            account_.insert_or_assign(key, *value);
            write.insert_or_assign(key, *value);
        } else {
            account_.erase(key);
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
            model.error_ = model.text(errorKey);
            Q_EMIT model.changed();
        });
    });
}

std::set<std::string> AssistantsModel::favoriteAssistantIDs() const { return textSet(member(account_, "favorietAssistentIds")); }
std::set<std::string> AssistantsModel::hiddenAssistantIDs() const { return textSet(member(account_, "verborgenAssistentIds")); }
std::vector<std::string> AssistantsModel::assistantOrder() const { return textList(member(account_, "assistentVolgordeIds")); }
std::vector<AssistantCollection> AssistantsModel::assistantCollections() const { return parseCollections(member(account_, "assistentCollecties")); }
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

bool AssistantsModel::isFavorite(const AssistantItem& item) const
{
    switch (item.kind) {
    case AssistantItem::Kind::lesson: return favoriteLessonIDs().contains(item.recordID);
    case AssistantItem::Kind::workflow: return favoriteWorkflowIDs().contains(item.recordID);
    default: return favoriteAssistantIDs().contains(item.recordID);
    }
}

// --- roles ---

bool AssistantsModel::isStudentOnly() const
{
    const auto roles = environment_.context.roles();
    return hasRole(roles, "leerling") && !anyStaffRole(roles);
}

bool AssistantsModel::isStaff() const { return !isStudentOnly() && anyStaffRole(environment_.context.roles()); }

bool AssistantsModel::lessonsAvailable() const
{
    return environment_.edition.isSchool() && hasRole(environment_.context.roles(), "medewerker") && environment_.context.isDocent();
}

std::vector<AssistantTab> AssistantsModel::tabs() const
{
    if (lessonsAvailable()) return {allAssistantTabs.begin(), allAssistantTabs.end()};
    return {AssistantTab::assistants, AssistantTab::workflows};
}

// --- visibility ---

const std::string& AssistantsModel::foldedSearchText(const AssistantItem& item)
{
    if (const auto found = foldedSearch_.find(&item); found != foldedSearch_.end()) return found->second;
    return foldedSearch_.emplace(&item, SearchQuery::foldedSearchText(item)).first->second;
}

AssistantItemRefs AssistantsModel::matching(const std::vector<AssistantItem>& items, std::string_view search)
{
    const SearchQuery query(search);
    AssistantItemRefs kept;
    for (const auto& item : items)
        if (query.isEmpty() || query.matchesFolded(foldedSearchText(item))) kept.push_back(&item);
    return kept;
}

AssistantItemRefs AssistantsModel::visibleAssistants(AssistantFilter filter, std::string_view search)
{
    const auto hidden = hiddenAssistantIDs();
    const auto favorites = favoriteAssistantIDs();
    const bool studentOnly = isStudentOnly();
    const SearchQuery query(search);
    const auto& uid = environment_.context.uid;
    const auto keeps = [&](const AssistantItem& item) {
        const bool role = item.kind == AssistantItem::Kind::role;
        switch (filter) {
        case AssistantFilter::all: break;
        case AssistantFilter::favorites:
            if (!favorites.contains(item.recordID)) return false;
            break;
        case AssistantFilter::mine:
            if (!AssistantItem::isMine(item.kind, item.data, uid)) return false;
            break;
        case AssistantFilter::shared:
            if (role || AssistantItem::isMine(item.kind, item.data, uid) || AssistantItem::isOrganizationWide(item.data, studentOnly)) return false;
            break;
        case AssistantFilter::organization:
            if (role || !AssistantItem::isOrganizationWide(item.data, studentOnly)) return false;
            break;
        }
        return query.isEmpty() || query.matchesFolded(foldedSearchText(item));
    };
    AssistantItemRefs kept;
    for (const auto& item : assistants_)
        if (!hidden.contains(item.recordID) && keeps(item)) kept.push_back(&item);
    if (filter == AssistantFilter::all || filter == AssistantFilter::mine || filter == AssistantFilter::favorites)
        for (const auto& item : roles_)
            if (keeps(item)) kept.push_back(&item);
    return sortedByFavoritesOrderName(std::move(kept), favorites, assistantOrder(), names_);
}

AssistantItemRefs AssistantsModel::visibleDrafts(AssistantFilter filter, std::string_view search)
{
    if (filter != AssistantFilter::all && filter != AssistantFilter::mine) return {};
    return sortedByFavoritesOrderName(matching(drafts_, search), {}, {}, names_);
}

AssistantItemRefs AssistantsModel::visibleLessons(std::string_view search)
{
    return sortedByFavoritesOrderName(matching(lessons_, search), favoriteLessonIDs(), lessonOrder(), names_);
}

AssistantItemRefs AssistantsModel::visibleWorkflows(std::string_view search)
{
    return sortedByOrderRecency(matching(workflows_, search), workflowOrder());
}

std::optional<AssistantItem> AssistantsModel::itemForTag(const std::optional<std::string>& tag) const
{
    if (!tag) return std::nullopt;
    for (const auto* list : {&assistants_, &drafts_, &roles_, &lessons_, &workflows_})
        for (const auto& item : *list)
            if (item.id() == *tag) return item;
    return std::nullopt;
}

std::vector<std::string> AssistantsModel::userSchoolIDs() const
{
    std::vector<std::string> out;
    const auto& session = environment_.context.session;
    if (session.schoolID) out.push_back(*session.schoolID);
    if (!session.profile) return out;
    const auto* list = member(*session.profile, "alleVestigingen");
    if (!list || !list->arrayValue()) return out;
    for (const auto& entry : *list->arrayValue())
        if (const auto* reference = entry.referenceValue()) out.push_back(lastSegment(reference->path));
    return out;
}

std::optional<std::string> AssistantsModel::profileID() const
{
    const auto& profile = environment_.context.session.profile;
    const auto* id = profile ? member(*profile, "id") : nullptr;
    return id && id->stringValue() ? std::optional(*id->stringValue()) : std::nullopt;
}

// --- permissions ---

bool AssistantsModel::canManage(const AssistantItem& item) const
{
    using Kind = AssistantItem::Kind;
    const auto& uid = environment_.context.uid;
    if (item.kind == Kind::role) return true;
    if (item.kind == Kind::lesson) return item.meta() == uid;
    const auto* meta = member(item.data, "_fl_meta_");
    const auto* locale = meta && meta->mapValue() ? member(*meta->mapValue(), "locale") : nullptr;
    if (locale && locale->stringValue() && *locale->stringValue() != environment_.context.tenant.tenant) return false;
    if (const auto* preset = member(item.data, "presetId"); preset && preset->stringValue() && !preset->stringValue()->empty())
        return false;
    const auto roles = environment_.context.roles();
    if (hasRole(roles, "super")) return true;
    const auto owner = item.ownership();
    if (isStudentOnly()) return item.kind == Kind::assistant && owner == "personal" && item.meta() == uid;
    if (owner == "board") return hasRole(roles, "badmin");
    if (owner == "school") {
        if (hasRole(roles, "badmin")) return true;
        if (!hasRole(roles, "admin")) return false;
        const auto school = item.ownerSchoolID();
        const auto schools = userSchoolIDs();
        return school && std::ranges::find(schools, *school) != schools.end();
    }
    return item.meta() == uid;
}

bool AssistantsModel::canCopy(const AssistantItem& item) const
{
    return item.kind == AssistantItem::Kind::assistant && !isStudentOnly() && item.status() != "review" && canCreate_;
}

bool AssistantsModel::canHide(const AssistantItem& item) const
{
    if (item.kind != AssistantItem::Kind::assistant || item.meta() == environment_.context.uid) return false;
    const auto references = [&](std::string_view key) {
        std::vector<std::string> ids;
        const auto* list = member(item.data, key);
        if (!list || !list->arrayValue()) return ids;
        for (const auto& entry : *list->arrayValue())
            if (const auto* reference = entry.referenceValue()) ids.push_back(lastSegment(reference->path));
        return ids;
    };
    if (const auto profile = profileID()) {
        for (const auto key : {"gedeeldMetMedewerkers", "gedeeldMetLeerlingen"}) {
            const auto ids = references(key);
            if (std::ranges::find(ids, *profile) != ids.end()) return true;
        }
    }
    const auto& session = environment_.context.session;
    for (const auto& group : references("gedeeldMetGroepen"))
        if (hasRole(session.memberGroupIDs, group) || hasRole(session.lessonGroupIDs, group)) return true;
    return false;
}

bool AssistantsModel::canConvertToWorkflow(const AssistantItem& item) const
{
    return item.kind == AssistantItem::Kind::assistant && !item.isVoiceChatbot() && item.ownership() == "personal" &&
           item.meta() == environment_.context.uid && canCreate_ && isStaff();
}

// --- operations ---

void AssistantsModel::busyRun(std::function<std::expected<void, BackendError>()> work, std::optional<std::string> noticeKey,
                              Finished done)
{
    setBusy(true);
    const QPointer<AssistantsModel> guard(this);
    inBackground([guard, work = std::move(work), noticeKey = std::move(noticeKey), done = std::move(done)] {
        auto result = work();
        onMainThread(guard, [result = std::move(result), noticeKey, done](AssistantsModel& model) {
            if (!result) {
                model.setError(model.failureText(result.error()));
                model.setBusy(false);
                if (done) done(false);
                return;
            }
            if (noticeKey) model.setNotice(model.text(*noticeKey));
            const QPointer<AssistantsModel> inner(&model);
            model.reload([inner, done] {
                if (inner) inner->setBusy(false);
                if (done) done(true);
            });
        });
    });
}

void AssistantsModel::remove(const AssistantItem& item, Finished done)
{
    using Kind = AssistantItem::Kind;
    if (item.kind == Kind::role) {
        AnyValue::Array kept;
        if (const auto* list = member(account_, "rollen"); list && list->arrayValue())
            for (const auto& entry : *list->arrayValue()) {
                const auto* map = entry.mapValue();
                if (!map) continue;
                const auto* id = member(*map, "id");
                if (id && id->stringValue() && *id->stringValue() == item.recordID) continue;
                kept.push_back(entry);
            }
        return saveRoles(std::move(kept), "ASSISTANTS.PERSONAL_ASSISTANT_DELETED", std::move(done));
    }
    if (item.kind == Kind::lesson) {
        if (!CloudBackend::isValidPathSegmentID(item.recordID)) {
            if (done) done(false);
            return;
        }
        auto database = tenantDatabase();
        return busyRun([database, id = item.recordID]() -> std::expected<void, BackendError> {
            if (!database) return std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
            return database->document("lessen/" + id).remove();
        }, std::nullopt, std::move(done));
    }
    const auto notice = item.kind == Kind::workflow ? "SHARED.WORKFLOW.DELETED" : "ASSISTANTS.MESSAGES.ASSISTANT_DELETED";
    busyRun([backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), id = item.recordID] {
        return backend.remove(id);
    }, std::string(notice), std::move(done));
}

AssistantsModel::Map AssistantsModel::workflowInfoRecord(const AssistantItem& item, std::string name, std::string summary)
{
    return {{"id", AnyValue(item.recordID)}, {"naam", AnyValue(std::move(name))}, {"beschrijving", AnyValue(std::move(summary))}};
}

void AssistantsModel::saveWorkflowInfo(const AssistantItem& item, std::string name, std::string summary,
                                       std::function<void(std::optional<std::string>)> done)
{
    const QPointer<AssistantsModel> guard(this);
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                  record = workflowInfoRecord(item, std::move(name), std::move(summary)), status = item.status(), done = std::move(done)] {
        auto saved = backend.save(record, status, std::nullopt, false);
        onMainThread(guard, [saved = std::move(saved), done](AssistantsModel& model) {
            if (!saved) {
                if (done) done(friendlyErrorMessage(saved.error(), model.environment_.l10n ? *model.environment_.l10n : L10n::shared()));
                return;
            }
            model.reload([done] {
                if (done) done(std::nullopt);
            });
        });
    });
}

void AssistantsModel::saveRoles(AnyValue::Array roles, std::optional<std::string> noticeKey, Finished done)
{
    busyRun([uid = environment_.context.uid, tenant = environment_.context.tenant.tenant, databases = environment_.databases,
             roles = std::move(roles)]() -> std::expected<void, BackendError> {
        FlamelinkStore store(uid, tenant, databases);
        auto written = store.updateFields("accounts", uid, {{"rollen", AnyValue(roles)}});
        if (!written && written.error().code == CloudBackend::StatusCode::notFound)
            return store.updateDocument("accounts", uid, {{"rollen", AnyValue(roles)}});
        return written;
    }, std::move(noticeKey), std::move(done));
}

AnyValue::Array AssistantsModel::mergedRoles(const AnyValue* stored, const Map& record)
{
    AnyValue::Array roles;
    if (stored && stored->arrayValue()) roles = *stored->arrayValue();
    const auto* id = member(record, "id");
    for (auto& entry : roles) {
        auto* map = entry.mapValue();
        const auto* entryID = map ? member(*map, "id") : nullptr;
        if (!entryID || !entryID->stringValue() || !id || *entryID->stringValue() != *id->stringValue()) continue;
        for (const auto& [key, value] : record) map->insert_or_assign(key, value);
        return roles;
    }
    roles.emplace_back(record);
    return roles;
}

void AssistantsModel::saveRole(Map record, Finished done)
{
    if (const auto* id = member(record, "id"); !id || !id->stringValue())
        record.insert_or_assign("id", AnyValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString()));
    record.insert_or_assign("type", AnyValue("rol"));
    saveRoles(mergedRoles(member(account_, "rollen"), record), "DASHBOARD.LINKS.ROLE_UPDATED_SUCCESS", std::move(done));
}

AssistantsModel::Map AssistantsModel::copyRecord(const AssistantItem& item, const std::string& visibility, const std::string& newID)
{
    Map record = item.data;
    for (const auto* key : {"_fl_meta_", "activeVersion", "vervaltOp", "attachmentFileIds", "attachmentOwners", "attachmentOwnerUids", "revision"})
        record.erase(key);
    record["id"] = AnyValue(newID);
    record["zichtbaarheid"] = AnyValue(visibility);
    record["copyFromAssistantId"] = AnyValue(item.recordID);
    record["ownership"] = AnyValue("personal");
    for (const auto* key : {"ownerTenant", "ownerSchoolId", "presetId", "shareCode"}) record[key] = AnyValue("");
    record["naam"] = AnyValue(item.name() + " (kopie)");
    for (const auto* key : {"gedeeldMetMedewerkers", "gedeeldMetLeerlingen", "gedeeldMetGroepen", "gedeeldMetNamen"}) record[key] = AnyValue(AnyValue::Array{});
    record["gedeeldOp"] = AnyValue();
    record["gedeeldBericht"] = AnyValue("");
    record["isBestuurBreedGedeeldMetMedewerkers"] = AnyValue(false);
    record["isBestuurBreedGedeeldMetLeerlingen"] = AnyValue(false);
    return record;
}

void AssistantsModel::copyItem(const AssistantItem& item, std::string visibility, std::optional<std::string> noticeKey, Finished done)
{
    auto record = copyRecord(item, visibility, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString());
    busyRun([backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), record = std::move(record)] {
        return backend.save(record, "publish", std::nullopt, true);
    }, std::move(noticeKey), std::move(done));
}

std::string AssistantsModel::normalisedCode(std::string_view typed)
{
    QString out;
    for (const auto character : QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())))
        if (character.isLetterOrNumber() && out.size() < 6) out += character.toLower();
    return out.toStdString();
}

const AssistantsModel::Map* AssistantsModel::matchCode(const std::vector<Map>& records, std::string_view code, const QDateTime& moment,
                                                        const QTimeZone& zone)
{
    for (const auto& record : records) {
        const auto* value = member(record, "id");
        if (value && value->stringValue() && AssistantChats::itemCode(*value->stringValue(), moment, zone) == code) return &record;
    }
    return nullptr;
}

void AssistantsModel::redeem(std::string_view typed, std::function<void(std::optional<std::string>)> done)
{
    const auto code = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())).trimmed().toLower().toStdString();
    if (QString::fromStdString(code).size() != 6) {
        setError(text("SHARED.ASSISTANT_SHARE.ERROR_INVALID_CODE"));
        if (done) done(std::nullopt);
        return;
    }
    setBusy(true);
    const QPointer<AssistantsModel> guard(this);
    const auto zone = QTimeZone::systemTimeZone();
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), code, zone, done = std::move(done)] {
        struct Outcome {
            std::optional<BackendError> failure;
            std::optional<std::string> name;
        } outcome;
        if (auto records = backend.readList({})) {
            const auto* matched = matchCode(*records, code, QDateTime::currentDateTimeUtc(), zone);
            const auto id = matched ? *member(*matched, "id")->stringValue() : std::string();
            if (matched) {
                auto sent = backend.manage("redeem", {{"id", AnyValue(id)}, {"code", AnyValue(code)}, {"timeZone", AnyValue(zone.id().toStdString())}});
                if (!sent) outcome.failure = sent.error();
                else {
                    const auto* name = member(*matched, "naam");
                    outcome.name = name && name->stringValue() ? *name->stringValue() : id;
                }
            }
        } else {
            outcome.failure = records.error();
        }
        onMainThread(guard, [outcome = std::move(outcome), done](AssistantsModel& model) {
            if (outcome.failure || !outcome.name) {
                auto message = model.text("SHARED.ASSISTANT_SHARE.ERROR_CODE_NOT_FOUND");
                if (outcome.failure) {
                    message = model.failureText(*outcome.failure);
                    if (message == model.text("ERRORS.GENERIC"))
                        message = (model.environment_.l10n ? *model.environment_.l10n : L10n::shared())
                                      .text("SHARED.ASSISTANT_SHARE.ERROR_GENERAL", {{"error", outcome.failure->message}});
                }
                model.setError(std::move(message));
                model.setBusy(false);
                if (done) done(std::nullopt);
                return;
            }
            const QPointer<AssistantsModel> inner(&model);
            model.reload([inner, name = *outcome.name, done] {
                if (inner) {
                    inner->setNotice((inner->environment_.l10n ? *inner->environment_.l10n : L10n::shared())
                                         .text("SHARED.ASSISTANT_SHARE.SUCCESS", {{"name", name}}));
                    inner->setBusy(false);
                }
                if (done) done(name);
            });
        });
    });
}

void AssistantsModel::startPreset(const std::string& presetID, std::function<void(std::optional<AssistantItem>)> done)
{
    const QPointer<AssistantsModel> guard(this);
    const auto language = environment_.language ? environment_.language() : std::string("nl");
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), presetID, language, done] {
        std::optional<Map> record;
        if (auto reply = backend.manage("preset", {{"presetId", AnyValue(presetID)}, {"language", AnyValue(language)}})) {
            const auto* id = member(*reply, "id");
            if (id && id->stringValue()) {
                auto read = backend.read(*id->stringValue());
                record = read ? *read : *reply;
                (*record)["id"] = AnyValue(*id->stringValue());
                (*record)["type"] = AnyValue("workflow");
                if (!record->contains("activeVersion")) {
                    const auto* version = member(*reply, "version");
                    (*record)["activeVersion"] = version ? *version : AnyValue(1);
                }
            }
        }
        onMainThread(guard, [record = std::move(record), done](AssistantsModel& model) {
            auto item = record ? itemFromRecord(*record) : std::nullopt;
            if (!item) model.setError(model.text("SHARED.WORKFLOW.PRESET_START_ERROR"));
            if (done) done(std::move(item));
        });
    });
}

void AssistantsModel::hide(const std::string& recordID)
{
    auto hidden = hiddenAssistantIDs();
    hidden.insert(recordID);
    updateAccount({{"verborgenAssistentIds", textArray({hidden.begin(), hidden.end()})}}, "ERRORS.GENERIC");
    setNotice(text("SHARED.ASSISTANTS.MESSAGES.ASSISTANT_REMOVED"));
}

void AssistantsModel::toggleFavorite(AssistantItem::Kind kind, const std::string& recordID)
{
    const std::string key = kind == AssistantItem::Kind::lesson     ? "favorietLesIds"
                            : kind == AssistantItem::Kind::workflow ? "favorietWorkflowIds"
                                                                    : "favorietAssistentIds";
    auto ids = textList(member(account_, key));
    if (const auto found = std::ranges::find(ids, recordID); found != ids.end()) ids.erase(found);
    else ids.push_back(recordID);
    updateAccount({{key, textArray(ids)}}, "ASSISTANTS.FAVORITE_SAVE_ERROR");
}

void AssistantsModel::convertToWorkflow(const std::string& recordID, std::function<void(std::optional<std::string>)> done)
{
    setBusy(true);
    const QPointer<AssistantsModel> guard(this);
    const auto language = environment_.language ? environment_.language() : std::string("nl");
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), recordID, language,
                  done = std::move(done)] {
        auto reply = backend.manage("convert-to-workflow",
                                    {{"id", AnyValue(recordID)}, {"copyId", AnyValue(newUUID())}, {"language", AnyValue(language)}});
        onMainThread(guard, [reply = std::move(reply), done](AssistantsModel& model) {
            if (!reply) {
                model.setError(model.failureText(reply.error()));
                model.setBusy(false);
                if (done) done(std::nullopt);
                return;
            }
            const auto* id = member(*reply, "id");
            std::optional<std::string> created = id && id->stringValue() ? std::optional(*id->stringValue()) : std::nullopt;
            const QPointer<AssistantsModel> inner(&model);
            model.reload([inner, created, done] {
                if (inner) {
                    inner->setBusy(false);
                    if (created) inner->setNotice(inner->text("ASSISTANTS.TO_WORKFLOW.HINT"));
                }
                if (done) done(created);
            });
        });
    });
}

// --- collections and order ---

std::vector<AssistantCollection> AssistantsModel::parseCollections(const AnyValue* value)
{
    std::vector<AssistantCollection> out;
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return out;
    for (const auto& entry : *list) {
        const auto* map = entry.mapValue();
        if (!map) return {};
        const auto* id = member(*map, "id");
        const auto* name = member(*map, "naam");
        if (id && id->stringValue() && name && name->stringValue()) out.push_back({*id->stringValue(), *name->stringValue()});
    }
    return out;
}

bool AssistantsModel::createCollection(std::string_view typedName, bool lessons, const std::optional<AssistantItem>& moving)
{
    const std::string listKey = lessons ? "lesCollecties" : "assistentCollecties";
    auto collections = parseCollections(member(account_, listKey));
    const auto name = collectionName(typedName);
    if (name.isEmpty()) return false;
    for (const auto& collection : collections)
        if (QString::fromStdString(collection.name).toLower() == name.toLower()) return false;
    const AssistantCollection created{newUUID(), name.toStdString()};
    collections.push_back(created);
    std::map<std::string, std::optional<AnyValue>> fields{{listKey, collectionsValue(collections)}};
    if (moving) {
        const std::string assignmentsKey = lessons ? "lesCollectieToewijzingen" : "assistentCollectieToewijzingen";
        auto assignments = textMap(member(account_, assignmentsKey));
        assignments.insert_or_assign(moving->recordID, created.id);
        fields.emplace(assignmentsKey, textMapValue(assignments));
    }
    updateAccount(std::move(fields), "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
    return true;
}

bool AssistantsModel::renameCollection(const std::string& collectionID, std::string_view typedName, bool lessons)
{
    const std::string listKey = lessons ? "lesCollecties" : "assistentCollecties";
    auto collections = parseCollections(member(account_, listKey));
    const auto name = collectionName(typedName);
    if (name.isEmpty()) return false;
    for (const auto& collection : collections)
        if (collection.id != collectionID && QString::fromStdString(collection.name).toLower() == name.toLower()) return false;
    for (auto& collection : collections)
        if (collection.id == collectionID) collection.name = name.toStdString();
    updateAccount({{listKey, collectionsValue(collections)}}, "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
    return true;
}

void AssistantsModel::deleteCollection(const AssistantCollection& collection, bool lessons)
{
    const std::string listKey = lessons ? "lesCollecties" : "assistentCollecties";
    const std::string assignmentsKey = lessons ? "lesCollectieToewijzingen" : "assistentCollectieToewijzingen";
    auto collections = parseCollections(member(account_, listKey));
    std::erase_if(collections, [&](const AssistantCollection& entry) { return entry.id == collection.id; });
    auto assignments = textMap(member(account_, assignmentsKey));
    std::erase_if(assignments, [&](const auto& entry) { return entry.second == collection.id; });
    updateAccount({{listKey, collectionsValue(collections)}, {assignmentsKey, textMapValue(assignments)}},
                  "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
}

void AssistantsModel::assignCollection(AssistantItem::Kind kind, const std::string& recordID, const std::optional<std::string>& collectionID)
{
    const std::string key = kind == AssistantItem::Kind::lesson ? "lesCollectieToewijzingen" : "assistentCollectieToewijzingen";
    auto assignments = textMap(member(account_, key));
    if (collectionID) assignments.insert_or_assign(recordID, *collectionID);
    else assignments.erase(recordID);
    updateAccount({{key, textMapValue(assignments)}}, "ASSISTANTS.COLLECTIONS.SAVE_ERROR");
}

std::optional<std::string> AssistantsModel::collectionID(AssistantItem::Kind kind, const std::string& recordID) const
{
    const bool lessons = kind == AssistantItem::Kind::lesson;
    const auto assignments = lessons ? lessonCollectionAssignments() : assistantCollectionAssignments();
    const auto found = assignments.find(recordID);
    if (found == assignments.end()) return std::nullopt;
    const auto collections = lessons ? lessonCollections() : assistantCollections();
    const bool exists = std::ranges::any_of(collections, [&](const AssistantCollection& entry) { return entry.id == found->second; });
    return exists ? std::optional(found->second) : std::nullopt;
}

void AssistantsModel::saveOrder(const std::vector<std::string>& ids, bool lessons)
{
    const std::string key = lessons ? "lesVolgordeIds" : "assistentVolgordeIds";
    auto order = ids;
    for (const auto& stored : textList(member(account_, key)))
        if (std::ranges::find(ids, stored) == ids.end()) order.push_back(stored);
    updateAccount({{key, textArray(order)}}, "ASSISTANTS.ORDER_SAVE_ERROR");
}

std::string_view AssistantsModel::chatLinkField(const AssistantItem& item)
{
    switch (item.kind) {
    case AssistantItem::Kind::role: return "rolId";
    case AssistantItem::Kind::lesson: return "lesId";
    case AssistantItem::Kind::workflow: return "workflowId";
    case AssistantItem::Kind::assistant: return item.isVoiceChatbot() ? "spraakId" : "assistentId";
    }
    return "assistentId";
}

AssistantsModel::ItemChat AssistantsModel::chatRow(std::string id, const Map& chat) const
{
    ItemChat row{std::move(id), {}, {}};
    if (const auto* title = member(chat, "titel"); title && title->stringValue() && !title->stringValue()->empty()) row.title = *title->stringValue();
    else row.title = text("CHAT.NEW_CHAT");
    if (const auto* meta = member(chat, "_fl_meta_"); meta && meta->mapValue()) {
        row.date = AssistantItem::dates(member(*meta->mapValue(), "lastModifiedDate"));
        if (!row.date) row.date = AssistantItem::dates(member(*meta->mapValue(), "createdDate"));
    }
    return row;
}

void AssistantsModel::sortNewestFirst(std::vector<ItemChat>& chats)
{
    std::ranges::stable_sort(chats, [](const ItemChat& a, const ItemChat& b) {
        if (!a.date || !b.date) return a.date.has_value() && !b.date.has_value();
        return a.date->millisecondsSince1970() > b.date->millisecondsSince1970();
    });
}

void AssistantsModel::loadChats(const AssistantItem& item, std::function<void(std::vector<ItemChat>)> done) const
{
    const QPointer<const AssistantsModel> guard(this);
    inBackground([guard, uid = environment_.context.uid, tenant = environment_.context.tenant.tenant, databases = environment_.databases,
                  field = std::string(chatLinkField(item)), recordID = item.recordID, done = std::move(done)]() mutable {
        std::vector<std::pair<std::string, Map>> documents;
        const FlamelinkStore store(uid, tenant, databases);
        if (auto database = store.database("chats"); database && *database) {
            const auto query = (*database)->collection("chats")
                                   .where(field, FilterOperator::equal, AnyValue(recordID))
                                   .where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(uid))
                                   .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                                   .limit(25);
            if (auto snapshot = query.get())
                for (const auto& document : snapshot->documents) documents.emplace_back(std::string(document.id()), document.data());
        }
        onMainThread(guard, [documents = std::move(documents), done = std::move(done)](const AssistantsModel& model) {
            std::vector<ItemChat> rows;
            rows.reserve(documents.size());
            for (const auto& [id, data] : documents) rows.push_back(model.chatRow(id, data));
            sortNewestFirst(rows);
            done(std::move(rows));
        });
    });
}

void AssistantsModel::loadAccountName(const std::string& uid, std::function<void(std::optional<std::string>)> done) const
{
    const QPointer<const AssistantsModel> guard(this);
    inBackground([guard, uid, databases = environment_.databases, done = std::move(done)]() mutable {
        std::optional<std::string> name;
        const auto accounts = databases && CloudBackend::isValidPathSegmentID(uid) ? databases(std::nullopt) : nullptr;
        if (accounts)
            if (auto snapshot = accounts->document("accounts/" + uid).get(); snapshot && snapshot->exists()) {
                const auto data = snapshot->data();
                for (const auto key : {"displayName", "naam"})
                    if (const auto* value = member(data, key); value && value->stringValue() && !value->stringValue()->empty()) {
                        name = *value->stringValue();
                        break;
                    }
            }
        onMainThread(guard, [name = std::move(name), done = std::move(done)](const AssistantsModel&) { done(name); });
    });
}

AssistantsModel::SharingSummary AssistantsModel::sharingSummary(const AssistantItem& item) const
{
    SharingSummary summary;
    const auto own = profileID();
    const auto references = [&](std::string_view key, bool skipOwn) {
        std::size_t count = 0;
        if (const auto* list = member(item.data, key); list && list->arrayValue())
            for (const auto& entry : *list->arrayValue()) {
                const auto* reference = entry.referenceValue();
                if (!reference) continue;
                if (skipOwn && own && reference->path.substr(reference->path.rfind('/') + 1) == *own) continue;
                ++count;
            }
        return count;
    };
    summary.people = references("gedeeldMetMedewerkers", true) + references("gedeeldMetLeerlingen", false);
    summary.groups = references("gedeeldMetGroepen", false);
    for (const auto key : {"isBestuurBreedGedeeldMetMedewerkers", "isBestuurBreedGedeeldMetLeerlingen"})
        if (const auto* flag = member(item.data, key); flag && flag->boolValue() == true) summary.organization = true;
    if (const auto* names = member(item.data, "gedeeldMetNamen"); names && names->arrayValue())
        for (const auto& name : *names->arrayValue())
            if (name.stringValue()) summary.names.push_back(*name.stringValue());
    return summary;
}

} // namespace Korvane
