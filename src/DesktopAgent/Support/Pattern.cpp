// How patterns are compiled with RE2 and a fixed one that fails stops the process.

#include "DesktopAgent/Support/Pattern.h"

#include "DesktopCore/Log.h"

#include <re2/re2.h>

#include <cstdlib>

namespace DesktopAgent {

namespace {

const DesktopCore::Logger logger("DesktopAgent", "Patterns");

} // namespace

bool Pattern::matches(std::string_view text) const
{
    return regex && RE2::PartialMatch(text, *regex);
}

std::expected<Pattern, RegexError> compileRegex(std::string_view pattern, RegexOptions options)
{
    RE2::Options settings;
    settings.set_case_sensitive(!options.caseInsensitive);
    // The error comes back as a value; RE2 would also write it to standard error.
    settings.set_log_errors(false);
    auto compiled = std::make_shared<const RE2>(pattern, settings);
    if (!compiled->ok()) return std::unexpected(RegexError{compiled->error()});
    return Pattern{std::move(compiled)};
}

Pattern fixedPattern(std::string_view pattern, RegexOptions options)
{
    auto compiled = compileRegex(pattern, options);
    if (!compiled) {
        logger.fault("the fixed pattern {} does not compile: {}", pattern, compiled.error().message);
        std::abort();
    }
    return std::move(*compiled);
}

} // namespace DesktopAgent
