// The register import: the board's locations from the public register and the school records made of them.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The register import: the board's locations read page by page from the public register, the
// ones the organisation lacks, and the school records made of the picked ones. Blocking; any
// thread but the main one.
namespace Korvane::Admin {

// One search of the register: the request map in, the reply map out.
using RegisterSearch = std::function<AdminResult<DesktopCore::AnyValue>(const DesktopCore::AnyValue& request)>;
// "duoCkanDatastoreSearch" through the scope's functions, waiting at most 60 seconds.
RegisterSearch registerSearchOf(const AdminScope& scope);

inline constexpr std::int64_t registerPageSize = 5'000;
inline constexpr std::size_t registerRowCeiling = 99'999;
inline constexpr std::size_t maximumRegisterLocations = 1'000;

// Every row of one register resource: pages of `registerPageSize` until a page is empty, the
// reply's total is missing or reached, or more than `registerRowCeiling` rows are held. A reply
// that is not {"success": true, "result": {"records": [maps], "total"?}} fails.
AdminResult<std::vector<Record>> readRegisterRows(const RegisterSearch& search, std::string_view resource,
                                                  const DesktopCore::AnyValue::Map& filters,
                                                  std::optional<std::string> sort = std::nullopt);

// The board's number as a whole decimal number (a sign allowed), from a number or a text.
std::optional<std::int64_t> boardNumber(const DesktopCore::AnyValue* value);

// The id a register location is imported under: its key and the tenant in the records' namespace.
std::string duoLocationID(const Record& location, std::string_view tenantKey);

// The locations of the four education kinds of one board with their pupil counts, one per key,
// ordered, at most 1,000; then those whose number no published school holds as "brinNummer"
// left out. Each as the record it is imported under ("naam" its name, else its number).
AdminResult<std::vector<AdminManagedRecord>> registerLocations(const RegisterSearch& search, std::int64_t board,
                                                               std::string_view tenantKey,
                                                               const std::vector<std::string>& heldNumbers);

struct DuoSchools {
    std::string board;
    std::vector<AdminManagedRecord> locations;
};
// For "super" only: the organisation's board ("getDuoImportContext") and its locations not held yet.
AdminResult<DuoSchools> loadDuoSchools(const AdminScope& scope, const RegisterSearch& search);
// How many more schools the subscription allows; none without a maximum.
AdminResult<std::optional<std::int64_t>> loadSchoolCapacity(const AdminScope& scope);

// How many rows may be ticked: the capacity (never below 0), or 1,000 without one.
std::size_t duoSelectionLimit(std::optional<std::int64_t> capacity);
// A ticked row can always be cleared; another only while the selection is under the limit.
bool duoRowSelectable(bool ticked, std::size_t selected, std::optional<std::int64_t> capacity);

// Called after each school written with the number written so far.
using DuoImportProgress = std::function<void(std::size_t)>;
// For "super" only: 1 to 1,000 records of distinct ids, each id the one its location derives and
// with a location number, within the subscription's schools. Writes them in order into "scholen"
// (a stored school is merged into, any not yet published counting against the subscription like a
// new one) as published schools, and stops at the first failure. Gives the number written.
AdminResult<std::size_t> importDuoSchools(const AdminScope& scope, const std::vector<AdminManagedRecord>& records,
                                          const OrganisationSelection& selection, const DuoImportProgress& progress = {});

} // namespace Korvane::Admin
