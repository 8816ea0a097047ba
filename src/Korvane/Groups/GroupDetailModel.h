// The detail of one group: its pupils, access, policies, shared lessons, reports and chats, and their rows.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Groups/GroupAccess.h"
#include "Korvane/Groups/GroupsModel.h"
#include "Korvane/Insights/InsightServices.h"
#include "Korvane/Records/RecordTimes.h"

#include "CloudBackend/ListenerRegistration.h"

#include <QObject>
#include <QPointer>

#include <chrono>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

// One pupil of a group's table.
struct StudentRow {
    std::string id;
    std::string firstName;
    // Infix and surname joined with one blank.
    std::string lastName;
    // Lower case.
    std::string email;
    bool hasAccount = false;
    // The pupil's own "docentAiPolicy".
    TeacherPolicyForm policy;

    // "voornaam" (else "naam"), "tussenvoegsel" and "achternaam", "email", "heeftAccount",
    // "docentAiPolicy"; none without a text "id".
    static std::optional<StudentRow> fromRecord(const GroupRecord& record);
    std::string fullName() const;

    // The same pupil with the same policy: names, e-mail and account take no part.
    friend bool operator==(const StudentRow& a, const StudentRow& b) { return a.id == b.id && a.policy == b.policy; }
};

// One key of the pupils' order. A header chosen by the teacher compares as names (locale-aware, case
// ignored, "Groep 9" before "Groep 10"); the opening order compares plain text.
struct StudentComparator {
    enum class Field { firstName, lastName, email };
    Field field = Field::firstName;
    bool ascending = true;
    bool asNames = false;

    // Negative, zero or positive as `a` comes before, with or after `b`.
    int compare(const StudentRow& a, const StudentRow& b) const;
    friend bool operator==(const StudentComparator&, const StudentComparator&) = default;
};

// The first comparator decides; the next ones break its ties.
using StudentSort = std::vector<StudentComparator>;

// The pupils in the order of `sort`; pupils equal under it keep their order in `students`.
std::vector<StudentRow> sortedStudents(const std::vector<StudentRow>& students, const StudentSort& sort);

// One anonymous account of a login-code lesson group.
struct AnonymousAccount {
    std::string id;
    std::string displayName;
    std::string email;

    friend bool operator==(const AnonymousAccount&, const AnonymousAccount&) = default;
};

// One of the signed-in teacher's lessons shared with the group.
struct SharedLesson {
    std::string id;
    std::string name;
    std::string model;
    friend bool operator==(const SharedLesson&, const SharedLesson&) = default;
};

// One weekly AI report of the group as "listWeeklyAiReports" sends it.
struct WeeklyReportRow {
    std::string id;
    std::optional<RecordTime> start;
    std::optional<RecordTime> end;
    int conversations = 0;
    int guided = 0;
    int alerts = 0;
    int activeStudents = 0;
    // At most five.
    std::vector<std::string> topics;

    // None without a text "id"; counts that are no numbers are 0.
    static std::optional<WeeklyReportRow> fromMap(const GroupRecord& map);
    // "label", else "name", else "key".
    static std::optional<std::string> topicLabel(const GroupRecord& topic);
    friend bool operator==(const WeeklyReportRow&, const WeeklyReportRow&) = default;
};

// One group chat of the group.
struct GroupChatRow {
    std::string id;
    std::string name;
    std::string activity;
    bool archived = false;
    static std::optional<GroupChatRow> fromMap(const GroupRecord& map);
    friend bool operator==(const GroupChatRow&, const GroupChatRow&) = default;
};

// Whose chats the history sheet shows: a pupil (looked up by e-mail when no account is known) or
// an anonymous account.
struct HistoryTarget {
    std::string id;
    std::string name;
    std::optional<StudentRow> student;
    std::optional<std::string> accountID;
    friend bool operator==(const HistoryTarget&, const HistoryTarget&) = default;
};

// The pupils of one home or lesson group and, for a login-code lesson group, its anonymous
// accounts. Main thread only; reads run on the thread pool.
class GroupDetailModel : public QObject {
    Q_OBJECT

public:
    GroupDetailModel(GroupEntry entry, GroupsModel& groups, QObject* parent = nullptr);

    const GroupEntry& entry() const { return entry_; }
    GroupsModel* groups() const { return groups_; }
    const std::vector<StudentRow>& students() const { return students_; }
    const std::vector<AnonymousAccount>& accounts() const { return accounts_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);
    void setError(std::optional<std::string> error);
    // The order the pupils table shows `students` in; it outlives the table, so a pupils tab made
    // again for this group keeps the teacher's last choice.
    const StudentSort& studentSort() const { return studentSort_; }
    void setStudentSort(StudentSort sort);

