// The teacher's groups place: the groups, their counts and rights, and the backend they are read from.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Groups/TeacherGroup.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/UserDefaults.h"

#include <QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One row of the groups list: the group and its stored record with "id" set.
struct GroupEntry {
    TeacherGroup group;
    GroupRecord data;

    // "groep:<id>" or "lesgroep:<id>": unique over both lists.
    std::string id() const;
    // The same row and the same group field by field; the record isn't compared, so a reread of
    // an unchanged group is the same row.
    friend bool operator==(const GroupEntry& a, const GroupEntry& b) { return a.id() == b.id() && a.group == b.group; }
};

// A failure of the groups' reads and checks, worded on the main thread: `unavailable` is the
// text of "FILE.UNAVAILABLE", anything else what userMessage gives.
struct GroupsFailure {
    bool unavailable = false;
    ErrorInfo error;
};

// The database and callables of a teacher's groups, shared by the list, the detail and the
// editor. Blocking; safe from any thread.
class GroupsBackend {
public:
    GroupsBackend(std::string tenant, FlamelinkStore::DatabaseProvider databases,
                  std::shared_ptr<CloudBackend::Functions> functions);

    const std::string& tenant() const { return tenant_; }
    const FlamelinkStore::DatabaseProvider& databases() const { return databases_; }
    // The tenant's database ("(default)" for the tenant "default"); "accounts" always live in "(default)".
    std::shared_ptr<CloudBackend::Firestore> tenantDatabase() const;
    std::shared_ptr<CloudBackend::Firestore> defaultDatabase() const;
    const std::shared_ptr<CloudBackend::Functions>& functions() const { return functions_; }
    CloudBackend::DocumentReference document(std::string_view collection, std::string_view id) const;
    // The documents of `collection` whose identifier is one of `ids`, batches of `batchSize`
    // one after another, from the server. A failed batch fails the whole read.
    std::expected<std::vector<GroupRecord>, CloudBackend::BackendError>
    fetchDocuments(std::string_view collection, const std::vector<std::string>& ids, std::size_t batchSize = 30) const;

private:
    std::string tenant_;
    FlamelinkStore::DatabaseProvider databases_;
    std::shared_ptr<CloudBackend::Functions> functions_;
};

// The teacher's Groups place: home and lesson groups, the open-alert and unread-report counts,
// the rights the screen offers actions by, deleting groups and choosing one's home groups.
// Main thread only; reads and calls run on the thread pool and are published back here.
class GroupsModel : public QObject {
    Q_OBJECT

public:
    struct Environment {
        SignedInContext context;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        // The session's authentication service, through which the signed-in person's e-mail is read;
        // none: the configured backend's.
        std::shared_ptr<CloudBackend::Auth> auth;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        NativeBrand edition = NativeBrand::current();
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // The text of a localisation key in the interface language.
        std::function<std::string(std::string_view key, const TranslationParameters& parameters)> text;
    };
    using Done = std::function<void()>;
    using LoginCodeFetch =
        std::function<std::expected<GroupRecord, CloudBackend::BackendError>(const std::vector<std::string>& ids)>;

    static constexpr std::string_view reportsSeenKeyPrefix = "velmora:groepen:rapporten-gezien:";
    // Staff identifiers become document paths only when they match "^[A-Za-z0-9_-]{1,128}$".
    static bool isSafeID(std::string_view id);

    explicit GroupsModel(Environment environment, QObject* parent = nullptr);

    const SignedInContext& context() const { return environment_.context; }
    const std::shared_ptr<GroupsBackend>& backend() const { return backend_; }
    // The data functions of the list, the detail and the editor. They need no model: worker threads
    // call them with the backend they hold, which outlives a closed screen.
    // The tenant's published production records of the collection, not yet run.
    static CloudBackend::Query publishedQuery(const GroupsBackend& backend, std::string_view collection);
    // A callable of "europe-west1"; a failure is passed on, a reply that is no map gives an empty map.
    static std::expected<GroupRecord, CloudBackend::BackendError>
    call(const GroupsBackend& backend, std::string_view name, const GroupRecord& payload, double timeoutSeconds = 60);
    // The snapshot's fields (empty when none) with "id" the document identifier.
    static GroupRecord documentRecord(const CloudBackend::DocumentSnapshot& snapshot);
    // Timestamps become dates at every depth; everything else stays.
    static DesktopCore::AnyValue plainValue(const DesktopCore::AnyValue& value);
    NativeBrand edition() const { return environment_.edition; }
    const std::shared_ptr<const DesktopCore::Clock>& clock() const { return environment_.clock; }
    std::string text(std::string_view key, const TranslationParameters& parameters = {}) const;

    const std::vector<GroupEntry>& homeGroups() const { return homeGroups_; }
    const std::vector<GroupEntry>& lessonGroups() const { return lessonGroups_; }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    bool showAllSchoolGroups() const { return showAllSchoolGroups_; }
    int openAlertCount() const { return openAlertCount_; }
    int unreadReportCount() const { return unreadReportCount_; }
    bool canViewHistory() const { return canViewHistory_; }
    bool deleting() const { return deleting_; }
    const std::vector<TeacherGroup>& selectableGroups() const { return selectableGroups_; }
    const std::set<std::string>& selectedGroupIDs() const { return selectedGroupIDs_; }
    bool selectionLoading() const { return selectionLoading_; }
    bool selectionBusy() const { return selectionBusy_; }
    const std::vector<std::string>& memberGroupIDs() const { return memberGroupIDs_; }
    const std::vector<std::string>& profileGroupIDs() const { return profileGroupIDs_; }
    const std::vector<GroupRecord>& schoolGroups() const { return schoolGroups_; }

