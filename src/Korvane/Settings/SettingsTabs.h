// The tabs of the settings window and which one is shown.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Every tab of the settings window, in the order the tab bar shows them.
enum class SettingsTab { general, ai, voice, connections, local, github, account, advanced };

} // namespace Korvane

namespace Korvane::SettingsTabs {

// The user default keeping the last chosen tab by its raw value.
inline constexpr std::string_view storedKey = "native.settingsTab";

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The window's content size while nobody is signed in.
inline constexpr Size placeholderSize{480, 280};

std::string_view rawValue(SettingsTab tab);
// Exactly one of the eight raw values; anything else names no tab.
std::optional<SettingsTab> tab(std::string_view raw);
std::string_view titleKey(SettingsTab tab);
// The symbol beside the tab's title.
std::string_view symbol(SettingsTab tab);
Size size(SettingsTab tab);
// The advanced interface's tabs are hidden in the basic one.
bool isVisible(SettingsTab tab, std::string_view interfaceMode);
// The tabs of `available` that the mode shows, in tab-bar order.
std::vector<SettingsTab> shown(const std::vector<SettingsTab>& available, std::string_view interfaceMode);
// The stored tab when it is shown, else general. Reading never rewrites the stored value, so a
// tab hidden in the basic interface is selected again in the advanced one.
SettingsTab selection(const std::optional<std::string>& stored, const std::vector<SettingsTab>& shown);

} // namespace Korvane::SettingsTabs
