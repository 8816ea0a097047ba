// How a group chat message bubble is laid out, painted and clicked.

#include "Korvane/GroupChats/MessageBubble.h"

#include "Korvane/GroupChats/GroupChatMessageRows.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace Korvane {
namespace {

// Measures, paints and answers clicks and tooltips for one message row at a time. Painting, the
// tooltip lookup, the click handling and the placing of the text label each call layout again with
// the same inset option, so what is drawn and what reacts agree only while they share that
// geometry. Row heights are cached per message id, without the first row's inset, which is added
// afterwards. A click on the text opens a label through the view's editing, and selecting_ tells
// painting to leave that text out until the label is destroyed.
const QColor purple(0x7b, 0x1f, 0xa2);

// Takes the font by value, so the caller's font keeps its size: 10 points in gives 8.5 out.
QFont caption(QFont font, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setBold(bold);
    return font;
}

QFont callout(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.93);
    return font;
}

// Gives the height of the wrapped text, cut to maximumLines when that is above 0; 0 means no
// limit. The result is at least one line high, so a message with empty text still gets a body to
// paint and click. The 100000 is only a ceiling high enough not to limit the measurement.
int textHeight(const QFont& font, int width, const QString& text, int maximumLines = 0)
{
    const QFontMetrics metrics(font);
    int height = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text).height();
    if (maximumLines > 0) height = std::min(height, metrics.lineSpacing() * maximumLines);
    return std::max(height, metrics.height());
}

// Measures each line by itself, because horizontalAdvance does not break at newlines: measured
// whole, a text of three short lines would ask for a bubble as wide as all three side by side.
int naturalWidth(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const auto& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

} // namespace

// Keeps only a reference to the rows, so they must outlive this delegate.
MessageBubble::MessageBubble(const GroupChatMessageRows& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows)
{
}

bool MessageBubble::pinned(const GroupChatMessage& message) const
{
    return rows_.isPinned(message.id);
}

