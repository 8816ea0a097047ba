// One SQL value and one result row.

#pragma once

#include "DesktopCore/Bytes.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace DesktopCore {

namespace Detail {
// Integers that fit a signed 64-bit value. Character types are left out: a char parameter is
// almost always a mistake for a one-letter text.
template <class T>
concept SQLInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                     !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                     !std::same_as<T, char32_t> && (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t));
} // namespace Detail

// One SQL value. Implicitly constructible from every type that may be bound as a statement
// parameter, so parameter lists can mix types: {"text", int64_t{3}, 2.5, true, bytes, std::nullopt}.
class SQLValue {
public:
    enum class Kind { integer, real, text, blob, null };

    SQLValue() = default; // null

    static SQLValue null() { return SQLValue(); }
    static SQLValue integer(int64_t value) { return SQLValue(value); }
    static SQLValue real(double value) { return SQLValue(value); }
    static SQLValue text(std::string value) { return SQLValue(std::move(value)); }
    static SQLValue blob(Bytes value) { return SQLValue(std::move(value)); }

    template <Detail::SQLInteger T> SQLValue(T value) : storage_(static_cast<int64_t>(value)) {}
    // A template, so that a pointer (a C string above all) never converts to bool.
    template <std::same_as<bool> B> SQLValue(B value) : storage_(int64_t{value ? 1 : 0}) {}
    template <std::floating_point T> SQLValue(T value) : storage_(static_cast<double>(value)) {}
    SQLValue(std::string value) : storage_(std::move(value)) {}
    SQLValue(std::string_view value) : storage_(std::string(value)) {}
    // A null pointer binds as NULL.
    SQLValue(const char* value)
    {
        if (value) storage_ = std::string(value);
    }
    SQLValue(Bytes value) : storage_(std::move(value)) {}
    SQLValue(std::span<const uint8_t> value) : storage_(Bytes(value.begin(), value.end())) {}
    SQLValue(std::nullopt_t) {}
    template <class T>
    requires std::is_convertible_v<const T&, SQLValue> SQLValue(const std::optional<T>& value)
    {
        if (value) *this = SQLValue(*value);
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The integer of an integer, none otherwise.
    std::optional<int64_t> int64Value() const;
    // A real's double or an integer converted to double, none otherwise.
    std::optional<double> doubleValue() const;
    // The text of a text value, none otherwise.
    std::optional<std::string> stringValue() const;
    // A blob's bytes or a text's UTF-8 bytes, none otherwise.
    std::optional<Bytes> dataValue() const;

    // dataValue without the copy: valid while this value lives and is not modified.
    std::optional<std::span<const uint8_t>> dataView() const;

    // Borrowed views of the payload, null when the value is of another kind.
    const std::string* textIfPresent() const { return std::get_if<std::string>(&storage_); }
    const Bytes* blobIfPresent() const { return std::get_if<Bytes>(&storage_); }

    // Same kind and equal payloads: reals by IEEE comparison (NaN is unequal to itself), texts by
    // canonical equivalence, blobs byte by byte.
    friend bool operator==(const SQLValue& a, const SQLValue& b);

private:
    // Alternatives in the order of Kind.
    std::variant<int64_t, double, std::string, Bytes, std::monostate> storage_{std::monostate{}};
};

// A type whose values bind as statement parameters.
template <class T>
concept SQLBindable = std::is_convertible_v<T, SQLValue>;

// One result row: column name to value. Reading never fails; a missing column reads as null.
//
// The rows of one query share their list of column names, so a row costs one allocation for its
// values instead of a map node and a key per column. Names are unique within a row; lookups scan
// them, which beats hashing or a tree for the handful of columns a statement selects.
class SQLRow {
public:
    using Columns = std::vector<std::string>;

    SQLRow() = default;
    // `values[i]` belongs to `(*columns)[i]`; the names must be unique.
    SQLRow(std::shared_ptr<const Columns> columns, std::vector<SQLValue> values);
    // Where a name repeats, the later value wins.
    SQLRow(std::initializer_list<std::pair<std::string, SQLValue>> values);

    size_t size() const { return values_.size(); }
    std::span<const SQLValue> values() const { return values_; }

    // The column's value; null when the row has no such column.
    const SQLValue& operator[](std::string_view column) const;
    // The column's value, none when the row has no such column.
    const SQLValue* find(std::string_view column) const;

    // The text of a text column, else none.
    std::optional<std::string> string(std::string_view column) const;
    // The integer of an integer column, else none.
    std::optional<int64_t> int64(std::string_view column) const;
    // A real column's value or an integer column's converted to double, else none.
    std::optional<double> doubleValue(std::string_view column) const;
    // A blob column's bytes or a text column's UTF-8 bytes, else none.
    std::optional<Bytes> data(std::string_view column) const;
    // `data` without the copy, e.g. to open a sealed column in place: valid while the row lives.
    std::optional<std::span<const uint8_t>> dataView(std::string_view column) const;
    // True for an integer column other than 0; false in every other case.
    bool boolean(std::string_view column) const;

private:
    std::shared_ptr<const Columns> columns_;
    std::vector<SQLValue> values_;
};

} // namespace DesktopCore

// Consistent with SQLValue's equality: texts hash by their NFC form, -0.0 hashes as +0.0.
template <> struct std::hash<DesktopCore::SQLValue> {
    size_t operator()(const DesktopCore::SQLValue& value) const noexcept;
};