    void setError(std::optional<std::string> error);
    void setNotice(std::optional<std::string> notice);
    // Only an admin's flag takes effect; every change reloads the home groups, the newest wins.
    void setShowAllSchoolGroups(bool on);

    // The history right, both lists, then the counts (not awaited). Nothing for the tenant
    // "default" or a user who may not use groups; a running load makes a second one a no-op.
    void load(Done done = {});
    void loadHomeGroups(Done done = {});
    void loadLessonGroups(Done done = {});
    // Open alerts and unread group reports (school edition only); `done` once both are set.
    void refreshCounts(Done done = {});
    void markReportsSeen();
    // The report's "generatedAt" (else "periodEnd") as milliseconds is after `seen`.
    static bool isUnreadReport(const GroupRecord& report, double seenMilliseconds);
    double reportsSeenMarker() const;

    // "getLesgroepInlogcodes" for the identifiers; an empty reply once this model is gone.
    LoginCodeFetch fetchLoginCodes() const;

    const GroupEntry* entry(std::string_view key) const;
    std::optional<std::string> profileID() const;
    GroupRecord permissionMap(std::string_view collection, std::string_view action) const;
    bool canEdit(const GroupEntry& entry) const;
    bool canCreateLessonGroup() const;
    bool canDeleteLessonGroups() const;
    bool canDeleteHomeGroups() const;
    // This entry by the right of its kind; a lesson group on "eigenRecords" alone only when the
    // user made it, as for editing.
    bool canDelete(const GroupEntry& entry) const;
    bool canChooseGroups() const;
    bool needsGroupSelection() const;
    bool isAdmin() const;

    static bool usesLoginCode(const GroupEntry& entry);
    static std::string creatorID(const GroupEntry& entry);
    // The "status" inside the record's "_fl_meta_" map when that is a text, else "publish".
    static std::string publicationStatus(const GroupEntry& entry);
    static std::optional<std::string> originLabel(const GroupEntry& entry);
    // "hoofdvestiging" and the references of "alleVestigingen", each once.
    static std::vector<DesktopCore::DocumentReference> schoolRefs(const GroupRecord& staff);

    // The published pupils whose "stamgroep" is one of the entries' home groups.
    void countHomeGroupPupils(std::vector<GroupEntry> entries,
                              std::function<void(std::expected<std::int64_t, GroupsFailure>)> done);
    // Deletes each group in turn, prunes every home group asked for (a failed one too), reloads,
    // reports in notice or error.
    void deleteGroups(std::vector<GroupEntry> entries, Done done = {});

    // The active home groups of the teacher's schools, and which hold the teacher.
    void loadSelection(Done done = {});
    // Adds or removes the teacher's own staff reference in the group's "medewerkers", in a transaction.
    void setGroupSelected(const TeacherGroup& group, bool selected, Done done = {});
    // The body of setGroupSelected's transaction: the group's staff list gains the staff record (or
    // loses it) once both records are active, published and of one school and the record's e-mail
    // is the signed-in one. A failed check is `unavailable`, a failed read its own error.
    static std::expected<bool, GroupsFailure> updateMembership(CloudBackend::Transaction& transaction,
                                                               const CloudBackend::DocumentReference& staffReference,
                                                               const CloudBackend::DocumentReference& groupReference,
                                                               const std::string& tenant, const std::string& email,
                                                               bool selected);

Q_SIGNALS:
    void changed();

private:
    // The signed-in person's e-mail, as the account record gives it.
    std::string userEmail() const;
    // The teacher's own active staff record, its e-mail address the signed-in one.
    static std::expected<std::pair<CloudBackend::DocumentReference, GroupRecord>, GroupsFailure>
    loadStaffRecord(const GroupsBackend& backend, const std::optional<std::string>& id, const std::string& email);
    std::string failureText(const GroupsFailure& failure) const;
    void applyHomeGroups(const std::vector<GroupRecord>& records, bool showAll);
    void loadHomeGroupsThen(std::uint64_t generation, Done done);

    Environment environment_;
    std::shared_ptr<GroupsBackend> backend_;
    std::vector<GroupEntry> homeGroups_;
    std::vector<GroupEntry> lessonGroups_;
    bool loading_ = false;
    bool loaded_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    bool showAllSchoolGroups_ = false;
    int openAlertCount_ = 0;
    int unreadReportCount_ = 0;
    bool canViewHistory_ = false;
    bool deleting_ = false;
    std::vector<TeacherGroup> selectableGroups_;
    std::set<std::string> selectedGroupIDs_;
    bool selectionLoading_ = false;
    bool selectionBusy_ = false;
    std::vector<std::string> memberGroupIDs_;
    std::vector<std::string> profileGroupIDs_;
    std::vector<GroupRecord> schoolGroups_;
    // The newest home-group reload; an older one that ends later is dropped.
    std::uint64_t homeGeneration_ = 0;
};

} // namespace Korvane

// Entries hash as they compare: by their group's identity, whatever the record holds.
template <> struct std::hash<Korvane::GroupEntry> {
    std::size_t operator()(const Korvane::GroupEntry& entry) const noexcept
    {
        return std::hash<std::string>()(entry.id());
    }
};
