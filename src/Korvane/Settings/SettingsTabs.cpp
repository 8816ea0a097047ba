// The settings tabs' raw values, titles, symbols, visibility and stored selection.

#include "Korvane/Settings/SettingsTabs.h"

#include <algorithm>
#include <array>

namespace Korvane::SettingsTabs {

namespace {

struct Entry {
    Tab tab;
    std::string_view raw;
    std::string_view titleKey;
    std::string_view symbol;
    Size size;
    bool advancedOnly;
};

constexpr std::array<Entry, 8> entries{{
    {Tab::general, "general", "SETTINGS.GENERAL", "gearshape", {640, 600}, false},
    {Tab::ai, "ai", "NATIVE.SETTINGS.TAB_AI", "sparkles", {700, 600}, true},
    {Tab::voice, "voice", "SETTINGS.VOICE_CHATBOTS", "waveform", {640, 380}, false},
    {Tab::connections, "connections", "DASHBOARD.KOPPELINGEN.TITLE", "puzzlepiece.extension", {700, 600}, true},
    {Tab::local, "local", "NATIVE.SETTINGS.TAB_LOCAL", "desktopcomputer", {700, 600}, true},
    {Tab::github, "github", "DESKTOP_GITHUB.TITLE", "chevron.left.forwardslash.chevron.right", {640, 340}, true},
    {Tab::account, "account", "ACCOUNT.TITLE", "person.crop.circle", {640, 440}, false},
    {Tab::advanced, "advanced", "NATIVE.SETTINGS.TAB_ADVANCED", "stethoscope", {640, 600}, false},
}};

const Entry& entry(Tab tab)
{
    return entries[static_cast<std::size_t>(tab)];
}

} // namespace

std::string_view rawValue(Tab tab) { return entry(tab).raw; }

std::optional<Tab> tab(std::string_view raw)
{
    for (const auto& candidate : entries)
        if (candidate.raw == raw) return candidate.tab;
    return std::nullopt;
}

std::string_view titleKey(Tab tab) { return entry(tab).titleKey; }

std::string_view symbol(Tab tab) { return entry(tab).symbol; }

Size size(Tab tab) { return entry(tab).size; }

bool isVisible(Tab tab, std::string_view interfaceMode)
{
    return !entry(tab).advancedOnly || interfaceMode != "basic";
}

std::vector<Tab> shown(const std::vector<Tab>& available, std::string_view interfaceMode)
{
    std::vector<Tab> result;
    for (const auto& candidate : entries)
        if (std::ranges::find(available, candidate.tab) != available.end() && isVisible(candidate.tab, interfaceMode))
            result.push_back(candidate.tab);
    return result;
}

Tab selection(const std::optional<std::string>& stored, const std::vector<Tab>& shown)
{
    const auto chosen = stored ? tab(*stored) : std::nullopt;
    if (chosen && std::ranges::find(shown, *chosen) != shown.end()) return *chosen;
    return Tab::general;
}

} // namespace Korvane::SettingsTabs
