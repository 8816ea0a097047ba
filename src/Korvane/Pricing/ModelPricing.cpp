// The price editor's fields and checks, the stored prices' form, the totals and their formatting.

#include "Korvane/Pricing/ModelPricing.h"

#include "Korvane/Calendar/ICUCalendar.h"
#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Backend/WebAddress.h"

#include "DesktopCore/TextMeasures.h"

#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <array>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Each price key with its label word and the units whose prices take it into account.
struct PriceRule {
    std::string_view key;
    std::string_view labelWord;
    bool tokenOnly;   // only for the unit "tokens"
    bool longContext; // only for "tokens" with a "longContextAbove"
};
// The order of the rows is the order of modelPriceKeys and of the checks in validatedModelPricing.
// The size is written out: with fewer rows than 18 the array would still compile and end in rows
// with an empty key, so change both together.
constexpr std::array<PriceRule, 18> priceRules{{
    {"input", "INPUT", false, false},
    {"output", "OUTPUT", false, false},
    {"cachedInput", "CACHE", false, false},
    {"cacheWrite", "CACHE_WRITE", true, false},
    {"inputImage", "IMAGES", true, false},
    {"outputImage", "IMAGES", true, false},
    {"inputAudio", "AUDIO", true, false},
    {"cachedInputAudio", "CACHE", true, false},
    {"outputAudio", "AUDIO", true, false},
    {"webSearch", "WEB_SEARCH", true, false},
    {"mapsQuery", "MAPS_QUERY", true, false},
    {"containerSession", "CONTAINER_SESSION", true, false},
    {"firstMegapixel", "FIRST", false, false},
    {"additionalMegapixel", "NEXT", false, false},
    {"longInput", "INPUT", false, true},
    {"longOutput", "OUTPUT", false, true},
    {"longCachedInput", "CACHE", false, true},
    {"longCacheWrite", "CACHE_WRITE", true, true},
}};

constexpr std::array<std::string_view, 5> units{"tokens", "seconds", "characters", "pages", "megapixels"};
constexpr std::array<std::string_view, 2> currencies{"eur", "usd"};

bool isDigit(char c)
{
    // Compares characters directly, so the answer does not depend on the locale and bytes of UTF-8
    // text, which may be negative as char, are simply no digits.
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ^[0-9]{minWhole,maxWhole}(\.[0-9]{1,12})?$
bool isPlainAmount(std::string_view text, std::size_t maxWhole)
{
    // No sign is accepted, so an amount that passes is never negative. "12.", ".5" and "1,5" fail
    // as well, while leading zeros as in "007" pass.
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    if (whole.empty() || whole.size() > maxWhole || !std::all_of(whole.begin(), whole.end(), isDigit)) return false;
    if (point == std::string_view::npos) return true;
    const std::string_view fraction = text.substr(point + 1);
    return !fraction.empty() && fraction.size() <= 12 && std::all_of(fraction.begin(), fraction.end(), isDigit);
}

// ^[A-Za-z][A-Za-z0-9_-]{0,59}$
bool isProviderName(std::string_view text)
{
    if (text.empty() || text.size() > 60 || !isLetter(text.front())) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '-'; });
}

// ^[0-9]{4}-[0-9]{2}-[0-9]{2}$
bool isDateText(std::string_view text)
{
    // Checks the shape only: "2025-13-45" passes here and is left to the round trip in
    // validatedModelPricing.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(text[i])) return false;
    return true;
}

// Tells a missing field (none) from an empty one (an empty view). The view points into the form,
// so it is valid only as long as the form is neither changed nor destroyed.
std::optional<std::string_view> entry(const PriceForm& form, std::string_view key)
{
    const auto it = form.find(key);
    return it == form.end() ? std::nullopt : std::optional<std::string_view>(it->second);
}

std::optional<std::int64_t> boundedInteger(std::string_view text, std::int64_t maximum)
{
    const auto value = parseDecimalInteger(text);
    // Zero is refused too: the values read here are a number of units a price is for and a
    // threshold, both counted from 1.
    if (!value || *value < 1 || *value > maximum) return std::nullopt;
    return value;
}

// Accepts both ICU ("nl_NL") and BCP 47 ("nl-NL") identifiers.
icu::Locale icuLocale(std::string_view identifier, std::string_view keywords = {})
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())), status);
    // An underscore sends the identifier to the icu::Locale constructor whatever the tag parser
    // made of it, because BCP 47 separates with hyphens only. That constructor wants a terminated
    // string, hence the copy.
    if (U_FAILURE(status) || locale.isBogus() || identifier.find('_') != std::string_view::npos) {
        const std::string id(identifier);
        locale = icu::Locale(id.c_str());
    }
    // Despite its general name, `keywords` holds just a calendar identifier, which becomes the
    // locale's "calendar" keyword, so that patterns and names suit that calendar.
    if (!keywords.empty()) {
        status = U_ZERO_ERROR;
        const std::string value(keywords);
        locale.setKeywordValue("calendar", value.c_str(), status);
    }
    return locale;
}

