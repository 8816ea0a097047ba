#include "ToolsOffice/PDFTextWriter.h"

#include "DesktopCore/Base64.h"
#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/MathNode.h"
#include "ToolsOffice/PangoAttributes.h"
#include "ToolsOffice/TableColumns.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace ToolsOffice {

namespace {

using Kind = InlineToken::Kind;
constexpr double textWidth = PDFTextWriter::pageWidth - 2 * PDFTextWriter::margin;
constexpr double bottom = PDFTextWriter::pageHeight - PDFTextWriter::margin;

std::string trimmedSpacesAndTabs(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

void setColor(cairo_t* cr, std::string_view hex)
{
    const auto rgb = hexColorValue(hex);
    cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
}

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPointer = std::unique_ptr<PangoLayout, LayoutDeleter>;

// The page being drawn and the pen's vertical position on it.
class Pages {
public:
    Pages(cairo_t* cr, std::string font) : cr_(cr), font_(std::move(font)) {}

    cairo_t* cr() const { return cr_; }
    double y() const { return y_; }
    void advance(double height) { y_ += height; }
    void ensure(double height)
    {
        if (y_ + height > bottom && y_ > PDFTextWriter::margin) newPage();
    }
    void newPage()
    {
        footer();
        cairo_show_page(cr_);
        ++page_;
        y_ = PDFTextWriter::margin;
    }
    void finish() { footer(); }

    LayoutPointer layout(const std::string& markup, double width, double indent = 0, bool rightToLeft = false) const
    {
        LayoutPointer layout(pango_cairo_create_layout(cr_));
        useDocumentLanguage(layout.get());
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_indent(layout.get(), static_cast<int>(indent * PANGO_SCALE));
        if (rightToLeft) pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
        pango_layout_set_auto_dir(layout.get(), TRUE);
        if (indent < 0) {
            PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, static_cast<int>(-indent));
            pango_layout_set_tabs(layout.get(), tabs);
            pango_tab_array_free(tabs);
        }
        pango_layout_set_markup(layout.get(), markup.c_str(), -1);
        return layout;
    }

    // Draws the layout's lines at x from the pen on, across pages; a background box per page part.
    void flow(PangoLayout* layout, double x, double lineSpacing, const std::optional<std::string>& background = std::nullopt,
              double padding = 0)
    {
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const double height = logical.height / static_cast<double>(PANGO_SCALE) * lineSpacing;
            ensure(height);
            if (background) {
                setColor(cr_, *background);
                cairo_rectangle(cr_, x - padding, y_, textWidth - (x - PDFTextWriter::margin) + 2 * padding, height);
                cairo_fill(cr_);
            }
            const double baseline = pango_layout_iter_get_baseline(iter) / static_cast<double>(PANGO_SCALE) -
                                    logical.y / static_cast<double>(PANGO_SCALE);
            cairo_move_to(cr_, x + logical.x / static_cast<double>(PANGO_SCALE), y_ + baseline);
            setColor(cr_, "374151");
            pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter));
            y_ += height;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }

    void rule(std::string_view color, double width)
    {
        setColor(cr_, color);
        cairo_set_line_width(cr_, width);
        cairo_move_to(cr_, PDFTextWriter::margin, y_);
        cairo_line_to(cr_, PDFTextWriter::margin + textWidth, y_);
        cairo_stroke(cr_);
    }

private:
    cairo_t* cr_;
    std::string font_;
    double y_ = PDFTextWriter::margin;
    int page_ = 1;

    void footer()
    {
        auto number = layout("<span font_family=\"Helvetica\" size=\"" + std::to_string(9 * PANGO_SCALE) +
                                 "\" weight=\"bold\" foreground=\"#1565C0\">" + std::to_string(page_) + "</span>",
                             textWidth);
        pango_layout_set_alignment(number.get(), PANGO_ALIGN_RIGHT);
        cairo_move_to(cr_, PDFTextWriter::margin, bottom + 24);
        pango_cairo_show_layout(cr_, number.get());
    }
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}


} // namespace

std::string PDFTextWriter::markup(const InlineTokens& tokens, double size, bool bold, const std::string& color) const
{
    bool strong = bold;
    bool italic = false;
    bool strike = false;
    std::string result;
    auto span = [&](const std::string& text, bool monospace, bool forceItalic) {
        std::string attributes = " font_family=\"" + xmlEscaped(monospace ? std::string("Monospace") : font_) + "\" size=\"" +
                                 std::to_string(static_cast<int>(size * PANGO_SCALE)) + "\" foreground=\"#" + color + "\"";
        if (strong) attributes += " weight=\"bold\"";
        if (italic || forceItalic) attributes += " style=\"italic\"";
        if (strike) attributes += " strikethrough=\"true\"";
        if (monospace) attributes += " background=\"#F1F3F5\"";
        result += "<span" + attributes + ">" + xmlEscaped(text) + "</span>";
    };
    for (const auto& token : tokens) {
        switch (token.kind) {
        case Kind::text: span(token.text, false, false); break;
        case Kind::code: span(token.text, true, false); break;
        case Kind::math: span(trimmedSpacesAndTabs(mathText(parseMath(token.text))), false, true); break;
        case Kind::strongOpen: strong = true; break;
        case Kind::strongClose: strong = bold; break;
        case Kind::emOpen: italic = true; break;
        case Kind::emClose: italic = false; break;
        case Kind::strikeOpen: strike = true; break;
        case Kind::strikeClose: strike = false; break;
        case Kind::softBreak: span(" ", false, false); break;
        case Kind::hardBreak: span("\u2028", false, false); break;
        case Kind::image: span(token.alt.empty() ? token.text : token.alt, false, false); break;
        case Kind::linkOpen:
        case Kind::linkClose: break;
        }
    }
    return result;
}

