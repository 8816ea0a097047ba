// Writing a moment in the user's zone with an ICU skeleton, formats made once per locale.

#include "Korvane/Localisation/LocalDates.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

namespace Korvane {

// Formats a moment with an ICU formatter looked up by locale and skeleton, building it on first
// use and keeping it for the life of the process.
std::string localDateText(double millisecondsSince1970, std::string_view skeleton, std::string_view locale)
{
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    // Held through the formatting too, because the formatter is shared between callers.
    std::lock_guard lock(mutex);
    // This inserts an empty entry for a new pair; when making the format fails, the entry stays
    // empty and the next call tries again.
    auto& format = formats[{std::string(locale), std::string(skeleton)}];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const auto icuLocale = icu::Locale::forLanguageTag(icu::StringPiece(locale.data(), static_cast<int32_t>(locale.size())), status);
        if (U_FAILURE(status)) return {};
        std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_FAILURE(status) || !generator) return {};
        const auto pattern = generator->getBestPattern(
            icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))), status);
        // One check after this is enough: ICU calls do nothing when handed a status that already
        // failed.
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
        if (U_FAILURE(status)) return {};
        format = std::move(made);
    }
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millisecondsSince1970), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace Korvane
