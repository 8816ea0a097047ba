// Writing a cell's value as a Dutch spreadsheet shows it under its number format.

#include "ToolsOffice/CellValueText.h"

#include "ToolsOffice/CellValue.h"

#include <re2/re2.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ToolsOffice {

namespace {

// The spreadsheet engine's one number text: 0.00005 is 5e-5, 2^60 keeps all its digits.
std::string numberText(double value) { return formatCellNumber(value); }

// The format must hold exactly one conversion that takes a double.
std::string printed(const char* format, double value)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Shows at most ten significant digits for everything but whole numbers below 1e11. Reading the
// rounded digits back lets numberText choose the notation: 123456789012 rounds to 1.23456789e+11
// and is shown as 123456789000, and one third as 0,3333333333.
std::string generalNumber(double x)
{
    if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 1e11) return printed("%.0f", x);
    const std::string significant = printed("%.10g", x);
    char* end = nullptr;
    double readBack = std::strtod(significant.c_str(), &end);
    if (end == significant.c_str()) readBack = x;
    std::string text = numberText(readBack);
    for (auto& c : text)
        if (c == '.') c = ',';
    return text;
}

// Takes the section twice: bare has quotes, brackets and escapes removed and decides the number's
// shape, while the full section still holds the literals and euro sign to add around it.
std::string formattedNumber(double x, std::string_view section, const std::string& bare)
{
    const bool percent = bare.find('%') != std::string::npos;
    // Scaled before rounding, so the decimals apply to the percentage: 0.256 under 0.0% becomes
    // 25,6%.
    if (percent) x *= 100;
    static const RE2 decimalsPattern(R"(\.([0#]+))");
    static const RE2 optionalPattern(R"(\.(#+))");
    std::string places;
    int decimals = 0;
    if (RE2::PartialMatch(bare, decimalsPattern, &places)) decimals = static_cast<int>(places.size());
    // A # directly after the point makes the decimals optional: under 0.## the number 1.5 gives
    // 1,5, under 0.00 it gives 1,50.
    const int minimum = RE2::PartialMatch(bare, optionalPattern) ? 0 : decimals;
    const bool grouping = bare.find(',') != std::string::npos;

    std::string text;
    UErrorCode status = U_ZERO_ERROR;
    // The Dutch locale supplies the separators: 1234.5 under #,##0.00 becomes 1.234,50.
    const auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale("nl", "NL"))
                               .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                               .precision(icu::number::Precision::minMaxFraction(minimum, decimals))
                               .roundingMode(UNUM_ROUND_HALFEVEN);
    const auto formatted = formatter.formatDouble(x, status);
    if (U_SUCCESS(status)) {
        const auto unicode = formatted.toString(status);
        if (U_SUCCESS(status)) unicode.toUTF8String(text);
    }
    // Also catches a failed format, since text is filled only on success.
    if (text.empty()) text = numberText(x);
    // ICU writes a minus sign (U+2212) in some locales; spreadsheets show the hyphen-minus.
    if (text.starts_with("\xE2\x88\x92")) text.replace(0, 3, "-");
    if (percent) text += "%";

    static const RE2 quoted(R"re("([^"]*)")re");
    std::string literals, literal;
    re2::StringPiece input(section.data(), section.size());
    while (RE2::FindAndConsume(&input, quoted, &literal)) literals += literal;
    // All quoted parts are joined and go on one side: in front when the section opens with a
    // quote, otherwise behind, so 0" kg" turns 5 into 5 kg.
    if (!literals.empty()) {
        const auto start = section.find_first_not_of(" \t");
        if (start != std::string_view::npos && section[start] == '"') text = literals + text;
        else text += literals;
    }
    // Covers a euro sign outside quotes, as in a bracketed currency code; one that came in with
    // the literals is not added twice.
    if (section.find("\xE2\x82\xAC") != std::string_view::npos && text.find("\xE2\x82\xAC") == std::string::npos)
        text = "\xE2\x82\xAC " + text;
    return text;
}

} // namespace

std::string serialDateText(double serial)
{
    if (!std::isfinite(serial)) return numberText(serial);
    const double whole = std::floor(serial);
    // Beyond this the day arithmetic below would overflow: the calendar forms no date there.
    if (std::fabs(whole) > 1e15) return numberText(serial);
    auto days = static_cast<std::int64_t>(whole);
    // The 1900 date system counts a 29 February 1900 that never existed, so later serials move
    // back one day: 61 becomes 60 and ends as 1900-03-01.
    if (days > 59) --days;
    // Days since 1970-01-01 of 1899-12-31, then the civil date (Howard Hinnant's algorithm).
    std::int64_t z = days - 25'568 + 719'468;
    // Integer division rounds toward zero; the shift makes it round down for days before the first
    // era.
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    std::int64_t year = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March, which puts the leap day at the end of the year. Counts 10 and
    // 11 are therefore January and February and belong to the next calendar year.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day));
    return buffer;
}

std::string cellValueText(const CellDisplayValue& value, std::string_view formatCode)
{
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "WAAR" : "ONWAAR";
    const auto* number = std::get_if<double>(&value);
    if (!number) return {};
    const double x = *number;
    const std::string_view section = formatCode.substr(0, formatCode.find(';'));
    static const RE2 literalOrBracket(R"re("[^"]*"|\[[^\]]*\]|\\.)re");
    std::string bare(section);
    // Letters in literals and brackets must not be taken for date codes: without this the d in "
    // dagen" would suggest a date.
    RE2::GlobalReplace(&bare, literalOrBracket, "");
    std::string lower = bare;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool placeholders = bare.find_first_of("0#") != std::string::npos;
    // Digit placeholders win over date letters, so a code holding 0 or # is never shown as a date.
    if (lower.find_first_of("dmy") != std::string::npos && !placeholders) {
        const std::string date = serialDateText(x);
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (start <= date.size()) {
            auto dash = date.find('-', start);
            std::string piece = date.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
            if (!piece.empty()) pieces.push_back(piece);
            if (dash == std::string::npos) break;
            start = dash + 1;
        }
        // Turns 2024-03-05 into 05-03-2024. Text without three parts, such as the number returned
        // when no date can be formed, is passed on unchanged below.
        if (pieces.size() == 3) return pieces[2] + "-" + pieces[1] + "-" + pieces[0];
        return date;
    }
    if (formatCode == "General" || formatCode == "@" || !placeholders) return generalNumber(x);
    return formattedNumber(x, section, bare);
}

} // namespace ToolsOffice