    // The AI access of the group (school edition): the records read by the opening load, the
    // restrictions of sessions and windows, and the policy being edited for `policyTarget`.
    static constexpr std::string_view groupTarget = "group";
    const GroupAccessContext& accessContext() const { return accessContext_; }
    const TeacherPolicyForm& sessionForm() const { return sessionForm_; }
    void setSessionForm(const TeacherPolicyForm& form);
    const std::string& policyTarget() const { return policyTarget_; }
    // A different target replaces `policyForm` by that target's stored form.
    void setPolicyTarget(const std::string& target);
    const TeacherPolicyForm& policyForm() const { return policyForm_; }
    void setPolicyForm(const TeacherPolicyForm& form);
    bool busy() const { return busy_; }
    // The stored form of "group" or of a pupil of `students`; the default form for anyone else.
    TeacherPolicyForm formForTarget(std::string_view target) const;
    // The group's own policy if it restricts, plus a home group's pupils whose policy does.
    int configuredPolicyCount() const;
    std::chrono::system_clock::time_point now() const;

    // What "manageAiAccess" fails with: the groups' own error (`groupsErrorDomain`, code 1, for a reply without a
    // "policy" map) or the backend's error unchanged.
    using AccessError = std::variant<ErrorInfo, CloudBackend::BackendError>;
    // One "manageAiAccess" call, "tenantId" set to the signed-in tenant: the returned policy or access record.
    // Unguarded; the operations below run it one at a time.
    void callManageAiAccess(GroupRecord payload, std::function<void(std::expected<GroupRecord, AccessError>)> done);

    // "manageAiAccess" for this group; one operation at a time, a second start is dropped.
    // "extend" while a session runs, else "start", with the session restrictions.
    void startSession(int durationMinutes, std::function<void()> done = {});
    void runAccessAction(GroupRecord payload, std::function<void()> done = {});
    void scheduleWindow(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end,
                        std::function<void()> done = {});
    void removeWindow(const std::string& windowId, std::function<void()> done = {});
    // "update-policy" for `policyTarget`; the default form removes the target's own policy.
    void savePolicy(const TeacherPolicyForm& form, std::function<void()> done = {});

    // The group record's "aiPolicy" and "docentAiPolicy", the tenant's and school's "aiPolicy" and
    // the organisation's published access hours, read one after another from the server.
    static std::expected<GroupAccessContext, CloudBackend::BackendError>
    loadAccessContext(const GroupsBackend& backend, const TeacherGroup& group, const GroupRecord& tenantRecord);
    // The banner text of a failed group operation: the function's own message for invalid-argument,
    // permission-denied and failed-precondition, otherwise as userMessage words it.
    static std::string errorText(const CloudBackend::BackendError& error);
    // The groups' own error by its description, the backend's as above.
    static std::string errorText(const AccessError& error);
    // The form of "availability" → "activeSession" → "restrictions".
    static TeacherPolicyForm sessionFormOf(const GroupRecord& accessRecord);

    // The school edition's lower tabs: the teacher's lessons shared with the group (kept live by a
    // listener the load starts), the group's weekly reports and its group chats.
    const std::vector<SharedLesson>& lessons() const { return lessons_; }
    const std::vector<WeeklyReportRow>& reports() const { return reports_; }
    bool reportsLoading() const { return reportsLoading_ > 0; }
    bool reportsFailed() const { return reportsFailed_; }
    const std::vector<GroupChatRow>& chats() const { return chats_; }
    bool chatsFailed() const { return chatsFailed_; }
    bool canCreateChat() const { return canCreateChat_; }
    // The group-chat backend's name of the group: a home group's id, or "lesgroepen/" and a lesson group's id.
    std::string chatKey() const;
    // The interface language sent with the group-chat calls.
    void setLanguageCode(std::string code) { languageCode_ = std::move(code); }
    void startLessonListener();
    void stopLessonListener();
    void loadReports(std::function<void()> done = {});
    void loadChats(std::function<void()> done = {});
    // Gives the new chat's id, or none after a failure (shown in `error`).
    void createChat(const std::string& name, const std::string& activity,
                    std::function<void(std::optional<std::string>)> done = {});
    // "saveLesson" with status "review"; the listener then drops the lesson.
    void hideLesson(const std::string& lessonId, std::function<void()> done = {});

