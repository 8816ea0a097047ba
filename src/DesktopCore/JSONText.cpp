// Reading JSON text into a JSONValue or an AnyValue (simdjson) and writing it back (our own writer).
#include "DesktopCore/AnyJSON.h"
#include "DesktopCore/JSONCursor.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/JSONWriter.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace DesktopCore {

namespace {

namespace ondemand = simdjson::ondemand;
using simdjson::error_code;

// The reader reports nesting beyond JSONValue::maximumDepth with simdjson's code for nesting
// beyond its own, larger limit.
constexpr auto tooDeep = simdjson::DEPTH_ERROR;

// The text of the scalar the source is at, without the white space that may follow it.
template <typename Source> std::string_view rawToken(Source& source)
{
    std::string_view token;
    if constexpr (std::is_same_v<decltype(source.raw_json_token()), std::string_view>)
        token = source.raw_json_token();
    else if (source.raw_json_token().get(token))
        return {};
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    return token;
}

// Whether a number token has more than 19 digits before its exponent, leading zeros included,
// which is where simdjson's own conversion goes wrong.
bool significantDigitsMayExceed19(std::string_view token)
{
    int digits = 0;
    for (const char c : token) {
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9' && ++digits > 19) return true;
    }
    return false;
}

// The power of ten of a number token's leading nonzero digit (0 for 1.5, -3 for 0.0012); only
// its sign matters, so a huge exponent is clamped.
long decimalMagnitude(std::string_view token)
{
    long magnitude = 0;
    bool seenNonZero = false, afterPoint = false;
    std::size_t i = 0;
    for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
        const char c = token[i];
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!seenNonZero && c != '0') seenNonZero = true;
            if (seenNonZero && !afterPoint) ++magnitude;
            if (!seenNonZero && afterPoint) --magnitude;
        }
    }
    long exponent = 0;
    if (i < token.size()) {
        std::string_view digits = token.substr(i + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        for (const char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent;
}

// Converts a number token (already checked against the JSON grammar) correctly rounded. A number
// too small for a double becomes a zero of its sign, as simdjson makes short ones; one too large
// is refused.
error_code convertLongNumber(std::string_view token, double& number)
{
    const auto [end, status] = std::from_chars(token.data(), token.data() + token.size(), number);
    if (status == std::errc::result_out_of_range && decimalMagnitude(token) < 0) {
        number = token.starts_with('-') ? -0.0 : 0.0;
        return simdjson::SUCCESS;
    }
    return status == std::errc() && end == token.data() + token.size() ? simdjson::SUCCESS : simdjson::NUMBER_ERROR;
}

// The scalar reads both readers share; each gives the error, SUCCESS when the value was read. The
// token is taken before the value is consumed: afterwards it names the next one.
template <typename Source> error_code readNumber(Source& source, double& number)
{
    // Every number as a double: integers beyond 64 bits become the nearest double too.
    const std::string_view token = rawToken(source);
    if (const auto error = source.get_double().get(number)) return error;
    // simdjson 3.0.1 counts leading zeros as significant digits and misrounds numbers with more
    // than 19 digits on a slower path; a correct conversion replaces its answer.
    return significantDigitsMayExceed19(token) ? convertLongNumber(token, number) : simdjson::SUCCESS;
}

template <typename Source> error_code readFlag(Source& source, bool& flag)
{
    // simdjson 3.0.1 accepts "falsee" or "true1" as a whole document; the token must be the literal alone.
    const std::string_view token = rawToken(source);
    if (const auto error = source.get_bool().get(flag)) return error;
    if (token == (flag ? "true" : "false")) return simdjson::SUCCESS;
    return flag ? simdjson::T_ATOM_ERROR : simdjson::F_ATOM_ERROR;
}

template <typename Source> error_code readNull(Source& source)
{
    const std::string_view token = rawToken(source);
    bool isNull;
    if (const auto error = source.is_null().get(isNull)) return error;
    return isNull && token == "null" ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
}

// A string's text. One without escapes, most of a large record's text, is taken straight from the
// document instead of being unescaped into simdjson's buffer first, so it is copied once. The
// checks are the same: the document's indexing checked its UTF-8 and control characters, and only
// an escape can make simdjson refuse a string. Such a token is the string alone: a quote after
// its closing one would open another string, which starts the next token.
template <typename Source> error_code readString(Source& source, std::string_view& text)
{
    const std::string_view token = rawToken(source);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        const std::string_view inside = token.substr(1, token.size() - 2);
        if (!std::memchr(inside.data(), '\\', inside.size()) && !std::memchr(inside.data(), '"', inside.size())) {
            ondemand::raw_json_string raw;
            if (const auto error = source.get_raw_json_string().get(raw)) return error;
            text = inside;
            return simdjson::SUCCESS;
        }
    }
    return source.get_string().get(text);
}

// A member's key. A short one without escapes, as nearly every key is, is taken straight from the
// text as readString takes strings: reaching the member read its key up to the closing quote.
error_code readKey(simdjson::simdjson_result<ondemand::field>& field, std::string_view& key)
{
    if (const auto error = field.error()) return error;
    const char* const raw = field.value_unsafe().key().raw();
    for (std::size_t i = 0; i < 32; ++i) {
        if (raw[i] == '"') {
            key = std::string_view(raw, i);
            return simdjson::SUCCESS;
        }
        if (raw[i] == '\\') break;
    }
    return field.unescaped_key().get(key);
}

// The walk both readers share, over simdjson's on-demand values: a value's kind decides, scalars
// become `Value` here, numbers through the reader's `number` and containers through its
// readArray/readObject (the reader derives from the walk, so the calls are resolved at compile time).
template <class Walker, class Value> class OnDemandWalk {
public:
    // Reads a document (the root) or a value inside it; both offer the same interface. Values are
    // returned rather than assigned so that each is constructed once, in place; after an error
    // the result is null and error() says why.
    template <typename Source> Value read(Source& source, int depth)
    {
        auto& reader = static_cast<Walker&>(*this);
        ondemand::json_type type;
        if (failed(source.type().get(type))) return {};
        switch (type) {
        case ondemand::json_type::array:
            return reader.readArray(source, depth + 1);
        case ondemand::json_type::object:
            return reader.readObject(source, depth + 1);
        case ondemand::json_type::number: {
            double number;
            if (failed(readNumber(source, number))) return {};
            return reader.number(number);
        }
        case ondemand::json_type::string: {
            std::string_view text;
            if (failed(readString(source, text))) return {};
            return Value(text);
        }
        case ondemand::json_type::boolean: {
            bool flag;
            if (failed(readFlag(source, flag))) return {};
            return Value(flag);
        }
        case ondemand::json_type::null:
            failed(readNull(source));
            return {};
        }
        failed(simdjson::TAPE_ERROR);
        return {};
    }

    error_code error() const { return error_; }

protected:
    bool failed(error_code error)
    {
        if (error && !error_) error_ = error;
        return error != simdjson::SUCCESS;
    }

    error_code error_ = simdjson::SUCCESS;
};

// Turns simdjson's on-demand walk into a tree. Children are gathered on one stack per kind and
// moved into an exactly sized container when their parent closes, so containers never regrow.
class Reader : public OnDemandWalk<Reader, JSONValue> {
    friend class OnDemandWalk<Reader, JSONValue>;

public:
    // Empties the stacks (a failed read leaves a partial tree) and frees them when one long
    // container made them big, so that a thread does not keep that memory.
    void reset()
    {
        constexpr std::size_t keptCapacity = 4096;
        error_ = simdjson::SUCCESS;
        elements_.clear();
        members_.clear();
        if (elements_.capacity() > keptCapacity) std::vector<JSONValue>().swap(elements_);
        if (members_.capacity() > keptCapacity) std::vector<JSONValue::Member>().swap(members_);
    }

private:
    static JSONValue number(double number) { return JSONValue(number); }

    template <typename Source> JSONValue readArray(Source& source, int depth)
    {
        ondemand::array array;
        if (depth > JSONValue::maximumDepth ? failed(tooDeep) : failed(source.get_array().get(array))) return {};
        const std::size_t base = elements_.size();
        for (auto element : array) {
            ondemand::value value;
            if (failed(element.get(value))) return {};
            // A temporary first: reading a child pushes onto the same stack and may move it.
            elements_.push_back(read(value, depth));
            if (error_) return {};
        }
        const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(base);
        JSONValue::Array elements(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
        elements_.erase(first, elements_.end());
        return JSONValue(std::move(elements));
    }

    template <typename Source> JSONValue readObject(Source& source, int depth)
    {
        ondemand::object object;
        if (depth > JSONValue::maximumDepth ? failed(tooDeep) : failed(source.get_object().get(object))) return {};
        const std::size_t base = members_.size();
        for (auto field : object) {
            std::string_view key;
            ondemand::value value;
            if (failed(readKey(field, key)) || failed(field.value().get(value))) return {};
            // The key is copied before the value is read: reading reuses simdjson's buffers.
            std::string ownKey(key);
            JSONValue child = read(value, depth);
            if (error_) return {};
            members_.emplace_back(std::move(ownKey), std::move(child));
        }
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
        std::vector<JSONValue::Member> members(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
        members_.erase(first, members_.end());
        return JSONValue(JSONValue::Object::fromMembers(std::move(members)));
    }

    std::vector<JSONValue> elements_;
    std::vector<JSONValue::Member> members_;
};

// The same walk straight into AnyValue: numbers, literals and depth as Reader reads them.
class AnyReader : public OnDemandWalk<AnyReader, AnyValue> {
    friend class OnDemandWalk<AnyReader, AnyValue>;

public:
    explicit AnyReader(const AnyJSONForm& form) : form_(form) {}

    // The object hook's failure, when that ended the read.
    const std::optional<JSONError>& refused() const { return refused_; }

private:
    AnyValue number(double number) const
    {
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= form_.largestInteger)
            return AnyValue(static_cast<std::int64_t>(number));
        return AnyValue(number);
    }

    template <typename Source> AnyValue readArray(Source& source, int depth)
    {
        ondemand::array array;
        if (depth > JSONValue::maximumDepth ? failed(tooDeep) : failed(source.get_array().get(array))) return {};
        AnyValue::Array elements;
        for (auto element : array) {
            ondemand::value value;
            if (failed(element.get(value))) return {};
            elements.push_back(read(value, depth));
            if (error_) return {};
        }
        return AnyValue(std::move(elements));
    }

    template <typename Source> AnyValue readObject(Source& source, int depth)
    {
        ondemand::object object;
        if (depth > JSONValue::maximumDepth ? failed(tooDeep) : failed(source.get_object().get(object))) return {};
        AnyValue::Map members;
        for (auto field : object) {
            std::string_view key;
            ondemand::value value;
            if (failed(readKey(field, key)) || failed(field.value().get(value))) return {};
            // The key is copied before the value is read: reading reuses simdjson's buffers.
            std::string ownKey(key);
            AnyValue child = read(value, depth);
            if (error_) return {};
            // Keys mostly come in order: the hint makes each insertion constant time then.
            members.insert_or_assign(members.end(), std::move(ownKey), std::move(child));
        }
        if (!form_.object) return AnyValue(std::move(members));
        auto replaced = form_.object(members);
        if (!replaced) {
            refused_ = std::move(replaced.error());
            failed(simdjson::INCORRECT_TYPE);
            return {};
        }
        if (*replaced) return std::move(**replaced);
        return AnyValue(std::move(members));
    }

    const AnyJSONForm& form_;
    std::optional<JSONError> refused_;
};

// A reader's state kept per thread, so that parsing many small documents allocates nothing but the
// values. Documents above the cap get their own buffers, which are freed afterwards.
constexpr std::size_t retainedCapacity = 256 << 10;

struct ParseBuffers {
    ondemand::parser parser;
    Reader reader;
    std::unique_ptr<char[]> text;
    std::size_t capacity = 0;

    // The text copied into a buffer with the padding simdjson reads past the end.
    simdjson::padded_string_view padded(std::string_view source)
    {
        const std::size_t needed = source.size() + simdjson::SIMDJSON_PADDING;
        if (needed > capacity) {
            text = std::make_unique_for_overwrite<char[]>(needed);
            capacity = needed;
        }
        std::memcpy(text.get(), source.data(), source.size());
        std::memset(text.get() + source.size(), ' ', simdjson::SIMDJSON_PADDING);
        return simdjson::padded_string_view(text.get(), source.size(), needed);
    }
};

JSONError readError(error_code code)
{
    if (code == tooDeep) return {fmt::format("JSON nested deeper than {} levels", JSONValue::maximumDepth)};
    return {simdjson::error_message(code)};
}

static_assert(JSONValue::parsePadding >= simdjson::SIMDJSON_PADDING);

std::expected<JSONValue, JSONError> parseWith(ParseBuffers& buffers, simdjson::padded_string_view text)
{
    ondemand::document document;
    if (auto error = buffers.parser.iterate(text).get(document))
        return std::unexpected(readError(error));
    JSONValue value = buffers.reader.read(document, 0);
    const auto error = buffers.reader.error();
    buffers.reader.reset();
    if (error) return std::unexpected(readError(error));
    // The reader stops after the first value; anything but white space after it is an error.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return std::unexpected(readError(simdjson::TRAILING_CONTENT));
    return value;
}

// Whether a byte inside a string must be escaped.
constexpr std::array<bool, 256> needsEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

} // namespace

template <class Buffer> void BasicJSONWriter<Buffer>::append(std::string_view text)
{
    if (out_.size() + text.size() > mark_) [[unlikely]]
        mark_ = listener_->beforeAppend(text.size());
    if constexpr (std::is_same_v<Buffer, std::string>)
        out_.append(text);
    else
        out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(text.data()),
                    reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
}

template <class Buffer> void BasicJSONWriter<Buffer>::append(char c)
{
    if (out_.size() + 1 > mark_) [[unlikely]]
        mark_ = listener_->beforeAppend(1);
    out_.push_back(static_cast<typename Buffer::value_type>(c));
}

template <class Buffer> void BasicJSONWriter<Buffer>::newLine(std::size_t depth)
{
    if (!pretty_) return;
    append('\n');
    for (std::size_t i = 0; i < depth; ++i) append("  ");
}

template <class Buffer> void BasicJSONWriter<Buffer>::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (filled_.empty()) return;
    if (filled_.back()) append(',');
    filled_.back() = true;
    newLine(filled_.size());
}

