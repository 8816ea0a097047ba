/*
 * Checks a JSON value type, its text parser and a streaming writer against each other. Most tests
 * loop over a local table of inputs and expected results, turn each value into text or each text
 * into a value, and compare. Three stricter references back them: the standard library's number
 * reader, a byte-by-byte escaper and a std::map. Doubles are compared by bit pattern where the
 * sign of zero matters, because == treats 0.0 and -0.0 as equal. The random tests use fixed seeds,
 * and the parser tests also cover buffers and per-thread state that carry over from one parse to
 * the next.
 */
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/JSONWriter.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <type_traits>
#include <unordered_set>

using namespace DesktopCore;

using TestSupport::parsedJSON;

namespace {

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// Up to this magnitude each whole number has a double of its own. 2^53 + 1 is the first that has
// none, so the number tests probe both sides of this value.
constexpr double twoTo53 = 9007199254740992.0;

// Construction must never pick the Boolean case for pointers or numbers, and characters are refused.
static_assert(!std::is_constructible_v<JSONValue, const int*>);
static_assert(!std::is_constructible_v<JSONValue, char>);

// Wraps the inner text in that many arrays, so nested(2) gives "[[1]]". The depth must not be
// negative: the cast to size_t would turn -1 into a huge length.
std::string nested(int depth, std::string_view inner = "1")
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
}

} // namespace

// Each row is built by implicit conversion from a C++ literal, so the table pins which constructor
// overload resolution picks as well as the kind that results.
TEST(JSONValueTests, ConstructionPicksTheCase)
{
    struct Case {
        JSONValue value;
        JSONValue::Kind kind;
    };
    const std::vector<Case> cases = {
        {JSONValue(), JSONValue::Kind::Null},
        {nullptr, JSONValue::Kind::Null},
        {true, JSONValue::Kind::Bool},
        {"text", JSONValue::Kind::String},
        {std::string("text"), JSONValue::Kind::String},
        {std::string_view("text"), JSONValue::Kind::String},
        {0, JSONValue::Kind::Number},
        {std::uint64_t(18446744073709551615ULL), JSONValue::Kind::Number},
        {std::int8_t(-3), JSONValue::Kind::Number},
        {2.5f, JSONValue::Kind::Number},
        {JSONValue::array({1, "x"}), JSONValue::Kind::Array},
        {JSONValue::object({}), JSONValue::Kind::Object},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.kind(), c.kind) << c.value.jsonString();
    // The largest 64-bit unsigned integer, 2^64 - 1, has no double of its own. Construction rounds
    // it to the nearest one, 2^64, which is why the expected number ends in 616 and not 615.
    EXPECT_EQ(JSONValue(std::uint64_t(18446744073709551615ULL)).doubleValue(), 18446744073709551616.0);
}

// Works in both directions: the number must give exactly this text, and the text must read back as
// the same number. A whole number written as 3.0 in the source has no fraction in its text.
TEST(JSONValueTests, WritesNumbers)
{
    struct Case {
        double number;
        std::string text;
    };
    const std::vector<Case> cases = {
        {3, "3"},
        {3.0, "3"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {twoTo53 - 1, "9007199254740991"},
        {-(twoTo53 - 1), "-9007199254740991"},
        // From 2^53 on a whole number is written in floating-point form, never as bare digits.
        {twoTo53, "9.007199254740992e+15"},
        {-twoTo53, "-9.007199254740992e+15"},
        {1e20, "1e+20"},
        {1e300, "1e+300"},
        {-1.5e-7, "-1.5e-07"},
        {0.1, "0.1"},
        {123456.789, "123456.789"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONValue(c.number).jsonString(), c.text) << c.number;
        const auto reread = parsedJSON(c.text).doubleValue();
        ASSERT_TRUE(reread.has_value());
        // Compares with ==, which the negative zero row depends on: -0.0 is written as "0" and
        // reads back as 0.0, equal in value but not in bits.
        EXPECT_EQ(*reread, c.number) << c.text;
    }
}

// Draws random bit patterns instead of random numbers, so all exponents turn up about equally
// often, very small and very large ones included.
TEST(JSONValueTests, EveryFiniteDoubleReadsBackBitForBit)
{
    // The generator's sequence is fixed by the standard, so the same seed gives the same numbers
    // on every run and a failure can be repeated.
    std::mt19937_64 random(20250131);
    int checked = 0;
    while (checked < 20000) {
        const double number = std::bit_cast<double>(random());
        // Infinities and NaN have no JSON form, and negative zero loses its sign in writing, so
        // none of them could pass the bit comparison. Skipped draws are not counted, so the loop
        // still ends with 20000 numbers checked.
        if (!std::isfinite(number) || number == 0) continue;
        const auto text = JSONValue(number).jsonString();
        const auto reread = parsedJSON(text).doubleValue();
        ASSERT_TRUE(reread.has_value()) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*reread), std::bit_cast<std::uint64_t>(number)) << text;
        ++checked;
    }
}

