// Two composer choices kept in the user defaults: follow-up delivery and reasoning effort per chat.

#include "Korvane/Composer/ComposerPreferences.h"

namespace Korvane::ComposerPreferences {

namespace {

using DesktopCore::JSONValue;

// A stored value that is not an object of strings counts as empty.
JSONValue::Object efforts(const DesktopCore::UserDefaults& defaults)
{
    const auto stored = defaults.value(reasoningKey);
    const auto* object = stored ? stored->objectValue() : nullptr;
    if (!object) return {};
    for (const auto& [key, value] : *object)
        if (!value.stringValue()) return {};
    return *object;
}

} // namespace

FollowUpBehavior followUpBehavior(const DesktopCore::UserDefaults& defaults)
{
    return defaults.string(followUpKey) == std::optional<std::string>("queue") ? FollowUpBehavior::queue
                                                                               : FollowUpBehavior::steer;
}

std::optional<std::string> reasoningEffort(const DesktopCore::UserDefaults& defaults, const std::optional<std::string>& chatId)
{
    const auto stored = efforts(defaults);
    const JSONValue* value = chatId ? stored.find(*chatId) : nullptr;
    if (!value) value = stored.find(lastKey);
    if (!value || *value->stringValue() == "default") return std::nullopt;
    return *value->stringValue();
}

void setReasoningEffort(DesktopCore::UserDefaults& defaults, const std::optional<std::string>& effort,
                        const std::optional<std::string>& chatId)
{
    const auto value = effort.value_or("default");
    auto stored = efforts(defaults);
    if (chatId) stored.insertOrAssign(*chatId, JSONValue(value));
    stored.insertOrAssign(std::string(lastKey), JSONValue(value));
    // Entries carry no age; surplus ones go in storage order, never "__last__".
    while (stored.size() > reasoningEntryLimit) {
        for (const auto& [key, entry] : stored) {
            if (key == lastKey) continue;
            const auto victim = key;
            stored.erase(victim);
            break;
        }
    }
    (void)defaults.set(reasoningKey, JSONValue(std::move(stored)));
}

} // namespace Korvane::ComposerPreferences
