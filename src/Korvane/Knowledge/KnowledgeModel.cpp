// How the knowledge hub loads its sources and notes, and keeps pins, favourites and the chosen view.

#include "Korvane/Knowledge/KnowledgeModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Knowledge/ContentMedia.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QPointer>

#include <algorithm>
#include <future>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FilterOperator;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

namespace {

constexpr std::string_view favoritesField = "kennisbankFavorieten";
constexpr std::string_view assistantFavoritesField = "favorietAssistentIds";
// An assistant with key "assistent:42" is stored as "42" in the assistant field, while any other
// entry keeps its whole key in the general field. toggleFavorite strips this prefix before
// storing, and the pins carry it again.
constexpr std::string_view assistantPrefix = "assistent:";

// The message is also a marker: loadNotes compares it with accountMissing to tell a departed
// account from a failed call, so the text has to stay that constant.
BackendError missingAccount()
{
    return BackendError(CloudBackend::Service::functions, StatusCode::unauthenticated, std::string(KnowledgeModel::accountMissing));
}

// The reader is a copy of what the context says now, so it has to be built again when the language
// or the context changes, as useServices does.
KnowledgeReader readerOf(const SignedInContext& context, std::string language)
{
    KnowledgeReader reader;
    reader.roles = context.roles();
    reader.schoolID = context.session.schoolID;
    reader.tenant = context.tenant.tenant;
    reader.language = std::move(language);
    reader.anonymous = context.anonymous;
    return reader;
}

// Entries keep the order of the documents. A document for which the builder gives none is left out
// without an error.
std::vector<KnowledgeEntry> fromDocuments(const KnowledgeServices::Documents& documents, const auto& build)
{
    std::vector<KnowledgeEntry> entries;
    for (const auto& [id, data] : documents)
        if (auto entry = build(id, data)) entries.push_back(std::move(*entry));
    return entries;
}

// Without a way to ask for the current user the check passes. With one, both a signed-out state
// and another uid fail it. It is asked before a backend call and again afterwards, since the user
// can change while the call runs.
bool sameAccount(const KnowledgeServices& services, const SignedInContext& context)
{
    if (!services.currentUser) return true;
    const auto user = services.currentUser();
    return user && *user == context.uid;
}

// The notes of a "listPersonalKnowledgeItems" reply; none when the call failed.
std::optional<std::vector<PersonalKnowledgeNote>> notesOf(std::expected<Map, BackendError> reply)
{
    // None means the call failed. A reply without a list of items gives an empty list instead, and
    // applyNotes treats the two differently: none keeps the notes already shown, an empty list
    // replaces them.
    if (!reply) return std::nullopt;
    std::vector<PersonalKnowledgeNote> notes;
    // The items are read through a pointer into this record, so it has to outlive the loop. Items
    // that do not decode are skipped.
    const AnyValue record(std::move(*reply));
    if (const auto* items = record["items"]; items && items->arrayValue())
        for (const auto& item : *items->arrayValue())
            if (auto note = decodePersonalNote(item)) notes.push_back(std::move(*note));
    return notes;
}

// The database a tenant key names; "default" names the default one.
std::expected<std::shared_ptr<CloudBackend::Firestore>, BackendError>
tenantDatabase(const FlamelinkStore::DatabaseProvider& databases, const std::string& tenant)
{
    // A tenant key names a database: one plain segment, never a path.
    if (tenant != "default" && !CloudBackend::isValidPathSegmentID(tenant))
        return std::unexpected(BackendError(CloudBackend::Service::firestore, StatusCode::invalidArgument, "tenant"));
    // An empty provider and a provider that returns no database end in the same unavailable error
    // below.
    auto database =
        databases ? databases(tenant == "default" ? std::nullopt : std::optional<std::string_view>(tenant)) : nullptr;
    if (!database)
        return std::unexpected(BackendError(CloudBackend::Service::firestore, StatusCode::unavailable, "no database"));
    return database;
}

} // namespace

// Builds the query without running it, so the caller can still add an order and a limit. The
// collection name serves twice, as the collection to read and as the schema the record must name:
// "nieuws" for tenant "default" reads the default database's "nieuws" records whose schema is
// "nieuws" and whose locale is "default".
std::expected<CloudBackend::Query, BackendError>
publishedContentQuery(const FlamelinkStore::DatabaseProvider& databases, const std::string& collection,
                      const std::string& tenant)
{
    auto database = tenantDatabase(databases, tenant);
    if (!database) return std::unexpected(database.error());
    // The content system keeps the tenant in the meta map's "locale".
    return (*database)
        ->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, "production")
        .where("_fl_meta_.status", FilterOperator::equal, "publish")
        .where("_fl_meta_.locale", FilterOperator::equal, tenant)
        .where("_fl_meta_.schema", FilterOperator::equal, collection);
}

