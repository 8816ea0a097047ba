// How styled text flows through page-sized frames and is drawn as PDF pages.

#include "OfficeDrawing/PangoComposer.h"

#include "OfficeDrawing/CairoCanvas.h"
#include "OfficeDrawing/CairoImage.h"
#include "OfficeDrawing/PangoAttributes.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <leptonica/allheaders.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace OfficeDrawing {

namespace {

// Flows styled runs through fixed-size pages and writes them as a PDF. The runs are first cut into
// paragraphs, page breaks and tables; the Composer then lays each out with pango and draws its
// lines with cairo while a pen, y_, moves down the page. Pages open on demand, and closing one
// draws its footer and emits it. composePDF owns the surface and context and drives the whole run.
// Paragraphs hold pointers to the caller's runs and to cut pieces, so both must live until the
// drawing is done.
constexpr double cellPadding = 4;

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPointer = std::unique_ptr<PangoLayout, LayoutDeleter>;

using Runs = std::vector<const TextRun*>;

// Points at runs it does not own. The style comes from the first run, or from the run with the
// line end when the paragraph is empty, so styles on later runs have no effect.
struct Paragraph {
    Runs runs;                       // without the closing line end
    const TextRun* end = nullptr; // the line end, when there is one
    const ParagraphStyle& style() const
    {
        // Static because style returns a reference, which must stay valid after the call.
        static const ParagraphStyle none;
        const auto* first = runs.empty() ? end : runs.front();
        return first && first->attributes.paragraph ? *first->attributes.paragraph : none;
    }
    // Only the first block decides whether this is a cell. The pointer reaches into the shared
    // paragraph style, so it stays good when the Paragraph itself is moved.
    const TextBlock* cell() const
    {
        const auto& blocks = style().blocks;
        return !blocks.empty() && blocks.front().kind == TextBlock::Kind::cell ? &blocks.front() : nullptr;
    }
};

// One item of the flow: a paragraph, a forced page break, or a table built from cell paragraphs.
struct Item {
    // Says which member is filled: paragraph, cellParagraphs for a table, or neither for a page
    // break.
    enum class Kind { paragraph, pageBreak, table } kind = Kind::paragraph;
    Paragraph paragraph;
    std::vector<Paragraph> cellParagraphs;
};

// Runs that hold line ends or page breaks are cut into pieces kept in `pieces`.
std::vector<Item> items(const std::vector<TextRun>& runs, std::deque<TextRun>& pieces)
{
    std::vector<Item> result;
    Paragraph current;
    // Closes the current paragraph. Successive cells with the same table number join one table;
    // another number, or a different item in between, starts a new one.
    auto flush = [&](const TextRun* end) {
        current.end = end;
        if (const TextBlock* cell = current.cell()) {
            if (result.empty() || result.back().kind != Item::Kind::table ||
                result.back().cellParagraphs.front().cell()->table != cell->table)
                result.push_back({Item::Kind::table, {}, {}});
            // Follows straight after a new table item is pushed, so a table is never empty and the
            // front() above has an element.
            result.back().cellParagraphs.push_back(std::move(current));
        } else {
            result.push_back({Item::Kind::paragraph, std::move(current), {}});
        }
        current = {};
    };
    for (const auto& run : runs) {
        std::string_view text = run.text;
        if (run.image || text.find_first_of("\n\f") == std::string_view::npos) {
            current.runs.push_back(&run);
            continue;
        }
        std::size_t start = 0;
        // For "a\n\nb" this gives a paragraph "a", an empty paragraph whose end is this run, and a
        // "b" that stays open for the next run to continue.
        while (start < text.size()) {
            auto stop = std::min(text.find_first_of("\n\f", start), text.size());
            if (stop > start) {
                // A deque leaves its elements in place when it grows at the end, so the pointers
                // held by paragraphs stay valid; a vector could move them.
                pieces.push_back({std::string(text.substr(start, stop - start)), run.attributes, std::nullopt});
                current.runs.push_back(&pieces.back());
            }
            if (stop == text.size()) break;
            if (text[stop] == '\n') {
                flush(&run);
            } else {
                // A form feed closes a paragraph that has runs but makes no empty one, so "a\n\f"
                // leaves no blank line before the break.
                if (!current.runs.empty()) flush(nullptr);
                result.push_back({Item::Kind::pageBreak, {}, {}});
            }
            start = stop + 1;
        }
    }
    // The last paragraph needs no line end, and a text that ends in "\n" gets no empty paragraph
    // after it.
    if (!current.runs.empty()) flush(nullptr);
    return result;
}

// Decodes each picture once. The key is the address of the bytes, not their content, so the
// strings must stay where they are while the cache lives, and equal bytes in two strings are
// decoded twice. A null result is kept too, so a picture that does not decode is not tried again
// at the next draw.
struct ImageCache {
    std::map<const std::string*, cairo_surface_t*> surfaces;
    ~ImageCache()
    {
        for (auto& [key, surface] : surfaces)
            if (surface) cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface(const std::string& data)
    {
        if (auto found = surfaces.find(&data); found != surfaces.end()) return found->second;
        cairo_surface_t* result = decode(data);
        surfaces.emplace(&data, result);
        return result;
    }
    // release passes ownership to the map, whose surfaces the destructor frees.
    static cairo_surface_t* decode(const std::string& data) { return decodeCairoImage(data).release(); }
};

void setSource(cairo_t* cr, const RGBAColor& color)
{
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

struct Line {
    double top = 0;      // from the paragraph's text top
    double height = 0;
    double baseline = 0; // from the paragraph's text top
    double x = 0;        // of the line inside the layout (alignment, indent)
};

// A paragraph laid out for one width: its pango layout, its lines and its insets.
struct LaidParagraph {
    LayoutPointer layout;
    std::vector<Line> lines;
    double x = 0; // left edge of the layout, from the column's left edge
    // Points into the paragraph's style; null for a plain paragraph and for a cell, whose box the
    // table code draws.
    const TextBlock* block = nullptr;
    // before and after lie outside the block; the insets are its margin and padding, plus the
    // border at the bottom of a rule.
    double before = 0, after = 0, insetTop = 0, insetBottom = 0;
    struct Link {
        int start, end; // byte range in the layout's text
        std::string url;
    };
    std::vector<Link> links;
};

// cairo's attribute strings quote with single quotes and escape with a backslash.
std::string quotedForCairo(std::string_view text)
{
    std::string result = "'";
    for (char c : text) {
        // Left bare, a quote would end the uri value early: it's becomes 'it\'s'.
        if (c == '\'' || c == '\\') result += '\\';
        result += c;
    }
    return result + "'";
}

// Keeps the state of one document: the pen, the page count, and whether a page is open and has
// content. The font family is held by reference and the footer by pointer, so both must outlive
// the object.
class Composer {
public:
    Composer(cairo_t* cr, ComposedPage page, const std::string& defaultFamily) : cr_(cr), page_(page), defaultFamily_(defaultFamily)
    {
        context_ = pango_cairo_create_context(cr_);
        useDocumentLanguage(context_);
        // Pictures are shape attributes, which pango leaves to this callback. It is given this
        // object's address, so the Composer must not move while its context is in use.
        pango_cairo_context_set_shape_renderer(context_, &Composer::shapeRenderer, this, nullptr);
        cairo_font_options_t* options = cairo_font_options_create();
        // Unhinted metrics keep glyph widths unrounded, so lines break by the font's own widths.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_, options);
        cairo_font_options_destroy(options);
    }
    ~Composer() { g_object_unref(context_); }
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // The default page gives 595.28 - 2 * 72 = 451.28.
    double columnWidth() const { return page_.width - 2 * page_.margin; }
    double bottom() const { return page_.height - page_.margin; }

    // Lays one paragraph out at a width and reads its lines back, without drawing or moving the
    // pen. Indents and block insets narrow the layout first; then the runs are joined into one
    // string, with attributes and links held as byte ranges of it, and the finished lines are
    // converted to points.
    LaidParagraph layParagraph(const Paragraph& paragraph, double width)
    {
        const ParagraphStyle& style = paragraph.style();
        LaidParagraph laid;
        laid.before = style.spacingBefore;
        laid.after = style.spacingAfter;
        double insetLeft = 0, insetRight = 0;
        // A cell gets no insets here, since flowTable adds its padding and drawRowSegment draws
        // its box.
        if (!style.blocks.empty() && style.blocks.front().kind != TextBlock::Kind::cell) {
            laid.block = &style.blocks.front();
            // A callout's bar stands on the left edge, so the text moves in by the bar's width as
            // well.
            insetLeft = laid.block->paddingLeft + (laid.block->kind == TextBlock::Kind::callout ? laid.block->borderWidth : 0);
            insetRight = laid.block->paddingRight;
            laid.insetTop = laid.block->marginTop + laid.block->paddingTop;
            laid.insetBottom = laid.block->paddingBottom + laid.block->marginBottom +
                               (laid.block->kind == TextBlock::Kind::rule ? laid.block->borderWidth : 0);
        }
        const double start = std::min(style.headIndent, style.firstLineHeadIndent);
        laid.x = insetLeft + start;
        // Kept at 1 or more because pango reads a negative width as no wrapping.
        const double layoutWidth = std::max(width - insetLeft - insetRight - start, 1.0);

        laid.layout.reset(pango_layout_new(context_));
        PangoLayout* layout = laid.layout.get();
        pango_layout_set_width(layout, static_cast<int>(layoutWidth * PANGO_SCALE));
        // In a narrow cell a word runs into the padding rather than being split between letters.
        pango_layout_set_wrap(layout, paragraph.cell() ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
        applyParagraphStyle(layout, context_, style);
        if (!style.tabStops.empty() || style.defaultTabInterval > 0) {
            std::vector<TabStop> stops = style.tabStops;
            // Past the last stop pango repeats the gap between the last two, so one extra stop
            // sets that gap: stops at 50 and 120 with an interval of 36 gain one at 156, and the
            // next falls at 192.
            if (style.defaultTabInterval > 0 && !stops.empty())
                stops.push_back({stops.back().location + style.defaultTabInterval, TabStop::Alignment::left});
            PangoTabArray* tabs = pango_tab_array_new(static_cast<int>(stops.size()), TRUE);
            for (std::size_t i = 0; i < stops.size(); ++i) {
                PangoTabAlign align = stops[i].alignment == TabStop::Alignment::right    ? PANGO_TAB_RIGHT
                                      : stops[i].alignment == TabStop::Alignment::center ? PANGO_TAB_CENTER
                                                                                         : PANGO_TAB_LEFT;
                // Stops count from the layout's left edge, so start is taken off. They are whole
                // units rather than PANGO_SCALE ones, as the TRUE above says, and lose their
                // fraction.
                pango_tab_array_set_tab(tabs, static_cast<int>(i), align,
                                        static_cast<int>(std::max(stops[i].location - start, 0.0)));
            }
            pango_layout_set_tabs(layout, tabs);
            pango_tab_array_free(tabs);
        }

        std::string text;
        PangoAttrList* list = pango_attr_list_new();
        // The layout's own font gives an empty paragraph its line height; there it comes from the
        // run that held the line end.
        const auto* fontRun = !paragraph.runs.empty() ? paragraph.runs.front() : paragraph.end;
        for (const auto* run : paragraph.runs) {
            const std::size_t begin = text.size();
            const auto& attributes = run->attributes;
            if (run->image) {
                text += "\xEF\xBF\xBC";
                // The rectangle is relative to the baseline with y downwards: a picture 40 high
                // spans -40 to 0 and so stands on the line.
                PangoRectangle rect{0, static_cast<int>(-run->image->height * PANGO_SCALE),
                                    static_cast<int>(run->image->width * PANGO_SCALE),
                                    static_cast<int>(run->image->height * PANGO_SCALE)};
                // The attachment goes in as a bare pointer with no copy or free function, so its
                // run must live until the line is drawn.
                insertPangoAttribute(list, pango_attr_shape_new_with_data(&rect, &rect, const_cast<ImageAttachment*>(&*run->image), nullptr, nullptr),
                       begin, text.size());
                continue;
            }
            // Runs from items hold no breaks by now, but a footer run comes straight from the
            // callback, and a "\n" in it would start a second pango paragraph.
            for (char c : run->text)
                if (c != '\n' && c != '\f') text += c;
            const std::size_t end = text.size();
            if (end == begin) continue;
            // Pango copies the description, so the unique_ptr can free this one at the end of the
            // statement.
            insertPangoAttribute(list, pango_attr_font_desc_new(std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)>(
                                                      pangoFontDescription(attributes, defaultFamily_), &pango_font_description_free)
                                                      .get()),
                   begin, end);
            const auto& fg = attributes.foreground;
            insertPangoAttribute(list, pango_attr_foreground_new(pangoChannel(fg.red), pangoChannel(fg.green), pangoChannel(fg.blue)), begin, end);
            if (attributes.background) {
                const auto& bg = *attributes.background;
                insertPangoAttribute(list, pango_attr_background_new(pangoChannel(bg.red), pangoChannel(bg.green), pangoChannel(bg.blue)), begin, end);
            }
            if (attributes.strikethrough) insertPangoAttribute(list, pango_attr_strikethrough_new(TRUE), begin, end);
            if (attributes.underline) insertPangoAttribute(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), begin, end);
            // Only the range is kept here; the rectangles depend on where the lines land and are
            // worked out in drawLines.
            if (attributes.link)
                laid.links.push_back({static_cast<int>(begin), static_cast<int>(end), *attributes.link});
            if (attributes.baselineOffset != 0)
                insertPangoAttribute(list, pango_attr_rise_new(static_cast<int>(attributes.baselineOffset * PANGO_SCALE)), begin, end);
        }
        if (fontRun && !fontRun->image) {
            PangoFontDescription* description = pangoFontDescription(fontRun->attributes, defaultFamily_);
            pango_layout_set_font_description(layout, description);
            pango_font_description_free(description);
        }
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        pango_layout_set_attributes(layout, list);
        pango_attr_list_unref(list);

        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        // Even an empty layout has one line, so lines gets at least one entry and an empty
        // paragraph takes up the height of its font.
        do {
            int y0 = 0, y1 = 0;
            pango_layout_iter_get_line_yrange(iter, &y0, &y1);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            laid.lines.push_back({y0 / double(PANGO_SCALE), (y1 - y0) / double(PANGO_SCALE),
                                  pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE), logical.x / double(PANGO_SCALE)});
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        // Heights from one line's top to the next, so spacing between lines is counted once.
        PangoRectangle whole;
        pango_layout_get_extents(layout, nullptr, &whole);
        const double bottom = (whole.y + whole.height) / double(PANGO_SCALE);
        for (std::size_t i = 0; i < laid.lines.size(); ++i) {
            const double next = i + 1 < laid.lines.size() ? laid.lines[i + 1].top : bottom;
            laid.lines[i].height = std::max(next - laid.lines[i].top, laid.lines[i].height);
        }
        return laid;
    }

    // Draws the lines [first, last); first must be a valid index. Tops count from the paragraph's
    // start, so the first line's top is taken off y: a line with top 140 drawn at y 72 gives an
    // origin of -68, which puts that line at 72 and the following ones below it.
    void drawLines(const LaidParagraph& laid, std::size_t first, std::size_t last, double x, double y)
    {
        // y is where line `first` starts on the page.
        const double origin = y - laid.lines[first].top;
        for (std::size_t i = first; i < last; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(laid.layout.get(), static_cast<int>(i));
            cairo_move_to(cr_, x + laid.x + laid.lines[i].x, origin + laid.lines[i].baseline);
            pango_cairo_show_layout_line(cr_, line);
            for (const auto& link : laid.links) {
                // A link can run over several lines, and each gets a rectangle for its share. A
                // link over bytes 5 to 25 on a line of bytes 0 to 18 is marked from 5 to 18 here,
                // and the rest on the next line.
                const int from = std::max(link.start, line->start_index), to = std::min(link.end, line->start_index + line->length);
                if (from >= to) continue;
                int x0 = 0, x1 = 0;
                pango_layout_line_index_to_x(line, from, FALSE, &x0);
                pango_layout_line_index_to_x(line, to, FALSE, &x1);
                // In right-to-left text a later byte lies further left, which would give a
                // negative width.
                if (x1 < x0) std::swap(x0, x1);
                const double left = x + laid.x + laid.lines[i].x + x0 / double(PANGO_SCALE);
                // fmt writes numbers without the process locale's decimal comma.
                const std::string attributes = fmt::format("rect=[{:.2f} {:.2f} {:.2f} {:.2f}] uri={}", left, origin + laid.lines[i].top,
                                                           (x1 - x0) / double(PANGO_SCALE), laid.lines[i].height, quotedForCairo(link.url));
                // The rectangle is given in the attributes, so nothing has to be drawn between
                // begin and end.
                cairo_tag_begin(cr_, CAIRO_TAG_LINK, attributes.c_str());
                cairo_tag_end(cr_, CAIRO_TAG_LINK);
            }
        }
    }

    // top and height include the block's margins, while the background covers only the box between
    // them. A rule then gets its bottom edge and a callout its left bar; a shaded block has no
    // edge, whatever its borderWidth.
    void drawBlock(const TextBlock& block, double x, double top, double width, double height)
    {
        const double boxTop = top + block.marginTop;
        const double boxHeight = height - block.marginTop - block.marginBottom;
        if (block.background) {
            setSource(cr_, *block.background);
            cairo_rectangle(cr_, x, boxTop, width, boxHeight);
            cairo_fill(cr_);
        }
        if (block.borderWidth <= 0) return;
        setSource(cr_, block.border);
        if (block.kind == TextBlock::Kind::rule)
            cairo_rectangle(cr_, x, boxTop + boxHeight - block.borderWidth, width, block.borderWidth);
        else if (block.kind == TextBlock::Kind::callout)
            cairo_rectangle(cr_, x, boxTop, block.borderWidth, boxHeight);
        cairo_fill(cr_);
    }

    // Begins a page when none is open; the pen starts at the top margin.
    void ensurePage()
    {
        if (pageOpen_) return;
        pageOpen_ = true;
        ++pages_;
        y_ = page_.margin;
        pageHasContent_ = false;
    }
    // The footer comes before cairo_show_page, while the page can still be drawn on and pages_ is
    // its number. With no page open the call does nothing, so it adds no blank page.
    void endPage()
    {
        if (!pageOpen_) return;
        drawFooter();
        cairo_show_page(cr_);
        pageOpen_ = false;
    }
    // At the cap the last page may still be filled while it is open; this turns true once it is
    // closed. The paragraph and table code asks after endPage, before opening another page.
    bool full() const { return pages_ >= Drawing::maximumComposedPages && !pageOpen_; }

    // Moves the pen over the lines and draws only when the page is full or the paragraph ends.
    // When line i does not fit, finishSegment draws [first, i), a new page opens, and i becomes
    // the first line of the next part.
    void flowParagraph(const Paragraph& paragraph)
    {
        if (full()) return;
        ensurePage();
        LaidParagraph laid = layParagraph(paragraph, columnWidth());
        y_ += laid.before;
        double blockTop = y_;
        y_ += laid.insetTop;
        std::size_t first = 0;
        for (std::size_t i = 0; i < laid.lines.size(); ++i) {
            const double height = laid.lines[i].height;
            // The 0.01 absorbs rounding, so a line ending on the margin still fits. An unused page
            // takes the line whatever its height, since moving it on would only leave a blank page
            // behind.
            if (y_ + height > bottom() + 0.01 && pageHasContent_) {
                finishSegment(laid, first, i, blockTop, false);
                endPage();
                if (full()) return;
                ensurePage();
                blockTop = y_;
                first = i;
            }
            y_ += height;
            pageHasContent_ = true;
        }
        y_ += laid.insetBottom;
        finishSegment(laid, first, laid.lines.size(), blockTop, true);
        y_ += laid.after;
    }

    // Draws the lines [first, last) on the current page, with the block first so that its
    // background lies under the text. An empty range draws nothing, as when the paragraph's first
    // line already moves on. With closing set, y_ already includes the bottom inset; otherwise it
    // is added here.
    void finishSegment(const LaidParagraph& laid, std::size_t first, std::size_t last, double blockTop, bool closing)
    {
        if (first >= last) return;
        if (laid.block) drawBlock(*laid.block, page_.margin, blockTop, columnWidth(), (closing ? y_ : y_ + laid.insetBottom) - blockTop);
        const double textTop = first == 0 ? blockTop + laid.insetTop : blockTop;
        drawLines(laid, first, last, page_.margin, textTop);
    }

    // Groups the paragraphs into rows and cells, lays out each cell to learn the row's height,
    // then draws row by row. The list must not be empty and must hold only cell paragraphs, as
    // items builds it. The first cell sets the table's width, and each cell's width is a
    // percentage of that.
    void flowTable(const std::vector<Paragraph>& paragraphs)
    {
        if (full()) return;
        struct Cell {
            const TextBlock* block;
            std::vector<const Paragraph*> paragraphs;
        };
        // Sorted by row number, whatever the order of arrival. Within a row cells keep that order,
        // and successive paragraphs of the same column share a cell.
        std::map<int, std::vector<Cell>> rows;
        for (const auto& paragraph : paragraphs) {
            const TextBlock* block = paragraph.cell();
            auto& row = rows[block->row];
            if (row.empty() || row.back().block->column != block->column) row.push_back({block, {}});
            row.back().paragraphs.push_back(&paragraph);
        }
        const TextBlock& first = *paragraphs.front().cell();
        // On the default page 50 per cent gives 451.28 * 50 / 100 = 225.64.
        const double tableWidth = columnWidth() * std::clamp(first.tableWidthPercent, 0.0, 100.0) / 100;
        for (auto& [index, cells] : rows) {
            ensurePage();
            std::vector<PlacedCell> placed;
            double x = 0, rowHeight = 0;
            for (const auto& cell : cells) {
                const double width = tableWidth * std::max(cell.block->widthPercent, 0.0) / 100;
                PlacedCell one{cell.block, x, width, {}, {}, 0};
                // Measured from the cell's top edge, so the slots hold wherever the row lands on a
                // page.
                double y = cellPadding;
                for (const Paragraph* paragraph : cell.paragraphs) {
                    LaidParagraph laid = layParagraph(*paragraph, std::max(width - 2 * cellPadding, 1.0));
                    y += laid.before;
                    for (std::size_t line = 0; line < laid.lines.size(); ++line) {
                        // laid.size() is the index this paragraph will have, as it is pushed only
                        // after its lines.
                        one.slots.push_back({one.laid.size(), line, y});
                        y += laid.lines[line].height;
                    }
                    y += laid.after;
                    one.laid.push_back(std::move(laid));
                }
                one.height = y + cellPadding;
                rowHeight = std::max(rowHeight, one.height);
                placed.push_back(std::move(one));
                x += width;
            }
            // The limit is the body height of an empty page, 841.89 - 2 * 72 = 697.89 by default.
            // A row within it is not split but moves whole to the next page when it does not fit.
            if (rowHeight > bottom() - page_.margin + 0.01) {
                // Taller than a page: the row continues line by line on the pages that follow.
                if (!flowSplitRow(placed)) return;
                continue;
            }
            if (y_ + rowHeight > bottom() + 0.01 && pageHasContent_) {
                endPage();
                if (full()) return;
                ensurePage();
            }
            std::vector<std::pair<std::size_t, std::size_t>> all;
            for (const auto& cell : placed) all.emplace_back(0, cell.slots.size());
            drawRowSegment(placed, all, rowHeight);
            y_ += rowHeight;
            pageHasContent_ = true;
        }
    }

    // A cell laid out but not yet drawn. Its slots number the lines of all its paragraphs in one
    // sequence, so a row can be cut between two of them; paragraph is an index into laid, and line
    // an index into that paragraph's lines.
    struct PlacedCell {
        const TextBlock* block;
        double x, width;
        std::vector<LaidParagraph> laid;
        struct Slot {
            std::size_t paragraph, line;
            double top; // from the cell's top edge when the row is drawn whole
        };
        std::vector<Slot> slots;
        // Includes the padding above and below the text.
        double height;
    };

    // Draws the slots [first, last) of every cell from the pen down, in a band `height` high.
    void drawRowSegment(const std::vector<PlacedCell>& cells, const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                        double height)
    {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto& cell = cells[i];
            const TextBlock& block = *cell.block;
            const double left = page_.margin + cell.x;
            if (block.background) {
                setSource(cr_, *block.background);
                cairo_rectangle(cr_, left, y_, cell.width, height);
                cairo_fill(cr_);
            }
            const auto [first, last] = ranges[i];
            // A cell with no lines left still gets its background and border, so the row keeps its
            // shape on later pages.
            if (first < last) {
                // Must match the offset flowSplitRow measures with, or lines would leave the band.
                // A continuation at slot top 300 gives 300 - 4 = 296, so the line is drawn at y_ +
                // 4.
                const double offset = first == 0 ? 0 : cell.slots[first].top - cellPadding;
                for (std::size_t s = first; s < last; ++s) {
                    const auto& slot = cell.slots[s];
                    drawLines(cell.laid[slot.paragraph], slot.line, slot.line + 1, left + cellPadding, y_ + slot.top - offset);
                }
            }
            if (block.borderWidth > 0) {
                setSource(cr_, block.border);
                cairo_set_line_width(cr_, block.borderWidth);
                cairo_rectangle(cr_, left, y_, cell.width, height);
                cairo_stroke(cr_);
            }
        }
    }

