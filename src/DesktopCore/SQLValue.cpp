// How an SQL value is read back as each type.

#include "DesktopCore/SQLValue.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace DesktopCore {

// Reads the variant inside a SQLValue back as a requested type, compares and hashes such values,
// and finds row columns by name. The value accessors test which alternative is held and answer
// none on a mismatch. The typed row readers go through operator[], which stands in a null value
// for a missing column, so an absent column, a NULL and a wrong kind look alike to them. Equality
// and std::hash have to change together, or equal values would land in different hash buckets.
std::optional<int64_t> SQLValue::int64Value() const
{
    if (const auto* value = std::get_if<int64_t>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<double> SQLValue::doubleValue() const
{
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    // Above 2^53 the conversion can round: 9007199254740993 reads as 9007199254740992.0.
    if (const auto* value = std::get_if<int64_t>(&storage_)) return static_cast<double>(*value);
    return std::nullopt;
}

std::optional<std::string> SQLValue::stringValue() const
{
    if (const auto* value = std::get_if<std::string>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<Bytes> SQLValue::dataValue() const
{
    if (const auto* value = std::get_if<Bytes>(&storage_)) return *value;
    if (const auto* value = std::get_if<std::string>(&storage_)) return bytesOf(*value);
    return std::nullopt;
}

std::optional<std::span<const uint8_t>> SQLValue::dataView() const
{
    // An empty blob gives an empty span, not none, so callers can tell it from NULL.
    if (const auto* value = std::get_if<Bytes>(&storage_)) return std::span<const uint8_t>(*value);
    if (const auto* value = std::get_if<std::string>(&storage_))
        return std::span(reinterpret_cast<const uint8_t*>(value->data()), value->size());
    return std::nullopt;
}

bool operator==(const SQLValue& a, const SQLValue& b)
{
    // No conversion across kinds: integer 1 and real 1.0 differ, though doubleValue gives 1.0 for
    // both. The std::get calls below rely on this check, as they throw on the wrong alternative.
    if (a.storage_.index() != b.storage_.index()) return false;
    switch (a.kind()) {
    case SQLValue::Kind::integer:
        return std::get<int64_t>(a.storage_) == std::get<int64_t>(b.storage_);
    case SQLValue::Kind::real:
        return std::get<double>(a.storage_) == std::get<double>(b.storage_);
    case SQLValue::Kind::text:
        // Equal texts can still differ in bytes: U+00E9 equals "e" followed by U+0301, yet their
        // dataView spans differ.
        return canonicallyEqual(std::get<std::string>(a.storage_), std::get<std::string>(b.storage_));
    case SQLValue::Kind::blob:
        return std::get<Bytes>(a.storage_) == std::get<Bytes>(b.storage_);
    case SQLValue::Kind::null:
        // Two nulls are equal here, unlike NULL = NULL in SQL.
        return true;
    }
    return false;
}

SQLRow::SQLRow(std::shared_ptr<const Columns> columns, std::vector<SQLValue> values)
    : columns_(std::move(columns)), values_(std::move(values))
{
    // find uses a name's position as the index into values_, so both lists need the same length. A
    // null list counts as no names and goes only with no values.
    assert((columns_ ? columns_->size() : 0) == values_.size() && "one value per column");
}

SQLRow::SQLRow(std::initializer_list<std::pair<std::string, SQLValue>> values)
{
    Columns columns;
    for (const auto& [name, value] : values) {
        const auto existing = std::find(columns.begin(), columns.end(), name);
        if (existing != columns.end()) {
            // The repeated name keeps its first position: {a,1}, {b,2}, {a,3} becomes names a, b
            // with values 3, 2.
            values_[static_cast<size_t>(existing - columns.begin())] = value;
            continue;
        }
        columns.push_back(name);
        values_.push_back(value);
    }
    columns_ = std::make_shared<const Columns>(std::move(columns));
}

// Names match byte for byte, so case matters. The pointer leads into this row's own values and is
// valid only as long as they are.
const SQLValue* SQLRow::find(std::string_view column) const
{
    if (!columns_) return nullptr;
    const Columns& names = *columns_;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == column) return &values_[i];
    }
    return nullptr;
}

const SQLValue& SQLRow::operator[](std::string_view column) const
{
    // Static, so the reference returned for a missing column stays valid after the call. Use find
    // to tell a missing column from a stored NULL.
    static const SQLValue missing;
    const SQLValue* value = find(column);
    return value ? *value : missing;
}

std::optional<std::string> SQLRow::string(std::string_view column) const
{
    return (*this)[column].stringValue();
}

std::optional<int64_t> SQLRow::int64(std::string_view column) const
{
    return (*this)[column].int64Value();
}

std::optional<double> SQLRow::doubleValue(std::string_view column) const
{
    return (*this)[column].doubleValue();
}

std::optional<Bytes> SQLRow::data(std::string_view column) const
{
    return (*this)[column].dataValue();
}

std::optional<std::span<const uint8_t>> SQLRow::dataView(std::string_view column) const
{
    return (*this)[column].dataView();
}

bool SQLRow::boolean(std::string_view column) const
{
    const auto value = (*this)[column].int64Value();
    // No conversion takes place: -1 is true, while real 1.0 and text "1" are false.
    return value && *value != 0;
}

} // namespace DesktopCore

namespace {

// For a fixed seed every step is reversible in 64 bits, so there distinct values give distinct
// results.
size_t mixed(size_t seed, size_t value)
{
    // The 64-bit finaliser of MurmurHash3 over the combination, so nearby payloads spread out.
    uint64_t x = seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
    // Multiplication carries only upwards; the shifts bring the high bits back down to the low
    // ones.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB93FE53A5ED9ULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
}

} // namespace

size_t std::hash<DesktopCore::SQLValue>::operator()(const DesktopCore::SQLValue& value) const noexcept
{
    using Kind = DesktopCore::SQLValue::Kind;
    switch (value.kind()) {
    case Kind::null:
        // The first argument is a tag per kind, private to this function: null is 0 here but 4 in
        // Kind. It keeps payloads that hash alike, such as text "ab" and blob "ab", apart.
        return mixed(0, 0);
    case Kind::integer:
        return mixed(1, std::hash<int64_t>{}(*value.int64Value()));
    case Kind::real: {
        const double real = *value.doubleValue();
        // The two zeros compare equal but differ in their sign bit, so both take the bits of +0.0
        // before hashing.
        return mixed(2, std::hash<uint64_t>{}(std::bit_cast<uint64_t>(real == 0.0 ? 0.0 : real)));
    }
    case Kind::text: {
        const std::string& text = *value.textIfPresent();
        // Canonically equivalent texts are equal, so they must hash alike.
        if (DesktopCore::isASCII(text)) return mixed(3, std::hash<std::string_view>{}(text));
        // The standard library hashes a string and a view of the same characters alike, so both
        // branches agree: U+212A normalizes to "K" and hashes like the ASCII "K".
        return mixed(3, std::hash<std::string>{}(DesktopCore::normalizedNFC(text)));
    }
    case Kind::blob: {
        const DesktopCore::Bytes& bytes = *value.blobIfPresent();
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return mixed(4, std::hash<std::string_view>{}(view));
    }
    }
    return 0;
}
