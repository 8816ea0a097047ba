// Import files: the CSV reader behind the console's import sheet, row ids and the check of a batch.

#pragma once

#include "Korvane/Session/SignedInContext.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

// Import files: the CSV reader behind the console's import sheet, the record id of one import row
// and the check of a whole batch before anything is written. Pure; any thread.
namespace Korvane::Admin {

using SpreadsheetRow = std::vector<std::string>;

// One sheet of a picked file, named after the file without its extension ("CSV" when that is empty).
struct Spreadsheet {
    std::vector<std::string> sheets;
    std::string sheet;
    // In file order, blank rows left out.
    std::vector<SpreadsheetRow> rows;
};

enum class CSVFailure { encoding, empty, limits };

struct CSVLimits {
    static constexpr std::size_t maxBytes = 2'097'152;
    static constexpr std::size_t maxCells = 10;
    // User-perceived characters, counted after trimming.
    static constexpr std::size_t maxCellLength = 10'000;
    // A header row and 1,000 rows.
    static constexpr std::size_t maxRows = 1'001;
};

// The namespace of every stable record id of the console.
inline constexpr std::string_view recordNamespace = "21fe33fc-85a5-4b1d-8c06-aaf19009b041";
// Stands in the e-mail column of a pupil without an address.
inline constexpr std::string_view generatedMailMarker = "system__gen";

// "," when a comma stands outside quotes on the first line, else ";".
char csvSeparator(std::string_view text);
// The rows of well-formed text; a too-long cell, an eleventh cell or a 1,002nd row fails `limits`
// when met, a file without a non-empty cell `empty`.
std::expected<std::vector<SpreadsheetRow>, CSVFailure> parseCSVText(std::string_view text);
// 1 to 2 MiB of UTF-8, a leading byte-order mark dropped, then parsed.
std::expected<std::vector<SpreadsheetRow>, CSVFailure> decodeCSVData(std::string_view data);
std::expected<Spreadsheet, CSVFailure> spreadsheetFromCSV(std::string_view data, std::string_view fileName);

// The import columns of a collection, in the order rows reach adminRecordID; staff ("medewerkers")
// for every collection not named.
std::vector<std::string_view> importColumns(std::string_view collection);

// The id the row's record is written under, or none when the row does not fit the collection:
// staff and pupils by lower-cased e-mail (a pupil without one by pupil number), schools by BRIN,
// subjects by name, all within the tenant; groups by name and school year within the school.
std::optional<std::string> adminRecordID(const SpreadsheetRow& row, std::string_view collection,
                                         std::string_view tenantKey, std::string_view schoolID);
// 1 to 1,000 rows, a school for all but "scholen", cells of at most 1,000 characters, an id for
// every row and no id twice.
bool importRowsAreValid(const std::vector<SpreadsheetRow>& rows, std::string_view collection,
                        std::string_view tenantKey, std::string_view schoolID);

} // namespace Korvane::Admin