template <class Buffer> void BasicJSONWriter<Buffer>::open(char bracket)
{
    beforeValue();
    append(bracket);
    filled_.push_back(false);
}

template <class Buffer> void BasicJSONWriter<Buffer>::close(char bracket)
{
    const bool filled = !filled_.empty() && filled_.back();
    if (!filled_.empty()) filled_.pop_back();
    if (filled) newLine(filled_.size());
    append(bracket);
}

template <class Buffer> void BasicJSONWriter<Buffer>::key(std::string_view name)
{
    beforeValue();
    writeString(name);
    append(pretty_ ? ": " : ":");
    afterKey_ = true;
}

template <class Buffer> void BasicJSONWriter<Buffer>::null()
{
    beforeValue();
    append("null");
}

template <class Buffer> void BasicJSONWriter<Buffer>::boolean(bool flag)
{
    beforeValue();
    append(flag ? "true" : "false");
}

template <class Buffer> void BasicJSONWriter<Buffer>::number(double number)
{
    beforeValue();
    if (!std::isfinite(number)) {
        ok_ = false;
        return;
    }
    std::array<char, 32> buffer;
    char* end;
    // Whole numbers below 2^53 are exact as int64; -0 becomes 0 on the way.
    if (std::fabs(number) < 9007199254740992.0 && std::trunc(number) == number) {
        end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<std::int64_t>(number)).ptr;
    } else {
        end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number).ptr;
        // A shortest form of digits only would read as an integer; the exponent form keeps it
        // visibly floating-point.
        const bool digitsOnly =
            std::all_of(buffer.data(), end, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
        if (digitsOnly)
            end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific).ptr;
    }
    append(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

template <class Buffer> void BasicJSONWriter<Buffer>::string(std::string_view text)
{
    beforeValue();
    writeString(text);
}

// Whether any of the eight bytes must be escaped (below 0x20, '"' or '\\'), tested a word at a time:
// text is mostly long runs with nothing to escape. The tests are exact for the word as a whole.
inline bool wordNeedsEscape(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto hasZero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    return ((word - ones * 0x20) & ~word & highs) != 0 || hasZero(word ^ (ones * '"')) || hasZero(word ^ (ones * '\\'));
}

#if defined(__x86_64__)
namespace {

// How many leading bytes of the text need no escape, 32 at a time, on processors that have AVX2;
// sets nonASCII when one of them is 0x80 or above.
__attribute__((target("avx2"))) std::size_t plainPrefix32(const char* text, std::size_t size, bool& nonASCII)
{
    const __m256i below = _mm256_set1_epi8(0x1F);
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    __m256i high = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, below), below);
        const __m256i special = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash));
        const __m256i stop = _mm256_or_si256(control, special);
        if (!_mm256_testz_si256(stop, stop)) break;
        high = _mm256_or_si256(high, bytes);
    }
    nonASCII |= _mm256_movemask_epi8(high) != 0;
    return i;
}

