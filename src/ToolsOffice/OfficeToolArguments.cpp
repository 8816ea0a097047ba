// The rules that rewrite the Office tools' arguments towards the shape their schemas describe.

#include "ToolsOffice/OfficeToolArguments.h"

#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/RequestMention.h"
#include "ToolsOffice/Utf8Prefix.h"

#include "DesktopCore/TextMeasures.h"

#include <unicode/regex.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace ToolsOffice::OfficeToolArguments {

using DesktopCore::JSONValue;

namespace {

// Horizontal white space: space, tab, no-break space and the Unicode space separators.
std::size_t horizontalSpaceAt(std::string_view text, std::size_t at)
{
    // The position must lie inside the text. The result is the width in bytes of the space found
    // there, or 0; line breaks give 0, so trimming leaves them in place.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == ' ' || byte == '\t') return 1;
    // These literals are UTF-8 of two or three bytes, so they are compared as whole sequences and
    // not byte by byte.
    static constexpr std::string_view wide[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                                "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    for (auto space : wide)
        if (text.substr(at).starts_with(space)) return space.size();
    return 0;
}

// The root locale keeps the result independent of the machine's language. Under Turkish rules "I"
// would become a dotless i, and keys such as "line" would no longer be found in the alias tables
// and patterns.
std::string lowered(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// Used for cell addresses and ranges, with the root locale for the same reason as lowered: "i3"
// has to become "I3" everywhere.
std::string uppered(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool present(const Object& object, std::string_view key) { return object.contains(key); }

// Gives null for a missing key and for a value that is not text alike. The pointer looks into the
// object, which is why callers copy the text before they erase or insert keys.
const std::string* stringAt(const Object& object, std::string_view key)
{
    const auto* value = object.find(key);
    return value ? value->stringValue() : nullptr;
}

// The first present of the keys, with its key.
std::optional<std::pair<std::string_view, JSONValue>> firstPresent(const Object& object, std::initializer_list<std::string_view> keys)
{
    // The order of the given keys decides, not the order in the object. The value is a copy, so
    // callers may erase the key afterwards. A key that holds JSON null is found too, and callers
    // test for it.
    for (auto key : keys)
        if (const auto* value = object.find(key)) return std::pair{key, *value};
    return std::nullopt;
}

// The single place where the coerce setting is weighed for cell values; without it, "7,5" stays
// the text it was.
JSONValue maybeCoerced(const JSONValue& value, const Context& context) { return context.coerce ? coerceNumber(value) : value; }

// ICU replaces malformed UTF-8 by U+FFFD, so bad input cannot make the conversion fail.
icu::UnicodeString unicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The rules' patterns are written in ICU's syntax, whose "\s", "\d", "\w" and "\b" know every
// script; they are literals of this file, compiled once each and kept for the process.
const icu::RegexPattern* pattern(std::string_view text)
{
    // The lock covers lookup and insertion. The returned pointer stays good after it is released,
    // because entries are not removed and each pattern lives in its own heap object.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<icu::RegexPattern>, std::less<>> compiled;
    const std::scoped_lock guard(lock);
    auto found = compiled.find(text);
    if (found == compiled.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> made(icu::RegexPattern::compile(unicode(text), 0, status));
        // A pattern that fails to compile is stored as null, so it is not tried again; search then
        // reports no match and replaced gives the text back.
        if (U_FAILURE(status)) made.reset();
        found = compiled.emplace(std::string(text), std::move(made)).first;
    }
    return found->second.get();
}

// The first match of the expression in the text: its start in the text's UTF-16 units and its groups
// (group 0 the whole match; an unmatched group is empty).
struct Match {
    std::int32_t start = 0;
    std::vector<std::string> groups;
};

std::optional<Match> search(const icu::UnicodeString& input, std::string_view expression)
{
    const auto* compiled = pattern(expression);
    if (!compiled) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the input without copying it, so the input must outlive it. The groups
    // are copied out as UTF-8, which leaves the returned Match independent of both.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    Match match{matcher->start(status), {}};
    // ICU calls do nothing once the status holds an error, so one test after the loop covers start
    // and the groups.
    for (std::int32_t group = 0; group <= matcher->groupCount(); ++group) match.groups.push_back(utf8(matcher->group(group, status)));
    return U_FAILURE(status) ? std::nullopt : std::optional<Match>(std::move(match));
}

// True for a match at any place in the text. Patterns that must cover the whole text carry their
// own ^ and $.
bool matches(std::string_view text, std::string_view expression) { return search(unicode(text), expression).has_value(); }

// The text with the first (or every) match replaced; "$1" in the replacement is the first group.
std::string replaced(std::string_view text, std::string_view expression, std::string_view replacement, bool every)
{
    const auto* compiled = pattern(expression);
    // Whatever goes wrong in ICU, the caller gets the text back unchanged.
    if (!compiled) return std::string(text);
    const auto input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    const auto result = every ? matcher->replaceAll(unicode(replacement), status) : matcher->replaceFirst(unicode(replacement), status);
    return U_FAILURE(status) ? std::string(text) : utf8(result);
}

// Up to three letters and seven digits, each part with an optional $. normalizeRows relies on
// these bounds: its product of rows and columns stays far below the 64-bit limit.
const std::string cellAddressPattern = R"(^\$?([A-Za-z]{1,3})\$?(\d{1,7})$)";

// Gives the column first and the row second, both counted from 1: " $b$10 " becomes "B10" and
// gives 2 and 10.
std::optional<std::pair<std::int64_t, std::int64_t>> cellAddress(std::string_view text)
{
    const auto trimmed = trimmedHorizontal(text);
    if (!matches(trimmed, cellAddressPattern)) return std::nullopt;
    std::string plain;
    for (char c : trimmed)
        if (c != '$') plain.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    auto reference = parseCellReference(plain);
    if (!reference) return std::nullopt;
    return std::pair{reference->column, reference->row};
}

} // namespace

// Works on bytes but removes whole characters, so the remaining text is still valid UTF-8. Text
// made up of spaces gives an empty string.
std::string trimmedHorizontal(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto width = horizontalSpaceAt(text, begin);
        if (width == 0) break;
        begin += width;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last byte may be the tail of a longer character, so step back over continuation
        // bytes to its start. In "A1" followed by a no-break space the end is 4 and the start
        // becomes 2; the width of 2 equals the difference, so the space goes.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (horizontalSpaceAt(text, start) != end - start) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// ---- shared rules ----

JSONValue normalize(std::string_view toolName, JSONValue arguments, bool coerce, std::string request)
{
    // Arguments sent as JSON text are parsed first. Text that does not parse is returned as it
    // came.
    if (const auto* text = arguments.stringValue()) {
        auto parsed = JSONValue::parse(*text);
        if (!parsed) return arguments;
        arguments = std::move(*parsed);
    }
    // Taken after the parsed value has been moved in, since it points into arguments; the rules
    // below change that object in place.
    auto* object = arguments.objectValue();
    if (!object) return arguments;
    const Context context{coerce, std::move(request)};
    // A tool name outside this chain gets no rewriting beyond the parsing above.
    if (toolName == "create_local_spreadsheet") normalizeCreateSpreadsheet(*object, context);
    else if (toolName == "edit_local_spreadsheet") normalizeEditSpreadsheet(*object, context);
    else if (toolName == "query_spreadsheet") normalizeQuery(*object, context);
    else if (toolName == "create_local_document") normalizeCreateDocument(*object);
    return arguments;
}

// Builds the reply for a call whose arguments still do not fit: the problems, then a complete
// example to copy. A tool without an example gets the text without that last part.
std::string shapeError(std::string_view toolName, const std::vector<std::string>& problems)
{
    // The x in the raw string delimiters is needed: the formula example contains a closing
    // parenthesis followed by a quote, which would end a plain raw string.
    static const std::map<std::string, std::string, std::less<>> examples = {
        {"create_local_spreadsheet",
         R"x({"path":"/analyse.xlsx","sheets":[{"name":"Gemiddelden","rows":[["Vak","Klas A","Klas B"],["Vak 1",7.1,6.8],["Vak 2",6.4,7.2]]}],"charts":[{"type":"column","sheet":"Gemiddelden","title":"Gemiddelde per vak"}]})x"},
        {"edit_local_spreadsheet", R"x({"source":"/cijfers.xlsx","changes":[{"cell":"B3","value":7.5},{"cell":"B10","formula":"=AVERAGE(B2:B9)"}]})x"},
        {"query_spreadsheet",
         R"x({"path":"/cijfers.xlsx","groupBy":["Klas"],"aggregates":[{"fn":"avg","columns":["*"]}]} or {"path":"/cijfers.xlsx","countWhere":{"columns":["*"],"op":"<","value":5.5,"atLeast":2},"columns":["Leerling","Klas"]})x"},
        {"create_local_document", R"x({"path":"/brief.docx","content":"# Titel\n\nTekst van de brief."})x"},
        {"edit_local_document", R"x({"source":"/brief.docx","replacements":[{"oldText":"oude tekst","newText":"nieuwe tekst","expectedCount":1}]})x"},
    };
    std::string text = "the arguments for " + std::string(toolName) + " do not have the right shape, so nothing was done.\n";
    if (!problems.empty()) {
        text += "Problems:\n";
        // Five problems at most, so a large faulty table does not fill the answer with repeated
        // messages.
        const auto shown = std::min<std::size_t>(problems.size(), 5);
        for (std::size_t i = 0; i < shown; ++i) text += (i ? "\n- " : "- ") + problems[i];
        text += "\n";
    }
    text += "Send the call again in exactly this shape (with your own values):\n";
    if (auto found = examples.find(toolName); found != examples.end()) text += found->second;
    return text;
}

// Turns text into a number just when the reading is clear: "7,5" gives 7.5 and "2.0" gives 2.
// Everything else comes back unchanged, so calling it on a value that is already a number does no
// harm.
JSONValue coerceNumber(const JSONValue& value)
{
    const auto* text = value.stringValue();
    if (!text) return value;
    auto trimmed = trimmedHorizontal(*text);
    // Leading zeros, a plus sign, exponents and units do not match, so a code such as "0612" keeps
    // its zero.
    if (!matches(trimmed, R"(^-?(0|[1-9]\d*)([.,]\d+)?$)")) return value;
    // A comma with three digits, as in "1,234", could be a thousands separator, and "2.50" would
    // lose its final zero as a number. Both stay text.
    if (matches(trimmed, R"(,\d{3}$)") || matches(trimmed, R"(\.\d+0$)")) return value;
    // from_chars reads a point as decimal sign whatever the locale, so the comma has to go first.
    std::replace(trimmed.begin(), trimmed.end(), ',', '.');
    double number = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    // The pattern's \d also takes digits of other scripts, which from_chars does not read; such
    // text is returned as it was.
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(number)) return value;
    return JSONValue(number);
}

// Fills the key from the first usable alias and then gives the path its slash and extension. A
// value already under the key wins, even when it is not text, and is then left as it is.
void normalizePath(Object& arguments, std::string_view key, std::optional<std::string_view> defaultExtension)
{
    for (std::string_view alias : {"file_path", "filePath", "filename", "fileName", "file", "name"}) {
        if (present(arguments, key)) break;
        const auto* text = stringAt(arguments, alias);
        if (!text) continue;
        // "name" may also be an ordinary title, so it counts as a path just when it ends like a
        // file name: "cijfers.xlsx" does, "Cijfers" does not.
        if (alias == "name" && !matches(*text, R"(\.\w{2,5}$)")) continue;
        // The text points into the object, so it is copied before the erase.
        JSONValue moved(*text);
        arguments.erase(alias);
        arguments.insertOrAssign(std::string(key), std::move(moved));
    }
    const auto* path = stringAt(arguments, key);
    if (!path) return;
    auto text = trimmedHorizontal(*path);
    if (!text.starts_with('/')) text.insert(text.begin(), '/');
    // "/analyse" becomes "/analyse.xlsx" with that default, while "/analyse.csv" keeps its own
    // extension.
    if (defaultExtension && !matches(text, R"((?i)\.[a-z0-9]{2,5}$)")) text += *defaultExtension;
    arguments.insertOrAssign(std::string(key), JSONValue(std::move(text)));
}

void normalizeCreateDocument(Object& arguments)
{
    normalizePath(arguments, "path", ".docx");
    // The first alias with text becomes content; the test at the top of the loop then ends it, so
    // further aliases stay where they are.
    for (std::string_view alias : {"markdown", "text", "body", "contents"}) {
        if (present(arguments, "content")) break;
        const auto* text = stringAt(arguments, alias);
        if (!text) continue;
        JSONValue moved(*text);
        arguments.erase(alias);
        arguments.insertOrAssign("content", std::move(moved));
    }
}

// Splits text at commas and semicolons, so "Vak, Klas A;" gives "Vak" and "Klas A". A value that
// is not text comes back unchanged. The result is empty just for a null pointer, which is why
// callers holding a value dereference it directly.
std::optional<JSONValue> splitColumnList(const JSONValue* value)
{
    if (!value) return std::nullopt;
    const auto* text = value->stringValue();
    if (!text) return *value;
    JSONValue::Array names;
    std::size_t start = 0;
    // The extra round at the text's size closes the last name.
    for (std::size_t i = 0; i <= text->size(); ++i) {
        if (i < text->size() && (*text)[i] != ',' && (*text)[i] != ';') continue;
        auto piece = trimmedHorizontal(std::string_view(*text).substr(start, i - start));
        if (!piece.empty()) names.emplace_back(std::move(piece));
        start = i + 1;
    }
    return JSONValue(std::move(names));
}

// ---- spreadsheet content ----

void normalizeCreateSpreadsheet(Object& arguments, const Context& context)
{
    normalizePath(arguments, "path", ".xlsx");
    // A copy, so the two aliases can be erased right away whichever key supplied the value.
    const auto found = firstPresent(arguments, {"sheets", "sheet", "worksheets"});
    arguments.erase("sheet");
    arguments.erase("worksheets");
    std::optional<JSONValue::Array> sheets;
    // Rows given at the top level, without a sheet around them, become the one sheet "Blad1". The
    // loop below still normalizes those rows.
    if (!found) {
        if (auto rows = firstPresent(arguments, {"rows", "data"})) {
            sheets = JSONValue::Array{JSONValue::object({{"name", JSONValue("Blad1")}, {"rows", rows->second}})};
            arguments.erase("rows");
            arguments.erase("data");
        }
    } else if (const auto* list = found->second.arrayValue()) {
        sheets = *list;
    } else if (!found->second.isNull()) {
        // A single sheet outside a list is wrapped. A null leaves sheets unset, and a null under
        // "sheets" itself then stays in place.
        sheets = JSONValue::Array{found->second};
    }
    if (sheets) {
        for (std::size_t i = 0; i < sheets->size(); ++i) (*sheets)[i] = normalizeSheet(i, (*sheets)[i], context);
        arguments.insertOrAssign("sheets", JSONValue(std::move(*sheets)));
    }
    normalizeChartsAndFormats(arguments);
}

// Accepts a bare list of rows or an object with the rows under one of several keys. The position,
// counted from 0, supplies the fallback name: 0 gives "Blad1".
JSONValue normalizeSheet(std::size_t position, const JSONValue& sheet, const Context& context)
{
    if (sheet.arrayValue())
        return JSONValue::object({{"name", JSONValue("Blad" + std::to_string(position + 1))}, {"rows", normalizeRows(sheet, context)}});
    const auto* object = sheet.objectValue();
    if (!object) return sheet;
    Object result = *object;
    const auto rows = firstPresent(result, {"rows", "data", "cells", "values", "changes"});
    // A sheet without rows gets an empty list. The new rows are stored before the aliases are
    // erased, and both rest on the copy made above.
    result.insertOrAssign("rows", normalizeRows(rows ? rows->second : JSONValue(JSONValue::Array{}), context));
    for (std::string_view key : {"data", "cells", "values", "changes"}) result.erase(key);
    const auto name = firstPresent(result, {"name", "title"});
    result.insertOrAssign("name", JSONValue(sheetName(name ? &name->second : nullptr, position)));
    result.erase("title");
    return JSONValue(std::move(result));
}

std::string sheetName(const JSONValue* name, std::size_t position)
{
    const std::string fallback = "Blad" + std::to_string(position + 1);
    const auto* text = name ? name->stringValue() : nullptr;
    if (!text) return fallback;
    std::string cleaned = *text;
    // Replacing single bytes is fine in UTF-8, since these characters are ASCII and do not occur
    // inside longer sequences.
    for (char& c : cleaned)
        if (std::string_view("\\/?*[]:").find(c) != std::string_view::npos) c = ' ';
    // Trimmed after the replacement, because "[Cijfers]" has by then a space at both ends. A name
    // that ends up empty falls back to the numbered one.
    cleaned = firstCharacters(trimmedHorizontal(cleaned), 31);
    return cleaned.empty() ? fallback : cleaned;
}

// Recognizes one addressed cell in two shapes: {"cell":"B3","value":7.5}, with "address" also
// allowed, and {"B3":7.5}. normalizeRows and normalizeChange use it to tell such cells from other
// objects.
std::optional<CellEntry> cellEntry(const JSONValue& value)
{
    const auto* object = value.objectValue();
    if (!object || object->empty()) return std::nullopt;
    const std::string* address = stringAt(*object, "cell");
    if (!address) address = stringAt(*object, "address");
    if (address) {
        if (auto position = cellAddress(*address)) {
            JSONValue content;
            // A formula goes before a value, and a missing equals sign is added: "SUM(A1:A2)"
            // becomes "=SUM(A1:A2)".
            if (const auto* formula = stringAt(*object, "formula"))
                content = JSONValue(formula->starts_with('=') ? *formula : "=" + *formula);
            else if (const auto* given = object->find("value"))
                content = *given;
            return CellEntry{position->first, position->second, std::move(content)};
        }
    }
    if (object->size() == 1) {
        const auto& [key, content] = object->members().front();
        // cellAddress trims its text, so the key is matched once more as it stands: a key with
        // spaces around the address is not taken as a cell.
        if (auto position = cellAddress(key); position && matches(key, cellAddressPattern))
            return CellEntry{position->first, position->second, content};
    }
    return std::nullopt;
}

// Tries three readings in a fixed order: addressed cells, records with column names, and plain
// rows. Addressed cells must come first, because they are objects too and would otherwise be read
// as records. A value that is not a list is returned unchanged.
JSONValue normalizeRows(const JSONValue& rows, const Context& context)
{
    const auto* input = rows.arrayValue();
    if (!input) return rows;
    // Inner lists made up of addressed cells are unfolded, so cells grouped per row read the same
    // as one long list. Other elements, empty lists included, are kept whole.
    JSONValue::Array flat;
    for (const auto& element : *input) {
        const auto* inner = element.arrayValue();
        if (inner && !inner->empty() && std::ranges::all_of(*inner, [](const JSONValue& cell) { return cellEntry(cell).has_value(); }))
            flat.insert(flat.end(), inner->begin(), inner->end());
        else
            flat.push_back(element);
    }
    if (!flat.empty()) {
        std::vector<CellEntry> entries;
        for (const auto& element : flat) {
            auto entry = cellEntry(element);
            if (!entry) break;
            entries.push_back(std::move(*entry));
        }
        // The loop above stops at the first element that is not an addressed cell, so equal sizes
        // mean that the whole list has this shape.
        if (entries.size() == flat.size()) {
            std::int64_t rowCount = 0, columnCount = 0;
            for (const auto& entry : entries) {
                rowCount = std::max(rowCount, entry.row);
                columnCount = std::max(columnCount, entry.column);
            }
            // The grid's size comes from the model's addresses; a sparse corner cell must not make
            // millions of empty cells.
            constexpr std::int64_t largestGrid = 2'000'000;
            // The highest row and column set the size: A1 and C5 give 5 rows of 3 cells. A grid
            // above the limit is not built, and the list goes on to the readings below.
            if (rowCount * columnCount <= largestGrid) {
                std::vector<JSONValue::Array> grid(static_cast<std::size_t>(rowCount),
                                                   JSONValue::Array(static_cast<std::size_t>(columnCount)));
                // Addresses count from 1 and the grid from 0. When an address occurs twice, the
                // later entry wins; places without an entry stay empty.
                for (const auto& entry : entries)
                    grid[static_cast<std::size_t>(entry.row - 1)][static_cast<std::size_t>(entry.column - 1)] = entry.value;
                JSONValue::Array result;
                for (auto& row : grid) {
                    for (auto& cell : row) cell = maybeCoerced(cell, context);
                    result.emplace_back(std::move(row));
                }
                return JSONValue(std::move(result));
            }
        }
    }
    if (!flat.empty() && std::ranges::all_of(flat, [](const JSONValue& element) { return element.objectValue() != nullptr; })) {
        // Records become a header row and one row per record. The names are gathered over all
        // records in order of first appearance, so a key that first turns up in the third record
        // still gets a column.
        std::vector<std::string> names;
        std::set<std::string, std::less<>> seen;
        for (const auto& record : flat)
            for (const auto& [key, unused] : *record.objectValue())
                if (seen.insert(key).second) names.push_back(key);
        std::vector<std::string> textColumns, valueColumns;
        for (const auto& name : names) {
            // A text column holds nothing but text that is neither number-like nor a formula;
            // missing and null values don't count against it. With {"Vak":"Wiskunde","Klas
            // A":"7,1"}, "Vak" is a text column and "Klas A" a value column. The coerce setting
            // plays no part in this choice.
            const bool isText = std::ranges::all_of(flat, [&](const JSONValue& record) {
                const auto* value = record.objectValue()->find(name);
                if (!value || value->isNull()) return true;
                const auto* text = value->stringValue();
                return text && !coerceNumber(*value).doubleValue() && !text->starts_with('=');
            });
            (isText ? textColumns : valueColumns).push_back(name);
        }
        // Text columns come first so that labels stand left of the values; within both groups the
        // request's wording sets the order.
        std::vector<std::string> ordered = orderByMention(std::move(textColumns), context.request);
        for (auto& name : orderByMention(std::move(valueColumns), context.request)) ordered.push_back(std::move(name));
        JSONValue::Array result;
        JSONValue::Array header;
        for (const auto& name : ordered) header.emplace_back(name);
        result.emplace_back(std::move(header));
        for (const auto& record : flat) {
            JSONValue::Array row;
            for (const auto& name : ordered) {
                const auto* value = record.objectValue()->find(name);
                // A record without this key gets an empty cell, which keeps the later cells under
                // their own headers.
                row.push_back(value ? maybeCoerced(*value, context) : JSONValue());
            }
            result.emplace_back(std::move(row));
        }
        return JSONValue(std::move(result));
    }
    JSONValue::Array result;
    // Reads the original list and not the unfolded one, so that inner lists remain rows.
    for (const auto& element : *input) {
        if (const auto* cells = element.arrayValue()) {
            JSONValue::Array row;
            for (const auto& cell : *cells) {
                if (const auto* object = cell.objectValue()) {
                    // Objects with a formula, and empty ones, are kept as they are. Another object
                    // with a value is reduced to that value, so {"value":"7,5"} becomes 7.5 when
                    // coercing is on.
                    if (object->empty() || stringAt(*object, "formula")) row.push_back(cell);
                    else if (const auto* value = object->find("value")) row.push_back(maybeCoerced(*value, context));
                    else row.push_back(cell);
                } else if (cell.stringValue()) {
                    row.push_back(maybeCoerced(cell, context));
                } else {
                    row.push_back(cell);
                }
            }
            result.emplace_back(std::move(row));
        } else {
            // An element that is not a list becomes a row of one cell.
            result.emplace_back(JSONValue::Array{maybeCoerced(element, context)});
        }
    }
    return JSONValue(std::move(result));
}

// Sorts the names by the position requestMentionPosition gives them in the request. Names with
// equal positions keep their incoming order, which takes a stable sort.
std::vector<std::string> orderByMention(std::vector<std::string> names, std::string_view request)
{
    std::vector<std::pair<std::size_t, std::string>> keyed;
    // std::move is just a cast here: the position is computed from the name before the new pair
    // takes its text over.
    for (auto& name : names) keyed.emplace_back(requestMentionPosition(request, name), std::move(name));
    std::ranges::stable_sort(keyed, {}, &std::pair<std::size_t, std::string>::first);
    std::vector<std::string> ordered;
    for (auto& [position, name] : keyed) ordered.push_back(std::move(name));
    return ordered;
}

void normalizeEditSpreadsheet(Object& arguments, const Context& context)
{
    // normalizePath does not know "path" as an alias, so it is moved to source first. A path that
    // is not text stays under its own key.
    if (!present(arguments, "source")) {
        if (auto found = firstPresent(arguments, {"path", "file_path"}); found && found->second.stringValue()) {
            arguments.insertOrAssign("source", found->second);
            arguments.erase("path");
            arguments.erase("file_path");
        }
    }
    normalizePath(arguments, "source", ".xlsx");
    if (auto found = firstPresent(arguments, {"changes", "cells"})) {
        JSONValue::Array changes;
        // One change outside a list is wrapped, and null becomes an empty list. When both keys are
        // present, "changes" wins and "cells" is dropped.
        if (const auto* list = found->second.arrayValue()) changes = *list;
        else if (!found->second.isNull()) changes.push_back(found->second);
        for (auto& change : changes) change = normalizeChange(change, context);
        arguments.insertOrAssign("changes", JSONValue(std::move(changes)));
        arguments.erase("cells");
    }
    normalizeChartsAndFormats(arguments);
}

// Brings one change to the form with "cell" plus "value" or "formula". The short form
// {"b3":"=SUM(B1:B2)"} becomes cell "B3" with that formula.
JSONValue normalizeChange(const JSONValue& change, const Context& context)
{
    const auto* object = change.objectValue();
    if (!object) return change;
    // An object with nothing but {"cell":"B3"} also passes cellEntry and has one member, so both
    // address keys are excluded here; otherwise "cell" itself would be taken for the address.
    if (cellEntry(change) && !stringAt(*object, "cell") && !stringAt(*object, "address") && object->size() == 1) {
        const auto& [key, value] = object->members().front();
        const auto* text = value.stringValue();
        if (text && text->starts_with('=')) return JSONValue::object({{"cell", JSONValue(uppered(key))}, {"formula", value}});
        return JSONValue::object({{"cell", JSONValue(uppered(key))}, {"value", maybeCoerced(value, context)}});
    }
    Object result = *object;
    if (!present(result, "cell")) {
        if (const auto* address = stringAt(result, "address")) {
            JSONValue moved(*address);
            result.erase("address");
            result.insertOrAssign("cell", std::move(moved));
        }
    }
    // Text that starts with an equals sign is a formula and moves to that key, unless a formula is
    // already given. Other values are converted to numbers where coercing is on.
    if (const auto* value = stringAt(result, "value"); value && value->starts_with('=') && !present(result, "formula")) {
        JSONValue moved(*value);
        result.erase("value");
        result.insertOrAssign("formula", std::move(moved));
    } else if (auto* given = result.find("value"); given && context.coerce) {
        *given = coerceNumber(*given);
    }
    return JSONValue(std::move(result));
}

// ---- charts and formats ----

void normalizeChartsAndFormats(Object& arguments)
{
    // "charts" goes before "chart", and the result is stored under "charts" in both cases. A null
    // is kept as null.
    if (auto found = firstPresent(arguments, {"charts", "chart"})) {
        auto charts = normalizeCharts(&found->second);
        arguments.insertOrAssign("charts", charts ? std::move(*charts) : JSONValue());
        arguments.erase("chart");
    }
    for (std::string_view key : {"formats", "layout"}) {
        // A single object is wrapped in a list through the pointer, in place; null and missing
        // keys are left alone.
        auto* value = arguments.find(key);
        if (value && !value->arrayValue() && !value->isNull()) *value = JSONValue(JSONValue::Array{*value});
    }
}

// Null pointer and JSON null are kept apart: the first gives no value, the second gives the null
// back. A single chart becomes a list of one.
std::optional<JSONValue> normalizeCharts(const JSONValue* value)
{
    if (!value || value->isNull()) return value ? std::optional<JSONValue>(*value) : std::nullopt;
    if (const auto* list = value->arrayValue()) {
        JSONValue::Array charts;
        for (const auto& chart : *list) charts.push_back(normalizeChart(chart));
        return JSONValue(std::move(charts));
    }
    return JSONValue(JSONValue::Array{normalizeChart(*value)});
}

JSONValue normalizeChart(const JSONValue& chart)
{
    const auto* object = chart.objectValue();
    if (!object) return chart;
    Object result = *object;
    const auto type = firstPresent(result, {"type", "kind", "chartType"});
    // A chart without a type becomes a column chart. The aliases are erased after the value has
    // been copied out.
    result.insertOrAssign("type", chartType(type ? type->second : JSONValue("column")));
    result.erase("kind");
    result.erase("chartType");

    // The first of these keys with text supplies the range, and the loop ends there.
    // "Cijfers!$A$1:$B$5" gives sheet "Cijfers" and dataRange "A1:B5".
    for (std::string_view key : {"dataRange", "range", "data"}) {
        const auto* text = stringAt(result, key);
        if (!text) continue;
        std::string range = replaced(trimmedHorizontal(*text), R"(\s+)", "", true);
        if (const auto found = search(unicode(range), R"(^('?[^'!]+'?!))")) {
            const std::string& prefix = found->groups[1];
            std::string sheet = prefix;
            while (!sheet.empty() && (sheet.front() == '\'' || sheet.front() == '!')) sheet.erase(sheet.begin());
            while (!sheet.empty() && (sheet.back() == '\'' || sheet.back() == '!')) sheet.pop_back();
            // A sheet named separately wins over the one in the range; the prefix is cut from the
            // range either way.
            if (!present(result, "sheet")) result.insertOrAssign("sheet", JSONValue(sheet));
            range.erase(0, prefix.size());
        }
        std::erase(range, '$');
        // Accepts a hyphen, a dash or a semicolon between two addresses, so "A1-B5" becomes
        // "A1:B5". The dollar signs have to be gone by now, as this pattern does not allow them.
        range = replaced(range, R"(^([A-Za-z]{1,3}\d+)[-–;]([A-Za-z]{1,3}\d+)$)", "$1:$2", false);
        // Erased before the insert, because the key may be "dataRange" itself. The text pointer is
        // stale from here on; range is a separate copy.
        result.erase(key);
        result.insertOrAssign("dataRange", JSONValue(uppered(range)));
        break;
    }
    if (auto* columns = result.find("valueColumns"); columns && columns->stringValue())
        *columns = *splitColumnList(columns);
    if (auto* category = result.find("categoryColumn")) {
        // The list lives inside the value being replaced, so the first element is copied into a
        // new value before the assignment.
        if (const auto* list = category->arrayValue(); list && !list->empty()) *category = JSONValue(list->front());
    }
    // "a1" and text with spaces around it count as A1 as well; an anchor at another cell is kept.
    if (const auto* anchor = stringAt(result, "anchor"); anchor && uppered(trimmedHorizontal(*anchor)) == "A1") result.erase("anchor");
    return JSONValue(std::move(result));
}

// Maps free wording in several languages to column, bar, line or pie. The order of the tests
// carries the meaning: exact names first, special words next, general words such as "diagram"
// last. Wording that fits nothing is returned as it was given.
JSONValue chartType(const JSONValue& value)
{
    const auto* text = value.stringValue();
    if (!text) return value;
    const auto t = lowered(trimmedHorizontal(*text));
    if (t == "column" || t == "bar" || t == "line" || t == "pie") return JSONValue(t);
    const bool horizontal = matches(t, "horizont|liggend");
    // "Staafdiagram" and "bar chart" become column charts unless the text also says horizontal or
    // "liggend"; the bare word "bar" was already accepted above.
    if (!horizontal && matches(t, "staaf|bar ?chart|bar ?graph|balkendiagramm|diagramme en barres")) return JSONValue("column");
    // "bar" as a word counts unless a later word on its line says column or vertical.
    if (horizontal || matches(t, R"((?i)\bbar\b(?!.*(column|kolom|vertic))|^bar)")) return JSONValue("bar");
    if (matches(t, "line|lijn|linie|courbe|ligne")) return JSONValue("line");
    if (matches(t, "pie|taart|cirkel|kreis|torte|camembert|secteur|donut|doughnut")) return JSONValue("pie");
    // Has to stay last: "lijndiagram" and "cirkeldiagram" also contain "diagram" and would
    // otherwise become columns.
    if (matches(t, "col|kolom|staaf|säule|balken|barre|histogram|vertic|clustered|chart|diagram|grafiek")) return JSONValue("column");
    return value;
}

// Returns the first chart word of the request in its own spelling, or nothing when there is none
// or when a negation precedes it. Later mentions are not looked at.
std::optional<std::string> chartMention(std::string_view request)
{
    const auto input = unicode(request);
    const auto found = search(input, R"((?i)\b(?:staaf|kolom|taart|cirkel|lijn|balk|stapel)?(?:diagram|grafiek)(?:men|en)?\b|)"
                                     R"(\b(?:(?:bar|column|pie|line)\s?)?(?:chart|graph)s?\b)");
    if (!found) return std::nullopt;
    icu::UnicodeString before;
    // Takes up to 30 code points before the match. moveIndex32 stops at the start of the text and
    // does not split a surrogate pair; the match's start is already in the UTF-16 units it
    // expects.
    input.extractBetween(input.moveIndex32(found->start, -30), found->start, before);
    // The negation must stand close before the chart word in the same sentence. "Tabel zonder
    // grafiek" gives no mention, while in "Geen tabel. Maak een grafiek" the full stop breaks the
    // link.
    if (search(before, R"((?i)\b(zonder|geen|niet|without|no|not)\b[^.!?\n]{0,24}$)")) return std::nullopt;
    return found->groups[0];
}

std::string_view missingChartMessage()
{
    return "The user asked for a chart, but this workbook has none (charts was empty). Create the workbook again under the same "
           "path with charts, e.g. \"charts\":[{\"type\":\"column\",\"sheet\":\"Sheet1\"}].";
}

// ---- queries ----

namespace {

// The keys are in lower case, because normalizeCondition lowers the operator before it looks here.
// That is also why "notempty" is listed: it restores the capital in "notEmpty".
const std::map<std::string, std::string, std::less<>>& operatorAliases()
{
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"lt", "<"},          {"less", "<"},      {"less than", "<"},   {"kleiner dan", "<"}, {"lager dan", "<"},
        {"below", "<"},       {"onder", "<"},     {"&lt;", "<"},        {"lte", "<="},        {"le", "<="},
        {"=<", "<="},         {"gt", ">"},        {"greater", ">"},     {"greater than", ">"}, {"groter dan", ">"},
        {"hoger dan", ">"},   {"above", ">"},     {"&gt;", ">"},        {"gte", ">="},        {"ge", ">="},
        {"=>", ">="},         {"eq", "="},        {"==", "="},          {"equals", "="},      {"is", "="},
        {"gelijk", "="},      {"ne", "!="},       {"<>", "!="},         {"neq", "!="},        {"not equal", "!="},
        {"notempty", "notEmpty"}, {"not empty", "notEmpty"}, {"empty", "empty"}, {"contains", "contains"},
    };
    return aliases;
}

// Keys are again in lower case. The target names map to themselves, so that "AVG" also ends as
// "avg".
const std::map<std::string, std::string, std::less<>>& aggregateAliases()
{
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"average", "avg"}, {"mean", "avg"},     {"gemiddelde", "avg"}, {"gemiddeld", "avg"}, {"durchschnitt", "avg"},
        {"moyenne", "avg"}, {"avg", "avg"},      {"total", "sum"},      {"totaal", "sum"},    {"som", "sum"},
        {"summe", "sum"},   {"somme", "sum"},    {"sum", "sum"},        {"aantal", "count"},  {"anzahl", "count"},
        {"nombre", "count"}, {"count", "count"}, {"minimum", "min"},    {"min", "min"},       {"maximum", "max"},
        {"max", "max"},     {"mediaan", "median"}, {"median", "median"}, {"mediane", "median"}, {"stdev", "stdev"},
        {"std", "stdev"},
    };
    return aliases;
}

// Wraps a lone value in a list. JSON null would become a list holding null, so callers test for it
// first.
JSONValue::Array asList(const JSONValue& value)
{
    if (const auto* list = value.arrayValue()) return *list;
    return JSONValue::Array{value};
}

} // namespace

