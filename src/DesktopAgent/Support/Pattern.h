// Compiled regular expressions: the shared compile step and the record the rules keep.

#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace DesktopAgent {

// How a pattern is read; the default is as written, case-sensitively.
struct RegexOptions {
    bool caseInsensitive = false;
};

// Why a pattern did not compile, in the regular-expression engine's words.
struct RegexError {
    std::string message;

    friend bool operator==(const RegexError&, const RegexError&) = default;
};

// A compiled regular expression (RE2: linear-time matching, so a model-written line cannot make a
// match slow). Copies share the one compiled expression, which may be used from any thread.
struct Pattern {
    std::shared_ptr<const re2::RE2> regex;

    // Whether a match is found anywhere in `text`; patterns that must cover it are anchored.
    bool matches(std::string_view text) const;
};

std::expected<Pattern, RegexError> compileRegex(std::string_view pattern, RegexOptions options = {});

// One of the program's own patterns, compiled through compileRegex: one that does not compile is a
// programming error and stops the process, also in a release build, rather than matching nothing.
// Callers keep the result in a function-local static, so each is compiled once, on first use.
Pattern fixedPattern(std::string_view pattern, RegexOptions options = {});

} // namespace DesktopAgent
