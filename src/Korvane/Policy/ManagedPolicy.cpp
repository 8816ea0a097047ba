// Reading the administrator's policy file, locked down when it is faulty.

#include "Korvane/Policy/ManagedPolicy.h"

#include "DesktopCore/JSONValue.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Korvane {

namespace {

using DesktopCore::JSONValue;

// The value as an integer when it is a number with an integral value in int's range.
std::optional<int> exactInteger(const JSONValue& value)
{
    const auto number = value.doubleValue();
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
    // Both bounds are exact as doubles, and the test comes before the cast because converting a
    // double outside int's range is undefined. 7.0 passes; 7.5 has already been refused above.
    if (*number < -2147483648.0 || *number > 2147483647.0) return std::nullopt;
    return static_cast<int>(*number);
}

// Starts from the defaults and overwrites what the file names, so an absent "updates",
// "checkpointRetentionDays" or "commands" keeps its default. An early return drops the half-filled
// policy, and load turns that empty result into the locked-down record.
std::optional<ManagedPolicy> parse(const std::string& text)
{
    const auto parsed = JSONValue::parse(text);
    if (!parsed) return std::nullopt;
    const auto* object = parsed->objectValue();
    if (!object) return std::nullopt;

    ManagedPolicy policy;
    const auto* version = object->find("version");
    // An empty result of exactInteger also differs from 1, so a version that is no whole number is
    // refused just like 2.
    if (!version || exactInteger(*version) != 1) return std::nullopt;

    if (const auto* updates = object->find("updates")) {
        const auto* text = updates->stringValue();
        if (!text) return std::nullopt;
        if (*text == "notify")
            policy.updates = ManagedPolicy::UpdateMode::notify;
        else if (*text == "manual")
            policy.updates = ManagedPolicy::UpdateMode::manual;
        else
            return std::nullopt;
    }

    if (const auto* retention = object->find("checkpointRetentionDays")) {
        const auto days = exactInteger(*retention);
        if (!days || *days < 1 || *days > 365) return std::nullopt;
        policy.checkpointRetentionDays = days;
    }

    if (const auto* commands = object->find("commands")) {
        const auto* text = commands->stringValue();
        if (!text || (*text != "tenant" && *text != "ask" && *text != "disabled")) return std::nullopt;
        policy.commands = *text;
    }
    return policy;
}

} // namespace

std::string ManagedPolicy::folderName(DesktopBrand brand)
{
    std::string name(brand.productName());
    // Only ASCII letters change, so the folder name does not depend on the system's language.
    for (auto& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name + "-desktop";
}

std::filesystem::path ManagedPolicy::path(DesktopBrand brand)
{
    return std::filesystem::path("/etc") / folderName(brand) / "policy.json";
}

ManagedPolicy ManagedPolicy::load(const std::filesystem::path& file)
{
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A missing file may set `error` as well, so this test must come before the one on `error`;
    // the other way round, a computer without a policy would be locked down.
    if (status.type() == std::filesystem::file_type::not_found) return defaults();
    // Present but unreadable (no permission, a folder, a broken mount): faulty, not absent.
    if (error || status.type() != std::filesystem::file_type::regular) return lockedDown();

    std::ifstream stream(file, std::ios::binary);
    if (!stream) return lockedDown();
    std::ostringstream text;
    text << stream.rdbuf();
    if (stream.bad()) return lockedDown();
    return parse(text.str()).value_or(lockedDown());
}

const ManagedPolicy& ManagedPolicy::current()
{
    // An edited file takes effect when the program next starts.
    static const ManagedPolicy policy = load(path());
    return policy;
}

} // namespace Korvane