// Settles the operator first and the value second, since an operator text may carry the value with
// it. Filters and countWhere both pass through here.
void normalizeCondition(Object& condition, const Context& context)
{
    if (!stringAt(condition, "op")) {
        for (std::string_view alias : {"operator", "comparison", "condition"}) {
            if (const auto* text = stringAt(condition, alias)) {
                JSONValue moved(*text);
                condition.erase(alias);
                condition.insertOrAssign("op", std::move(moved));
                break;
            }
        }
    }
    if (const auto* op = stringAt(condition, "op")) {
        auto t = lowered(trimmedHorizontal(*op));
        // Splits an operator with its number attached: "< 5,5" gives op "<" and value 5.5. A value
        // that is already present is kept, but the number is still cut from the operator.
        if (matches(t, R"(^(<=|>=|!=|<|>|=)\s*(-?\d+([.,]\d+)?)$)")) {
            // Finds the end of the operator signs, which is 1 for "< 5,5" and 2 for "<=3"; the
            // number is copied out before the text is shortened to that length.
            const auto length = t.find_first_not_of("<>=!");
            auto number = trimmedHorizontal(std::string_view(t).substr(length));
            std::replace(number.begin(), number.end(), ',', '.');
            double parsed = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
            if (!present(condition, "value") && error == std::errc() && end == number.data() + number.size())
                condition.insertOrAssign("value", JSONValue(parsed));
            t.resize(length);
        }
        const auto& aliases = operatorAliases();
        const auto found = aliases.find(t);
        // An operator without an alias is stored in its trimmed, lower-case form, so "<" passes
        // through and unknown words stay visible.
        condition.insertOrAssign("op", JSONValue(found != aliases.end() ? found->second : t));
    }
    if (auto* value = condition.find("value"); value && context.coerce) *value = coerceNumber(*value);
    // These aliases are used just while value is missing. With both present, "threshold" goes
    // first and "limit" stays untouched.
    for (std::string_view alias : {"threshold", "limit"}) {
        if (present(condition, "value")) break;
        if (const auto* value = condition.find(alias)) {
            auto moved = maybeCoerced(*value, context);
            condition.erase(alias);
            condition.insertOrAssign("value", std::move(moved));
        }
    }
}