// Each function made here captures its own copies of the clients, the uid and the tenant, so it
// can run on a background thread after the context has gone. Members not assigned here, such as
// the translated text and the friendly error wording, are left for the caller to set.
KnowledgeServices KnowledgeServices::over(const SignedInContext& context, FlamelinkStore::DatabaseProvider databases,
                                          std::shared_ptr<CloudBackend::Functions> functions,
                                          NativeKnowledgeModel::CurrentUser currentUser)
{
    KnowledgeServices services;
    services.tenantFunctions = NativeKnowledgeModel::Backend{functions, currentUser};
    services.callWithin = [functions](const std::string& name, const Map& payload, double timeout) -> std::expected<Map, Error> {
        if (!functions) return std::unexpected(Error(CloudBackend::Service::functions, StatusCode::unavailable, "no backend"));
        auto reply = BackendCallable(functions, name, timeout).call(AnyValue(payload));
        if (!reply) return std::unexpected(reply.error());
        // A reply that is not a map becomes an empty map, so callers meet missing fields rather
        // than an error.
        const auto* map = reply->mapValue();
        return map ? *map : Map();
    };
    // Holds a copy of callWithin as it is now; replacing callWithin later does not change what
    // this one runs.
    services.call = [within = services.callWithin](const std::string& name, const Map& payload) { return within(name, payload, 120); };
    services.published = [databases](const std::string& collection, const std::string& tenant, bool ordered,
                                     int limit) -> std::expected<Documents, Error> {
        auto query = publishedContentQuery(databases, collection, tenant);
        if (!query) return std::unexpected(query.error());
        // Firestore leaves documents without the ordering field out of an ordered query, so a
        // record with no "order" does not come back here.
        if (ordered) *query = query->orderBy("order");
        // Zero stands for no limit.
        if (limit > 0) *query = query->limit(limit);
        auto snapshot = query->get();
        if (!snapshot) return std::unexpected(snapshot.error());
        Documents documents;
        for (const auto& document : snapshot->documents)
            documents.emplace_back(std::string(document.id()), document.data());
        return documents;
    };
    // There are three outcomes: an error when the database or the read fails, none when the
    // document does not exist, and otherwise its data. The name goes to the provider unchanged, so
    // the default database is asked for with none and not with "default".
    services.document = [databases](std::optional<std::string> name, const std::string& path) -> std::expected<std::optional<Map>, Error> {
        auto db = name ? databases(*name) : databases(std::nullopt);
        if (!db) return std::unexpected(Error(CloudBackend::Service::firestore, StatusCode::unavailable, "no database"));
        auto snapshot = db->document(path).get();
        if (!snapshot) return std::unexpected(snapshot.error());
        if (!snapshot->exists()) return std::optional<Map>();
        return std::optional<Map>(snapshot->data());
    };
    // The registration lives as long as the returned handle or a copy of it, so the caller has to
    // keep the handle to go on listening. When the tenant's database cannot be had the handle is
    // empty and the callback never runs. A document that does not exist is reported as none.
    services.watchDocument = [databases](const std::string& tenant, const std::string& path,
                                         std::function<void(std::optional<Map>)> onSnapshot) -> std::shared_ptr<void> {
        auto db = tenantDatabase(databases, tenant);
        if (!db) return {};
        auto registration = (*db)->document(path).addSnapshotListener([onSnapshot](const CloudBackend::DocumentSnapshot& snapshot) {
            onSnapshot(snapshot.exists() ? std::optional<Map>(snapshot.data()) : std::nullopt);
        });
        return std::make_shared<CloudBackend::ListenerRegistration>(std::move(registration));
    };
    services.readAssistants = [functions, tenant = context.tenant.tenant](const AnyValue::Array& constraints)
        -> std::expected<std::vector<Map>, Error> {
        if (!functions) return std::unexpected(Error(CloudBackend::Service::functions, StatusCode::unavailable, "no backend"));
        return AssistantBackend(functions, tenant).readList(constraints);
    };
    // Bound to the uid of this context, so a late write still names the account it was made for
    // and not whoever has signed in since.
    services.writeAccount = [uid = context.uid, tenant = context.tenant.tenant, databases](const Map& fields) {
        return FlamelinkStore(uid, tenant, databases).updateDocument("accounts", uid, fields);
    };
    // Left unset when no function was given, which the account check reads as "same account".
    if (currentUser)
        services.currentUser = [currentUser]() -> std::optional<std::string> {
            const auto user = currentUser();
            return user ? std::optional(user->first) : std::nullopt;
        };
    return services;
}

struct KnowledgeModel::LoadResult {
    // Sources succeed or fail one by one: when "links" fails and the rest succeed, this holds the
    // entries of the rest and the map below holds one error under "links".
    std::vector<KnowledgeEntry> entries;
    // Per source key the failure, turned into its text on the main thread.
    std::map<std::string, BackendError> errors;
};

// The two halves a load waits for before it sets the entries: the sources' result and the notes.
struct KnowledgeModel::PendingLoad {
    // Both halves are set on the main thread, in the callbacks of load, so they need no lock.
    std::optional<LoadResult> result;
    bool notesRead = false;

    void finishWhenBoth(KnowledgeModel& model)
    {
        // Called after each half arrives; the first call returns here and the second one finishes
        // the load.
        if (!notesRead || !result) return;
        auto done = std::move(*result);
        // The result is emptied before finishLoad runs, so a further call finds nothing and cannot
        // finish the same load twice.
        result.reset();
        model.finishLoad(std::move(done));
    }
};

