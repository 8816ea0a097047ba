#include "Korvane/Groups/GroupDetailModel.h"

#include "Korvane/Backend/ModelThreads.h"

#include <algorithm>
#include <cctype>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FieldPath;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

const std::string* text(const GroupRecord& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : found->second.stringValue();
}

bool published(const GroupRecord& record)
{
    const auto meta = record.find("_fl_meta_");
    const auto* map = meta == record.end() ? nullptr : meta->second.mapValue();
    return map && text(*map, "status") && *text(*map, "status") == "publish";
}

} // namespace

std::optional<StudentRow> StudentRow::fromRecord(const GroupRecord& record)
{
    const auto* id = text(record, "id");
    if (!id) return std::nullopt;
    StudentRow row;
    row.id = *id;
    if (const auto* first = text(record, "voornaam")) row.firstName = *first;
    else if (const auto* name = text(record, "naam")) row.firstName = *name;
    for (const auto* key : {"tussenvoegsel", "achternaam"}) {
        const auto* part = text(record, key);
        if (!part || part->empty()) continue;
        if (!row.lastName.empty()) row.lastName += ' ';
        row.lastName += *part;
    }
    if (const auto* email = text(record, "email")) {
        row.email = *email;
        std::ranges::transform(row.email, row.email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    if (const auto account = record.find("heeftAccount"); account != record.end())
        row.hasAccount = account->second.boolValue().value_or(false);
    return row;
}

std::string StudentRow::fullName() const
{
    if (firstName.empty()) return lastName;
    if (lastName.empty()) return firstName;
    return firstName + " " + lastName;
}

GroupDetailModel::GroupDetailModel(GroupEntry entry, GroupsModel& groups, QObject* parent)
    : QObject(parent), entry_(std::move(entry)), groups_(&groups)
{
}

void GroupDetailModel::setNotice(std::optional<std::string> notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT changed();
}

std::expected<std::vector<StudentRow>, BackendError> GroupDetailModel::fetchStudents(const GroupsBackend& backend,
                                                                                     const TeacherGroup& group)
{
    std::vector<StudentRow> rows;
    if (group.kind == TeacherGroup::Kind::home) {
        auto snapshot = backend.publishedQuery("leerlingen")
                            .where("stamgroep", FilterOperator::equal, AnyValue(backend.document("groepen", group.id).value()))
                            .get(Source::server);
        if (!snapshot) return std::unexpected(snapshot.error());
        for (const auto& document : snapshot->documents)
            if (auto row = StudentRow::fromRecord(GroupsBackend::documentRecord(document))) rows.push_back(std::move(*row));
        return rows;
    }
    auto records = backend.recordsByID("leerlingen", group.studentIDs);
    if (!records) return std::unexpected(records.error());
    for (const auto& record : *records)
        if (published(record))
            if (auto row = StudentRow::fromRecord(record)) rows.push_back(std::move(*row));
    return rows;
}

std::vector<AnonymousAccount> GroupDetailModel::fetchAccounts(const GroupsBackend& backend, const GroupRecord& data)
{
    std::vector<AnonymousAccount> accounts;
    const auto ids = referenceIDs(data.contains("accounts") ? &data.at("accounts") : nullptr);
    const auto database = backend.defaultDatabase();
    if (!ids || !database) return accounts;
    for (const auto& id : *ids) {
        if (!GroupsModel::isSafeID(id)) continue;
        auto snapshot = database->document("accounts/" + id).get();
        if (!snapshot || !snapshot->exists()) continue;
        const auto& fields = snapshot->data();
        accounts.push_back({id, text(fields, "displayName") ? *text(fields, "displayName") : std::string(),
                            text(fields, "email") ? *text(fields, "email") : std::string()});
    }
    std::ranges::stable_sort(accounts, [](const AnonymousAccount& a, const AnonymousAccount& b) {
        return precedesAsName(a.displayName, b.displayName);
    });
    return accounts;
}

void GroupDetailModel::load(std::function<void()> done)
{
    if (loading_ || !groups_) {
        if (done) done();
        return;
    }
    loading_ = true;
    error_.reset();
    Q_EMIT changed();
    inBackground([guard = QPointer(this), backend = groups_->backend(), entry = entry_, done] {
        auto students = fetchStudents(*backend, entry.group);
        std::optional<std::vector<AnonymousAccount>> accounts;
        if (students && entry.group.kind == TeacherGroup::Kind::lesson && entry.group.hasLoginCode)
            accounts = fetchAccounts(*backend, entry.data);
        onMainThread(guard, [students = std::move(students), accounts = std::move(accounts), done](GroupDetailModel& model) {
            if (students) model.students_ = *students;
            else model.error_ = userMessage(students.error());
            if (accounts) model.accounts_ = *accounts;
            model.loading_ = false;
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

} // namespace Korvane
