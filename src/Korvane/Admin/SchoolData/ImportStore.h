// The import sheet's writes: one record per checked row of a CSV file.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/SchoolData/ImportFiles.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The import sheet's writes: one record per checked row of a CSV file, row after row, each counted
// as written, skipped or failed. Blocking; any thread but the main one.
namespace Korvane::Admin {

struct ImportReport {
    int success = 0;
    int failed = 0;
    int skipped = 0;
    // Failed rows, counted from 1.
    std::vector<int> failedRows;
    // The refusal of the whole batch, or the text of the last failed row.
    std::optional<std::string> error;
};

// Called after each row with the number of rows handled.
using ImportProgress = std::function<void(std::size_t)>;

// Message keys of the refusals made here, for the selection's words.
inline constexpr std::string_view subjectOfOtherSchoolKey = "NATIVE.IMPORT_SUBJECT_OTHER_SCHOOL";

// Schools ("scholen", "badmin" or "super"; new schools within the seats left) or subjects
// ("vakken", of the chosen school). A record stored under the row's id already is skipped, except
// a subject of another school: its id does not name the school, so that row fails, naming it.
ImportReport importOrganisationRecords(const AdminScope& scope, const std::vector<SpreadsheetRow>& rows,
                                       std::string_view collection, const OrganisationSelection& selection,
                                       const ImportProgress& progress = {});

// Groups ("groepen", an existing one skipped), staff ("medewerkers", an existing one gains the
// school) or pupils ("leerlingen", placed in `groupID`, a published group of the chosen school; an
// existing pupil of another group is moved into it) of the chosen school, a published school.
ImportReport importPeople(const AdminScope& scope, const std::vector<SpreadsheetRow>& rows, std::string_view collection,
                          std::string_view groupID, const OrganisationSelection& selection,
                          const ImportProgress& progress = {});

} // namespace Korvane::Admin
