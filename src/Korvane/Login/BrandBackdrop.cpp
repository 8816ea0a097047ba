// How the sign-in screen's gradient is tinted with the edition's colour and painted.

#include "Korvane/Login/BrandBackdrop.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <charconv>
#include <cstdint>

namespace Korvane {

// Fills the sign-in screen with a vertical gradient that starts in the edition's colour and ends
// in the palette's window colour. Each paint reads the window colour, lets isDark judge it, and
// has tint turn the edition's hex text into a colour with an alpha to match. Nothing derived from
// the palette is kept between paints, so changeEvent only has to ask for a repaint.
QColor BrandBackdrop::colorFromHex(std::string_view text)
{
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '#')
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    // Text that is only partly hexadecimal, such as "12G4", stops before the end and counts as 0,
    // as does a number too large for 64 bits.
    if (text.empty() || error != std::errc() || stop != end) value = 0;
    // The bits of the signed value, as the two's complement of a negative number gives them.
    const auto bits = negative ? static_cast<std::uint64_t>(0) - value : value;
    // Only the low 24 bits count: "#E3F2FD" gives 227, 242, 253 and "-1" gives white. Three digits
    // are not expanded, so "F00" is 0, 15, 0.
    return QColor::fromRgb(static_cast<int>((bits >> 16) & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                           static_cast<int>(bits & 0xFF));
}

std::string_view BrandBackdrop::editionColor(NativeBrand brand)
{
    switch (brand.value()) {
    case NativeBrand::school:
        return "#E3F2FD";
    case NativeBrand::corporate:
        return "#E8EAF6";
    case NativeBrand::publicEdition:
        return "#E0F2F1";
    }
    return "#E3F2FD";
}

QColor BrandBackdrop::tint(NativeBrand brand, bool dark)
{
    auto color = colorFromHex(editionColor(brand));
    color.setAlphaF(dark ? 0.08F : 1.0F);
    return color;
}

bool BrandBackdrop::isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

BrandBackdrop::BrandBackdrop(NativeBrand brand, QWidget* parent) : QWidget(parent), brand_(brand)
{
    // Qt no longer clears the widget before a paint, so paintEvent must cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BrandBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto background = palette().color(QPalette::Window);
    // In a dark scheme the gradient's top is almost transparent, so this opaque fill has to lie
    // beneath it.
    painter.fillRect(rect(), background);
    QLinearGradient gradient(QPointF(width() / 2.0, 0), QPointF(width() / 2.0, height()));
    gradient.setColorAt(0, tint(brand_, isDark(palette())));
    gradient.setColorAt(1, background);
    painter.fillRect(rect(), gradient);
}

void BrandBackdrop::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

} // namespace Korvane
