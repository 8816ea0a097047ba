// The knowledge hub of one account: its entries, notes, pins and remembered view.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Knowledge/NativeInspirationModel.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Tasks/NativeTakenModel.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

// What the hub reads and writes through. Every hook blocks and runs off the main thread.
struct KnowledgeServices {
    using Map = DesktopCore::AnyValue::Map;
    using Error = CloudBackend::BackendError;
    using Documents = std::vector<std::pair<std::string, Map>>;

    // A backend function with the payload; the reply's map (empty when it is none).
    std::function<std::expected<Map, Error>(const std::string& name, const Map& payload)> call;
    // The same within a time-out in seconds.
    std::function<std::expected<Map, Error>(const std::string& name, const Map& payload, double timeoutSeconds)> callWithin;
    // The published production records of a collection in a tenant's database ("default": the
    // default one), by "order" when `ordered`; `limit` 0 for all.
    std::function<std::expected<Documents, Error>(const std::string& collection, const std::string& tenant, bool ordered, int limit)>
        published;
    // One document's fields; none when it does not exist. `database` none: the default one.
    std::function<std::expected<std::optional<Map>, Error>(std::optional<std::string> database, const std::string& path)> document;
    // Watches one document of a tenant's database: its fields (none when missing) on every change,
    // from any thread, until the handle goes.
    std::function<std::shared_ptr<void>(const std::string& tenant, const std::string& path, std::function<void(std::optional<Map>)> onSnapshot)>
        watchDocument;
    // The assistants library's records under the "read-list" constraints.
    std::function<std::expected<std::vector<Map>, Error>(const DesktopCore::AnyValue::Array& constraints)> readAssistants;
    // Merges fields into the user's account document.
    std::function<std::expected<void, Error>(const Map& fields)> writeAccount;
    // The authentication service's user now, to drop work of an account that has gone.
    std::function<std::optional<std::string>()> currentUser;
    // The callables and the signed-in user with their authentication tenant, for the knowledge
    // model the tasks go through.
    NativeKnowledgeModel::Backend tenantFunctions;
    std::function<std::string(std::string_view key)> text;
    // A failure as a person reads it; none gives the generic text.
    std::function<std::string(const Error&)> friendly;
    std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
    std::string language = "nl";
    // The language stored under "native.language" at the moment of asking ("nl" when none), for
    // the tasks' requests: the person may change it while a board is open.
    std::function<std::string()> storedLanguage;
    // What the account's inspiration feed reads through, and its media resolver's hooks: read once,
    // when the model is made.
    CourseReader inspiration;
    ContentMediaServices media;

    // The hooks over the application's databases and callables.
    static KnowledgeServices over(const SignedInContext& context, FlamelinkStore::DatabaseProvider databases,
                                  std::shared_ptr<CloudBackend::Functions> functions,
                                  NativeKnowledgeModel::CurrentUser currentUser);
};

// The published production documents of a collection in a tenant's database ("default": the
// default one), by the content system's meta map; the caller orders and limits it.
std::expected<CloudBackend::Query, CloudBackend::BackendError>
publishedContentQuery(const FlamelinkStore::DatabaseProvider& databases, const std::string& collection,
                      const std::string& tenant);

