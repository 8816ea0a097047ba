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
        EXPECT_EQ(base64StandardDecode(standard), std::optional<Bytes>(bytes)) << standard;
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
        bool standardReads;
    };
    const std::vector<Case> cases = {
        {"Z", false, false, false},     // a length no encoder gives
        {"Zm9v!", false, false, false}, // a character of neither alphabet
        {"Zm=9v", false, false, false}, // padding inside
        {"Zh==", false, false, false},  // bits set past the last byte: "Zg==" is the one spelling of "f"
        {"Zh", false, false, false},    {"Zg==", true, false, true}, // padding is not the url form
        {"//4=", true, false, true},                                 // nor is the standard alphabet
        {"__4", true, true, false},
        {"-_-_", true, true, false},  // the url alphabet is not the standard one
        {"Zg", true, true, false},    // the standard form keeps its padding
        {"Zg=", true, false, false},
        {"Zg===", true, false, false},
        {"Zm9v\nZg==", false, false, false},
    };
    for (const auto& [text, lenientReads, urlReads, standardReads] : cases) {
        EXPECT_EQ(base64Decode(text).has_value(), lenientReads) << text;
        EXPECT_EQ(base64URLDecode(text).has_value(), urlReads) << text;
        EXPECT_EQ(base64StandardDecode(text).has_value(), standardReads) << text;
    }
}

} // namespace
} // namespace DesktopCore
