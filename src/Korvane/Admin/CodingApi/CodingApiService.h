// The coding API's backend calls.

#pragma once

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include <chrono>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <vector>

// The coding API's backend calls. Each blocks and reads only the immutable scope: run it on the pool.
namespace Korvane::Admin {

// A reply that is not a record counts as an empty one.
AdminResult<CodingRecord> callBackendFunction(const AdminScope& scope, const std::string& name, CodingRecord payload);

struct CodingManagement {
    std::optional<CodingRecord> integration;
    std::vector<CodingRecord> keys;
};
// A "getCoderenApiBeheer" reply: the integration record (none without one) and the keys (empty when
// the list holds anything but records).
CodingManagement codingManagement(const CodingRecord& reply);
// The texts of a record's list; none when it is missing or holds anything but texts.
std::optional<std::vector<std::string>> codingTexts(const CodingRecord& record, std::string_view key);

// The chosen school's people with their keys: accounts, staff, and in the school edition its groups
// and pupils, read one after another; the first failure ends it. No school: nobody, nothing read.
AdminResult<std::vector<AdminCoderenUser>> loadUsers(const AccountWorkScope& work, const OrganisationSelection& selection,
                                                         DesktopBrand edition, const std::vector<CodingRecord>& keys);

// The period a report covers: from `days` days before `now` in the user's calendar (`now` itself when
// the calendar gives no such day) up to `now`.
std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>
codingReportPeriod(int days, std::chrono::system_clock::time_point now);
// A moment as the report asks for it: its date in UTC, as YYYY-MM-DD.
std::string codingReportDate(std::chrono::system_clock::time_point moment);

// What a key action gave: the key shown once after creating one, or the per-person results of a bulk call.
struct CodingKeyOutcome {
    std::string function;
    std::optional<std::string> newKeyName;
    std::optional<std::string> newKey;
    std::optional<std::vector<CodingRecord>> bulkResults;
};
AdminResult<CodingKeyOutcome> createOrUpdateKeys(const AdminScope& scope, const std::vector<AdminCoderenUser>& users,
                                               const CodingRecord& change);

} // namespace Korvane::Admin
