// The console's admin model, the services and scope it hands its operations, and its shared refusals.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace CloudBackend {
class Storage;
}

namespace Korvane::Admin {

struct NativeTemplateScope;
struct NativeBillingEntry;

// What the console's models reach the backend through; one value shared by every model of a console.
struct AdminServices {
    FlamelinkStore::DatabaseProvider databases;
    std::shared_ptr<CloudBackend::Functions> functions;
    std::shared_ptr<CloudBackend::Auth> auth;
    DesktopBrand edition = DesktopBrand::school;
    // "@" and the platform operator's e-mail domain: its staff never take a seat. Empty: all count.
    std::string staffDomainSuffix;
};

using AdminError = ErrorInfo;
template <typename T> using AdminResult = std::expected<T, AdminError>;

// The refusal of a malformed request or failed re-check, never saying which check refused.
AdminError unavailableFailure();
// The refusal of an access check: the signed-in account is not (or no longer) the one the model serves.
AdminError accessRefused();
// A refusal inside a transaction body, told apart from the backend's own failures by `marker` (each
// store names its own).
CloudBackend::BackendError transactionRefusal(std::string_view marker);
// A transaction's failure as the console says it: its body's refusal marked `marker` is
// unavailableFailure(), any other error the backend's own.
AdminError transactionFailure(const CloudBackend::BackendError& error, std::string_view marker);

// What an admin operation reads of its model, copied so that work on the pool never touches the
// model itself (which a tenant switch may delete meanwhile). Immutable; any thread.
struct AdminScope {
    SignedInContext context;
    AdminServices services;
    std::string authenticatedTenantID;
    std::string uid;
    bool canOpen = false;

    bool hasRole(std::string_view role) const;
    bool isRootSuper() const;
    std::shared_ptr<CloudBackend::Firestore> db() const;
    std::shared_ptr<CloudBackend::Firestore> global() const;
    // With `teacher`, a teacher of the school (a "medewerker" whose profile says "isDocent", never
    // on the tenant "default") passes the role test too. With `lessonGroupTeacher` only such a
    // teacher whose permissions hold a "tenant" → "lesgroepen" map passes, the admin right alone
    // does not; it wins over `teacher`. The account checks hold in every form.
    AdminResult<void> requireAccess(bool teacher = false, bool lessonGroupTeacher = false) const;
    // The checked call of the chat report and the budget functions, blocking (for the pool): the
    // access check, a month key "YYYY-MM" (01-12), a school id (empty: all schools) of 1-128
    // letters, digits, "_" or "-", and for any function but "getSchoolChatReport" the budget right
    // and one of the five budget functions; `extra` with "tenant", "month" and "schoolId" (removed
    // for all schools) goes out, the access check runs again after the reply, and a reply that is
    // no map is refused. Its refusals are unavailableFailure(); the call's errors pass through.
    AdminResult<DesktopCore::AnyValue::Map> schoolChatReport(std::string_view function, std::string_view month,
                                                             std::string_view schoolID, DesktopCore::AnyValue::Map extra = {}) const;
    CloudBackend::Query publishedQuery(std::string_view collection) const;
    // Pages of 200 unless asked otherwise.
    AdminResult<std::vector<CloudBackend::DocumentSnapshot>> fetchAllDocuments(const CloudBackend::Query& query,
                                                                               std::int64_t pageSize = 200) const;
};

// The one model behind the console: the administrator's organisation context, its backend handles,
// and what every admin screen shows (schools, selected school, roles, busy, error, notice). Main
// thread only; blocking work runs on the pool and its result is applied back here.
class NativeAdminModel : public QObject {
    Q_OBJECT

public:
    NativeAdminModel(SignedInContext context, AdminServices services, QObject* parent = nullptr);
    // A model of another tenant, as a switch makes it: the access checks still compare against the
    // account that signed in (`authenticatedTenantID`), not against the tenant administered.
    NativeAdminModel(SignedInContext context, AdminServices services, std::string authenticatedTenantID,
                     QObject* parent = nullptr);

    const LoginTenant& tenant() const { return scope_->context.tenant; }
    const LoginIdentity& identity() const { return scope_->context.identity; }
    const SchoolSession& session() const { return scope_->context.session; }
    const SignedInContext& context() const { return scope_->context; }
    const AdminServices& services() const { return scope_->services; }
    const std::string& authenticatedTenantID() const { return scope_->authenticatedTenantID; }
    const std::string& uid() const { return scope_->uid; }
    bool canOpen() const { return scope_->canOpen; }
    const std::shared_ptr<const AdminScope>& scope() const { return scope_; }
    bool loaded() const { return loaded_; }
    bool hasRole(std::string_view role) const;
    // "super" signed in to "default", administering "default".
    bool isSuperAdmin() const;
    // "super" signed in to "default", whichever tenant it administers.
    bool isRootSuper() const;

