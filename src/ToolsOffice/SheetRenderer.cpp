// How a workbook's worksheets are laid out and drawn as grids on PDF pages.

#include "ToolsOffice/SheetRenderer.h"

#include "OfficeDrawing/OfficeDrawing.h"
#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/CellValueText.h"
#include "ToolsOffice/ChartData.h"
#include "ToolsOffice/ChartDrawing.h"
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/OfficeAttributes.h"
#include "ToolsOffice/PDFComposer.h"
#include "ToolsOffice/SlideNamespaces.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace ToolsOffice {

namespace {

// Turns the bytes of a workbook into a PDF of grid pages, with notes about charts and warnings
// about what could not be shown faithfully. The whole package is opened, checked for nesting depth
// and calculated before drawing starts. Then each worksheet goes through the same steps: collect
// its cells, sizes and charts, fix the drawn range, compute the edges, and draw page by page. The
// sheets share one canvas, one page count and one count of formulas without a value. A failure
// stops the loop and takes precedence over the pages already drawn.
constexpr double margin = 28;
constexpr double gridWidth = 785.89;
constexpr double gridHeight = 523.28;
// Column widths are in the spreadsheet's character units and pass through columnPoints before use,
// while row heights are points already. The two defaults must not be mixed up.
constexpr double defaultColumnWidth = 8.43;
constexpr double defaultRowHeight = 15;
constexpr std::string_view spreadsheetDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";

// A cell ready to draw: the text is already formatted, so isNumber is kept apart to decide on
// right alignment and on the #### display. When uncomputed is set, the text is the formula itself
// and is drawn in grey.
struct PlacedCell {
    std::string text;
    SheetRenderer::CellStyle style;
    bool isNumber = false;
    bool uncomputed = false;
};

// Corners are one-based, like the cell references, so they can index the column and row edges
// directly.
struct AnchoredChart {
    ChartData data;
    std::int64_t fromColumn = 1, fromRow = 1, toColumn = 9, toRow = 16;
};

std::string upper(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative char values,
    // which bytes outside ASCII can be.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool isHidden(pugi::xml_node element)
{
    const auto hidden = attribute(element, "hidden");
    return hidden == "1" || hidden == "true";
}

using Alignment = OfficeDrawing::Canvas::Alignment;

void setColor(OfficeDrawing::Canvas& canvas, const std::optional<std::string>& hex) { canvas.setColor(AttributedDocument::color(hex)); }

// A null value becomes the empty alternative, so the formatter can tell a cell without content
// from an empty text or a zero.
CellDisplayValue displayValue(const CellValue& value)
{
    switch (value.kind()) {
    case CellValue::Kind::number: return value.asNumber();
    case CellValue::Kind::string: return value.asText();
    case CellValue::Kind::boolean: return value.asBoolean();
    case CellValue::Kind::null: break;
    }
    return std::monostate{};
}

// Anchor numbers are zero-based in the drawing; out-of-grid values are clamped into it.
std::int64_t anchorNumber(pugi::xml_node corner, const char* name)
{
    const auto text = std::string(firstChild(corner, name, spreadsheetDrawingNamespace).text().get());
    // The drawing's col 3 becomes 4, which is column D. A missing or unreadable number counts as 0
    // and so lands on the first row or column.
    return std::clamp<std::int64_t>(integerNumber(text).value_or(0), 0, maximumRow) + 1;
}

// Follows the links from sheet to drawing to chart parts. Problems along the way never become an
// error: without a usable drawing the list is empty, and an anchor without a usable chart is left
// out, so the cells are still drawn.
std::vector<AnchoredChart> sheetCharts(const PartEntries& entries, const std::string& sheetPart)
{
    std::vector<AnchoredChart> charts;
    std::string drawing;
    for (const auto& relationship : readRelationships(entries, sheetPart))
        if (relationship.type.ends_with("/drawing")) {
            // Targets are relative to the part that holds the relationship, so this one resolves
            // against the sheet and those below against the drawing.
            drawing = resolvePartTarget(relationship.target, sheetPart);
            break;
        }
    if (drawing.empty()) return charts;
    std::map<std::string, std::string> targets;
    for (const auto& relationship : readRelationships(entries, drawing))
        targets.try_emplace(relationship.id, resolvePartTarget(relationship.target, drawing));
    const auto bytes = lookupPartData(drawing, entries);
    if (!bytes) return charts;
    auto parsed = parseXMLRootElement(*bytes);
    // The depth check comes before the searches below, which walk down into the anchors.
    if (!parsed || !parsed->element() || nestsDeeperThan(parsed->element(), maximumPartDepth)) return charts;
    for (auto anchor : childElements(parsed->element())) {
        // The suffix accepts the different anchor kinds, such as twoCellAnchor and oneCellAnchor.
        if (!elementLocalName(anchor).ends_with("Anchor")) continue;
        const auto chart = firstDescendant(anchor, "chart", chartNamespace);
        if (!chart) continue;
        const auto id = attributeValue(chart, "id", officeRelationshipsNamespace, "r:id");
        if (!id) continue;
        const auto target = targets.find(*id);
        if (target == targets.end() || !entries.contains(target->second)) continue;
        // A part that does not read as a chart is skipped like a missing one.
        auto data = ChartData::parse(lookupPartData(target->second, entries).value_or(""));
        if (!data) continue;
        AnchoredChart placed{std::move(*data)};
        if (auto from = firstChild(anchor, "from", spreadsheetDrawingNamespace)) {
            placed.fromColumn = anchorNumber(from, "col");
            placed.fromRow = anchorNumber(from, "row");
        }
        if (auto to = firstChild(anchor, "to", spreadsheetDrawingNamespace)) {
            placed.toColumn = anchorNumber(to, "col");
            placed.toRow = anchorNumber(to, "row");
        } else {
            // An anchor without an end corner gets a fixed span of 8 columns and 15 rows: a start
            // at column 3, row 5 ends at column 11, row 20.
            placed.toColumn = placed.fromColumn + 8;
            placed.toRow = placed.fromRow + 15;
        }
        charts.push_back(std::move(placed));
    }
    return charts;
}

// Bundles the text attributes and the page for an empty sheet. It only borrows the canvas, which
// must outlive it.
class SheetPainter {
public:
    explicit SheetPainter(OfficeDrawing::Canvas& canvas) : canvas_(canvas) {}

    TextAttributes font(double size, bool bold, bool italic, const std::optional<std::string>& color) const
    {
        TextAttributes attributes = AttributedDocument::font(std::nullopt, bold, italic, false, size).attributes();
        attributes.foreground = AttributedDocument::color(color);
        return attributes;
    }

    // Finishes the page itself, so the caller only has to count it.
    void emptyPage(const std::string& name)
    {
        const auto attributes = font(10, false, false, std::string("000000"));
        canvas_.drawLine(name + " (leeg)", attributes, margin, SheetRenderer::pageHeight - 555.28 - 12, SheetRenderer::pageWidth,
                         14, Alignment::left);
        canvas_.showPage();
    }

    OfficeDrawing::Canvas& canvas_;
};

} // namespace

std::string SheetRenderer::formatValue(const CellValue& value, std::string_view formatCode)
{
    return cellValueText(displayValue(value), formatCode);
}

// Errors come back as a Failure, while matters that still allow a drawing become warnings in the
// output. Formula results are computed once for the whole workbook, before the first sheet is
// drawn.
std::expected<SheetRenderer::Output, SheetRenderer::Failure> SheetRenderer::render(std::string_view bytes)
{
    auto package = ZipPackage::init(bytes);
    if (!package) return std::unexpected(Failure{package.error()});
    auto workbook = WorkbookPackage::open(std::move(*package));
    if (!workbook) return std::unexpected(Failure{workbook.error()});
    // Hostile nesting is refused before any element query walks it.
    for (const auto& part : workbook->parts()) {
        auto document = workbook->document(part.part);
        if (!document) return std::unexpected(Failure{document.error()});
        if (nestsDeeperThan((*document)->document_element(), maximumPartDepth))
            return std::unexpected(Failure{ToolsOfficeError{"Ongeldige XML in het document."}});
    }
    // Shared strings are not among the sheet parts checked above, so they get their own depth
    // check before sharedStrings reads them. A part that does not parse is not refused here.
    if (auto strings = lookupPartData("xl/sharedStrings.xml", workbook->package().entries()))
        if (auto parsed = parseXMLRootElement(*strings); parsed && nestsDeeperThan(parsed->element(), maximumPartDepth))
            return std::unexpected(Failure{ToolsOfficeError{"Ongeldige XML in het document."}});
    const PartEntries& entries = workbook->package().entries();
    const auto styles = readStyles(entries);
    const auto strings = workbook->sharedStrings();
    auto inputSheets = workbook->readSheets();
    if (!inputSheets) return std::unexpected(Failure{inputSheets.error()});
    // The input holds the sheets together, and results are keyed by sheet name and cell, such as
    // "Blad1!B2".
    const auto results = FormulaEvaluator::evaluateAll(*inputSheets);

    Output output;
    auto canvas = PDFComposer::canvas(pageWidth, pageHeight);
    if (!canvas) return std::unexpected(Failure{ToolsOfficeError{"Het werkblad kon niet worden getekend."}});
    int pagesDrawn = 0;
    std::int64_t uncomputedCount = 0;
    std::optional<Failure> failure;
    {
        // The inner scope ends the painter, and with it the reference to the canvas, before the
        // canvas is finished.
        SheetPainter painter(*canvas);
        for (const auto& sheetPart : workbook->parts()) {
            auto document = workbook->document(sheetPart.part);
            if (!document) {
                failure = Failure{document.error()};
                break;
            }
            const pugi::xml_node root = (*document)->document_element();
            if (!root) continue;
            const std::string& name = sheetPart.name;

            // Keyed by row and then column, so the drawing loop looks up a row once and finds gaps
            // without storing empty cells.
            std::map<std::int64_t, std::map<std::int64_t, PlacedCell>> cells;
            std::int64_t highestRow = 0, highestColumn = 0;
            for (auto element : descendants(root, "c", spreadsheetNamespace)) {
                const auto r = attribute(element, "r");
                if (!r) continue;
                const auto reference = parseCellReference(*r);
                if (!reference) continue;
                FormulaCell cell = readCellValue(element, strings);
                bool uncomputed = false;
                // A value stored in the file wins over the evaluator's result. Only a formula cell
                // without one is looked up, with the reference in upper case to match the key. If
                // that fails too, the formula text is shown, for example "=SUM(A1:A3)". The count
                // includes formulas outside the drawn range.
                if (cell.value.isNull() && cell.formula) {
                    if (auto found = results.find(name + "!" + upper(*r)); found != results.end()) {
                        cell.value = found->second;
                    } else {
                        cell.value = CellValue::text("=" + *cell.formula);
                        uncomputed = true;
                        ++uncomputedCount;
                    }
                }
                CellStyle style;
                // A missing, negative or too large style index leaves the default style in place
                // instead of reading past the list.
                if (auto index = integerNumber(attribute(element, "s"));
                    index && *index >= 0 && static_cast<std::uint64_t>(*index) < styles.size())
                    style = styles[static_cast<std::size_t>(*index)];
                // An empty cell counts only if it has a fill. Other empty cells would stretch the
                // drawn range without showing anything.
                if (cell.value.isNull() && !style.fill) continue;
                // The extent is recorded before the cap is applied, because the warning further
                // down reports how far the sheet really runs.
                highestRow = std::max(highestRow, reference->row);
                highestColumn = std::max(highestColumn, reference->column);
                if (reference->row > maximumRows || reference->column > maximumColumns) continue;
                cells[reference->row][reference->column] =
                    PlacedCell{formatValue(cell.value, style.numberFormat), style, cell.value.isNumber(), uncomputed};
            }

            double defaultWidth = defaultColumnWidth;
            if (auto format = firstChild(root, "sheetFormatPr", spreadsheetNamespace))
                defaultWidth = decimalNumber(attribute(format, "defaultColWidth")).value_or(defaultColumnWidth);
            std::map<std::int64_t, double> widths;
            for (auto column : children(firstChild(root, "cols", spreadsheetNamespace), "col", spreadsheetNamespace)) {
                const std::int64_t first = integerNumber(attribute(column, "min")).value_or(0);
                // Column records often run to the last column of the sheet, so the end is cut at
                // maximumColumns to keep this map small. A record without a min reads as 0 and is
                // ignored, and a later record replaces an earlier one where they overlap.
                const std::int64_t last = std::min(integerNumber(attribute(column, "max")).value_or(0), maximumColumns);
                // A hidden column gets width 0. It then takes no room in the edges, and its cells
                // are skipped while drawing.
                const double width = isHidden(column) ? 0 : decimalNumber(attribute(column, "width")).value_or(defaultWidth);
                if (first >= 1 && last >= first)
                    for (auto c = first; c <= last; ++c) widths[c] = width;
            }
            std::map<std::int64_t, double> heights;
            for (auto row : descendants(root, "row", spreadsheetNamespace)) {
                const auto r = integerNumber(attribute(row, "r"));
                const auto height = decimalNumber(attribute(row, "ht"));
                if (!r || !height) continue;
                heights[*r] = isHidden(row) ? 0 : *height;
            }
            auto columnWidth = [&](std::int64_t c) {
                const auto found = widths.find(c);
                return columnPoints(found == widths.end() ? defaultWidth : found->second);
            };
            auto rowHeight = [&](std::int64_t r) {
                const auto found = heights.find(r);
                return found == heights.end() ? defaultRowHeight : found->second;
            };

            const auto charts = sheetCharts(entries, sheetPart.part);
            std::int64_t chartColumn = 0, chartRow = 0;
            // Charts widen the range as well, so a sheet with a chart but no cells still gets a
            // grid large enough to hold it.
            for (const auto& chart : charts) {
                highestColumn = std::max(highestColumn, chart.toColumn);
                highestRow = std::max(highestRow, chart.toRow);
                chartColumn = std::max(chartColumn, chart.toColumn);
                chartRow = std::max(chartRow, chart.toRow);
            }
            for (const auto& chart : charts) {
                const auto& series = chart.data.series;
                const auto summary = chart.data.summary();
                // The number of points is taken from the first series only. Two series whose first
                // has five values give "(2 reeksen, 5 punten)".
                output.chartNotes.push_back(name + ": " + summary + " (" + std::to_string(series.size()) + " " +
                                            (series.size() == 1 ? "reeks" : "reeksen") + ", " +
                                            std::to_string(series.empty() ? 0 : series.front().values.size()) + " punten)");
                // The test also holds for a chart with no series at all, so that one is reported
                // too.
                if (std::ranges::all_of(series, [](const ChartData::Series& one) { return one.values.empty(); }))
                    output.warnings.push_back("Blad " + name + ": de " + summary +
                                              " heeft geen gegevens (controleer de celverwijzingen).");
            }
            if (highestRow > maximumRows || highestColumn > maximumColumns)
                output.warnings.push_back("Blad " + name + ": alleen A1:" + columnLetters(std::min(highestColumn, maximumColumns)) +
                                          std::to_string(std::min(highestRow, maximumRows)) + " is getekend (het blad loopt tot " +
                                          columnLetters(highestColumn) + std::to_string(highestRow) + ").");

            const std::int64_t shownColumns = std::min(highestColumn, maximumColumns), shownRows = std::min(highestRow, maximumRows);
            std::int64_t columns = shownColumns, rows = highestRow >= 1 ? shownRows : 0;
            if (!charts.empty()) {
                columns = chartColumn >= maximumColumns ? maximumColumns : std::max(shownColumns, chartColumn);
                rows = chartRow >= maximumRows ? maximumRows : std::max(shownRows, chartRow);
            }
            // A sheet without content still takes one page with its name, so it does not vanish
            // from the PDF unnoticed.
            if (columns <= 0 || rows <= 0) {
                painter.emptyPage(name);
                ++pagesDrawn;
                continue;
            }

            // Entry c holds the left or top edge of column or row c, and entry c + 1 its far edge.
            // That is why there are two extra entries: index 0 is unused and the last one closes
            // the grid. Columns 50 and 60 points wide give edges 0, 50 and 110.
            std::vector<double> colX(static_cast<std::size_t>(columns) + 2, 0), rowY(static_cast<std::size_t>(rows) + 2, 0);
            for (std::int64_t c = 1; c <= columns; ++c) colX[c + 1] = colX[c] + columnWidth(c);
            for (std::int64_t r = 1; r <= rows; ++r) rowY[r + 1] = rowY[r] + rowHeight(r);
            const double width = colX[columns + 1];
            // Wide sheets shrink to fit and narrow ones are not enlarged. A grid of 1571.78 points
            // gets scale 0.5, and a page then holds 1046.56 unscaled points of rows. The test for
            // width avoids dividing by zero when the columns are hidden.
            const double scale = width >= 1 ? std::min(gridWidth / width, 1.0) : 1;
            const double available = gridHeight / scale;
            std::set<std::int64_t> narrow;

            for (std::int64_t start = 1; start <= rows;) {
                // A page takes at least its first row, even one taller than the page, so the loop
                // always moves on. The next row is added while its bottom edge, rowY[last + 2],
                // still fits. At scale 1 with rows of 15 points, 34 rows fit (510) and a 35th
                // would not (525 against 523.28).
                std::int64_t last = start;
                while (last < rows && rowY[last + 2] - rowY[start] <= available) ++last;
                canvas->save();
                // The sheet name is drawn before the move and the scaling, so it keeps the same
                // size and place on the sheet's pages. The restore at the end undoes both for the
                // next page.
                canvas->drawLine(name, painter.font(9, true, false, std::string("6B7280")), margin, 12, gridWidth, 14,
                                 Alignment::left);
                canvas->translate(margin, margin);
                canvas->scale(scale, scale);
                for (std::int64_t r = start; r <= last; ++r) {
                    const auto row = cells.find(r);
                    for (std::int64_t c = 1; c <= columns; ++c) {
                        // The row edge is made relative to the first row of this page, while x
                        // keeps counting from column 1 because columns are not split over pages.
                        const double x = colX[c], y = rowY[r] - rowY[start], w = columnWidth(c), h = rowHeight(r);
                        if (w <= 0 || h <= 0) continue;
                        const PlacedCell* cell = nullptr;
                        if (row != cells.end())
                            if (auto found = row->second.find(c); found != row->second.end()) cell = &found->second;
                        // The fill comes before the border, otherwise it would cover the grid
                        // line.
                        if (cell && cell->style.fill) {
                            canvas->rectangle(x, y, w, h);
                            setColor(*canvas, cell->style.fill);
                            canvas->fill();
                        }
                        canvas->rectangle(x, y, w, h);
                        setColor(*canvas, std::string("D9D9D9"));
                        canvas->setLineWidth(0.5);
                        canvas->stroke();
                        if (!cell || cell->text.empty()) continue;
                        // The row height limits the font. In a row of 15 points, size 11 stays
                        // under 11.25 and becomes 9.9; in a row of 12 points it is held to 9 and
                        // becomes 8.1.
                        const double size = std::min(h * 0.75, cell->style.size) * 0.9;
                        const auto color = cell->uncomputed ? std::optional<std::string>("9CA3AF")
                                                            : cell->style.color.value_or("000000");
                        const auto attributes = painter.font(size, cell->style.bold, cell->style.italic, color);
                        // Without an alignment in the style, numbers go right and the rest goes
                        // left. A named alignment other than center or right is drawn as left.
                        auto alignment = cell->isNumber ? Alignment::right : Alignment::left;
                        if (cell->style.align == "center") alignment = Alignment::center;
                        else if (cell->style.align == "right") alignment = Alignment::right;
                        else if (cell->style.align) alignment = Alignment::left;
                        std::string shown = cell->text;
                        // A cut-off number would read as a different number, so one that does not
                        // fit is replaced by # signs, one per 6 points and at least one: 40 points
                        // give six. The 4 points are the inset of 2 on both sides used by drawLine
                        // below. Text is not replaced.
                        if (cell->isNumber && canvas->lineSize(shown, attributes).width > w - 4) {
                            narrow.insert(c);
                            shown.assign(static_cast<std::size_t>(std::max(std::floor(w / 6), 1.0)), '#');
                        }
                        canvas->drawLine(shown, attributes, x + 2, y + 1, w - 4, h - 2, alignment);
                    }
                }
                // Charts are drawn after the cells so that they lie on top of the grid. A chart
                // appears once, on the page that holds its first row, even if it reaches past that
                // page's last row.
                for (const auto& chart : charts) {
                    if (chart.fromRow < start || chart.fromRow > last) continue;
                    // Clamping to the closing edge keeps the index inside the arrays when an
                    // anchor lies beyond the drawn range. The minimum size below keeps a chart
                    // visible if its corners then fall together.
                    auto column = [&](std::int64_t c) { return colX[static_cast<std::size_t>(std::min(columns + 1, c))]; };
                    auto rowEdge = [&](std::int64_t r) { return rowY[static_cast<std::size_t>(std::min(rows + 1, r))]; };
                    const double x = column(chart.fromColumn), y = rowEdge(chart.fromRow) - rowY[start];
                    const double w = std::max(column(chart.toColumn) - x, 120.0);
                    const double h = std::max(rowEdge(chart.toRow) - rowEdge(chart.fromRow), 90.0);
                    drawChart(chart.data, *canvas, {x, y, w, h});
                }
                canvas->restore();
                canvas->showPage();
                ++pagesDrawn;
                start = last + 1;
            }
            // The set spans the pages of the sheet, so a column gets one warning however many of
            // its numbers did not fit.
            for (auto c : narrow)
                output.warnings.push_back("Blad " + name + ": kolom " + columnLetters(c) +
                                          " is te smal voor de getallen; Excel toont dan ####.");
        }
        // If no worksheet produced a page, a blank one is added so that the PDF is not left
        // without pages.
        if (!failure && pagesDrawn == 0) canvas->showPage();
    }
    // The canvas is finished even after a failure, but its result is then dropped and the failure
    // returned.
    auto pdf = canvas->finish();
    if (failure) return std::unexpected(*failure);
    if (!pdf) return std::unexpected(Failure{ToolsOfficeError{"Het werkblad kon niet worden getekend."}});
    output.pdf = std::move(*pdf);
    if (uncomputedCount > 0)
        output.warnings.push_back(std::to_string(uncomputedCount) + " " + (uncomputedCount == 1 ? "formule heeft" : "formules hebben") +
                                  " nog geen berekende waarde (grijs getoond); Excel rekent ze uit bij openen.");
    return output;
}

} // namespace ToolsOffice
