// The console's account operations, and the statistics, inspection and export they serve.

#pragma once

#include "Korvane/Admin/Accounts/AccountRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Files/NativeFileService.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane::Admin {

// What one account operation reads of the model, copied on the main thread when it starts so the
// blocking work on the pool never touches the model.
struct AccountWorkScope {
    std::shared_ptr<const AdminScope> scope;
    std::string schoolID;
    std::vector<AdminSchool> schools;
    std::vector<AdminRole> roles;
    // The texts of refusals worded for the administrator.
    std::string roleNotGrantable;
    std::string seatsFull;
    // Whether `schoolID` is still the model's selection; thread-safe.
    std::function<bool()> schoolStill;

    static AccountWorkScope of(const NativeAdminModel& model, const std::function<std::string(std::string_view)>& translate);
};

// The blocking account operations; any thread but the main one.
namespace AccountWork {
// Whether the account document lies in the administrator's reach: this tenant's, and (unless a root
// super administrator without a school) the selected school's by its pupil or staff record.
AdminResult<bool> ensureAccountInScope(const AccountWorkScope& work, const Record& account);
// The accounts the administrator may see, 500 a page by id, by last sign-in.
AdminResult<std::vector<AdminAccount>> loadAccounts(const AccountWorkScope& work);
// One change of one account in a transaction that first checks the stored account is still the
// row's and every expected value still holds; "_fl_meta_.lastModifiedDate" is the server time.
AdminResult<void> updateAccount(const AccountWorkScope& work, const AdminAccount& row, const Record& changes,
                                const Record& expected);
// Another role, only one the administrator may give, for an account whose role they may give.
AdminResult<void> setAccountRole(const AccountWorkScope& work, const AdminAccount& row, const std::string& roleID);
// The blocking body of NativeAdminModel::setAccountEnabled: the account and its pupil (first) or
// staff record; disabling writes the account first and then sets the record to draft, enabling
// publishes the record first.
AdminResult<void> setAccountEnabled(const AccountWorkScope& work, const AdminAccount& row, bool enabled);
// Deletes the account document after re-checking it against the row, in one transaction.
AdminResult<void> deleteAccount(const AccountWorkScope& work, const AdminAccount& row);
// The deletion transaction's body: removes the account document when it still is the row's (same
// tenant and e-mail, role and enabled state); otherwise `refused` is set and nothing is written.
std::expected<void, CloudBackend::BackendError> deleteAccountInTransaction(CloudBackend::Transaction& transaction,
                                                                           const CloudBackend::DocumentReference& reference,
                                                                           const AdminAccount& row, const AccountWorkScope& work,
                                                                           bool& refused);
// Deletes one of the account's files (collection "bestanden" of the platform database) when
// `accountFileDeletable` holds for it; `schoolStill` tells whether the school is still selected.
AdminResult<void> deleteAccountFile(const AccountWorkScope& work, const AdminAccount& row, const std::string& fileID,
                                    const std::function<bool()>& schoolStill);
// The number and summed "duur" of the account's sessions that started at or after `since`,
// counted and summed by the server. Refused for an account out of reach or figures out of range.
AdminResult<NativeAccountSessionStats> loadSessionStats(const AccountWorkScope& work, const AdminAccount& row,
                                                      AdminDate since);
// One "manageAccountInspection" request about the account, with its id, the action, the tenant and
// the selected school added to `payload`; the reply map. Access is checked again after the reply, and
// a school switched meanwhile or a reply that is no map is the unavailable failure.
AdminResult<Record> inspectAccount(const AccountWorkScope& work, const AdminAccount& row, const std::string& action, Record payload);
// The backend's export items of 1 to 100 accounts; refused unless they cover exactly those accounts.
AdminResult<std::vector<Record>> exportAccountData(const AccountWorkScope& work, const std::vector<AdminAccount>& rows);
// The backend's document ("excel", "word", "pdf" or "powerpoint") of 1 to 100 export records (header
// text to cell text) and their Markdown table, stored in the user's file library: its file id.
AdminResult<std::string> exportAccountDocument(const AccountWorkScope& work, const std::vector<Record>& records,
                                               const std::string& format, const std::string& markdown);
// The blocking body of NativeAdminModel::sendWelcomeMail: one call for the staff ids when there are
// any, else for the pupil ids; gives the numbers sent and skipped (0 for a reply without them).
AdminResult<std::pair<std::int64_t, std::int64_t>> sendWelcomeMail(const AccountWorkScope& work,
                                                                   const std::vector<std::string>& staffIDs,
                                                                   const std::vector<std::string>& pupilIDs);
// The blocking body of NativeAdminModel::welcomeMailHistory: the welcome mails sent to one person
// ("medewerkers" or "leerlingen") of the selected school's published records.
AdminResult<std::vector<Record>> loadWelcomeMailHistory(const AccountWorkScope& work, const std::string& kind, const std::string& personID);
// One row of a batch, by kind ("interfaceMode", "role", "delete"; "enabled" is the model's own
// NativeAdminModel::setAccountEnabled); `value` as the kind reads it.
AdminResult<void> applyChange(const AccountWorkScope& work, const AdminAccount& row, const std::string& kind,
                              const std::string& value);
} // namespace AccountWork