// Works on the copies it is given and touches no model, so background tasks can use it. A missing
// call function is reported in the same way as a departed account.
std::expected<Map, BackendError> KnowledgeModel::callBackend(const KnowledgeServices& services,
                                                             const SignedInContext& context, const std::string& name,
                                                             Map payload)
{
    if (!Korvane::sameAccount(services, context) || !services.call) return std::unexpected(missingAccount());
    // Replaces a tenant the payload may already hold, so each call made through here names the
    // context's tenant.
    payload.insert_or_assign("tenant", context.tenant.tenant);
    auto reply = services.call(name, payload);
    // A reply that arrives for an account that has gone is not used.
    if (!Korvane::sameAccount(services, context)) return std::unexpected(missingAccount());
    return reply;
}

// The parameters are moved into the members, so the later initialisers read context_ and services_
// instead. That relies on those two being declared before inspiration_ and reader_, because
// members are initialised in declaration order.
KnowledgeModel::KnowledgeModel(SignedInContext context, KnowledgeServices services, QObject* parent)
    : QObject(parent), context_(std::move(context)), services_(std::move(services)),
      inspiration_(services_.inspiration,
                   std::make_shared<NativeContentMedia>(context_.tenant.tenant, services_.media)),
      reader_(readerOf(context_, services_.language))
{
    inspiration_.setLanguageOverride(services_.language);
    state_.tenant = context_.tenant.tenant;
    state_.anonymous = context_.anonymous;
    // Shared rather than owned alone, because takenServices hands the same object to the tasks
    // model.
    tenantFunctions_ = std::make_shared<NativeKnowledgeModel>(context_.tenant, context_.identity, std::nullopt, services_.tenantFunctions);
}

// Cancels the two timed waits, so a view that is still settling is not stored. Other background
// work holds the model through a QPointer, which becomes null when the model is destroyed.
KnowledgeModel::~KnowledgeModel()
{
    stateTask_.cancel();
    noticeWait_.cancel();
}

// Gives one model for each pair of user and tenant. The services function runs just when a model
// has to be made; for an existing model it is not called, and useServices is the way to change its
// clients. The map has no lock, so calls have to come from one thread.
KnowledgeModel& KnowledgeModel::shared(const SignedInContext& context, const std::function<KnowledgeServices()>& services)
{
    // Kept for the run: signing in again finds the hub as it was left.
    static auto* models = new std::map<std::string, std::unique_ptr<KnowledgeModel>>;
    // Media an earlier run fetched and left behind go before this run fetches any.
    static const bool swept = [] {
        if (auto root = ContentMedia::cacheRoot()) inBackground([root = *root] { ContentMedia::sweep(root); });
        return true;
    }();
    (void)swept;
    // User "u1" in tenant "a" gets the slot "u1|a"; the same user in another tenant gets another
    // model with its own pins and notes.
    auto& slot = (*models)[context.uid + "|" + context.tenant.tenant];
    if (!slot) slot = std::make_unique<KnowledgeModel>(context, services());
    return *slot;
}

// Swaps the clients under a model that stays alive. Work already running keeps the copies it
// captured, and entries already loaded stay as they were built for the previous reader until the
// next load.
void KnowledgeModel::useServices(KnowledgeServices services)
{
    services_ = std::move(services);
    reader_ = readerOf(context_, services_.language);
    // A window's own clients: a knowledge model over them, bound to the user signed in now.
    tenantFunctions_ = std::make_shared<NativeKnowledgeModel>(context_.tenant, context_.identity, std::nullopt, services_.tenantFunctions);
    // When the tasks model does not exist yet nothing is needed, since tasks() builds it from the
    // services in force at that time.
    if (tasks_) tasks_->setServices(takenServices());
}

// Without a translator the key itself is shown.
std::string KnowledgeModel::text(std::string_view key) const { return services_.text ? services_.text(key) : std::string(key); }

std::string KnowledgeModel::failureText(const BackendError& error) const
{
    return services_.friendly ? services_.friendly(error) : text("ERRORS.GENERIC");
}

std::string KnowledgeModel::sectionTitle(KnowledgeSection section) const
{
    const bool school = NativeBrand::current().isSchool();
    switch (section) {
    case KnowledgeSection::platform:
        return std::string(DesktopBrand::current().productName());
    case KnowledgeSection::personal:
        return text("KENNISBANK.SECTIONS.PERSONAL");
    case KnowledgeSection::school:
        // The name comes from loadSchoolData and is empty until that has run, or when it found
        // none; the general title then takes its place.
        if (!schoolName_.empty()) return schoolName_;
        return text(school ? "KENNISBANK.SECTIONS.SCHOOL" : "KENNISBANK.SECTIONS.LOCATION");
    case KnowledgeSection::board:
        return text(school ? "KENNISBANK.SECTIONS.BOARD_SCHOOL" : "KENNISBANK.SECTIONS.BOARD_ORGANIZATION");
    }
    return {};
}

bool KnowledgeModel::sameAccount() const { return Korvane::sameAccount(services_, context_); }

