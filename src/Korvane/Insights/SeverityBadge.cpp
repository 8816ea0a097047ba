// How an alert's severity capsule is sized, coloured and painted, in a label and in a table cell.

#include "Korvane/Insights/SeverityBadge.h"

#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ItemBackdrop.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace Korvane {
namespace {

QColor severityColour(const QString& severity, const QPalette& palette);

QFont severityBadgeFont(const QFont& base)
{
    auto font = captionFont(base);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The capsule's size: the label padded by 7 points across and 2 up and down.
QSize severityBadgeSize(const QString& label, const QFont& base)
{
    const QFontMetrics metrics(severityBadgeFont(base));
    return {metrics.horizontalAdvance(label) + 14, metrics.height() + 4};
}

// The severity's capsule in `badge`: its label in the caption size, semibold, in the severity's
// colour, on the same colour at 15 % opacity. The table's cells and the pane's badge both draw it.
void paintSeverityBadge(QPainter& painter, const QRect& badge, const QString& severity, const QString& label, const QFont& base,
                        const QPalette& palette)
{
    const auto colour = severityColour(severity, palette);
    auto fill = colour;
    fill.setAlphaF(0.15f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
    painter.setPen(colour);
    painter.setFont(severityBadgeFont(base));
    painter.drawText(badge, Qt::AlignCenter, label);
    painter.restore();
}

QColor severityColour(const QString& severity, const QPalette& palette)
{
    if (severity == "urgent") return QColor(0xd7, 0x26, 0x1e);
    if (severity == "hoog") return QColor(0xe0, 0x7a, 0x00);
    if (severity == "middel") return QColor(0xb8, 0x94, 0x00);
    return palette.color(QPalette::PlaceholderText);
}

} // namespace

void SeverityBadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    drawItemBackdrop(painter, plain);
    const auto label = index.data(Qt::DisplayRole).toString();
    QRect badge(QPoint(0, 0), severityBadgeSize(label, option.font).boundedTo(option.rect.size()));
    badge.moveCenter(option.rect.center());
    badge.moveLeft(option.rect.left() + 4);
    paintSeverityBadge(*painter, badge, index.data(severityRole).toString(), label, option.font, option.palette);
}

SeverityBadge::SeverityBadge(const QString& severity, const QString& label, const QString& accessibleTitle, QWidget* parent)
    : QLabel(label, parent), severity_(severity)
{
    setObjectName("severityBadge");
    setAccessibleName(accessibleTitle + QStringLiteral(": ") + label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SeverityBadge::sizeHint() const { return severityBadgeSize(text(), font()); }

QSize SeverityBadge::minimumSizeHint() const { return sizeHint(); }

void SeverityBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSeverityBadge(painter, rect(), severity_, text(), font(), palette());
}

} // namespace Korvane
