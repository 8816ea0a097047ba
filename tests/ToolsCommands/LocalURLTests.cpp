#include "ToolsCommands/LocalURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ToolsCommands {
namespace {

TEST(LocalURL, FirstURLFindsTheFirstLocalAddressInNormalForm)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"wildcard host becomes localhost", "  Local: http://0.0.0.0:5173/\n", "http://localhost:5173/"},
        {"upper-case host, parentheses and a full stop", "Open it (http://LOCALHOST:3000/app).",
         "http://localhost:3000/app"},
        {"wildcard without a path gets one", "listening on http://0.0.0.0:8080", "http://localhost:8080/"},
        {"IPv6 wildcard", "at http://[::]:4000/x", "http://localhost:4000/x"},
        {"IPv6 loopback stays", "at http://[::1]:4000/", "http://[::1]:4000/"},
        {"https default port dropped", "https://localhost:443/x", "https://localhost/x"},
        {"http keeps port 443", "http://localhost:443/x", "http://localhost:443/x"},
        {"http default port dropped", "http://127.0.0.1:80", "http://127.0.0.1/"},
        {"upper-case scheme", "HTTP://127.0.0.1:9000/", "http://127.0.0.1:9000/"},
        {"the first of two", "http://localhost:1111/ then http://localhost:2222/", "http://localhost:1111/"},
        {"path ends at a quote", "href='http://localhost:5000/a'>", "http://localhost:5000/a"},
        {"remote hosts are not local servers", "see http://example.com:8080/", std::nullopt},
        {"one-digit ports do not count", "http://localhost:8/", "http://localhost/"},
        {"no address", "ready in 300 ms", std::nullopt},
        {"glued to a word", "xhttp://localhost:3000/", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(LocalURL::firstURL(testCase.text), testCase.expected);
    }
}

TEST(LocalURL, NormalizedAcceptsOnlyLoopbackWebAddresses)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"explicit port 80 is kept", "http://localhost:80", "http://localhost:80/"},
        {"spaces trimmed, case lowered", "  HTTP://LocalHost:3000/App  ", "http://localhost:3000/App"},
        {"IPv6 loopback", "http://[::1]:8000/", "http://[::1]:8000/"},
        {"wildcard refused", "http://0.0.0.0:8080/", std::nullopt},
        {"user name refused", "http://user@localhost:3000/", std::nullopt},
        {"password refused", "http://user:secret@127.0.0.1/", std::nullopt},
        {"other scheme refused", "ftp://localhost/", std::nullopt},
        {"remote host refused", "http://example.com/", std::nullopt},
        {"not an address", "localhost:3000", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(LocalURL::normalized(testCase.text), testCase.expected);
    }
}

TEST(LocalURL, OriginPortAndLocality)
{
    EXPECT_EQ(LocalURL::origin("http://[::1]:8080/x?y"), "http://[::1]:8080");
    EXPECT_EQ(LocalURL::origin("HTTPS://Localhost:443/x"), "https://localhost");
    EXPECT_EQ(LocalURL::origin("http://localhost:443/"), "http://localhost:443");
    EXPECT_EQ(LocalURL::origin("ftp://localhost:21/"), "ftp://localhost:21") << "other schemes keep any port";
    EXPECT_EQ(LocalURL::origin("not a url"), std::nullopt);

    EXPECT_EQ(LocalURL::port("ftp://localhost:21/"), std::nullopt);
    EXPECT_EQ(LocalURL::port("http://localhost/"), 80);
    EXPECT_EQ(LocalURL::port("https://localhost/"), 443);
    EXPECT_EQ(LocalURL::port("http://localhost:5173/"), 5173);

    EXPECT_TRUE(LocalURL::isLocal("http://127.0.0.1:3000/"));
    EXPECT_TRUE(LocalURL::isLocal("https://[::1]/"));
    EXPECT_FALSE(LocalURL::isLocal("http://0.0.0.0:3000/")) << "the wildcard is where a server listens, not an address";
    EXPECT_FALSE(LocalURL::isLocal("ftp://localhost/"));
    EXPECT_FALSE(LocalURL::isLocal(std::nullopt));
}

} // namespace
} // namespace ToolsCommands
