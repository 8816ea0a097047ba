// How every kind of sidebar row is drawn and measured, with its chevrons, symbols and run badges.

#include "Korvane/Window/SidebarDelegate.h"

#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Window/SidebarModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace Korvane {

namespace {

using RowKind = SidebarModel::RowKind;

// Paints and measures the sidebar's rows without the base delegate's drawing: each kind reads its
// content from the model's roles and lays it out in offsets from the leading edge. The offsets go
// through one helper that mirrors them, so the row code is written once for both reading
// directions. Group headers are the exception, as their title, symbol and controls come from the
// GroupHeader behind the index. Hit testing for header controls and run badges uses the same
// rectangle functions as the painting, so a change to one of them moves both. The spinner phase is
// the only state kept between paints.
constexpr int rowHeight = 28;
constexpr int headerHeight = 26;
constexpr int margin = 10;
constexpr int indent = 22;
constexpr int badgeSize = 14;
constexpr int groupButton = 20;
constexpr int groupSymbol = 16;

// Quiet text is the window text at 60 percent opacity rather than a fixed grey, so it follows
// light and dark palettes alike.
QColor secondary(const QPalette& palette)
{
    auto colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

// A rectangle of the row measured from its leading edge, mirrored in right-to-left.
QRect leading(const QStyleOptionViewItem& option, int offset, int width)
{
    // With a row 240 wide starting at 0, offset 10 and width 20 give x 10 left-to-right and x 210
    // right-to-left. The height is always that of the whole row, so callers centre their content
    // vertically.
    const QRect logical(option.rect.left() + offset, option.rect.top(), width, option.rect.height());
    return QStyle::visualRect(option.direction, option.rect, logical);
}

// Small marks drawn by hand, so the sidebar needs no icon theme: chevron, pin, cloud, pencil.
void paintChevron(QPainter* painter, const QRect& area, bool open, bool rightToLeft, const QColor& colour)
{
    // Painter state is saved here and restored at the end, so the pen and the antialiasing do not
    // leak into the row's later drawing. An open chevron points down; a closed one points in the
    // reading direction, which is why only that case needs the two mirrored shapes.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = QRectF(area).center();
    QPolygonF mark;
    if (open)
        mark << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x(), c.y() + 2) << QPointF(c.x() + 4, c.y() - 2);
    else if (!rightToLeft)
        mark << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() + 2, c.y()) << QPointF(c.x() - 2, c.y() + 4);
    else
        mark << QPointF(c.x() + 2, c.y() - 4) << QPointF(c.x() - 2, c.y()) << QPointF(c.x() + 2, c.y() + 4);
    painter->drawPolyline(mark);
    painter->restore();
}

// The smaller sizes of the sidebar's quiet texts and marks, measured against the body text.
QFont callout(QFont font)
{
    // Scales with the view's font: a body text of 13 points gives 12.
    font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    return font;
}
constexpr int rowSymbol = 16;
// A chat's pin and offline marks at the second caption size.
constexpr int captionSymbol = 13;

