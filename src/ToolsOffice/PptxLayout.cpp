// Slides from document blocks: layout directives, the six section layouts and the block flow.
#include "ToolsOffice/PptxWriter.h"

#include "ToolsOffice/DocumentStyle.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ToolsOffice {

namespace {

using Kind = DocumentBlock::Kind;

// Unlike a trim of spaces alone, this also drops line breaks, so text made only of breaks counts
// as empty in the checks below.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \n\r\t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \n\r\t") - first + 1));
}

std::string lowered(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // UTF-8 bytes can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

InlineTokens withoutImages(const InlineTokens& tokens)
{
    InlineTokens result;
    for (const auto& token : tokens)
        if (token.kind != InlineToken::Kind::image) result.push_back(token);
    return result;
}

// The content blocks' plain text joined with spaces: the subtitle of section slides and statements.
std::string joinedText(const std::vector<DocumentBlock>& content)
{
    std::string text;
    for (const auto& block : content) {
        if (!text.empty()) text += ' ';
        text += plainText(block.inline_);
    }
    return trimmed(text);
}

const std::string noLine = "<a:ln><a:noFill/></a:ln>";

} // namespace

// Walks the text line by line and gives one entry per heading line outside code fences, in order,
// so that the nth entry belongs to the nth such heading. "## Plan {layout: Steps}" leaves "##
// Plan" in the markdown and "steps" in the list. The other lines are copied unchanged.
LayoutDirectives extractLayoutDirectives(std::string_view markdown)
{
    // RE2's \s is ASCII only; a no-break or other Unicode space counts as white space here as well.
#define KV_SPACE "[\\t\\n\\f\\r\\p{Z}]"
    // The heading part is matched lazily, so the white space before the brace is dropped with the
    // directive. The "layout:" part is optional, which makes "{steps}" enough, and a word outside
    // the list leaves the heading as it was.
    static const RE2 directive{"(?i)^(#{1,6}" KV_SPACE ".*?)" KV_SPACE "*\\{" KV_SPACE "*(?:layout" KV_SPACE "*[:=]" KV_SPACE
                               "*)?(bullets|picture|two_columns|steps|statement|section)" KV_SPACE "*\\}" KV_SPACE "*$"};
    static const RE2 fence{"^" KV_SPACE "*(```|~~~)"};
    static const RE2 heading{"^#{1,6}" KV_SPACE};
#undef KV_SPACE
    LayoutDirectives result;
    bool inFence = false;
    std::size_t begin = 0;
    bool firstLine = true;
    while (true) {
        const auto end = markdown.find('\n', begin);
        std::string line(markdown.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        const re2::StringPiece piece(line);
        if (RE2::PartialMatch(piece, fence)) {
            // Inside a fence a line starting with "# " is code, such as a shell comment. It gets
            // no entry, which would shift the entries of all later headings.
            inFence = !inFence;
        } else if (!inFence && RE2::PartialMatch(piece, heading)) {
            std::string head, word;
            if (RE2::FullMatch(piece, directive, &head, &word)) {
                result.directives.emplace_back(lowered(word));
                line = head;
            } else {
                // The empty entry keeps the place of a heading without a directive.
                result.directives.emplace_back(std::nullopt);
            }
        }
        // The break goes before each line but the first, so a final newline survives: "a\n" splits
        // into "a" and an empty line and comes back as "a\n".
        if (!firstLine) result.markdown += '\n';
        firstLine = false;
        result.markdown += line;
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return result;
}

// Pictures that cannot be decoded or loaded are passed over. The check for positive sizes is a
// rule renderPicture counts on, as it divides by width and height.
std::vector<OfficeImage> embeddedImages(const std::vector<DocumentBlock>& blocks)
{
    std::vector<OfficeImage> images;
    for (const auto& block : blocks)
        for (const auto& token : block.inline_) {
            if (token.kind != InlineToken::Kind::image) continue;
            if (auto bytes = embeddableImageBytes(token.text))
                if (auto image = OfficeImage::load(*bytes, token.alt); image && image->width > 0 && image->height > 0)
                    images.push_back(std::move(*image));
        }
    return images;
}

bool hasVisibleText(const DocumentBlock& block)
{
    return block.kind == Kind::code || !trimmed(plainText(withoutImages(block.inline_))).empty();
}

// Decides whether larger type will do. Headings are passed over, and one code block, nested list
// item, block without text or text over 120 grapheme clusters is enough to refuse. An empty vector
// passes, so callers check for emptiness themselves.
bool areShortBlocks(const std::vector<DocumentBlock>& blocks)
{
    for (const auto& block : blocks) {
        if (block.kind == Kind::heading) continue;
        if (block.kind == Kind::code || !hasVisibleText(block) || (block.list && block.list->level != 0) ||
            graphemeClusters(plainText(block.inline_)).size() > 120)
            return false;
    }
    return true;
}

std::vector<DocumentBlock> columnSlice(std::size_t index, std::size_t start, const std::vector<std::size_t>& splits,
                                       const std::vector<DocumentBlock>& blocks)
{
    // The left column stops at the second split and the right one runs to the end, so later splits
    // open no further column. With nine blocks and splits at 2, 5 and 7, the left takes 2 to 4 and
    // the right 5 to 8. A heading at a split stays in its column, while rules are left out.
    const std::size_t end = index == 0 && splits.size() >= 2 ? splits[1] : blocks.size();
    std::vector<DocumentBlock> result;
    for (std::size_t i = start; i < end && i < blocks.size(); ++i)
        if (blocks[i].kind != Kind::rule) result.push_back(blocks[i]);
    return result;
}

bool PptxWriter::isShortBulletList(const std::vector<DocumentBlock>& blocks) const
{
    // all_of is true for an empty vector; renderBullets has already returned in that case.
    return std::all_of(blocks.begin(), blocks.end(), [](const DocumentBlock& block) {
        return block.list && block.list->level == 0 && block.list->item && graphemeClusters(plainText(block.inline_)).size() <= 90;
    });
}

bool PptxWriter::areShortColumns(const std::vector<std::vector<DocumentBlock>>& columns) const
{
    for (const auto& column : columns) {
        if (column.empty() || column.size() > 4) return false;
        if (!areShortBlocks(column)) return false;
    }
    return true;
}

// The callers here set the metrics before beginning their slide, and renderSection puts the
// standard values back afterwards.
void PptxWriter::useMetrics(double size, double height, double spacing, double start)
{
    bodySize = size;
    lineHeight = height;
    gap = spacing;
    top = start;
}

// Picks one layout for the section and hands over to its renderer. A layout that cannot be carried
// out ends in renderBullets: "section" without a heading, "steps" with an unsuitable number of
// items, or "picture" without pictures. The renderers may change the metrics and the text column,
// which are reset on entry and again after the layouts that flow.
void PptxWriter::renderSection(const std::optional<DocumentBlock>& heading, const std::vector<DocumentBlock>& blocks,
                               const std::optional<std::string>& layout)
{
    const std::vector<OfficeImage> images = embeddedImages(blocks);
    std::vector<DocumentBlock> content;
    // Keeps what has something to show besides pictures: rules and blocks holding only a picture
    // drop out, while code and tables stay even without inline text.
    for (const auto& block : blocks)
        if (block.kind == Kind::code || block.kind == Kind::table || !trimmed(plainText(withoutImages(block.inline_))).empty())
            content.push_back(block);
    const bool hasTable = std::any_of(blocks.begin(), blocks.end(), [](const DocumentBlock& b) { return b.kind == Kind::table; });
    // A layout given by the author wins. Otherwise a picture beside text gives "picture", unless a
    // table is present, because the narrower text column is used there.
    const std::string chosen = layout ? *layout : (!images.empty() && !content.empty() && !hasTable ? "picture" : "bullets");

    auto restore = [this] {
        useMetrics(22, 0.4, 0.2, 1.85);
        textLeft = 0.7;
        textWidth = 11.9;
    };
    restore();
    if (heading) currentTitle = heading->text;

    if (chosen == "section" && heading) {
        renderSectionSlide(*heading, content);
        // Letting go of the slide keeps later blocks from being added to this finished one.
        slide.reset();
        return;
    }
    if (chosen == "statement") {
        renderStatement(content);
        slide.reset();
        return;
    }
    if (chosen == "steps" && renderSteps(blocks)) {
        slide.reset();
        return;
    }
    if (chosen == "two_columns") {
        renderTwoColumns(blocks);
    } else if (!(chosen == "picture" && renderPicture(blocks, images, content))) {
        renderBullets(heading, blocks, !images.empty());
    }
    restore();
}

// Builds its slide directly instead of through beginContentSlide, and so has to add it to the list
// and raise the count itself.
void PptxWriter::renderSectionSlide(const DocumentBlock& heading, const std::vector<DocumentBlock>& content)
{
    auto section = std::make_shared<Slide>();
    section->background = primary;
    slides.push_back(section);
    ++count;
    TextOptions titleOptions;
    titleOptions.size = 40;
    titleOptions.bold = true;
    titleOptions.color = onPrimary;
    titleOptions.align = "l";
    titleOptions.valign = "bottom";
    titleOptions.shrink = true;
    titleOptions.name = "Titel";
    addText(plainParagraphs(heading.text), titleOptions, *section, 0.9, 2.3, 11.5, 1.8);
    const std::string subdued = onPrimary == "FFFFFF" ? light : std::string("1F2937");
    // An accent equal to the primary colour would vanish against the background, so the bar then
    // takes the subdued text colour.
    addShape(*section, "rect", 0.9, 4.25, 1.2, 0.09, solidFill(accent != primary ? accent : subdued), noLine);
    const std::string subtitle = joinedText(content);
    if (subtitle.empty()) return;
    TextOptions subtitleOptions;
    subtitleOptions.size = 22;
    subtitleOptions.color = subdued;
    subtitleOptions.align = "l";
    subtitleOptions.valign = "t";
    subtitleOptions.shrink = true;
    addText(plainParagraphs(subtitle), subtitleOptions, *section, 0.9, 4.55, 11.5, 1.2);
}

void PptxWriter::renderStatement(const std::vector<DocumentBlock>& content)
{
    auto target = beginContentSlide();
    const std::string text = joinedText(content);
    addShape(*target, "rect", 0.65, 2.2, 0.12, 3.4, solidFill(accent), noLine);
    TextOptions options;
    // Up to 160 grapheme clusters the statement is set at 36, longer text at 28.
    options.size = graphemeClusters(text).size() <= 160 ? 36 : 28;
    options.bold = true;
    options.color = ink;
    options.align = "l";
    options.valign = "middle";
    options.lineSpacing = 1.1;
    options.shrink = true;
    addText(plainParagraphs(text), options, *target, 1.1, 2.0, 11.2, 3.8);
}

// The number of items is checked before anything is drawn. Returning false thus leaves no
// half-made slide behind, and renderSection can go on to bullets.
bool PptxWriter::renderSteps(const std::vector<DocumentBlock>& blocks)
{
    // The pointers refer into the caller's blocks, which must stay unchanged until the cards are
    // drawn.
    std::vector<const DocumentBlock*> items;
    for (const auto& block : blocks)
        if (block.list && block.list->item) items.push_back(&block);
    if (items.size() < 2 || items.size() > 6) return false;
    auto target = beginContentSlide();
    for (const auto& block : blocks)
        if (!block.list && block.kind != Kind::code && block.kind != Kind::table && hasVisibleText(block))
            addInlineParagraph(block.inline_, "", 0);
    const auto n = static_cast<double>(items.size());
    // The cards share a width of 12 with gaps of 0.3: four cards are (12 - 0.9) / 4 = 2.775 wide
    // each.
    const double w = (12.0 - (n - 1) * 0.3) / n;
    // Cards start below the introductory text, but never above 2.3. Their bottom stays at 6.55, so
    // a longer introduction makes them lower.
    const double t = std::max(y + 0.1, 2.3);
    const double h = 6.55 - t;
    const double m = std::max(std::min(w, h), 0.01);
    // A rounded rectangle takes its corner as hundred-thousandths of the shorter side, with 50000
    // as the most. Dividing by that side keeps the radius at 0.12 for any card size: 0.12 / 2.775
    // gives 4324. The floor of 0.01 above prevents division by zero.
    const auto adjustment = static_cast<std::int64_t>(std::trunc(std::min(0.12 / m * 100000, 50000.0)));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const double x = 0.65 + static_cast<double>(i) * (w + 0.3);
        const std::string stepColor = i % 2 == 0 ? primary : accent;
        addShape(*target, "roundRect", x, t, std::max(w, 0.0), std::max(h, 0.0), solidFill(dark ? "1E293B" : "F5F7FA"),
                 "<a:ln w=\"9525\">" + solidFill(rule) + "</a:ln>", adjustment);
        addShape(*target, "ellipse", x + 0.25, t + 0.25, 0.7, 0.7, solidFill(stepColor), noLine);
        TextOptions number;
        number.size = 22;
        number.bold = true;
        number.color = contrastTextColor(stepColor);
        number.align = "center";
        number.valign = "middle";
        addText({{SlideRun::plain(std::to_string(i + 1))}}, number, *target, x + 0.25, t + 0.25, 0.7, 0.7);
        TextOptions text;
        text.size = items.size() <= 4 ? 20 : 16;
        text.color = body;
        text.align = "l";
        text.valign = "t";
        text.lineSpacing = 1.1;
        text.shrink = true;
        // The text begins at 1.15, under the circle that ends at 0.95, and its height of h - 1.4
        // leaves 0.25 free at the bottom, equal to the side margins.
        addText({inlineRuns(items[i]->inline_)}, text, *target, x + 0.25, t + 1.15, w - 0.5, h - 1.4);
    }
    return true;
}

void PptxWriter::renderTwoColumns(const std::vector<DocumentBlock>& blocks)
{
    std::vector<std::size_t> splits;
    // A rule or a heading of level 3 or deeper marks where a column begins.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].kind == Kind::rule || (blocks[i].kind == Kind::heading && blocks[i].level >= 3)) splits.push_back(i);
    std::vector<std::vector<DocumentBlock>> columns;
    if (splits.empty()) {
        // Without a split the blocks are halved, and the left column takes the odd one: five
        // become three and two.
        const std::size_t half = (blocks.size() + 1) / 2;
        columns.emplace_back(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(half));
        columns.emplace_back(blocks.begin() + static_cast<std::ptrdiff_t>(half), blocks.end());
    } else {
        columns.push_back(columnSlice(0, splits[0], splits, blocks));
        if (splits.size() >= 2) columns.push_back(columnSlice(1, splits[1], splits, blocks));
        std::vector<DocumentBlock> lead;
        for (std::size_t i = 0; i < splits[0]; ++i)
            if (blocks[i].kind == Kind::code || hasVisibleText(blocks[i])) lead.push_back(blocks[i]);
        // What stands before the first split belongs to neither slice, so its visible blocks are
        // put on top of the left column.
        columns[0].insert(columns[0].begin(), lead.begin(), lead.end());
    }
    if (areShortColumns(columns)) useMetrics(24, 0.46, 0.3, 2.05);
    beginContentSlide();
    // Drawing the left column moves y, so the starting height is kept to let both columns begin
    // level.
    const double y0 = y;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // The columns span 0.7 to 6.35 and 6.95 to 12.6, together the same outer edges as the full
        // text width. renderSection restores that width afterwards.
        textLeft = c == 0 ? 0.7 : 6.95;
        textWidth = 5.65;
        y = y0;
        for (const auto& block : columns[c]) {
            if (block.kind == Kind::table) continue;
            // Headings are written as coloured paragraphs here, because addBlock would begin a new
            // slide for them.
            if (block.kind == Kind::heading)
                addParagraph(inlineRuns(block.inline_), false, "", c == 0 ? primary : accent, 0);
            else
                addBlock(block);
        }
    }
}

