// The reading of import files: the CSV reader, an import row's record id and the check of a whole batch.

#include "Korvane/Admin/SchoolData/ImportFiles.h"

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Records/StableHashID.h"

#include "DesktopCore/TextMeasures.h"

#include <QRegularExpression>
#include <QString>
#include <QStringConverter>

#include <set>

namespace Korvane::Admin {

namespace {

// Turns the bytes of a picked CSV file into rows of cells, then decides whether such rows may be
// imported and under which record id. Data passes from spreadsheetFromCSV to decodeCSVData, which
// checks size and encoding, and on to parseCSVText, which drives a CSVParser byte by byte.
// Separately, importRowsAreValid asks adminRecordID for an id per row and refuses the whole batch
// on the first row without one or with a repeated one. The functions share no changing state, so
// the parser lives for one call only.
std::string_view trimBlanks(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Spaces and tabs only: a line break inside a quoted cell is content.
std::string_view trimCell(std::string_view text) { return trimBlanks(text, " \t"); }
std::string_view trimField(std::string_view text) { return trimBlanks(text, " \t\r\n"); }

// Counts graphemes, not bytes: with a limit of 10,000, a cell of 5,001 two-byte letters has 10,002
// bytes, so it is counted, and passes.
bool exceedsLength(std::string_view text, std::size_t limit)
{
    // A grapheme holds at least one byte, so only long texts need counting.
    return text.size() > limit && DesktopCore::graphemeCount(text) > limit;
}

// The rows finished so far plus the row and cell being built. A separator ends a cell and a line
// break ends a row; once either method returns false, parsing stops and the state is dropped.
struct CSVParser {
    char separator;
    std::vector<SpreadsheetRow> rows;
    SpreadsheetRow row;
    std::string cell;
    // Set once the current cell has opened with a quote, and kept after the closing quote, so that
    // a later quote in the same cell is plain text.
    bool quoted = false;

    bool finishCell()
    {
        // A view into `cell`, so it must be copied into the row before `cell` is cleared.
        const auto kept = trimCell(cell);
        if (exceedsLength(kept, CSVLimits::maxCellLength)) return false;
        row.emplace_back(kept);
        cell.clear();
        quoted = false;
        // Tested after the push: the tenth cell still passes, the eleventh fails.
        return row.size() <= CSVLimits::maxCells;
    }

    bool finishRow()
    {
        // The last cell of a line has no separator behind it, so the row's end closes it.
        if (!finishCell()) return false;
        // A line of separators alone, such as ";;;", yields empty cells only and counts as blank.
        // Blank rows are dropped before the limit is tested, so they never use up a row.
        const bool blank = std::ranges::all_of(row, [](const std::string& text) { return text.empty(); });
        if (!blank) {
            if (rows.size() >= CSVLimits::maxRows) return false;
            rows.push_back(std::move(row));
        }
        // Needed on both paths: it discards a blank row and brings a moved-from one back to a
        // known empty state.
        row.clear();
        return true;
    }
};

bool isMailForm(std::string_view text)
{
    // Any white space, not only ASCII: an address with a no-break space in it is no address.
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).hasMatch();
}

// Checks the form alone: "2024/2025" fits, and so does "2024/2030"; "2024-2025" and "24/25" do
// not.
bool isSchoolYear(std::string_view text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}/[0-9]{4}$"));
    return pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).hasMatch();
}

std::string loweredTrimmedField(std::string_view text)
{
    const auto kept = trimField(text);
    return QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size())).toLower().toStdString();
}

std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string name;
    for (const auto part : parts) name += part;
    return name;
}

} // namespace

char csvSeparator(std::string_view text)
{
    bool inside = false;
    for (const char c : text) {
        // A doubled quote inside a quoted cell flips the flag twice and so leaves it as it was. In
        // `"a,b";c` the comma is inside quotes, so the line break or the end of the text decides
        // for ";".
        if (c == '"') inside = !inside;
        else if (!inside && c == ',') return ',';
        else if (!inside && (c == '\n' || c == '\r')) return ';';
    }
    return ';';
}

std::expected<std::vector<SpreadsheetRow>, CSVFailure> parseCSVText(std::string_view text)
{
    // Every character the reader acts on is ASCII, which never occurs inside a multi-byte UTF-8
    // sequence, so walking bytes sees the same structure as walking characters.
    CSVParser parser{csvSeparator(text), {}, {}, {}, false};
    const auto fail = std::unexpected(CSVFailure::limits);
    bool inside = false;
    const auto size = text.size();
    for (std::size_t index = 0; index < size; ++index) {
        const char c = text[index];
        if (inside) {
            if (c != '"') {
                parser.cell += c;
            } else if (index + 1 == size) {
                break;
            } else if (text[index + 1] == '"') {
                // Two quotes inside a quoted cell stand for one: `"a ""b"""` becomes `a "b"`. The
                // extra step keeps the second quote from being read as the closing one.
                parser.cell += '"';
                ++index;
            } else {
                inside = false;
            }
            continue;
        }
        // A quote opens a quoted cell only when nothing but spaces or tabs came before it; those
        // are dropped. In `5" pipe` the quote stays as text.
        if (c == '"' && !parser.quoted && trimCell(parser.cell).empty()) {
            parser.cell.clear();
            parser.quoted = true;
            inside = true;
        } else if (c == parser.separator) {
            if (!parser.finishCell()) return fail;
        } else if (c == '\n' || c == '\r') {
            // CR LF is one line break, so the LF is stepped over; a lone CR ends a row too.
            if (c == '\r' && index + 1 < size && text[index + 1] == '\n') ++index;
            if (!parser.finishRow()) return fail;
            inside = false;
        } else {
            parser.cell += c;
        }
    }
    // Stores a last row that no line break closed. After a final line break all three are empty
    // and no further row is made, while "a;" at the end still gives the cells "a" and "".
    if (!parser.cell.empty() || !parser.row.empty() || parser.quoted)
        if (!parser.finishRow()) return fail;
    if (parser.rows.empty()) return std::unexpected(CSVFailure::empty);
    return std::move(parser.rows);
}

