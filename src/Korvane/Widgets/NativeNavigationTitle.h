// A screen's title taken from a key of one of the string tables, in the interface language.

#pragma once

#include <string>

class QLabel;
class QWidget;

namespace Korvane {

class L10n;

// A screen's title: `key` looked up in the string table named `table` ("Admin", "Projects", "Tenant",
// "Taken", "Knowledge"), all of which the interface catalogues hold, in the translator's language.
// A language without the key reads Dutch's text, and a key no catalogue has reads as the key itself.
struct NativeNavigationTitle {
    std::string key;
    std::string table;

    // The title in the translator's current language.
    std::string title(const L10n& l10n) const;

    // Sets the title as `screen`'s window title and as the text of `label`, the title the screen
    // shows (none: the screen shows only its window title), and sets both again whenever the
    // language changes. Applied again to the same screen, the newest title holds.
    void apply(QWidget& screen, QLabel* label, L10n& l10n) const;
};

// Sets a title that is a thing's own name (an entry's, a tenant's) as written, never looked up, in
// place of a key's title `apply` gave the same screen; a language change keeps it.
void applyTitleAsWritten(QWidget& screen, QLabel* label, L10n& l10n, const std::string& title);

} // namespace Korvane
