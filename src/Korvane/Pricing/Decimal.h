// The exact decimal number used for money and prices.

#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// An exact base-10 number with up to twelve fraction digits, for money and prices. Binary
// floating point would turn 0.1 + 0.2 into a total the user can see is wrong.
class Decimal {
public:
    static constexpr int fractionDigits = 12;

    Decimal() = default;
    static Decimal fromInteger(std::int64_t value);

    // Plain decimal notation: optional "-", digits, optionally "." and 1 to 12 digits. None for
    // anything else or a value beyond the representable range (about 10^26).
    static std::optional<Decimal> parse(std::string_view text);

    // None on overflow.
    std::optional<Decimal> plus(const Decimal& other) const;
    Decimal magnitude() const;
    bool isZero() const { return units_ == 0; }

    // Shortest exact form: "12.5", "-0.004", "3".
    std::string text() const;

    friend bool operator==(const Decimal&, const Decimal&) = default;
    friend std::strong_ordering operator<=>(const Decimal&, const Decimal&) = default;

private:
    __extension__ using Units = __int128;
    explicit Decimal(Units units) : units_(units) {}
    Units units_ = 0; // value × 10^12
};

} // namespace Korvane
