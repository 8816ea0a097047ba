// How blocks and inline pieces become formats and formula images in a text document.

#include "Korvane/Messages/MarkdownDocumentWriter.h"

#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Messages/InlineMarkdown.h"
#include "Korvane/Messages/InlineMarkdownParser.h"
#include "Korvane/Messages/LoweredFormula.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QFontMetricsF>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

namespace Korvane {

namespace {

QTextBlockFormat blockFormat(QStringView text, double topMargin)
{
    QTextBlockFormat format;
    format.setTopMargin(topMargin);
    format.setBottomMargin(0);
    // Each block takes its direction from its own first strong character, so an Arabic paragraph
    // between English ones starts at the right.
    const bool rightToLeft = text.toString().isRightToLeft();
    format.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    format.setAlignment(Qt::AlignLeading);
    return format;
}

// Title 2, title 3 and headline against a 13-point body text style.
double headingScale(int level)
{
    switch (level) {
    case 1: return 17.0 / 13.0;
    case 2: return 15.0 / 13.0;
    default: return 1.0;
    }
}

// The width the marker takes when every digit is as wide as the widest one, so items numbered
// 1 to 19 start their text in the same column.
double markerColumnWidth(const QFont& font, QStringView marker)
{
    const QFontMetricsF metrics(font);
    double widestDigit = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        widestDigit = std::max(widestDigit, metrics.horizontalAdvance(digit));
    double width = 0;
    for (QChar c : marker)
        width += c.isDigit() ? widestDigit : metrics.horizontalAdvance(c);
    return width;
}

} // namespace

MarkdownDocumentWriter::MarkdownDocumentWriter(const QFont& font, const QPalette& palette, FormulaImages* formulas)
    : m_font(font), m_palette(palette), m_formulas(formulas),
      m_dark(palette.color(QPalette::Base).lightness() < palette.color(QPalette::Text).lightness())
{
}

QTextCharFormat MarkdownDocumentWriter::baseFormat() const
{
    QTextCharFormat format;
    format.setFont(m_font);
    format.setForeground(m_palette.color(QPalette::Text));
    return format;
}

QTextCharFormat MarkdownDocumentWriter::secondaryFormat() const
{
    QTextCharFormat format = baseFormat();
    QColor colour = m_palette.color(QPalette::Text);
    colour.setAlphaF(0.62);
    format.setForeground(colour);
    return format;
}

void MarkdownDocumentWriter::appendBlock(QTextCursor& cursor, const MarkdownBlock& block, bool first)
{
    double top = first ? 0 : 10;
    QTextCharFormat chars = baseFormat();
    QTextBlockFormat format = blockFormat(block.text, top);
    switch (block.kind) {
    case MarkdownBlock::Kind::heading: {
        // Also where the heading opens a text view: its space above does not depend on what precedes it.
        top += block.level <= 2 ? 6 : 2;
        format.setTopMargin(top);
        format.setHeadingLevel(block.level);
        QFont font = m_font;
        font.setPointSizeF(m_font.pointSizeF() * headingScale(block.level));
        font.setWeight(QFont::DemiBold);
        chars.setFont(font);
        break;
    }
    case MarkdownBlock::Kind::quote:
        format.setProperty(MarkdownTextView::quoteBarProperty, true);
        // Margins are not mirrored: a right-to-left quote keeps its room for the bar on the right.
        if (format.layoutDirection() == Qt::RightToLeft) format.setRightMargin(13);
        else format.setLeftMargin(13);
        chars = secondaryFormat();
        break;
    case MarkdownBlock::Kind::listItem: {
        // The text is a column beside the marker: wrapped lines hang at the text's start, not under the marker.
        const double column = markerColumnWidth(secondaryFormat().font(), block.info) + 6;
        if (format.layoutDirection() == Qt::RightToLeft) format.setRightMargin(block.level * 18 + column);
        else format.setLeftMargin(block.level * 18 + column);
        format.setTextIndent(-column);
        format.setTabPositions({QTextOption::Tab(column, QTextOption::LeftTab)});
        break;
    }
    case MarkdownBlock::Kind::divider:
        format.setTopMargin(top + 4);
        format.setBottomMargin(4);
        format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        break;
    default: break;
    }
    if (first) {
        // The layout drops the top margin of a frame's first block, so the frame carries it: a heading
        // or divider that opens a text view keeps its space above.
        QTextFrame* root = cursor.document()->rootFrame();
        QTextFrameFormat frame = root->frameFormat();
        frame.setTopMargin(format.topMargin());
        root->setFrameFormat(frame);
        format.setTopMargin(0);
        cursor.setBlockFormat(format);
    } else {
        cursor.insertBlock(format, chars);
    }
    cursor.setCharFormat(chars);

    switch (block.kind) {
    case MarkdownBlock::Kind::divider: break;
    case MarkdownBlock::Kind::listItem: {
        QTextCharFormat marker = secondaryFormat();
        // The marker is shown as written, never read as Markdown.
        cursor.insertText(block.info + QLatin1Char('\t'), marker);
        InlineMarkdown(block.text).write(cursor, *this, chars);
        break;
    }
    default: InlineMarkdown(block.text).write(cursor, *this, chars); break;
    }
}

void MarkdownDocumentWriter::inlineMarkdownText(QTextCursor& cursor, QStringView text, const QTextCharFormat& base)
{
    for (const InlinePiece& piece : InlineMarkdownParser::parse(text)) {
        QTextCharFormat format = base;
        if (piece.styles & InlinePiece::strong)
            format.setFontWeight(QFont::Bold);
        if (piece.styles & InlinePiece::emphasis)
            format.setFontItalic(true);
        if (piece.styles & InlinePiece::strike)
            format.setFontStrikeOut(true);
        if (piece.styles & InlinePiece::code) {
            QFont mono = monospacedFont();
            mono.setPointSizeF(base.font().pointSizeF() * 0.95);
            format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
            format.setFontFamilies(mono.families());
            format.setFontFixedPitch(true);
        }
        if (!piece.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(piece.link);
            format.setForeground(m_palette.color(QPalette::Link));
            format.setFontUnderline(true);
        }
        if (piece.formula) {
            const MathSegment& formula = *piece.formula;
            const std::optional<QImage> image =
                m_formulas ? m_formulas->formulaImage(formula.value, formula.display, m_dark) : std::nullopt;
            if (!image) {
                m_wrotePendingFormula = m_wrotePendingFormula || m_formulas;
                cursor.insertText(formula.value, format);
                continue;
            }
            const QString name = QStringLiteral("formula:") + formulaCacheKey(formula.display, FormulaImages::fontSize, m_dark, formula.value);
            cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), *image);
            // In the line like a character, 3 points below its baseline, display formulas too: a line
            // of its own only as written.
            LoweredFormula::insert(cursor, name, *image);
            continue;
        }
        QString shown = piece.text;
        shown.replace(u'\n', QChar::LineSeparator);
        shown.replace(u'\r', QChar::LineSeparator);
        cursor.insertText(shown, format);
    }
}

} // namespace Korvane
