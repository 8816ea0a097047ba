// A value of any type as the document database stores it, with its timestamps and references.

#pragma once

#include "DesktopCore/Bytes.h"

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DesktopCore {

// Integer types that stand for numbers: not bool, not the character types.
template <typename T>
concept IntegerNumber =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// A moment as the document database stores it: seconds since 1970-01-01T00:00:00Z and a
// nanosecond part that is always in [0, 999'999'999], also for moments before 1970.
struct Timestamp {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;

    static Timestamp fromTimePoint(std::chrono::system_clock::time_point moment);
    // Clamped to the clock's range (nanoseconds in 64 bits: about the years 1678 to 2262).
    std::chrono::system_clock::time_point timePoint() const;
    // Milliseconds since 1970 with the sub-millisecond fraction kept.
    double millisecondsSince1970() const;
    // ISO 8601 in UTC: "2025-01-31T09:30:00Z", with the fraction of a second (trailing zeros
    // dropped) only when there are nanoseconds. Outside the years 0001 to 9999: "<s>s <ns>ns since 1970".
    std::string iso8601() const;

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// A document of a named database, by its slash-separated path ("users/alice").
struct DocumentReference {
    std::string database;
    std::string path;

    friend bool operator==(const DocumentReference&, const DocumentReference&) = default;
};

// The dynamic value the document database and the callable functions hand over. Unlike JSONValue
// it keeps integers apart from doubles and has bytes, timestamps and references.
class AnyValue {
public:
    enum class Kind : std::uint8_t { Null, Bool, Integer, Double, String, Bytes, Timestamp, Reference, Array, Map };
    using Array = std::vector<AnyValue>;
    using Map = std::map<std::string, AnyValue, std::less<>>;

    AnyValue() = default;
    AnyValue(std::nullptr_t) {}
    // A template so that pointers and numbers never turn into a Boolean by accident.
    template <std::same_as<bool> B> AnyValue(B flag) : storage_(flag) {}
    // Integers of every width; an unsigned value above the int64 range is kept as a double.
    template <IntegerNumber I> AnyValue(I number)
    {
        if constexpr (std::unsigned_integral<I> && sizeof(I) >= sizeof(std::int64_t)) {
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                storage_ = static_cast<double>(number);
                return;
            }
        }
        storage_ = static_cast<std::int64_t>(number);
    }
    AnyValue(double number) : storage_(number) {}
    AnyValue(float number) : storage_(static_cast<double>(number)) {}
    AnyValue(const char* text) : storage_(std::string(text)) {}
    AnyValue(std::string text) : storage_(std::move(text)) {}
    AnyValue(std::string_view text) : storage_(std::string(text)) {}
    AnyValue(DesktopCore::Bytes bytes) : storage_(std::move(bytes)) {}
    AnyValue(DesktopCore::Timestamp moment) : storage_(moment) {}
    AnyValue(DocumentReference reference) : storage_(std::move(reference)) {}
    AnyValue(Array elements) : storage_(std::move(elements)) {}
    AnyValue(Map members) : storage_(std::move(members)) {}

    static AnyValue array(std::initializer_list<AnyValue> elements) { return AnyValue(Array(elements)); }
    // A later duplicate key wins.
    static AnyValue map(std::initializer_list<std::pair<std::string, AnyValue>> members);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor answers only for its own kind: no coercion between integers and doubles.
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    // Integer or double, as a double.
    std::optional<double> numberValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const DesktopCore::Bytes* bytesValue() const { return std::get_if<DesktopCore::Bytes>(&storage_); }
    std::optional<DesktopCore::Timestamp> timestampValue() const;
    const DocumentReference* referenceValue() const { return std::get_if<DocumentReference>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    const Map* mapValue() const { return std::get_if<Map>(&storage_); }
    Map* mapValue() { return std::get_if<Map>(&storage_); }

    // The member of a map, or none (not a map, or no such key).
    const AnyValue* operator[](std::string_view key) const;
    // The element of an array, or none (not an array, or out of range).
    const AnyValue* operator[](std::ptrdiff_t index) const;

    // A readable description, also the text of values that have no JSON form:
    // null → "null"; Booleans → "true"/"false"; numbers → their shortest digits; text → itself;
    // bytes → "<N> bytes"; a timestamp → ISO 8601 UTC ("2025-01-31T09:30:00Z", with a fraction
    // when it has nanoseconds); a reference → its path; arrays and maps → "[a, b]" and
    // "{key: value}" with texts inside them quoted.
    std::string describe() const;

    // Same kind and equal payloads; doubles by IEEE comparison (NaN is unequal to itself).
    friend bool operator==(const AnyValue&, const AnyValue&) = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, DesktopCore::Bytes, DesktopCore::Timestamp,
                 DocumentReference, Array, Map>
        storage_;
};

} // namespace DesktopCore
