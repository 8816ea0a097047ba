// Draws one row of the assistants library: title, badges, symbol and description.

#include "Korvane/AssistantsPage/AssistantsContent.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Lessons/LessonWorksheetView.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/JSONValue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTimeZone>
#include <QProgressBar>
#include <QGuiApplication>
#include <QFormLayout>
#include <QFontDatabase>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <set>
#include "AssistantsContentText.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The width the row's texts stand in: the row less its margins and the kind's tile.
int textWidth(int rowWidth) { return rowWidth - 20 - 38; }

// A description in at most two lines, broken between words; what does not fit ends in an ellipsis.
QStringList descriptionLines(const QString& description, const QFont& font, int width)
{
    // No text or no room gives an empty list, so sizeHint reserves no height for a description and
    // the loop in paint draws nothing.
    if (description.isEmpty() || width <= 0) return {};
    const QFontMetrics metrics(font);
    // Line breaks and runs of spaces collapse to single spaces. The layout must be given this same
    // string, because its line offsets are used below to cut pieces out of text.
    const auto text = description.simplified();
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    auto first = layout.createLine();
    if (first.isValid()) {
        // Setting the width is what breaks the line: until then it has no useful length, and the
        // second line would not know where to start.
        first.setLineWidth(width);
        lines << text.mid(first.textStart(), first.textLength()).trimmed();
        auto second = layout.createLine();
        // Only the start of the second line is taken from the layout. Everything from there to the
        // end goes to elidedText, so a text that would need five lines still yields two, the last
        // one cut with an ellipsis.
        if (second.isValid()) lines << metrics.elidedText(text.mid(second.textStart()), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Each kind of row told apart here has its own branch in paint, and the heights must leave room
// for what that branch draws. A change to a font, margin or gap there needs its counterpart here.
QSize AssistantRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows take the list's width; only their height is their own.
    const QFontMetrics metrics(option.font);
    if (index.data(AssistantListModel::listHeaderRole).toBool()) return {120, metrics.height() * 3 / 2 + 14};
    if (!index.data(AssistantListModel::collectionRole).toString().isEmpty()) return {120, metrics.height() + 20};
    if (index.data(AssistantListModel::noteRole).toBool()) return {120, metrics.height() + 8};
    if (index.data(AssistantListModel::headerRole).toBool()) return {120, metrics.height() + 14};
    // The wrapping width has to equal the content width paint arrives at, or the number of lines
    // reserved and drawn would differ. A viewport 400 wide gives 400 - 20 - 38 = 342. The row's
    // own rectangle is only the fallback when the option carries no view.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = textWidth(view ? view->viewport()->width() : option.rect.width());
    const auto lines = descriptionLines(index.data(AssistantListModel::descriptionRole).toString(), option.font, width);
    // The 2 stands for the name and the badge line. With a font height of 16, two description
    // lines give 16 * 4 + 24 + 3 = 91; one gives 72 and none gives 56. The extra 3 helps cover the
    // gap below the second line.
    return {120, metrics.height() * (2 + static_cast<int>(lines.size())) + 24 + (lines.size() > 1 ? 3 : 0)};
}

// Special rows are dealt with first and return early; what remains is an assistant's row, drawn
// from top to bottom. There y carries the vertical position from name to description to badges,
// and x then runs along the badge line.
void AssistantRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view hands the same painter on to further rows, so fonts, pens and hints set here must
    // not leak. Each return below therefore needs its own restore.
    painter->save();
    const auto palette = option.palette;
    const bool rtl = option.direction == Qt::RightToLeft;
    const auto area = option.rect.adjusted(10, 0, -10, 0);
    // A collection's header is its own widget, with the collection's menu.
    if (!index.data(AssistantListModel::collectionRole).toString().isEmpty()) {
        painter->restore();
        return;
    }
    if (index.data(AssistantListModel::listHeaderRole).toBool()) {
        auto font = option.font;
        font.setPointSizeF(font.pointSizeF() * 1.2);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        // Back to the normal font, so that the text at the opposite end is not drawn in the
        // enlarged title font.
        painter->setFont(option.font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignRight, index.data(AssistantListModel::descriptionRole).toString());
        painter->restore();
        return;
    }
    if (index.data(AssistantListModel::noteRole).toBool()) {
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    if (index.data(AssistantListModel::headerRole).toBool()) {
        auto font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        // Not absolute: the painter turns "left" into "right" in a right-to-left layout.
        painter->drawText(area.adjusted(0, 6, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(Qt::DisplayRole).toString().toUpper());
        painter->restore();
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    // Selection wins over hovering. The inset of 2 above and below keeps the fills of neighbouring
    // rows apart.
    if (selected) painter->fillRect(option.rect.adjusted(4, 2, -4, -2), palette.color(QPalette::Highlight));
    else if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect.adjusted(4, 2, -4, -2), palette.color(QPalette::AlternateBase));
    painter->setRenderHint(QPainter::Antialiasing);
    const auto ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    // On a selected row text, muted and tint all become HighlightedText, since a tint in the
    // Highlight colour would vanish against the fill.
    const auto text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const auto muted = selected ? text : palette.color(QPalette::PlaceholderText);
    const auto tint = selected ? text : palette.color(QPalette::Highlight);
    const QFontMetrics metrics(option.font);
    const auto inner = area.adjusted(0, 6, 0, -4);
    // The kind's tile: its symbol on a tinted square.
    const QRect tile(rtl ? inner.right() - 28 : inner.left(), inner.top(), 28, 28);
    auto fill = tint;
    fill.setAlphaF(0.12);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(tile, 7, 7);
    // The tile of 28 less 5 on each side leaves 18, the size the symbol is asked for, so it is not
    // rescaled.
    painter->drawPixmap(tile.adjusted(5, 5, -5, -5), symbolPixmap(index.data(AssistantListModel::symbolRole).toString().toStdString(), 18, tint, ratio));
    // The 38 is the tile's 28 and a gap of 10, the same 38 that textWidth subtracts.
    auto content = rtl ? inner.adjusted(0, 0, -38, 0) : inner.adjusted(38, 0, 0, 0);
    const auto align = Qt::AlignVCenter | Qt::AlignLeft;
    // The name, with the star after it for a favourite.
    auto bold = option.font;
    // Bold text runs wider, so the name is elided and measured with bold metrics rather than the
    // row's own.
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const bool favorite = index.data(AssistantListModel::favoriteRole).toBool();
    const int star = metrics.height() - 2;
    // The star's room is set aside before eliding, so a long name cannot push it out of the row.
    // At a font height of 16 the star is 14, and a content width of 342 leaves 322 for the name.
    const auto name = boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, content.width() - (favorite ? star + 6 : 0));
    const int nameWidth = boldMetrics.horizontalAdvance(name);
    painter->setFont(bold);
    painter->setPen(text);
    const QRect first(content.left(), content.top(), content.width(), boldMetrics.height() + 2);
    // Names and descriptions are content: isolated in a mirrored row, a Dutch sentence keeps its full stop at its end.
    const auto mirrored = [rtl](const QString& shown) { return rtl ? QString::fromStdString(mirroredContent(shown.toStdString(), true)) : shown; };
    painter->drawText(first, align, mirrored(name));
    if (favorite) {
        // The offset uses the width of the elided name, so the star follows the visible text. With
        // the content starting at 48 and a name 100 wide, it stands at 154.
        const int x = rtl ? first.right() - nameWidth - 6 - star : first.left() + nameWidth + 6;
        painter->drawPixmap(QRect(x, first.top() + (first.height() - star) / 2, star, star), symbolPixmap("star.fill", star, QColor(0xe0, 0xa1, 0x00), ratio));
    }
    int y = first.bottom() + 3;
    painter->setFont(option.font);
    painter->setPen(muted);
    for (const auto& line : descriptionLines(index.data(AssistantListModel::descriptionRole).toString(), option.font, content.width())) {
        const QRect next(content.left(), y, content.width(), metrics.height() + 2);
        painter->drawText(next, align, mirrored(line));
        // QRect::bottom() is top + height - 1, so adding 3 leaves two clear pixels. From y = 26
        // with a height of 18, bottom is 43 and the next line starts at 46.
        y = next.bottom() + 3;
    }
    // The badges in their colours, then the number of documents.
    auto small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.8);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    const auto badges = index.data(AssistantListModel::badgesRole).toStringList();
    const auto colours = index.data(AssistantListModel::badgeColoursRole).toStringList();
    // This is the edge where the next item begins: its left side normally, its right side in a
    // right-to-left row. The document count carries on from wherever the badges leave it.
    int x = rtl ? content.right() : content.left();
    const int pillHeight = smallMetrics.height() + 4;
    for (qsizetype i = 0; i < badges.size(); ++i) {
        // The badge's named colour, made to read on its pill in whichever appearance is shown.
        const QColor named(colours.value(i));
        auto back = named;
        back.setAlphaF(0.12);
        const auto base = palette.color(QPalette::Base);
        // This works out the opaque colour that the 12% fill gives over Base, because legibility
        // must be judged against what is seen, not against a translucent colour. A base channel of
        // 1.0 and a named one of 0.5 give 0.88 + 0.06 = 0.94.
        const auto pillColour = QColor::fromRgbF(base.redF() * 0.88F + named.redF() * 0.12F, base.greenF() * 0.88F + named.greenF() * 0.12F,
                                                 base.blueF() * 0.88F + named.blueF() * 0.12F);
        const auto colour = selected ? text : Appearance::legible(named, pillColour);
        // The 12 leaves 6 of padding at either end of the centred text.
        const int width = smallMetrics.horizontalAdvance(badges[i]) + 12;
        const QRect pill(rtl ? x - width : x, y, width, pillHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(back);
        painter->drawRoundedRect(pill, pillHeight / 2.0, pillHeight / 2.0);
        painter->setPen(colour);
        painter->drawText(pill, Qt::AlignCenter, badges[i]);
        x = rtl ? pill.left() - 6 : pill.right() + 6;
    }
    // The test is on the text, so a count of "0" is still drawn and only an empty one is left out.
    if (const auto count = index.data(AssistantListModel::fileCountRole).toString(); !count.isEmpty()) {
        // Besides the text, the width holds a column of pillHeight for the symbol and 4 to spare.
        // In a pill height of 17 the symbol is 13 square, 2 below the top.
        const int width = smallMetrics.horizontalAdvance(count) + pillHeight + 4;
        const QRect area2(rtl ? x - width : x, y, width, pillHeight);
        painter->drawPixmap(QRect(rtl ? area2.right() - pillHeight + 2 : area2.left(), y + 2, pillHeight - 4, pillHeight - 4),
                            symbolPixmap("doc", pillHeight - 4, muted, ratio));
        painter->setPen(muted);
        painter->drawText(rtl ? area2.adjusted(0, 0, -pillHeight, 0) : area2.adjusted(pillHeight, 0, 0, 0), align, count);
    }
    painter->restore();
}

} // namespace Korvane