std::expected<std::vector<SpreadsheetRow>, CSVFailure> decodeCSVData(std::string_view data)
{
    // A file of no bytes fails as `limits`; `empty` is for text that was read but held no filled
    // cell, such as a byte-order mark alone.
    if (data.empty() || data.size() > CSVLimits::maxBytes) return std::unexpected(CSVFailure::limits);
    // Decoding serves only to prove the bytes are UTF-8; the parser reads the original bytes.
    // Stateless makes a sequence cut off at the end of the data an error instead of a state kept
    // for a next call.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())));
    if (decoder.hasError()) return std::unexpected(CSVFailure::encoding);
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first cell, and a quote right behind it
    // would no longer open a quoted cell.
    if (data.starts_with(byteOrderMark)) data.remove_prefix(byteOrderMark.size());
    return parseCSVText(data);
}

std::expected<Spreadsheet, CSVFailure> spreadsheetFromCSV(std::string_view data, std::string_view fileName)
{
    auto rows = decodeCSVData(data);
    if (!rows) return std::unexpected(rows.error());
    std::string name(fileName);
    // Cuts at the last dot only, so "list.2024.csv" becomes "list.2024". A name whose only dot
    // comes first, such as ".csv", is kept whole.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty()) name = "CSV";
    return Spreadsheet{{name}, name, std::move(*rows)};
}

std::vector<std::string_view> importColumns(std::string_view collection)
{
    if (collection == "scholen") return {"BRIN", "NAME", "ADDRESS", "POSTAL_CODE", "CITY"};
    if (collection == "vakken") return {"NAME", "ABBREVIATION"};
    if (collection == "groepen") return {"GROUP_NAME", "SCHOOL_YEAR"};
    if (collection == "leerlingen") return {"STUDENT_NUMBER", "FIRSTNAME", "INFIX", "LASTNAME", "EMAIL"};
    return {"FIRSTNAME", "INFIX", "LASTNAME", "EMAIL", "IS_TEACHER", "FUNCTION"};
}

std::optional<std::string> adminRecordID(const SpreadsheetRow& row, std::string_view collection,
                                         std::string_view tenantKey, std::string_view schoolID)
{
    const auto hash = [](const std::string& name) { return stableHashID(name, recordNamespace); };
    if (collection == "medewerkers") {
        // Staff rows may leave out the last column, FUNCTION. Row 0 is the first name, 2 the last
        // name and 3 the e-mail; the infix may be empty.
        if (row.size() != 5 && row.size() != 6) return std::nullopt;
        if (row[0].empty() || row[2].empty() || !isMailForm(row[3])) return std::nullopt;
        return hash(loweredTrimmedField(row[3]) + std::string(tenantKey));
    }
    if (collection == "leerlingen") {
        if (row.size() != 5) return std::nullopt;
        if (row[0].empty() || row[1].empty() || row[3].empty()) return std::nullopt;
        const auto& mail = row[4];
        // An empty e-mail and the marker are both accepted and reach the hash as the marker, so
        // both spellings give a pupil the same id.
        if (!mail.empty() && mail != generatedMailMarker && !isMailForm(mail)) return std::nullopt;
        return stableRecordID(mail.empty() ? generatedMailMarker : std::string_view(mail), row[0], tenantKey);
    }
    if (collection == "scholen") {
        // trimField also strips line breaks, so a quoted cell holding nothing but a line break
        // counts as empty here, though the parser keeps it.
        if (row.size() != 5 || trimField(row[0]).empty() || trimField(row[1]).empty()) return std::nullopt;
        return hash(joined({row[0], tenantKey}));
    }
    if (collection == "vakken") {
        if (row.size() != 2 || trimField(row[0]).empty()) return std::nullopt;
        return hash(joined({row[0], tenantKey}));
    }
    if (collection == "groepen") {
        if (row.size() != 2 || row[0].empty() || !isSchoolYear(row[1])) return std::nullopt;
        // The school's id takes the place of the tenant key, so groups of the same name and year
        // in two schools are hashed from different text.
        return hash(joined({row[0], row[1], schoolID}));
    }
    return std::nullopt;
}

bool importRowsAreValid(const std::vector<SpreadsheetRow>& rows, std::string_view collection,
                        std::string_view tenantKey, std::string_view schoolID)
{
    // One row fewer than the parser lets through, which leaves room for a header: a full file of
    // 1,001 rows passes only once its header row is taken off.
    if (rows.empty() || rows.size() > 1'000) return false;
    if (collection != "scholen" && schoolID.empty()) return false;
    for (const auto& row : rows)
        for (const auto& cell : row)
            if (exceedsLength(cell, 1'000)) return false;
    std::set<std::string> seen;
    for (const auto& row : rows) {
        const auto id = adminRecordID(row, collection, tenantKey, schoolID);
        // One bad or repeated row refuses the batch. Callers rely on this: after true,
        // adminRecordID with the same arguments yields an id for each row.
        if (!id || !seen.insert(*id).second) return false;
    }
    return true;
}

} // namespace Korvane::Admin