    // Lays a row out over as many pages as it needs, starting on the current one. Each page takes
    // from every cell the lines that fit; a line taller than a whole page is drawn on a page of its
    // own rather than lost. False when the page cap ends the document.
    bool flowSplitRow(const std::vector<PlacedCell>& cells)
    {
        // The first slot of each cell that is not yet drawn. It advances only after a band is
        // drawn, so cells may run out on different pages.
        std::vector<std::size_t> next(cells.size(), 0);
        auto remaining = [&] {
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (next[i] < cells[i].slots.size()) return true;
            return false;
        };
        while (true) {
            ensurePage();
            const double room = bottom() - y_;
            std::vector<std::pair<std::size_t, std::size_t>> ranges;
            double height = 0;
            bool placedAny = false;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const auto& slots = cells[i].slots;
                const std::size_t start = next[i];
                std::size_t end = start;
                if (start < slots.size()) {
                    // A continuation starts one padding below the band's top.
                    const double offset = start == 0 ? 0 : slots[start].top - cellPadding;
                    auto bottomOf = [&](std::size_t s) {
                        return slots[s].top + cells[i].laid[slots[s].paragraph].lines[slots[s].line].height - offset;
                    };
                    while (end < slots.size() && bottomOf(end) + cellPadding <= room + 0.01) ++end;
                    // Without this step such a line would end page after page with nothing placed,
                    // up to the cap.
                    if (end == start && !pageHasContent_) ++end; // a line taller than any page
                    // A cell that ends here counts with its whole remaining height, including
                    // spacing after its last line; one that goes on counts up to its last placed
                    // line.
                    if (end == slots.size())
                        height = std::max(height, cells[i].height - offset);
                    else if (end > start)
                        height = std::max(height, bottomOf(end - 1) + cellPadding);
                }
                ranges.emplace_back(start, end);
                placedAny = placedAny || end > start;
            }
            // Nothing fits below what the page already holds, so the row moves on. A fresh page
            // then takes at least one line from each unfinished cell.
            if (!placedAny) {
                endPage();
                if (full()) return false;
                continue;
            }
            bool last = true;
            for (std::size_t i = 0; i < cells.size(); ++i) last = last && ranges[i].second == cells[i].slots.size();
            // A row that goes on fills its page down to the margin, as its borders show.
            if (!last) height = std::max(height, room);
            drawRowSegment(cells, ranges, height);
            y_ += height;
            pageHasContent_ = true;
            for (std::size_t i = 0; i < cells.size(); ++i) next[i] = ranges[i].second;
            // Leaves the last page open, so what follows the row continues below it.
            if (!remaining()) break;
            endPage();
            if (full()) return false;
        }
        return true;
    }