// The text form of a stored number: integers as digits, other numbers as their shortest digits.
// The plain text form of a stored number: digits, never an exponent ("1000000", not "1e+06").
std::string numberText(const AnyValue& value)
{
    if (const auto integer = value.intValue()) return std::to_string(*integer);
    const auto number = value.doubleValue();
    if (!number || !std::isfinite(*number)) return value.describe();
    // Large enough for any finite double in fixed notation: the largest has 309 digits before the
    // point, and the smallest ones need fewer than 330 characters.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *number, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : value.describe();
}

} // namespace

const std::vector<std::string_view>& modelPriceKeys()
{
    // The views refer to string literals in the rule table, so they stay valid for the whole run
    // of the program.
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> list;
        for (const PriceRule& price : priceRules)
            list.push_back(price.key);
        return list;
    }();
    return keys;
}

const std::map<std::string_view, std::string_view>& priceLabelKeys()
{
    static const std::map<std::string_view, std::string_view> labels = [] {
        std::map<std::string_view, std::string_view> table;
        for (const PriceRule& price : priceRules)
            table.emplace(price.key, price.labelWord);
        return table;
    }();
    return labels;
}

std::string priceLabelKey(std::string_view field)
{
    const auto& keys = priceLabelKeys();
    const auto found = keys.find(field);
    std::string key = "AI_USAGE.";
    // Several keys share a word: both "inputImage" and "outputImage" give "AI_USAGE.IMAGES", so a
    // label alone does not identify a price.
    key += found == keys.end() ? std::string_view("INPUT") : found->second;
    return key;
}

