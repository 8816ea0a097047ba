/*
 * Checks percent-encoding in both directions and the parsing of form bodies. Strict decoding gives
 * nothing at all for a malformed escape, while the lenient decoder keeps it as text.
 */
#include "DesktopCore/PercentEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace DesktopCore {
namespace {

TEST(PercentEncoding, EncodesAllButTheUnreservedAndTheKeptCharacters)
{
    struct Case {
        std::string text;
        std::string keep;
        std::string encoded;
    };
    // Encoding works on bytes, so é becomes its two UTF-8 bytes, %C3%A9. The last case passes a
    // length of 2 because the literal would otherwise end at its null byte.
    const std::vector<Case> cases = {
        {"a b/c~é", "", "a%20b%2Fc~%C3%A9"},     {"AZaz09-._~", "", "AZaz09-._~"},
        {"/tmp/a b.txt", "/", "/tmp/a%20b.txt"}, {"(default)", "()", "(default)"},
        {"(default)", "", "%28default%29"},      {std::string("\0\xff", 2), "", "%00%FF"},
    };
    for (const auto& [text, keep, encoded] : cases) {
        EXPECT_EQ(percentEncode(text, keep), encoded) << text;
        EXPECT_EQ(percentDecode(encoded), std::optional<std::string>(text)) << encoded;
    }
}

TEST(PercentEncoding, DecodesStrictlyOrKeepingMalformedEscapes)
{
    EXPECT_EQ(percentDecode("a%20b%2fc"), std::optional<std::string>("a b/c"));
    EXPECT_EQ(percentDecode("a+b", true), std::optional<std::string>("a b"));
    EXPECT_EQ(percentDecode("a+b"), std::optional<std::string>("a+b"));

    struct Case {
        std::string text;
        std::string kept;
    };
    // In "%%41" the first percent sign has no two hex digits after it, so it stays, and decoding
    // resumes at the very next character, where %41 gives A.
    const std::vector<Case> malformed = {
        {"%2", "%2"}, {"%zz", "%zz"}, {"100%", "100%"}, {"a%4", "a%4"}, {"%%41", "%A"}, {"x%2g%41", "x%2gA"},
    };
    for (const auto& [text, kept] : malformed) {
        EXPECT_EQ(percentDecode(text), std::nullopt) << text;
        EXPECT_EQ(percentDecodeKeepingMalformed(text), kept) << text;
    }
    EXPECT_EQ(percentDecodeKeepingMalformed("a%20b+c"), "a b+c");
}

TEST(PercentEncoding, FormBodiesKeepTheirOrder)
{
    // A plus sign means a space here, while %2B gives a real plus. The empty piece between the two
    // ampersands is skipped, and a name without "=" gets an empty value.
    const auto form = parseFormBody("grant_type=refresh_token&refresh_token=a%2Bb+c&&flag");
    ASSERT_TRUE(form);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"grant_type", "refresh_token"}, {"refresh_token", "a+b c"}, {"flag", ""}};
    EXPECT_EQ(*form, expected);
    EXPECT_EQ(parseFormBody("a=%zz"), std::nullopt);
    // An empty body is valid and gives an empty list, unlike a malformed one, which gives no list.
    const auto empty = parseFormBody("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

} // namespace
} // namespace DesktopCore