// Without a text callback the key itself is shown. The size is passed along because a string_view
// need not end in a null character.
QString MessageBubble::label(std::string_view key) const
{
    return text ? text(key) : QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Moves only the top edge and leaves the bottom, which takes back exactly what sizeHint added.
// With an inset of 40, a first row 120 high starting at 0 becomes one starting at 40 and 80 high.
// Every caller that compares or draws positions has to go through here before calling layout.
QStyleOptionViewItem MessageBubble::inset(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem shifted = option;
    if (index.row() == 0 && firstRowInset > 0) shifted.rect.setTop(shifted.rect.top() + firstRowInset);
    return shifted;
}

// Empty unless both author and text of the quoted message are present. Painting relies on this: a
// quote rectangle that is not null means both can be dereferenced.
QString MessageBubble::quoteText(const GroupChatMessage& message) const
{
    if (!message.replyAuthor || !message.replyText) return {};
    return qt(*message.replyAuthor) + QStringLiteral(": ") + qt(*message.replyText);
}

// Works in two passes: the parts are first stacked from the bubble's own top left corner, with y
// as the running height, then moved to where the bubble sits in the row. A missing quote or link
// keeps its null rectangle, which painting and clicking test before using it.
MessageBubble::Layout MessageBubble::layout(const QStyleOptionViewItem& option, const GroupChatMessage& message) const
{
    Layout out;
    const QRect row = option.rect;
    // A row 400 wide leaves 400 - 32 - 60 = 308 for the bubble and 288 for its contents; a row 800
    // wide stops at the maximum of 560. The floor of 120 keeps the inner width positive in a very
    // narrow view.
    const int available = std::max(120, std::min(maximumWidth, row.width() - 32 - sideSpace));
    const int inner = available - 2 * padding;
    const QFont body = option.font;
    const QFontMetrics captionMetrics(caption(body, true));
    const QString quote = quoteText(message);
    const QString link = message.aiQuestion ? label("GROUP_CHAT.VIEW_AI_REQUEST") : QString();
    // The bubble shrinks to its widest part, so a short message does not fill the row. The header
    // counts with author, time and 60 pixels more for what else stands in it.
    int natural = captionMetrics.horizontalAdvance(qt(message.author)) + captionMetrics.horizontalAdvance(GroupChatMessageRows::timeOfDay(message)) + 60;
    natural = std::max(natural, naturalWidth(body, qt(message.text)));
    if (!quote.isEmpty()) natural = std::max(natural, naturalWidth(callout(body), quote) + 9);
    if (!link.isEmpty()) natural = std::max(natural, QFontMetrics(callout(body)).horizontalAdvance(link) + 22);
    const int width = std::min(inner, natural);
    int y = padding;
    out.header = QRect(padding, y, width, captionMetrics.height() + 2);
    y += out.header.height() + 5;
    if (!quote.isEmpty()) {
        // The 9 pixels are the bar of 3 and a gap of 6. Painting must take off the same 9, or the
        // text would wrap differently from what was measured here.
        out.quote = QRect(padding, y, width, textHeight(callout(body), width - 9, quote, 3));
        y += out.quote.height() + 5;
    }
    if (!link.isEmpty()) {
        out.link = QRect(padding, y, width, QFontMetrics(callout(body)).height() + 2);
        y += out.link.height() + 5;
    }
    out.body = QRect(padding, y, width, textHeight(body, width, qt(message.text)));
    y += out.body.height() + padding;
    const int bubbleWidth = width + 2 * padding;
    // Own messages on the trailing side, the others on the leading side; mirrored right to left.
    const bool trailing = message.isOwn != (option.direction == Qt::RightToLeft);
    // QRect::right() is left + width - 1, hence the + 1. In a row from 0 to 799, a bubble 200 wide
    // starts at 584 and ends at 783, 16 short of the row's edge, the same margin as on the other
    // side.
    const int left = trailing ? row.right() - 16 - bubbleWidth + 1 : row.left() + 16;
    const QPoint origin(left, row.top() + rowSpacing / 2);
    out.bubble = QRect(origin, QSize(bubbleWidth, y));
    for (QRect* part : {&out.header, &out.quote, &out.link, &out.body})
        if (!part->isNull()) part->translate(origin);
    // In a right-to-left row the contents run from the bubble's right edge.
    if (option.direction == Qt::RightToLeft)
        for (QRect* part : {&out.header, &out.quote, &out.link, &out.body})
            if (!part->isNull()) part->moveRight(out.bubble.right() - padding);
    // A square as high as the header, put at the header's far end, opposite the side where the
    // author starts.
    const int button = captionMetrics.height() + 2;
    out.replyButton = QRect(0, out.header.top(), button, button);
    if (option.direction == Qt::RightToLeft)
        out.replyButton.moveLeft(out.header.left());
    else
        out.replyButton.moveRight(out.header.right());
    // The bubble starts half of rowSpacing below the row's top, so the other half remains under it
    // and neighbouring bubbles stand a full rowSpacing apart.
    out.height = y + rowSpacing;
    return out;
}

QSize MessageBubble::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rows_.rowCount()) return {};
    const auto& message = rows_.message(index.row());
    // The content hash covers what layout measures, so an edited message is measured again under
    // its old id. The shifts keep equal strings from cancelling out: without them, an author "ok"
    // writing "ok" would hash to 0, like any other such pair.
    const std::hash<std::string> hash;
    std::size_t content = hash(message.author) ^ (hash(message.text) << 1) ^ (message.aiQuestion ? 0x9e3779b9U : 0U);
    if (message.replyAuthor && message.replyText) content ^= hash(*message.replyAuthor) ^ (hash(*message.replyText) << 2);
    if (message.createdAt) content ^= static_cast<std::size_t>(message.createdAt->time_since_epoch().count()) << 3;
    // The sign carries the direction: a line height of 17 is stored as 17 left to right and -17
    // right to left, so switching the direction invalidates the entry without a further field.
    const int lineHeight = option.fontMetrics.height() * (option.direction == Qt::RightToLeft ? -1 : 1);
    auto& cached = heights_[message.id];
    // A height of 0 marks an entry that operator[] has just created; a measured one cannot be 0,
    // since layout always adds padding and spacing.
    if (cached.height == 0 || cached.width != option.rect.width() || cached.lineHeight != lineHeight || cached.content != content)
        cached = {option.rect.width(), lineHeight, content, layout(option, message).height};
    // The inset stays out of the cache because it belongs to the position, not the message: once
    // older messages are inserted above, another message is the first row.
    return {option.rect.width(), cached.height + (index.row() == 0 ? firstRowInset : 0)};
}

