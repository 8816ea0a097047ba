// How a Markdown table is written as a striped grid.

#include "Korvane/Messages/MarkdownTable.h"

#include "Korvane/Messages/MarkdownDocumentWriter.h"

#include <QTextTable>

#include <algorithm>

namespace Korvane {

MarkdownTable::MarkdownTable(QWidget* parent) : MarkdownTextView(Wrapping::scrollHorizontally, parent) {}

double MarkdownTable::rowTint(int index)
{
    if (index == 0)
        return 0.10;
    return index % 2 == 0 ? 0.04 : 0;
}

void MarkdownTable::setRows(const QList<QStringList>& rows, FormulaImages* formulas)
{
    m_rows = rows;
    document()->clear();
    qsizetype columns = 1;
    for (const QStringList& row : rows)
        columns = std::max(columns, row.size());
    if (rows.isEmpty()) {
        contentChanged();
        return;
    }

    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(palette().color(QPalette::Mid));
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setMargin(0);
    format.setAlignment(Qt::AlignLeading);
    QList<QTextLength> widths;
    for (qsizetype c = 0; c < columns; ++c)
        widths.append(QTextLength(QTextLength::VariableLength, 60));
    format.setColumnWidthConstraints(widths);
    format.setHeaderRowCount(1);

    QTextCursor cursor(document());
    QTextTable* table = cursor.insertTable(int(rows.size()), int(columns), format);
    MarkdownDocumentWriter writer(font(), palette(), formulas);
    QColor tint = palette().color(QPalette::Text);
    for (int r = 0; r < rows.size(); ++r) {
        QTextCharFormat chars = writer.baseFormat();
        if (r == 0)
            chars.setFontWeight(QFont::DemiBold);
        for (int c = 0; c < columns; ++c) {
            QTextTableCell cell = table->cellAt(r, c);
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            cellFormat.setLeftPadding(10);
            cellFormat.setRightPadding(10);
            cellFormat.setTopPadding(6);
            cellFormat.setBottomPadding(6);
            if (const double alpha = rowTint(r); alpha > 0) {
                QColor colour = tint;
                colour.setAlphaF(alpha);
                cellFormat.setBackground(colour);
            }
            cell.setFormat(cellFormat);
            QTextCursor cellCursor = cell.firstCursorPosition();
            // Cells shorter than 60 points keep that width.
            cellCursor.insertText(QString(), chars);
            if (c < rows[r].size())
                writer.inlineMarkdownText(cellCursor, rows[r][c], chars);
        }
    }
    contentChanged();
}

} // namespace Korvane
