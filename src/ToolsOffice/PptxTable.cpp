// Slide tables from table blocks: sized columns, wrapped cells, a repeated header on every slide.
#include "ToolsOffice/PptxWriter.h"

#include "ToolsOffice/TableColumns.h"

#include <algorithm>
#include <cmath>

namespace ToolsOffice {

namespace {

// Lowest position in inches that a table may reach when rows are placed.
constexpr double tableBottom = 6.65;
// Added once per row for the space above and below the text; the cell margins of 0.08 inch that
// addTable() writes take 0.16 of it.
constexpr double rowPadding = 0.18;

// What the narrowest column wraps at, for a column given no capacity.
constexpr std::int64_t narrowestCapacity = 5;

} // namespace

// Builds header cells for the columns from first up to, but not including, end. A column beyond
// the header row still gets a filled cell without lines, so the row keeps its full width.
std::vector<PptxWriter::TableCell> tableHeaderCells(std::size_t first, std::size_t end,
                                                    const std::vector<std::vector<InlineTokens>>& rows,
                                                    const std::vector<std::string>& headerTexts,
                                                    const std::vector<std::int64_t>& capacities,
                                                    const PptxWriter& writer, bool rtl)
{
    // A named empty vector lets the reference below bind to either one without copying the header.
    const std::vector<InlineTokens> noCells;
    const std::vector<InlineTokens>& header = rows.empty() ? noCells : rows.front();
    std::vector<PptxWriter::TableCell> cells;
    for (std::size_t c = first; c < end; ++c) {
        PptxWriter::TableCell cell;
        const std::int64_t capacity = c < capacities.size() ? capacities[c] : narrowestCapacity;
        if (c < header.size()) cell.lines = wrapRuns(inlineRuns(header[c]), capacity);
        cell.fill = writer.primary;
        cell.bold = true;
        cell.color = writer.onPrimary;
        // A cell is right-to-left when the whole table is, or when its own header text is.
        cell.rtl = rtl || (c < headerTexts.size() && isRightToLeft(headerTexts[c]));
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Measures the table first, then fills rows and heights until the slide is full, writes that part
// and goes on under a repeated header. A table that does not suit a slide becomes paragraphs
// instead.
void PptxWriter::addTableBlock(const DocumentBlock& block)
{
    // A table starting below 4.7 would have little space for rows under its header, so it moves to
    // a new slide.
    if (!slide || y > 4.7) beginContentSlide();
    const bool rtl = isRightToLeft(block.text);
    std::vector<std::vector<InlineTokens>> cells = block.rows;
    // Columns are mirrored for right-to-left text, so the first one ends up on the right. The
    // texts below are taken after this step and so match the new order.
    if (rtl)
        for (auto& row : cells) std::reverse(row.begin(), row.end());
    std::vector<std::vector<std::string>> texts;
    std::size_t columns = 0;
    for (const auto& row : cells) {
        std::vector<std::string> rowTexts;
        for (const auto& cell : row) rowTexts.push_back(plainText(cell));
        columns = std::max(columns, row.size());
        texts.push_back(std::move(rowTexts));
    }
    if (columns == 0) columns = 1;
    std::vector<double> widths = tableColumnFractions(texts);
    // Makes widths as long as the widest row, since the loops below index it by column; added
    // columns get width 0. The fractions then become inches of a 12 inch table.
    widths.resize(columns, 0.0);
    for (double& width : widths) width *= 12.0;
    const double fontSize = columns <= 6 ? 16.0 : 12.0;
    std::vector<std::int64_t> capacities;
    for (double width : widths) {
        // Estimated characters per line, taking 0.6 of the font size as character width. A 3 inch
        // column at 16 points gives 2.84 * 72 / 9.6 = 21.3, so 21. Very narrow columns, which can
        // even come out negative, get 5.
        const auto capacity = static_cast<std::int64_t>(std::trunc((width - 0.16) * 72.0 / (0.6 * fontSize)));
        capacities.push_back(capacity < 6 ? 5 : capacity);
    }
    const double lineHeightOfTable = fontSize / 72.0 * 1.25;
    const std::vector<InlineTokens> header = cells.empty() ? std::vector<InlineTokens>{} : cells[0];
    std::size_t headerLines = 1;
    if (!header.empty()) {
        // The tallest header cell decides the height. Without header cells the count stays at 1.
        headerLines = 0;
        for (std::size_t c = 0; c < header.size() && c < columns; ++c)
            headerLines = std::max(headerLines, wrapText(texts[0][c], capacities[c]).size());
    }
    const double headerHeight = static_cast<double>(headerLines) * lineHeightOfTable + rowPadding;
    // Height left for a row on a fresh slide. A one-line header at 16 points is 0.28 + 0.18 = 0.46
    // high, which leaves 4.44.
    const double room = 4.9 - headerHeight;

    if (columns > 10 || headerHeight > 2.0) {
        // Too wide or too tall a header for a slide table: each cell as "label: value".
        const auto& labels = texts.empty() ? std::vector<std::string>{} : texts[0];
        for (const auto& row : cells)
            for (std::size_t k = 0; k < row.size(); ++k) {
                // A row with more cells than labels reuses the last label for the surplus.
                const std::string label = labels.empty() ? std::string() : labels[std::min(k, labels.size() - 1)];
                addInlineParagraph(row[k], label + ": ", 0);
            }
        return;
    }

    const std::vector<TableCell> headerRow = tableHeaderCells(
        0, columns, cells, texts.empty() ? std::vector<std::string>{} : texts.front(), capacities, *this, rtl);
    // rows and heights grow in step, and height is the running sum of heights, so a change to one
    // has to be made to all three.
    std::vector<std::vector<TableCell>> rows{headerRow};
    std::vector<double> heights{headerHeight};
    double height = headerHeight;
    auto write = [&] {
        addTable(rows, heights, widths, *slide, 0.65, y, fontSize);
        y += height + 0.2;
    };
    // Writes what has been collected before the slide changes, because write() uses the current
    // slide and y. A header without rows is not written; it moves along to the next slide.
    auto flushAndStart = [&] {
        if (rows.size() > 1) write();
        beginContentSlide();
        rows = {headerRow};
        heights = {headerHeight};
        height = headerHeight;
    };

    for (std::size_t r = 1; r < cells.size(); ++r) {
        const std::size_t i = r - 1;
        std::vector<std::vector<SlideParagraph>> lines(columns);
        std::size_t most = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            if (c < cells[r].size()) lines[c] = wrapRuns(inlineRuns(cells[r][c]), capacities[c]);
            most = std::max(most, lines[c].size());
        }
        const double h = static_cast<double>(most) * lineHeightOfTable + rowPadding;
        // A row that does not fit here but would fit on a fresh slide moves there whole. A row
        // taller than room, such as 20 lines at 16 points (5.74), starts here and is split below.
        if (y + height + h > tableBottom && h <= room) flushAndStart();
        // A row in which no cell has a line is left out.
        if (most == 0) continue;
        std::vector<std::size_t> used(columns, 0);
        // Counts the lines left in the longest cell. The subtraction cannot wrap below zero,
        // because take is capped at what each column still has.
        auto remaining = [&] {
            std::size_t left = 0;
            for (std::size_t c = 0; c < columns; ++c) left = std::max(left, lines[c].size() - used[c]);
            return left;
        };
        while (remaining() > 0) {
            // Lines that fit under the rows so far. With y at 1.5 and a height of 0.46, 4.51 is
            // left, which is 16 lines at 16 points.
            auto k = static_cast<std::int64_t>(std::trunc((tableBottom - y - height - rowPadding) / lineHeightOfTable));
            if (k < 1) {
                flushAndStart();
                // Counted again because both the cursor and the table height have changed.
                k = static_cast<std::int64_t>(std::trunc((tableBottom - y - height - rowPadding) / lineHeightOfTable));
            }
            // At least one line is taken each round, so the loop ends even where no line fits.
            const std::size_t n = std::min(static_cast<std::size_t>(std::max<std::int64_t>(k, 1)), remaining());
            std::vector<TableCell> row;
            for (std::size_t c = 0; c < columns; ++c) {
                TableCell cell;
                // Shorter cells run out first and then give empty cells, which keeps the columns
                // in place.
                const std::size_t take = std::min(n, lines[c].size() - used[c]);
                cell.lines.assign(lines[c].begin() + static_cast<std::ptrdiff_t>(used[c]),
                                  lines[c].begin() + static_cast<std::ptrdiff_t>(used[c] + take));
                used[c] += take;
                // The shade follows the data row, not the piece: the parts of a split row look
                // alike, and the first data row (i = 0) is shaded.
                if (i % 2 == 0) cell.fill = zebra;
                // Direction is judged on the whole cell text, so a split cell keeps it on each
                // slide.
                cell.rtl = rtl || (c < texts[r].size() && isRightToLeft(texts[r][c]));
                row.push_back(std::move(cell));
            }
            rows.push_back(std::move(row));
            const double rowHeight = static_cast<double>(n) * lineHeightOfTable + rowPadding;
            heights.push_back(rowHeight);
            height += rowHeight;
        }
    }
    // Writes the last part. A lone header is written just when the table had no data rows, so no
    // stray header is left behind after a move.
    if (slide && (rows.size() > 1 || cells.size() <= 1)) write();
}

} // namespace ToolsOffice
