// Measuring and drawing styled paragraphs in a box with pango.

#include "OfficeDrawing/PangoTextFrame.h"

#include "OfficeDrawing/PangoAttributes.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <utility>

namespace OfficeDrawing {

namespace {

// The begin and end offsets count bytes in the layout's final text, not characters, so a two-byte
// UTF-8 letter moves them by two.
void addRunAttributes(PangoAttrList* list, const TextAttributes& attributes, const std::string& defaultFamily, std::size_t begin,
                      std::size_t end)
{
    PangoFontDescription* description = pangoFontDescription(attributes, defaultFamily);
    insertPangoAttribute(list, pango_attr_font_desc_new(description), begin, end);
    // The font attribute holds its own copy of the description, so this one must still be freed
    // here.
    pango_font_description_free(description);
    const auto& fg = attributes.foreground;
    insertPangoAttribute(list, pango_attr_foreground_new(pangoChannel(fg.red), pangoChannel(fg.green), pangoChannel(fg.blue)), begin, end);
    // An opaque colour needs no alpha attribute. A negative alpha is raised to 0 before it is
    // converted to a channel.
    if (fg.alpha < 1) insertPangoAttribute(list, pango_attr_foreground_alpha_new(pangoChannel(std::max(fg.alpha, 0.0))), begin, end);
    if (attributes.background) {
        const auto& bg = *attributes.background;
        insertPangoAttribute(list, pango_attr_background_new(pangoChannel(bg.red), pangoChannel(bg.green), pangoChannel(bg.blue)), begin, end);
    }
    if (attributes.strikethrough) insertPangoAttribute(list, pango_attr_strikethrough_new(TRUE), begin, end);
    if (attributes.underline) insertPangoAttribute(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), begin, end);
}

// The layout's own font gives a line its height where no run attribute applies, so an empty
// paragraph still takes up one line. Pango copies the description, which is why it is freed
// straight away.
void setDefaultFont(PangoLayout* layout, const TextAttributes& attributes, const std::string& defaultFamily)
{
    PangoFontDescription* description = pangoFontDescription(attributes, defaultFamily);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
}

} // namespace

void PangoTextFrame::LayoutDeleter::operator()(PangoLayout* layout) const { g_object_unref(layout); }

// The cairo context is kept as a plain pointer without taking a reference, so it must outlive this
// frame. The Pango context is owned here and released in the destructor.
PangoTextFrame::PangoTextFrame(cairo_t* cr, std::string defaultFamily)
    : cr_(cr), context_(pango_cairo_create_context(cr)), defaultFamily_(std::move(defaultFamily))
{
    // Unhinted metrics: widths do not depend on the resolution the page is later drawn at.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    useDocumentLanguage(context_);
}

PangoTextFrame::~PangoTextFrame() { g_object_unref(context_); }

// Wraps the paragraph in the width right of its smaller indent, and draw() shifts the result by
// that same indent. With headIndent 36, firstLineHeadIndent 18 and width 400, the text wraps at
// 382 and is drawn at x + 18. Both places must compute start alike.
PangoTextFrame::Layout PangoTextFrame::layout(const FrameParagraph& paragraph, double width)
{
    const ParagraphStyle& style = *paragraph.style;
    Layout result(pango_layout_new(context_));
    PangoLayout* layout = result.get();
    const double start = std::min(style.headIndent, style.firstLineHeadIndent);
    // The floor of 1 matters because Pango reads a width of -1 as no wrapping at all, and an
    // indent can be larger than the box.
    pango_layout_set_width(layout, static_cast<int>(std::max(width - start, 1.0) * PANGO_SCALE));
    // Lines break between words, and inside a word only when it doesn't fit on a line by itself.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    applyParagraphStyle(layout, context_, style);
    setDefaultFont(layout, paragraph.lineAttributes, defaultFamily_);

    std::string text;
    PangoAttrList* list = pango_attr_list_new();
    for (const auto& run : paragraph.runs) {
        const std::size_t begin = text.size();
        // A line feed left in the text would start another Pango paragraph and add height. Offsets
        // are taken after this filter: runs "ab\n" and "cd" cover bytes 0 to 2 and 2 to 4, and a
        // run holding only breaks gets no attributes.
        for (char c : run.text)
            if (c != '\n' && c != '\f') text += c;
        if (text.size() > begin) addRunAttributes(list, run.attributes, defaultFamily_, begin, text.size());
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, list);
    // The layout holds its own reference to the list.
    pango_attr_list_unref(list);
    return result;
}