// The text function reaches the model through a guarded pointer and so follows later changes, but
// the clock, the language and the signal function are copies made now. That is why useServices has
// to hand over a new set.
TakenServices KnowledgeModel::takenServices() const
{
    TakenServices services;
    services.knowledge = tenantFunctions_;
    services.language = services_.storedLanguage ? services_.storedLanguage : [] { return std::string("nl"); };
    // Read at each call: the translator follows the shown language and may be replaced.
    services.text = [model = QPointer<const KnowledgeModel>(this)](std::string_view key, const TranslationParameters& parameters) {
        if (model && model->translator_) return model->translator_(key, parameters);
        // Without a translator the parameters are filled into the hub's own text, or into the bare
        // key once the model has gone.
        return takenFilled(model ? model->text(key) : std::string(key), {parameters.begin(), parameters.end()});
    };
    services.clock = services_.clock;
    if (services_.watchDocument)
        services.signal = [watch = services_.watchDocument, tenant = context_.tenant.tenant](const std::string& key)
            -> std::optional<TakenSignalReference> {
            // Board keys come from the backend; a key that is no plain segment names no document.
            if (!CloudBackend::isValidPathSegmentID(key)) return std::nullopt;
            // Board key "b1" is watched at "takenSignalen/b1" in the tenant's database.
            auto path = "takenSignalen/" + key;
            return TakenSignalReference{path, [watch, tenant, path](std::function<void(std::optional<TakenMap>)> onSnapshot) {
                                            return watch(tenant, path, std::move(onSnapshot));
                                        }};
        };
    return services;
}

// Made on first use and kept as long as the hub. Later services are set on the same object, so a
// reference handed out earlier stays valid.
NativeTakenModel& KnowledgeModel::tasks()
{
    if (!tasks_) tasks_ = std::make_unique<NativeTakenModel>(takenServices());
    return *tasks_;
}

// Starts two pieces of work side by side, the notes and the sources, which meet again in
// PendingLoad.
void KnowledgeModel::load()
{
    // A call during a running load does nothing. The flag is cleared in finishLoad, so each path
    // through the load has to end there.
    if (loading_) return;
    loading_ = true;
    Q_EMIT changed();
    auto pending = std::make_shared<PendingLoad>();
    // The notes land as soon as they are read; the entries wait for them.
    loadNotes([guard = QPointer<KnowledgeModel>(this), pending] {
        pending->notesRead = true;
        if (guard) pending->finishWhenBoth(*guard);
    });
    // The background work gets copies of the services, the context and the reader, so it never
    // reads members that useServices may replace on the main thread meanwhile.
    inBackground([scope = LoadScope{services_, context_, reader_, QPointer<KnowledgeModel>(this)}, pending] {
        LoadResult result;
        // Called on the loading thread after a source's future has ended, so the result needs no
        // lock even though the sources run in parallel.
        const auto take = [&](const std::string& key, SourceEntries entries) {
            if (entries)
                result.entries.insert(result.entries.end(), entries->begin(), entries->end());
            else
                result.errors.insert_or_assign(key, entries.error());
        };
        // The futures capture the scope by reference. This holds because each of them is waited
        // for before the scope ends.
        auto platform = std::async(std::launch::async, [&] { return loadPlatformDocumentation(scope); });
        auto news = std::async(std::launch::async, [&] { return loadPlatformNews(scope); });
        take("platform", platform.get());
        take("news", news.get());
        // The tenant's sources start once the platform's have both ended, and merge in this order.
        if (scope.context.tenant.tenant != "default") {
            // For the tenant "default" the links would be the same "documentatie" records the
            // platform source has just read.
            auto links = std::async(std::launch::async, [&] { return loadLinks(scope); });
            auto documents = std::async(std::launch::async, [&] { return loadCentralKnowledge(scope); });
            auto assistants = std::async(std::launch::async, [&] { return loadAssistants(scope); });
            auto templates = std::async(std::launch::async, [&] { return loadTemplates(scope); });
            take("links", links.get());
            take("documents", documents.get());
            take("assistants", assistants.get());
            take("templates", templates.get());
            // Brings no entries and reports no error; it posts the school's name and the
            // departments to the model itself.
            loadSchoolData(scope);
        }
        // The result is handed over on the main thread, where the notes set their half as well.
        onMainThread(scope.model, [result = std::move(result), pending](KnowledgeModel& model) mutable {
            pending->result = std::move(result);
            pending->finishWhenBoth(model);
        });
    });
}

KnowledgeModel::SourceEntries KnowledgeModel::loadPlatformDocumentation(const LoadScope& scope)
{
    auto documents = scope.services.published("documentatie", "default", true, 0);
    if (!documents) return std::unexpected(documents.error());
    // A subscription that cannot be read counts as an empty one, so the documentation still loads.
    const AnyValue subscription(loadSubscription(scope));
    return fromDocuments(*documents, [&](const auto& id, const auto& data) {
        return platformEntry(id, data, subscription, scope.reader);
    });
}

// Returns an empty map for the public tenant, for a failed read and when no record is published;
// the caller cannot tell these apart.
Map KnowledgeModel::loadSubscription(const LoadScope& scope)
{
    if (scope.context.tenant.tenant == "default") return {};
    auto found = scope.services.published("abonnementen", "default", false, 1);
    return found && !found->empty() ? found->front().second : Map();
}

KnowledgeModel::SourceEntries KnowledgeModel::loadPlatformNews(const LoadScope& scope)
{
    // The limit applies before newsEntry drops what the reader may not see: of 20 records with 5
    // for others, 15 entries remain.
    auto documents = scope.services.published("nieuws", "default", true, 20);
    if (!documents) return std::unexpected(documents.error());
    return fromDocuments(*documents,
                         [&](const auto& id, const auto& data) { return newsEntry(id, data, scope.reader); });
}