std::expected<std::string, ToolsOfficeError> PDFTextWriter::write(const std::vector<DocumentBlock>& blocks) const
{
    std::string bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &bytes, pageWidth, pageHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::unexpected(ToolsOfficeError{"De PDF kon niet worden gemaakt."});
    }
    cairo_t* cr = cairo_create(surface);
    Pages pages(cr, font_);
    std::map<std::int64_t, std::int64_t> counters;
    static constexpr double headingSizes[] = {24, 16, 13, 11.5, 11, 11};
    static constexpr double headingBefore[] = {0, 18, 14, 10, 10, 10};

    for (const auto& block : blocks) {
        const bool rtl = isRightToLeft(block.text);
        switch (block.kind) {
        case DocumentBlock::Kind::code: {
            auto layout = pages.layout("<span font_family=\"Monospace\" size=\"" + std::to_string(9 * PANGO_SCALE) +
                                           "\" foreground=\"#1F2937\">" + xmlEscaped(block.text) + "</span>",
                                       textWidth - 8);
            pages.advance(4);
            pages.flow(layout.get(), margin + 4, 1.1, std::string("F3F5F8"), 4);
            pages.advance(14);
            break;
        }
        case DocumentBlock::Kind::rule:
            pages.ensure(16);
            pages.advance(6);
            pages.rule("E3E7ED", 0.75);
            pages.advance(10);
            break;
        case DocumentBlock::Kind::pageBreak: pages.newPage(); break;
        case DocumentBlock::Kind::table: {
            if (block.rows.empty()) break;
            std::vector<std::vector<std::string>> texts;
            std::size_t columns = 1;
            for (const auto& row : block.rows) {
                std::vector<std::string> cells;
                for (const auto& cell : row) cells.push_back(tableCellText(cell));
                columns = std::max(columns, row.size());
                texts.push_back(std::move(cells));
            }
            const auto fractions = tableColumnFractions(texts);
            const double size = columns <= 4 ? 10 : columns <= 6 ? 9 : 8;
            for (std::size_t r = 0; r < block.rows.size(); ++r) {
                std::vector<LayoutPointer> cells;
                double height = 0;
                for (std::size_t c = 0; c < columns; ++c) {
                    static const InlineTokens empty;
                    const auto& tokens = c < block.rows[r].size() ? block.rows[r][c] : empty;
                    cells.push_back(pages.layout(markup(tokens, size, r == 0, r == 0 ? contrastingTextColor("1565C0") : "374151"),
                                                 fractions[c] * textWidth - 10, 0, rtl));
                    int w = 0, h = 0;
                    pango_layout_get_size(cells.back().get(), &w, &h);
                    height = std::max(height, h / static_cast<double>(PANGO_SCALE) + 10);
                }
                pages.ensure(height);
                double x = margin;
                for (std::size_t c = 0; c < columns; ++c) {
                    const double width = fractions[c] * textWidth;
                    if (r == 0 || r % 2 == 0) {
                        setColor(cr, r == 0 ? "1565C0" : "F5F7FA");
                        cairo_rectangle(cr, x, pages.y(), width, height);
                        cairo_fill(cr);
                    }
                    setColor(cr, "E3E7ED");
                    cairo_set_line_width(cr, 0.75);
                    cairo_rectangle(cr, x, pages.y(), width, height);
                    cairo_stroke(cr);
                    cairo_move_to(cr, x + 5, pages.y() + 5);
                    pango_cairo_show_layout(cr, cells[c].get());
                    x += width;
                }
                pages.advance(height);
            }
            pages.advance(8);
            break;
        }
        case DocumentBlock::Kind::heading:
        case DocumentBlock::Kind::paragraph: {
            const bool heading = block.kind == DocumentBlock::Kind::heading;
            const auto level = std::clamp<std::int64_t>(block.level, 1, 6);
            const double size = heading ? headingSizes[level - 1] : 11;
            const std::string color = heading ? (level == 2 ? "1565C0" : "1F2937") : "374151";
            double indent = 0;
            std::string marker;
            if (block.list) {
                indent = static_cast<double>(block.list->level + 1) * 18;
                if (block.list->item) {
                    auto [found, inserted] = counters.try_emplace(block.list->id, block.list->start);
                    const auto number = found->second++;
                    marker = block.list->ordered ? std::to_string(number) + ".\t" : "\u2022\t";
                }
            }
            std::string text;
            if (!marker.empty())
                text += "<span font_family=\"" + xmlEscaped(font_) + "\" size=\"" + std::to_string(static_cast<int>(size * PANGO_SCALE)) +
                        "\" weight=\"bold\" foreground=\"#1565C0\">" + xmlEscaped(marker) + "</span>";
            text += markup(block.inline_, size, heading, color);
            const double before = heading ? headingBefore[level - 1] : 0;
            const double after = heading ? (level == 1 ? 14 : 6) : block.list ? 4 : 8;
            auto layout = pages.layout(text, textWidth - indent + (marker.empty() ? 0 : 12), marker.empty() ? 0 : -12, rtl);
            pages.advance(before);
            const bool quote = !heading && block.quote;
            if (quote) pages.advance(6);
            pages.flow(layout.get(), margin + indent - (marker.empty() ? 0 : 12), 1.2, quote ? std::optional<std::string>("EEF4FA") : std::nullopt,
                       quote ? 6 : 0);
            if (heading && level == 1) {
                pages.advance(4);
                pages.rule("1565C0", 2);
            }
            pages.advance(after + (quote ? 6 : 0));
            break;
        }
        }
    }
    pages.finish();
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const auto status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(ToolsOfficeError{"De PDF kon niet worden gemaakt."});
    return bytes;
}

} // namespace ToolsOffice
