// How a text's tokens are estimated.

#include "DesktopAgent/Tools/TokenEstimate.h"

#include <unicode/utf8.h>

#include <cmath>

namespace DesktopAgent::TokenEstimate {

std::int64_t count(std::string_view text)
{
    std::int64_t tokens = 0;
    std::int64_t plain = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence counts as the U+FFFD it will be shown as.
        if (c < 0) c = 0xFFFD;
        if (c >= '0' && c <= '9')
            tokens += 1;
        else if (c <= 0x7F)
            plain += 1;
        else if (c <= 0x7FF)
            tokens += 2;
        else if (c <= 0xFFFF)
            tokens += 3;
        else
            tokens += 4;
    }
    return tokens + static_cast<std::int64_t>(std::ceil(static_cast<double>(plain) / 3.2));
}

} // namespace DesktopAgent::TokenEstimate