// Reads the same collection name as the platform documentation, but from the tenant's own database
// and through linkEntry.
KnowledgeModel::SourceEntries KnowledgeModel::loadLinks(const LoadScope& scope)
{
    auto documents = scope.services.published("documentatie", scope.context.tenant.tenant, true, 0);
    if (!documents) return std::unexpected(documents.error());
    return fromDocuments(*documents,
                         [&](const auto& id, const auto& data) { return linkEntry(id, data, scope.reader); });
}

KnowledgeModel::SourceEntries KnowledgeModel::loadCentralKnowledge(const LoadScope& scope)
{
    const auto school = scope.reader.schoolID.value_or("");
    Map payload;
    // The school is left out of the payload when it is unknown or empty, unlike in loadTemplates,
    // which sends an empty text.
    if (!school.empty()) payload.emplace("schoolId", school);
    auto reply = callBackend(scope.services, scope.context, "listPublishedCentralKnowledge", payload);
    if (!reply) return std::unexpected(reply.error());
    std::vector<KnowledgeEntry> entries;
    const AnyValue record(std::move(*reply));
    if (const auto* files = record["files"]; files && files->arrayValue())
        for (const auto& file : *files->arrayValue())
            if (auto entry = centralKnowledgeEntry(file)) entries.push_back(std::move(*entry));
    return entries;
}

KnowledgeModel::SourceEntries KnowledgeModel::loadAssistants(const LoadScope& scope)
{
    const auto& reader = scope.reader;
    // For other roles this is a success with no entries, so no error is shown for a source they do
    // not have.
    if (!reader.hasRole("medewerker") && !reader.isAdmin()) return std::vector<KnowledgeEntry>();
    // This source does not go through callBackend, so it makes the same two account checks itself,
    // before and after the read.
    if (!Korvane::sameAccount(scope.services, scope.context) || !scope.services.readAssistants)
        return std::unexpected(missingAccount());
    const AnyValue::Array constraints{
        AnyValue(Map{{"type", "where"}, {"field", "_fl_meta_.status"}, {"op", "=="}, {"value", "publish"}})};
    auto records = scope.services.readAssistants(constraints);
    if (!Korvane::sameAccount(scope.services, scope.context)) return std::unexpected(missingAccount());
    if (!records) return std::unexpected(records.error());
    // False without a school id, whatever the roles.
    const bool canSeeSchool =
        reader.schoolID && (reader.hasRole("medewerker") || reader.hasRole("admin") || reader.hasRole("badmin"));
    std::vector<KnowledgeEntry> entries;
    for (auto& record : *records)
        if (auto entry = assistantEntry(AnyValue(std::move(record)), canSeeSchool, reader.schoolID))
            entries.push_back(std::move(*entry));
    return entries;
}

KnowledgeModel::SourceEntries KnowledgeModel::loadTemplates(const LoadScope& scope)
{
    const auto& reader = scope.reader;
    if (!reader.hasRole("medewerker") && !reader.isAdmin()) return std::vector<KnowledgeEntry>();
    // One reply carries both lists; the board's templates go into the result ahead of the
    // school's.
    auto reply = callBackend(scope.services, scope.context, "listAvailableDocumentTemplates",
                             {{"schoolId", reader.schoolID.value_or("")}, {"env", "production"}});
    if (!reply) return std::unexpected(reply.error());
    const AnyValue record(std::move(*reply));
    auto entries =
        templateEntries("board", "tenantTemplates", KnowledgeSection::board, KnowledgeView::boardTemplates, record);
    for (auto& entry :
         templateEntries("school", "schoolTemplates", KnowledgeSection::school, KnowledgeView::schoolTemplates, record))
        entries.push_back(std::move(entry));
    return entries;
}

// Does its best with what it can read: a failed read leaves the name empty or the departments
// unchanged and is not reported. Without a school id it returns before posting anything.
void KnowledgeModel::loadSchoolData(const LoadScope& scope)
{
    const auto& reader = scope.reader;
    const auto& context = scope.context;
    const auto& tenant = context.tenant.tenant;
    if (!reader.schoolID || reader.schoolID->empty()) return;
    const auto* session = context.session.school ? &*context.session.school : nullptr;
    // The name in the session comes first, which saves reading the school's document.
    std::string name = session && textMember(*session, "naam") ? *textMember(*session, "naam") : std::string();
    // The id becomes part of a document path, so one that is not a plain segment is not looked up;
    // a slash in it would name a different document.
    if (name.empty() && CloudBackend::isValidPathSegmentID(*reader.schoolID))
        if (auto found = scope.services.document(tenant, "scholen/" + *reader.schoolID); found && *found)
            name = textMember(**found, "naam") ? *textMember(**found, "naam") : std::string();
    // None means the departments were not read and the model keeps what it has. An empty list
    // means they were read and there are none, which replaces the old ones.
    std::optional<std::vector<std::string>> departments;
    const auto* profileID = context.session.profile ? textMember(*context.session.profile, "id") : nullptr;
    if (profileID && reader.hasRole("medewerker") && CloudBackend::isValidPathSegmentID(*profileID))
        if (auto found = scope.services.document(tenant, "medewerkers/" + *profileID); found && *found) {
            auto names = textList(member(**found, "afdelingen"));
            std::erase(names, std::string());
            // std::unique removes equal neighbours only, so the sort has to come first: "B", "",
            // "A", "B" becomes "A", "B".
            std::ranges::sort(names);
            names.erase(std::unique(names.begin(), names.end()), names.end());
            departments = std::move(names);
        }
    onMainThread(scope.model,
                 [name = std::move(name), departments = std::move(departments)](KnowledgeModel& model) mutable {
                     // The user may have changed while the documents were read, so the check is
                     // made again before the model is touched.
                     if (!model.sameAccount()) return;
                     model.schoolName_ = std::move(name);
                     if (departments) model.state_.departments = std::move(*departments);
                     Q_EMIT model.changed();
                 });
}