namespace {

// What a correct reader makes of the text: the nearest double.
double correctlyRounded(const std::string& text)
{
    double number = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
    // On a number out of range from_chars reports an error and leaves the result untouched, so
    // callers may pass only texts whose value fits a double. The check on the end pointer catches
    // text that was read only in part.
    EXPECT_EQ(status, std::errc()) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return number;
}

// The assertions here leave only this helper, not the test that called it. A caller that loops has
// to look at HasFatalFailure itself if it wants to stop.
void expectReadsAsCorrectReader(const std::string& text)
{
    // Kept as bits so that "-0" read as 0.0 counts as a mismatch.
    const std::uint64_t expected = std::bit_cast<std::uint64_t>(correctlyRounded(text));
    // At the top level and inside containers, where the reader takes different paths.
    for (const std::string& document : {text, "[" + text + "]", "{\"n\": " + text + " }", "[1, " + text + "\n,2]"}) {
        const auto value = JSONValue::parse(document);
        ASSERT_TRUE(value.has_value()) << document;
        // Finds the number again in whichever document was parsed. "[x]" has one element, so index
        // 0; "[1, x\n,2]" has three, so index 1; the object holds it under "n"; otherwise the
        // value is the number itself. The pointer leads into value and is good only while value
        // lives.
        const JSONValue* number = value->arrayValue()    ? (*value)[value->arrayValue()->size() == 1 ? 0 : 1]
                                  : value->objectValue() ? (*value)["n"]
                                                         : &*value;
        ASSERT_NE(number, nullptr) << document;
        ASSERT_TRUE(number->doubleValue().has_value()) << document;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*number->doubleValue()), expected) << document;
    }
}

} // namespace

// Has three parts: texts picked by hand, texts beyond a double's range, and random texts. The
// first and last are held against from_chars; the middle one states its results, since from_chars
// reports such texts as errors.
TEST(JSONValueTests, ReadsDecimalsAsACorrectReaderDoes)
{
    // Long fractions after a zero whole part were once misread by orders of magnitude.
    const std::vector<std::string> known = {
        "0.4148525388853933633875004743957551",
        "0.100000000000000005551",
        "0.1000000000000000055511151231257827021181583404541015625",
        "-0.000000000000000000000000123456789012345678901234",
        "0.00000000000000000000000000000000000000001",
        "0.0000000000000000000000000000000000000000000000000000000000000000000000001e-250",
        "0.00000000000000000001e310",
        "00000000000000000000",
        "123456789012345678901234567890.123456789",
        "1234567890123456789",
        "12345678901234567890",
        "9007199254740993",
        "0.1",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
    };
    for (const auto& text : known) {
        // JSON allows no further digit after a leading zero, so a row of bare zeros must be
        // refused even though from_chars would take it. Rows such as "0.000..." begin with "0."
        // and go on to the comparison.
        if (text.starts_with("00")) {
            EXPECT_FALSE(JSONValue::parse(text).has_value()) << text;
            continue;
        }
        expectReadsAsCorrectReader(text);
    }

    // Beyond a double's range: tiny numbers become zero of their sign, huge ones are refused.
    const std::vector<std::pair<std::string, double>> tiny = {
        {"1e-400", 0.0},
        {"0.00000000000000000000001e-400", 0.0},
        {"-0.000000000000000000000000001e-400", -0.0},
        {"-1234567890123456789012345e-400", -0.0},
    };
    for (const auto& [text, zero] : tiny) {
        const auto value = JSONValue::parse(text);
        ASSERT_TRUE(value.has_value()) << text;
        // Only the bits tell the two zeros apart; with == a reader that dropped the minus sign of
        // "-1234567890123456789012345e-400" would pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*value->doubleValue()), std::bit_cast<std::uint64_t>(zero)) << text;
    }
    // The first text has 23 digits before the exponent, so it stands for about 1.2e322, while the
    // largest double is about 1.8e308. The second shows that a tiny fraction does not rescue an
    // exponent that is too large.
    for (const std::string text : {"12345678901234567890123e300", "0.00000000000000000000001e400"})
        EXPECT_FALSE(JSONValue::parse(text).has_value()) << text;

    std::mt19937_64 random(4148525388);
    // Makes a run of random digits. The first one is drawn from 1 to 9 when the run is a whole
    // part, because "012" is not valid JSON; a fraction may start with zero. The generator is
    // captured by reference so that every call moves the shared sequence on.
    const auto digits = [&](int count, bool nonZeroFirst) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>('0' + (i == 0 && nonZeroFirst ? 1 + random() % 9 : random() % 10));
        return text;
    };
    // The ranges keep each text within a double's reach, as the comparison needs. At most 25 whole
    // digits with an exponent of 199 stays below 1e224. At the small end 29 zeros, 40 digits and
    // an exponent of -199 reach down to about 1e-268. Wider ranges could make from_chars report an
    // error.
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        // A zero whole part half the time, otherwise up to 25 digits.
        text += random() % 2 ? "0" : digits(1 + static_cast<int>(random() % 25), true);
        if (random() % 4 != 0) {
            // Leading zeros after the point, then digits: short and long fractions alike.
            text += "." + std::string(random() % 8 == 0 ? random() % 30 : 0, '0') +
                    digits(1 + static_cast<int>(random() % 40), false);
        }
        if (random() % 3 == 0)
            text += (random() % 2 ? "e" : "E") + std::string(random() % 2 ? "-" : "+") +
                    std::to_string(random() % 200);
        expectReadsAsCorrectReader(text);
        // Stops at the first bad text, since the assertion in the helper has returned only from
        // the helper and the loop would go on.
        if (HasFatalFailure()) return;
    }
}