// Puts the function name under "fn" in its short form and turns a text of columns into a list. An
// element that is not an object is returned unchanged.
JSONValue normalizeAggregate(const JSONValue& aggregate)
{
    const auto* object = aggregate.objectValue();
    if (!object) return aggregate;
    Object result = *object;
    const auto function = firstPresent(result, {"fn", "function", "func", "type", "op"});
    // The name was copied out above, so the aliases can go before it is stored.
    for (std::string_view key : {"function", "func", "type", "op"}) result.erase(key);
    if (!function) {
        result.erase("fn");
    } else if (const auto* text = function->second.stringValue()) {
        const auto key = lowered(trimmedHorizontal(*text));
        const auto& aliases = aggregateAliases();
        const auto found = aliases.find(key);
        // A name without an alias keeps the spelling it was given, not the lowered one.
        result.insertOrAssign("fn", found != aliases.end() ? JSONValue(found->second) : function->second);
    } else {
        result.insertOrAssign("fn", function->second);
    }
    if (auto* columns = result.find("columns"); columns && columns->stringValue()) *columns = *splitColumnList(columns);
    return JSONValue(std::move(result));
}

void normalizeQuery(Object& arguments, const Context& context)
{
    // No default extension here: a query names an existing file, and a guessed ending could point
    // to another one.
    normalizePath(arguments, "path", std::nullopt);
    if (auto found = firstPresent(arguments, {"filters", "filter", "where"})) {
        // Null means no filter, so the key goes altogether.
        if (found->second.isNull()) {
            arguments.erase("filters");
        } else {
            auto filters = asList(found->second);
            for (auto& filter : filters) {
                auto* condition = filter.objectValue();
                if (!condition) continue;
                normalizeCondition(*condition, context);
                // Set after normalizeCondition, which may still find the operator under an alias.
                // A filter with just a column and a value thus tests for equality.
                if (!present(*condition, "op")) condition->insertOrAssign("op", JSONValue("="));
            }
            arguments.insertOrAssign("filters", JSONValue(std::move(filters)));
        }
        arguments.erase("filter");
        arguments.erase("where");
    }
    if (auto* count = arguments.find("countWhere")) {
        // countWhere takes one condition; of a list the first is used. It is copied before the
        // assignment, because the list is part of the value being replaced.
        if (const auto* list = count->arrayValue(); list && !list->empty()) *count = JSONValue(list->front());
    }
    if (auto* count = arguments.find("countWhere"); count && count->objectValue()) {
        // Works on a copy that replaces the original at the end. With coercing on,
        // {"column":"Toets 1, Toets 2","op":"<5,5","min":"2"} becomes two columns, op "<", value
        // 5.5 and atLeast 2.
        Object condition = *count->objectValue();
        if (auto columns = firstPresent(condition, {"columns", "column"})) condition.insertOrAssign("columns", *splitColumnList(&columns->second));
        condition.erase("column");
        normalizeCondition(condition, context);
        if (auto* atLeast = condition.find("atLeast"); atLeast && context.coerce) *atLeast = coerceNumber(*atLeast);
        // The first alias found fills atLeast, after which the test at the top ends the loop.
        for (std::string_view alias : {"min", "minimum", "min_count", "minCount"}) {
            if (present(condition, "atLeast")) break;
            if (const auto* value = condition.find(alias)) {
                auto moved = maybeCoerced(*value, context);
                condition.erase(alias);
                condition.insertOrAssign("atLeast", std::move(moved));
            }
        }
        arguments.insertOrAssign("countWhere", JSONValue(std::move(condition)));
    }
    for (std::string_view key : {"groupBy", "columns"}) {
        const auto* value = arguments.find(key);
        if (!value) continue;
        auto split = *splitColumnList(value);
        // Text has become a list by now. A null drops the key, and a lone value of another kind is
        // wrapped.
        if (split.arrayValue()) arguments.insertOrAssign(std::string(key), std::move(split));
        else if (split.isNull()) arguments.erase(key);
        else arguments.insertOrAssign(std::string(key), JSONValue(JSONValue::Array{std::move(split)}));
    }
    if (auto found = firstPresent(arguments, {"aggregates", "aggregate"})) {
        if (found->second.isNull()) {
            arguments.erase("aggregates");
        } else {
            auto aggregates = asList(found->second);
            // A single aggregate has become a list of one by here, so both forms take the same
            // path.
            for (auto& aggregate : aggregates) aggregate = normalizeAggregate(aggregate);
            arguments.insertOrAssign("aggregates", JSONValue(std::move(aggregates)));
        }
        arguments.erase("aggregate");
    }
    if (const auto* sort = arguments.find("sort")) {
        if (sort->isNull()) {
            arguments.erase("sort");
        } else {
            auto order = asList(*sort);
            for (auto& element : order)
                if (element.stringValue()) element = JSONValue::object({{"column", element}});
            arguments.insertOrAssign("sort", JSONValue(std::move(order)));
        }
    }
    if (auto* limit = arguments.find("limit"); limit && context.coerce) *limit = coerceNumber(*limit);
}

} // namespace ToolsOffice::OfficeToolArguments