// The knowledge hub of one account: every source's entries, the notes, pins and the remembered
// view. Main thread; blocking work runs on the pool and lands here only while the model lives and
// the same user is still signed in.
class KnowledgeModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds viewSettles{2};
    static constexpr std::chrono::seconds noticeShownFor{4};
    // The error text of work whose account signed out while it waited.
    static constexpr std::string_view accountMissing = "accountMissing";

    KnowledgeModel(SignedInContext context, KnowledgeServices services, QObject* parent = nullptr);
    ~KnowledgeModel() override;

    // One model per user and tenant for the run, made with `services` on first use.
    static KnowledgeModel& shared(const SignedInContext& context, const std::function<KnowledgeServices()>& services);

    // The window's own services (its session's clients and translator); work already running keeps
    // the ones it started with.
    void useServices(KnowledgeServices services);
    // Texts of notices and errors in the shown language; none gives the keys.
    // The translator takes the text's parameters, so the task texts that carry a count take its plural form.
    void setTranslator(std::function<std::string(std::string_view, const TranslationParameters&)> text,
                       std::function<std::string(const CloudBackend::BackendError&)> friendly = {})
    {
        translator_ = text;
        services_.text = text ? std::function<std::string(std::string_view)>([text](std::string_view key) { return text(key, {}); })
                              : std::function<std::string(std::string_view)>();
        services_.friendly = std::move(friendly);
    }

    const SignedInContext& context() const { return context_; }
    // The account's feed, made with the model in the interface language: the hub's screens and
    // sheets, and the news place's video sheet, take their media resolver from it.
    const NativeInspirationModel& inspiration() const { return inspiration_; }
    const KnowledgeHubState& state() const { return state_; }
    const KnowledgeReader& reader() const { return reader_; }
    bool loading() const { return loading_; }
    const std::map<std::string, std::string>& errors() const { return errors_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const DesktopCore::AnyValue::Map& account() const { return account_; }
    std::string schoolName() const { return schoolName_; }

    // The account's effective roles (the role it views as counts).
    bool isAdmin() const { return reader_.isAdmin(); }
    bool isBoardAdmin() const { return reader_.isBoardAdmin(); }
    bool isPupilLevel() const { return reader_.isPupilLevel(); }
    // What the screen shows of the state, computed on each call.
    std::vector<KnowledgeView> availableViews(KnowledgeSection section) const { return state_.availableViews(section); }
    // The edition's product name, the school's name, or the section's translated key.
    std::string sectionTitle(KnowledgeSection section) const;
    // The view's entries in their shown order; `state().entries` holds them all.
    std::vector<KnowledgeEntry> entries(KnowledgeView view) const { return state_.entriesOf(view); }
    std::vector<std::pair<std::string, std::vector<KnowledgeEntry>>> departmentGroups() const
    {
        return state_.departmentGroups();
    }
    std::size_t count(KnowledgeView view) const { return state_.count(view); }
    // The matches point into the entries and hold until a load replaces them.
    std::vector<const KnowledgeEntry*> search(std::string_view text) const { return state_.search(text); }
    std::vector<PersonalKnowledgeNote> searchNotes(std::string_view text) const { return state_.searchNotes(text); }

    // Reads every source again; a call while one runs does nothing.
    void load();
    // `done` runs once the notes have been read again (or failed to).
    void loadNotes(std::function<void()> done = {});

    void toggleFavorite(const KnowledgeEntry& entry);
    std::optional<KnowledgeView> savedView() const;
    // Stores the view once it has been shown `viewSettles` without another change.
    void rememberView(KnowledgeView view);
    // `done` hears whether the note was saved, once the notes have been read again.
    void savePersonalNote(const PersonalKnowledgeNote& note, std::function<void(bool)> done = {});
    void deletePersonalNote(const PersonalKnowledgeNote& note);
    // The central document's title and Markdown, or the failure's text.
    void centralMarkdown(const KnowledgeEntry& entry,
                         std::function<void(std::expected<std::pair<std::string, std::string>, std::string>)> done);
    void clearError();
    // The hub's banner began to show `text`: it goes 4 seconds later unless another text took its
    // place. A notice no banner shows stays until one does.
    void noticeShown(const std::string& text);
    // The hub was left: a notice still shown goes with it rather than waiting out its time.
    void dismissNotice();
    // A failure of the screen's own work (starting a chat from an entry), shown as the hub's error.
    void showError(std::string text) { setError(std::move(text)); }

    // What the tasks need for this account and tenant: the knowledge model this model made for
    // them, the shown language, its texts and the board signals.
    TakenServices takenServices() const;
    // The account's one tasks model, made on first use.
    NativeTakenModel& tasks();

Q_SIGNALS:
    void changed();
    void loadedOnce();

private:
    struct LoadResult;
    struct PendingLoad;
    // What one load reads with: the services, context and reader as they stood when it started,
    // and the model its results go back to while it lives.
    struct LoadScope {
        KnowledgeServices services;
        SignedInContext context;
        KnowledgeReader reader;
        QPointer<KnowledgeModel> model;
    };
    // One entry source's entries in the order of its query or reply, or the failure that leaves it
    // without entries.
    using SourceEntries = std::expected<std::vector<KnowledgeEntry>, CloudBackend::BackendError>;

    // Every backend call of the hub: the payload's "tenant" is the context's tenant (replacing any
    // value); the reply's map, or the call's failure. Blocks.
    static std::expected<DesktopCore::AnyValue::Map, CloudBackend::BackendError>
    callBackend(const KnowledgeServices& services, const SignedInContext& context, const std::string& name,
                DesktopCore::AnyValue::Map payload);
    // The sources of a load. They block, so they run off the main thread, and write the model only
    // through the main thread.
    static SourceEntries loadPlatformDocumentation(const LoadScope& scope);
    static SourceEntries loadPlatformNews(const LoadScope& scope);
    static SourceEntries loadLinks(const LoadScope& scope);
    static SourceEntries loadCentralKnowledge(const LoadScope& scope);
    static SourceEntries loadAssistants(const LoadScope& scope);
    static SourceEntries loadTemplates(const LoadScope& scope);
    // The school's name and the user's departments, set as soon as they are read.
    static void loadSchoolData(const LoadScope& scope);
    // The first published subscription record; empty in the public environment, without one or
    // when the read fails.
    static DesktopCore::AnyValue::Map loadSubscription(const LoadScope& scope);
    // The account document and its pins (empty when missing or unread); `done` once they are set.
    void loadAccount(std::function<void()> done);
    // Sets the entries once the sources and the notes have ended, then reads the account.
    void finishLoad(LoadResult result);

    bool sameAccount() const;
    void applyAccount(DesktopCore::AnyValue::Map account);
    // The notes read, or none when the read failed (its error text replaces the notes' error).
    void applyNotes(std::optional<std::vector<PersonalKnowledgeNote>> notes);
    void writeFavorites(const std::string& field);
    void setNotice(std::string text);
    void setError(std::string text);
    std::string text(std::string_view key) const;
    std::string failureText(const CloudBackend::BackendError& error) const;

    SignedInContext context_;
    KnowledgeServices services_;
    NativeInspirationModel inspiration_;
    std::function<std::string(std::string_view, const TranslationParameters&)> translator_;
    KnowledgeReader reader_;
    KnowledgeHubState state_;
    bool loading_ = false;
    std::map<std::string, std::string> errors_;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::string schoolName_;
    DesktopCore::AnyValue::Map account_;
    // Per favourites field: the list last stored, and whether a write runs or another waits.
    std::map<std::string, std::vector<std::string>> storedFavorites_;
    std::map<std::string, bool> writing_;
    std::map<std::string, bool> writeWaiting_;
    DesktopCore::CancellationToken stateTask_;
    DesktopCore::CancellationToken noticeWait_;
    std::shared_ptr<NativeKnowledgeModel> tenantFunctions_;
    std::unique_ptr<NativeTakenModel> tasks_;
};

} // namespace Korvane
