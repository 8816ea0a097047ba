// Reading JSON text into a JSONValue (simdjson) and writing it back (our own writer).
#include "DesktopCore/JSONValue.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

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

// Turns simdjson's on-demand walk into a tree. Children are gathered on one stack per kind and
// moved into an exactly sized container when their parent closes, so containers never regrow.
class Reader {
public:
    // Reads a document (the root) or a value inside it; both offer the same interface. Values are
    // returned rather than assigned so that each is constructed once, in place; after an error
    // the result is null and error() says why.
    template <typename Source> JSONValue read(Source& source, int depth)
    {
        ondemand::json_type type;
        if (failed(source.type().get(type))) return {};
        switch (type) {
        case ondemand::json_type::array:
            return readArray(source, depth + 1);
        case ondemand::json_type::object:
            return readObject(source, depth + 1);
        case ondemand::json_type::number: {
            // Every number as a double: integers beyond 64 bits become the nearest double too.
            // The token is taken before the value is consumed: afterwards it names the next one.
            const std::string_view token = rawToken(source);
            double number;
            if (failed(source.get_double().get(number))) return {};
            // simdjson 3.0.1 counts leading zeros as significant digits and misrounds numbers
            // with more than 19 digits on a slower path; a correct conversion replaces its answer.
            if (significantDigitsMayExceed19(token) && failed(convertLongNumber(token, number))) return {};
            return JSONValue(number);
        }
        case ondemand::json_type::string: {
            std::string_view text;
            if (failed(source.get_string().get(text))) return {};
            return JSONValue(text);
        }
        case ondemand::json_type::boolean: {
            // simdjson 3.0.1 accepts "falsee" or "true1" as a whole document; the token must be
            // the literal alone.
            const std::string_view token = rawToken(source);
            bool flag;
            if (failed(source.get_bool().get(flag))) return {};
            if (token != (flag ? "true" : "false")) failed(flag ? simdjson::T_ATOM_ERROR : simdjson::F_ATOM_ERROR);
            return JSONValue(flag);
        }
        case ondemand::json_type::null: {
            const std::string_view token = rawToken(source);
            bool isNull;
            if (failed(source.is_null().get(isNull))) return {};
            if (!isNull || token != "null") failed(simdjson::N_ATOM_ERROR);
            return {};
        }
        }
        failed(simdjson::TAPE_ERROR);
        return {};
    }

    error_code error() const { return error_; }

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
    bool failed(error_code error)
    {
        if (error && !error_) error_ = error;
        return error != simdjson::SUCCESS;
    }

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
            if (failed(field.unescaped_key().get(key)) || failed(field.value().get(value))) return {};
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

    error_code error_ = simdjson::SUCCESS;
    std::vector<JSONValue> elements_;
    std::vector<JSONValue::Member> members_;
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

std::expected<JSONValue, JSONError> parseWith(ParseBuffers& buffers, std::string_view text)
{
    ondemand::document document;
    if (auto error = buffers.parser.iterate(buffers.padded(text)).get(document))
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

class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    std::string& text() { return out_; }

    bool write(const JSONValue& value, int indent)
    {
        switch (value.kind()) {
        case JSONValue::Kind::Null:
            out_ += "null";
            return true;
        case JSONValue::Kind::Bool:
            out_ += *value.boolValue() ? "true" : "false";
            return true;
        case JSONValue::Kind::Number:
            return writeNumber(*value.doubleValue());
        case JSONValue::Kind::String:
            return writeString(*value.stringValue());
        case JSONValue::Kind::Array:
            return writeArray(*value.arrayValue(), indent);
        case JSONValue::Kind::Object:
            return writeObject(*value.objectValue(), indent);
        }
        return false;
    }

private:
    bool writeNumber(double number)
    {
        if (!std::isfinite(number)) return false;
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
                end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific)
                          .ptr;
        }
        out_.append(buffer.data(), end);
        return true;
    }

    bool writeString(std::string_view text)
    {
        out_ += '"';
        bool nonASCII = false;
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            nonASCII |= byte >= 0x80;
            if (!needsEscape[byte]) continue;
            out_.append(text.data() + runStart, i - runStart);
            runStart = i + 1;
            switch (byte) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                out_.append(escape, sizeof escape);
            }
            }
        }
        out_.append(text.data() + runStart, text.size() - runStart);
        out_ += '"';
        return !nonASCII || simdjson::validate_utf8(text);
    }

    bool writeArray(const JSONValue::Array& elements, int indent)
    {
        if (elements.empty()) {
            out_ += "[]";
            return true;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : elements) {
            if (!first) out_ += ',';
            first = false;
            newLine(indent + 1);
            if (!write(element, indent + 1)) return false;
        }
        newLine(indent);
        out_ += ']';
        return true;
    }

    bool writeObject(const JSONValue::Object& object, int indent)
    {
        if (object.empty()) {
            out_ += "{}";
            return true;
        }
        out_ += '{';
        bool first = true;
        // Members are kept sorted by key bytes, so they come out in order as they are.
        for (const auto& [key, value] : object) {
            if (!first) out_ += ',';
            first = false;
            newLine(indent + 1);
            if (!writeString(key)) return false;
            out_ += pretty_ ? ": " : ":";
            if (!write(value, indent + 1)) return false;
        }
        newLine(indent);
        out_ += '}';
        return true;
    }

    void newLine(int indent)
    {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
    }

    bool pretty_;
    std::string out_;
};

} // namespace

std::expected<JSONValue, JSONError> JSONValue::parse(std::string_view text)
{
    if (text.size() > retainedCapacity) {
        ParseBuffers buffers;
        return parseWith(buffers, text);
    }
    thread_local ParseBuffers buffers;
    return parseWith(buffers, text);
}

std::expected<JSONValue, JSONError> JSONValue::parse(const Bytes& bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<std::string, JSONError> JSONValue::write(bool pretty) const
{
    Writer writer(pretty);
    if (!writer.write(*this, 0)) return std::unexpected(JSONError{"a number is not finite or a text is not UTF-8"});
    return std::move(writer.text());
}

std::string JSONValue::jsonString(bool pretty) const
{
    auto text = write(pretty);
    return text ? std::move(*text) : std::string("null");
}

} // namespace DesktopCore