bool hasAVX2()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}

} // namespace
#endif

template <class Buffer> void BasicJSONWriter<Buffer>::writeString(std::string_view text)
{
    append('"');
    bool nonASCII = false;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Whole words that need nothing are skipped; the bytes of any other word are looked at one by one.
        std::uint64_t highBits = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time where the baseline instruction set allows: long message texts are
        // most of a checkpoint, and this scan is most of writing them.
        {
#if defined(__x86_64__)
            if (hasAVX2()) i += plainPrefix32(text.data() + i, text.size() - i, nonASCII);
#endif
            const __m128i below = _mm_set1_epi8(0x1F);
            const __m128i quote = _mm_set1_epi8('"');
            const __m128i backslash = _mm_set1_epi8('\\');
            int highMask = 0;
            while (i + 16 <= text.size()) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
                const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, below), below);
                const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
                if (_mm_movemask_epi8(_mm_or_si128(control, special)) != 0) break;
                highMask |= _mm_movemask_epi8(bytes);
                i += 16;
            }
            nonASCII |= highMask != 0;
        }
#endif
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (wordNeedsEscape(word)) break;
            highBits |= word;
            i += 8;
        }
        nonASCII |= (highBits & 0x8080808080808080) != 0;
        if (i >= text.size()) break;
        const auto byte = static_cast<unsigned char>(text[i]);
        nonASCII |= byte >= 0x80;
        if (!needsEscape[byte]) continue;
        append(text.substr(runStart, i - runStart));
        runStart = i + 1;
        switch (byte) {
        case '"':
            append("\\\"");
            break;
        case '\\':
            append("\\\\");
            break;
        case '\b':
            append("\\b");
            break;
        case '\f':
            append("\\f");
            break;
        case '\n':
            append("\\n");
            break;
        case '\r':
            append("\\r");
            break;
        case '\t':
            append("\\t");
            break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
            append(std::string_view(escape, sizeof escape));
        }
        }
    }
    append(text.substr(runStart));
    append('"');
    if (nonASCII && !simdjson::validate_utf8(text)) ok_ = false;
}