// One bad part spoils the whole document: [1, "ok", NaN] is written as null, not as [1,"ok",null].
// The text alone therefore cannot tell a real null from a failure, and write() is the call that
// reports it by returning no value.
TEST(JSONValueTests, UnwritableValuesBecomeNull)
{
    const std::vector<JSONValue> cases = {
        JSONValue(quietNaN),
        JSONValue(-infinity),
        JSONValue::array({1, "ok", quietNaN}),
        JSONValue::object({{"a", JSONValue::object({{"b", JSONValue::array({infinity})}})}}),
        JSONValue("\xff text"),
        // Past the first whole words, where runs of plain bytes are skipped a word at a time.
        JSONValue("sixteen clean by\xff"),
        JSONValue("eight ok" "\xc3"),
        JSONValue::object({{"\xc3", 1}}),
    };
    for (const auto& value : cases) {
        EXPECT_EQ(value.jsonString(), "null");
        EXPECT_EQ(value.jsonString(true), "null");
        EXPECT_FALSE(value.write().has_value());
    }
}

namespace {

// A record with its own JSON reading and writing; it remembers what its reader was handed.
struct Reading {
    JSONValue level;
    // The complete value given to fromJSON, kept so that a test can see what decoding passed in.
    // toJSON leaves it out.
    JSONValue seen;

    // Accepts null as a valid record, so that null put in place of an unwritable value shows up in
    // seen and not as an error. Any other value needs a numeric "level"; {"level":"high"} has one
    // that is no number and gives the error "no level".
    static std::expected<Reading, JSONError> fromJSON(const JSONValue& value)
    {
        if (value.isNull()) return Reading{nullptr, value};
        const auto* level = value["level"];
        if (!level || !level->doubleValue()) return std::unexpected(JSONError{"no level"});
        return Reading{*level, value};
    }
    JSONValue toJSON() const { return JSONValue::object({{"level", level}}); }
};

} // namespace

// Shows that decode hands the reader what the written text would say. A NaN in one member makes
// the whole record arrive as null, even when the other members are fine.
TEST(JSONValueTests, RecordsGoThroughTheWrittenText)
{
    struct Case {
        const char* name;
        JSONValue value;
        // What the record's reader is handed; none when it refuses the value.
        std::optional<JSONValue> seen;
    };
    const Case cases[] = {
        {"a plain record", JSONValue::object({{"level", 2.5}}), JSONValue::object({{"level", 2.5}})},
        {"an unwritable number reads as null", JSONValue::object({{"level", quietNaN}}), JSONValue(nullptr)},
        {"text that is not UTF-8 reads as null", JSONValue::object({{"level", 1}, {"note", "\xff"}}),
         JSONValue(nullptr)},
        {"the reader's own refusal", JSONValue::object({{"level", "high"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = c.value.decode<Reading>();
        // Must hold before the branch below: reading the record of a failed result, or the error
        // of a good one, is undefined behaviour.
        ASSERT_EQ(decoded.has_value(), c.seen.has_value());
        if (c.seen)
            EXPECT_EQ(decoded->seen, *c.seen);
        else
            EXPECT_EQ(decoded.error(), JSONError{"no level"});
    }

    // The second member is the record's seen field, which toJSON does not write, so the text holds
    // "level" alone. The negative zero comes out as 0, as it does for a plain number.
    const auto encoded = JSONValue::fromEncoding(Reading{JSONValue(-0.0), nullptr});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->jsonString(), R"({"level":0})");
    // Unlike decoding, encoding reports what cannot be written instead of standing in null.
    EXPECT_FALSE(JSONValue::fromEncoding(Reading{JSONValue(infinity), nullptr}).has_value());
}

TEST(JSONValueTests, WritesKeysSortedAtEveryLevel)
{
    const auto value = JSONValue::object({
        {"b", 1},
        {"a", JSONValue::object({{"d", true}, {"c", nullptr}})},
    });
    EXPECT_EQ(value.jsonString(), R"({"a":{"c":null,"d":true},"b":1})");
    // The pretty form indents by two spaces per level, puts one space after the colon and ends
    // without a line break.
    EXPECT_EQ(value.jsonString(true), "{\n  \"a\": {\n    \"c\": null,\n    \"d\": true\n  },\n  \"b\": 1\n}");

    // Byte order: upper case before lower case, a prefix before its extensions, non-ASCII last.
    const auto keys = JSONValue::object({{"é", 1}, {"b", 2}, {"aa", 3}, {"a", 4}, {"B", 5}, {"", 6}});
    // In UTF-8 "é" starts with the byte 0xC3, above all of ASCII, so it follows "b". The order
    // holds only if bytes are compared as unsigned; as signed chars 0xC3 would be negative and
    // come first.
    EXPECT_EQ(keys.jsonString(), R"({"":6,"B":5,"a":4,"aa":3,"b":2,"é":1})");

    // Empty containers stay "[]" and "{}" in the pretty form, with no line break between the
    // brackets.
    EXPECT_EQ(JSONValue::array({JSONValue::array({}), JSONValue::object({})}).jsonString(true), "[\n  [],\n  {}\n]");
}

TEST(JSONValueTests, WritesStringEscapes)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"a/b", R"("a/b")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"é 😀", "\"é 😀\""},
        // Escapes at each place within and after whole words of plain bytes.
        {"0123456\"89abcdef\\", R"("0123456\"89abcdef\\")"},
        {"01234567\n9abcdefg\x1f", R"("01234567\n9abcdefg\u001f")"},
        {"plain words of text then é and a\ttab", "\"plain words of text then é and a\\ttab\""},
        // Escapes at the edges of sixteen-byte blocks, and after two plain blocks.
        {"0123456789abcde\"0123456789abcdef\n", R"("0123456789abcde\"0123456789abcdef\n")"},
        {"0123456789abcdef0123456789abcdef\\tail", R"("0123456789abcdef0123456789abcdef\\tail")"},
        {"0123456789abcdefé123456789abcdef\x1f", "\"0123456789abcdefé123456789abcdef\\u001f\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONValue(c.text).jsonString(), c.json);
        EXPECT_EQ(*parsedJSON(c.json).stringValue(), c.text) << c.json;
    }
    EXPECT_EQ(JSONValue::object({{"a\"/", 1}}).jsonString(), R"({"a\"/":1})");
}

