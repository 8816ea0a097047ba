// The library's tabs and filters, by their stored names, and a collection the user files items in.

#pragma once

#include <array>
#include <cstddef>
#include <functional>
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

// Identified by `id`, but equal and hashed over both fields: a renamed collection is another value.
struct AssistantCollection {
    std::string id;
    std::string name;
    friend bool operator==(const AssistantCollection&, const AssistantCollection&) = default;
};

} // namespace Korvane

template <> struct std::hash<Korvane::AssistantCollection> {
    std::size_t operator()(const Korvane::AssistantCollection& collection) const noexcept
    {
        std::size_t seed = std::hash<std::string>{}(collection.id);
        seed ^= std::hash<std::string>{}(collection.name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
