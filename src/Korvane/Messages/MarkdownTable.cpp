// How a Markdown table is written and drawn as a striped grid in a rounded border.

#include "Korvane/Messages/MarkdownTable.h"

#include "Korvane/Messages/InlineMarkdown.h"
#include "Korvane/Messages/MarkdownDocumentWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace Korvane {

MarkdownTable::MarkdownTable(QWidget* parent) : MarkdownTextView(Wrapping::scrollHorizontally, parent) {}

// The header is tested first because 0 is even too. Rows 0 to 4 get 0.10, 0, 0.04, 0 and 0.04.
double MarkdownTable::rowTint(int index)
{
    if (index == 0)
        return 0.10;
    return index % 2 == 0 ? 0.04 : 0;
}

// Rebuilds the whole document on each call: an empty grid is inserted, its cells are filled,
// narrow columns are widened, and only then is the new size announced. Without rows the document
// stays empty, and `rowRects` finds no table to paint.
void MarkdownTable::setRows(const QList<QStringList>& rows, FormulaImages* formulas)
{
    m_rows = rows;
    document()->clear();
    // Starts at 1 so that the table has a column even if every row is empty. The longest row sets
    // the count, and shorter rows leave their last cells blank.
    qsizetype columns = 1;
    for (const QStringList& row : rows)
        columns = std::max(columns, row.size());
    if (rows.isEmpty()) {
        contentChanged();
        return;
    }

    // No cell borders: the row dividers and the rounded border are painted over the grid.
    QTextTableFormat format;
    format.setBorder(0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setMargin(0);
    format.setAlignment(Qt::AlignLeading);
    // Holds one entry for each column, all sized by content at first.
    // `keepColumnsAtTheirMinimumWidth` later replaces single entries by index.
    format.setColumnWidthConstraints(QList<QTextLength>(columns, QTextLength(QTextLength::VariableLength, 0)));
    format.setHeaderRowCount(1);

    QTextCursor cursor(document());
    QTextTable* table = cursor.insertTable(int(rows.size()), int(columns), format);
    MarkdownDocumentWriter writer(font(), palette(), formulas);
    for (int r = 0; r < rows.size(); ++r) {
        QTextCharFormat chars = writer.baseFormat();
        if (r == 0)
            chars.setFontWeight(QFont::DemiBold);
        for (int c = 0; c < columns; ++c) {
            QTextTableCell cell = table->cellAt(r, c);
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            // `rowRects` and the minimum width check count on these paddings, 10 at each side and
            // 6 above and below, as plain numbers. Changing them here alone would shift the
            // painted bands away from the cells.
            cellFormat.setLeftPadding(10);
            cellFormat.setRightPadding(10);
            cellFormat.setTopPadding(6);
            cellFormat.setBottomPadding(6);
            cell.setFormat(cellFormat);
            QTextCursor cellCursor = cell.firstCursorPosition();
            cellCursor.insertText(QString(), chars);
            if (c < rows[r].size())
                InlineMarkdown(rows[r][c]).write(cellCursor, writer, chars);
        }
    }
    // Has to follow the filling of the cells, because it measures laid-out text, and precede
    // `contentChanged`, so that the size asked for next is that of the final columns.
    keepColumnsAtTheirMinimumWidth(table);
    contentChanged();
}

void MarkdownTable::keepColumnsAtTheirMinimumWidth(QTextTable* table)
{
    // Qt's table layout reads no minimum from a variable column, so a column whose widest cell is
    // narrower than the minimum is fixed at the minimum once the content has been laid out.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    (void)layout->documentSize();
    QTextTableFormat format = table->format();
    QList<QTextLength> widths = format.columnWidthConstraints();
    bool changed = false;
    for (int c = 0; c < table->columns() && c < widths.size(); ++c) {
        // Measures the block in the first row's cell and adds 20 for the two side paddings. A text
        // 35 wide gives 55, below 60, so the column is fixed at 60; one 45 wide gives 65 and stays
        // variable.
        const QRectF text = layout->blockBoundingRect(table->cellAt(0, c).firstCursorPosition().block());
        if (text.width() + 20 < minimumCellWidth) {
            widths[c] = QTextLength(QTextLength::FixedLength, minimumCellWidth);
            changed = true;
        }
    }
    // Setting the format again would cost another layout, so it is done only when a column was
    // widened.
    if (!changed) return;
    format.setColumnWidthConstraints(widths);
    table->setFormat(format);
}

// Works the bands out from the positions of the text blocks by adding the cell padding back.
// `setRows` puts a single table into the document, so the root frame's first child is that table;
// without one the list is empty.
QList<QRectF> MarkdownTable::rowRects() const
{
    auto* table = qobject_cast<QTextTable*>(document()->rootFrame()->childFrames().value(0));
    if (!table || table->rows() == 0) return {};
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // A cell's text block stands inside its padding: 10 points at the sides, 6 above and below.
    const auto cellText = [&](int row, int column) {
        return layout->blockBoundingRect(table->cellAt(row, column).firstCursorPosition().block());
    };
    double left = cellText(0, 0).left() - 10;
    double right = left;
    // Takes the farthest right edge among the first row's cells, so every band spans the full
    // grid.
    for (int c = 0; c < table->columns(); ++c) right = std::max(right, cellText(0, c).right() + 10);
    QList<QRectF> rows;
    double top = cellText(0, 0).top() - 6;
    for (int r = 0; r < table->rows(); ++r) {
        double bottom = 0;
        if (r + 1 < table->rows()) {
            // A row ends where the next one begins, which already allows for its tallest cell and
            // leaves no gap between bands. This relies on the cell spacing being 0.
            bottom = cellText(r + 1, 0).top() - 6;
        } else {
            // The last row has no successor to measure, so its bottom is the lowest end of text
            // among its cells, plus the padding of 6.
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                const QTextBlock last = cell.lastCursorPosition().block();
                bottom = std::max(bottom, layout->blockBoundingRect(last).bottom() + 6);
            }
        }
        rows.append(QRectF(left, top, right - left, bottom - top));
        top = bottom;
    }
    return rows;
}