bool PptxWriter::renderPicture(const std::vector<DocumentBlock>& blocks, const std::vector<OfficeImage>& images,
                               const std::vector<DocumentBlock>& content)
{
    if (images.empty()) return false;
    if (!content.empty() && content.size() <= 6 && areShortBlocks(content)) useMetrics(24, 0.46, 0.3, 2.05);
    auto target = beginContentSlide();
    const OfficeImage& image = images.front();
    // Fits the picture in a box of 5.6 by 4.85, enlarging small ones too. At 1120 by 485 the
    // factor is min(0.005, 0.01) = 0.005, giving 5.6 by 2.425, centred at a top of 3.0625.
    const double s = std::min(5.6 / static_cast<double>(image.width), 4.85 / static_cast<double>(image.height));
    const double w = static_cast<double>(image.width) * s;
    const double h = static_cast<double>(image.height) * s;
    addPicture(image, *target, 7.08 + (5.6 - w) / 2, 1.85 + (4.85 - h) / 2, w, h);
    textWidth = 6.0;
    // Without this flag addBlock would draw the picture again in the text column. It must be
    // cleared afterwards, or later sections would lose their pictures.
    skipImages = true;
    for (const auto& block : blocks) addBlock(block);
    skipImages = false;
    return true;
}

void PptxWriter::renderBullets(const std::optional<DocumentBlock>& heading, const std::vector<DocumentBlock>& blocks, bool hasImage)
{
    if (blocks.empty()) {
        if (heading) addBlock(*heading);
        return;
    }
    // The larger type is chosen before the heading is added, since that call begins the slide.
    if (blocks.size() < 6 && isShortBulletList(blocks) && !hasImage) useMetrics(28, 0.52, 0.38, 2.15);
    if (heading) addBlock(*heading);
    for (const auto& block : blocks) addBlock(block);
}