// Checks the fields every price needs first, then copies the prices that count for the unit, and
// last checks which of them must be present. The map under construction is returned only when
// everything passed, so a caller never gets a partial payload.
std::optional<AnyValue::Map> validatedModelPricing(const PriceForm& form)
{
    if (form.empty()) return std::nullopt;
    const auto provider = entry(form, "provider");
    if (!provider || !isProviderName(*provider)) return std::nullopt;
    const auto model = entry(form, "model");
    // The limit counts graphemes of the text as typed, spaces around it included; the payload gets
    // the trimmed text.
    if (!model || trimmedText(*model).empty() || DesktopCore::graphemeCount(*model) > 200) return std::nullopt;
    const auto unit = entry(form, "unit");
    if (!unit || std::find(units.begin(), units.end(), *unit) == units.end()) return std::nullopt;
    const auto currency = entry(form, "currency");
    if (!currency || std::find(currencies.begin(), currencies.end(), *currency) == currencies.end())
        return std::nullopt;

    // The round trip through a date rejects days the month does not have.
    const auto effectiveFrom = entry(form, "effectiveFrom");
    if (!effectiveFrom || !isDateText(*effectiveFrom)) return std::nullopt;
    // The typed day becomes midnight UTC, and this text is what is stored: "2025-03-01" is saved
    // as "2025-03-01T00:00:00Z". The shape was checked first because the prefix test below
    // compares exactly those ten characters.
    const std::string effectiveMoment = std::string(*effectiveFrom) + "T00:00:00Z";
    const auto parsed = parseISODate(effectiveMoment);
    if (!parsed || !iso8601InternetDate(*parsed).starts_with(*effectiveFrom)) return std::nullopt;

    AnyValue::Map pricing{{"unit", std::string(*unit)},
                          {"currency", std::string(*currency)},
                          {"effectiveFrom", effectiveMoment},
                          {"source", std::string(entry(form, "source").value_or(""))}};
    // The source is optional and is stored as an empty text when absent; only one that is filled
    // in has to be a plain HTTPS address.
    if (const auto source = entry(form, "source"); source && !source->empty()) {
        const auto address = WebAddress::parse(*source);
        if (!address || !address->isPlainHTTPS()) return std::nullopt;
    }

    const bool tokens = *unit == "tokens";
    const auto longContextAbove = entry(form, "longContextAbove");
    const bool hasLongContext = longContextAbove && !longContextAbove->empty();
    for (const PriceRule& field : priceRules) {
        // For "tokens" only the long-context prices can drop out, namely when no threshold is
        // filled in. For other units both flags exclude a row: with "seconds", "input" is examined
        // while "cacheWrite" and "longInput" are skipped. A skipped price is neither checked nor
        // stored, so text left in a field the unit does not use cannot block saving.
        if (tokens ? (field.longContext && !hasLongContext) : (field.tokenOnly || field.longContext)) continue;
        const auto price = entry(form, field.key);
        // An empty price means "not set" and leaves its key out of the map; the contains tests
        // below depend on that.
        if (!price || price->empty()) continue;
        // At most eight digits before the point. The price is stored as the typed text, not as a
        // number, so "0.15" keeps its exact value.
        if (!isPlainAmount(*price, 8)) return std::nullopt;
        pricing.insert_or_assign(std::string(field.key), std::string(*price));
    }

    // Megapixel prices need both the first and the additional megapixel and get no "per". Other
    // units need "per", from 1 to 1,000,000,000, and an "input" price; "tokens" needs "output" as
    // well.
    if (*unit == "megapixels") {
        if (!pricing.contains("firstMegapixel") || !pricing.contains("additionalMegapixel")) return std::nullopt;
    } else {
        const auto perText = entry(form, "per");
        const auto per = perText ? boundedInteger(*perText, 1'000'000'000) : std::nullopt;
        if (!per || !pricing.contains("input") || (tokens && !pricing.contains("output"))) return std::nullopt;
        pricing.insert_or_assign("per", *per);
    }

    // A threshold only makes sense with its own prices, so "longInput" and "longOutput" become
    // required with it. A long-context cache write price is accepted only beside the normal one.
    if (tokens && hasLongContext) {
        const auto above = boundedInteger(*longContextAbove, 10'000'000);
        if (!above || !pricing.contains("longInput") || !pricing.contains("longOutput")) return std::nullopt;
        if (pricing.contains("longCacheWrite") && !pricing.contains("cacheWrite")) return std::nullopt;
        pricing.insert_or_assign("longContextAbove", *above);
    }

    return AnyValue::Map{{"provider", std::string(*provider)},
                         {"model", std::string(trimmedText(*model))},
                         {"pricing", AnyValue(std::move(pricing))}};
}

PriceForm priceFormFields(const AnyValue& record, std::chrono::system_clock::time_point now)
{
    const AnyValue* stored = record["pricing"];
    // A record without a "pricing" map is treated as one with an empty map, so the lookups below
    // end in their defaults and the form still comes out complete.
    const AnyValue pricing = stored && stored->mapValue() ? *stored : AnyValue(AnyValue::Map{});
    PriceForm form;
    for (const auto key : modelPriceKeys())
        form.emplace(key, textOr(pricing, key, ""));
    form["unit"] = textOr(pricing, "unit", "tokens");
    form["currency"] = textOr(pricing, "currency", "eur");
    form["source"] = textOr(pricing, "source", "");
    form["provider"] = textOr(record, "provider", "mistral");
    form["model"] = textOr(record, "model", "");
    // The date is read from the record itself, under a key with an underscore, and not from
    // "pricing". Its first ten characters are the day: "2025-03-01T00:00:00Z" becomes
    // "2025-03-01", the shape validatedModelPricing expects back.
    const std::string* effective = textField(record, "effective_from");
    form["effectiveFrom"] =
        std::string(DesktopCore::prefixGraphemes(effective ? *effective : iso8601InternetDate(std::chrono::floor<std::chrono::microseconds>(now)), 10));
    const AnyValue* per = pricing["per"];
    // validatedModelPricing stores this as an integer while the form holds text, so it is turned
    // into digits again; anything but a number gives one million.
    form["per"] = per && per->numberValue() ? numberText(*per) : "1000000";
    const AnyValue* above = pricing["longContextAbove"];
    form["longContextAbove"] = above && above->numberValue() ? numberText(*above) : "";
    return form;
}

CurrencyTotals totalsByCurrency(const std::vector<AnyValue>& rows)
{
    CurrencyTotals result;
    for (const AnyValue& row : rows) {
        const std::string* currency = textField(row, "currency");
        const std::string* amountText = textField(row, "amount");
        // The number of whole digits is not limited here, so an amount too long for a Decimal goes
        // on to be reported as overflowed instead of being skipped as malformed. Negative amounts
        // do count as malformed.
        if (!currency || !amountText || !isPlainAmount(*amountText, std::string::npos)) continue;
        // Creates the currency's total at zero on its first row. The currency text is the key as
        // it stands, so "eur" and "EUR" would be summed apart.
        Decimal& total = result.totals[*currency];
        // A plain amount that does not parse is one beyond the range.
        const auto amount = Decimal::parse(*amountText);
        const auto sum = amount ? total.plus(*amount) : std::nullopt;
        if (sum) total = *sum;
        else result.overflowed.insert(*currency);
    }
    // After an overflow the loop may still add later rows to the old total, so that number is
    // meaningless and is removed here, once all rows are done.
    for (const std::string& currency : result.overflowed) result.totals.erase(currency);
    return result;
}

std::string formattedCurrencyAmount(const Decimal& amount, std::string_view currencyCode, std::string_view locale)
{
    static const Decimal cent = *Decimal::parse("0.01");
    // 0.004 is shown with four digits, as two would show it as zero; 0.01 and zero itself get two.
    // The magnitude is compared so that -0.004 is treated alike.
    const int fractionDigits = !amount.isZero() && amount.magnitude() < cent ? 4 : 2;
    std::string code(currencyCode);
    std::transform(code.begin(), code.end(), code.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });

    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                         .precision(icu::number::Precision::fixedFraction(fractionDigits));
    icu::UnicodeString isoCode = icu::UnicodeString::fromUTF8(code);
    // Without a usable currency unit the number is still formatted, only without a currency; the
    // status is cleared because ICU calls do nothing once it holds a failure.
    if (code.size() == 3) {
        icu::CurrencyUnit unit(isoCode.getTerminatedBuffer(), status);
        if (U_SUCCESS(status)) formatter = formatter.unit(unit);
        status = U_ZERO_ERROR;
    }
    // ICU gets the decimal digits as text, so the amount never passes through a double. When
    // formatting fails, the same digits are shown with the code, as in "12.5 EUR".
    const std::string digits = amount.text();
    const auto formatted =
        formatter.formatDecimal(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
    if (U_FAILURE(status)) return digits + " " + code;
    std::string text;
    formatted.toString(status).toUTF8String(text);
    return text;
}

std::optional<std::string> monthKey(std::optional<std::chrono::system_clock::time_point> date,
                                    const UserCalendar& userCalendar)
{
    if (!date) return std::nullopt;
    const auto calendar = ICUCalendar::make(userCalendar);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(ICUCalendar::fromTimePoint(*date), status);
    const int32_t year = calendar->get(UCAL_YEAR, status);
    // ICU counts months from 0, so March is 2 and becomes "03" in the key. One check of the status
    // after the three calls is enough, since a failure carries through them.
    const int32_t month = calendar->get(UCAL_MONTH, status) + 1;
    if (U_FAILURE(status)) return std::nullopt;
    return fmt::format("{:04}-{:02}", year, month);
}

std::optional<std::string> monthKeyBefore(int months, const UserCalendar& userCalendar,
                                          std::chrono::system_clock::time_point date)
{
    const auto calendar = ICUCalendar::make(userCalendar);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(ICUCalendar::fromTimePoint(date), status);
    // ICU moves the day back when the target month is shorter: one month before 31 March 2025 is
    // 28 February, so the key is "2025-02" and no month is skipped. Going back past January
    // changes the year as well.
    calendar->add(UCAL_MONTH, -months, status);
    const UDate before = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    const auto moment = ICUCalendar::toTimePoint(before);
    if (!moment) return std::nullopt;
    return monthKey(*moment, userCalendar);
}

std::string monthLabel(std::string_view key, std::string_view locale, const UserCalendar& userCalendar)
{
    const std::string fallback(key);
    // ^[0-9]{4}-(0[1-9]|1[0-2])$
    if (key.size() != 7 || key[4] != '-' || !isDigit(key[0]) || !isDigit(key[1]) || !isDigit(key[2]) ||
        !isDigit(key[3]) || !isDigit(key[5]) || !isDigit(key[6]))
        return fallback;
    // Two digits can still be no month: "2025-00" and "2025-13" are returned unchanged.
    const int month = (key[5] - '0') * 10 + (key[6] - '0');
    if (month < 1 || month > 12) return fallback;
    const auto moment = parseISODate(fallback + "-01T00:00:00Z");
    if (!moment) return fallback;

    // The moment is the first of the month at midnight UTC, so the calendar must be in UTC too; in
    // a zone behind UTC the same moment falls on the last day of the month before, and the label
    // would be a month off.
    const auto calendar = ICUCalendar::make(UserCalendar{userCalendar.identifier, "UTC"});
    if (!calendar) return fallback;
    const icu::Locale displayLocale = icuLocale(locale, userCalendar.identifier);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(displayLocale, status));
    if (U_FAILURE(status)) return fallback;
    // The skeleton only asks for a year and a full month name; the locale decides their order and
    // what stands between them.
    const icu::UnicodeString pattern = generator->getBestPattern(u"yMMMM", status);
    icu::SimpleDateFormat format(pattern, displayLocale, status);
    if (U_FAILURE(status)) return fallback;
    // Replaces the calendar the format made for itself, which uses the process's default time
    // zone.
    format.setCalendar(*calendar);
    icu::UnicodeString label;
    format.format(ICUCalendar::fromTimePoint(*moment), label);
    std::string text;
    label.toUTF8String(text);
    return text;
}

} // namespace Korvane
