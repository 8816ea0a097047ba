// The document database's total order of values, and the equality it gives.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <compare>

namespace CloudBackend {

// The document database's total order of values, used by queries, cursors and equality filters:
// null < Booleans < numbers < timestamps < strings < bytes < references < arrays < maps.
// Integers and doubles are compared by numeric value (1 equals 1.0, exactly, also beyond 2^53),
// NaN is one value that sorts before every other number, -0.0 equals 0.0. Strings compare by UTF-8
// bytes, references by database and then path segment by segment, arrays element-wise then by
// length, maps by sorted key then value, then by size.
std::strong_ordering compareValues(const DesktopCore::AnyValue& a, const DesktopCore::AnyValue& b);

// Equality in that order (1 == 1.0, NaN == NaN).
inline bool valuesEqual(const DesktopCore::AnyValue& a, const DesktopCore::AnyValue& b)
{
    return compareValues(a, b) == std::strong_ordering::equal;
}

// The same equality for two maps, without making values of them.
bool mapsEqual(const DesktopCore::AnyValue::Map& a, const DesktopCore::AnyValue::Map& b);

// The rank of a value's type in that order (numbers share one rank).
int typeOrder(const DesktopCore::AnyValue& value);

} // namespace CloudBackend
