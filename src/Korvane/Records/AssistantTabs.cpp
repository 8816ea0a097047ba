// The stored names of the library's tabs and filters, and the tab or filter a stored name stands for.

#include "Korvane/Records/AssistantTabs.h"

namespace Korvane {

// --- tabs and filters ---

std::string_view rawValue(AssistantTab tab)
{
    switch (tab) {
    case AssistantTab::assistants: return "assistants";
    case AssistantTab::lessons: return "lessons";
    case AssistantTab::workflows: return "workflows";
    }
    return "assistants";
}

std::optional<AssistantTab> assistantTabFromRaw(std::string_view raw)
{
    for (const auto tab : allAssistantTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

std::string_view rawValue(AssistantFilter filter)
{
    switch (filter) {
    case AssistantFilter::all: return "all";
    case AssistantFilter::favorites: return "favorites";
    case AssistantFilter::mine: return "mine";
    case AssistantFilter::shared: return "shared";
    case AssistantFilter::organization: return "organization";
    }
    return "all";
}

std::optional<AssistantFilter> assistantFilterFromRaw(std::string_view raw)
{
    for (const auto filter : allAssistantFilters)
        if (rawValue(filter) == raw) return filter;
    return std::nullopt;
}

} // namespace Korvane