// Builds the same layouts as draw(), so the sum equals the distance draw() moves down for the same
// paragraphs and width. An empty list gives 0.
double PangoTextFrame::height(const std::vector<FrameParagraph>& paragraphs, double width)
{
    double total = 0;
    for (const auto& paragraph : paragraphs) {
        int pixelsHigh = 0;
        pango_layout_get_size(layout(paragraph, width).get(), nullptr, &pixelsHigh);
        // The size comes in Pango units, 1024 to one cairo unit: 14336 adds 14.
        total += pixelsHigh / double(PANGO_SCALE);
    }
    return total;
}

// The y argument is the top of the first paragraph, and each paragraph's height then moves it down
// to the next one.
void PangoTextFrame::draw(const std::vector<FrameParagraph>& paragraphs, double x, double y, double width)
{
    for (const auto& paragraph : paragraphs) {
        auto laid = layout(paragraph, width);
        const double start = std::min(paragraph.style->headIndent, paragraph.style->firstLineHeadIndent);
        cairo_save(cr_);
        cairo_move_to(cr_, x + start, y);
        pango_cairo_show_layout(cr_, laid.get());
        cairo_restore(cr_);
        int pixelsHigh = 0;
        pango_layout_get_size(laid.get(), nullptr, &pixelsHigh);
        y += pixelsHigh / double(PANGO_SCALE);
    }
}

// No width is set, so text never wraps; with Flow::asGiven its own line breaks still split it.
PangoTextFrame::Layout PangoTextFrame::textLayout(std::string_view text, const TextAttributes& attributes, Flow flow)
{
    Layout result(pango_layout_new(context_));
    PangoLayout* layout = result.get();
    // A label takes a new context's direction: its own letters decide it, neutral text runs left to right.
    pango_context_set_base_dir(context_, flow == Flow::oneLine ? PANGO_DIRECTION_LTR : PANGO_DIRECTION_WEAK_LTR);
    // The direction was changed on the shared context after this layout was created, so the layout
    // is told to recompute.
    pango_layout_context_changed(layout);
    setDefaultFont(layout, attributes, defaultFamily_);
    std::string shown(text);
    // Each break becomes one space, byte for byte, so "\r\n" turns into two spaces and the length
    // stays the same.
    if (flow == Flow::oneLine) std::replace_if(shown.begin(), shown.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    PangoAttrList* list = pango_attr_list_new();
    addRunAttributes(list, attributes, defaultFamily_, 0, shown.size());
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
    return result;
}

// Uses the logical rectangle rather than the inked one, so the height covers full lines even for
// text without tall letters.
TextSize PangoTextFrame::naturalSize(const Layout& laid)
{
    PangoRectangle logical{};
    pango_layout_get_extents(laid.get(), nullptr, &logical);
    return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

// The point is the layout's top left corner, not its baseline.
void PangoTextFrame::show(const Layout& laid, double x, double y)
{
    cairo_save(cr_);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, laid.get());
    cairo_restore(cr_);
}

TextSize PangoTextFrame::lineSize(std::string_view text, const TextAttributes& attributes)
{
    return naturalSize(textLayout(text, attributes, Flow::oneLine));
}

void PangoTextFrame::showLine(std::string_view text, const TextAttributes& attributes, double x, double y)
{
    show(textLayout(text, attributes, Flow::oneLine), x, y);
}

TextSize PangoTextFrame::labelSize(std::string_view text, const TextAttributes& attributes)
{
    return naturalSize(textLayout(text, attributes, Flow::asGiven));
}

void PangoTextFrame::showLabel(std::string_view text, const TextAttributes& attributes, double x, double y)
{
    show(textLayout(text, attributes, Flow::asGiven), x, y);
}

// Aligns by the measured width and clips to the box. With x 10, width 100 and text 40 wide,
// centred text starts at 40 and right-aligned text at 70. Text 140 wide starts at -10 when centred
// and loses both ends.
void PangoTextFrame::drawLine(std::string_view text, const TextAttributes& attributes, double x, double y, double width,
                              double height, Alignment alignment)
{
    auto laid = textLayout(text, attributes, Flow::oneLine);
    PangoRectangle logical{};
    pango_layout_get_extents(laid.get(), nullptr, &logical);
    const double textWidth = logical.width / double(PANGO_SCALE);
    double left = x;
    if (alignment == Alignment::center) left = x + (width - textWidth) / 2;
    else if (alignment == Alignment::right) left = x + width - textWidth;
    cairo_save(cr_);
    // A negative size becomes 0, which leaves an empty clip and draws nothing, where cairo would
    // otherwise extend the rectangle backwards.
    cairo_rectangle(cr_, x, y, std::max(width, 0.0), std::max(height, 0.0));
    cairo_clip(cr_);
    cairo_move_to(cr_, left, y);
    pango_cairo_show_layout(cr_, laid.get());
    // Restoring also lifts the clip, which would otherwise cut off later drawing.
    cairo_restore(cr_);
}

} // namespace OfficeDrawing