// The writer skips plain runs 8, 16 and 32 bytes at a time and the reader takes strings without
// escapes straight from the text: one byte of every kind at every place of plain texts of many
// lengths is written as a byte-by-byte escaper writes it, and reads back, or fails when not UTF-8.
TEST(JSONValueTests, WritesAndReadsEveryKindOfByteAtEveryPlace)
{
    // The slow reference for the writer's output. It knows the short escape for newline but not
    // those for tab, carriage return, backspace or form feed, which the writer also shortens.
    // Adding one of these to the special bytes below needs a branch here first.
    const auto escaped = [](std::string_view text) {
        std::string json = "\"";
        for (const char c : text) {
            // Where char is signed, 0xC3 would be negative and pass the test for being below 0x20,
            // so the first byte of "é" would be escaped. The unsigned copy also keeps the hex
            // digit indexes within 0 to 15.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') json += "\\\"";
            else if (c == '\\') json += "\\\\";
            else if (c == '\n') json += "\\n";
            else if (byte < 0x20) json += std::string("\\u00") + "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 0xF];
            else json += c;
        }
        return json + "\"";
    };
    // Covers a quote, a backslash, a newline, a control byte without a short escape, a valid
    // two-byte character and a byte that never occurs in UTF-8.
    for (const std::string_view special : {"\"", "\\", "\n", "\x01", "\xc3\xa9", "\xff"}) {
        // The lengths sit at and next to multiples of 8, 16 and 32, where a run of whole blocks
        // ends and the leftover bytes are handled.
        for (std::size_t length : {1, 7, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100}) {
            for (std::size_t place = 0; place < length; ++place) {
                std::string text(length, 'a');
                // Swaps one 'a' for the special text. For the two-byte character the result is one
                // byte longer than length, so it also shifts what follows against the block edges.
                text.replace(place, 1, special);
                SCOPED_TRACE(::testing::Message() << "length " << length << ", place " << place << ", byte "
                                                  << static_cast<int>(static_cast<unsigned char>(special[0])));
                std::string json;
                JSONWriter writer(json);
                writer.string(text);
                // Only the failure is checked here; whatever the writer left in the buffer is not
                // looked at or parsed.
                if (special == "\xff") {
                    EXPECT_FALSE(writer.ok());
                    continue;
                }
                ASSERT_TRUE(writer.ok());
                EXPECT_EQ(json, escaped(text));
                // The same string is read twice, once followed by a comma and once by the closing
                // bracket, so both ways a string can end inside an array are covered.
                const auto read = JSONValue::parse("[" + json + "," + json + "]");
                ASSERT_TRUE(read.has_value()) << read.error().message;
                EXPECT_EQ(*(*read)[0]->stringValue(), text);
                EXPECT_EQ(*(*read)[1]->stringValue(), text);
            }
        }
    }
}

// The streaming writer must give JSONValue::write's text byte for byte, into either buffer.
TEST(JSONWriterTests, WritesWhatTheValueWrites)
{
    const std::vector<JSONValue> cases = {
        JSONValue(),
        JSONValue(false),
        JSONValue(-0.0),
        JSONValue(0.1),
        JSONValue(1e300),
        JSONValue(twoTo53),
        JSONValue("line\n\"quoted\" \x01 é 😀"),
        JSONValue::array({}),
        JSONValue::object({}),
        JSONValue::array({1, JSONValue::array({JSONValue::object({})}), "x", nullptr}),
        JSONValue::object({{"é", 1}, {"b", JSONValue::object({{"d", true}, {"c", JSONValue::array({2, 3})}})}, {"", "e"}}),
    };
    for (const auto& value : cases) {
        for (const bool pretty : {false, true}) {
            std::string text;
            JSONWriter writer(text, pretty);
            writer.value(value);
            EXPECT_TRUE(writer.ok());
            EXPECT_EQ(text, value.jsonString(pretty));
            // Starts with four bytes already in place, so a writer that cleared its buffer or
            // wrote from the front would be noticed.
            Bytes bytes = bytesOf("kept");
            JSONBytesWriter bytesWriter(bytes, pretty);
            bytesWriter.value(value);
            EXPECT_EQ(stringOf(bytes), "kept" + value.jsonString(pretty)) << "appended after what was there";
        }
    }
}

// Drives the writer by hand. The caller gives only keys, values and matching begin and end calls;
// commas, colons and indentation come from the writer. The keys are passed in sorted order here
// because the expected text, written from a value, has them sorted.
TEST(JSONWriterTests, BuildsContainersMemberByMember)
{
    const auto expected = JSONValue::object({{"a", JSONValue::array({1.5, JSONValue::object({}), JSONValue::array({})})},
                                             {"b", nullptr},
                                             {"c", JSONValue::object({{"d", "x"}})}});
    for (const bool pretty : {false, true}) {
        std::string text;
        JSONWriter writer(text, pretty);
        writer.beginObject();
        writer.key("a");
        writer.beginArray();
        writer.number(1.5);
        // An empty object followed by an empty array checks that closing a container with nothing
        // in it still leaves the outer array expecting a comma before its next element.
        writer.beginObject();
        writer.endObject();
        writer.beginArray();
        writer.endArray();
        writer.endArray();
        writer.key("b");
        writer.null();
        writer.key("c");
        writer.beginObject();
        writer.key("d");
        writer.string("x");
        writer.endObject();
        writer.endObject();
        EXPECT_TRUE(writer.ok());
        EXPECT_EQ(text, expected.jsonString(pretty));
    }
}

