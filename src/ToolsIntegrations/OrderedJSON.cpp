// Parsing, building and writing the order-keeping JSON of tool-server messages.

#include "ToolsIntegrations/OrderedJSON.h"

#include "DesktopCore/UnicodeText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <locale.h>

namespace ToolsIntegrations {

namespace {

// Reads JSON text into immutable value nodes, converts them to and from the shared JSONValue, and
// writes them back as compact text. Input passes a UTF-8 check first, then a recursive-descent
// parser walks the bytes once, carrying a nesting depth and reporting failures as byte offsets.
// Null has no node at all, so the accessors look at the storage pointer before the variant inside
// it. Equality and hashing both go through the compact writer, so a change to how numbers or
// strings are written also changes which values count as equal.
void appendUTF8(std::string& out, std::uint32_t scalar)
{
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        // U+20AC takes this branch: the top four bits give E2, the middle six 82 and the low six
        // AC.
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

// Numbers read the same whatever locale the application set.
double readCNumber(const std::string& run, bool& complete)
{
    // The locale is created on the first call and kept for the life of the process, so later calls
    // pay nothing for it.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = ::strtod_l(run.c_str(), &end, cLocale);
    // The whole run must be consumed. For "1-2" strtod stops after the 1, end falls short of the
    // run's end, and the caller rejects the text.
    complete = !run.empty() && end == run.c_str() + run.size();
    return value;
}

// Recursive descent over a borrowed view, so the text must outlive the parser. Each parse method
// starts at the first byte of its construct and, on success, leaves position_ just past the last
// one. position_ never passes the end of the text, which keeps the substr calls in range. An
// instance is good for one document, since nothing resets the position.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::expected<OrderedJSON, OrderedJSON::ParseError> parseDocument()
    {
        skipWhitespace();
        auto value = parseValue(0);
        if (!value) return value;
        skipWhitespace();
        // One value has to fill the text: "1 2" reads the 1, skips the space and fails at offset
        // 2.
        if (position_ != text_.size()) return fail(position_);
        return value;
    }

private:
    using Result = std::expected<OrderedJSON, OrderedJSON::ParseError>;

    static std::unexpected<OrderedJSON::ParseError> fail(std::size_t offset)
    {
        return std::unexpected(OrderedJSON::ParseError{static_cast<std::int64_t>(offset)});
    }

    bool atEnd() const { return position_ >= text_.size(); }
    // Needs a preceding atEnd() check, as it reads the byte without testing the range.
    char current() const { return text_[position_]; }

    void skipWhitespace()
    {
        while (!atEnd()) {
            const char c = current();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++position_;
        }
    }

    Result parseValue(int depth)
    {
        // The outermost value has depth 0 and each array or object adds one. With the limit of
        // 511, 512 nested arrays still parse, while a value inside the innermost one is refused
        // before the stack grows further.
        if (depth > OrderedJSON::maximumDepth) return fail(position_);
        if (atEnd()) return fail(position_);
        switch (current()) {
        case '"': {
            auto text = parseString();
            if (!text) return std::unexpected(text.error());
            return OrderedJSON(std::move(*text));
        }
        case '[': return parseArray(depth);
        case '{': return parseObject(depth);
        case 't': return parseLiteral("true", OrderedJSON(true));
        case 'f': return parseLiteral("false", OrderedJSON(false));
        case 'n': return parseLiteral("null", OrderedJSON());
        // Everything that starts no other kind of value lands here, stray punctuation included.
        // parseNumber then collects an empty run and fails at that byte.
        default: return parseNumber();
        }
    }

    Result parseLiteral(std::string_view literal, OrderedJSON value)
    {
        // A cut-off or misspelt literal fails at its first letter. Extra letters, as in "truex",
        // are left for the caller, which finds no comma, bracket or end of text there.
        if (text_.substr(position_, literal.size()) != literal) return fail(position_);
        position_ += literal.size();
        return value;
    }

    // Collects the longest run of characters that can occur in a number and lets strtod judge its
    // form. "1.5e3" becomes 1500; a malformed run is reported at its start, not at the character
    // that spoils it.
    Result parseNumber()
    {
        const std::size_t start = position_;
        while (!atEnd()) {
            const char c = current();
            const bool numeric = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
            if (!numeric) break;
            ++position_;
        }
        std::string run(text_.substr(start, position_ - start));
        // strtod skips leading whitespace and would read "+-1"; the run holds neither once the
        // leading plus is checked.
        bool complete = false;
        double value = 0;
        if (!run.empty() && !(run[0] == '+' && run.size() > 1 && (run[1] == '+' || run[1] == '-')))
            value = readCNumber(run, complete);
        if (!complete) return fail(start);
        return OrderedJSON(value);
    }

    Result parseArray(int depth)
    {
        ++position_;
        skipWhitespace();
        OrderedJSON::Array elements;
        if (!atEnd() && current() == ']') {
            ++position_;
            return OrderedJSON(std::move(elements));
        }
        while (true) {
            skipWhitespace();
            // After a comma a value is required, so "[1,]" fails at offset 3: the closing bracket
            // is read as a number with no digits.
            auto element = parseValue(depth + 1);
            if (!element) return element;
            elements.push_back(std::move(*element));
            skipWhitespace();
            if (atEnd()) return fail(position_);
            if (current() == ',') {
                ++position_;
                continue;
            }
            if (current() == ']') {
                ++position_;
                return OrderedJSON(std::move(elements));
            }
            return fail(position_);
        }
    }

    Result parseObject(int depth)
    {
        ++position_;
        skipWhitespace();
        OrderedJSON::Object members;
        if (!atEnd() && current() == '}') {
            ++position_;
            return OrderedJSON::object(std::move(members));
        }
        while (true) {
            skipWhitespace();
            // This check also runs after a comma, so a closing brace there is an error and not the
            // end of the object.
            if (atEnd() || current() != '"') return fail(position_);
            auto name = parseString();
            if (!name) return std::unexpected(name.error());
            skipWhitespace();
            if (atEnd() || current() != ':') return fail(position_);
            ++position_;
            skipWhitespace();
            auto value = parseValue(depth + 1);
            if (!value) return value;
            bool replaced = false;
            // Looks through the members read so far, so the cost grows with the square of the
            // member count. {"a":1,"b":2,"a":3} ends up as a=3, b=2. This keeps names unique in
            // parsed objects, which object() does not do for built ones.
            for (auto& member : members) {
                if (member.first == *name) {
                    member.second = std::move(*value);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) members.emplace_back(std::move(*name), std::move(*value));
            skipWhitespace();
            if (atEnd()) return fail(position_);
            if (current() == ',') {
                ++position_;
                continue;
            }
            if (current() == '}') {
                ++position_;
                return OrderedJSON::object(std::move(members));
            }
            return fail(position_);
        }
    }

    std::optional<std::uint32_t> readHex4(std::size_t at) const
    {
        // The range test comes first, so a text that ends inside the four digits gives no value
        // instead of a read past the end.
        if (at + 4 > text_.size()) return std::nullopt;
        std::uint32_t unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = text_[i];
            // Moves the digits read so far up by one hex place: "0041" goes through 0, 0, 4 and
            // ends as 0x41.
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return unit;
    }

    // Copies plain stretches in one piece and decodes only the escapes between them. runStart
    // marks the first byte not yet copied, so it must be moved on after every escape. Looking for
    // quotes and backslashes byte by byte works because parse() has already checked the UTF-8,
    // where bytes of multi-byte characters are all 0x80 or above.
    std::expected<std::string, OrderedJSON::ParseError> parseString()
    {
        ++position_;
        std::string out;
        std::size_t runStart = position_;
        while (true) {
            if (atEnd()) return fail(text_.size());
            const auto byte = static_cast<unsigned char>(current());
            if (byte == '"') {
                out.append(text_.substr(runStart, position_ - runStart));
                ++position_;
                return out;
            }
            // Raw control characters, line breaks and tabs among them, have to be written as
            // escapes inside a string.
            if (byte < 0x20) return fail(position_);
            if (byte != '\\') {
                ++position_;
                continue;
            }
            out.append(text_.substr(runStart, position_ - runStart));
            ++position_;
            if (atEnd()) return fail(text_.size());
            const char escape = current();
            ++position_;
            switch (escape) {
            case '"': out.push_back('"'); break;
            case '/': out.push_back('/'); break;
            case '\\': out.push_back('\\'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                auto unit = readHex4(position_);
                if (!unit) return fail(position_);
                position_ += 4;
                if (*unit >= 0xD800 && *unit <= 0xDBFF && position_ + 1 < text_.size() && text_[position_] == '\\'
                    && text_[position_ + 1] == 'u') {
                    auto low = readHex4(position_ + 2);
                    if (!low) return fail(position_ + 2);
                    position_ += 6;
                    if (*low >= 0xDC00 && *low <= 0xDFFF) {
                        appendUTF8(out, 0x10000 + (*unit - 0xD800) * 0x400 + (*low - 0xDC00));
                        break;
                    }
                    appendUTF8(out, 0xFFFD);
                    unit = low;
                }
                // Surrogates have no UTF-8 form, so one left alone is replaced and the result
                // stays valid UTF-8.
                appendUTF8(out, (*unit >= 0xD800 && *unit <= 0xDFFF) ? 0xFFFD : *unit);
                break;
            }
            // position_ is already past the escape letter; stepping back one reports the letter
            // itself.
            default: return fail(position_ - 1);
            }
            runStart = position_;
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

std::string OrderedJSON::ParseError::errorDescription() const
{
    return "Invalid JSON at offset " + std::to_string(offset) + ".";
}

OrderedJSON OrderedJSON::object(Object members)
{
    // Stores the members as given, in their order and with repeated names kept. Lookup and
    // jsonValue() then let the last one count.
    return OrderedJSON(std::make_shared<const Storage>(std::in_place_type<Object>, std::move(members)));
}

OrderedJSON::Kind OrderedJSON::kind() const
{
    if (!storage_) return Kind::Null;
    // Works only while the first five Kind values stand in the same order as the alternatives of
    // Storage. Null comes last in the enum because it has no alternative.
    return static_cast<Kind>(storage_->index());
}

// Like the other accessors, returns null for a value of another kind. The pointer leads into the
// shared node and stays valid as long as some OrderedJSON holds that node.
const bool* OrderedJSON::boolValue() const
{
    return storage_ ? std::get_if<bool>(storage_.get()) : nullptr;
}

const double* OrderedJSON::numberValue() const
{
    return storage_ ? std::get_if<double>(storage_.get()) : nullptr;
}

const std::string* OrderedJSON::stringValue() const
{
    return storage_ ? std::get_if<std::string>(storage_.get()) : nullptr;
}

const OrderedJSON::Array* OrderedJSON::arrayValue() const
{
    return storage_ ? std::get_if<Array>(storage_.get()) : nullptr;
}

const OrderedJSON::Object* OrderedJSON::objectValue() const
{
    return storage_ ? std::get_if<Object>(storage_.get()) : nullptr;
}

const OrderedJSON* OrderedJSON::operator[](std::string_view key) const
{
    const Object* members = objectValue();
    if (!members) return nullptr;
    // Searches from the back so that the last of several equal names is found, in agreement with
    // jsonValue().
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

OrderedJSON OrderedJSON::fromJSONValue(const DesktopCore::JSONValue& value)
{
    using K = DesktopCore::JSONValue::Kind;
    switch (value.kind()) {
    case K::Null: return OrderedJSON();
    case K::Bool: return OrderedJSON(*value.boolValue());
    case K::Number: return OrderedJSON(*value.doubleValue());
    case K::String: return OrderedJSON(*value.stringValue());
    case K::Array: {
        Array elements;
        for (const auto& element : *value.arrayValue()) elements.push_back(fromJSONValue(element));
        return OrderedJSON(std::move(elements));
    }
    case K::Object: {
        // The shared object is already sorted by key bytes, which is code-point order.
        Object members;
        for (const auto& [key, member] : *value.objectValue()) members.emplace_back(key, fromJSONValue(member));
        return object(std::move(members));
    }
    }
    return OrderedJSON();
}

DesktopCore::JSONValue OrderedJSON::jsonValue() const
{
    switch (kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return *boolValue();
    case Kind::Number: return *numberValue();
    case Kind::String: return *stringValue();
    case Kind::Array: {
        DesktopCore::JSONValue::Array elements;
        for (const auto& element : *arrayValue()) elements.push_back(element.jsonValue());
        return elements;
    }
    case Kind::Object: {
        DesktopCore::JSONValue::Object members;
        // Assigning over an earlier entry is what makes the last duplicate win.
        for (const auto& [key, member] : *objectValue()) members.insertOrAssign(key, member.jsonValue());
        return members;
    }
    }
    return nullptr;
}

std::expected<OrderedJSON, OrderedJSON::ParseError> OrderedJSON::parse(std::string_view text)
{
    // Bad UTF-8 is reported at offset 0 wherever the bad byte stands, because the check only
    // answers yes or no.
    if (!DesktopCore::isValidUTF8(text)) return std::unexpected(OrderedJSON::ParseError{0});
    return Parser(text).parseDocument();
}

// Appends to the caller's text without clearing it, so nested values write into one buffer instead
// of building and joining strings of their own.
void OrderedJSON::appendSerialized(std::string& out) const
{
    switch (kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += *boolValue() ? "true" : "false"; return;
    case Kind::Number: out += jsonNumberText(*numberValue()); return;
    case Kind::String: appendJSONQuotedText(out, *stringValue()); return;
    case Kind::Array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : *arrayValue()) {
            if (!first) out.push_back(',');
            first = false;
            element.appendSerialized(out);
        }
        out.push_back(']');
        return;
    }
    case Kind::Object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : *objectValue()) {
            if (!first) out.push_back(',');
            first = false;
            appendJSONQuotedText(out, key);
            out.push_back(':');
            member.appendSerialized(out);
        }
        out.push_back('}');
        return;
    }
    }
}

std::string OrderedJSON::serialized() const
{
    std::string out;
    appendSerialized(out);
    return out;
}

bool operator==(const OrderedJSON& a, const OrderedJSON& b)
{
    // A shortcut that cannot disagree with the comparison below, since one node always writes the
    // same text. It spares writing out both values when copies are compared.
    if (a.storage_ == b.storage_) return true; // the same shared node, or both null
    return a.serialized() == b.serialized();
}

std::size_t OrderedJSON::hash() const
{
    return std::hash<std::string>{}(serialized());
}

std::string jsonNumberText(double value)
{
    if (!std::isfinite(value)) return "null";
    // Catches minus zero as well, which compares equal to 0 and would otherwise reach the digit
    // code with its sign.
    if (value == 0) return "0";
    const double magnitude = std::fabs(value);
    if (std::trunc(value) == value && magnitude < 1e21) {
        char buffer[400];
        // Below 2^53 the value fits a long long exactly. Larger whole numbers up to 1e21 may not
        // fit, so they are printed by %.0f, which gives 1e20 as a 1 and twenty zeros.
        if (magnitude < 9007199254740992.0) {
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
        } else {
            std::snprintf(buffer, sizeof buffer, "%.0f", value);
        }
        return buffer;
    }
    // Shortest digits that read back exactly, as d.ddde±x.
    char buffer[64];
    // Works on the magnitude; the sign is put in front later. 0.00025 comes back as "2.5e-04",
    // from which the digits "25" and the exponent -4 are taken.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    if (error != std::errc()) return "null";
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t ePosition = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, ePosition)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(scientific.data() + ePosition + 1 + (scientific[ePosition + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    std::string out = value < 0 ? "-" : "";
    if (exponent >= -6 && exponent <= -1) {
        out += "0.";
        // For 0.00025 the exponent -4 gives three zeros after the point, then the digits 25.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent >= 0 && magnitude < 1e21) {
        // The number of digits before the point: 123.456 has the digits 123456 and exponent 2, so
        // three go in front.
        const auto whole = static_cast<std::size_t>(exponent + 1);
        if (digits.size() <= whole) digits.append(whole - digits.size() + 1, '0');
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
    } else {
        // Very small and very large magnitudes keep an exponent, without its leading zero:
        // "1.5e-07" becomes 1.5e-7 and 1e21 becomes 1e+21.
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

} // namespace ToolsIntegrations
