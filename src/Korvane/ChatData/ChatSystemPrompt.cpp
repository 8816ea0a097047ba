// The standing instruction of a chat, composed from role prompts, groups and the user's own prompt.

#include "Korvane/ChatData/ChatSystemPrompt.h"

#include "DesktopAgent/Support/AgentText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Every kind of white space and line break, no-break spaces included.
std::string_view trimmed(std::string_view text) { return DesktopAgent::trimWhitespaceAndNewlines(text); }

// Gives nothing both for a missing key and for a value that is not a string. An empty string does
// come back as a value, so callers that want real text test for emptiness themselves.
std::optional<std::string> textOf(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    if (found == map.end() || !found->second.stringValue()) return std::nullopt;
    return *found->second.stringValue();
}

// A missing key counts as false, so a claims map without the claim and one that holds false lead
// to the same role choice.
bool isTrue(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.boolValue() == true;
}

// The part after the last slash: "a/b/p1" gives "p1", a path without a slash comes back whole, and
// one that ends in a slash gives an empty string.
std::string lastPathComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

ChatSystemPrompt::Sources ChatSystemPrompt::sources(const SignedInContext& context, std::string edition)
{
    Sources sources;
    sources.claims = context.claims;
    sources.tenant = context.session.tenant;
    sources.school = context.session.school;
    // An absent profile becomes an empty map. The composition then finds no "id" in it and skips
    // the group prompts.
    sources.profile = context.session.profile.value_or(AnyValue::Map{});
    for (const auto& group : context.session.groups) sources.groups.emplace_back(group);
    sources.edition = std::move(edition);
    return sources;
}

// The edition matters for employees only: "school" gives the key
// "DEFAULT_SYSTEM_PROMPTS.EMPLOYEE_SCHOOL". Without a translator the key itself is the result.
std::string ChatSystemPrompt::defaultSystemPrompt(bool isStudent, std::string_view edition, const Translate& translate)
{
    std::string key = "DEFAULT_SYSTEM_PROMPTS.STUDENT";
    if (!isStudent) {
        key = "DEFAULT_SYSTEM_PROMPTS.EMPLOYEE_";
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (const char c : edition) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return translate ? translate(key) : key;
}

std::string ChatSystemPrompt::joinPromptParts(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        const auto kept = trimmed(part);
        if (kept.empty()) continue;
        // The separator depends on what has been kept so far, not on the position, so dropped
        // parts leave no gap: " a ", "" and "b" give "a", one empty line, "b".
        if (!joined.empty()) joined += "\n\n";
        joined += kept;
    }
    return joined;
}

std::string ChatSystemPrompt::composedSystemPrompt(const Sources& sources, const Translate& translate)
{
    const std::string personal =
        sources.personal && sources.personal->stringValue() ? *sources.personal->stringValue() : std::string();
    const bool isStudent = isTrue(sources.claims, "leerling");
    constexpr std::array<std::string_view, 4> employeeClaims{"medewerker", "admin", "badmin", "super"};
    const bool isEmployee = std::ranges::any_of(employeeClaims, [&](auto claim) { return isTrue(sources.claims, claim); });
    // Without a pupil or employee claim no role, school or group text applies, and the personal
    // prompt is returned as it stands, untrimmed.
    if (!isStudent && !isEmployee) return personal;

    // The pupil claim wins when a user holds both kinds, here as well as in the default prompt and
    // the group step.
    const std::string_view roleKey = isStudent ? "leerlingSysteemprompt" : "medewerkerSysteemprompt";
    std::vector<std::string> parts;
    const auto tenantPrompt = textOf(sources.tenant, roleKey);
    // A tenant prompt of white space alone counts as missing, so the built-in default takes its
    // place. The school's prompt below is added to this part and does not replace it.
    parts.push_back(tenantPrompt && !trimmed(*tenantPrompt).empty() ? *tenantPrompt
                                                                    : defaultSystemPrompt(isStudent, sources.edition, translate));
    parts.push_back(sources.school ? textOf(*sources.school, roleKey).value_or("") : "");
    if (isStudent) {
        if (const auto pupil = textOf(sources.profile, "id")) {
            for (const auto& group : sources.groups) {
                const AnyValue* pupils = group["leerlingen"];
                if (!pupils || !pupils->arrayValue()) continue;
                const bool member = std::ranges::any_of(*pupils->arrayValue(), [&](const AnyValue& reference) {
                    // Members are matched by the last segment of the reference path alone, so the
                    // collection in front of it plays no part: a reference ending in "/p1" matches
                    // the profile id "p1".
                    return reference.referenceValue() && lastPathComponent(reference.referenceValue()->path) == *pupil;
                });
                if (!member) continue;
                const AnyValue* prompt = group["leerlingSysteemprompt"];
                parts.push_back(prompt && prompt->stringValue() ? *prompt->stringValue() : "");
            }
        }
    }
    // The personal prompt goes last, after the role, school and group texts. Blank parts pushed
    // above are dropped by the join.
    parts.push_back(personal);
    return joinPromptParts(parts);
}

std::string ChatSystemPrompt::chatSystemPrompt(const Sources& sources, const AnyValue::Map& chat,
                                      const std::optional<std::string>& assistantPrompt, bool trackedChanges,
                                      const Translate& translate)
{
    constexpr std::array<std::string_view, 4> tieKeys{"rolId", "lesId", "assistentId", "spraakId"};
    // An empty id counts as no tie, the same as a missing one.
    const bool tied = std::ranges::any_of(tieKeys, [&](auto key) { return !textOf(chat, key).value_or("").empty(); });
    std::string prompt;
    // The order is the rule: a passed assistant prompt wins even when it is empty, then the chat's
    // stored prompt, but only for a tied chat and when not empty, then the composed one. An untied
    // chat with a "systeemPrompt" therefore still gets the composed prompt.
    if (assistantPrompt) prompt = *assistantPrompt;
    else if (const auto own = textOf(chat, "systeemPrompt"); tied && own && !own->empty()) prompt = *own;
    else prompt = composedSystemPrompt(sources, translate);
    if (trackedChanges) {
        const std::string_view key = "TOURS.WIJZIGINGEN_BIJHOUDEN.EDIT_MODE_SYSTEM_PROMPT";
        // Added straight after whichever prompt was chosen, with no separator of its own.
        prompt += translate ? translate(key) : std::string(key);
    }
    return prompt;
}

} // namespace Korvane