// Runs on the main thread once both halves are in. It shows the entries first, then reads the
// account for the pins, and marks the load as ended last.
void KnowledgeModel::finishLoad(LoadResult result)
{
    // Takes the model as a parameter so that both the early return and the later callback can use
    // it without capturing this.
    const auto end = [](KnowledgeModel& model) {
        model.loading_ = false;
        // Has to be read before the flag is set in the next line, or loadedOnce would never be
        // sent.
        const bool first = !model.state_.loaded;
        model.state_.loaded = true;
        Q_EMIT model.changed();
        if (first && model.sameAccount()) Q_EMIT model.loadedOnce();
    };
    // The entries of a departed account are dropped, but the load still has to end; otherwise
    // loading_ would stay set and later calls of load would do nothing.
    if (!sameAccount()) return end(*this);
    for (const auto& [key, error] : result.errors) errors_.insert_or_assign(key, failureText(error));
    state_.setEntries(std::move(result.entries));
    Q_EMIT changed();
    loadAccount([guard = QPointer<KnowledgeModel>(this), end] {
        if (!guard) return;
        // Set before the hub is marked as loaded: a loaded hub without a latest video hides the
        // "latest" view, which would otherwise drop out for a moment on the first load.
        guard->state_.latestVideo = latestVideoOf(guard->state_.entries);
        end(*guard);
    });
}

void KnowledgeModel::loadAccount(std::function<void()> done)
{
    inBackground(
        [guard = QPointer<KnowledgeModel>(this), services = services_, uid = context_.uid, done = std::move(done)] {
            Map account;
            if (CloudBackend::isValidPathSegmentID(uid))
                if (auto found = services.document(std::nullopt, "accounts/" + uid); found && *found) account = **found;
            onMainThread(guard, [account = std::move(account), done](KnowledgeModel& model) mutable {
                if (model.sameAccount()) model.applyAccount(std::move(account));
                // Runs even when the account was not applied, because finishLoad waits for it to
                // clear loading_.
                if (done) done();
            });
        });
}

// Keeps three things in step: account_ is the working copy that toggles change at once, the pins
// are derived from it, and storedFavorites_ remembers what the backend is known to hold, for going
// back after a failed write.
void KnowledgeModel::applyAccount(Map account)
{
    account_ = std::move(account);
    state_.pins = pinsOfAccount(account_);
    const AnyValue record(account_);
    for (const auto field : {favoritesField, assistantFavoritesField})
        storedFavorites_[std::string(field)] = textList(record[field]);
}

void KnowledgeModel::loadNotes(std::function<void()> done)
{
    inBackground([guard = QPointer<KnowledgeModel>(this), services = services_, context = context_,
                  done = std::move(done)] {
        auto reply = callBackend(services, context, "listPersonalKnowledgeItems", {});
        // Worked out before the next statement moves the reply away. For a departed account
        // neither the notes nor an error are changed.
        const bool gone = !reply && reply.error().message == accountMissing;
        onMainThread(guard, [gone, notes = notesOf(std::move(reply)), done](KnowledgeModel& model) mutable {
            if (!gone) model.applyNotes(std::move(notes));
            // Called on success, on failure and for a departed account alike, since a load waits
            // for it before setting its entries.
            if (done) done();
        });
    });
}

void KnowledgeModel::applyNotes(std::optional<std::vector<PersonalKnowledgeNote>> notes)
{
    if (!sameAccount()) return;
    // A failed read leaves the earlier notes in place and only records the error; a later success
    // removes that error.
    if (notes) {
        state_.notes = std::move(*notes);
        errors_.erase("notes");
    } else {
        errors_.insert_or_assign("notes", text("DOCUMENTATIE.PERSONAL.LOAD_ERROR"));
    }
    Q_EMIT changed();
}

// Shows the change at once and writes it afterwards. If the write fails, writeFavorites takes it
// back.
void KnowledgeModel::toggleFavorite(const KnowledgeEntry& entry)
{
    const bool assistant = entry.key.starts_with(assistantPrefix);
    const std::string field(assistant ? assistantFavoritesField : favoritesField);
    const auto value = assistant ? entry.key.substr(assistantPrefix.size()) : entry.key;
    auto list = textList(member(account_, field));
    // The pins decide the direction, not the stored list. Removing erases every copy of the value,
    // so a list with duplicates ends without it.
    if (state_.pins.contains(entry.key)) {
        std::erase(list, value);
        state_.pins.erase(entry.key);
    } else {
        list.push_back(value);
        state_.pins.insert(entry.key);
    }
    AnyValue::Array stored(list.begin(), list.end());
    // Has to happen before the write starts, because writeFavorites takes its list from account_.
    account_.insert_or_assign(field, AnyValue(std::move(stored)));
    Q_EMIT changed();
    // One write per field at a time; a toggle meanwhile is sent as the newest list afterwards, so an
    // older list never lands after a newer one.
    if (writing_[field]) {
        writeWaiting_[field] = true;
        return;
    }
    writeFavorites(field);
}