template <class Buffer> void BasicJSONWriter<Buffer>::value(const JSONValue& value)
{
    if (!ok_) return;
    switch (value.kind()) {
    case JSONValue::Kind::Null:
        return null();
    case JSONValue::Kind::Bool:
        return boolean(*value.boolValue());
    case JSONValue::Kind::Number:
        return number(*value.doubleValue());
    case JSONValue::Kind::String:
        return string(*value.stringValue());
    case JSONValue::Kind::Array:
        beginArray();
        for (const auto& element : *value.arrayValue()) {
            this->value(element);
            if (!ok_) return;
        }
        return endArray();
    case JSONValue::Kind::Object:
        beginObject();
        // Members are kept sorted by key bytes, so they come out in order as they are.
        for (const auto& [name, member] : *value.objectValue()) {
            key(name);
            this->value(member);
            if (!ok_) return;
        }
        return endObject();
    }
}

template class BasicJSONWriter<std::string>;
template class BasicJSONWriter<Bytes>;

std::expected<JSONValue, JSONError> JSONValue::parse(std::string_view text)
{
    if (text.size() > retainedCapacity) {
        ParseBuffers buffers;
        return parseWith(buffers, buffers.padded(text));
    }
    thread_local ParseBuffers buffers;
    return parseWith(buffers, buffers.padded(text));
}

