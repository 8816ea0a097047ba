// Exact decimal arithmetic: parsing, adding and writing amounts.

#include "Korvane/Pricing/Decimal.h"

#include <algorithm>
#include <limits>

namespace Korvane {

namespace {

// The alias inside the class is private, so the constants here need one of their own; the two must
// name the same type.
__extension__ using Units = __int128;

// Has to stay ten to the power of fractionDigits, since parse and text rely on both.
constexpr Units scale = 1'000'000'000'000; // 10^12
// Kept well below the type's limit so that one addition of two valid values cannot overflow.
constexpr Units limit = std::numeric_limits<Units>::max() / 4;

} // namespace

Decimal Decimal::fromInteger(std::int64_t value)
{
    // Widened before multiplying: the largest 64-bit value, about 9.2 × 10^18, becomes 9.2 ×
    // 10^30, far inside the limit, so no check is needed.
    return Decimal(static_cast<Units>(value) * scale);
}

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (whole.empty() || !std::all_of(whole.begin(), whole.end(), isDigit)) return std::nullopt;
    if (point != std::string_view::npos && (fraction.empty() || fraction.size() > fractionDigits ||
                                            !std::all_of(fraction.begin(), fraction.end(), isDigit)))
        return std::nullopt;

    Units units = 0;
    for (char c : whole) {
        units = units * 10 + (c - '0');
        // Tested after each digit, so the value is at most about ten times the bound when it is
        // refused, and neither this loop nor the scaling below can overflow.
        if (units > limit / scale) return std::nullopt;
    }
    units *= scale;
    Units place = scale;
    for (char c : fraction) {
        // The worth of the current digit in units: for "0.05" it goes 10^11, then 10^10, so the 5
        // adds 5 × 10^10.
        place /= 10;
        units += (c - '0') * place;
    }
    return Decimal(negative ? -units : units);
}

std::optional<Decimal> Decimal::plus(const Decimal& other) const
{
    const Units sum = units_ + other.units_;
    if (sum > limit || sum < -limit) return std::nullopt;
    return Decimal(sum);
}

Decimal Decimal::magnitude() const
{
    return Decimal(units_ < 0 ? -units_ : units_);
}

std::string Decimal::text() const
{
    Units value = units_ < 0 ? -units_ : units_;
    Units whole = value / scale;
    Units fraction = value % scale;
    std::string digits;
    // Runs at least once, so that zero and 0.5 get their "0" before the point.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole != 0);
    if (fraction != 0) {
        // Filled from the right at full width so that leading zeros survive: 0.004 gives
        // "004000000000", then "004" once the trailing zeros go.
        std::string part(fractionDigits, '0');
        for (int i = fractionDigits - 1; i >= 0; --i) {
            part[static_cast<std::size_t>(i)] = static_cast<char>('0' + static_cast<int>(fraction % 10));
            fraction /= 10;
        }
        part.erase(part.find_last_not_of('0') + 1);
        digits += '.';
        digits += part;
    }
    if (units_ < 0) digits.insert(digits.begin(), '-');
    return digits;
}

} // namespace Korvane