// Toggles made during a write collapse into one: while [A] is being written, adding B and then C
// sets the waiting flag, and the end of that write starts a single new one with [A, B, C].
void KnowledgeModel::writeFavorites(const std::string& field)
{
    writing_[field] = true;
    // The list read next already contains each waiting toggle, so nothing is left to wait for.
    writeWaiting_[field] = false;
    const auto list = textList(member(account_, field));
    const auto failure = text("KENNISBANK.PIN_ERROR");
    inBackground([guard = QPointer<KnowledgeModel>(this), services = services_, context = context_, field, list, failure] {
        // Starts as a failure, so a write skipped for a changed account or a missing function
        // takes the same way back as one that was refused.
        std::expected<void, BackendError> written = std::unexpected(missingAccount());
        if (Korvane::sameAccount(services, context) && services.writeAccount)
            written = services.writeAccount({{field, AnyValue(AnyValue::Array(list.begin(), list.end()))}});
        onMainThread(guard, [field, list, failure, ok = written.has_value()](KnowledgeModel& model) {
            model.writing_[field] = false;
            if (ok) {
                // Records the list that was sent and not the one in account_, which may hold newer
                // toggles by now.
                model.storedFavorites_[field] = list;
                if (model.writeWaiting_[field]) model.writeFavorites(field);
                return;
            }
            // Both the account's list and the pins go back to what is stored, and a waiting toggle
            // built on the failed one is dropped with it: a later write must not store a pin the
            // person saw fail.
            model.writeWaiting_[field] = false;
            const auto& stored = model.storedFavorites_[field];
            // Just this field goes back. The pins are rebuilt from both fields, so a toggle still
            // being written in the other one stays visible.
            model.account_.insert_or_assign(field, AnyValue(AnyValue::Array(stored.begin(), stored.end())));
            model.state_.pins = pinsOfAccount(model.account_);
            model.setError(failure);
        });
    });
}

// None when the state is missing, is not a map or names a view that is not known.
std::optional<KnowledgeView> KnowledgeModel::savedView() const
{
    const auto* state = member(account_, "kennisbankStaat");
    const auto* view = state && state->mapValue() ? textMember(*state->mapValue(), "view") : nullptr;
    return view ? knowledgeView(*view) : std::nullopt;
}

void KnowledgeModel::rememberView(KnowledgeView view)
{
    // Cancelled before the comparison on purpose of order: with "notes" saved, going to "tasks"
    // and quickly back to "notes" has to drop the waiting "tasks", though nothing new is to be
    // stored.
    stateTask_.cancel();
    if (savedView() == view) return;
    // The old token is now cancelled, so the new wait needs one of its own; the background task
    // holds a copy of it.
    stateTask_ = DesktopCore::CancellationToken();
    // Fixed here on the main thread, so a late start of the background task does not lengthen the
    // wait.
    const auto deadline = services_.clock->monotonicNow() + viewSettles;
    inBackground([guard = QPointer<KnowledgeModel>(this), clock = services_.clock, token = stateTask_, deadline, view] {
        if (!clock->sleepUntil(deadline, token) || token.isCancelled()) return;
        onMainThread(guard, [token, view](KnowledgeModel& model) {
            // Another view may have been chosen between the end of the wait and this moment.
            if (token.isCancelled()) return;
            Map state;
            // Starts from the stored state so that its other fields survive; only "view" is
            // replaced.
            if (const auto* stored = member(model.account_, "kennisbankStaat"); stored && stored->mapValue()) state = *stored->mapValue();
            state.insert_or_assign("view", std::string(rawValue(view)));
            model.account_.insert_or_assign("kennisbankStaat", state);
            // Takes the services from the model now, after the wait, so a change made by
            // useServices in between counts.
            inBackground([services = model.services_, context = model.context_, state] {
                // A failed write of the remembered view is not worth a message.
                if (Korvane::sameAccount(services, context) && services.writeAccount)
                    (void)services.writeAccount({{"kennisbankStaat", AnyValue(state)}});
            });
        });
    });
}

