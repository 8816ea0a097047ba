#pragma once

#include "Korvane/Groups/GroupsModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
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

    // "voornaam" (else "naam"), "tussenvoegsel" and "achternaam", "email", "heeftAccount"; none without a text "id".
    static std::optional<StudentRow> fromRecord(const GroupRecord& record);
    std::string fullName() const;

    friend bool operator==(const StudentRow&, const StudentRow&) = default;
};

// One anonymous account of a login-code lesson group.
struct AnonymousAccount {
    std::string id;
    std::string displayName;
    std::string email;

    friend bool operator==(const AnonymousAccount&, const AnonymousAccount&) = default;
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
    bool loading_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
};

} // namespace Korvane
