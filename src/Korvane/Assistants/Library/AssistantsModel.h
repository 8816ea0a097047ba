// The signed-in user's library of assistants, drafts, workflows, lessons and roles, and their choices.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Records/AssistantListOrder.h"
#include "Korvane/Records/AssistantTabs.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QPointer>
#include <QDateTime>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class L10n;

// The signed-in user's library: the assistants, drafts and workflows the backend lists for them,
// their own lessons, their personal roles, and their choices kept in the account document
// (favourites, hidden items, order, collections). One model per "uid|tenant" for the signed-in
// session; it keeps itself current only between start() and stop(), which the library screen calls
// as it shows and hides. Main thread only: backend calls run on the pool and come back here.
class AssistantsModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    using Done = std::function<void()>;
    using Finished = std::function<void(bool)>;

    struct Environment {
        SignedInContext context;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        // Texts of failures and notices; L10n::shared() when none.
        const L10n* l10n = nullptr;
        NativeBrand edition = NativeBrand::current();
        std::chrono::milliseconds pollInterval{30'000};
        // The interface language code sent with the capability and conversion requests.
        std::function<std::string()> language;
    };

    explicit AssistantsModel(Environment environment, QObject* parent = nullptr);
    ~AssistantsModel() override;

    // The model of the context's "uid|tenant", made on first use; a later call hands it this
    // window's clients, the context stays the one it was made with.
    static AssistantsModel& shared(Environment environment);
    // Sign-out: every model stops listening and polling; the registry keeps it for the rest of the run.
    static void signedOut();
    // Empties the registry, so that each test begins without the models of the one before.
    static void discardAllForTesting();

    const SignedInContext& context() const { return environment_.context; }
    std::string text(std::string_view key) const;

    const std::vector<AssistantItem>& assistants() const { return assistants_; }
    const std::vector<AssistantItem>& drafts() const { return drafts_; }
    const std::vector<AssistantItem>& workflows() const { return workflows_; }
    const std::vector<AssistantItem>& lessons() const { return lessons_; }
    const std::vector<AssistantItem>& roles() const { return roles_; }
    const Map& account() const { return account_; }
    bool loaded() const { return loaded_; }
    bool canCreate() const { return canCreate_; }
    bool canCreateWithAi() const { return canCreateWithAi_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    bool busy() const { return busy_; }
    bool isListening() const { return listening_; }
    // The edition the library runs in: the installed one unless the environment names another.
    NativeBrand edition() const { return environment_.edition; }

    // The friendly text of a failed call, as the model's own errors show it.
    std::string failureText(const CloudBackend::BackendError& error) const;
    void setNotice(std::optional<std::string> notice);
    void setError(std::optional<std::string> error);
    void setBusy(bool busy);

    void start();
    void stop();
    // Reads the published records and the user's drafts; only the newest of overlapping reloads
    // changes the lists, so an older answer arriving last cannot bring a deleted item back.
    void reload(Done done = {});
    void loadCreationCapabilities(Done done = {});
    // One pair of list answers (published, the user's in review) decoded into the three lists.
    void applyRecords(std::vector<Map> published, std::vector<Map> review);
    // The account document as received: `account` and the personal roles of its "rollen".
    void setAccount(Map account);

    // Applies the fields to `account` at once (no value removes the key) and writes them; a failed
    // write restores the account as it was and shows the text of `errorKey`.
    void updateAccount(std::map<std::string, std::optional<DesktopCore::AnyValue>> fields, std::string errorKey);

    std::set<std::string> favoriteAssistantIDs() const;
    std::set<std::string> hiddenAssistantIDs() const;
    std::vector<std::string> assistantOrder() const;
    std::vector<AssistantCollection> assistantCollections() const;
    std::map<std::string, std::string> assistantCollectionAssignments() const;
    std::set<std::string> favoriteLessonIDs() const;
    std::vector<std::string> lessonOrder() const;
    std::vector<AssistantCollection> lessonCollections() const;
    std::map<std::string, std::string> lessonCollectionAssignments() const;
    std::set<std::string> favoriteWorkflowIDs() const;
    std::vector<std::string> workflowOrder() const;
    bool isFavorite(const AssistantItem& item) const;

    bool isStudentOnly() const;
    // A pupil and nothing more: "leerling" without any staff role.
    static bool isStudentOnly(const std::vector<std::string>& roles);
    bool isStaff() const;
    bool lessonsAvailable() const;

    // A record whose "id" is a plain identifier ("^[A-Za-z0-9_-]{1,128}$"): a workflow by its
    // "type", else an assistant unless the id begins "systeem-".
    static std::optional<AssistantItem> itemFromRecord(Map record);

    AssistantItemRefs visibleAssistants(AssistantFilter filter, std::string_view search);
    AssistantItemRefs visibleDrafts(AssistantFilter filter, std::string_view search);
    AssistantItemRefs visibleLessons(std::string_view search);
    AssistantItemRefs visibleWorkflows(std::string_view search);
    std::optional<AssistantItem> itemForTag(const std::optional<std::string>& tag) const;
    std::vector<std::string> userSchoolIDs() const;

    bool canManage(const AssistantItem& item) const;
    bool canCopy(const AssistantItem& item) const;
    bool canHide(const AssistantItem& item) const;
    bool canConvertToWorkflow(const AssistantItem& item) const;

    // Deletes by kind (backend for assistants and workflows, the document for a lesson, the
    // account's "rollen" for a role), with busy, notice and a reload; a failure only sets error.
    void remove(const AssistantItem& item, Finished done = {});
    void saveRoles(DesktopCore::AnyValue::Array roles, std::optional<std::string> noticeKey, Finished done = {});
    // Merges the role into the account's "rollen" entry of its "id" (its values win), or appends
    // it; a role without a text "id" gets a new one. Notice and reload on success.
    void saveRole(Map record, Finished done = {});
    // The role list with the record merged in, as saveRole stores it.
    static DesktopCore::AnyValue::Array mergedRoles(const DesktopCore::AnyValue* stored, const Map& record);
    // The user's own personal copy of an assistant, saved as new with the visibility; sharing,
    // ownership and bookkeeping keys are not carried over. Notice and reload on success.
    void copy(const AssistantItem& item, std::string visibility, std::optional<std::string> noticeKey,
              Finished done = {});
    static Map copyRecord(const AssistantItem& item, const std::string& visibility, const std::string& newID);
    // A workflow's name and summary as typed, saved under its own publication status without a
    // revision; the library reloads before `done(none)`, a failure gives its friendly text.
    void saveWorkflowInfo(const AssistantItem& item, std::string name, std::string summary,
                          std::function<void(std::optional<std::string>)> done);
    static Map workflowInfoRecord(const AssistantItem& item, std::string name, std::string summary);
    // The code typed so far: its letters and digits, lower-cased, at most six.
    static std::string normalisedCode(std::string_view typed);
    // The library record whose current code (this hour, the zone) is `typed`; redeemed, the record
    // is shared with the user and its name is given. Failures set `error`.
    void redeem(std::string_view typed, std::function<void(std::optional<std::string>)> done);
    // The first record with a text "id" whose code at the moment in the zone is `code`.
    static const Map* matchCode(const std::vector<Map>& records, std::string_view code, const QDateTime& moment, const QTimeZone& zone);
    // One of the backend's preset workflows made for the user, as the item a chat starts from;
    // none (and the start error) when the backend makes none.
    void startPreset(const std::string& presetID, std::function<void(std::optional<AssistantItem>)> done);
    void hide(const std::string& recordID);
    void toggleFavorite(AssistantItem::Kind kind, const std::string& recordID);
    // The new workflow's record id, none when the reply has none, or the call's failure as it came.
    // Busy, notice, error and the reload are the caller's: the library screen wraps them around it.
    using Converted = std::expected<std::optional<std::string>, CloudBackend::BackendError>;
    void convertToWorkflow(const std::string& recordID, std::function<void(Converted)> done);

    // Makes a lesson's worksheet or (answers) its answer sheet through the backend and saves it where
    // the user chooses; `done` gets the failure's text, none when it was saved or the save cancelled.
    // The library page hands it in, as the lesson module that makes the file stands above the library.
    using WorksheetMade = std::function<void(std::optional<std::string> failure)>;
    using WorksheetMaker =
        std::function<void(const SignedInContext& context, std::shared_ptr<CloudBackend::Functions> functions,
                           const AssistantItem& item, bool answers, WorksheetMade done)>;
    void setWorksheetMaker(WorksheetMaker maker) { worksheetMaker_ = std::move(maker); }
    // The library's worksheet download: busy and the making notice while it runs, a failure's text
    // as the error; the notice stays when it ends. Nothing happens without a maker.
    void downloadWorksheet(const AssistantItem& item, bool answers);

    static std::vector<AssistantCollection> parseCollections(const DesktopCore::AnyValue* value);
    bool createCollection(std::string_view typedName, bool lessons, const std::optional<AssistantItem>& moving);
    bool renameCollection(const std::string& collectionID, std::string_view typedName, bool lessons);
    void deleteCollection(const AssistantCollection& collection, bool lessons);
    void assignCollection(AssistantItem::Kind kind, const std::string& recordID, const std::optional<std::string>& collectionID);
    std::optional<std::string> collectionID(AssistantItem::Kind kind, const std::string& recordID) const;
    void saveOrder(const std::vector<std::string>& ids, bool lessons);

    NameOrder& nameOrder() { return names_; }
    // By the item name (the record id where "naam" is empty) in natural order for the locale;
    // equal names keep their order.
    static void sortByName(std::vector<AssistantItem>& items);

    // The field of a chat document that names the item it was started from.
    static std::string_view chatLinkField(const AssistantItem& item);
    // The user's published chats started from the item: "chats" of the tenant filtered on the kind's
    // link field, the creator and the status, unlimited and not yet run.
    std::expected<CloudBackend::Query, CloudBackend::BackendError> chatsQuery(const AssistantItem& item) const;
    // One of the user's chats with an item, as the detail pane lists it.
    struct ItemChat {
        std::string id;
        std::string title;
        std::optional<DesktopCore::Timestamp> date;
    };
    // A chat document as a row: its "titel" (else "CHAT.NEW_CHAT"), dated by its last change, else its creation.
    ItemChat chatRow(std::string id, const Map& chat) const;
    // Newest first; undated rows last, in the order given.
    static void sortNewestFirst(std::vector<ItemChat>& chats);
    // One read of at most 25 of the user's published chats with the item, newest first; empty when
    // the read fails. `done` runs on the main thread.
    void loadChats(const AssistantItem& item, std::function<void(std::vector<ItemChat>)> done) const;
    // The account's "displayName", else its "naam"; none when it cannot be read or has neither.
    void loadAccountName(const std::string& uid, std::function<void(std::optional<std::string>)> done) const;
    // With whom an item is shared; the user's own profile among the staff is not counted.
    struct SharingSummary {
        std::size_t people = 0;
        std::size_t groups = 0;
        bool organization = false;
        std::vector<std::string> names;
        bool shared() const { return people > 0 || groups > 0 || organization; }
    };
    SharingSummary sharingSummary(const AssistantItem& item) const;

Q_SIGNALS:
    void changed();

private:
    struct ReloadResult;
    void applyReload(std::uint64_t generation, ReloadResult result);
    void applyLessons(const std::string& status, std::vector<AssistantItem> items);
    void schedulePoll(std::chrono::milliseconds delay);
    void busyRun(std::function<std::expected<void, CloudBackend::BackendError>()> work,
                 std::optional<std::string> noticeKey, Finished done);
    std::optional<std::string> profileID() const;
    std::shared_ptr<CloudBackend::Firestore> tenantDatabase() const;

    Environment environment_;
    std::vector<AssistantItem> assistants_;
    std::vector<AssistantItem> drafts_;
    std::vector<AssistantItem> workflows_;
    std::vector<AssistantItem> lessons_;
    std::vector<AssistantItem> roles_;
    Map account_;
    bool loaded_ = false;
    bool canCreate_ = false;
    bool canCreateWithAi_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    bool busy_ = false;
    bool listening_ = false;
    std::vector<CloudBackend::ListenerRegistration> listeners_;
    std::map<std::string, std::vector<AssistantItem>> lessonBuckets_;
    QTimer poll_;
    // Bumped by each start and stop: a poll step of an earlier listening period does nothing.
    std::uint64_t listeningPeriod_ = 0;
    std::uint64_t reloadGeneration_ = 0;
    // Bumped by each account update: only the newest failed write may restore the account.
    std::uint64_t accountGeneration_ = 0;
    WorksheetMaker worksheetMaker_;
    NameOrder names_;
    // Each item's case-folded search text, made once per list change rather than per keystroke;
    // keyed by the item itself, as every change of the lists empties it.
    std::unordered_map<const AssistantItem*, std::string> foldedSearch_;
    const std::string& foldedSearchText(const AssistantItem& item);
    AssistantItemRefs matching(const std::vector<AssistantItem>& items, std::string_view search);
};

} // namespace Korvane
