// A stored value in the form a function's reply carries it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <utility>

namespace CloudBackend {

// A stored value as a function's reply carries it, at every depth: references as their paths and
// timestamps in the form `stampForm(const DesktopCore::Timestamp&)` gives; other values unchanged.
template <typename StampForm>
DesktopCore::AnyValue outgoingValue(const DesktopCore::AnyValue& value, const StampForm& stampForm)
{
    using DesktopCore::AnyValue;
    if (const auto stamp = value.timestampValue()) return stampForm(*stamp);
    if (const auto* map = value.mapValue()) {
        AnyValue::Map out;
        for (const auto& [key, element] : *map) out.emplace(key, outgoingValue(element, stampForm));
        return AnyValue(std::move(out));
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        for (const auto& element : *list) out.push_back(outgoingValue(element, stampForm));
        return AnyValue(std::move(out));
    }
    if (value.referenceValue()) return AnyValue(value.referenceValue()->path);
    return value;
}

} // namespace CloudBackend
