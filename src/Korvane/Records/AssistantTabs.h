// The library's tabs and filters, by their stored names, and a collection the user files items in.

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

enum class AssistantTab { assistants, lessons, workflows };
std::string_view rawValue(AssistantTab tab);
std::optional<AssistantTab> assistantTabFromRaw(std::string_view raw);
inline constexpr std::array allAssistantTabs{AssistantTab::assistants, AssistantTab::lessons, AssistantTab::workflows};

enum class AssistantFilter { all, favorites, mine, shared, organization };
std::string_view rawValue(AssistantFilter filter);
std::optional<AssistantFilter> assistantFilterFromRaw(std::string_view raw);
inline constexpr std::array allAssistantFilters{AssistantFilter::all, AssistantFilter::favorites, AssistantFilter::mine,
                                                AssistantFilter::shared, AssistantFilter::organization};

struct AssistantCollection {
    std::string id;
    std::string name;
    friend bool operator==(const AssistantCollection&, const AssistantCollection&) = default;
};

} // namespace Korvane
