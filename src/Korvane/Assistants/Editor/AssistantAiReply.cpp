// What the assistant editors read from and send to the backend's edit-with-AI function.

#include "Korvane/Assistants/Editor/AssistantAiReply.h"

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The pointer refers into the map, so it is valid only while the caller's reply lives.
const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

std::optional<AssistantAiTexts> assistantAiTexts(const AnyValue::Map& reply, std::string_view key)
{
    // A map without one text entry still gives an empty result rather than none, so callers can
    // tell it from a missing key.
    const auto* value = member(reply, key);
    if (!value || !value->mapValue()) return std::nullopt;
    AssistantAiTexts texts;
    for (const auto& [name, entry] : *value->mapValue())
        if (entry.stringValue()) texts.insert_or_assign(name, *entry.stringValue());
    return texts;
}

std::optional<std::string> assistantAiText(const AnyValue::Map& reply, std::string_view key)
{
    const auto* value = member(reply, key);
    return value && value->stringValue() ? std::optional(*value->stringValue()) : std::nullopt;
}

std::vector<AssistantAiSource> assistantAiSources(const AnyValue::Map& reply)
{
    const auto* value = member(reply, "sources");
    // One entry that is not a map discards the whole list: two maps and a text give no sources,
    // not two. The check also makes the dereference in the loop below valid.
    if (!value || !value->arrayValue() || !std::ranges::all_of(*value->arrayValue(), [](const AnyValue& item) { return item.mapValue() != nullptr; }))
        return {};
    std::vector<AssistantAiSource> sources;
    for (const auto& item : *value->arrayValue()) {
        const auto& source = *item.mapValue();
        // A missing flag, or one that is no Boolean, compares unequal to true and reads as false.
        const auto* hasText = member(source, "hasText");
        sources.push_back({assistantAiText(source, "name").value_or(""), hasText && hasText->boolValue() == true});
    }
    return sources;
}

AnyValue::Array assistantAiHistory(const std::vector<AssistantAiEntry>& history, std::size_t count)
{
    AnyValue::Array sent;
    // Comparing before subtracting keeps the unsigned difference from wrapping. With 7 entries and
    // a count of 5, first is 2 and entries 2 to 6 are sent.
    const auto first = history.size() > count ? history.size() - count : 0;
    for (auto index = first; index < history.size(); ++index)
        sent.emplace_back(AnyValue::Map{{"role", AnyValue(history[index].role)}, {"text", AnyValue(history[index].text)}});
    return sent;
}

} // namespace Korvane