std::expected<JSONValue, JSONError> JSONValue::parsePadded(std::string_view text)
{
    const simdjson::padded_string_view padded(text.data(), text.size(), text.size() + parsePadding);
    if (text.size() > retainedCapacity) {
        ParseBuffers buffers;
        return parseWith(buffers, padded);
    }
    thread_local ParseBuffers buffers;
    return parseWith(buffers, padded);
}

struct JSONParser::Buffers : ParseBuffers {};

JSONParser::JSONParser() : buffers_(std::make_unique<Buffers>()) {}
JSONParser::~JSONParser() = default;

std::expected<JSONValue, JSONError> JSONParser::parsePadded(std::string_view text)
{
    return parseWith(*buffers_, simdjson::padded_string_view(text.data(), text.size(), text.size() + JSONValue::parsePadding));
}

// The cursor's place: the value it is at, inside a container of `depth` (the depth JSONValue's
// reader counts), and whether that value was taken yet. A failure is final.
struct JSONCursor::State {
    explicit State(Reader& reader) : reader(reader) {}

    Reader& reader;
    ondemand::value* current = nullptr;
    int depth = 0;
    bool taken = true;
    bool failed = false;

    bool fail()
    {
        failed = true;
        return false;
    }

    // Takes the value at the cursor; false when there is none to take.
    bool take()
    {
        if (failed || taken) return fail();
        taken = true;
        return true;
    }

