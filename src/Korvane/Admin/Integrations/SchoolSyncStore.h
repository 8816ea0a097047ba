// The school integration's backend reads and writes, and the callables it may run.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The school integration's backend reads and writes. Each blocks: run it on the pool with the
// model's immutable scope.
namespace Korvane::Admin {

// The eleven callables the integration screen may run.
bool isSchoolSyncFunction(std::string_view name);
// 600 s for the "manual" starts, 120 s for the rest.
double schoolSyncTimeout(std::string_view name);

// The school's record of "scholen": a published production record of the model's tenant, for a
// super or board administrator or a school of the model's own list.
AdminResult<AdminManagedRecord> loadIntegrationSchool(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                                      const std::string& schoolID);
// A synchronisation callable for a super administrator: the school must load; "tenant" and
// "schoolId" are set in the payload over any keys of those names. A reply that is no map fails.
AdminResult<Record> callSyncFunction(const AdminScope& scope, const std::vector<AdminSchool>& schools, std::string_view name,
                                     const std::string& schoolID, Record payload);
// The school's Somtoday runs, newest first, 50 at a time; after a run: the page that follows it
// (which fails when that run's document is gone).
inline constexpr std::int64_t syncLogPageSize = 50;
AdminResult<std::vector<AdminManagedRecord>> loadSomtodaySyncLogs(const AdminScope& scope, const std::string& schoolID,
                                                                  const std::optional<std::string>& afterRunID);
// Writes the four Somtoday keys in one transaction, refused (nothing written) unless every key
// still holds what the expected record held and the school is a published school of the tenant.
// A key changed elsewhere fails with `changedElsewhere` as its text.
AdminResult<void> saveSomtodayConfig(const AdminScope& scope, const std::vector<AdminSchool>& schools, const Record& config,
                                     const std::string& schoolID, const Record& expected, const std::string& changedElsewhere = {});

} // namespace Korvane::Admin
