// Reading JSON text straight into a value of any type.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

namespace DesktopCore {

// How JSON text becomes an AnyValue when it is read straight into one.
struct AnyJSONForm {
    // A whole number of at most this magnitude becomes an integer, any other number a double.
    double largestInteger = 9007199254740992.0;
    // Called with each object once its members are read (a later duplicate key wins): gives the
    // value the object stands for instead, or none to keep it as a map, or fails the whole read.
    std::function<std::expected<std::optional<AnyValue>, JSONError>(AnyValue::Map& members)> object;
};

// Reads any JSON value into an AnyValue without building a JSONValue first: a reply of many
// records is walked once. Accepts and refuses exactly the texts JSONValue::parse does, numbers
// read as it reads them. Never throws.
std::expected<AnyValue, JSONError> parseAnyJSON(std::string_view text, const AnyJSONForm& form = {});

} // namespace DesktopCore
