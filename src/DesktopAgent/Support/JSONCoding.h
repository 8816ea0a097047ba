// The shared readers and writers of the agent records' stored JSON forms.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Why a stored JSON form could not be read back: a required key missing, a value of the wrong
// type, or a text that names no case of an enumeration. These readers never fill a default in.
struct CodingError {
    std::string message;

    friend bool operator==(const CodingError&, const CodingError&) = default;
};

// Readers shared by the records' fromJSON. Optional members that are missing or JSON null read as
// absent; a present member of the wrong type fails, as do required members that are missing or null.
namespace Coding {

using DesktopCore::JSONValue;

std::expected<const JSONValue::Object*, CodingError> object(const JSONValue& value, std::string_view what);

std::expected<const JSONValue*, CodingError> required(const JSONValue::Object& object, std::string_view key);
// The member unless it is missing or null.
const JSONValue* present(const JSONValue::Object& object, std::string_view key);

std::expected<std::string, CodingError> requiredString(const JSONValue::Object& object, std::string_view key);
std::expected<std::optional<std::string>, CodingError> optionalString(const JSONValue::Object& object,
                                                                      std::string_view key);
// A whole number that fits 64 bits: 5.0 reads, 5.5 does not.
std::expected<std::int64_t, CodingError> requiredInteger(const JSONValue::Object& object, std::string_view key);
std::expected<std::optional<std::int64_t>, CodingError> optionalInteger(const JSONValue::Object& object,
                                                                        std::string_view key);
std::expected<bool, CodingError> requiredBool(const JSONValue::Object& object, std::string_view key);
std::expected<std::optional<bool>, CodingError> optionalBool(const JSONValue::Object& object, std::string_view key);
std::expected<std::vector<std::string>, CodingError> requiredStringList(const JSONValue::Object& object,
                                                                        std::string_view key);
std::expected<std::optional<std::vector<std::string>>, CodingError>
optionalStringList(const JSONValue::Object& object, std::string_view key);

// A whole number of a JSON value, when it is one that fits 64 bits.
std::optional<std::int64_t> wholeNumber(const JSONValue& value);

JSONValue stringList(const std::vector<std::string>& texts);

// Writers that leave an absent optional out (never a null).
template <class T> void setOptional(JSONValue::Object& object, std::string key, const std::optional<T>& value)
{
    if (value) object.insertOrAssign(std::move(key), JSONValue(*value));
}
void setOptional(JSONValue::Object& object, std::string key, const std::optional<std::vector<std::string>>& value);

// Reads a list of records from the member, each with `read`.
template <class T, class Read>
std::expected<std::vector<T>, CodingError> requiredList(const JSONValue::Object& object, std::string_view key,
                                                        Read read)
{
    auto member = required(object, key);
    if (!member) return std::unexpected(member.error());
    const auto* array = (*member)->arrayValue();
    if (!array) return std::unexpected(CodingError{fmt::format("\"{}\" is not an array", key)});
    std::vector<T> items;
    items.reserve(array->size());
    for (const auto& element : *array) {
        auto item = read(element);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace Coding

} // namespace DesktopAgent
