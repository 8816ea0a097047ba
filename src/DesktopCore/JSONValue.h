// One JSON value, its reading and writing, and why a text cannot be read.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace DesktopCore {

// Why a text could not be read as JSON, or why a value could not be written.
struct JSONError {
    std::string message;

    friend bool operator==(const JSONError&, const JSONError&) = default;
};

// One JSON value: null, a Boolean, a number (always a double), UTF-8 text, an array or an object.
// Copies are independent. Strings compare as Unicode text (canonically equivalent spellings are
// equal), and so do object keys: a member is found under any equivalent spelling of its key.
class JSONValue {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    using Array = std::vector<JSONValue>;
    using Member = std::pair<std::string, JSONValue>;

    // Members without meaningful order and with unique keys. Held as a flat vector sorted by key
    // bytes (UTF-8 byte order is code point order), which is also the order the writer needs.
    class Object {
    public:
        using const_iterator = std::vector<Member>::const_iterator;

        Object() = default;
        // A later duplicate key (or canonically equivalent spelling of it) wins.
        Object(std::initializer_list<Member> members);
        // Members in any order; a later duplicate key (or equivalent spelling) wins.
        static Object fromMembers(std::vector<Member> members);

        std::size_t size() const { return members_.size(); }
        bool empty() const { return members_.empty(); }
        const_iterator begin() const { return members_.begin(); }
        const_iterator end() const { return members_.end(); }
        // Sorted by key bytes.
        const std::vector<Member>& members() const { return members_; }

        const JSONValue* find(std::string_view key) const;
        JSONValue* find(std::string_view key);
        bool contains(std::string_view key) const { return find(key) != nullptr; }
        // Sets the member, replacing an existing one with the same key (or an equivalent spelling,
        // whose key is kept).
        JSONValue& insertOrAssign(std::string key, JSONValue value);
        // Whether a member was removed.
        bool erase(std::string_view key);

        // Same member count and, key by key (keys compared as Unicode text), equal values.
        friend bool operator==(const Object& a, const Object& b);

    private:
        friend class JSONValue;
        // The member's index, or size() when there is none.
        std::size_t indexOf(std::string_view key) const;

        std::vector<Member> members_;
    };

    // Parsing refuses documents nested deeper than this, which keeps recursion on any thread's stack.
    static constexpr int maximumDepth = 512;

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    // A template so that pointers and numbers never turn into a Boolean by accident.
    template <std::same_as<bool> B> JSONValue(B flag) : storage_(flag) {}
    // Integers of every width become doubles (beyond 2^53 they lose precision). Characters are
    // refused: 'x' is more likely meant as text than as the number 120.
    template <IntegerNumber I> JSONValue(I number) : storage_(static_cast<double>(number)) {}
    JSONValue(double number) : storage_(number) {}
    JSONValue(float number) : storage_(static_cast<double>(number)) {}
    JSONValue(const char* text) : storage_(std::string(text)) {}
    JSONValue(std::string text) : storage_(std::move(text)) {}
    JSONValue(std::string_view text) : storage_(std::string(text)) {}
    JSONValue(Array elements) : storage_(std::move(elements)) {}
    JSONValue(Object members) : storage_(std::move(members)) {}