    // A break ends the current page even when nothing is on it yet, so two in a row leave a blank page.
    void pageBreak()
    {
        ensurePage();
        endPage();
    }

    void setFooter(const ComposedFooter* footer) { footer_ = footer; }
    int pages() const { return pages_; }

    // An unset function or an empty result gives no footer. The line is laid out at the full page
    // width, then placed by its measured size: its right edge on the right margin and its bottom
    // half a margin above the page's end, 841.89 - 36 = 805.89 by default.
    void drawFooter()
    {
        if (!footer_ || !*footer_) return;
        auto run = (*footer_)(pages_);
        if (!run) return;
        Paragraph paragraph;
        paragraph.runs.push_back(&*run);
        LaidParagraph laid = layParagraph(paragraph, page_.width);
        PangoRectangle logical;
        pango_layout_get_extents(laid.layout.get(), nullptr, &logical);
        const double w = logical.width / double(PANGO_SCALE), h = logical.height / double(PANGO_SCALE);
        cairo_move_to(cr_, page_.width - page_.margin - w - logical.x / double(PANGO_SCALE), page_.height - page_.margin / 2 - h);
        pango_cairo_show_layout(cr_, laid.layout.get());
    }

private:
    // Pango calls this with the current point on the baseline at the picture's left, so the
    // picture is moved up by its height and scaled to the attachment's size. With doPath only
    // outlines are wanted, and a picture has none. One that does not decode leaves its space
    // blank.
    static void shapeRenderer(cairo_t* cr, PangoAttrShape* shape, gboolean doPath, gpointer data)
    {
        if (doPath || !shape->data) return;
        auto* self = static_cast<Composer*>(data);
        const auto* image = static_cast<const ImageAttachment*>(shape->data);
        cairo_surface_t* surface = image->data ? self->images_.surface(*image->data) : nullptr;
        if (!surface) return;
        double x = 0, y = 0;
        cairo_get_current_point(cr, &x, &y);
        const double width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
        if (width <= 0 || height <= 0) return;
        cairo_save(cr);
        cairo_translate(cr, x, y - image->height);
        cairo_scale(cr, image->width / width, image->height / height);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

    cairo_t* cr_;
    ComposedPage page_;
    const std::string& defaultFamily_;
    PangoContext* context_ = nullptr;
    ImageCache images_;
    const ComposedFooter* footer_ = nullptr;
    // The pen, measured from the page's top edge; ensurePage sets it back to the top margin.
    double y_ = 0;
    int pages_ = 0;
    bool pageOpen_ = false;
    // While false, a line or row too tall for the page is placed anyway instead of moving on
    // again.
    bool pageHasContent_ = false;
};

} // namespace