// Adds one block to the running slide. Rules and page breaks draw nothing and only end the slide,
// while a heading starts a new one under its own title. For other blocks the pictures come first,
// then the text beneath them.
void PptxWriter::addBlock(const DocumentBlock& block)
{
    switch (block.kind) {
    case Kind::rule:
    case Kind::pageBreak: slide.reset(); return;
    case Kind::table: addTableBlock(block); return;
    case Kind::heading:
        currentTitle = block.text;
        beginContentSlide();
        return;
    case Kind::paragraph:
    case Kind::code: break;
    }
    if (!skipImages) {
        for (const auto& token : block.inline_) {
            if (token.kind != InlineToken::Kind::image) continue;
            const auto bytes = embeddableImageBytes(token.text);
            if (!bytes) continue;
            auto image = OfficeImage::load(*bytes, token.alt);
            if (!image || image->width <= 0 || image->height <= 0) continue;
            // A picture goes on the running slide only while y is at most 3.0, which leaves it at
            // least 3.5 of height above the lower limit of 6.5.
            if (!slide || y > 3.0) beginContentSlide();
            const double pw = static_cast<double>(image->width);
            const double ph = static_cast<double>(image->height);
            const double s = std::min((6.5 - y) / ph, textWidth / pw);
            addPicture(*image, *slide, textLeft, y, pw * s, ph * s);
            y += ph * s + 0.18;
        }
    }
    std::string prefix;
    if (block.list && block.list->item) {
        // The counter is a member keyed by list id, so numbering runs on over slides. A list not
        // seen before begins at its own start: with start 4 the first item shows "4. " and 5 is
        // stored.
        const auto found = counters.find(block.list->id);
        const std::int64_t n = found != counters.end() ? found->second : block.list->start;
        counters[block.list->id] = n + 1;
        prefix = block.list->ordered ? std::to_string(n) + ". " : std::string("\u2022 ");
    }
    if (block.kind == Kind::code) {
        addParagraph({SlideRun::plain(block.text)}, true, "", std::nullopt, 0);
        return;
    }
    // Each list level moves the text 0.3 further in, so level 2 sits at 0.6.
    addInlineParagraph(block.inline_, prefix, block.list ? static_cast<double>(block.list->level) * 0.3 : 0.0);
}

} // namespace ToolsOffice
