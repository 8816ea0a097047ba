#pragma once

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <string_view>

namespace TestSupport {

// The value of JSON text a test writes itself; text that does not parse fails the test and gives null.
inline DesktopCore::JSONValue parsedJSON(std::string_view text)
{
    auto value = DesktopCore::JSONValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text << ": " << (value ? "" : value.error().message);
    return value.value_or(DesktopCore::JSONValue());
}

// The same text as the backend's dynamic value.
inline DesktopCore::AnyValue parsedAnyValue(std::string_view text) { return parsedJSON(text).anyValue(); }

} // namespace TestSupport