void MessageBubble::paint(QPainter* painter, const QStyleOptionViewItem& rowOption, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rows_.rowCount()) return;
    const auto option = inset(rowOption, index);
    const auto& message = rows_.message(index.row());
    const auto parts = layout(option, message);
    const auto& palette = option.palette;
    // The painter is shared with the other rows; the restore at the end undoes the pen, brush,
    // font, direction and render hint set in between.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half pixel inwards centres the 1 pixel border on whole pixels and keeps it inside the
    // bubble.
    shape.addRoundedRect(QRectF(parts.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = palette.color(QPalette::AlternateBase);
    // Own comes before AI for the fill, while the border below depends on isAI alone, so a message
    // that is both gets the accent fill and the purple border.
    if (message.isOwn) {
        fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.16F);
    } else if (message.isAI) {
        fill = purple;
        fill.setAlphaF(0.08F);
    }
    painter->fillPath(shape, fill);
    if (message.isAI) {
        QColor border = purple;
        border.setAlphaF(0.35F);
        painter->setPen(QPen(border, 1));
        painter->drawPath(shape);
    }
    const bool rtl = option.direction == Qt::RightToLeft;
    const auto flow = [&](QRect area, int used) {
        // What is left of `area` after `used` pixels at its leading edge.
        return rtl ? area.adjusted(0, 0, -used, 0) : area.adjusted(used, 0, 0, 0);
    };
    // Sides are placed explicitly above; the texts themselves run in their own direction.
    const int align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute;
    painter->setLayoutDirection(Qt::LayoutDirectionAuto);
    const QColor secondary = palette.color(QPalette::PlaceholderText);

    // Header.
    int used = 0;
    const int icon = parts.header.height() - 2;
    // Draws a symbol at the next free place in the header and moves used past it. SourceIn
    // replaces the colour but keeps the symbol's transparency, and the tinting painter has to end
    // before its pixmap is drawn.
    const auto drawIcon = [&](std::string_view symbol, const QColor& colour) {
        const QRect area = flow(parts.header, used);
        const QRect box(rtl ? area.right() - icon + 1 : area.left(), area.top() + 1, icon, icon);
        QPixmap pixmap = symbolIcon(symbol).pixmap(icon, icon);
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), colour);
        tint.end();
        painter->drawPixmap(box, pixmap);
        used += icon + 6;
    };
    if (message.isAI) drawIcon("sparkles", purple);
    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(caption(option.font, true));
    const QString author = qt(message.author);
    painter->drawText(flow(parts.header, used), align, author);
    // Has to be measured while the bold caption font is still set; the time below switches to the
    // regular one.
    used += QFontMetrics(painter->font()).horizontalAdvance(author) + 6;
    if (const QString time = GroupChatMessageRows::timeOfDay(message); !time.isEmpty()) {
        painter->setFont(caption(option.font));
        painter->setPen(secondary);
        painter->drawText(flow(parts.header, used), align, time);
        used += QFontMetrics(painter->font()).horizontalAdvance(time) + 6;
    }
    if (pinned(message)) drawIcon("pin.fill", secondary);
    if ((option.state & QStyle::State_MouseOver) && !archived)
        symbolIcon("arrowshape.turn.up.left").paint(painter, parts.replyButton);

    // The quoted message.
    if (!parts.quote.isNull()) {
        QColor bar = secondary;
        bar.setAlphaF(0.5F);
        const QRect barRect(rtl ? parts.quote.right() - 2 : parts.quote.left(), parts.quote.top(), 3, parts.quote.height());
        painter->setPen(Qt::NoPen);
        painter->setBrush(bar);
        painter->drawRoundedRect(barRect, 1.5, 1.5);
        QTextDocument document;
        document.setDefaultFont(callout(option.font));
        document.setDocumentMargin(0);
        QTextOption textOption;
        textOption.setTextDirection(option.direction);
        textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document.setDefaultTextOption(textOption);
        // Both texts are escaped so that a message containing tags shows them as typed. Passing
        // all three values to one arg call also matters: chained calls would replace a "%3"
        // occurring in the author's name.
        document.setHtml(QStringLiteral("<span style=\"color:%1\"><b>%2</b>: %3</span>")
                             .arg(secondary.name(), qt(*message.replyAuthor).toHtmlEscaped(), qt(*message.replyText).toHtmlEscaped()));
        document.setTextWidth(parts.quote.width() - 9);
        painter->save();
        const QRect text = rtl ? parts.quote.adjusted(0, 0, -9, 0) : parts.quote.adjusted(9, 0, 0, 0);
        painter->translate(text.topLeft());
        // The rectangle clips the document, so a quote longer than the three lines measured in
        // layout is cut off rather than drawn over the text below.
        document.drawContents(painter, QRectF(0, 0, text.width(), text.height()));
        painter->restore();
    }
    // The link to the AI request.
    if (!parts.link.isNull()) {
        const int size = parts.link.height() - 4;
        const QRect box(rtl ? parts.link.right() - size + 1 : parts.link.left(), parts.link.top() + 2, size, size);
        symbolIcon("info.circle").paint(painter, box);
        painter->setFont(callout(option.font));
        painter->setPen(palette.color(QPalette::Link));
        painter->drawText(flow(parts.link, size + 6), align, label("GROUP_CHAT.VIEW_AI_REQUEST"));
    }
    // The text.
    painter->setFont(option.font);
    painter->setPen(palette.color(QPalette::Text));
    // While the label lies over this row, painting the text too would show it twice.
    if (selecting_ != index)
        painter->drawText(parts.body, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop | Qt::TextWordWrap,
                      qt(message.text));
    painter->restore();
}

