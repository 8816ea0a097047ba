// The rows of the keyboard shortcuts overview and the search over them.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class L10n;

// The rows of the keyboard shortcuts overview, in the language of the moment, and its search.
struct ShortcutRow {
    std::string description;
    // Portable key text ("Ctrl+Shift+N"), written out as this platform writes keys by the view.
    std::string keys;
    std::optional<std::string> scope;

    std::string id() const { return description + keys; }
    friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
};

class ShortcutList {
public:
    // Ctrl+, is listed only where a settings window exists to open.
    static std::vector<ShortcutRow> rows(const L10n& l10n, bool settingsWindow = false);
    // Description and scope are searched, never the keys; the order stays.
    static std::vector<ShortcutRow> shown(const std::vector<ShortcutRow>& rows, std::string_view query);
};

} // namespace Korvane
