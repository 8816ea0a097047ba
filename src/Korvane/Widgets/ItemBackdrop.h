// The style's backdrop of a view item (selection, hover, focus) under what a delegate draws itself.

#pragma once

class QPainter;
class QStyle;
class QStyleOptionViewItem;

namespace Korvane {

// What a delegate draws itself on the backdrop, so the style leaves it out: its text; its text and
// icon; or its whole content, the style then laying the item out as one with no text at all.
enum class DrawnByDelegate { text, textAndIcon, content };

// Clears from `item` (already initialised for its index) what the delegate draws, and draws the rest
// of the item with its widget's style, or the application's when it paints with no widget. Returns
// that style, for the rectangles the delegate then asks of it with the same `item`.
const QStyle* drawItemBackdrop(QPainter* painter, QStyleOptionViewItem& item,
                               DrawnByDelegate drawn = DrawnByDelegate::text);

} // namespace Korvane
