// How the coding API's management, people, usage reports and keys are loaded and changed.

#include "Korvane/Admin/CodingApi/CodingApiService.h"

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Backend/BackendCallable.h"

#include <QDate>
#include <QDateTime>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Blocks until the backend replies. A failed call comes back as an error made by errorInfo, while
// a successful reply of the wrong shape becomes an empty record, so callers must look up every key
// they expect and cope with its absence.
AdminResult<CodingRecord> callBackendFunction(const AdminScope& scope, const std::string& name, CodingRecord payload)
{
    auto reply = BackendCallable(scope.services.functions, name).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto* record = reply->mapValue();
    return record ? *record : CodingRecord{};
}

namespace {

// Reads a list all or nothing: a missing key, a value that is no list, or a single entry that is
// no record gives none. Of three entries with text in the second, the first is dropped too, so a
// caller never works with part of a list. An empty list gives an empty vector, not none.
std::optional<std::vector<CodingRecord>> recordList(const CodingRecord& reply, std::string_view key)
{
    const auto found = reply.find(std::string(key));
    if (found == reply.end() || !found->second.arrayValue()) return std::nullopt;
    std::vector<CodingRecord> records;
    for (const auto& entry : *found->second.arrayValue()) {
        const auto* record = entry.mapValue();
        if (!record) return std::nullopt;
        records.push_back(*record);
    }
    return records;
}

} // namespace

CodingManagement codingManagement(const CodingRecord& reply)
{
    CodingManagement management;
    if (const auto found = reply.find("integratie"); found != reply.end() && found->second.mapValue())
        management.integration = *found->second.mapValue();
    // Here a missing or malformed list and an empty one end up the same: no keys.
    management.keys = recordList(reply, "sleutels").value_or(std::vector<CodingRecord>{});
    return management;
}

// Follows the same all-or-nothing rule as recordList, but leaves it to the caller to tell a
// missing list from an empty one.
std::optional<std::vector<std::string>> codingTexts(const CodingRecord& record, std::string_view key)
{
    const auto found = record.find(std::string(key));
    if (found == record.end() || !found->second.arrayValue()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& entry : *found->second.arrayValue()) {
        if (!entry.stringValue()) return std::nullopt;
        texts.push_back(*entry.stringValue());
    }
    return texts;
}

AdminResult<std::vector<AdminCoderenUser>> loadUsers(const AccountWorkScope& work, const OrganisationSelection& selection,
                                                         DesktopBrand edition, const std::vector<CodingRecord>& keys)
{
    // Without a chosen school this is a success with nobody in it, not an error.
    if (selection.schoolID.empty()) return std::vector<AdminCoderenUser>{};
    CodingDirectoryInput input;
    input.schoolID = selection.schoolID;
    // If the chosen school is not in the selection's list, the name stays empty and loading goes
    // on.
    for (const auto& school : selection.schools)
        if (school.id == selection.schoolID) {
            input.schoolName = school.name;
            break;
        }
    auto accounts = AccountWork::loadAccounts(work);
    if (!accounts) return std::unexpected(accounts.error());
    input.accounts = std::move(*accounts);
    // Reads one collection in the scope of the selection and moves each record's id and data out,
    // as the loaded records are not used again.
    const auto people = [&](std::string_view collection) -> AdminResult<std::vector<CodingPerson>> {
        auto records = loadCollection(*work.scope, collection, selection);
        if (!records) return std::unexpected(records.error());
        std::vector<CodingPerson> found;
        found.reserve(records->size());
        for (auto& record : *records) found.push_back({std::move(record.id), std::move(record.data)});
        return found;
    };
    auto staff = people("medewerkers");
    if (!staff) return std::unexpected(staff.error());
    input.staff = std::move(*staff);
    // In other editions groups and pupils stay empty, and codingDirectory gets only accounts and
    // staff.
    if (edition.value() == DesktopBrand::school) {
        auto groups = loadGroups(*work.scope, selection, false);
        if (!groups) return std::unexpected(groups.error());
        input.groups = std::move(*groups);
        auto pupils = people("leerlingen");
        if (!pupils) return std::unexpected(pupils.error());
        input.pupils = std::move(*pupils);
    }
    return codingDirectory(input, keys);
}

std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>
codingReportPeriod(int days, std::chrono::system_clock::time_point now)
{
    // The days are counted back in the user's calendar, so a change of summer time keeps the hour.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(now).time_since_epoch().count();
    const auto to = QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime();
    // A 7-day period ending at 10:00 local time starts at 10:00 seven days earlier, which is only
    // 167 hours when the clocks went forward in between.
    const auto from = to.addDays(-days);
    // A day count beyond what the calendar can hold gives an empty period instead of a meaningless
    // start.
    if (!from.isValid()) return {now, now};
    return {std::chrono::system_clock::time_point(std::chrono::milliseconds(from.toMSecsSinceEpoch())), now};
}

std::string codingReportDate(std::chrono::system_clock::time_point moment)
{
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(moment).time_since_epoch().count();
    // The UTC date can differ from the user's own: 00:30 local time at two hours ahead of UTC
    // gives the day before.
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).date().toString(Qt::ISODate).toStdString();
}

// planKeyCall turns the people and the change into one backend function with its payload, and the
// function's name then decides which fields of the outcome are filled. For other functions all
// three optional fields stay none.
AdminResult<CodingKeyOutcome> createOrUpdateKeys(const AdminScope& scope, const std::vector<AdminCoderenUser>& users,
                                               const CodingRecord& change)
{
    auto call = planKeyCall(scope.context.tenant.tenant, users, change);
    auto reply = callBackendFunction(scope, call.function, std::move(call.payload));
    if (!reply) return std::unexpected(reply.error());
    CodingKeyOutcome outcome{call.function, {}, {}, {}};
    if (call.function == "createCoderenApiKey") {
        // Creating a single key needs at least one person in the list, as the name shown with the
        // new key is the first one's.
        outcome.newKeyName = users.front().name;
        outcome.newKey = codingText(*reply, "apiKey");
    } else if (call.function == "bulkCreateCoderenApiKeys") {
        // A missing or malformed list still gives an empty one here, not none, so the outcome can
        // be told from that of a single-key call.
        outcome.bulkResults = recordList(*reply, "results").value_or(std::vector<CodingRecord>{});
    }
    return outcome;
}

} // namespace Korvane::Admin
