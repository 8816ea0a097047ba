// The interface catalogues of every language: texts by dotted key, with placeholders and plural forms.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <filesystem>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// Named values for the "{{name}}" placeholders of a translated text.
using TranslationParameters = std::map<std::string, std::string, std::less<>>;

// The interface catalogues "i18n/<code>.json": JSON objects whose nested members hold the texts, so
// the key "A.B.C" names member C of member B of member A. Each catalogue is read once per run (a
// missing or faulty one reads as empty and stays so); thread-safe.
class TranslationCatalogs {
public:
    static constexpr std::string_view sourceLanguage = "nl";
    static constexpr std::string_view secondLanguage = "en";

    // `resources` holds the folder "i18n"; `productName` fills "{{appTitle}}" when it is not given.
    TranslationCatalogs(std::filesystem::path resources, std::string productName);

    // The installed resources and the edition's product name.
    static std::shared_ptr<TranslationCatalogs> shared();

    // The language's catalogue; an empty object when there is none (or the code could name a path).
    std::shared_ptr<const DesktopCore::JSONValue> catalog(std::string_view code);
    // The text at the key: parts split at ".", empty parts dropped; none for a section, a
    // non-text value, a missing member or a key without parts.
    static std::optional<std::string> lookup(std::string_view key, const DesktopCore::JSONValue& catalog);

    // The text in the language, else in Dutch, else in English, else the key itself, with its
    // placeholders filled (see fillPlaceholders); "appTitle" defaults to the product name. A key
    // with plural forms takes the form of the "count" parameter (see translateCount). A key Dutch
    // lacks, and a key with plural forms asked for without a count, are recorded (TranslationFaults).
    std::string translate(std::string_view key, std::string_view code, const TranslationParameters& parameters = {});
    // The text under "<key>.<category>" for the plural category (ICU's rules) of `count` in the
    // language whose catalogue has it ("<key>.other" when that category has none), with "{{count}}"
    // filled in; the plain key's text when no catalogue has plural forms of it.
    std::string translateCount(std::string_view key, std::string_view code, std::int64_t count,
                               const TranslationParameters& parameters = {});
    // ICU's plural category of a count in a language: "zero", "one", "two", "few", "many" or "other".
    static std::string pluralCategory(std::string_view code, std::int64_t count);

    // One left-to-right pass that replaces "{{name}}" and "{{ name }}" (exactly one space inside
    // each pair of braces) with the parameter's value. Unknown placeholders stay as written, and
    // an inserted value is never scanned again, so a value holding "{{x}}" stays literal. Values
    // are inserted as they are, in every writing direction.
    static std::string fillPlaceholders(std::string_view text, const TranslationParameters& parameters);

    const std::string& productName() const { return productName_; }

private:
    // The integer a "count" parameter holds, group separators left out; none when it holds no integer.
    static std::optional<std::int64_t> countOf(const TranslationParameters& parameters);
    // True when Dutch holds the key as a group of plural forms.
    bool hasDutchPluralForms(std::string_view key);
    // The first catalogue's form of the key for the count's category (its "other" form without a count).
    std::optional<std::string> pluralForm(std::string_view key, std::string_view code, std::optional<std::int64_t> count);

    const std::filesystem::path resources_;
    const std::string productName_;
    // Held for a whole load, so two first requests never read the same file twice.
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const DesktopCore::JSONValue>, std::less<>> catalogs_;
};

} // namespace Korvane