ComposedPDF composePDF(const std::vector<TextRun>& runs, const ComposedFooter& footer, ComposedPage page, const std::string& defaultFamily)
{
    ComposedPDF result;
    // cairo writes straight into result.pdf, so result has to stay in place until the surface is
    // finished.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendToString, &result.pdf, page.width, page.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    {
        // The scope ends the Composer, with its pango context and cached pictures, before the
        // cairo context is destroyed.
        Composer composer(cr, page, defaultFamily);
        composer.setFooter(&footer);
        // Declared outside the loop because the paragraphs point into it until the last one is
        // drawn.
        std::deque<TextRun> pieces;
        for (const Item& item : items(runs, pieces)) {
            switch (item.kind) {
            case Item::Kind::paragraph: composer.flowParagraph(item.paragraph); break;
            case Item::Kind::pageBreak: composer.pageBreak(); break;
            case Item::Kind::table: composer.flowTable(item.cellParagraphs); break;
            }
        }
        // Input that opened no page still gives one, with its footer.
        if (composer.pages() == 0) composer.ensurePage();
        composer.endPage();
        result.pageCount = composer.pages();
    }
    cairo_destroy(cr);
    // The end of the PDF is written only here, so the status is read afterwards; on failure the
    // partial bytes are dropped and the result is empty.
    cairo_surface_finish(surface);
    const bool failed = cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (failed) return {};
    return result;
}

} // namespace OfficeDrawing
