// The deletion date of a record under the organisation's retention rule.

#include "Korvane/Calendar/RetentionExpiry.h"

#include "Korvane/Calendar/ICUCalendar.h"
#include "Korvane/Backend/RecordFields.h"

#include <cstdint>
#include <limits>

namespace Korvane {

std::optional<std::chrono::system_clock::time_point> retentionExpiryDate(const std::optional<std::string>& rule,
                                                                         std::chrono::system_clock::time_point now,
                                                                         const UserCalendar& userCalendar)
{
    if (!rule) return std::nullopt;
    const auto calendar = ICUCalendar::make(userCalendar);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(ICUCalendar::fromTimePoint(now), status);
    // Whole seconds only: the fraction is dropped on every path.
    calendar->set(UCAL_MILLISECOND, 0);
    if (U_FAILURE(status)) return std::nullopt;

    if (*rule == "summer") {
        const int32_t year = calendar->get(UCAL_YEAR, status);
        const int32_t month = calendar->get(UCAL_MONTH, status); // 0-based
        if (U_FAILURE(status)) return std::nullopt;
        calendar->set(month >= UCAL_AUGUST ? year + 1 : year, UCAL_AUGUST, 1, 0, 0, 0);
        const UDate summer = calendar->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return ICUCalendar::toTimePoint(summer);
    }

    const auto months = parseDecimalInteger(*rule);
    if (!months) return std::nullopt;
    // ICU adds 32-bit amounts; a number of months beyond that lies beyond any calendar's years.
    if (*months < std::numeric_limits<int32_t>::min() || *months > std::numeric_limits<int32_t>::max())
        return std::nullopt;

    // Months are added to the first of the month and the day offset after, so a day that the
    // target month lacks runs over into the next month instead of being clamped.
    const int32_t day = calendar->get(UCAL_DATE, status);
    calendar->set(UCAL_DATE, 1);
    calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->add(UCAL_MONTH, static_cast<int32_t>(*months), status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->add(UCAL_DATE, (day > 0 ? day : 1) - 1, status);
    const UDate expiry = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return ICUCalendar::toTimePoint(expiry);
}

} // namespace Korvane