    // JSONValue::object({{"a", 1}, {"b", "x"}}); a later duplicate key wins.
    static JSONValue object(std::initializer_list<Member> members) { return JSONValue(Object(members)); }
    static JSONValue array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor answers only for its own case (no coercion: the number 1 has no boolValue).
    std::optional<bool> boolValue() const;
    std::optional<double> doubleValue() const;
    // A finite number truncated toward zero, when that lies in [-2^63, 2^63).
    std::optional<std::int64_t> intValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    std::string* stringValue() { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    Object* objectValue() { return std::get_if<Object>(&storage_); }

    // The member under the key, or none (not an object, or no such key). A member holding JSON
    // null is present.
    const JSONValue* operator[](std::string_view key) const;
    JSONValue* operator[](std::string_view key);
    // The element, or none (not an array, negative, or not below the count).
    const JSONValue* operator[](std::ptrdiff_t index) const;
    JSONValue* operator[](std::ptrdiff_t index);

    // Reads any JSON value (a bare scalar at the top level included). Empty text, trailing
    // content, ill-formed UTF-8 and nesting deeper than maximumDepth are errors. Never throws.
    static std::expected<JSONValue, JSONError> parse(std::string_view text);
    static std::expected<JSONValue, JSONError> parse(const Bytes& bytes);
    // How many readable bytes parsePadded needs after the text.
    static constexpr std::size_t parsePadding = 64;
    // parse() without first copying the text: `text` must be followed by parsePadding bytes that
    // may be read (their values do not matter).
    static std::expected<JSONValue, JSONError> parsePadded(std::string_view text);

    // The JSON text: keys sorted at every level, "/" never escaped, non-ASCII as UTF-8. A whole
    // number below 2^53 in magnitude is written as an integer (-0 as 0), any other number in a
    // floating-point form that reads back to the same double. Compact unless pretty, which
    // indents by two spaces. Fails on a NaN or infinite number or text that is not UTF-8.
    std::expected<std::string, JSONError> write(bool pretty = false) const;
    // As write(), but "null" stands for a value that cannot be written.
    std::string jsonString(bool pretty = false) const;

    // A record read by its own Record::fromJSON from this value as its compact text reads back, so
    // a value that cannot be written reaches the record as null. Gives what fromJSON gives.
    template <class Record> auto decode() const { return Record::fromJSON(*parse(jsonString())); }
    // A record's toJSON() as its written text reads back; the writer's error when it cannot be
    // written (a NaN or infinite number).
    template <class Record> static std::expected<JSONValue, JSONError> fromEncoding(const Record& record)
    {
        const auto text = record.toJSON().write();
        if (!text) return std::unexpected(text.error());
        return parse(*text);
    }

    // From a dynamic value: absent or null → null; a Boolean → bool; integers and doubles →
    // number; text → string; arrays and maps element by element; a timestamp → the number of
    // milliseconds since 1970 (fraction kept); bytes and references → their description text.
    static JSONValue fromAny(const std::optional<AnyValue>& value);
    static JSONValue fromAny(const AnyValue& value);
    // To a dynamic value: a whole number below 9e15 in magnitude → integer, another number → double;
    // strings, arrays and objects (→ maps) element by element; null → null; Booleans stay Booleans.
    AnyValue anyValue() const;

    // Same case and equal payloads: numbers by IEEE comparison (NaN is unequal to itself, 0 equals
    // -0), strings as Unicode text, arrays element by element, objects member by member.
    friend bool operator==(const JSONValue& a, const JSONValue& b);
    // Consistent with ==: numbers hash -0 as 0, strings by their NFC form, objects independently of
    // member order.
    std::size_t hash() const;

private:
    std::variant<std::monostate, bool, double, std::string, Array, Object> storage_;
};

// JSONValue::parsePadded with buffers of its own, kept from one document to the next at any size:
// for a caller that reads large documents again and again (parsePadded keeps its per-thread
// buffers only for small ones). One thread at a time.
class JSONCursor;

class JSONParser {
public:
    JSONParser();
    ~JSONParser();
    JSONParser(const JSONParser&) = delete;
    JSONParser& operator=(const JSONParser&) = delete;

    std::expected<JSONValue, JSONError> parsePadded(std::string_view text);
    // Walks a document whose top value is an object (the text padded as parsePadded's): `member`
    // is called as JSONCursor::object calls it, with the cursor at each member of that object.
    // True when every member was taken and nothing but white space follows the object; false for
    // anything else (another top value, text that is not JSON, a member that failed). `member`
    // must not use this parser.
    bool readObject(std::string_view text, const std::function<bool(std::string_view key, JSONCursor& cursor)>& member);

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

} // namespace DesktopCore

template <> struct std::hash<DesktopCore::JSONValue> {
    std::size_t operator()(const DesktopCore::JSONValue& value) const noexcept { return value.hash(); }
};
