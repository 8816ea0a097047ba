// The public register's locations, their pupil counts and the school record a picked location becomes.

#include "Korvane/Admin/SchoolData/RegisterLocations.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <array>
#include <cmath>
#include <cstdio>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer leads into the row and is good only as long as the row is unchanged. A missing
// column gives null, which duoCellText reads as empty text.
const AnyValue* cellAt(const Record& row, std::string_view column)
{
    const auto found = row.find(column);
    return found == row.end() ? nullptr : &found->second;
}

std::string cellText(const Record& row, std::string_view column) { return duoCellText(cellAt(row, column)); }

std::string trimmedBlanks(std::string_view text)
{
    // Only spaces and tabs are cut, so a line break stays. Text of nothing but blanks must return
    // here, since there is no first character to count the length from.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The first usable of two columns: a number 0 is absent, else non-empty text.
std::string firstUsable(const Record& row, std::string_view first, std::string_view second)
{
    for (const auto column : {first, second}) {
        const auto* value = cellAt(row, column);
        if (!value) continue;
        // Only a number 0 is passed over; the text "0" is used. With VESTIGINGSCODE 0 and
        // INSTELLINGSCODE "01AB" the result is "01AB".
        if (const auto number = value->numberValue(); number && *number == 0) continue;
        if (auto text = duoCellText(value); !text.empty()) return text;
    }
    return {};
}

std::optional<double> readNumber(const AnyValue* value)
{
    if (!value) return std::nullopt;
    // Refused before the numeric reading, so that true can never count as one pupil.
    if (value->boolValue()) return std::nullopt;
    if (const auto number = value->numberValue()) return number;
    auto text = duoCellText(value);
    std::ranges::replace(text, ',', '.');
    text = trimmedBlanks(text);
    bool ok = false;
    const double parsed = QString::fromStdString(text).toDouble(&ok);
    if (!ok || !std::isfinite(parsed)) return std::nullopt;
    return parsed;
}

AnyValue countValue(double total)
{
    // Sums are kept as doubles; a whole one is stored as an integer, so 312.0 becomes 312 and
    // 312.5 stays as it is. The bound keeps the cast in range.
    if (std::floor(total) == total && std::abs(total) < 1e15) return AnyValue(static_cast<std::int64_t>(total));
    return AnyValue(total);
}

std::string textOf(const Record& location, std::string_view key)
{
    const auto found = location.find(std::string(key));
    // Unlike cellText this converts nothing: a number or null reads as empty. It is meant for
    // locations, whose codes and names duoLocationFromRow has already made text.
    if (found == location.end() || !found->second.stringValue()) return {};
    return *found->second.stringValue();
}

} // namespace

std::string duoCellText(const AnyValue* value)
{
    if (!value || value->isNull()) return {};
    if (const auto flag = value->boolValue()) return *flag ? "true" : "false";
    if (const auto* text = value->stringValue()) return *text;
    if (const auto number = value->numberValue()) {
        // Whole numbers are written without a fraction, so a code held as 12.0 reads "12" and can
        // match the same code held as text.
        if (std::floor(*number) == *number && std::abs(*number) < 1e15) return std::to_string(static_cast<std::int64_t>(*number));
        char buffer[32];
        // Fifteen digits with sign, point and exponent take at most 22 characters, so the buffer
        // is large enough.
        std::snprintf(buffer, sizeof buffer, "%.15g", *number);
        return buffer;
    }
    return value->describe();
}

Record duoLocationFromRow(const Record& row, std::string_view kind)
{
    const auto code = firstUsable(row, "VESTIGINGSCODE", "INSTELLINGSCODE");
    auto address = cellText(row, "STRAATNAAM");
    // Without a street this leaves a leading space, which the trimming below removes.
    if (const auto number = cellText(row, "HUISNUMMER-TOEVOEGING"); !number.empty()) address += " " + number;
    auto type = firstUsable(row, "ONDERWIJSSTRUCTUUR", "SOORT PRIMAIR ONDERWIJS");
    if (type.empty()) type = kind;
    // Every field is filled even when its column is missing, with empty text. Kind "basis" and
    // code "01AB00" give the key "basis:01AB00". An empty code still gives "basis:", so a filled
    // key does not prove a usable location.
    return Record{
        {"vestigingsNummer", AnyValue(code)},
        {"vestigingsNaam", AnyValue(firstUsable(row, "VESTIGINGSNAAM", "INSTELLINGSNAAM"))},
        {"adres", AnyValue(trimmedBlanks(address))},
        {"postcode", AnyValue(cellText(row, "POSTCODE"))},
        {"plaats", AnyValue(cellText(row, "PLAATSNAAM"))},
        {"denominatie", AnyValue(cellText(row, "DENOMINATIE"))},
        {"schooltype", AnyValue(type)},
        {"duoOnderwijssoort", AnyValue(kind)},
        {"duoSchoolKey", AnyValue(std::string(kind) + ":" + code)},
    };
}

std::map<std::string, double> duoPupilTotals(const std::vector<Record>& rows, bool secondary)
{
    std::map<std::string, double> totals;
    for (const auto& row : rows) {
        // The code must equal the location's "vestigingsNummer", or duoPupilCount finds nothing.
        // Secondary rows hold it in one column; primary rows need two joined, as "01AB" and "00"
        // give "01AB00".
        const auto code = secondary ? cellText(row, "BRINVESTIGINGSNUMMER")
                                    : cellText(row, "INSTELLINGSCODE") + cellText(row, "VESTIGINGSCODE");
        // Rows of one location add up. An unreadable count adds 0 but still creates the entry:
        // 120, "x" and 80 give 200, and a lone "x" gives a location counted as 0.
        totals[code] += readNumber(cellAt(row, secondary ? "AANTAL LEERLINGEN" : "AANTAL_LEERLINGEN")).value_or(0);
    }
    return totals;
}