TEST(JSONWriterTests, FailsWhereTheValueCannotBeWritten)
{
    struct Case {
        std::string name;
        std::function<void(JSONWriter&)> write;
    };
    // Some texts are split into two literals because a \x escape takes in all hex digits that
    // follow it. Written in one piece, "\xff456789abcdef" would be a single oversized escape.
    const std::vector<Case> cases = {
        {"NaN", [](JSONWriter& w) { w.number(quietNaN); }},
        {"infinity in an array", [](JSONWriter& w) { w.value(JSONValue::array({1, -infinity})); }},
        {"text that is not UTF-8", [](JSONWriter& w) { w.string("\xff"); }},
        // A bad byte inside a block of plain text that is skipped whole.
        {"long text with a bad byte in its first block", [](JSONWriter& w) { w.string("abc\xff" "456789abcdef0123456789"); }},
        {"long text with a cut sequence in its second block",
         [](JSONWriter& w) { w.string("0123456789abcdef0123\xc3" "56789abcdef\n"); }},
        {"a key that is not UTF-8",
         [](JSONWriter& w) {
             w.beginObject();
             // The calls carry on after the bad key. The writer has to put up with them, and the
             // failure has to last, since ok() is asked only after endObject.
             w.key("\xc3");
             w.null();
             w.endObject();
         }},
    };
    for (const auto& c : cases) {
        std::string text;
        JSONWriter writer(text);
        c.write(writer);
        EXPECT_FALSE(writer.ok()) << c.name;
    }
}

// The fraction is cut towards zero, so -2.9 gives -2 and not -3. The range is half open: -2^63
// fits and is returned, while 2^63 is one more than the largest 64-bit integer and gives nothing.
// Strings and Booleans are not converted.
TEST(JSONValueTests, IntegerView)
{
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> integer;
    };
    const std::vector<Case> cases = {
        {2.9, 2},
        {-2.9, -2},
        {-0.0, 0},
        {twoTo53 + 2, 9007199254740994},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775808.0, std::nullopt},
        {1e19, std::nullopt},
        {quietNaN, std::nullopt},
        {infinity, std::nullopt},
        {"5", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.intValue(), c.integer) << c.value.jsonString();
}

TEST(JSONValueTests, AccessorsAnswerOnlyForTheirOwnCase)
{
    const auto number = JSONValue(1);
    EXPECT_EQ(number.boolValue(), std::nullopt);
    EXPECT_EQ(number.stringValue(), nullptr);
    EXPECT_EQ(number.arrayValue(), nullptr);
    EXPECT_EQ(number.objectValue(), nullptr);
    EXPECT_FALSE(number.isNull());
    EXPECT_EQ(JSONValue("1").doubleValue(), std::nullopt);
    // The optional is compared with false, not tested for truth, because an optional that holds
    // false and an empty one are different answers.
    EXPECT_EQ(JSONValue(false).boolValue(), false);

    const auto array = JSONValue::array({10, 20});
    // A lookup that does not fit gives a null pointer instead of an error: a key on an array, an
    // index on an object, or an index that is negative or past the end.
    EXPECT_EQ(array["a"], nullptr);
    EXPECT_EQ(array[-1], nullptr);
    EXPECT_EQ(array[2], nullptr);
    ASSERT_NE(array[1], nullptr);
    EXPECT_EQ(array[1]->intValue(), 20);

    const auto object = JSONValue::object({{"present", nullptr}});
    EXPECT_EQ(object[0], nullptr);
    EXPECT_EQ(object["absent"], nullptr);
    // A member whose value is null is still present. The lookup gives a pointer to a null value,
    // whereas "absent" gives a null pointer, so callers must check the pointer before isNull.
    ASSERT_NE(object["present"], nullptr);
    EXPECT_TRUE(object["present"]->isNull());
    EXPECT_EQ(JSONValue::object({})["present"], nullptr);
    EXPECT_EQ(JSONValue("text")["present"], nullptr);
}

TEST(JSONValueTests, LaterDuplicateKeyWins)
{
    const auto literal = JSONValue::object({{"a", 1}, {"b", 0}, {"a", 2}});
    EXPECT_EQ(literal.objectValue()->size(), 2u);
    EXPECT_EQ(literal["a"]->intValue(), 2);

    const auto read = parsedJSON(R"({"a":1,"b":0,"a":2,"a":3})");
    EXPECT_EQ(read.objectValue()->size(), 2u);
    EXPECT_EQ(read["a"]->intValue(), 3);
    EXPECT_EQ(read.jsonString(), R"({"a":3,"b":0})");

    // Small and large objects are ordered by different sorts; both keep the latest duplicate.
    for (const std::size_t count : {3u, 16u, 17u, 40u}) {
        std::vector<JSONValue::Member> members;
        // Fills in descending order with repeated keys. For a count of 3 the divisor is 2, so the
        // keys come as k0, k1, k0 with values 2, 1, 0, and k0 must end up with 0. The condition
        // tests before it decrements, which lets the unsigned index stop at zero without wrapping.
        for (std::size_t i = count; i-- > 0;) members.emplace_back("k" + std::to_string(i % (count / 2 + 1)), static_cast<int>(i));
        const auto object = JSONValue::Object::fromMembers(members);
        // The reference result: assignment overwrites, so the last value for a key stays, and the
        // map walks its keys in byte order, with "k10" before "k2".
        std::map<std::string, int> latest;
        for (const auto& [key, value] : members) latest[key] = static_cast<int>(*value.intValue());
        // Equal sizes are required before the loop, which moves the map's iterator along with the
        // object and would otherwise run past the map's end.
        ASSERT_EQ(object.size(), latest.size()) << count;
        auto expected = latest.begin();
        for (const auto& [key, value] : object) {
            EXPECT_EQ(key, expected->first) << count;
            EXPECT_EQ(value.intValue(), expected->second) << count << " " << key;
            ++expected;
        }
    }
}

