// How the interface catalogues are read, their keys looked up, placeholders filled and plurals chosen.

#include "Korvane/Localisation/TranslationCatalogs.h"

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/TranslationFaults.h"
#include "Korvane/Localisation/NamedStringTable.h"

#include "DesktopCore/Log.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <fstream>
#include <sstream>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

// Language codes are letters and hyphens; anything else could name a file outside "i18n".
bool isPlainCode(std::string_view code)
{
    if (code.empty() || code.size() > 16) return false;
    for (const char c : code) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    return true;
}

JSONValue readCatalog(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return JSONValue(JSONValue::Object{});
    std::ostringstream text;
    text << stream.rdbuf();
    auto parsed = JSONValue::parse(text.str());
    if (!parsed || !parsed->objectValue()) return JSONValue(JSONValue::Object{});
    return std::move(*parsed);
}

} // namespace

TranslationCatalogs::TranslationCatalogs(std::filesystem::path resources, std::string productName)
    : resources_(std::move(resources)), productName_(std::move(productName))
{
}

std::shared_ptr<TranslationCatalogs> TranslationCatalogs::shared()
{
    static const auto instance = [] {
        auto resources = NamedStringTable::resourcesFolder();
        // Without resources every text falls back to its key; the application still runs.
        if (!resources)
            DesktopCore::Logger("Korvane", "Localisation").error("no resources: {}", resources.error().reason);
        return std::make_shared<TranslationCatalogs>(resources.value_or(std::filesystem::path()),
                                                     std::string(DesktopBrand::current().productName()));
    }();
    return instance;
}

std::shared_ptr<const JSONValue> TranslationCatalogs::catalog(std::string_view code)
{
    std::lock_guard lock(mutex_);
    if (const auto found = catalogs_.find(code); found != catalogs_.end()) return found->second;
    auto loaded = std::make_shared<const JSONValue>(
        isPlainCode(code) && !resources_.empty() ? readCatalog(resources_ / "i18n" / (std::string(code) + ".json"))
                                                 : JSONValue(JSONValue::Object{}));
    catalogs_.emplace(std::string(code), loaded);
    return loaded;
}

std::optional<std::string> TranslationCatalogs::lookup(std::string_view key, const JSONValue& catalog)
{
    const JSONValue* node = &catalog;
    bool anyPart = false;
    std::size_t start = 0;
    while (start <= key.size()) {
        const auto dot = key.find('.', start);
        const auto part = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!part.empty()) {
            const auto* object = node->objectValue();
            if (!object) return std::nullopt;
            node = object->find(part);
            if (!node) return std::nullopt;
            anyPart = true;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (!anyPart) return std::nullopt;
    if (const auto* text = node->stringValue()) return *text;
    return std::nullopt;
}

std::optional<std::int64_t> TranslationCatalogs::countOf(const TranslationParameters& parameters)
{
    const auto found = parameters.find("count");
    if (found == parameters.end()) return std::nullopt;
    // Digits with the group separators a formatted count may carry ("1.250", "1,250", "1 250").
    std::string digits;
    bool negative = false;
    for (std::size_t i = 0; i < found->second.size(); ++i) {
        const char c = found->second[i];
        if (c >= '0' && c <= '9') digits.push_back(c);
        else if (c == '-' && i == 0) negative = true;
        else if (c != '.' && c != ',' && c != ' ' && c != '\'') return std::nullopt;
    }
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    const auto value = static_cast<std::int64_t>(std::stoll(digits));
    return negative ? -value : value;
}

std::optional<std::string> TranslationCatalogs::pluralForm(std::string_view key, std::string_view code,
                                                           std::optional<std::int64_t> count)
{
    const std::string base(key);
    for (const auto language : {code, sourceLanguage, secondLanguage}) {
        const auto table = catalog(language);
        for (const auto& category : {count ? pluralCategory(language, *count) : std::string("other"), std::string("other")})
            if (auto text = lookup(base + "." + category, *table)) return text;
    }
    return std::nullopt;
}

bool TranslationCatalogs::hasDutchPluralForms(std::string_view key)
{
    return lookup(std::string(key) + ".other", *catalog(sourceLanguage)).has_value();
}

std::string TranslationCatalogs::translate(std::string_view key, std::string_view code,
                                           const TranslationParameters& parameters)
{
    auto text = lookup(key, *catalog(code));
    const auto dutch = lookup(key, *catalog(sourceLanguage));
    if (!text) text = dutch;
    if (!text) text = lookup(key, *catalog(secondLanguage));
    // A text with plural forms asked for with its "count" takes that count's form, so a text
    // callback that carries the count reads "1 stap" and "5 шагов" alike; an unreadable count
    // takes the "other" form, and so does a lookup without a count, which is recorded.
    if (!text) {
        const auto count = countOf(parameters);
        text = pluralForm(key, code, count);
        if (text && !count) TranslationFaults::record(TranslationFault::Kind::countMissing, key);
    }
    if (!dutch && !hasDutchPluralForms(key)) TranslationFaults::record(TranslationFault::Kind::missingInDutch, key);
    if (!text) text = std::string(key);

    if (parameters.contains("appTitle")) return fillPlaceholders(*text, parameters);
    auto withTitle = parameters;
    withTitle.emplace("appTitle", productName_);
    return fillPlaceholders(*text, withTitle);
}

std::string TranslationCatalogs::pluralCategory(std::string_view code, std::int64_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(std::string(code).c_str()), status));
    if (U_FAILURE(status) || !rules) return "other";
    std::string category;
    rules->select(static_cast<double>(count)).toUTF8String(category);
    return category.empty() ? std::string("other") : category;
}

std::string TranslationCatalogs::translateCount(std::string_view key, std::string_view code, std::int64_t count,
                                                 const TranslationParameters& parameters)
{
    auto filled = parameters;
    filled.insert_or_assign("count", std::to_string(count));
    if (!filled.contains("appTitle")) filled.emplace("appTitle", productName_);
    if (const auto text = pluralForm(key, code, count)) {
        if (!hasDutchPluralForms(key)) TranslationFaults::record(TranslationFault::Kind::missingInDutch, key);
        return fillPlaceholders(*text, filled);
    }
    return translate(key, code, filled);
}

std::string TranslationCatalogs::fillPlaceholders(std::string_view text, const TranslationParameters& parameters)
{
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto open = text.find("{{", i);
        if (open == std::string_view::npos) break;
        result.append(text.substr(i, open - i));
        const auto close = text.find("}}", open + 2);
        if (close == std::string_view::npos) {
            i = open;
            break;
        }
        const auto inner = text.substr(open + 2, close - open - 2);
        auto found = parameters.find(inner);
        if (found == parameters.end() && inner.size() >= 2 && inner.front() == ' ' && inner.back() == ' ')
            found = parameters.find(inner.substr(1, inner.size() - 2));
        if (found != parameters.end()) {
            result.append(found->second);
            i = close + 2;
        } else {
            // Not a known placeholder: keep the braces and look again just after them.
            result.append("{{");
            i = open + 2;
        }
    }
    if (i < text.size()) result.append(text.substr(i));
    return result;
}

} // namespace Korvane