// The callback gets false for an invalid note or a failed save, and true once the notes have been
// read again.
void KnowledgeModel::savePersonalNote(const PersonalKnowledgeNote& note, std::function<void(bool)> done)
{
    // The check the editor makes, again: nothing over the limits is sent.
    if (!note.isValid()) {
        if (done) done(false);
        return;
    }
    // A tag loses the white space at its ends but keeps its line breaks.
    const auto spaceTrimmed = [](const std::string& tag) {
        auto text = QString::fromStdString(tag);
        const auto cut = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x85)
                                             && c != QChar(0x0b) && c != QChar(0x0c); };
        // Both ends move inwards until a character that stays: " a\n " becomes "a\n", because the
        // line break stops the cut at the end. A tag of spaces alone becomes empty.
        qsizetype start = 0, end = text.size();
        while (start < end && cut(text[start])) ++start;
        while (end > start && cut(text[end - 1])) --end;
        return text.mid(start, end - start).toStdString();
    };
    AnyValue::Array tags;
    for (const auto& tag : note.tags) tags.emplace_back(spaceTrimmed(tag));
    // Unlike the tags, title and content lose line breaks at their ends too, since trimmed() takes
    // all white space.
    Map item{{"title", QString::fromStdString(note.title).trimmed().toStdString()},
             {"content", QString::fromStdString(note.content).trimmed().toStdString()},
             {"tags", AnyValue(std::move(tags))}};
    Map payload{{"item", AnyValue(std::move(item))}};
    // A note without an id sends no "id" at all rather than an empty one.
    if (!note.id.empty()) payload.emplace("id", note.id);
    inBackground([guard = QPointer<KnowledgeModel>(this), services = services_, context = context_, payload,
                  done = std::move(done)] {
        auto reply = callBackend(services, context, "savePersonalKnowledgeItem", payload);
        onMainThread(guard, [reply = std::move(reply), done](KnowledgeModel& model) {
            if (!reply) {
                model.setError(model.failureText(reply.error()));
                if (done) done(false);
                return;
            }
            // From here the note counts as saved: the callback gets true even if reading the list
            // again fails.
            model.setNotice(model.text("DOCUMENTATIE.PERSONAL.SAVED"));
            // The editor closes over the list as it now stands.
            model.loadNotes([done] {
                if (done) done(true);
            });
        });
    });
}

// The note stays in the list until the backend has confirmed; the list is then read again rather
// than edited here. After a failure it is unchanged.
void KnowledgeModel::deletePersonalNote(const PersonalKnowledgeNote& note)
{
    inBackground([guard = QPointer<KnowledgeModel>(this), services = services_, context = context_, id = note.id] {
        auto reply = callBackend(services, context, "deletePersonalKnowledgeItem", {{"id", id}});
        onMainThread(guard, [reply = std::move(reply)](KnowledgeModel& model) {
            if (reply) {
                model.setNotice(model.text("DOCUMENTATIE.PERSONAL.DELETED"));
                model.loadNotes();
            } else {
                model.setError(model.failureText(reply.error()));
            }
        });
    });
}

void KnowledgeModel::centralMarkdown(const KnowledgeEntry& entry,
                                     std::function<void(std::expected<std::pair<std::string, std::string>, std::string>)> done)
{
    const auto* id = textMember(entry.data, "id");
    // Without an id in the data, the key minus its first seven characters is used. The smaller of
    // seven and the length keeps substr in range: a key of three characters gives an empty id
    // instead of an exception.
    const auto fileID = id ? *id : entry.key.substr(std::min<std::size_t>(7, entry.key.size()));
    inBackground([guard = QPointer<KnowledgeModel>(this), services = services_, context = context_, fileID,
                  title = entry.title, done = std::move(done)] {
        auto reply = callBackend(services, context, "getPublishedCentralKnowledgeMarkdown", Map{{"fileId", fileID}});
        onMainThread(guard, [reply = std::move(reply), title, done](KnowledgeModel& model) {
            // The error side carries text ready to show, not the backend's error.
            if (!reply) return done(std::unexpected(model.failureText(reply.error())));
            const AnyValue record(*reply);
            // The entry's own title stands in when the reply has none, and missing markdown
            // becomes an empty text.
            done(std::pair(textOr(record, "title", title), textOr(record, "markdown", "")));
        });
    });
}

void KnowledgeModel::clearError()
{
    // Without an error no signal goes out, so listeners do not redraw for nothing.
    if (!error_) return;
    error_.reset();
    Q_EMIT changed();
}

void KnowledgeModel::setError(std::string message)
{
    // Kept until the screen's alert is closed: a failure is read, not timed out.
    error_ = std::move(message);
    Q_EMIT changed();
}

void KnowledgeModel::dismissNotice()
{
    // The wait is cancelled even when no notice is left, so no timer stays behind.
    noticeWait_.cancel();
    if (!notice_) return;
    notice_.reset();
    Q_EMIT changed();
}

// Starts no timer. The time begins with noticeShown, so a notice set before the screen can show it
// is not lost.
void KnowledgeModel::setNotice(std::string message)
{
    notice_ = std::move(message);
    Q_EMIT changed();
}

void KnowledgeModel::noticeShown(const std::string& message)
{
    // Showing a notice ends the wait for the previous one, so two notices with the same text do
    // not share the older deadline.
    noticeWait_.cancel();
    noticeWait_ = DesktopCore::CancellationToken();
    const auto deadline = services_.clock->monotonicNow() + noticeShownFor;
    inBackground([guard = QPointer<KnowledgeModel>(this), clock = services_.clock, token = noticeWait_, deadline, message] {
        if (!clock->sleepUntil(deadline, token)) return;
        onMainThread(guard, [message](KnowledgeModel& model) {
            // setNotice does not cancel a running wait, so a newer message may stand here by now;
            // it must not be removed by the older one's timer.
            if (model.notice_ != message) return;
            model.notice_.reset();
            Q_EMIT model.changed();
        });
    });
}

} // namespace Korvane