    bool succeeded(error_code error) { return error == simdjson::SUCCESS || fail(); }

    // The members of an object at `depth`, the cursor at each one's value in turn, as the tree
    // reader walks them; afterwards the cursor is back where it was.
    bool walkMembers(ondemand::object& object, int memberDepth, const std::function<bool(std::string_view)>& member)
    {
        ondemand::value* const outer = current;
        const int outerDepth = depth;
        bool read = true;
        for (auto field : object) {
            std::string_view key;
            ondemand::value value;
            if (readKey(field, key) || field.value().get(value)) {
                read = false;
                break;
            }
            current = &value;
            depth = memberDepth;
            taken = false;
            if (!member(key) || !taken || failed) {
                read = false;
                break;
            }
        }
        current = outer;
        depth = outerDepth;
        taken = true;
        return read || fail();
    }
};

std::optional<JSONValue::Kind> JSONCursor::kind()
{
    if (state_.failed || state_.taken) return std::nullopt;
    ondemand::json_type type;
    if (!state_.succeeded(state_.current->type().get(type))) return std::nullopt;
    switch (type) {
    case ondemand::json_type::array:
        return JSONValue::Kind::Array;
    case ondemand::json_type::object:
        return JSONValue::Kind::Object;
    case ondemand::json_type::number:
        return JSONValue::Kind::Number;
    case ondemand::json_type::string:
        return JSONValue::Kind::String;
    case ondemand::json_type::boolean:
        return JSONValue::Kind::Bool;
    case ondemand::json_type::null:
        return JSONValue::Kind::Null;
    }
    state_.fail();
    return std::nullopt;
}

bool JSONCursor::string(std::string& text)
{
    std::string_view read;
    if (!state_.take() || !state_.succeeded(readString(*state_.current, read))) return false;
    text.assign(read);
    return true;
}