// A CSV export on disk: "Accounts.csv" (mode 0600, the text as given) in a fresh folder (mode
// 0700) under the user's own root, removed when the value goes and swept at the next start.
class AccountExportFile {
public:
    AccountExportFile() = default;
    AccountExportFile(const AccountExportFile&) = delete;
    AccountExportFile& operator=(const AccountExportFile&) = delete;
    ~AccountExportFile();

    // Writes the text; the platform's failure (and nothing left behind) when the folder or the file
    // cannot be made.
    std::expected<void, AdminError> write(const std::filesystem::path& root, std::string_view csv);
    void clear();
    const std::optional<std::filesystem::path>& file() const { return file_; }
    // Removes the export folders earlier runs left in `root`: loose ones, this process's, and the
    // "session-<pid>" folders of processes that are gone.
    static void sweep(const std::filesystem::path& root);
    // $XDG_RUNTIME_DIR/korvane-account-exports (private to the user), else the user's cache folder.
    static std::filesystem::path sharedRoot();
    // This process's folder under the shared root, so one instance never sweeps another's file.
    static std::filesystem::path defaultRoot();

private:
    std::optional<std::filesystem::path> folder_;
    std::optional<std::filesystem::path> file_;
};

// The account operations of the console over its model. Main thread; work runs on the pool and its
// outcome is applied here.
class AdminAccounts : public QObject {
    Q_OBJECT

public:
    using Translate = std::function<std::string(std::string_view)>;
    explicit AdminAccounts(NativeAdminModel& model, Translate translate = {}, QObject* parent = nullptr);

    NativeAdminModel& model() const { return *model_; }

    // Loads the visible accounts. Only the newest load answers: one overtaken by a later load, or
    // whose school or tenant changed while it ran, never calls `done`.
    void loadAccounts(std::function<void(AdminResult<std::vector<AdminAccount>>)> done);

    // One change for 1 to 100 rows, one after the other; the school is compared before each row,
    // so after a switch every remaining row fails. Sets the notice "<success>: ok / total" and, when
    // rows failed, fails with one line "e-mail: reason" each. A malformed batch is refused whole.
    // The batch runs to its end on the model even when this object goes first.
    void updateAccounts(std::vector<AdminAccount> accounts, std::string kind, std::string value,
                        std::function<void(AdminResult<void>)> done);

Q_SIGNALS:
    // A batch row ended (0-based), before the next one starts.
    void rowFinished(int index);

private:
    struct Batch;
    static void runRow(std::shared_ptr<Batch> batch, Translate translate);

    QPointer<NativeAdminModel> model_;
    Translate translate_;
    std::uint64_t loadGeneration_ = 0;
};

// The session statistics of the current month for one account or for every visible account,
// eight accounts at a time. Only the newest load writes: one overtaken by a reload or a school
// switch leaves no trace. Main thread; widget-free.
class AccountStatistics : public QObject {
    Q_OBJECT

public:
    AccountStatistics(NativeAdminModel& model, std::optional<AdminAccount> account, AdminAccounts::Translate translate = {},
                      QObject* parent = nullptr);

    const std::vector<AdminAccount>& rows() const { return rows_; }
    const std::map<std::string, NativeAccountSessionStats>& stats() const { return stats_; }
    const std::map<std::string, std::string>& failures() const { return failures_; }
    const std::optional<std::string>& error() const { return error_; }
    bool loading() const { return loading_; }
    AdminDate monthStart() const { return monthStart_; }
    // The sums over every account, only once every account answered with figures.
    std::optional<NativeAccountSessionStats> summary() const;

    void load();
    // The first instant of the current month in the local time zone.
    static AdminDate currentMonthStart();

Q_SIGNALS:
    void changed();

private:
    void runBatch(std::uint64_t token, std::size_t offset);

    QPointer<NativeAdminModel> model_;
    std::optional<AdminAccount> account_;
    AdminAccounts* accounts_ = nullptr;
    AdminAccounts::Translate translate_;
    std::vector<AdminAccount> rows_;
    std::map<std::string, NativeAccountSessionStats> stats_;
    std::map<std::string, std::string> failures_;
    std::optional<std::string> error_;
    bool loading_ = false;
    AdminDate monthStart_{};
    std::uint64_t token_ = 0;
};