TEST(JSONValueTests, ObjectEditsKeepMembersSorted)
{
    JSONValue value = JSONValue::object({{"m", 1}});
    // Refers to the object inside value, not to a copy, so each edit below shows in value's own
    // text.
    auto& object = *value.objectValue();
    object.insertOrAssign("z", 2);
    object.insertOrAssign("a", 3);
    object.insertOrAssign("m", 4);
    EXPECT_EQ(value.jsonString(), R"({"a":3,"m":4,"z":2})");
    EXPECT_TRUE(object.erase("m"));
    // The result says whether a member was removed, so erasing the same key again gives false.
    EXPECT_FALSE(object.erase("m"));
    *value["a"] = "changed";
    EXPECT_EQ(value.jsonString(), R"({"a":"changed","z":2})");
    EXPECT_TRUE(object.contains("z"));
    EXPECT_FALSE(object.contains("m"));
}

TEST(JSONValueTests, ParsesAnyTopLevelValue)
{
    struct Case {
        std::string text;
        JSONValue value;
    };
    const std::vector<Case> cases = {
        {"42", 42},
        {" \n\t42\r\n", 42},
        {"-0", -0.0},
        {"1.5e3", 1500},
        {R"("lone")", "lone"},
        {"true", true},
        {"null", nullptr},
        {R"("\u00e9\ud83d\ude00\/")", "é😀/"},
        // Integers beyond 64 bits are read as the nearest double, not refused.
        {"100000000000000000000", 1e20},
        {"-123456789012345678901234567890", -1.2345678901234568e29},
        {"18446744073709551616", 18446744073709551616.0},
        {R"({"a":[1,{"b":null}],"c":"d"})",
         JSONValue::object({{"a", JSONValue::array({1, JSONValue::object({{"b", nullptr}})})}, {"c", "d"}})},
        {R"({"k\u00e9y":{"in\"ner":"v\n"},"k2":[{"\/":1}]})",
         JSONValue::object({{"kéy", JSONValue::object({{"in\"ner", "v\n"}})},
                            {"k2", JSONValue::array({JSONValue::object({{"/", 1}})})}})},
        {"[]", JSONValue::array({})},
        {"{}", JSONValue::object({})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsedJSON(c.text), c.value) << c.text;
    // Parsing also takes raw bytes, and must give the same tree as it would for text.
    const auto bytes = JSONValue::parse(bytesOf(R"({"k":[true]})"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, JSONValue::object({{"k", JSONValue::array({true})}}));
}

TEST(JSONValueTests, RefusesMalformedText)
{
    // The very deep rows must come back as ordinary errors: a parser that recursed without a limit
    // could run out of stack on 100000 open brackets.
    const std::vector<std::string> cases = {
        "",
        "   ",
        "garbage",
        "nul",
        "truex",
        "42 x",
        "[1,2] 3",
        "{\"a\":1}}",
        "[1,]",
        "[1 2]",
        "{\"a\" 1}",
        "{a:1}",
        "'single'",
        "01",
        "1.",
        "-",
        "1e400",
        "\"unterminated",
        "\"\xff\"",
        "\"\xc3\"",
        R"("\udc00")",
        R"("\ud800")",
        "\"tab\there\"",
        // A literal with anything glued to it is not that literal, alone or inside a container.
        "nulll",
        "nullx",
        "null1",
        "falsee",
        "false1",
        "falsex",
        "truee",
        "true1",
        "[nulll]",
        "[falsee, 1]",
        "{\"a\":true1}",
        nested(JSONValue::maximumDepth + 1),
        nested(100000),
        std::string(100000, '{'),
    };
    for (const auto& text : cases) {
        const auto value = JSONValue::parse(text);
        if (value) {
            // Cut to 40 characters, since some of these texts are 100000 characters or longer.
            ADD_FAILURE() << "accepted: " << text.substr(0, 40);
        } else {
            EXPECT_FALSE(value.error().message.empty());
        }
    }
    // The limit itself is allowed and one level more is not. An object counts as a level just like
    // an array, so inside {"a":...} only maximumDepth - 1 arrays fit.
    EXPECT_TRUE(JSONValue::parse(nested(JSONValue::maximumDepth)).has_value());
    EXPECT_TRUE(JSONValue::parse(R"({"a":)" + nested(JSONValue::maximumDepth - 1) + "}").has_value());
    EXPECT_FALSE(JSONValue::parse(R"({"a":)" + nested(JSONValue::maximumDepth) + "}").has_value());
}

TEST(JSONValueTests, ParsesLargeTextOnItsOwnBuffers)
{
    // Above the size whose buffers a thread keeps, parsing takes another path.
    std::string text = "[";
    // Each item takes 11 bytes and a comma, so the text comes to about 2.4 million bytes. The \n
    // escape in every string means that none can be taken over unchanged from the text.
    for (int i = 0; i < 200000; ++i)
        text += i == 0 ? "\"item/é\\n\"" : ",\"item/é\\n\"";
    text += "]";
    const auto value = parsedJSON(text);
    ASSERT_NE(value.arrayValue(), nullptr);
    EXPECT_EQ(value.arrayValue()->size(), 200000u);
    EXPECT_EQ(*value[199999]->stringValue(), "item/é\n");
    // A small document right after the large one checks that the other path leaves the usual one
    // in working order.
    EXPECT_EQ(parsedJSON("[1]"), JSONValue::array({1}));
}

