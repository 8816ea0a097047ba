#pragma once

#include <QIcon>

#include <string_view>

class QStyle;

namespace Korvane {

// The interface names its symbols once ("trash", "folder.badge.plus", "checkmark.circle.fill"); one table turns
// them into freedesktop theme icons, with the style's own picture where the theme has none. Screens ask here
// rather than naming theme icons themselves, so a symbol looks the same everywhere.
QIcon symbolIcon(std::string_view symbol, const QStyle* style = nullptr);

// The theme's icon `name`, else `fallback`. A symbolic icon (a name ending in "-symbolic") is painted in
// the palette's button text (disabled and selected in theirs) at every paint, so it reads on the light
// and the dark appearance alike and follows a change of appearance.
QIcon themeIcon(const QString& name, const QIcon& fallback = {});

// Names Adwaita as the icon theme where the platform names none (no desktop session); main calls it once the
// application exists, so icons asked of the theme directly agree with these.
void installSymbolTheme();

// The freedesktop name behind a symbol, or empty for a symbol the table lacks.
std::string_view symbolThemeName(std::string_view symbol);

} // namespace Korvane