std::optional<double> JSONCursor::number()
{
    double read;
    if (!state_.take() || !state_.succeeded(readNumber(*state_.current, read))) return std::nullopt;
    return read;
}

std::optional<bool> JSONCursor::boolean()
{
    bool read;
    if (!state_.take() || !state_.succeeded(readFlag(*state_.current, read))) return std::nullopt;
    return read;
}

bool JSONCursor::null() { return state_.take() && state_.succeeded(readNull(*state_.current)); }

std::optional<JSONValue> JSONCursor::value()
{
    if (!state_.take()) return std::nullopt;
    JSONValue read = state_.reader.read(*state_.current, state_.depth);
    if (!state_.succeeded(state_.reader.error())) return std::nullopt;
    return read;
}

bool JSONCursor::object(const std::function<bool(std::string_view key)>& member)
{
    if (!state_.take()) return false;
    const int depth = state_.depth + 1;
    ondemand::object object;
    if (!state_.succeeded(depth > JSONValue::maximumDepth ? tooDeep : state_.current->get_object().get(object))) return false;
    return state_.walkMembers(object, depth, member);
}

bool JSONCursor::array(const std::function<bool()>& element)
{
    if (!state_.take()) return false;
    const int depth = state_.depth + 1;
    ondemand::array array;
    if (!state_.succeeded(depth > JSONValue::maximumDepth ? tooDeep : state_.current->get_array().get(array))) return false;
    ondemand::value* const outer = state_.current;
    const int outerDepth = state_.depth;
    bool read = true;
    for (auto item : array) {
        ondemand::value value;
        if (item.get(value)) {
            read = false;
            break;
        }
        state_.current = &value;
        state_.depth = depth;
        state_.taken = false;
        if (!element() || !state_.taken || state_.failed) {
            read = false;
            break;
        }
    }
    state_.current = outer;
    state_.depth = outerDepth;
    state_.taken = true;
    return read || state_.fail();
}

bool JSONParser::readObject(std::string_view text, const std::function<bool(std::string_view key, JSONCursor& cursor)>& member)
{
    ParseBuffers& buffers = *buffers_;
    // The top object as JSONValue's reader reads a document's: its type, then the object at depth 1.
    ondemand::document document;
    ondemand::json_type type;
    ondemand::object object;
    if (buffers.parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.size() + JSONValue::parsePadding))
            .get(document) ||
        document.type().get(type) || type != ondemand::json_type::object || document.get_object().get(object))
        return false;
    JSONCursor::State state(buffers.reader);
    JSONCursor cursor(state);
    const bool read = state.walkMembers(object, 1, [&](std::string_view key) { return member(key, cursor); });
    buffers.reader.reset();
    return read && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

std::expected<AnyValue, JSONError> parseAnyJSON(std::string_view text, const AnyJSONForm& form)
{
    const auto read = [&](ParseBuffers& buffers) -> std::expected<AnyValue, JSONError> {
        ondemand::document document;
        if (auto error = buffers.parser.iterate(buffers.padded(text)).get(document)) return std::unexpected(readError(error));
        AnyReader reader(form);
        AnyValue value = reader.read(document, 0);
        if (reader.refused()) return std::unexpected(*reader.refused());
        if (reader.error()) return std::unexpected(readError(reader.error()));
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return std::unexpected(readError(simdjson::TRAILING_CONTENT));
        return value;
    };
    if (text.size() > retainedCapacity) {
        ParseBuffers buffers;
        return read(buffers);
    }
    thread_local ParseBuffers buffers;
    return read(buffers);
}

std::expected<JSONValue, JSONError> JSONValue::parse(const Bytes& bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<std::string, JSONError> JSONValue::write(bool pretty) const
{
    std::string text;
    JSONWriter writer(text, pretty);
    writer.value(*this);
    if (!writer.ok()) return std::unexpected(JSONError{"a number is not finite or a text is not UTF-8"});
    return text;
}

std::string JSONValue::jsonString(bool pretty) const
{
    auto text = write(pretty);
    return text ? std::move(*text) : std::string("null");
}

} // namespace DesktopCore
