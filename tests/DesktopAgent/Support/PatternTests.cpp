/*
 * Checks how pattern texts are compiled and matched, through two entry points. compileRegex
 * returns an error for a malformed pattern, while fixedPattern ends the process on one.
 */
#include "DesktopAgent/Support/Pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace DesktopAgent {
namespace {

TEST(Patterns, CompiledPatternsMatchAnywhereUnlessAnchored)
{
    // A match may start anywhere, so "load:" is found in mid-text, while ^ ties it to the start.
    // \b refuses "Uncaughtable" because no word boundary lies between "t" and "a".
    const struct {
        std::string pattern;
        RegexOptions options;
        std::string text;
        bool matches;
    } cases[] = {
        {R"(^Uncaught\b)", {}, "Uncaught TypeError: x", true},
        {R"(^Uncaught\b)", {}, "Uncaughtable", false},
        {R"(^Uncaught\b)", {}, "Error: Uncaught x", false},
        {"load:", {}, "Page failed to load: x", true},
        {"localhost", {}, "http://LOCALHOST:3000", false},
        {"localhost", {.caseInsensitive = true}, "http://LOCALHOST:3000", true},
        {R"(^[A-Za-z][A-Za-z0-9_\-.:]*$)", {}, "turbo:lint", true},
        {R"(^[A-Za-z][A-Za-z0-9_\-.:]*$)", {}, "18", false},
    };
    for (const auto& c : cases) {
        const auto compiled = compileRegex(c.pattern, c.options);
        ASSERT_TRUE(compiled.has_value()) << c.pattern;
        EXPECT_EQ(compiled->matches(c.text), c.matches) << c.pattern << " in " << c.text;
    }
}

TEST(Patterns, APatternThatDoesNotCompileIsAnErrorAndStopsTheProcessWhenFixed)
{
    for (const std::string pattern : {"(", "[a-", "a{2,1}", "(?<name"}) {
        const auto compiled = compileRegex(pattern);
        ASSERT_FALSE(compiled.has_value()) << pattern;
        EXPECT_FALSE(compiled.error().message.empty()) << pattern;
    }
    // The death test runs the statement in a child process, so the test run survives. The empty
    // matcher accepts whatever is printed.
    EXPECT_DEATH((void)fixedPattern("("), "");
}

} // namespace
} // namespace DesktopAgent
