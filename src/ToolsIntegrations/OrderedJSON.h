// The order-keeping JSON value of every tool-server message.

#pragma once

#include "DesktopCore/JSONQuoting.h"
#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ToolsIntegrations {

// The JSON value of every tool-server message. Objects are member lists in the order they were read
// or built, so requests go out with a fixed member order and replies can be shown as sent. Values are
// immutable; nested values are shared.
class OrderedJSON {
public:
    enum class Kind : std::uint8_t { Bool, Number, String, Array, Object, Null };
    using Array = std::vector<OrderedJSON>;
    using Member = std::pair<std::string, OrderedJSON>;
    using Object = std::vector<Member>;

    // Why a text is not one JSON value: the byte offset (in its UTF-8 form) where reading stopped.
    struct ParseError {
        std::int64_t offset = 0;

        // "Invalid JSON at offset N."
        std::string errorDescription() const;

        friend bool operator==(const ParseError&, const ParseError&) = default;
    };

    // Values may nest at depths 0 to this; the parser refuses deeper ones instead of recursing on.
    static constexpr int maximumDepth = 511;

    OrderedJSON() = default; // null
    OrderedJSON(std::nullptr_t) {}
    template <std::same_as<bool> B> OrderedJSON(B flag) : storage_(std::make_shared<const Storage>(flag)) {}
    OrderedJSON(double number) : storage_(std::make_shared<const Storage>(number)) {}
    OrderedJSON(int number) : OrderedJSON(static_cast<double>(number)) {}
    OrderedJSON(std::int64_t number) : OrderedJSON(static_cast<double>(number)) {}
    OrderedJSON(const char* text) : OrderedJSON(std::string(text)) {}
    OrderedJSON(std::string text) : storage_(std::make_shared<const Storage>(std::move(text))) {}
    OrderedJSON(Array elements) : storage_(std::make_shared<const Storage>(std::move(elements))) {}
    static OrderedJSON object(Object members);

    // From the shared value: objects come out with their members sorted by name.
    static OrderedJSON fromJSONValue(const DesktopCore::JSONValue& value);
    // To the shared value: when a name occurs twice, its last value wins.
    DesktopCore::JSONValue jsonValue() const;

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    const bool* boolValue() const;
    const double* numberValue() const;
    const std::string* stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;
    // The value of the last member with this name; none when not an object or no such member.
    const OrderedJSON* operator[](std::string_view key) const;

    // One JSON text, whitespace around allowed. Duplicate names keep the last value at the place of
    // the first. Never throws; deep nesting is an error, not a stack overflow.
    static std::expected<OrderedJSON, ParseError> parse(std::string_view text);

    // Compact text, members in stored order.
    std::string serialized() const;
    void appendSerialized(std::string& out) const;

    // Equal exactly when the compact texts are: member order counts, numbers compare as printed
    // (1 and 1.0, 0 and minus zero), and every non-finite number equals null.
    friend bool operator==(const OrderedJSON& a, const OrderedJSON& b);
    // The hash of the compact text, so equal values hash alike.
    std::size_t hash() const;

private:
    using Storage = std::variant<bool, double, std::string, Array, Object>;
    explicit OrderedJSON(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<const Storage> storage_; // empty for null
};

// The writer's number form: whole numbers below 2^53 without a fraction, shortest round-trip
// otherwise, "null" for NaN and infinities.
std::string jsonNumberText(double value);
// The writer's string form, quotes included; the solidus and non-ASCII characters are not escaped.
using DesktopCore::appendJSONQuotedText;
using DesktopCore::jsonQuotedText;

} // namespace ToolsIntegrations

template <> struct std::hash<ToolsIntegrations::OrderedJSON> {
    std::size_t operator()(const ToolsIntegrations::OrderedJSON& value) const { return value.hash(); }
};
