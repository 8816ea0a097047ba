// A Markdown table in an answer, as a bordered grid.

#pragma once

#include "Korvane/Messages/MarkdownTextView.h"

class QTextTable;

namespace Korvane {

class FormulaImages;

// A Markdown table as a grid in a rounded border with a divider between rows: bold header on a
// light tint, every other body row striped, cells laid out like paragraph text; the grid scrolls
// sideways when wider than the column.
class MarkdownTable : public MarkdownTextView {
    Q_OBJECT
public:
    explicit MarkdownTable(QWidget* parent = nullptr);

    void setRows(const QList<QStringList>& rows, FormulaImages* formulas);
    const QList<QStringList>& rows() const { return m_rows; }

    // The tint of row `index` (0 is the header): 10 % for the header, 4 % for even body rows.
    static double rowTint(int index);
    // No cell is narrower than this, its padding included.
    static constexpr double minimumCellWidth = 60;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Each row's band across the grid, in document coordinates.
    QList<QRectF> rowRects() const;
    void keepColumnsAtTheirMinimumWidth(QTextTable* table);

    QList<QStringList> m_rows;
};

} // namespace Korvane
