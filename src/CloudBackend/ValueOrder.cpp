// How document values are compared in the document database's total order.

#include "CloudBackend/ValueOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace CloudBackend {

namespace {

using DesktopCore::AnyValue;
using Kind = DesktopCore::AnyValue::Kind;

// Puts any two document values in one total order. The rank of their types decides first, and only
// values of equal rank are compared by content, with a helper for numbers, texts and paths.
// compareValues calls itself for array elements and map values, so nested values follow the same
// rules at each depth. mapsEqual walks two maps in step and asks valuesEqual, which comes back to
// compareValues. Nothing here keeps state.
template <class T>
std::strong_ordering compareScalars(const T& a, const T& b)
{
    if (a < b) return std::strong_ordering::less;
    if (b < a) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// NaN has to be settled first: both "<" tests of compareScalars are false for it, so it would come
// out equal to every number and the order would no longer be consistent.
std::strong_ordering compareDoubles(double a, double b)
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN) {
        if (aNaN && bNaN) return std::strong_ordering::equal;
        return aNaN ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // -0.0 and 0.0 compare equal here, as the backend treats them.
    return compareScalars(a, b);
}

// Exact, without converting the integer to a double (which rounds above 2^53).
std::strong_ordering compareIntegerToDouble(std::int64_t integer, double number)
{
    // Agrees with compareDoubles, where NaN also sorts before the other numbers.
    if (std::isnan(number)) return std::strong_ordering::greater;
    constexpr double twoTo63 = 9223372036854775808.0;
    // The range is checked before the cast below, which is undefined for a double that does not
    // fit. 2^63 is one above the largest std::int64_t, hence ">=", while -2^63 still fits, hence
    // "<". The infinities are settled here as well.
    if (number >= twoTo63) return std::strong_ordering::less;
    if (number < -twoTo63) return std::strong_ordering::greater;
    const double truncated = std::trunc(number);
    const auto whole = static_cast<std::int64_t>(truncated);
    // Different whole parts decide alone: 6 against 5.5 compares 6 with 5. With equal whole parts
    // the fraction decides: 5 against 5.5 leaves 0.5, so the integer is less; -5 against -5.5
    // leaves -0.5, so it is greater.
    if (integer != whole) return compareScalars(integer, whole);
    const double fraction = number - truncated;
    if (fraction > 0) return std::strong_ordering::less;
    if (fraction < 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Both values must be numbers, as the doubles are dereferenced unchecked. Two integers never pass
// through a double, which keeps large neighbours apart.
std::strong_ordering compareNumbers(const AnyValue& a, const AnyValue& b)
{
    const auto ai = a.intValue();
    const auto bi = b.intValue();
    if (ai && bi) return compareScalars(*ai, *bi);
    if (ai) return compareIntegerToDouble(*ai, *b.doubleValue());
    // The helper takes the integer first, so the operands are swapped and "0 <=>" turns the answer
    // round: less becomes greater.
    if (bi) return 0 <=> compareIntegerToDouble(*bi, *a.doubleValue());
    return compareDoubles(*a.doubleValue(), *b.doubleValue());
}

std::strong_ordering compareBytes(std::string_view a, std::string_view b)
{
    // char_traits<char> compares as unsigned char, which is UTF-8 byte order.
    const int result = a.compare(b);
    if (result < 0) return std::strong_ordering::less;
    if (result > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

std::strong_ordering comparePaths(std::string_view a, std::string_view b)
{
    // Segment by segment, so "a/b" sorts before "a-c" (a plain string compare would put '-' first),
    // and a path before the paths below it.
    const auto nextSegment = [](std::string_view& path) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        // Steps over the slash too; after the last segment the view is empty, which ends the loop.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        return segment;
    };
    while (!a.empty() || !b.empty()) {
        // For "a" against "a/b" the first segments are equal, then `a` has run out and sorts
        // first.
        if (a.empty()) return std::strong_ordering::less;
        if (b.empty()) return std::strong_ordering::greater;
        if (const auto order = compareBytes(nextSegment(a), nextSegment(b)); order != 0) return order;
    }
    return std::strong_ordering::equal;
}

} // namespace

// Only the relative size of the ranks matters. Integer and Double must keep the same one, or
// compareValues would never bring 1 and 1.0 to compareNumbers.
int typeOrder(const AnyValue& value)
{
    switch (value.kind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return 1;
    case Kind::Integer:
    case Kind::Double: return 2;
    case Kind::Timestamp: return 3;
    case Kind::String: return 4;
    case Kind::Bytes: return 5;
    case Kind::Reference: return 6;
    case Kind::Array: return 7;
    case Kind::Map: return 8;
    }
    return 9;
}

std::strong_ordering compareValues(const AnyValue& a, const AnyValue& b)
{
    const int aType = typeOrder(a);
    const int bType = typeOrder(b);
    // Past this line both values have the same rank, which is what lets the cases below
    // dereference the content of `b` after looking only at the kind of `a`.
    if (aType != bType) return compareScalars(aType, bType);

    switch (a.kind()) {
    case Kind::Null: return std::strong_ordering::equal;
    case Kind::Bool: return compareScalars(*a.boolValue(), *b.boolValue());
    case Kind::Integer:
    case Kind::Double: return compareNumbers(a, b);
    case Kind::Timestamp: {
        const auto x = *a.timestampValue();
        const auto y = *b.timestampValue();
        if (const auto order = compareScalars(x.seconds, y.seconds); order != 0) return order;
        return compareScalars(x.nanoseconds, y.nanoseconds);
    }
    case Kind::String: return compareBytes(*a.stringValue(), *b.stringValue());
    case Kind::Bytes: {
        const auto& x = *a.bytesValue();
        const auto& y = *b.bytesValue();
        // When one is the beginning of the other, the shorter sorts first.
        return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    }
    case Kind::Reference: {
        const auto* x = a.referenceValue();
        const auto* y = b.referenceValue();
        if (const auto order = compareBytes(x->database, y->database); order != 0) return order;
        return comparePaths(x->path, y->path);
    }
    case Kind::Array: {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        // The first differing element decides, so [1, 3] sorts after [1, 2, 9]; length counts only
        // when the common part is equal, so [1, 2] sorts before [1, 2, 0].
        const auto common = std::min(x.size(), y.size());
        for (std::size_t index = 0; index < common; ++index)
            if (const auto order = compareValues(x[index], y[index]); order != 0) return order;
        return compareScalars(x.size(), y.size());
    }
    case Kind::Map: {
        const auto& x = *a.mapValue();
        const auto& y = *b.mapValue();
        auto xi = x.begin();
        auto yi = y.begin();
        for (; xi != x.end() && yi != y.end(); ++xi, ++yi) {
            // The key is compared before its value: {"a": 1, "c": 0} sorts after {"a": 1, "b": 9},
            // as "c" follows "b" and the values 0 and 9 are never reached.
            if (const auto order = compareBytes(xi->first, yi->first); order != 0) return order;
            if (const auto order = compareValues(xi->second, yi->second); order != 0) return order;
        }
        return compareScalars(x.size(), y.size());
    }
    }
    return std::strong_ordering::equal;
}

bool mapsEqual(const DesktopCore::AnyValue::Map& a, const DesktopCore::AnyValue::Map& b)
{
    // Equal sizes let the loop below test only the end of `a`.
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !valuesEqual(x->second, y->second)) return false;
    return true;
}

} // namespace CloudBackend
