// Writing a moment with only a skeleton's date fields, as the locale orders them.

#include "Korvane/Insights/ReportPeriod.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace Korvane {

std::string localDateFields(std::chrono::system_clock::time_point moment, std::string_view skeleton, const std::string& locale)
{
    const icu::Locale where(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status)) return {};
    const auto pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<std::int32_t>(skeleton.size()))), status);
    // The default time zone of ICU is the system's.
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status)) return {};
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString text;
    format.format(static_cast<UDate>(milliseconds), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace Korvane
