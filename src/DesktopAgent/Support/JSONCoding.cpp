// How the records' stored JSON members are read, and why one cannot be.

#include "DesktopAgent/Support/JSONCoding.h"

#include <fmt/format.h>

namespace DesktopAgent::Coding {

namespace {

// Shared by the typed readers so that their failures read alike: key "count" with "a whole number"
// gives "count" in quotes, followed by: is not a whole number.
CodingError wrongType(std::string_view key, std::string_view expected)
{
    return CodingError{fmt::format("\"{}\" is not {}", key, expected)};
}

} // namespace

// `what` names the value in the error text, since a top-level value has no key. On success the
// pointer is passed on without copying the members, so use it only while `value` lives.
std::expected<const JSONValue::Object*, CodingError> object(const JSONValue& value, std::string_view what)
{
    if (const auto* members = value.objectValue()) return members;
    return std::unexpected(CodingError{std::string(what) + " is not a JSON object"});
}

std::expected<const JSONValue*, CodingError> required(const JSONValue::Object& object, std::string_view key)
{
    // Going through present() makes a null member fail exactly like a missing one: {"id": null}
    // also reports that "id" is missing.
    const JSONValue* member = present(object, key);
    if (!member) return std::unexpected(CodingError{fmt::format("missing \"{}\"", key)});
    return member;
}

const JSONValue* present(const JSONValue::Object& object, std::string_view key)
{
    const JSONValue* member = object.find(key);
    // Folds missing and null into one nullptr, so the optional readers need a single check, and a
    // null never reaches their type tests.
    return member && !member->isNull() ? member : nullptr;
}

std::expected<std::string, CodingError> requiredString(const JSONValue::Object& object, std::string_view key)
{
    auto member = required(object, key);
    if (!member) return std::unexpected(member.error());
    // The text is copied out, so the result stays valid after the JSON is gone.
    if (const auto* text = (*member)->stringValue()) return *text;
    return std::unexpected(wrongType(key, "a string"));
}

std::expected<std::optional<std::string>, CodingError> optionalString(const JSONValue::Object& object,
                                                                      std::string_view key)
{
    const JSONValue* member = present(object, key);
    // An empty optional inside the expected is a success without a value; callers must test the
    // expected first, then the optional.
    if (!member) return std::optional<std::string>();
    if (const auto* text = member->stringValue()) return std::optional<std::string>(*text);
    return std::unexpected(wrongType(key, "a string"));
}

std::optional<std::int64_t> wholeNumber(const JSONValue& value)
{
    const auto number = value.doubleValue();
    const auto integer = value.intValue();
    // The comparison rejects a fraction even if the integer reading truncates: 5.5 read as 5
    // compares 5.0 with 5.5 and gives nothing. The integer itself is returned rather than the
    // double, which cannot hold every whole number above 2^53.
    if (!number || !integer || static_cast<double>(*integer) != *number) return std::nullopt;
    return integer;
}

std::expected<std::int64_t, CodingError> requiredInteger(const JSONValue::Object& object, std::string_view key)
{
    auto member = required(object, key);
    if (!member) return std::unexpected(member.error());
    if (const auto integer = wholeNumber(**member)) return *integer;
    return std::unexpected(wrongType(key, "a whole number"));
}

std::expected<std::optional<std::int64_t>, CodingError> optionalInteger(const JSONValue::Object& object,
                                                                        std::string_view key)
{
    const JSONValue* member = present(object, key);
    if (!member) return std::optional<std::int64_t>();
    if (const auto integer = wholeNumber(*member)) return std::optional<std::int64_t>(*integer);
    return std::unexpected(wrongType(key, "a whole number"));
}

std::expected<bool, CodingError> requiredBool(const JSONValue::Object& object, std::string_view key)
{
    auto member = required(object, key);
    if (!member) return std::unexpected(member.error());
    // Tests whether the member is a Boolean at all, not its value; a stored false must come back
    // as a success.
    if (const auto flag = (*member)->boolValue()) return *flag;
    return std::unexpected(wrongType(key, "a Boolean"));
}

std::expected<std::optional<bool>, CodingError> optionalBool(const JSONValue::Object& object, std::string_view key)
{
    const JSONValue* member = present(object, key);
    if (!member) return std::optional<bool>();
    if (const auto flag = member->boolValue()) return std::optional<bool>(*flag);
    return std::unexpected(wrongType(key, "a Boolean"));
}

namespace {

// All or nothing: ["a", 1] fails as a whole instead of yielding "a" alone. The error names the
// member, not the position of the element. An empty array gives an empty list.
std::expected<std::vector<std::string>, CodingError> readStringList(const JSONValue& value, std::string_view key)
{
    const auto* array = value.arrayValue();
    if (!array) return std::unexpected(wrongType(key, "an array of strings"));
    std::vector<std::string> texts;
    texts.reserve(array->size());
    for (const auto& element : *array) {
        const auto* text = element.stringValue();
        if (!text) return std::unexpected(wrongType(key, "an array of strings"));
        texts.push_back(*text);
    }
    return texts;
}

} // namespace

std::expected<std::vector<std::string>, CodingError> requiredStringList(const JSONValue::Object& object,
                                                                        std::string_view key)
{
    auto member = required(object, key);
    if (!member) return std::unexpected(member.error());
    return readStringList(**member, key);
}

std::expected<std::optional<std::vector<std::string>>, CodingError>
optionalStringList(const JSONValue::Object& object, std::string_view key)
{
    const JSONValue* member = present(object, key);
    // Absent and empty stay distinct: a missing or null member gives no list, while [] gives a
    // list with no elements.
    if (!member) return std::optional<std::vector<std::string>>();
    auto texts = readStringList(*member, key);
    if (!texts) return std::unexpected(texts.error());
    return std::optional<std::vector<std::string>>(std::move(*texts));
}

// Keeps the order, and an empty list becomes an empty array, which readStringList reads back as an
// empty list.
JSONValue stringList(const std::vector<std::string>& texts)
{
    JSONValue::Array elements;
    elements.reserve(texts.size());
    for (const auto& text : texts) elements.emplace_back(text);
    return JSONValue(std::move(elements));
}

// As a non-template overload it wins over the header's template for string lists, which need
// stringList() to build the array. An absent value leaves `object` untouched, including a member
// already stored under the key; a present one replaces it, even when empty.
void setOptional(JSONValue::Object& object, std::string key, const std::optional<std::vector<std::string>>& value)
{
    if (value) object.insertOrAssign(std::move(key), stringList(*value));
}

} // namespace DesktopAgent::Coding
