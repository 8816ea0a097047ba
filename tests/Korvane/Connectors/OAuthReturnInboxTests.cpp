#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Session/MinimumAppVersionGate.h"

#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <string>
#include <utility>

namespace {

using Korvane::DesktopBrand;
using Korvane::OAuthReturnInbox;

struct ParseCase {
    const char* name;
    const char* url;
    // The attempt comes first and the receipt second, whatever their order in the address; nullopt
    // means the address gives no pair.
    std::optional<std::pair<std::string, std::string>> expected;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failure would show the struct's raw bytes instead of the case's name.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseReturn : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseReturn, ReadsTheFirstAttemptAndReceipt)
{
    const auto& c = GetParam();
    // The scheme is passed in lower case and matched without regard to case, while the host must
    // be spelled exactly "oauth-return": "SCHOOL-Desktop" passes and "OAUTH-RETURN" does not.
    EXPECT_EQ(OAuthReturnInbox::parseReturn(QString::fromUtf8(c.url), "school-desktop"), c.expected) << c.url;
}

const std::pair<std::string, std::string> a1r1{"a1", "r1"};

// The lambda at the end turns each case's name into part of the test's name, so names must be
// unique and hold only letters, digits and underscores. Values come out percent-decoded: "a%201"
// gives "a 1" and "r%2F1" gives "r/1".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseReturn,
    testing::Values(ParseCase{"plain", "school-desktop://oauth-return?attempt=a1&receipt=r1", a1r1},
                    ParseCase{"schemeInCapitals", "SCHOOL-Desktop://oauth-return?attempt=a1&receipt=r1", a1r1},
                    ParseCase{"itemsInAnyOrder", "school-desktop://oauth-return?receipt=r1&attempt=a1", a1r1},
                    ParseCase{"extraItemsIgnored", "school-desktop://oauth-return?x=1&attempt=a1&receipt=r1&y", a1r1},
                    ParseCase{"encodedValues", "school-desktop://oauth-return?attempt=a%201&receipt=r%2F1",
                              std::pair<std::string, std::string>{"a 1", "r/1"}},
                    // Only the first item of a name counts, even when a later one has a value.
                    ParseCase{"firstAttemptEmpty", "school-desktop://oauth-return?attempt=&attempt=a1&receipt=r1",
                              std::nullopt},
                    ParseCase{"userAndPortIgnored", "school-desktop://u@oauth-return:99/p?attempt=a1&receipt=r1", a1r1},
                    ParseCase{"hostInCapitals", "school-desktop://OAUTH-RETURN?attempt=a1&receipt=r1", std::nullopt},
                    ParseCase{"otherHost", "school-desktop://elsewhere?attempt=a1&receipt=r1", std::nullopt},
                    ParseCase{"noReceipt", "school-desktop://oauth-return?attempt=a1", std::nullopt},
                    ParseCase{"emptyReceipt", "school-desktop://oauth-return?attempt=a1&receipt=", std::nullopt},
                    ParseCase{"otherEdition", "corporate-desktop://oauth-return?attempt=a1&receipt=r1", std::nullopt},
                    ParseCase{"noScheme", "//oauth-return?attempt=a1&receipt=r1", std::nullopt}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(OAuthReturnInbox, TheSchemeIsTheEditionKeyAndTheDescriptorNamesIt)
{
    EXPECT_EQ(Korvane::applicationURLScheme(DesktopBrand::school), "school-desktop");
    EXPECT_EQ(Korvane::applicationURLScheme(DesktopBrand::corporate), "corporate-desktop");
    EXPECT_EQ(Korvane::applicationURLScheme(DesktopBrand::publicEdition), "public-desktop");
    const auto descriptor = Korvane::desktopClientDescriptor(DesktopBrand::corporate);
    // The exact size makes a key added to the descriptor fail here; the three expected ones are
    // checked below.
    EXPECT_EQ(descriptor.size(), 3U);
    EXPECT_EQ(*descriptor.at("mode").stringValue(), "app");
    EXPECT_EQ(*descriptor.at("appId").stringValue(), "corporate-desktop");
    // The platform the version gate names this client by.
    EXPECT_EQ(*descriptor.at("platform").stringValue(), Korvane::MinimumAppVersionGate::linuxPlatform);
}

TEST(OAuthReturnInbox, ALaterReturnReplacesReceiptsNotYetTaken)
{
    OAuthReturnInbox inbox(DesktopBrand::school);
    int activations = 0;
    // The counter is captured by reference, so it has to outlive the last handle call of the test.
    inbox.setActivator([&] { ++activations; });

    EXPECT_TRUE(inbox.handle(QStringLiteral("school-desktop://oauth-return?attempt=first&receipt=r1")));
    // The attempts differ, yet the second return empties the store before its own receipt goes in,
    // so only "second" can be taken afterwards. Both returns activate.
    EXPECT_TRUE(inbox.handle(QStringLiteral("School-Desktop://oauth-return?attempt=second&receipt=r2")));
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(inbox.take("first"), std::nullopt);
    EXPECT_EQ(inbox.take("second"), "r2");
    // Taken once: a second look finds nothing.
    EXPECT_EQ(inbox.take("second"), std::nullopt);
}

TEST(OAuthReturnInbox, AReturnWithoutReceiptKeepsTheInboxButStillActivates)
{
    OAuthReturnInbox inbox(DesktopBrand::school);
    int activations = 0;
    inbox.setActivator([&] { ++activations; });
    ASSERT_TRUE(inbox.handle(QStringLiteral("school-desktop://oauth-return?attempt=a&receipt=r")));

    // Scheme and host match, so the address counts as handled, but with no receipt there is
    // nothing to store and the receipt of "a" must survive.
    EXPECT_TRUE(inbox.handle(QStringLiteral("school-desktop://oauth-return?attempt=b")));
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(inbox.receipts().size(), 1U);
    EXPECT_EQ(inbox.take("a"), "r");
}

TEST(OAuthReturnInbox, AddressesOfAnotherSchemeOrHostAreRefusedWithoutActivating)
{
    OAuthReturnInbox inbox(DesktopBrand::school);
    int activations = 0;
    inbox.setActivator([&] { ++activations; });
    // In turn: another edition's scheme, the host in capitals, a web address with the right host,
    // and the right scheme with no "//" and therefore no host.
    for (const char* url : {"corporate-desktop://oauth-return?attempt=a&receipt=r",
                            "school-desktop://OAUTH-RETURN?attempt=a&receipt=r", "https://oauth-return/?attempt=a&receipt=r",
                            "school-desktop:oauth-return"}) {
        EXPECT_FALSE(inbox.handle(QString::fromUtf8(url))) << url;
    }
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(inbox.receipts().empty());
}

} // namespace
