// Writing a fraction through ICU's percent format of a locale.

#include "Korvane/Insights/LocalPercent.h"

#include <unicode/numfmt.h>

#include <memory>

namespace Korvane {

std::string localPercent(double fraction, const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !format) return {};
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(fraction, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace Korvane
