// How the embedded engine writes document values in its binary storage form and reads them back.

#include "CloudBackend/Local/ValueEncoding.h"

#include "DesktopCore/Expected.h"

#include <bit>
#include <cstring>

namespace CloudBackend {

namespace {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;

// First byte of each encoded value. decodeValue refuses any other number, so a layout change needs
// a new version and a way to read the old one.
constexpr std::uint8_t formatVersion = 1;
// The outermost value has depth 0, so a value inside 100 containers still decodes and one inside
// 101 is refused.
constexpr int maxDepth = 100;

// These numbers are part of the stored bytes. Renumbering or reusing one would make existing data
// decode as another kind; new kinds take unused numbers.
enum Tag : std::uint8_t {
    tagNull = 0,
    tagFalse = 1,
    tagTrue = 2,
    tagInteger = 3,
    tagDouble = 4,
    tagString = 5,
    tagBytes = 6,
    tagTimestamp = 7,
    tagReference = 8,
    tagArray = 9,
    tagMap = 10,
};

// Writes the low bytes of the value, least significant first, whatever the machine's byte order:
// 0x0102 with size 2 becomes 02 01. Reader::fixed reverses it and must be given the same size.
void putFixed(Bytes& out, std::uint64_t value, int size)
{
    for (int index = 0; index < size; ++index) out.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

// Puts seven bits in each byte, lowest group first, with the top bit set on every byte but the
// last. For 300 the low bits 0x2C become 0xAC, then 300 >> 7 leaves 2, giving AC 02. Zero still
// writes one byte, which the reader relies on.
void putVarint(Bytes& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// The length counts bytes, not characters, and no terminator follows, so text may hold zero bytes.
void putText(Bytes& out, std::string_view text)
{
    putVarint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Appends the tag and then the payload, recursing into arrays and maps. Neither the version byte
// nor a total length is written here, so a nested value has the same form as an outer one. Each
// case must match the case for its tag in decodeFrom, field by field.
void encodeInto(Bytes& out, const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::Null: out.push_back(tagNull); break;
    // The truth value lives in the tag itself, so a Bool takes one byte and has no payload.
    case AnyValue::Kind::Bool: out.push_back(*value.boolValue() ? tagTrue : tagFalse); break;
    case AnyValue::Kind::Integer:
        out.push_back(tagInteger);
        putFixed(out, static_cast<std::uint64_t>(*value.intValue()), 8);
        break;
    case AnyValue::Kind::Double:
        out.push_back(tagDouble);
        // The bit pattern is copied rather than the number converted, which is what preserves -0.0
        // and NaN payloads.
        putFixed(out, std::bit_cast<std::uint64_t>(*value.doubleValue()), 8);
        break;
    case AnyValue::Kind::String:
        out.push_back(tagString);
        putText(out, *value.stringValue());
        break;
    case AnyValue::Kind::Bytes: {
        const auto& bytes = *value.bytesValue();
        out.push_back(tagBytes);
        putVarint(out, bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
    }
    case AnyValue::Kind::Timestamp: {
        const auto moment = *value.timestampValue();
        out.push_back(tagTimestamp);
        putFixed(out, static_cast<std::uint64_t>(moment.seconds), 8);
        // Four bytes are enough, since decoding accepts nothing above 999'999'999.
        putFixed(out, static_cast<std::uint32_t>(moment.nanoseconds), 4);
        break;
    }
    case AnyValue::Kind::Reference:
        out.push_back(tagReference);
        putText(out, value.referenceValue()->database);
        putText(out, value.referenceValue()->path);
        break;
    case AnyValue::Kind::Array:
        out.push_back(tagArray);
        putVarint(out, value.arrayValue()->size());
        for (const auto& element : *value.arrayValue()) encodeInto(out, element);
        break;
    case AnyValue::Kind::Map:
        out.push_back(tagMap);
        // The count is of pairs, not of keys and values separately; each pair is the key's text
        // without a tag, followed by a tagged value.
        putVarint(out, value.mapValue()->size());
        for (const auto& [key, member] : *value.mapValue()) {
            putText(out, key);
            encodeInto(out, member);
        }
        break;
    }
}

// A cursor over borrowed bytes, which must outlive it. position_ never passes the end, so the
// remaining size can be had by subtraction without wrapping. Each successful read moves past what
// it returned, so calls must follow the order in which the encoder wrote.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return position_ == bytes_.size(); }

    std::expected<std::uint8_t, BackendError> byte()
    {
        if (position_ >= bytes_.size()) return std::unexpected(corrupt("truncated value"));
        return bytes_[position_++];
    }

    std::expected<std::uint64_t, BackendError> fixed(int size)
    {
        // Compares with what is left instead of adding to the position, and does so before the
        // loop, so the indexing below stays within the input.
        if (bytes_.size() - position_ < static_cast<std::size_t>(size)) return std::unexpected(corrupt("truncated value"));
        std::uint64_t value = 0;
        // The byte is widened to 64 bits before the shift; as an int it could not be shifted by up
        // to 56.
        for (int index = 0; index < size; ++index) value |= std::uint64_t{bytes_[position_++]} << (8 * index);
        return value;
    }

    std::expected<std::uint64_t, BackendError> varint()
    {
        std::uint64_t value = 0;
        // Shifts run 0, 7, ... 63, so at most ten bytes are read. If the tenth still has its
        // continuation bit set, the length is refused. For AC 02 the loop gives 0x2C | (2 << 7) =
        // 300.
        for (int shift = 0; shift < 64; shift += 7) {
            const auto next = TRY(byte());
            value |= std::uint64_t{next & 0x7Fu} << shift;
            if (!(next & 0x80)) return value;
        }
        return std::unexpected(corrupt("overlong length"));
    }

    // Reads a length and returns that many bytes as a view into the input, without copying.
    // Callers that keep the data, such as text(), copy it out.
    std::expected<std::span<const std::uint8_t>, BackendError> run()
    {
        const auto size = TRY(varint());
        // The length is checked while still 64 bits wide and against the remaining bytes, so a
        // huge one cannot wrap the position.
        if (size > bytes_.size() - position_) return std::unexpected(corrupt("length beyond the value"));
        const auto start = position_;
        position_ += size;
        return bytes_.subspan(start, size);
    }

    std::expected<std::string, BackendError> text()
    {
        const auto span = TRY(run());
        return std::string(span.begin(), span.end());
    }

    // A count of items that each take at least one byte, so a forged count cannot reserve memory
    // beyond the input's size.
    std::expected<std::uint64_t, BackendError> count()
    {
        const auto value = TRY(varint());
        if (value > bytes_.size() - position_) return std::unexpected(corrupt("count beyond the value"));
        return value;
    }

    static BackendError corrupt(std::string message)
    {
        return BackendError(Service::firestore, StatusCode::dataLoss, "stored value is corrupt: " + std::move(message));
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Reads one tagged value and leaves the reader just after it, which lets the array and map loops
// call it repeatedly. Depth goes up by one per container, bounding the recursion that nested input
// can cause.
std::expected<AnyValue, BackendError> decodeFrom(Reader& reader, int depth)
{
    if (depth > maxDepth) return std::unexpected(Reader::corrupt("nested too deeply"));
    const auto tag = TRY(reader.byte());
    switch (tag) {
    case tagNull: return AnyValue();
    case tagFalse: return AnyValue(false);
    case tagTrue: return AnyValue(true);
    case tagInteger: return AnyValue(static_cast<std::int64_t>(TRY(reader.fixed(8))));
    case tagDouble: return AnyValue(std::bit_cast<double>(TRY(reader.fixed(8))));
    case tagString: return AnyValue(TRY(reader.text()));
    case tagBytes: {
        const auto span = TRY(reader.run());
        return AnyValue(Bytes(span.begin(), span.end()));
    }
    case tagTimestamp: {
        const auto seconds = static_cast<std::int64_t>(TRY(reader.fixed(8)));
        // Goes through the unsigned 32-bit type to restore the sign bit as it was written, so a
        // negative count shows up as negative in the range check that follows.
        const auto nanoseconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(TRY(reader.fixed(4))));
        if (nanoseconds < 0 || nanoseconds > 999'999'999) return std::unexpected(Reader::corrupt("nanoseconds out of range"));
        return AnyValue(DesktopCore::Timestamp{seconds, nanoseconds});
    }
    case tagReference: {
        // Database first, then path, as encodeInto writes them. Both are plain length-prefixed
        // texts, so swapping the reads would go unnoticed here.
        auto database = TRY(reader.text());
        auto path = TRY(reader.text());
        return AnyValue(DesktopCore::DocumentReference{std::move(database), std::move(path)});
    }
    case tagArray: {
        const auto count = TRY(reader.count());
        AnyValue::Array elements;
        elements.reserve(count);
        for (std::uint64_t index = 0; index < count; ++index) elements.push_back(TRY(decodeFrom(reader, depth + 1)));
        return AnyValue(std::move(elements));
    }
    case tagMap: {
        const auto count = TRY(reader.count());
        AnyValue::Map members;
        for (std::uint64_t index = 0; index < count; ++index) {
            auto key = TRY(reader.text());
            // If a key occurs twice in the input, the later value replaces the earlier one.
            members.insert_or_assign(std::move(key), TRY(decodeFrom(reader, depth + 1)));
        }
        return AnyValue(std::move(members));
    }
    default: return std::unexpected(Reader::corrupt("unknown tag " + std::to_string(tag)));
    }
}

} // namespace

Bytes encodeValue(const AnyValue& value)
{
    Bytes out;
    out.reserve(64);
    out.push_back(formatVersion);
    encodeInto(out, value);
    return out;
}

std::expected<AnyValue, BackendError> decodeValue(std::span<const std::uint8_t> bytes)
{
    Reader reader(bytes);
    const auto version = TRY(reader.byte());
    if (version != formatVersion) return std::unexpected(Reader::corrupt("unknown format version"));
    auto value = TRY(decodeFrom(reader, 0));
    // A valid value may be followed by leftovers, which decodeFrom cannot tell because it also
    // reads nested values. Only here is it known that the input should be used up.
    if (!reader.atEnd()) return std::unexpected(Reader::corrupt("bytes after the value"));
    return value;
}

} // namespace CloudBackend
