// How the user's prompt caching decision is stored and read.

#include "DesktopCore/OpenAIPromptCacheChoice.h"

#include <algorithm>
#include <cmath>

namespace DesktopCore {

namespace {

constexpr std::string_view approvedStatus = "approved";
constexpr std::string_view declinedStatus = "declined";

// The stored record's status and whether its version is valid, when it is a map at all.
struct StoredChoice {
    // Points into the stored value that was read, so it must not outlive it; null when the status
    // is absent or no text.
    const std::string* status = nullptr;
    bool validVersion = false;
};

std::optional<StoredChoice> storedChoice(const std::optional<AnyValue>& stored)
{
    if (!stored || !stored->mapValue()) return std::nullopt;
    const AnyValue* status = (*stored)["status"];
    const AnyValue* version = (*stored)["version"];
    const auto number = OpenAIPromptCacheChoice::versionNumber(version ? std::optional<AnyValue>(*version) : std::nullopt);
    // Later versions count as valid too. A stored 1.9 reads as 1 and passes, 0.9 reads as 0 and
    // does not.
    return StoredChoice{status ? status->stringValue() : nullptr, number.has_value() && *number >= 1};
}

} // namespace

AnyValue OpenAIPromptCacheChoice::record(bool approved, std::chrono::system_clock::time_point at, std::string app)
{
    // Drops the fraction of a second before formatting, so the written text carries whole seconds.
    const Timestamp wholeSeconds{Timestamp::fromTimePoint(at).seconds, 0};
    return AnyValue::map({
        {"status", std::string(approved ? approvedStatus : declinedStatus)},
        {"version", currentVersion},
        {"at", wholeSeconds.iso8601()},
        {"app", std::move(app)},
    });
}

// Anything unreadable counts as no decision: an absent record, a bad version or a status in
// another letter case makes the question due again.
bool OpenAIPromptCacheChoice::needsChoice(const std::optional<AnyValue>& stored)
{
    const auto choice = storedChoice(stored);
    if (!choice || !choice->validVersion || !choice->status) return true;
    return *choice->status != approvedStatus && *choice->status != declinedStatus;
}

// Not the opposite of needsChoice(): for a valid declined record both are false.
bool OpenAIPromptCacheChoice::isApproved(const std::optional<AnyValue>& stored)
{
    const auto choice = storedChoice(stored);
    return choice && choice->validVersion && choice->status && *choice->status == approvedStatus;
}

std::optional<std::int64_t> OpenAIPromptCacheChoice::versionNumber(const std::optional<AnyValue>& value)
{
    if (!value) return std::nullopt;
    // Integers are taken first, because a trip through double would round large ones, such as 2^53
    // + 1.
    if (const auto integer = value->intValue()) return integer;
    const auto number = value->doubleValue();
    // NaN has to go here: both range comparisons below are false for it, and converting it to an
    // integer is undefined.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double truncated = std::trunc(*number);
    // -2^63 and 2^63 are exact doubles; the upper bound itself does not fit.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

bool OpenAIPromptCacheChoice::isOpenAIProvider(std::string_view identifier)
{
    constexpr std::string_view needle = "openai";
    // Folds ASCII letters only, independent of the process locale. Only the identifier's side is
    // folded, so the needle must stay in lower case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(identifier.begin(), identifier.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return lower(a) == b; }) != identifier.end();
}

} // namespace DesktopCore