void paintSymbol(QPainter* painter, const QRect& area, const QString& symbol, const QColor& colour, int size = rowSymbol)
{
    // The theme's icon where the symbol table names one; a few marks of its own otherwise.
    if (const auto name = symbol.toStdString(); !symbolThemeName(name).empty()) {
        // The pixmap is rendered for the device's pixel ratio, so it stays sharp on scaled
        // screens. A painter without a device counts as ratio 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = symbolPixmap(name, size, colour, ratio);
        // Placement needs the logical size: at ratio 2 a 16-point symbol may hold 32 pixels a side
        // but must still take up 16.
        const QSize shown = pixmap.deviceIndependentSize().toSize();
        // QRect::center() rounds down for even sizes, and the added 1 makes up for it. An area
        // from x 10, 20 wide, has its centre at 19, so a 16-wide symbol starts at 12 and leaves 2
        // free on both sides.
        painter->drawPixmap(QRect(QPoint(area.center().x() - shown.width() / 2 + 1, area.center().y() - shown.height() / 2 + 1), shown),
                            pixmap);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 1.4));
    // The hand-drawn marks stay within a 14-unit box: size 16 gives half 7, while the caption size
    // 13 gives 6.5 and so a box of 13.
    const double half = std::min(7.0, size / 2.0);
    // Shrinks the area around its own centre to that box. For an area 20 wide and 28 high with
    // half 7, 3 go from the left and right and 7 from the top and bottom.
    const QRectF box = QRectF(area).adjusted(area.width() / 2.0 - half, area.height() / 2.0 - half, -(area.width() / 2.0 - half),
                                             -(area.height() / 2.0 - half));
    if (symbol == QLatin1String("square.and.pencil")) {
        painter->drawRoundedRect(box.adjusted(1, 3, -3, -1), 2, 2);
        painter->drawLine(box.topRight() + QPointF(-1, 1), box.center() + QPointF(0, 1));
    } else if (symbol == QLatin1String("folder")) {
        QPainterPath path;
        path.moveTo(box.left() + 1, box.bottom() - 2);
        path.lineTo(box.left() + 1, box.top() + 3);
        path.lineTo(box.left() + 5, box.top() + 3);
        path.lineTo(box.left() + 7, box.top() + 5);
        path.lineTo(box.right() - 1, box.top() + 5);
        path.lineTo(box.right() - 1, box.bottom() - 2);
        path.closeSubpath();
        painter->drawPath(path);
    } else if (symbol == QLatin1String("clock.arrow.circlepath")) {
        painter->drawEllipse(box.adjusted(1.5, 1.5, -1.5, -1.5));
        painter->drawLine(box.center(), box.center() + QPointF(0, -4));
        painter->drawLine(box.center(), box.center() + QPointF(3, 0));
    } else if (symbol == QLatin1String("pin.fill")) {
        painter->setBrush(colour);
        painter->drawEllipse(QPointF(box.center().x(), box.top() + 4.5), 3, 3);
        painter->drawLine(QPointF(box.center().x(), box.top() + 7), QPointF(box.center().x(), box.bottom() - 1));
    } else if (symbol == QLatin1String("graduationcap")) {
        // A mortarboard: the diamond top, the cap below it and the tassel.
        const QPointF c = box.center();
        QPolygonF top;
        top << QPointF(box.left(), c.y() - 2) << QPointF(c.x(), box.top() + 2) << QPointF(box.right(), c.y() - 2)
            << QPointF(c.x(), c.y() + 2);
        painter->drawPolygon(top);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 180 degrees and spanning 180 draws the lower half of the ellipse.
        painter->drawArc(QRectF(c.x() - 4.5, c.y() - 2, 9, 6), 180 * 16, 180 * 16);
        painter->drawLine(QPointF(box.right() - 1, c.y() - 2), QPointF(box.right() - 1, c.y() + 3));
    } else if (symbol == QLatin1String("icloud.slash")) {
        painter->drawEllipse(box.adjusted(1, 4, -5, -3));
        painter->drawEllipse(box.adjusted(5, 3, -1, -3));
        painter->drawLine(box.topLeft() + QPointF(1, 1), box.bottomRight() - QPointF(1, 1));
    } else {
        // A symbol known neither to the theme table nor here still gets a plain rounded square, so
        // the row never shows a gap where its mark belongs.
        painter->drawRoundedRect(box.adjusted(2, 2, -2, -2), 3, 3);
    }
    painter->restore();
}

// The trailing controls of a group header: "+" then "…", each in its own square.
QRect groupButtonArea(const QStyleOptionViewItem& option, int fromTrailing)
{
    // Slot 0 is the outermost. In a row 240 wide it starts at 210 and slot 1 at 188, which leaves
    // 2 between them. The title's room in paint() is reckoned from the same sizes.
    const int width = option.rect.width();
    return leading(option, width - margin - groupButton * (fromTrailing + 1) - 2 * fromTrailing, groupButton);
}

} // namespace

// Walks the controls in the same reversed order and with the same slots as paint(), so a hit names
// the control drawn there. Hovering is not checked here: a point over a control's place matches
// whether or not the control is currently drawn. The gap between two controls yields nothing.
std::optional<GroupHeader::Control> SidebarDelegate::groupControlAt(const QStyleOptionViewItem& option,
                                                                    const QModelIndex& index, const QPoint& point)
{
    const auto* header = SidebarModel::headerAt(index);
    if (!header) return std::nullopt;
    // The controls stand from the trailing end inwards: the last one drawn is the outermost.
    const auto controls = header->controls();
    int slot = 0;
    for (auto control = controls.rbegin(); control != controls.rend(); ++control)
        if (groupButtonArea(option, slot++).contains(point)) return *control;
    return std::nullopt;
}

// The 18 past the margin hold the chevron's 14 and a gap of 4, so the symbol starts at 28.
QRect SidebarDelegate::groupSymbolArea(const QStyleOptionViewItem& option) { return leading(option, margin + 18, groupSymbol); }

