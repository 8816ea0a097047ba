/*
 * These tests pin the rules around the embedded browser: when its engine refuses to start, how key
 * text becomes a key press, how page errors are merged and capped, and which addresses may be
 * opened or typed. Most of them walk a table of inputs and expected results and label a failure
 * with its row, so a new rule usually means a new row. The diagnostics test is the exception: it
 * feeds one object step by step, and its later counts depend on the earlier calls.
 */
#include "Korvane/Browser/KeyCombination.h"
#include "Korvane/Browser/BrowserPanelController.h"
#include "Korvane/Browser/PageDiagnostics.h"
#include "Korvane/Browser/WebAddress.h"
#include "Korvane/Browser/WebEngineSandbox.h"

#include <gtest/gtest.h>

namespace {

using DesktopCore::JSONValue;
using Korvane::KeyCombination;
using Korvane::PageDiagnostics;
namespace BrowserAddress = Korvane::BrowserAddress;

// Refusal needs uid 0 and a sandbox that nothing has switched off. Any one of three inputs lifts
// it: the switch set to "1", the flag in the engine's flags, or the flag on the command line.
TEST(WebEngineSandbox, OnlyRootWithTheSandboxOnIsRefused)
{
    const struct {
        const char* name;
        unsigned uid;
        const char* disable;
        const char* flags;
        QStringList arguments;
        // "--no-sandboxing" starts with the real flag, so a plain substring search would wrongly
        // let that row start. The switch is judged by value: "0" counts the same as unset.
        bool refused;
    } cases[] = {
        {"an ordinary user", 1000, "", "", {}, false},
        {"root", 0, "", "", {QStringLiteral("korvane")}, true},
        {"root, sandbox switched off", 0, "1", "", {}, false},
        {"root, the switch set to 0", 0, "0", "", {}, true},
        {"root, --no-sandbox among the engine's flags", 0, "", "--disable-gpu --no-sandbox", {}, false},
        {"root, a flag that only looks alike", 0, "", "--no-sandboxing", {}, true},
        {"root, --no-sandbox on the command line", 0, "", "", {QStringLiteral("korvane"), QStringLiteral("--no-sandbox")}, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Korvane::WebEngineSandbox::refusesToStart(test.uid, QString::fromLatin1(test.disable),
                                                            QString::fromLatin1(test.flags), test.arguments),
                  test.refused)
            << test.name;
}

// Names of keys and modifiers match in any letter case, and an unknown modifier such as Hyper
// rejects the whole combination instead of being dropped.
TEST(KeyCombination, ParsesTheAgentsNotation)
{
    struct Case {
        const char* text;
        std::optional<KeyCombination> expected;
    };
    // Builds an expected result from the typed text, the Qt key code and the modifiers, which
    // default to none. Keys that type nothing, such as the arrows and F5, carry an empty text.
    const auto key = [](QString text, int code, Qt::KeyboardModifiers modifiers = {}) {
        return std::optional<KeyCombination>(KeyCombination{std::move(text), code, modifiers});
    };
    // Shift changes the text of a letter ("a" becomes "A") but not of a digit, since "Shift+1"
    // still gives "1". A lone "+" is the plus key, yet after a modifier it has to be spelled
    // "plus", because "Ctrl++" is rejected. Spaces are not trimmed: " " is the space key while
    // "Meta + a" fails. Function keys run from F1 to F24. For "é" the code is that of the capital,
    // 0xc9, while the text stays small.
    const Case cases[] = {
        // Command and Meta carry the shortcuts that Control carries here.
        {"Meta+a", key("a", Qt::Key_A, Qt::ControlModifier)},
        {"ctrl+SHIFT+ArrowUp", key("", Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier)},
        {"Shift+a", key("A", Qt::Key_A, Qt::ShiftModifier)},
        {"Shift+Enter", key("\r", Qt::Key_Return, Qt::ShiftModifier)},
        {"Shift+1", key("1", Qt::Key_1, Qt::ShiftModifier)},
        {"Enter", key("\r", Qt::Key_Return)},
        {"ENTER", key("\r", Qt::Key_Return)},
        {"return", key("\r", Qt::Key_Return)},
        {" ", key(" ", Qt::Key_Space)},
        {"space", key(" ", Qt::Key_Space)},
        {"Backspace", key("\b", Qt::Key_Backspace)},
        {"del", key("\x7f", Qt::Key_Delete)},
        {"F5", key("", Qt::Key_F5)},
        {"f5", key("", Qt::Key_F5)},
        {"F05", key("", Qt::Key_F5)},
        {"F24", key("", Qt::Key_F24)},
        {"F0", std::nullopt},
        {"F25", std::nullopt},
        {"f", key("f", Qt::Key_F)},
        {"+", key("+", Qt::Key_Plus)},
        {"Ctrl+plus", key("+", Qt::Key_Plus, Qt::ControlModifier)},
        {"Ctrl++", std::nullopt},
        {"Meta++", std::nullopt},
        {"a+", key("a", Qt::Key_A)},
        {"Shift+", std::nullopt},
        {"Hyper+a", std::nullopt},
        {"Meta + a", std::nullopt},
        {"", std::nullopt},
        {"é", key("é", 0xc9)},
        {"Alt+ä", key("ä", 0xc4, Qt::AltModifier)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        // The rows hold non-ASCII letters, so the text has to be decoded as UTF-8 here, not as
        // Latin-1 as in the other tables.
        EXPECT_EQ(KeyCombination::parseKeyCombination(QString::fromUtf8(testCase.text)), testCase.expected);
    }
}

// Equal messages share one entry with a count, and the list keeps only the newest 30 entries.
TEST(PageDiagnostics, KeepsShortCountedLists)
{
    PageDiagnostics diagnostics;
    // A repeat is still accepted, so record returns true all five times. With the warning that
    // follows, the count reaches 5 + 1 = 6 and the level stays that of the first entry.
    for (int index = 0; index < 5; ++index)
        EXPECT_TRUE(diagnostics.record(JSONValue::object({{"kind", "error"}, {"text", "same"}})));
    // A warning with an earlier error's text is counted on that error.
    diagnostics.record(JSONValue::object({{"kind", "warning"}, {"text", "same"}}));
    // ASSERT ends the test here on a wrong size, so the indexing below never reads past the list.
    ASSERT_EQ(diagnostics.consoleMessages().size(), 1u);
    EXPECT_EQ(diagnostics.consoleMessages()[0],
              JSONValue::object({{"level", "error"}, {"message", "same"}, {"uncaught", false}, {"count", 6}}));

    // "same" is still in the list, so 31 new texts make 32 entries. The oldest two, "same" and
    // "error 0", drop out, which leaves "error 1" in front.
    for (int index = 0; index < 31; ++index)
        diagnostics.record(JSONValue::object({{"kind", "error"}, {"text", "error " + std::to_string(index)}}));
    ASSERT_EQ(diagnostics.consoleMessages().size(), 30u);
    EXPECT_EQ(*diagnostics.consoleMessages().front()["message"], JSONValue("error 1"));

    // Texts from the page are cut before they are compared and kept.
    diagnostics.clear();
    diagnostics.record(JSONValue::object({{"kind", "error"}, {"text", std::string(2000, 'x')}}));
    // Both texts are cut to 1000 characters and are then equal, so they form one entry with count
    // 2. Comparing before cutting would give two entries.
    diagnostics.record(JSONValue::object({{"kind", "error"}, {"text", std::string(1500, 'x')}}));
    ASSERT_EQ(diagnostics.consoleMessages().size(), 1u);
    EXPECT_EQ(diagnostics.consoleMessages()[0]["message"]->stringValue()->size(), 1000u);
    EXPECT_EQ(*diagnostics.consoleMessages()[0]["count"], JSONValue(2));

    // Failed scripts, stylesheets and the main frame count as affecting the page; images and xhr
    // requests do not. Keep xhr last, since the check after the loop expects its entry at the
    // back.
    for (const auto& [type, affects] : std::vector<std::pair<std::string, bool>>{
             {"image", false}, {"script", true}, {"stylesheet", true}, {"mainFrame", true}, {"xhr", false}}) {
        diagnostics.record(JSONValue::object({{"kind", "resource"}, {"type", type}, {"url", "/" + type}, {"result", "failed"}}));
        EXPECT_EQ(*diagnostics.resourceErrors().back()["affectsPage"], JSONValue(affects)) << type;
    }
    // The result differs from the earlier "failed", yet the count rises to 2, so the result is not
    // part of what makes two resource errors equal.
    diagnostics.record(JSONValue::object({{"kind", "resource"}, {"type", "xhr"}, {"url", "/xhr"}, {"result", "HTTP 500"}}));
    EXPECT_EQ(*diagnostics.resourceErrors().back()["count"], JSONValue(2));

    // Refused are a value that is not an object, an object without a kind, and a kind that is not
    // a string.
    for (const auto& malformed : {JSONValue("error"), JSONValue::object({{"text", "x"}}), JSONValue::object({{"kind", 3}})})
        EXPECT_FALSE(diagnostics.record(malformed)) << malformed.jsonString();
}

// What the panel hands to the desktop's browser, and what an answer's web link may open: the same rule.
TEST(WebAddress, OnlyHttpAddressesWithAHostAndNoCredentialsOpen)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/a?b=c#d", true},
        {"HTTP://example.org", true},
        {"http://127.0.0.1:8080/", true},
        {"https://user:pw@example.org", false},
        {"https://user@example.org", false},
        {"https://:pw@example.org", false},
        {"https:///path", false},
        {"mailto:a@b.org", false},
        {"ftp://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [address, accepted] : cases) {
        const QUrl url(QString::fromLatin1(address));
        const auto validated = Korvane::validatedWebURL(url);
        EXPECT_EQ(validated.has_value(), accepted) << address;
        if (validated) {
            EXPECT_EQ(*validated, url) << "an accepted address stays as it was: " << address;
        }
    }
}

TEST(BrowserAddress, TypedAddresses)
{
    // An address without a scheme gets http if its host is local and https otherwise. The host
    // must match as a whole, so "localhost.example.com" gets https. The match is on the text as
    // typed: "LOCALHOST:3000" gets https too, and its host comes out in small letters.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"localhost:3000", "http://localhost:3000"},
        {"127.0.0.1:8080/app", "http://127.0.0.1:8080/app"},
        {"[::1]:5173", "http://[::1]:5173"},
        {"localhost", "http://localhost"},
        {"example.com", "https://example.com"},
        {"localhost.example.com", "https://localhost.example.com"},
        {"LOCALHOST:3000", "https://localhost:3000"},
        {"  https://example.com/a  ", "https://example.com/a"},
        {"ftp://example.com", std::nullopt},
        {"http://user:pw@example.com", std::nullopt},
        {std::string(4001, 'a'), std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        // Cut to 40 characters so that the 4001-character row does not flood the failure output.
        SCOPED_TRACE(typed.substr(0, 40));
        const auto address = Korvane::BrowserPanelController::normalizedAddress(QString::fromStdString(typed));
        // The result is turned into text so that both sides are optional strings, and a refused
        // address compares as nullopt.
        EXPECT_EQ(address ? std::optional(address->toString(QUrl::FullyEncoded).toStdString()) : std::nullopt, expected);
    }
    EXPECT_TRUE(BrowserAddress::isLocalAddress("http://localhost:5173/"));
    EXPECT_TRUE(BrowserAddress::isLocalAddress("https://[::1]/"));
    // The scheme is matched in small letters only, unlike in validatedWebURL. A private network
    // address, as in the next check, is not local either.
    EXPECT_FALSE(BrowserAddress::isLocalAddress("HTTP://localhost/"));
    EXPECT_FALSE(BrowserAddress::isLocalAddress("http://192.168.1.2/"));
    EXPECT_FALSE(BrowserAddress::isLocalAddress(std::nullopt));
    // The origin keeps the port and drops the path; an address without a host, such as
    // about:blank, has none.
    EXPECT_EQ(BrowserAddress::pageOrigin("http://localhost:3001/x"), "http://localhost:3001");
    EXPECT_EQ(BrowserAddress::pageOrigin("https://example.com/x"), "https://example.com");
    EXPECT_EQ(BrowserAddress::pageOrigin("about:blank"), std::nullopt);
}

} // namespace
