// The interface's named symbols as theme icons, pixmaps and tinted icons, the same on every screen.

#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QStyle>

#include <string_view>
#include <vector>

class QLabel;

namespace Korvane {

// The interface names its symbols once ("trash", "folder.badge.plus", "checkmark.circle.fill"); one table turns
// them into freedesktop theme icons, with the style's own picture where the theme has none. Screens ask here
// rather than naming theme icons themselves, so a symbol looks the same everywhere.
QIcon symbolIcon(std::string_view symbol, const QStyle* style = nullptr);

// The theme's icon `name`, else the `fallback` picture of `style` (none: the application's). A symbolic
// icon (a name ending in "-symbolic") is painted in the palette's button text (disabled and selected in
// theirs) at every paint, so it reads on the light and the dark appearance alike and follows a change of
// appearance.
QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QStyle* style = nullptr);

// Names Adwaita as the icon theme where the platform names none (no desktop session); main calls it once the
// application exists, so icons asked of the theme directly agree with these.
void installSymbolTheme();

// Made by main once the application exists: installs the theme, then reads its index and caches and loads
// the engine that draws its scalable pictures on a thread of its own, beside the session's setup (the first
// symbol cost the sign-in screen a tenth of its start). Qt's icon loader is not thread-safe: every symbol
// and theme icon asked for here waits for the thread, and the application calls awaitSymbolTheme() before
// its style or anything else of Qt's could ask the loader itself. Destroying it waits too.
class SymbolThemeAside {
public:
    SymbolThemeAside();
    ~SymbolThemeAside();
    SymbolThemeAside(const SymbolThemeAside&) = delete;
    SymbolThemeAside& operator=(const SymbolThemeAside&) = delete;
};

// Waits until the theme begun by SymbolThemeAside is read; nothing when none is being read.
void awaitSymbolTheme();

// The freedesktop name behind a symbol, or empty for a symbol the table lacks.
std::string_view symbolThemeName(std::string_view symbol);
// Every symbol the table knows, in order.
std::vector<std::string_view> symbolNames();

// The symbol's shape in `colour` (symbolic theme icons come in one grey, which a dark appearance or a tinted
// control would lose), `size` points square.
QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& colour, qreal devicePixelRatio = 1.0);
QIcon tintedSymbolIcon(std::string_view symbol, const QColor& colour);

// Shows the symbol on `label`, `size` points square, in the label's colour `role`; drawn again whenever the
// label's palette changes, so a change of appearance never leaves a dark shape on a dark page.
void showSymbol(QLabel* label, std::string_view symbol, int size, QPalette::ColorRole role = QPalette::ButtonText);

} // namespace Korvane