    // One chat of a pupil's history.
    struct ChatSummary {
        std::string id;
        std::string title;
        // Only an internet date-time with a fraction is read.
        std::optional<RecordTime> created;
        // Reads a "createdAt" text; none for a text in another form.
        using DateParser = std::function<std::optional<RecordTime>(const std::string&)>;
        // The internet date-time form with fractional seconds, the one form the chats reply is read in.
        static std::optional<RecordTime> internetDateWithFraction(const std::string& text);
        // None without a text "id"; "title" is a text or empty, "createdAt" a date only in the parser's form.
        static std::optional<ChatSummary> init(const GroupRecord& map, const DateParser& parser);
        friend bool operator==(const ChatSummary&, const ChatSummary&) = default;
    };
    // The history's own failure: no account record has the pupil's e-mail address.
    struct HistoryFailure {
        enum class Case { noAccount };
        Case value = Case::noAccount;
        // The text of "APP_MESSAGES.M_3A875F0A7F5F".
        std::string errorDescription;
    };
    // What a history step fails with: the history's own failure, or the backend's or database's error unchanged.
    using HistoryError = std::variant<HistoryFailure, CloudBackend::BackendError>;

    // One "manageAccountInspection" call ("tenant" added): the reply's item maps and its cursor, if a text.
    struct Inspection {
        std::vector<GroupRecord> items;
        std::optional<std::string> cursor;
    };
    void callInspection(InsightMap payload, std::function<void(std::expected<Inspection, CloudBackend::BackendError>)> done);
    // The id of the pupil's account record in "(default)", found by e-mail within the tenant; `noAccount` when none.
    void findAccountID(const StudentRow& student, std::function<void(std::expected<std::string, HistoryError>)> done);
    // The first page of the account's chats, in the reply's order.
    void pupilChats(const std::string& accountId,
                    std::function<void(std::expected<std::vector<ChatSummary>, CloudBackend::BackendError>)> done);
    // Every page of a chat's messages, in page order.
    void pupilMessages(const std::string& chatId,
                       std::function<void(std::expected<std::vector<NativeChatMessage>, CloudBackend::BackendError>)> done);
    // The groups backend's callables in the insight call's shape ("tenant" added).
    InsightCall backendCall();

    // The pupils, then a login-code group's accounts. A failed pupil read keeps the earlier
    // pupils and shows the message; a running load makes a second one a no-op.
    void load(std::function<void()> done = {});

    // Home group: published pupils whose "stamgroep" is the group; lesson group: its members by
    // identifier, 30 at a time, published ones only. A failed batch fails the whole read.
    static std::expected<std::vector<StudentRow>, CloudBackend::BackendError> fetchStudents(const GroupsBackend& backend,
                                                                                          const TeacherGroup& group);
    // The "accounts" references, each read from "(default)"; unreadable ones are left out. By name.
    static std::vector<AnonymousAccount> fetchAccounts(const GroupsBackend& backend, const GroupRecord& data);

Q_SIGNALS:
    void changed();

private:
    GroupEntry entry_;
    QPointer<GroupsModel> groups_;
    std::vector<StudentRow> students_;
    std::vector<AnonymousAccount> accounts_;
    // Runs `callManageAiAccess` as the guarded operation (`busy`, banners); `apply` takes the returned map.
    void manage(GroupRecord payload, std::function<void(GroupDetailModel&, const GroupRecord&)> apply,
                std::function<void()> done);

    bool loading_ = false;
    std::vector<SharedLesson> lessons_;
    CloudBackend::ListenerRegistration lessonListener_;
    std::vector<WeeklyReportRow> reports_;
    int reportsLoading_ = 0;
    bool reportsFailed_ = false;
    std::vector<GroupChatRow> chats_;
    bool chatsFailed_ = false;
    bool canCreateChat_ = false;
    std::string languageCode_ = "nl";
    bool busy_ = false;
    GroupAccessContext accessContext_;
    TeacherPolicyForm sessionForm_;
    std::string policyTarget_{groupTarget};
    TeacherPolicyForm policyForm_;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    StudentSort studentSort_{StudentComparator{}};
};

// Every page of one chat's messages through `inspect` (one inspection call each), until a reply has no cursor.
using InspectionCall = std::function<void(InsightMap payload,
                                          std::function<void(std::expected<GroupDetailModel::Inspection, CloudBackend::BackendError>)>)>;
void fetchPupilMessages(const InspectionCall& inspect, const std::string& chatId,
                        std::function<void(std::expected<std::vector<NativeChatMessage>, CloudBackend::BackendError>)> done);

} // namespace Korvane

// Over all three fields, as equality is.
template <> struct std::hash<Korvane::GroupDetailModel::ChatSummary> {
    std::size_t operator()(const Korvane::GroupDetailModel::ChatSummary& chat) const noexcept
    {
        std::size_t seed = std::hash<std::string>{}(chat.id);
        const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::string>{}(chat.title));
        mix(chat.created ? std::hash<Korvane::RecordTime::rep>{}(chat.created->time_since_epoch().count()) : 0x51ed27u);
        return seed;
    }
};
