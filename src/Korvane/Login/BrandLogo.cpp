// How the edition's logo mark and product name are drawn.

#include "Korvane/Login/BrandLogo.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace Korvane {

namespace {

// Draws a coloured square with the product's initial and sets the product name next to it, with
// every measure derived from the one height given at construction. sizeHint and paintEvent share
// nameFont and the same quarter-height gap, so the width asked for is the width the drawing needs.
// The edition supplies both the mark's colour and the name, and a right-to-left layout mirrors the
// two parts.
QColor markColor(NativeBrand brand)
{
    switch (brand.value()) {
    case NativeBrand::school:
        return QColor(0x1E, 0x63, 0xC4);
    case NativeBrand::corporate:
        return QColor(0x3F, 0x4A, 0xA8);
    case NativeBrand::publicEdition:
        return QColor(0x00, 0x79, 0x6B);
    }
    return QColor(0x1E, 0x63, 0xC4);
}

QString productName(NativeBrand brand)
{
    const auto name = brand.productName();
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

BrandLogo::BrandLogo(NativeBrand brand, int height, QWidget* parent) : QWidget(parent), brand_(brand), height_(height)
{
    setAccessibleName(productName(brand));
    // Fixed both ways, so a layout keeps the logo at its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont BrandLogo::nameFont() const
{
    auto font = this->font();
    font.setPixelSize(height_ / 2);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize BrandLogo::sizeHint() const
{
    const QFontMetrics metrics(nameFont());
    // Mark, gap and text: at height 76 that is 76 + 19 plus the name's width in a 38-pixel font.
    // Changing the gap here means changing it in paintEvent too, or the name is cut off.
    return {height_ + height_ / 4 + metrics.horizontalAdvance(productName(brand_)), height_};
}

void BrandLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the mark sits against the right edge and the name fills what is
    // left of it.
    const QRectF mark(rightToLeft ? width() - height_ : 0, 0, height_, height_);
    QPainterPath path;
    path.addRoundedRect(mark, height_ * 0.24, height_ * 0.24);
    painter.fillPath(path, markColor(brand_));

    auto initialFont = font();
    // Whole-number arithmetic: a height of 76 gives 45 pixels.
    initialFont.setPixelSize(height_ * 6 / 10);
    initialFont.setWeight(QFont::Bold);
    painter.setFont(initialFont);
    painter.setPen(Qt::white);
    painter.drawText(mark, Qt::AlignCenter, productName(brand_).left(1));

    painter.setFont(nameFont());
    painter.setPen(palette().color(QPalette::WindowText));
    const auto gap = height_ / 4;
    const QRectF name = rightToLeft ? QRectF(0, 0, width() - height_ - gap, height_)
                                    : QRectF(height_ + gap, 0, width() - height_ - gap, height_);
    painter.drawText(name, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft), productName(brand_));
}

} // namespace Korvane