std::optional<int> duoReferenceYear(const std::vector<Record>& rows, bool secondary)
{
    if (rows.empty()) return std::nullopt;
    // Only the first row is looked at, so the caller must pass rows of one year or with the wanted
    // year first.
    const auto year = readNumber(cellAt(rows.front(), secondary ? "SCHOOLJAAR" : "PEILJAAR"));
    // The upper bound keeps the cast to int in range.
    if (!year || *year < 1900 || *year > 1e9) return std::nullopt;
    return static_cast<int>(*year);
}

Record duoPupilCount(Record location, std::string_view kind, const std::map<std::string, double>& totals,
                     std::optional<int> year)
{
    const bool secondary = kind == "voortgezet";
    // Being found is what counts, not the size of the total: a total of 0 is still a known count.
    const auto found = totals.find(textOf(location, "vestigingsNummer"));
    const bool counted = found != totals.end();
    if (counted) location["leerlingAantal"] = countValue(found->second);
    if (year) location["leerlingAantalPeiljaar"] = AnyValue(*year);
    location["leerlingAantalBron"] = AnyValue(!counted ? "niet-beschikbaar" : secondary ? "ckan-verouderd" : "ckan-actueel");
    const std::string yearText = year ? std::to_string(*year) : "null";
    location["leerlingAantalBronLabel"] =
        AnyValue(!counted   ? std::string("Geen leerlingaantal beschikbaar in CKAN")
                 : secondary ? "DUO CKAN VO-leerlingen, schooljaar " + yearText
                             : "DUO CKAN PO-leerlingen, peiljaar " + yearText);
    // The limit itself is not large: 400 gives false and 401 true, or 1,000 and 1,001 for
    // "voortgezet". Without a count the field is left out, and decodeDuoSchool reads that as
    // false.
    if (counted) location["groteSchool"] = AnyValue(found->second > (secondary ? 1'000.0 : 400.0));
    return location;
}

bool duoRegisterEntryIsNew(const Record& location, std::set<std::string>& seen)
{
    const auto key = location.find("duoSchoolKey");
    if (key == location.end() || !key->second.stringValue()) return false;
    if (textOf(location, "vestigingsNummer").empty() || textOf(location, "vestigingsNaam").empty()) return false;
    // The key is recorded only after the checks above, so a row without a name does not keep out a
    // later complete row of the same location.
    return seen.insert(*key->second.stringValue()).second;
}

bool duoSchoolOrder(const Record& a, const Record& b)
{
    // The locale's plain comparison: capitals and digits order as the locale orders them, not folded.
    static thread_local const QCollator collator = [] {
        // Built at a thread's first comparison and then kept, so a later change of the default
        // locale does not reach that thread. The C locale is replaced because it would not give a
        // language's order.
        const QLocale locale;
        return QCollator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    }();
    const int byName = collator.compare(QString::fromStdString(textOf(a, "vestigingsNaam")),
                                        QString::fromStdString(textOf(b, "vestigingsNaam")));
    if (byName != 0) return byName < 0;
    // Equal names fall back to the key, which is unique in the list, so the order does not depend
    // on the order of reading.
    return textOf(a, "duoSchoolKey") < textOf(b, "duoSchoolKey");
}

std::string duoSchoolKey(const Record& location)
{
    // The number stands in only for a location without a key. duoLocationID hashes this result, so
    // it has to stay the same for a location from listing to import.
    if (auto key = textOf(location, "duoSchoolKey"); !key.empty()) return key;
    return textOf(location, "vestigingsNummer");
}

Record decodeDuoSchool(const Record& location, std::string_view id)
{
    const auto copied = [&](std::string_view key) {
        const auto found = location.find(std::string(key));
        // A missing field becomes null instead of being left out, because a merge would keep the
        // old value of a field that is not named.
        return found == location.end() ? AnyValue(nullptr) : found->second;
    };
    const auto large = location.find("groteSchool");
    // Some fields change name here: "vestigingsNummer" becomes "brinNummer", which loadDuoSchools
    // later reads to tell which locations are held.
    return Record{
        {"id", AnyValue(id)},
        {"brinNummer", AnyValue(textOf(location, "vestigingsNummer"))},
        {"naam", AnyValue(textOf(location, "vestigingsNaam"))},
        {"adres", AnyValue(textOf(location, "adres"))},
        {"postcode", AnyValue(textOf(location, "postcode"))},
        {"plaatsnaam", AnyValue(textOf(location, "plaats"))},
        {"leerlingAantal", copied("leerlingAantal")},
        {"leerlingAantalPeiljaar", copied("leerlingAantalPeiljaar")},
        {"leerlingAantalBron", copied("leerlingAantalBron")},
        {"leerlingAantalBronLabel", copied("leerlingAantalBronLabel")},
        {"groteSchool", AnyValue(large != location.end() && large->second.boolValue() ? *large->second.boolValue() : false)},
        {"duoOnderwijssoort", copied("duoOnderwijssoort")},
    };
}

} // namespace Korvane::Admin
