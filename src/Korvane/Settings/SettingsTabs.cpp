// The settings tabs' raw values, titles, symbols, visibility and stored selection.

#include "Korvane/Settings/SettingsTabs.h"

#include <algorithm>
#include <array>

namespace Korvane::SettingsTabs {

namespace {

// Answers questions about the settings tabs from one constant table with a row per tab. Lookups by
// tab go through entry(), which uses the enum value as an index, while tab() searches the raw
// names in the other direction. shown() filters the rows by availability and interface mode, and
// selection() then accepts the stored tab only if it is in that result.
struct Entry {
    SettingsTab tab;
    std::string_view raw;
    std::string_view titleKey;
    std::string_view symbol;
    Size size;
    bool advancedOnly;
};

// The rows must stand in enum order, because entry() indexes by value: github has the value 5 and
// so must be the sixth row.
constexpr std::array<Entry, 8> entries{{
    {SettingsTab::general, "general", "SETTINGS.GENERAL", "gearshape", {640, 600}, false},
    {SettingsTab::ai, "ai", "NATIVE.SETTINGS.TAB_AI", "sparkles", {700, 600}, true},
    {SettingsTab::voice, "voice", "SETTINGS.VOICE_CHATBOTS", "waveform", {640, 380}, false},
    {SettingsTab::connections, "connections", "DASHBOARD.KOPPELINGEN.TITLE", "puzzlepiece.extension", {700, 600}, true},
    {SettingsTab::local, "local", "NATIVE.SETTINGS.TAB_LOCAL", "desktopcomputer", {700, 600}, true},
    {SettingsTab::github, "github", "DESKTOP_GITHUB.TITLE", "chevron.left.forwardslash.chevron.right", {640, 340}, true},
    {SettingsTab::account, "account", "ACCOUNT.TITLE", "person.crop.circle", {640, 440}, false},
    {SettingsTab::advanced, "advanced", "NATIVE.SETTINGS.TAB_ADVANCED", "stethoscope", {640, 600}, false},
}};

const Entry& entry(SettingsTab tab)
{
    return entries[static_cast<std::size_t>(tab)];
}

} // namespace

std::string_view rawValue(SettingsTab tab) { return entry(tab).raw; }

std::optional<SettingsTab> tab(std::string_view raw)
{
    for (const auto& candidate : entries)
        if (candidate.raw == raw) return candidate.tab;
    return std::nullopt;
}

std::string_view titleKey(SettingsTab tab) { return entry(tab).titleKey; }

std::string_view symbol(SettingsTab tab) { return entry(tab).symbol; }

Size size(SettingsTab tab) { return entry(tab).size; }

bool isVisible(SettingsTab tab, std::string_view interfaceMode)
{
    // A mode other than "basic" counts as advanced, unknown ones included.
    return !entry(tab).advancedOnly || interfaceMode != "basic";
}

std::vector<SettingsTab> shown(const std::vector<SettingsTab>& available, std::string_view interfaceMode)
{
    std::vector<SettingsTab> result;
    // Walking the table instead of available gives tab-bar order and drops duplicates.
    for (const auto& candidate : entries)
        if (std::ranges::find(available, candidate.tab) != available.end() && isVisible(candidate.tab, interfaceMode))
            result.push_back(candidate.tab);
    return result;
}

SettingsTab selection(const std::optional<std::string>& stored, const std::vector<SettingsTab>& shown)
{
    const auto chosen = stored ? tab(*stored) : std::nullopt;
    if (chosen && std::ranges::find(shown, *chosen) != shown.end()) return *chosen;
    // general is returned even when shown does not contain it.
    return SettingsTab::general;
}

} // namespace Korvane::SettingsTabs
