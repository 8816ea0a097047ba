#include "DesktopCore/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace DesktopCore {
namespace {

struct Spelling {
    std::string plain;
    std::string standard;
    std::string url;
};

TEST(Base64, BothAlphabetsEncodeAndReadBack)
{
    const std::vector<Spelling> cases = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"\xff\xfe", "//4=", "__4"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& [plain, standard, url] : cases) {
        const auto bytes = bytesOf(plain);
        EXPECT_EQ(base64Encode(bytes), standard);
        EXPECT_EQ(base64Encode(bytes, Base64Alphabet::url), url);
        EXPECT_EQ(base64Decode(standard), std::optional<Bytes>(bytes)) << standard;
        // The lenient decoder reads the url form too, padded or not.
        EXPECT_EQ(base64Decode(url), std::optional<Bytes>(bytes)) << url;
        EXPECT_EQ(base64URLDecode(url), std::optional<Bytes>(bytes)) << url;
    }
}

TEST(Base64, RefusesWhatNoEncoderWrites)
{
    struct Case {
        std::string text;
        bool lenientReads;
        bool urlReads;
    };
    const std::vector<Case> cases = {
        {"Z", false, false},     // a length no encoder gives
        {"Zm9v!", false, false}, // a character of neither alphabet
        {"Zm=9v", false, false}, // padding inside
        {"Zh==", false, false},  // bits set past the last byte: "Zg==" is the one spelling of "f"
        {"Zh", false, false},    {"Zg==", true, false}, // padding is not the url form
        {"//4=", true, false},                          // nor is the standard alphabet
        {"__4", true, true},
    };
    for (const auto& [text, lenientReads, urlReads] : cases) {
        EXPECT_EQ(base64Decode(text).has_value(), lenientReads) << text;
        EXPECT_EQ(base64URLDecode(text).has_value(), urlReads) << text;
    }
}

} // namespace
} // namespace DesktopCore