    std::shared_ptr<CloudBackend::Firestore> db() const;

    const std::vector<LoginTenant>& adminTenants() const { return adminTenants_; }
    const std::vector<AdminSchool>& schools() const { return schools_; }
    // The retention period the organisation set for a collection ("summer" or months); none when unset.
    std::optional<std::string> retention(std::string_view collection) const
    {
        const auto found = retention_.find(collection);
        return found == retention_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    const std::string& schoolID() const { return schoolID_; }
    // Whether the school selected now is still the one selected when this was asked; any thread, so
    // that work running off the main thread can refuse after a switch of school.
    std::function<bool()> schoolStillSelected() const;
    const std::vector<AdminRole>& roles() const { return roles_; }
    bool busy() const { return busy_; }
    // A teacher's own-lesson-group mode: no model is made in it, so the console always works as an
    // administrator; the lesson-group screens still ask, so that the mode's rules live in one place.
    bool ownLessonMode() const { return false; }
    const std::string& ownTeacherID() const { return ownTeacherID_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    // The rows, counted from 1, that failed in the last spreadsheet import, whichever screen ran it.
    const std::vector<int>& importFailures() const { return importFailures_; }
    // The running import's rows written so far and rows to write, for the screen that shows it.
    std::int64_t importCompleted() const { return importCompleted_; }
    std::int64_t importTotal() const { return importTotal_; }
    // The running media upload: its fraction done (0 to 1) and its record's identifier; none between uploads.
    const std::optional<double>& videoUploadProgress() const { return videoUploadProgress_; }
    const std::optional<std::string>& videoUploadID() const { return videoUploadID_; }

    // Each stores the value; only a different one notifies.
    void setAdminTenants(std::vector<LoginTenant> tenants);
    void setSchools(std::vector<AdminSchool> schools);
    void setSchoolID(std::string schoolID);
    void setRoles(std::vector<AdminRole> roles);
    void setError(std::optional<std::string> error);
    void setNotice(std::optional<std::string> notice);
    // False marks the organisation data stale, so the next refresh reads them again.
    void setLoaded(bool loaded) { loaded_ = loaded; }
    void setImportFailures(std::vector<int> rows);
    void setImportCompleted(std::int64_t completed);
    void setImportTotal(std::int64_t total);
    void setVideoUploadProgress(std::optional<double> progress);
    void setVideoUploadID(std::optional<std::string> id);
    // Any thread: a callable that brings the running import's count of written rows to the model
    // on its own thread, in order; nothing arrives once the model is gone.
    std::function<void(std::size_t)> importProgress();

    // Throws nothing: the access right of the signed-in user, checked against the account and
    // tenant the model was made for; the flags as AdminScope::requireAccess. Any thread.
    AdminResult<void> requireAccess(bool teacher = false, bool lessonGroupTeacher = false) const;

    // The scope's checked call on the pool, its outcome handed to `done` on the main thread
    // (dropped when the model is gone). Leaves busy, error and notice alone.
    void schoolChatReport(std::string function, std::string month, std::string schoolID, DesktopCore::AnyValue::Map extra,
                          std::function<void(AdminResult<DesktopCore::AnyValue::Map>)> done);

    // Work for the pool that returns what to apply on the main thread.
    using Apply = std::function<void(NativeAdminModel&)>;
    using Work = std::function<AdminResult<Apply>()>;
    // Main thread: looks at the work's result as it arrives, before it is applied.
    using Accept = std::function<AdminResult<void>()>;
    // The guarded frame: false at once while busy; else clears error then notice, checks access
    // before and after the work, and reports the outcome through `done` (true on success). An
    // `accept` that fails fails the frame with its error, and nothing of the work is applied. Both
    // access checks ask for `lessonGroupTeacher` as AdminScope::requireAccess.
    bool performWithScope(Work work, std::function<void(bool)> done = {}, Accept accept = {},
                          bool lessonGroupTeacher = false);
    // Holds busy while `work` runs on the pool and hands its outcome to `done` on the main thread
    // (dropped when the model is gone); false at once while busy. Leaves error and notice alone: the
    // caller shows a failure in its own line.
    using HeldWork = std::function<AdminResult<std::optional<std::string>>()>;
    bool performHoldingBusy(HeldWork work, std::function<void(AdminResult<std::optional<std::string>>)> done);
    // The policy targets of the console's tenant: the organisation with its "limieten" record, the selected
    // school, its groups and pupils. Leaves busy, error and notice alone; fails when the selected school
    // changed meanwhile.
    void loadPolicyTargets(std::function<void(AdminResult<std::vector<NativeAiPolicyTarget>>)> done);
    // The access-times and features screens read the same targets, for their limits, under this name.
    void loadLimits(std::function<void(AdminResult<std::vector<NativeAiPolicyTarget>>)> done) { loadPolicyTargets(std::move(done)); }
    // The tenant's limits record: the first published "limieten" record of its locale, read from the
    // server only, or none; access checked first. Leaves busy, error and notice alone; `done` gets the
    // outcome here (dropped when the model is gone). Defined beside the record's writer
    // (Policy/AiPolicyModel.cpp).
    void tenantLimitsRecord(std::function<void(AdminResult<std::optional<AdminManagedRecord>>)> done);
    // The same look-up, blocking, for work on the pool.
    static AdminResult<std::optional<AdminManagedRecord>> tenantLimitsRecord(const AdminScope& scope);
    // The prompt screen's targets: the organisation, the selected school, its groups (access checked
    // first); defined with the prompt rules (AiSettings/ModelSettings.cpp).
    void loadPromptTargets(std::function<void(AdminResult<std::vector<NativeAiPolicyTarget>>)> done);
    // Main thread. The guarded write of a target's prompts: false at once for a busy model; an invalid
    // map is the write's own refusal; notice "ADMIN.PROMPTS.SAVED".
    bool savePrompts(const NativeAiPolicyTarget& target, const std::map<std::string, std::string, std::less<>>& prompts,
                     std::function<void(bool)> done = {});
    // Main thread. The guarded save of a model price form ("saveUsagePrice"); the notice "AI_USAGE.SAVED".
    // False at once, without a call and with the messages left alone, for a model that may not be opened,
    // an identity without "super", a form that does not validate or a busy model. Defined beside the
    // price list (Usage/UsageModel.cpp).
    bool saveModelPrice(const std::map<std::string, std::string, std::less<>>& values,
                        std::function<void(bool)> done = {});
    // The subscriptions the bookkeeping service keeps for an invoice administration row's customer,
    // given the row's identifier and data; refused when the stored row names another customer now.
    // Blocking, for work on the pool; "super" only. Defined beside the invoice administration's other
    // reads (Billing/InvoiceAdmin.cpp).
    static AdminResult<std::vector<NativeBillingEntry>> loadBillingSubscriptions(const AdminScope& scope, const std::string& id,
                                                                                 const InsightMap& data);
    // The signed-in user's own entries of the tenant's "logboeken" created in the last `hours` (1 to
    // 168), newest first, at most 1000, from the server: each with "scopeName" its "functieNaam" (else
    // its id) and "createdAt" the stored creation moment in UTC. For the console's administrators and,
    // outside "default", teachers; access is checked before the read and again after it. Blocking;
    // defined with the logbook's search (Logbook/LogbookSearch.cpp), as is the next.
    static AdminResult<std::vector<NativeInsightRecord>> loadOwnLogbook(const AdminScope& scope, int hours,
                                                                        std::chrono::system_clock::time_point now);
    // One page of the platform's logbook: the filters with "tenant" "default" and the cursor (null for
    // a first page), through the billing gateway, which lets only the platform's staff read it. Blocking.
    static AdminResult<DesktopCore::AnyValue::Map>
    listAdminLogbook(const AdminScope& scope, DesktopCore::AnyValue::Map filters,
                     const std::optional<DesktopCore::AnyValue::Map>& cursor);
    // Merges top-level `fields` into the limits record `id` in one transaction, its CMS meta built from
    // the meta of `existing` (the loaded record's data) as the collection's writer keeps it; refused
    // when the record is gone. Any thread; defined beside the look-up.
    static AdminResult<void> saveLimitsRecord(const AdminScope& scope, const std::string& id, const Record& existing,
                                              const Record& fields);

    // The document-template lists (DocumentTemplates/TemplateStore.h, where they are defined). The
    // organisation's list without a school, else that school's, with the right to change it.
    void loadTemplateScope(const std::string& schoolID, std::function<void(AdminResult<NativeTemplateScope>)> done);
    // The guarded save; the list's files are released after it ("releaseDocumentTemplateFiles", not
    // waited for). Fails, with the list written, when the console's school changed meanwhile. `done` gets
    // the failure itself, a refusal before anything is sent included, so the caller can say why.
    bool saveDocumentTemplates(const NativeTemplateScope& target, const DesktopCore::AnyValue::Array& templates,
                               std::function<void(AdminResult<void>)> done = {});
    // The Word file of one template entry, fetched on the pool into `folder` as a new
    // "template-<UUID>.docx" (fetchDocumentTemplateFile). Leaves busy, error and notice alone: `done`
    // gets the file or the failure here (dropped when the model is gone).
    void downloadDocumentTemplate(std::shared_ptr<CloudBackend::Storage> storage, const DesktopCore::AnyValue& entry,
                                  std::filesystem::path folder,
                                  std::function<void(AdminResult<std::filesystem::path>)> done);
    // Asks the backend, in the background and unheard, to release the files the school's (or the
    // organisation's) template list no longer names.
    void releaseTemplateFiles(const std::optional<std::string>& school);
    // Whom a school's template can be addressed to: "people" (the school's published staff and pupils
    // still active: "path" as "medewerkers/<id>" or "leerlingen/<id>", "name" as "<naam> (<email>)", in
    // `audienceNameOrder`) and "departments" as given; without a school no people. Leaves busy, error
    // and notice alone; `done` gets the outcome here (dropped when the model is gone).
    void templateAudienceOptions(const std::optional<std::string>& school, const std::vector<std::string>& departments,
                                 std::function<void(AdminResult<DesktopCore::AnyValue::Map>)> done);

    // The same frame for an operation that runs on the main thread and reports through the handler
    // it is given; its failure becomes the error (a notice it set stays). `teacher` lets a teacher's
    // right pass both access checks, as requireAccess.
    using Operation = std::function<void(std::function<void(AdminResult<void>)>)>;
    bool performOnMainThread(Operation operation, std::function<void(bool)> done = {}, bool teacher = false);
    // For work whose caller shows its own failure: refused at once while busy; else busy for the
    // run and access checked before and after, the error and notice left alone; the outcome goes to
    // `done`, failures included.
    void performBusy(Work work, std::function<void(AdminResult<void>)> done);
    // The first load of schools, selected school and roles, once, when the model may be opened.
    void ensureLoaded(std::function<void(bool)> done = {});

    // The account operations below are defined beside the blocking account work they hand to the
    // pool (Accounts/AccountWork.cpp), which itself builds on this model.
    using Translate = std::function<std::string(std::string_view)>;
    // Switches the account on or off together with its pupil (first) or staff record, published or
    // withdrawn; the blocking work runs on the pool and `done` gets the outcome here (dropped when the
    // model is gone). A success for an account with an e-mail address sets the notice to the text of
    // "ADMIN.UPDATE_SUCCESS". Leaves busy and error to the caller. `translate` words the notice and
    // the seat refusal (the shared catalogue when empty).
    void setAccountEnabled(const AdminAccount& account, bool enabled, std::function<void(AdminResult<void>)> done,
                           Translate translate = {});
    // The business edition's seat check of a staff record (`stored`, as it is now) changed by
    // `payload` to `status`: the refusal `seatsFull` when it would take a seat none is left for. The
    // school edition refuses nothing. Blocking; any thread.
    static AdminResult<void> checkCorporateSeats(const AdminScope& scope, std::string_view seatsFull, const Record* stored,
                                                 const Record& payload, std::string_view status);
    // The password-reset mail for one account ("sendPasswordReset" with the account, the tenant and the
    // interface language), in the guarded frame; the notice "LOGIN.PASSWORD_RESET_EMAIL_SENT" on
    // success. False at once while busy.
    bool sendPasswordReset(const AdminAccount& account, std::function<void(bool)> done = {}, Translate translate = {});
    // Welcome mails ("welkomMail"), in the guarded frame: one call for the staff ids when there are
    // any, else for the pupil ids; the notice "ADMIN.WELCOME_MAIL_SENT" counts the mails sent and
    // skipped. False at once while busy.
    bool sendWelcomeMail(std::vector<std::string> staffIDs, std::vector<std::string> pupilIDs, std::function<void(bool)> done = {},
                         Translate translate = {});
    // Authorises the stored video `videoID` of the selected school ("authorizeContentMedia"): all its
    // files for the video, then its images for every knowledge article and news item that embeds it,
    // in the guarded frame; the notice "NATIVE.CONTENT_MEDIA.CONFIRMED" on success, also when the
    // video has no files to send. False at once while busy. Defined beside the video library's
    // records (Content/Videos/VideoLibrary.cpp).
    bool authorizeVideoMedia(const std::string& videoID, std::function<void(bool)> done = {}, Translate translate = {});
    // The welcome mails sent to one person of the administrator's visible records ("medewerkers" or
    // "leerlingen"), as the backend lists them; a reply without a list of maps is an empty history.
    // The blocking work runs on the pool; `done` gets the outcome here (dropped when the model is gone).
    void welcomeMailHistory(std::string kind, std::string personID, std::function<void(AdminResult<std::vector<Record>>)> done);
    // "getAssistantAttachmentDownloadUrl" for one stored file of the assistant `id` ("kind" "image" or
    // "file"), outside the busy guard, access checked before and after; a reply that is no map is
    // refused. The outcome reaches `done` here (dropped when the model is gone). Defined beside the
    // assistant rules (Assistants/AssistantAdmin.cpp).
    void getAssistantAttachmentDownloadUrl(const std::string& id, const std::string& fileName, bool image,
                                           std::function<void(AdminResult<DesktopCore::AnyValue::Map>)> done);

    // The published production "tenants" a root super administrator may switch to, by title.
    void loadAdminTenants(std::function<void(AdminResult<void>)> done);
    // The tenant choices of the usage screen, for `canOpen` with "super": every published production
    // tenant whose "tenant" key is a valid identifier, that key as id and its fields with "scopeName"
    // the "titel" (else the key), by display name; other documents are left out.
    void loadUsageTenants(std::function<void(AdminResult<std::vector<NativeInsightRecord>>)> done);
    // The same choices for the prepayment screen's environment picker, access checked again after the read.
    void listAllTenants(std::function<void(AdminResult<std::vector<NativeInsightRecord>>)> done);
    // A fresh model for a listed tenant (same key and id), for a root super administrator only.
    void modelsForTenant(const LoginTenant& tenant, std::function<void(AdminResult<NativeAdminModel*>)> done);

    // What the initial load reads: the visible schools, the first selection and the roles. Any thread.
    static AdminResult<Apply> loadOrganisation(const AdminScope& scope);
    // A transaction body that writes `data` as a new document and refuses an existing one with
    // `documentExistsMarker` (which transactionFailure turns into unavailableFailure()); nothing is
    // written then. A failed read is the backend's own error.
    static constexpr std::string_view documentExistsMarker = "document exists";
    static std::expected<void, CloudBackend::BackendError> createDocumentIfAbsent(CloudBackend::Transaction& transaction,
                                                                                  const CloudBackend::DocumentReference& reference,
                                                                                  const CloudBackend::DocumentData& data);

Q_SIGNALS:
    void adminTenantsChanged();
    void schoolsChanged();
    void schoolIDChanged();
    void rolesChanged();
    void busyChanged();
    void errorChanged();
    void noticeChanged();
    void importFailuresChanged();
    void importCompletedChanged();
    void importTotalChanged();
    void videoUploadProgressChanged();
    void videoUploadIDChanged();

private:
    void setBusy(bool busy);
    // Opens an operation's frame: busy, the messages cleared, access checked. Empty when the operation
    // may run; else what the perform call returns at once (false while another runs, true once a
    // refused access has ended the frame).
    std::optional<bool> openFrame(const std::function<void(bool)>& done, bool teacher = false,
                                  bool lessonGroupTeacher = false);
    void finishFrame(bool success, std::optional<AdminError> failure, const std::function<void(bool)>& done);

    std::shared_ptr<const AdminScope> scope_;
    bool loaded_ = false;

    std::vector<LoginTenant> adminTenants_;
    std::vector<AdminSchool> schools_;
    std::string schoolID_;
    struct SelectedSchool {
        std::mutex lock;
        std::string id;
    };
    std::shared_ptr<SelectedSchool> selectedSchool_ = std::make_shared<SelectedSchool>();
    std::string ownTeacherID_;
    std::vector<AdminRole> roles_;
    std::map<std::string, std::string, std::less<>> retention_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::vector<int> importFailures_;
    std::int64_t importCompleted_ = 0;
    std::int64_t importTotal_ = 0;
    std::optional<double> videoUploadProgress_;
    std::optional<std::string> videoUploadID_;
};

} // namespace Korvane::Admin