// What an administrator sees of one account, or in a chat's view of one of its chats: the pages the
// backend allows ("describe"), and the records of the page (or the chat's messages) in cursor pages,
// each id once. One load at a time; a page switch or a retry starts over. Main thread; widget-free.
class AccountInspection : public QObject {
    Q_OBJECT

public:
    // A record of a page (a step, a chat, a file) or a chat's message, as the backend sent it.
    using Record = NativeInsightRecord;
    AccountInspection(NativeAdminModel& model, AdminAccount account, std::optional<Record> chat = std::nullopt,
                      AdminAccounts::Translate translate = {}, QObject* parent = nullptr);

    const AdminAccount& account() const { return account_; }
    const std::optional<Record>& chat() const { return chat_; }
    const Korvane::Record& capabilities() const { return capabilities_; }
    const std::string& page() const { return page_; }
    const std::vector<Record>& records() const { return records_; }
    const std::optional<std::string>& cursor() const { return cursor_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }

    // Asks what may be seen, checks the console's right again, then loads the first page.
    void prepareInspection();
    // Another page ("progress", "chats", "files") from its first records; refused while a load runs.
    void setPage(std::string page);
    // The first page again, or the next one after the cursor; nothing while a load runs.
    void loadInspectionPage(bool more);
    // Deletes one of the account's files (when the console may) and drops every record with its id;
    // nothing while a load runs.
    void deleteInspectedFile(const std::string& id);
    // The file record whose deletion waits for the administrator's answer, if any.
    const std::optional<Record>& pendingDelete() const { return pendingDelete_; }
    void setPendingDelete(std::optional<Record> record);
    // Takes the pending record (leaving none) and deletes it; nothing without one, and a load running
    // meanwhile sends nothing.
    void confirmFileDeletion();
    // Asks for a file's download address and hands it to `files` for the preview; nothing while a
    // load or a preview runs. A reply without a URL and a name fails as "file unavailable". The load
    // lasts until the download ends, so no records request or deletion runs beside it.
    void openInspectedFile(const std::string& id, NativeFileService* files);
    // The records as shown: newest first by their "createdAt" text, oldest first in a chat's view.
    std::vector<const Record*> inspectionOrder() const;
    // Whether the capabilities hold the Boolean true for the page ("history" for "chats").
    static bool inspectionPageAllowed(const Korvane::Record& capabilities, std::string_view page);

Q_SIGNALS:
    void changed();
    // What may be seen is known and the right still holds: the moment to make the file service.
    void prepared();

private:
    QPointer<NativeAdminModel> model_;
    AdminAccount account_;
    std::optional<Record> chat_;
    AdminAccounts::Translate translate_;
    Korvane::Record capabilities_;
    std::string page_ = "progress";
    std::vector<Record> records_;
    std::optional<std::string> cursor_;
    bool loading_ = false;
    std::optional<std::string> error_;
    std::optional<Record> pendingDelete_;
    std::uint64_t generation_ = 0;

    // Ends the load of `generation` once `files` has no preview loading (or is gone).
    void awaitPreview(NativeFileService& files, std::uint64_t generation);
};

// The export of selected accounts: the backend's items of those accounts, as CSV written to a private
// file that lives until the next export or until this value goes, or as a document the backend makes
// ("excel", "word", "pdf", "powerpoint") in the user's file library, handed to the file service for
// its preview. Only one export at a time; one whose school changed while it ran fails and leaves no
// file. Main thread; widget-free.
class AccountExport : public QObject {
    Q_OBJECT

public:
    AccountExport(NativeAdminModel& model, AdminAccounts::Translate translate, std::filesystem::path root, QObject* parent = nullptr);

    // The formats in the picker's order.
    static const std::array<std::string_view, 5> formats;

    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::filesystem::path>& file() const { return file_.file(); }
    // The library file of the last document export.
    const std::optional<std::string>& documentID() const { return documentID_; }
    const std::string& format() const { return format_; }
    // One of `formats`; anything else is ignored.
    void setFormat(const std::string& format);
    // The file service that previews a document; none: the document is only made.
    void setFileService(NativeFileService* files) { files_ = files; }

    // Starts the export of `rows` (1 to 100); false when one runs already.
    bool start(std::vector<AdminAccount> rows);
    // Deletes the last CSV export's folder (ignoring a failure) and forgets its file.
    void clearExportFile();
    // The headers and cell rows of the items, or none when two headers read the same.
    static std::optional<std::pair<std::vector<std::string>, std::vector<std::vector<std::string>>>>
    table(const std::vector<Record>& items, const AdminAccounts::Translate& translate);

Q_SIGNALS:
    void changed();

private:
    QPointer<NativeAdminModel> model_;
    AdminAccounts::Translate translate_;
    std::filesystem::path root_;
    AccountExportFile file_;
    std::optional<std::string> error_;
    std::optional<std::string> documentID_;
    std::string format_ = "csv";
    QPointer<NativeFileService> files_;
    bool loading_ = false;
};

} // namespace Korvane::Admin