// Paints in three layers: tints, then the text through the base class, then dividers and border.
// Without rows only the base class paints.
void MarkdownTable::paintEvent(QPaintEvent* event)
{
    const QList<QRectF> rows = rowRects();
    if (rows.isEmpty()) return MarkdownTextView::paintEvent(event);
    // `rowRects` speaks in document coordinates; subtracting the scroll positions turns them into
    // viewport coordinates, so the grid moves with its text.
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRectF grid = QRectF(rows.first().topLeft(), rows.last().bottomRight()).translated(offset);
    QPainterPath rounded;
    // Inset by half a unit so that the border's pen, 1 wide, stays inside the grid instead of
    // straddling its edge.
    rounded.addRoundedRect(grid.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    {
        // The row fills go under the text and stay inside the rounded border.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(rounded);
        painter.setPen(Qt::NoPen);
        for (int r = 0; r < rows.size(); ++r) {
            if (const double alpha = rowTint(r); alpha > 0) {
                QColor colour = palette().color(QPalette::Text);
                colour.setAlphaF(alpha);
                painter.fillRect(rows[r].translated(offset), colour);
            }
        }
    }
    // The first painter has ended with its scope by now: the base class opens its own on the same
    // viewport, and a widget takes only one active painter at a time.
    MarkdownTextView::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    for (int r = 0; r + 1 < rows.size(); ++r) {
        // Puts the line's centre halfway between two whole coordinates, so a pen 1 wide fills one
        // row. A bottom at 48.3 rounds to 48 and gives 47.5, covering 47 to 48. The last row gets
        // no divider, as the border closes it.
        const double y = std::round(rows[r].bottom() + offset.y()) - 0.5;
        painter.drawLine(QPointF(grid.left(), y), QPointF(grid.right(), y));
    }
    painter.setBrush(Qt::NoBrush);
    // Drawn last so that the border covers the ends of the dividers, which run the full width of
    // the grid.
    painter.drawPath(rounded);
}

} // namespace Korvane
