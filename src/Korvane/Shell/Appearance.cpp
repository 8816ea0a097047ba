/*
 * Turns the stored appearance setting into a scheme, and a scheme into the colours the widgets are
 * drawn with. Both functions depend only on their argument and keep no state. A setting that gives
 * no scheme has no palette here, so the caller must handle that case before asking for one.
 */
#include "Korvane/Shell/Appearance.h"

#include <QColor>

namespace Korvane::Appearance {

std::optional<Scheme> scheme(const std::optional<std::string>& stored)
{
    // The match is exact, so "Dark" gives no scheme, and neither does a missing value.
    if (stored == "light") return Scheme::light;
    if (stored == "dark") return Scheme::dark;
    return std::nullopt;
}

QPalette palette(Scheme scheme)
{
    if (scheme == Scheme::light) {
        // Qt works out the remaining roles from these two colours, button first and window second;
        // only the roles below are set by hand.
        QPalette light(QColor(0xEF, 0xEF, 0xEF), QColor(0xF6, 0xF6, 0xF6));
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Highlight, QColor(0x1E, 0x63, 0xC4));
        light.setColor(QPalette::HighlightedText, Qt::white);
        return light;
    }
    // Roles not set below keep the values of a default-constructed palette.
    QPalette dark;
    const QColor window(0x2B, 0x2B, 0x2E);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::Base, QColor(0x1F, 0x1F, 0x22));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x37));
    dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0xA0));
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
    dark.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x5A));
    dark.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4F));
    dark.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1C));
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0x8B, 0xF0));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x6C, 0xAE, 0xFF));
    // These must follow the calls above: setColor without a group writes all groups and would
    // overwrite the disabled colours.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x77, 0x7C));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x77, 0x7C));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x77, 0x7C));
    return dark;
}

} // namespace Korvane::Appearance