// One parser for many documents, large and small, good and bad: each reads as JSONValue::parse
// reads it, whatever came before.
TEST(JSONValueTests, AParserKeepsItsBuffersAcrossDocuments)
{
    std::string large = "[";
    for (int i = 0; i < 100000; ++i)
        large += i == 0 ? "\"item/é\\n\"" : ",\"item/é\\n\"";
    large += "]";
    // Good and bad documents alternate on purpose: small ones follow large ones, and good ones
    // follow texts that break off in the middle of a container.
    const std::string documents[] = {large, "[1,2]", "{\"a\":", large.substr(0, large.size() / 2), "\"x\"", large,
                                     "[1] 2", "{}"};
    // Lives outside the loop so that its buffers and any leftovers carry over; a new parser for
    // each document would test nothing of this.
    JSONParser parser;
    for (const auto& text : documents) {
        SCOPED_TRACE(text.substr(0, 20));
        std::string padded = text;
        // parsePadded gets a view of the text alone, but bytes beyond its end must be readable.
        // Filling them with '}' makes a slip visible: if the padding were read as content, "[1,2]"
        // would have trailing text and be refused.
        padded.append(JSONValue::parsePadding, '}');
        const auto read = parser.parsePadded(std::string_view(padded).substr(0, text.size()));
        const auto expected = JSONValue::parse(text);
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (read) {
            EXPECT_EQ(*read, *expected);
        } else {
            EXPECT_EQ(read.error().message, expected.error().message);
        }
    }
}

TEST(JSONValueTests, ThreadsParseSideBySide)
{
    // Each thread keeps its own reader state; shared state would mix up the trees.
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, so no lock is needed. The vector has its full
    // size before the first thread starts and must not grow while they run.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes, and is gone,
        // while the threads still run.
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 300; ++i) {
                const auto expected =
                    JSONValue::object({{"thread", t}, {"i", i}, {"items", JSONValue::array({t, "x", i})}});
                const auto value = JSONValue::parse(expected.jsonString());
                if (!value || *value != expected) ++mismatches[static_cast<std::size_t>(t)];
                // A failed parse in between must leave nothing behind for the next one.
                if (JSONValue::parse(R"([1,{"a":)").has_value()) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    // All threads must be joined before the counts are read, or the reads would race with the
    // writes. A std::thread destroyed without being joined would also end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(JSONValueTests, EqualityAndHashing)
{
    // Both strings show the same word. The first holds é as one code point and takes 5 bytes, the
    // second holds e with a combining accent and takes 6, so comparing bytes would call them
    // different.
    const std::string precomposed = "caf\u00e9";
    const std::string decomposed = "cafe\u0301";
    struct Case {
        JSONValue a;
        JSONValue b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {0.0, -0.0, true},
        {precomposed, decomposed, true},
        {JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"b", 2}, {"a", 1}}), true},
        {JSONValue::object({{precomposed, 1}, {"z", 2}}), JSONValue::object({{"z", 2}, {decomposed, 1}}), true},
        {JSONValue::array({JSONValue::object({{"k", precomposed}})}),
         JSONValue::array({JSONValue::object({{"k", decomposed}})}), true},
        {nullptr, nullptr, true},
        {quietNaN, quietNaN, false},
        {1, true, false},
        {"1", 1, false},
        {nullptr, false, false},
        {"cafe", precomposed, false},
        {JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
        {JSONValue::array({1}), JSONValue::array({1, 1}), false},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}), false},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"b", 1}}), false},
        {JSONValue::object({{precomposed, 1}}), JSONValue::object({{decomposed, 2}}), false},
        {JSONValue::object({}), JSONValue::array({}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.jsonString() << " vs " << c.b.jsonString();
        // Checked in both directions so that an object with fewer members is compared as the left
        // side and as the right side.
        EXPECT_EQ(c.b == c.a, c.equal) << c.b.jsonString() << " vs " << c.a.jsonString();
        // Equal values must have equal hashes or hashed containers would fail to find them.
        // Unequal values may collide, so nothing is asked of them here.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.a.jsonString();
        }
    }
    // The discriminators keep look-alike payloads apart.
    EXPECT_NE(JSONValue(nullptr).hash(), JSONValue(false).hash());
    EXPECT_NE(JSONValue::array({}).hash(), JSONValue::object({}).hash());
    // Both objects hold the same keys and the same numbers, paired differently. Their hashes
    // differ only if each key is mixed with its own value.
    EXPECT_NE(JSONValue::object({{"a", 1}, {"b", 2}}).hash(), JSONValue::object({{"a", 2}, {"b", 1}}).hash());

    std::unordered_set<JSONValue> set;
    set.insert(parsedJSON(R"({"x":[1,"é"],"y":null})"));
    set.insert(parsedJSON(R"({"y":null,"x":[1.0,"e\u0301"]})"));
    // The two texts differ in member order, in 1 against 1.0 and in the spelling of "é". The set
    // keeps a single entry only if hashing and equality both ignore all three.
    EXPECT_EQ(set.size(), 1u);
}