QRect SidebarDelegate::runBadgeArea(const QStyleOptionViewItem& option)
{
    return leading(option, option.rect.width() - margin - badgeSize, badgeSize);
}

// Only the badge gets its own tooltip here. The model's accessible description is empty unless a
// chat has a tracked run, so other rows, and points beside the badge, fall through to the base
// class, which shows the row's ordinary tooltip.
bool SidebarDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    const auto status = index.data(Qt::AccessibleDescriptionRole).toString();
    if (event && event->type() == QEvent::ToolTip && !status.isEmpty() && runBadgeArea(option).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), status, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void SidebarDelegate::paintRunBadge(QPainter* painter, const QRect& area, const QString& state, const QPalette& palette, int phase)
{
    paintRunStatusBadge(*painter, area, state, palette, phase);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = static_cast<RowKind>(index.data(SidebarModel::KindRole).toInt());
    // Gives 32 for section headers, 26 for group headers and 28 for the rest. The extra 6 of a
    // section header are the space above its text, which paint() leaves free by moving the top of
    // the text area down by 6.
    const int height = kind == RowKind::sectionHeader ? headerHeight + 6 : kind == RowKind::groupHeader ? headerHeight : rowHeight;
    // An option that has no width yet reports 200 rather than an empty size.
    return {option.rect.width() > 0 ? option.rect.width() : 200, height};
}

