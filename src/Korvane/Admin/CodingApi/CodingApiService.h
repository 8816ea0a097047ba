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
AdminResult<CodingRecord> callCodingFunction(const AdminScope& scope, const std::string& name, CodingRecord payload);

struct CodingManagement {
    std::optional<CodingRecord> integration;
    std::vector<CodingRecord> keys;
};
// "getCoderenApiBeheer": the integration record (none without one) and the keys (empty when the list
// holds anything but records).
AdminResult<CodingManagement> loadCodingManagement(const AdminScope& scope);

// The chosen school's people with their keys: accounts, staff, and in the school edition its groups
// and pupils, read one after another; the first failure ends it. No school: nobody, nothing read.
AdminResult<std::vector<AdminCoderenUser>> loadUsers(const AccountWorkScope& work, const OrganisationSelection& selection,
                                                         DesktopBrand edition, const std::vector<CodingRecord>& keys);

// "getCoderenRapportage" for the last `days` days up to `now` (dates in UTC), the chosen school or "all".
AdminResult<CodingRecord> loadCodingReport(const AdminScope& scope, const std::string& schoolID, int days,
                                           std::chrono::system_clock::time_point now);
// The two dates that report asks for, as YYYY-MM-DD.
std::pair<std::string, std::string> codingReportDates(int days, std::chrono::system_clock::time_point now);

// What a key action gave: the key shown once after creating one, or the per-person results of a bulk call.
struct CodingKeyOutcome {
    std::string function;
    std::optional<std::string> newKeyName;
    std::optional<std::string> newKey;
    std::optional<std::vector<CodingRecord>> bulkResults;
};
AdminResult<CodingKeyOutcome> createOrUpdateKeys(const AdminScope& scope, const std::vector<AdminCoderenUser>& users,
                                               const CodingRecord& change);

struct RevokeCounts {
    std::int64_t revoked = 0;
    std::int64_t errors = 0;
};
// One revocation at a time; a failure is counted and the next goes on. A user without a key id is
// counted nowhere.
RevokeCounts revokeCodingKeys(const AdminScope& scope, const std::vector<AdminCoderenUser>& users);

} // namespace Korvane::Admin
