#pragma once

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <functional>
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

// What a key action gave: the key shown once after creating one, or the per-person results of a bulk call.
struct CodingKeyOutcome {
    std::string function;
    std::optional<std::string> newKeyName;
    std::optional<std::string> newKey;
    std::optional<std::vector<CodingRecord>> bulkResults;
};
AdminResult<CodingKeyOutcome> performKeyAction(const AdminScope& scope, const std::vector<CodingUser>& users,
                                               const CodingRecord& change);

struct RevokeCounts {
    std::int64_t revoked = 0;
    std::int64_t errors = 0;
};
// One revocation at a time; a failure is counted and the next goes on. A user without a key id is
// counted nowhere.
RevokeCounts revokeCodingKeys(const AdminScope& scope, const std::vector<CodingUser>& users);

} // namespace Korvane::Admin