// Keys are Unicode text: a member is found, replaced and removed under any equivalent spelling,
// and one object never holds two equivalent keys.
TEST(JSONValueTests, KeysAreFoundUnderEquivalentSpellings)
{
    const std::string precomposed = "caf\u00e9";
    const std::string decomposed = "cafe\u0301";
    // U+212A is canonically equivalent to the plain letter K, so here a non-ASCII key has to match
    // a pure ASCII one.
    const std::string kelvin = "\u212a";
    struct Case {
        const char* what;
        JSONValue::Object object;
        std::string key;
        std::optional<double> found;
    };
    const std::vector<Case> cases = {
        {"decomposed lookup of a precomposed key", JSONValue::Object{{precomposed, 1}, {"z", 2}}, decomposed, 1},
        {"precomposed lookup of a decomposed key", JSONValue::Object{{decomposed, 1}}, precomposed, 1},
        {"the Kelvin sign finds the letter K", JSONValue::Object{{"K", 3}}, kelvin, 3},
        {"the letter K finds the Kelvin sign", JSONValue::Object{{kelvin, 3}}, "K", 3},
        {"another text is not found", JSONValue::Object{{precomposed, 1}}, "cafe", std::nullopt},
        {"a plain key still found", JSONValue::Object{{precomposed, 1}, {"z", 2}}, "z", 2},
    };
    for (const auto& c : cases) {
        const auto* member = c.object.find(c.key);
        ASSERT_EQ(member != nullptr, c.found.has_value()) << c.what;
        if (member) {
            EXPECT_EQ(member->doubleValue(), c.found) << c.what;
        }
    }

    // The later of two equivalent spellings wins, when given together and when parsed.
    const JSONValue::Object given{{precomposed, 1}, {decomposed, 2}};
    ASSERT_EQ(given.size(), 1u);
    // When both spellings are given together, the key comes from the later member along with its
    // value.
    EXPECT_EQ(given.members().front().first, decomposed);
    EXPECT_EQ(*given.find(precomposed), JSONValue(2));
    const auto parsed = parsedJSON(R"({"caf\u00e9":1,"cafe\u0301":2,"a":0})");
    ASSERT_EQ(parsed.objectValue()->size(), 2u);
    EXPECT_EQ(*parsed[precomposed], JSONValue(2));

    // Assigning under another spelling replaces the member and keeps the key as first stored.
    JSONValue::Object changed{{precomposed, 1}};
    changed.insertOrAssign(decomposed, 5);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.members().front().first, precomposed);
    EXPECT_EQ(*changed.find(precomposed), JSONValue(5));
    EXPECT_TRUE(changed.erase(decomposed));
    EXPECT_TRUE(changed.empty());
}

// Conversion to JSON loses detail for types that JSON lacks. A timestamp becomes milliseconds: -1
// second and 500000000 nanoseconds give -1000 + 500 = -500. Bytes become a text with their count,
// and a document reference keeps its path but not its database name.
TEST(JSONValueTests, FromAnyValue)
{
    struct Case {
        std::optional<AnyValue> any;
        JSONValue json;
    };
    const std::vector<Case> cases = {
        {std::nullopt, nullptr},
        {AnyValue(), nullptr},
        {true, true},
        {1, 1},
        {2.5, 2.5},
        {"text", "text"},
        {Timestamp{1, 0}, 1000},
        {Timestamp{0, 1500000}, 1.5},
        {Timestamp{-1, 500000000}, -500},
        {bytesOf("abc"), "3 bytes"},
        {DocumentReference{"(default)", "users/alice"}, "users/alice"},
        {AnyValue::array({1, AnyValue(), "x"}), JSONValue::array({1, nullptr, "x"})},
        {AnyValue::map({{"b", AnyValue::map({{"c", false}})}, {"a", 1}}),
         JSONValue::object({{"a", 1}, {"b", JSONValue::object({{"c", false}})}})},
    };
    for (const auto& c : cases) {
        const auto json = JSONValue::fromAny(c.any);
        EXPECT_EQ(json, c.json) << json.jsonString();
        EXPECT_EQ(json.kind(), c.json.kind()) << json.jsonString();
    }
}

TEST(JSONValueTests, ToAnyValue)
{
    struct Case {
        JSONValue json;
        AnyValue any;
    };
    // Whole numbers strictly between -9e15 and 9e15 become 64-bit integers, so 8999999999999999
    // does and 9e15 stays a double. Negative zero becomes the integer 0 and loses its sign.
    const std::vector<Case> cases = {
        {3, std::int64_t(3)},
        {-0.0, std::int64_t(0)},
        {3.5, 3.5},
        {8999999999999999.0, std::int64_t(8999999999999999)},
        {-8999999999999999.0, std::int64_t(-8999999999999999)},
        // The integer cut-over lies at 9e15, below 2^53.
        {9e15, 9e15},
        {-9e15, -9e15},
        {1e300, 1e300},
        {true, true},
        {nullptr, AnyValue()},
        {"x", "x"},
        {JSONValue::array({1, nullptr}), AnyValue::array({std::int64_t(1), AnyValue()})},
        {JSONValue::object({{"k", JSONValue::object({{"n", 0.5}})}}),
         AnyValue::map({{"k", AnyValue::map({{"n", 0.5}})}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.json.anyValue(), c.any) << c.json.jsonString();
    // NaN cannot be a row in the table because it does not compare equal even to itself, so it is
    // checked with isnan. Unlike writing as text, this conversion keeps it.
    const auto notANumber = JSONValue(quietNaN).anyValue().doubleValue();
    ASSERT_TRUE(notANumber.has_value());
    EXPECT_TRUE(std::isnan(*notANumber));
}
