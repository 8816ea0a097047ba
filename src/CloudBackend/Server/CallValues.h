// Reading typed members of a call's payload, claims or a stored record.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {

// Reading a member of a call's payload, claims or a stored record: anything but the expected type
// counts as absent, so a handler checks one pointer instead of a member and its type.

inline const std::string* text(const DesktopCore::AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

// Only the Boolean true: a claim or mark sent as "true" or 1 does not count.
inline bool flag(const DesktopCore::AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->boolValue() == true;
}

// The strings of a list, in order; other elements are passed over.
inline std::vector<std::string> texts(const DesktopCore::AnyValue* value)
{
    std::vector<std::string> result;
    if (!value || !value->arrayValue()) return result;
    for (const auto& element : *value->arrayValue())
        if (const auto* item = element.stringValue()) result.push_back(*item);
    return result;
}

} // namespace CloudBackend
