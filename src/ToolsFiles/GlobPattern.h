// The glob language of the glob and grep tools, its checks and its compiled forms.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace ToolsFiles {

// The glob language of the glob and grep tools: validated first, then translated into an anchored,
// case-insensitive RE2 expression (linear time on whatever the model sends).
namespace GlobPattern {

inline constexpr std::string_view outsideMessage = "Zoekpatronen moeten binnen de actieve werkmap blijven.";
inline constexpr std::string_view tooComplexMessage = "Zoekpatroon is te lang of te diep genest.";

// A ".." or "~" component (backslashes count as "/"), more than 512 UTF-16 units, or braces
// nested deeper than 3.
std::expected<void, DesktopAgent::ToolFailure> checkSearchPattern(std::string_view pattern);
int braceNestingDepth(std::string_view pattern);
// The expression body without anchors.
std::string globToRegex(std::string_view pattern);
// The scalar as UTF-8, after a backslash when it is one of "\^$.|?*+()[]{}/-".
std::string escapeRegexScalar(char32_t scalar);

// A compiled glob, shared read-only between threads.
class Glob {
public:
    bool matches(std::string_view relativePath) const;
    const std::string& expression() const { return expression_; }

private:
    friend std::expected<Glob, DesktopAgent::ToolFailure> compileGlob(std::string_view pattern);
    std::string expression_;
    std::shared_ptr<const re2::RE2> regex_;
};

// "^" + translation + "$", case-insensitive; the engine's compile error as a failure.
std::expected<Glob, DesktopAgent::ToolFailure> compileGlob(std::string_view pattern);

// Case and diacritics folded (no locale), lower case, white space, "-", "_", en and em dashes dropped.
std::string looseFold(std::string_view text);
std::vector<std::string> looseTokens(std::string_view text);

// The fallback matcher glob tries when the exact pattern finds nothing.
struct LooseGlob {
    std::vector<std::string> nameTokens;
    std::vector<std::string> folderTokens;
    std::optional<std::string> requiredExtension;
    std::size_t componentCount = 0;
    bool anyDepth = false;

    static std::optional<LooseGlob> make(std::string_view pattern);
    bool matches(std::string_view relativePath) const;
};

} // namespace GlobPattern

} // namespace ToolsFiles