// Builds the label with the painted text's font, alignment and wrapping, so the words stay where
// they were. It is plain text so that markup in a message is not interpreted. Setting selecting_
// here is what makes paint skip the text.
QWidget* MessageBubble::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    auto* text = new QLabel(parent);
    text->setObjectName("groupChatSelectableText");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(option.font);
    text->setAlignment((option.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::StrongFocus);
    selecting_ = index;
    return text;
}

void MessageBubble::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* text = qobject_cast<QLabel*>(editor); text && index.row() < rows_.rowCount())
        text->setText(qt(rows_.message(index.row()).text));
}

void MessageBubble::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Read only: selecting changes nothing.
}

void MessageBubble::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    if (index.row() >= rows_.rowCount()) return;
    editor->setGeometry(layout(inset(option, index), rows_.message(index.row())).body);
}

// Clears selecting_ only if it still names this row. When another row's label was opened first, it
// already points there, and clearing it would bring the painted text back underneath that label.
void MessageBubble::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    if (selecting_ == index) selecting_ = QPersistentModelIndex();
    QStyledItemDelegate::destroyEditor(editor, index);
}

// Walks the header with the same widths and gaps of 6 as paint; a change to the order or spacing
// there must be made here as well. With a header starting at 30 and an icon of 14, the icon covers
// 30 to 43 and the author starts at 50.
QString MessageBubble::toolTip(const QStyleOptionViewItem& rowOption, const QModelIndex& index, QPoint at) const
{
    if (!index.isValid() || index.row() >= rows_.rowCount()) return {};
    const auto option = inset(rowOption, index);
    const auto& message = rows_.message(index.row());
    const auto parts = layout(option, message);
    const bool rtl = option.direction == Qt::RightToLeft;
    // The header's pieces in the order they are painted, from the leading edge.
    int used = 0;
    const auto piece = [&](int width) {
        const QRect area(rtl ? parts.header.right() - used - width + 1 : parts.header.left() + used, parts.header.top(), width,
                         parts.header.height());
        used += width + 6;
        return area;
    };
    const int icon = parts.header.height() - 2;
    // Called only to advance used: the sparkles and the author have no tooltip of their own.
    if (message.isAI) piece(icon);
    piece(QFontMetrics(caption(option.font, true)).horizontalAdvance(qt(message.author)));
    if (const QString time = GroupChatMessageRows::timeOfDay(message); !time.isEmpty())
        if (piece(QFontMetrics(caption(option.font)).horizontalAdvance(time)).contains(at)) return GroupChatMessageRows::fullTime(message);
    if (pinned(message) && piece(icon).contains(at)) return label("GROUP_CHAT.PINNED");
    if (!archived && parts.replyButton.contains(at)) return label("GROUP_CHAT.REPLY");
    return {};
}

// An empty tip hides the one still showing, for instance when the pointer moves from the time to
// the text. It returns true all the same, so the base class does not look for a tooltip itself.
bool MessageBubble::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto tip = toolTip(option, index, event->pos());
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// Acts on the release of the left button and tries the reply button, then the link, then the text.
// The first two count as handled even when their callback is not set. In an archived chat the
// reply area is skipped.
bool MessageBubble::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& rowOption,
                                const QModelIndex& index)
{
    const auto option = inset(rowOption, index);
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid() || index.row() >= rows_.rowCount())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const auto& message = rows_.message(index.row());
    const auto parts = layout(option, message);
    const QPoint at = mouse->position().toPoint();
    if (!archived && parts.replyButton.contains(at)) {
        if (reply) reply(message);
        return true;
    }
    if (!parts.link.isNull() && parts.link.contains(at)) {
        if (showQuestion) showQuestion(message);
        return true;
    }
    // Opening the label goes through the view's edit, which leads to createEditor. The selecting_
    // test keeps a row that is already open from being opened again.
    if (parts.body.contains(at))
        if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)); view && selecting_ != index) {
            view->edit(index);
            return true;
        }
    return false;
}

} // namespace Korvane