// Draws the fill first, then the content of the row's kind. Every case leaves the switch by break,
// never by return, because the restore() after it must balance the save() made here.
void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = static_cast<RowKind>(index.data(SidebarModel::KindRole).toInt());
    const auto& palette = option.palette;
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    const auto text = index.data(Qt::DisplayRole).toString();
    const int width = option.rect.width();
    painter->save();

    // Group headers and "show more" rows react to a click but are not places to be at, so they get
    // neither the selection nor the hover fill.
    const bool selectable =
        kind == RowKind::fixed || kind == RowKind::navigation || kind == RowKind::chat || kind == RowKind::lesson;
    // The fill follows the model's SelectedRole, thus the workspace's destination, and not the
    // view's own selection state. Selection wins over hovering, so the two fills never stack.
    if (selectable && index.data(SidebarModel::SelectedRole).toBool()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        auto fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.22f);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(6, 1, -6, -1), 6, 6);
    } else if (selectable && (option.state & QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        auto fill = palette.color(QPalette::WindowText);
        fill.setAlphaF(0.06f);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(6, 1, -6, -1), 6, 6);
    }

    auto font = option.font;
    // The rectangles are mirrored already: the painter must not swap the sides again.
    const auto alignment = Qt::AlignVCenter | Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    switch (kind) {
    case RowKind::fixed:
    case RowKind::navigation: {
        paintSymbol(painter, leading(option, margin, 20), index.data(SidebarModel::SymbolRole).toString(),
                    palette.color(QPalette::Highlight));
        const int badge = index.data(SidebarModel::BadgeRole).toInt();
        // The 26 are the badge's 22 and a gap of 4. In a row 240 wide the title then runs from 38
        // to 204 and the badge starts at 208. A count of zero takes no room, and the title gets
        // all of it.
        const int badgeWidth = badge > 0 ? 26 : 0;
        painter->setPen(palette.color(QPalette::WindowText));
        painter->setFont(font);
        const auto area = leading(option, margin + 28, width - margin * 2 - 28 - badgeWidth);
        painter->drawText(area, alignment, painter->fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
        if (badge > 0) {
            const auto badgeArea = leading(option, width - margin - 22, 22).adjusted(0, 6, 0, -6);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(secondary(palette));
            painter->drawRoundedRect(badgeArea, 7, 7);
            // The number takes the window's background colour, to stand out from a pill filled
            // with the text colour.
            painter->setPen(palette.color(QPalette::Window));
            painter->drawText(badgeArea, Qt::AlignCenter, QString::number(badge));
        }
        break;
    }
    case RowKind::sectionHeader: {
        font = captionFont(font);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(secondary(palette));
        painter->drawText(leading(option, margin + 4, width - margin * 2).adjusted(0, 6, 0, 0), alignment, text);
        break;
    }
    case RowKind::groupHeader: {
        const auto* header = SidebarModel::headerAt(index);
        // headerAt() gives null when the index does not belong to a SidebarModel or the row is no
        // header, and then nothing is drawn.
        if (!header) break;
        const bool folded = index.data(SidebarModel::FoldedRole).toBool();
        paintChevron(painter, leading(option, margin, 14), !folded, rightToLeft, secondary(palette));
        // What the group stands for: a project, a folder, or the chats of neither.
        paintSymbol(painter, groupSymbolArea(option), QString::fromStdString(header->symbol()), secondary(palette));
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::WindowText));
        // Room for the controls is kept also while they are hidden, so the title never shifts.
        const int controls = 2 * groupButton + 4;
        const int title = margin + 18 + groupSymbol + 6;
        // In a row 240 wide the title gets 136, from 50 to 186, and the inner control starts at
        // 188. Changing the button size or the gap means changing the reserved width with it.
        const auto area = leading(option, title, width - margin - title - controls);
        painter->drawText(area, alignment,
                          painter->fontMetrics().elidedText(header->title(), Qt::ElideMiddle, area.width()));
        if (option.state & QStyle::State_MouseOver) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(secondary(palette), 1.6, Qt::SolidLine, Qt::RoundCap));
            painter->setBrush(secondary(palette));
            const auto shown = header->controls();
            int slot = 0;
            // Reversed like the hit test, so the last control in the list takes slot 0 at the
            // trailing end.
            for (auto control = shown.rbegin(); control != shown.rend(); ++control) {
                const auto centre = QRectF(groupButtonArea(option, slot++)).center();
                // Only the actions control is drawn as three dots; any other is drawn as a plus,
                // so a further kind of control would need its own branch.
                if (*control == GroupHeader::Control::actions) {
                    for (const int dx : {-5, 0, 5})
                        painter->drawEllipse(centre + QPointF(dx, 0), 1.2, 1.2);
                } else {
                    painter->drawLine(centre + QPointF(-5, 0), centre + QPointF(5, 0));
                    painter->drawLine(centre + QPointF(0, -5), centre + QPointF(0, 5));
                }
            }
        }
        break;
    }
    case RowKind::chat: {
        // Each mark takes 14 and a gap of 6, and the title moves along by 20. It starts at 32 on a
        // plain chat, at 52 with one mark and at 72 when the chat is both pinned and offline.
        int offset = margin + indent;
        if (index.data(SidebarModel::PinnedRole).toBool()) {
            paintSymbol(painter, leading(option, offset, 14), QStringLiteral("pin.fill"), secondary(palette), captionSymbol);
            offset += 20;
        }
        if (index.data(SidebarModel::OfflineRole).toBool()) {
            paintSymbol(painter, leading(option, offset, 14), QStringLiteral("icloud.slash"), secondary(palette), captionSymbol);
            offset += 20;
        }
        const auto state = index.data(SidebarModel::RunStateRole).toString();
        // Room is kept only while there is a run state. In a row 240 wide the title then ends at
        // 210, and the badge starts at 216.
        const int trailing = state.isEmpty() ? 0 : badgeSize + 6;
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::WindowText));
        const auto area = leading(option, offset, width - offset - margin - trailing);
        painter->drawText(area, alignment, painter->fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
        if (!state.isEmpty()) paintRunBadge(painter, runBadgeArea(option), state, palette, phase_);
        break;
    }
    case RowKind::lesson: {
        paintSymbol(painter, leading(option, margin, 20), index.data(SidebarModel::SymbolRole).toString(),
                    palette.color(QPalette::Highlight));
        painter->setPen(palette.color(QPalette::WindowText));
        painter->setFont(font);
        const auto area = leading(option, margin + 28, width - margin * 2 - 28);
        painter->drawText(area, alignment, painter->fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
        break;
    }
    case RowKind::lessonsStatus:
        // While the lessons load, the row shows only a spinner, drawn as the badge of a running
        // run and turned by the same phase. Otherwise the row carries a message and is drawn as
        // quiet text by the cases below.
        if (index.data(SidebarModel::LoadingRole).toBool()) {
            paintRunBadge(painter, leading(option, margin + 4, badgeSize), QStringLiteral("running"), palette, phase_);
            break;
        }
        [[fallthrough]];
    case RowKind::emptyText:
    case RowKind::noChats:
        painter->setPen(secondary(palette));
        painter->setFont(callout(font));
        // The "no chats" text starts at 32, in line with the chat titles it stands in for. The
        // other messages start at 14, in line with the section header's text.
        painter->drawText(leading(option, margin + (kind == RowKind::noChats ? indent : 4), width - margin * 2 - indent),
                          alignment, text);
        break;
    case RowKind::showMore:
        painter->setPen(palette.color(QPalette::Link));
        painter->setFont(callout(font));
        painter->drawText(leading(option, margin + indent, width - margin * 2 - indent), alignment, text);
        break;
    }
    painter->restore();
}

} // namespace Korvane
