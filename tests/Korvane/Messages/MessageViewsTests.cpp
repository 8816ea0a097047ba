/*
 * Feeds fixed messages, Markdown and script sources to the chat's message widgets and checks what
 * comes out: document text, widget state, emitted signals, clipboard contents and colours in
 * grabbed pictures. Formula images are made on a worker and reach a view through the event loop,
 * so tests that look at them call waitForPending, process events, and then size, show and grab the
 * view. Views borrow the fixture's FormulaImages by pointer. The clipboard and the interface
 * language belong to the whole process, so a test that changes the language sets it back. Many
 * tests save their pictures under the temporary folder for looking at by eye.
 */
#include "Korvane/Chat/MessageView.h"
#include "Korvane/Chat/WorkflowCardViews.h"
#include "Korvane/Composer/AnnotationListView.h"
#include "Korvane/Composer/PlanCard.h"
#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Messages/CodeBlockView.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Messages/GeneratedImagesView.h"
#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Messages/InlineMarkdown.h"
#include "Korvane/Messages/MarkdownTable.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/LoweredFormula.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/MathJaxTypesetter.h"
#include "Korvane/Messages/MessageExportSheet.h"
#include "Korvane/Messages/QuizView.h"
#include "Korvane/Messages/RepeatedAnswersView.h"
#include "Korvane/Messages/SourcesSheet.h"
#include "Korvane/Messages/SourceUsageView.h"
#include "Korvane/Messages/SpiderMonkeyScript.h"
#include "Korvane/Messages/TrackedChangesText.h"

#include <QListWidget>
#include "Korvane/Messages/RichCopy.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "StoredMessage.h"
#include "support/SymbolInk.h"
#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QApplication>
#include <QImage>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>
#include <QToolButton>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace Korvane {
namespace {

// The interface text of a key, as the views look it up.
QString text(const char* key)
{
    // The lookup goes through the shared L10n object, so the expected text follows the language in
    // force at the moment of the call. A string fetched before a language change no longer matches
    // a view that has followed the change.
    return QString::fromStdString(L10n::shared().text(key));
}

// Draws every formula as a blue box whose width follows the LaTeX, so tests can find it.
class BoxTypesetter : public FormulaTypesetter {
public:
    // The width is 7 pixels a character plus 4, the height 1.4 times the point size, both cut to
    // whole pixels: "x" at 14 points gives a box 11 wide and 19 high. No script engine is
    // involved, so the outcome depends on the request alone.
    std::expected<QImage, QString> typeset(const FormulaRequest& request) const override
    {
        // LaTeX that contains \error is this typesetter's one way to fail; the test on failed
        // formulas relies on it.
        if (request.latex.contains(u"\\error"))
            return std::unexpected(QStringLiteral("undefined control sequence"));
        QImage image(int(request.latex.size() * 7 + 4), int(request.pointSize * 1.4), QImage::Format_ARGB32);
        // The pixel tests look for this colour by its channels: blue above 180, red below 70,
        // green below 110. Another colour here needs the same change in formulaInk and in the
        // baseline test, which would otherwise find no formula.
        image.fill(QColor(20, 60, 220));
        return image;
    }
};

// The order matters to the test that shows it: the heading and first paragraph form one text
// segment, then come the code block and the table, and the rest forms a fourth segment. The Arabic
// paragraph directly follows the table, so it is the first block of that last segment.
const QString mixedAnswer = QStringLiteral(
    "## Results\n"
    "The area is $\\frac{\\pi r^2}{2}$ and <b>x</b> stays literal, see [docs](https://example.org).\n"
    "\n"
    "```cpp\nint main() { return 0; }\n```\n"
    "\n"
    "| Name | Value |\n|---|---|\n| **alpha** | $a_1$ |\n| beta | 2 |\n| gamma | 3 |\n"
    "\n"
    "النتيجة النهائية هي أن Qt و C++ يعملان معًا بشكل جيد في هذا المشروع.\n"
    "\n"
    "> a quoted line\n"
    "- first item\n"
    "  - nested item\n");

// Googletest constructs a new fixture object for each test, so formula images cached by one test
// are not there for the next.
class MessageViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a test body runs, so a view created there has a typesetter from its first
        // formula on. The mixed-answer test replaces it, and it does so before it gives its row a
        // message.
        formulas.setTypesetter(std::make_shared<BoxTypesetter>());
    }

    // Walks the segments in display order and keeps the plain text ones. Tables are dropped by the
    // second cast, so the indexes the tests use, such as views[1] or last(), count paragraphs of
    // text and not tables.
    static QList<MarkdownTextView*> textViews(const MarkdownView& view)
    {
        QList<MarkdownTextView*> views;
        for (QWidget* widget : view.segmentWidgets())
            if (auto* text = qobject_cast<MarkdownTextView*>(widget); text && !qobject_cast<MarkdownTable*>(widget))
                views.append(text);
        return views;
    }

    // Views hold its address. As a fixture member it is destroyed after the locals of the test
    // body, so it outlives the views a test puts on the stack.
    FormulaImages formulas;
};

// Takes one row with a prompt, a generated image and a mixed answer through loading, typesetting,
// layout and painting, and then checks the result twice: first in the text documents, then in the
// picture.
TEST_F(MessageViewsTest, RendersAMixedAnswerWithARightToLeftParagraph)
{
    // Declared before the row, so the folder and the chart in it are still there when the row is
    // destroyed.
    QTemporaryDir dir;
    const QString chart = dir.path() + "/chart.png";
    {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor(250, 200, 60));
        QPainter painter(&image);
        painter.setBrush(QColor(40, 120, 200));
        painter.drawEllipse(QPoint(160, 90), 70, 70);
        image.save(chart);
    }
    // The real typesetter when the build made a working bundle, so the picture shows real formulas.
    if (const auto bundle = MathJaxTypesetter::findBundle()) {
        // A bundle can be present and still not work on this machine. In that case
        // unavailableReason holds a value and the box typesetter stays, so the checks below have
        // to hold for either one; they ask for an image fragment, not for a blue box.
        auto mathJax = std::make_shared<MathJaxTypesetter>(*bundle);
        if (!mathJax->unavailableReason())
            formulas.setTypesetter(mathJax);
    }
    MessageView row(nullptr, &formulas);
    std::vector<QString> requested;
    // Notes the reference and answers at once with the local chart. The reference stays in the
    // tenant's form, so the test can see that the row asks for exactly what the message names, and
    // asks once.
    row.setImageLoader([&](const QString& reference, auto done) {
        requested.push_back(reference);
        done(chart);
    });
    ChatMessage message;
    message.id = "m1";
    message.editImages() = {"tenantDocs/t/images/chart.png"};
    message.prompt = "Explain the results";
    message.response = mixedAnswer.toStdString();
    message.status = "afgerond";
    row.setMessage(message, false);
    // The order counts: first the worker finishes, then the event loop hands the images to the
    // view, and then the height is measured. Formula images take part in the line layout, so a
    // height read earlier could belong to a document that still shows LaTeX.
    formulas.waitForPending();
    QCoreApplication::processEvents();
    // The row is given the height it asks for at 720, so the grab below holds the whole answer and
    // nothing is cut off at the bottom.
    row.resize(720, row.heightForWidth(720));
    row.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(requested, std::vector<QString>{"tenantDocs/t/images/chart.png"});
    auto* images = row.findChild<GeneratedImagesView*>();
    ASSERT_TRUE(images);
    EXPECT_GT(images->height(), 100);

    MarkdownView* view = row.answerView();
    const QList<QWidget*> segments = view->segmentWidgets();
    // Text, code, table, text: the heading shares a segment with the paragraph after it, and the
    // quote and the list share one with the Arabic paragraph.
    ASSERT_EQ(segments.size(), 4);
    EXPECT_TRUE(qobject_cast<CodeBlockView*>(segments[1]));
    EXPECT_TRUE(qobject_cast<MarkdownTable*>(segments[2]));

    // The formula arrived from the worker and is drawn as an image; the markup stays text.
    const QTextDocument* first = textViews(*view).first()->document();
    EXPECT_TRUE(first->toPlainText().contains(u"<b>x</b> stays literal"));
    EXPECT_FALSE(first->toPlainText().contains(u"\\frac"));
    bool hasImage = false;
    // A QTextDocument keeps an inline picture as a fragment whose character format is an image
    // format, so walking the fragments of the blocks finds the formula without looking at pixels.
    for (QTextBlock block = first->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            hasImage = hasImage || it.fragment().charFormat().isImageFormat();
    EXPECT_TRUE(hasImage);

    // The Arabic paragraph runs right to left and ends at the right edge.
    MarkdownTextView* rest = textViews(*view).last();
    // The last text view starts right after the table, which makes its first block the Arabic
    // paragraph. The assertion on its first word catches a change in how the answer is cut into
    // segments before the geometry is judged.
    const QTextBlock arabic = rest->document()->begin();
    ASSERT_TRUE(arabic.text().startsWith(u"النتيجة"));
    EXPECT_EQ(arabic.textDirection(), Qt::RightToLeft);
    const QTextLine line = arabic.layout()->lineAt(0);
    const double textWidth = rest->document()->textWidth();
    // In a right-to-left line the first character has the larger x and the last the smaller.
    // Taking the maximum and minimum below gives the right and left edge of the text whichever way
    // it runs.
    const double start = line.cursorToX(line.textStart());
    const double end = line.cursorToX(line.textStart() + line.textLength());
    EXPECT_NEAR(std::max(start, end), textWidth, 2.0);
    // The paragraph is shorter than the column, so text that hugs the right edge leaves clear room
    // at the left. Left-aligned Arabic would start near 0 and fail here.
    EXPECT_GT(std::min(start, end), 100.0);

    const QImage picture = row.grab().toImage();
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    ASSERT_TRUE(picture.save(folder + "/mixed-answer.png"));

    // In the picture, the Arabic line's ink sits in the right part of the row.
    const QPoint origin = rest->viewport()->mapTo(&row, QPoint(0, 0));
    // A line's rectangle is relative to its block. Adding the block's top left gives document
    // coordinates, and adding origin gives coordinates in the row's picture.
    const QRectF lineRect = line.rect().translated(rest->document()->documentLayout()->blockBoundingRect(arabic).topLeft());
    int leftmostInk = picture.width();
    const QColor background = picture.pixelColor(origin.x() + 1, origin.y() + int(lineRect.center().y()));
    // Scans from left to right at the line's mid-height and stops at the first pixel whose
    // lightness differs from the background by more than 60, which leaves faint smoothing at glyph
    // edges out of account.
    for (int x = origin.x(); x < origin.x() + int(textWidth); ++x) {
        const QColor c = picture.pixelColor(x, origin.y() + int(lineRect.center().y()));
        if (std::abs(c.lightness() - background.lightness()) > 60) {
            leftmostInk = x;
            break;
        }
    }
    EXPECT_GT(leftmostInk, origin.x() + 20);
}

// On the pixels: a quote's bar runs along every line of its text at the leading edge with a gap
// before the text, which is lighter than body text; a divider is a line across; a code block sits
// on a filled rounded box with a border.
TEST_F(MessageViewsTest, QuotesDividersAndCodeBlocksDrawTheirShapes)
{
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    // The same checks run mirrored: the leading edge is the left one for the first quote and the
    // right one for the second. Both texts are long enough to wrap at a width of 300.
    const struct {
        const char* what;
        QString quote;
        bool rightToLeft;
    } cases[] = {
        {"left to right", QStringLiteral("een citaat dat lang genoeg is om over meer regels te lopen in deze smalle kolom"), false},
        {"right to left", QStringLiteral("النتيجة النهائية هي أن هذا الاقتباس طويل بما يكفي ليمتد على أكثر من سطر واحد هنا"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MarkdownView view(nullptr, &formulas);
        view.resize(300, 100);
        // The paragraph, the quote and the divider share one text view, while the fenced code gets
        // a widget of its own. That is why the first three are looked up in one document and the
        // code through findChild.
        view.setSource(QStringLiteral("Gewone tekst\n\n> ") + c.quote + QStringLiteral("\n\n---\n\n```py\nprint(1)\n```"));
        // The first size only fixes the width; the height can be asked for once the source is in.
        view.resize(300, view.heightForWidth(300));
        view.show();
        QApplication::processEvents();
        const QImage picture = view.grab().toImage();
        EXPECT_TRUE(picture.save(folder + "/blocks-" + QString::fromLatin1(c.rightToLeft ? "rtl" : "ltr") + ".png"));
        // value(0) gives a null pointer for an empty list, so the assertion after it reports a
        // missing text view instead of reading past the end.
        auto* texts = textViews(view).value(0);
        ASSERT_NE(texts, nullptr);
        const QPoint origin = texts->viewport()->mapTo(&view, QPoint());
        QTextBlock quote;
        QTextBlock divider;
        QTextBlock plain = texts->document()->begin();
        for (QTextBlock block = texts->document()->begin(); block.isValid(); block = block.next()) {
            // The blocks are found by their format and not by their words: the quote by the
            // property the view sets on it, the divider by the property in which Qt stores a
            // block's trailing rule.
            if (block.blockFormat().boolProperty(MarkdownTextView::quoteBarProperty)) quote = block;
            if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) divider = block;
        }
        ASSERT_TRUE(quote.isValid());
        ASSERT_TRUE(divider.isValid());
        ASSERT_GE(quote.layout()->lineCount(), 2) << "the quote wraps";
        auto* layout = texts->document()->documentLayout();
        // The quote's layout has its own origin: its position in the document and the viewport's
        // place in the view are both added to get picture coordinates. The rectangle spans the
        // wrapped lines together.
        const QRectF lines = quote.layout()->boundingRect().translated(quote.layout()->position()).translated(origin);
        // A point near the top left corner, ahead of the first paragraph's glyphs, serves as the
        // page colour against which ink is judged below.
        const QColor page = picture.pixelColor(origin + QPoint(2, 1));
        // From the leading edge inwards over the quote's lines: the page, then the bar drawn along
        // every line, then the empty room before the text.
        const int top = int(lines.top()) + 2, bottom = int(lines.bottom()) - 2;
        const int width = texts->viewport()->width();
        // Compares one pixel column with the page colour over the height of the quote. With
        // everyRow it demands ink in each row, which a bar has and letters do not; without it a
        // single differing pixel is enough.
        const auto inked = [&](int column, bool everyRow) {
            int count = 0;
            for (int y = top; y < bottom; ++y) count += picture.pixelColor(origin.x() + column, y).rgb() != page.rgb();
            return everyRow ? count == bottom - top : count > 0;
        };
        // Counts columns inwards from the leading edge. At a width of 300, step 0 means column 0
        // from left to right and column 299 from right to left, so the same three loops measure
        // both directions.
        int step = 0;
        const auto column = [&] { return c.rightToLeft ? width - 1 - step : step; };
        while (step < width && !inked(column(), false)) ++step;
        // The scan has three stages: the loop above skips the empty margin, the first loop below
        // counts solid columns as the bar, and the second counts empty columns as the gap. It ends
        // on the first column that holds ink of the text.
        int barWidth = 0, gapWidth = 0;
        while (step < width && inked(column(), true)) ++barWidth, ++step;
        while (step < width && !inked(column(), false)) ++gapWidth, ++step;
        EXPECT_GE(barWidth, 2) << "the bar runs along every line";
        EXPECT_LE(barWidth, 4) << "a thin bar";
        EXPECT_GE(gapWidth, 8) << "the text keeps its distance from the bar";
        // If the scan met no text after the gap, step would have run up to the full width.
        EXPECT_LT(step, width) << "and follows it";
        // The quote's text is drawn lighter than the paragraph above it.
        const auto darkest = [&](const QTextBlock& block) {
            // Ten pixels are cut off at both sides, so the bar at the quote's leading edge does
            // not count as text. What remains gives the darkest grey of the block's glyphs, where
            // lower means darker.
            const QRect box = layout->blockBoundingRect(block).translated(origin).toAlignedRect().adjusted(10, 0, -10, 0);
            int least = 255;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) least = std::min(least, qGray(picture.pixel(x, y)));
            return least;
        };
        EXPECT_GT(darkest(quote), darkest(plain) + 20) << "the quote in the secondary style";
        // The divider: one line across the view.
        const QRect rule = layout->blockBoundingRect(divider).translated(origin).toAlignedRect();
        // Keeps the largest number of inked pixels found in one row. The search goes 6 rows below
        // the block, so the rule is also found when it is drawn a little beneath the block's
        // rectangle. A rectangle 300 wide needs more than 270 inked pixels in one row.
        int across = 0;
        for (int y = rule.top(); y <= rule.bottom() + 6; ++y) {
            int inked = 0;
            for (int x = rule.left(); x <= rule.right(); ++x) inked += picture.pixelColor(x, y).rgb() != page.rgb();
            across = std::max(across, inked);
        }
        EXPECT_GT(across, rule.width() * 9 / 10) << "a line across";

        auto* code = view.findChild<CodeBlockView*>();
        ASSERT_NE(code, nullptr);
        const QRect box(code->mapTo(&view, QPoint()), code->size());
        // Three samples describe the box: the very corner has to be page because of the rounding,
        // the middle of the top row falls on the border, and 3 pixels further down lies the fill.
        const QColor corner = picture.pixelColor(box.topLeft());
        const QColor edge = picture.pixelColor(box.center().x(), box.top());
        const QColor fill = picture.pixelColor(box.center().x(), box.top() + 3);
        EXPECT_EQ(corner.rgb(), page.rgb()) << "a rounded corner leaves the page";
        EXPECT_NE(fill.rgb(), page.rgb()) << "the box is filled";
        EXPECT_NE(edge.rgb(), fill.rgb()) << "and bordered";
    }
}

// A list item's text is a column beside its marker: wrapped lines start where the text starts, not
// under the marker; "1." and "8." take the same room, so their texts line up; the indent counts 18
// points a level. Headings go title 2, title 3, then headline, each semibold.
TEST_F(MessageViewsTest, ListItemsHangBesideTheirMarkersAndHeadingsTakeTheirStyles)
{
    MarkdownView view(nullptr, &formulas);
    view.resize(260, 100);
    const QString words = QStringLiteral("een punt dat lang genoeg is om in deze smalle kolom over meer regels te lopen");
    // Item 1 and item 8 test that different digits take equal room, and the nested bullet tests
    // the indent. All three use the same words, so their starts can be compared directly.
    view.setSource(QStringLiteral("# Een\n\n## Twee\n\n### Drie\n\nTekst\n\n1. ") + words + QStringLiteral("\n8. ") + words
                   + QStringLiteral("\n  - ") + words);
    view.resize(260, view.heightForWidth(260));
    view.show();
    QApplication::processEvents();
    EXPECT_TRUE(view.grab().save(QDir::tempPath() + "/korvane-message-views-lists.png"));
    auto* texts = textViews(view).value(0);
    ASSERT_NE(texts, nullptr);
    auto* layout = texts->document()->documentLayout();
    QList<QTextBlock> items;
    // Keyed by heading level, so the comparison at the end does not depend on the order of the
    // blocks.
    QMap<int, double> headingSizes;
    double body = 0;
    for (QTextBlock block = texts->document()->begin(); block.isValid(); block = block.next()) {
        // The size is read from the block's first fragment, which carries the font that the style
        // of the block gave its text.
        const double size = block.begin().fragment().charFormat().font().pointSizeF();
        if (block.blockFormat().headingLevel() > 0) headingSizes[block.blockFormat().headingLevel()] = size;
        else if (block.text() == "Tekst") body = size;
        else if (block.text().endsWith(words)) items.append(block);
    }
    ASSERT_EQ(items.size(), 3);
    // The marker is part of the block's text, so the words begin at some index after it. The x of
    // that index, plus the block's left side, is where the text column begins in document
    // coordinates.
    const auto textStart = [&](const QTextBlock& item) {
        const int at = item.text().indexOf(words);
        const QTextLine first = item.layout()->lineForTextPosition(at);
        return layout->blockBoundingRect(item).left() + first.cursorToX(at);
    };
    // Position 0 is the marker's first character, so this gives the left side of the marker
    // itself.
    const auto markerStart = [&](const QTextBlock& item) {
        return layout->blockBoundingRect(item).left() + item.layout()->lineAt(0).cursorToX(0);
    };
    for (const QTextBlock& item : items) {
        SCOPED_TRACE(item.text().left(3).toStdString());
        ASSERT_GE(item.layout()->lineCount(), 2) << "the item wraps";
        EXPECT_GT(textStart(item), markerStart(item) + 6) << "the text stands beside the marker";
        EXPECT_NEAR(layout->blockBoundingRect(item).left() + item.layout()->lineAt(1).x(), textStart(item), 0.5)
            << "a wrapped line starts under the text";
    }
    EXPECT_NEAR(textStart(items[0]), textStart(items[1]), 0.5) << "digits of equal width";
    // items[2] is the nested bullet and items[0] the outer "1.", one level apart, so their markers
    // differ by a single indent.
    EXPECT_NEAR(markerStart(items[2]) - markerStart(items[0]), 18, 0.5) << "one indent level further in";

    ASSERT_GT(body, 0);
    // The sizes are ratios to body text of 13 points: 17 for level 1, 15 for level 2 and 13 for
    // level 3. At another body size they scale along; at 26 points, level 1 would be 34.
    const struct {
        int level;
        double scale;
    } headings[] = {{1, 17.0 / 13.0}, {2, 15.0 / 13.0}, {3, 1.0}};
    for (const auto& h : headings)
        EXPECT_NEAR(headingSizes.value(h.level), body * h.scale, 0.05) << "level " << h.level;
}

// A heading has 6 points above it at levels 1 and 2 and 2 points at deeper levels, on top of the 10
// between blocks, also where it opens the view or follows a code block or a table.
TEST_F(MessageViewsTest, HeadingsKeepTheirSpaceAboveWhereverTheyStand)
{
    // The expected space is measured inside the heading's own text view. After a paragraph it is
    // 10 between blocks plus the heading's own: 16 for level 2, 12 for level 4. At the top of a
    // view, so also after a code block or a table, only the 6 or 2 points of the heading remain.
    const struct {
        const char* source;
        const char* heading;
        double space;
    } cases[] = {
        {"# Een\n\nTekst", "Een", 6},
        {"### Drie\n\nTekst", "Drie", 2},
        {"Tekst\n\n## Twee", "Twee", 16},
        {"Tekst\n\n#### Vier", "Vier", 12},
        {"```\ncode\n```\n\n## Twee", "Twee", 6},
        {"| a |\n|---|\n| b |\n\n##### Vijf", "Vijf", 2},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.source);
        MarkdownView view(nullptr, &formulas);
        view.setSource(QString::fromUtf8(entry.source));
        // Asking for the height lays the document out at a width of 400. The block rectangles read
        // below are available from that, so the view need not be shown.
        view.resize(400, view.heightForWidth(400));
        // Stays empty when no block carries the heading's text, so a heading that vanished is
        // reported as such and not as a wrong distance.
        std::optional<QTextBlock> heading;
        for (MarkdownTextView* texts : textViews(view))
            for (QTextBlock block = texts->document()->begin(); block.isValid(); block = block.next())
                if (block.text() == QString::fromUtf8(entry.heading)) heading = block;
        ASSERT_TRUE(heading.has_value());
        EXPECT_GT(heading->blockFormat().headingLevel(), 0);
        // From the end of what stands before it in its text view (or the view's top) to its first line.
        const auto* layout = heading->document()->documentLayout();
        const QTextBlock previous = heading->previous();
        // A heading that opens its view has no previous block, and its space then counts from the
        // top of the document at 0.
        const double above = previous.isValid() ? layout->blockBoundingRect(previous).bottom() : 0;
        EXPECT_NEAR(layout->blockBoundingRect(*heading).top() - above, entry.space, 0.5);
    }
}

// A paragraph that holds a display formula is not wrapped: it scrolls sideways in a view of its
// own. A paragraph with only inline formulas wraps as usual.
// A formula stands in its line like a character with a descender: its picture's bottom 3 points
// below the baseline of the text around it.
TEST_F(MessageViewsTest, AnInlineFormulaStandsThreePointsBelowTheBaseline)
{
    MarkdownView view(nullptr, &formulas);
    // The formula is one character long, so its box is small, and plain text on both sides gives
    // the line its baseline.
    view.setSource(QStringLiteral("Tekst $x$ tekst"));
    formulas.waitForPending();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    view.resize(400, view.heightForWidth(400));
    view.show();
    QApplication::processEvents();
    const auto views = textViews(view);
    ASSERT_EQ(views.size(), 1);
    const QTextBlock block = views[0]->document()->begin();
    ASSERT_GT(block.layout()->lineCount(), 0);
    const QTextLine line = block.layout()->lineAt(0);
    // The baseline in document coordinates: the block's position, the line's offset in it and the
    // line's ascent. The grabbed viewport has not been scrolled, so the same number applies to the
    // picture.
    const double baseline = block.layout()->position().y() + line.y() + line.ascent();
    const QImage picture = views[0]->viewport()->grab().toImage();
    // On a dense screen the grab has more pixels than points; dividing by this ratio brings a
    // pixel row back to points before it is compared with the layout.
    const double ratio = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1;
    // Rows are visited from top to bottom and a later match overwrites an earlier one, so this
    // ends as the last row of the blue box. It stays -1 when nothing of the formula was drawn.
    int lowest = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (const QColor c = picture.pixelColor(x, y); c.blue() > 180 && c.red() < 70 && c.green() < 110) lowest = y;
    ASSERT_GE(lowest, 0) << "the formula is drawn";
    // lowest is the index of a row, and its lower edge lies one further: if row 17 is the last
    // blue one at a ratio of 1, the bottom is at 18, and a baseline at 15 then gives the wanted 3.
    EXPECT_NEAR((lowest + 1) / ratio - baseline, LoweredFormula::lowering, 1.0) << "bottom " << (lowest + 1) / ratio << ", baseline " << baseline;
}

TEST_F(MessageViewsTest, ADisplayFormulaParagraphScrollsInsteadOfWrapping)
{
    MarkdownView view(nullptr, &formulas);
    const QString words = QStringLiteral("een zin die veel te lang is voor een smalle kolom van deze weergave en dus verder loopt");
    // Both long paragraphs carry the same words, so the only difference between them is the kind
    // of formula. The short "na" at the end shows that normal text goes on in a view of its own
    // after the scrolling one.
    view.setSource(QStringLiteral("Inline $x$ ") + words + QStringLiteral("\n\nDisplay $$y$$ ") + words + QStringLiteral("\n\nna"));
    view.resize(240, 100);
    view.resize(240, view.heightForWidth(240));
    view.show();
    QApplication::processEvents();
    const auto views = textViews(view);
    ASSERT_EQ(views.size(), 3) << "the display paragraph stands in a view of its own";
    EXPECT_GE(views[0]->document()->begin().layout()->lineCount(), 2) << "inline formulas wrap";
    const QTextDocument* display = views[1]->document();
    // The document's ideal width is what it would take without wrapping. Being wider than the
    // viewport is what gives the scroll bar below its range.
    EXPECT_GT(display->idealWidth(), views[1]->viewport()->width()) << "the display paragraph is not wrapped";
    EXPECT_EQ(display->begin().layout()->lineCount(), 1) << "the display formula stays in the line it was written in";
    EXPECT_GT(views[1]->horizontalScrollBar()->maximum(), 0) << "it scrolls sideways";
    EXPECT_EQ(views[2]->document()->toPlainText(), "na");
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(view.grab().save(folder + "/display-formula.png"));
}

// Only a display formula keeps a block's lines from wrapping, whichever delimiters it has; a formula
// in a code span or an escaped dollar is none.
TEST(InlineMarkdownTest, OnlyADisplayFormulaScrollsSideways)
{
    using Wrapping = MarkdownTextView::Wrapping;
    // The dollar signs in the last two rows open no formula: in one they stand in a code span, in
    // the other they are escaped. The row with line breaks shows that a formula may spread over
    // several lines of its paragraph.
    const std::pair<const char*, Wrapping> cases[] = {
        {"", Wrapping::wrap},
        {"gewone *tekst*", Wrapping::wrap},
        {"Tekst $x$ tekst", Wrapping::wrap},
        {"haakjes \\(x\\) inline", Wrapping::wrap},
        {"Display $$y$$ na", Wrapping::scrollHorizontally},
        {"blok \\[y\\] na", Wrapping::scrollHorizontally},
        {"boven\n$$\ny = 2\n$$\nonder", Wrapping::scrollHorizontally},
        {"code `$$y$$` blijft code", Wrapping::wrap},
        {"prijs \\$5 en \\$6", Wrapping::wrap},
    };
    for (const auto& [text, wrapping] : cases) EXPECT_EQ(InlineMarkdown(QString::fromUtf8(text)).wrapping(), wrapping) << text;
}

// Replays a stream in three steps and compares widget addresses, because a replaced widget would
// lose its selection, its scroll position and the copied mark even if it looked the same.
TEST_F(MessageViewsTest, StreamingAppendsWithoutReplacingSettledWidgets)
{
    MarkdownView view(nullptr, &formulas);
    // The fence is still open here, as it is in the middle of a stream, and the text after it
    // already has to be shown as a code block.
    view.setSource("# Title\n\n```\ncode");
    ASSERT_EQ(view.segmentWidgets().size(), 2);
    QWidget* title = view.segmentWidgets()[0];
    auto* code = qobject_cast<CodeBlockView*>(view.segmentWidgets()[1]);
    ASSERT_TRUE(code);
    // Sets a state that exists only in this widget. That copied() still holds after the source has
    // grown shows that the block was updated in place.
    code->copy();
    view.setSource("# Title\n\n```\ncode\nmore\n```\n\nafter");
    ASSERT_EQ(view.segmentWidgets().size(), 3);
    EXPECT_EQ(view.segmentWidgets()[0], title);
    EXPECT_EQ(view.segmentWidgets()[1], code);
    EXPECT_EQ(code->code(), "code\nmore");
    EXPECT_TRUE(code->copied());
    // However the source came in, the blocks the view holds have to equal a parse of the whole
    // text at once.
    EXPECT_EQ(view.blocks(), MarkdownBlock::parse(view.source()));

    // Paragraph text that grows is rewritten inside the same text view.
    view.setSource("# Title\n\n```\ncode\nmore\n```\n\nafter all");
    auto* last = qobject_cast<MarkdownTextView*>(view.segmentWidgets()[2]);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->document()->toPlainText(), "after all");
}

// With a limit of blocks per text view, text streamed in character by character ends as one pass
// would show it: every block once, in order, in views of at most three, and the views before the
// growing tail are never replaced.
TEST_F(MessageViewsTest, StreamedTextFillsViewsOfAFewBlocksAndKeepsTheFullOnes)
{
    // Eight Markdown blocks, counting the list as one. At three to a view they need at least three
    // views, which the last check of this test asks for.
    const QString source = QStringLiteral("# Notulen\n\nEen\n\n- a\n- b\n\nTwee **vet**\n\n## Acties\n\nDrie\n\nVier\n\nVijf");
    MarkdownView view(nullptr, &formulas);
    view.setTextBlocksPerView(3);
    QWidget* first = nullptr;
    // Feeds each prefix of the source, so half-typed markup passes through the view as well, such
    // as a lone "#" or an unclosed "**ve". A block can change its kind between two steps, and the
    // view has to cope with that in its tail.
    for (qsizetype end = 1; end <= source.size(); ++end) {
        view.setSource(source.left(end));
        // Remembered once, as soon as a second view exists. From then on the first view is full
        // and settled, so its address has to stay the same through the remaining steps.
        if (!first && view.segmentWidgets().size() > 1) first = view.segmentWidgets().front();
        if (first) {
            ASSERT_EQ(view.segmentWidgets().front(), first) << "at " << end;
        }
    }
    EXPECT_EQ(view.blocks(), MarkdownBlock::parse(source));
    QStringList shown;
    for (QWidget* widget : view.segmentWidgets()) {
        auto* text = qobject_cast<MarkdownTextView*>(widget);
        ASSERT_TRUE(text);
        // blockCount counts the document's paragraphs. The first view can hold the heading, "Een"
        // and the list, and the list takes one paragraph per item: 1 + 1 + 2 = 4.
        EXPECT_LE(text->document()->blockCount(), 4) << "three blocks, a list of two counting as two";
        shown << text->document()->toPlainText();
    }
    // The pieces each occur once in the source with this capitalisation. A count of 0 means a
    // block got lost between two views, a count of 2 that it was drawn in both.
    const QString all = shown.join(u'\n');
    for (const char* piece : {"Notulen", "Een", "Twee vet", "Acties", "Drie", "Vier", "Vijf"})
        EXPECT_EQ(all.count(QString::fromUtf8(piece)), 1) << piece;
    EXPECT_GE(view.segmentWidgets().size(), 3);
}

TEST_F(MessageViewsTest, CodeBlockCopiesExactlyTheCodeAndResets)
{
    CodeBlockView block;
    // The two leading spaces on the second line have to survive the copy, since indentation is
    // part of the code.
    block.setCode("", "let a = 1\n  let b = 2");
    // A press takes the duration that is set at that moment. The second half of this test changes
    // it between two presses and expects the reset that is already running to keep its 20
    // milliseconds.
    block.setCopiedDuration(20);
    block.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "let a = 1\n  let b = 2");
    EXPECT_TRUE(block.copied());
    QElapsedTimer timer;
    timer.start();
    // The reset comes through the event loop, so the test has to keep the loop running while it
    // waits. It stops as soon as the mark is gone and gives up after two seconds.
    while (block.copied() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(block.copied());
    EXPECT_EQ(block.findChild<QToolButton*>("copyCodeButton")->toolTip().isEmpty(), false);

    // A second press while the mark shows does not prolong it: the first press's reset clears it,
    // although the second one's is still far off.
    block.copy();
    block.setCopiedDuration(600000);
    // This press comes while the mark still shows, with a duration of ten minutes. If it started a
    // new term, the mark would outlast the two seconds of waiting below.
    block.copy();
    timer.restart();
    while (block.copied() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(block.copied()) << "the second press kept the checkmark past the first press's time";
}

TEST_F(MessageViewsTest, NarrowTableColumnsKeepTheirMinimumWidth)
{
    // Each column's width from the cells' text blocks, which stand inside 10 points of padding each side.
    const auto columnWidths = [](MarkdownTable& table) {
        // A table in a QTextDocument is a frame, here the first child of the root frame. Without
        // one the pointer is null, the list stays empty, and the caller's assertion reports it.
        auto* grid = qobject_cast<QTextTable*>(table.document()->rootFrame()->childFrames().value(0));
        QList<double> widths;
        if (!grid) return widths;
        QAbstractTextDocumentLayout* layout = table.document()->documentLayout();
        for (int c = 0; c < grid->columns(); ++c) {
            // The widest block of the column decides its width, and the 20 added to it are the 10
            // points of padding at the left and at the right.
            double widest = 0;
            for (int r = 0; r < grid->rows(); ++r)
                widest = std::max(widest, layout->blockBoundingRect(grid->cellAt(r, c).firstCursorPosition().block()).width());
            widths.append(widest + 20);
        }
        return widths;
    };
    const struct {
        // The second case has one cell in its first row and three empty ones in the next, so it
        // has columns with hardly any content to give them a width. The third case has one column
        // that needs more than the minimum.
        QList<QStringList> rows;
        qsizetype wideColumn; // -1: none
    } cases[] = {
        {{{"a", "b"}, {"1", "2"}}, -1},
        {{{"x"}, {"", "", ""}}, -1},
        {{{"kop", "b"}, {"een veel langere cel dan zestig punten", "2"}}, 0},
    };
    for (const auto& testCase : cases) {
        MarkdownTable table;
        table.setRows(testCase.rows, &formulas);
        table.resize(600, table.heightForWidth(600));
        const QList<double> widths = columnWidths(table);
        ASSERT_FALSE(widths.isEmpty());
        for (qsizetype c = 0; c < widths.size(); ++c) {
            // Half a point of slack absorbs fractional widths from the layout.
            EXPECT_GE(widths[c], MarkdownTable::minimumCellWidth - 0.5) << testCase.rows.first().join('|').toStdString() << " column " << c;
            if (c == testCase.wideColumn) {
                EXPECT_GT(widths[c], 120) << "a wide cell keeps its own width";
            }
        }
        EXPECT_GE(table.document()->idealWidth(), widths.size() * MarkdownTable::minimumCellWidth - 0.5);
        // The loop runs by reference, so comparing addresses picks the first case, and just that
        // one is saved as a picture.
        if (&testCase == &cases[0]) {
            table.show();
            QApplication::processEvents();
            const QString folder = QDir::tempPath() + "/korvane-message-views";
            QDir().mkpath(folder);
            EXPECT_TRUE(table.viewport()->grab().toImage().save(folder + "/table-narrow.png"));
        }
    }
}

TEST_F(MessageViewsTest, TableHasColumnsForTheLongestRowAndStripes)
{
    MarkdownTable table;
    // Rows of two, three and one cell: the grid has to take its columns from the longest row,
    // wherever that stands, and fill up the others.
    table.setRows({{"a", "b"}, {"1", "2", "3"}, {"x"}}, &formulas);
    const QString text = table.document()->toPlainText();
    EXPECT_TRUE(text.contains(u"a"));
    // Row 0 is the header at 0.10. After it the odd rows stay clear and the even ones take 0.04,
    // so the pattern repeats every two rows.
    const QList<double> tints = {MarkdownTable::rowTint(0), MarkdownTable::rowTint(1), MarkdownTable::rowTint(2),
                                 MarkdownTable::rowTint(3), MarkdownTable::rowTint(4)};
    EXPECT_EQ(tints, (QList<double>{0.10, 0, 0.04, 0, 0.04}));
    auto* frame = table.document()->rootFrame()->childFrames().value(0);
    auto* grid = qobject_cast<QTextTable*>(frame);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->columns(), 3);
    EXPECT_EQ(grid->rows(), 3);

    // On the pixels of five rows: the header tinted most, rows 1 and 3 clear, rows 2 and 4 faintly.
    MarkdownTable striped;
    // The long last cell makes the second column wide, while the first holds short words only and
    // leaves bare fill beside them to sample.
    striped.setRows({{"kop", "b"}, {"een", "1"}, {"twee", "2"}, {"drie", "3"}, {"vier", "de langste cel van de tabel"}}, &formulas);
    striped.resize(480, striped.heightForWidth(480));
    striped.show();
    QApplication::processEvents();
    const QImage picture = striped.viewport()->grab().toImage();
    {
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + "/table-stripes.png"));
    }
    auto* shown = qobject_cast<QTextTable*>(striped.document()->rootFrame()->childFrames().value(0));
    ASSERT_TRUE(shown);
    // A pixel of each row's first cell beyond its short text, where only the row's fill shows.
    const auto fill = [&](int row) {
        // Finds the cell through the layout instead of counting pixels. The sampled point lies 45
        // pixels to the right of where the text starts, at mid-height, past the short word and
        // still inside the first column.
        const QTextBlock block = shown->cellAt(row, 0).firstCursorPosition().block();
        const QRectF cell = striped.document()->documentLayout()->blockBoundingRect(block);
        return picture.pixelColor(QPointF(cell.left() + 45, cell.center().y()).toPoint());
    };
    // Row 1 has no tint and serves as the reference for the other rows.
    const QColor clear = fill(1);
    EXPECT_EQ(fill(3).rgb(), clear.rgb()) << "row 3 is clear like row 1";
    EXPECT_NE(fill(2).rgb(), clear.rgb()) << "row 2 is striped";
    EXPECT_EQ(fill(4).rgb(), fill(2).rgb()) << "rows 2 and 4 share their stripe";
    // The distances in grey are compared and not the colours themselves, so the check holds
    // whether a tint makes the ground darker or lighter.
    EXPECT_GT(std::abs(qGray(fill(0).rgb()) - qGray(clear.rgb())), std::abs(qGray(fill(2).rgb()) - qGray(clear.rgb())))
        << "the header's tint is the stronger";
    EXPECT_LT(std::abs(qGray(fill(0).rgb()) - qGray(clear.rgb())), 40) << "and still light";

    // Rows are divided by lines, columns are not, and the border's corners are rounded.
    const QRectF second = striped.document()->documentLayout()->blockBoundingRect(shown->cellAt(1, 1).firstCursorPosition().block());
    const QRectF first = striped.document()->documentLayout()->blockBoundingRect(shown->cellAt(0, 0).firstCursorPosition().block());
    // The block rectangles exclude the padding, so 10 is taken off at the left and 6 at the top to
    // reach the grid's outer corner. The distance between the two columns' text starts equals the
    // width of the first column.
    const QRectF bounds(first.left() - 10, first.top() - 6, second.left() - first.left(), 40); // the header's cell and padding
    // The second column's text starts 10 pixels after the column does, so this is the seam between
    // the columns. The loop below looks from 2 pixels before it to 1 after it.
    const int between = int(second.left()) - 10;
    const int rowMiddle = int(striped.document()->documentLayout()->blockBoundingRect(shown->cellAt(1, 0).firstCursorPosition().block()).center().y());
    for (int x = between - 2; x <= between + 1; ++x)
        EXPECT_EQ(picture.pixelColor(x, rowMiddle).rgb(), clear.rgb()) << "no line between the columns at x " << x;
    const int top = int(std::round(bounds.top()));
    const QColor edge = picture.pixelColor(int(bounds.center().x()), top);
    // The border is sampled in the middle of the header cell's top edge. The corner of the same
    // row has to look different, because the rounding moves the line away from there.
    EXPECT_NE(edge.rgb(), clear.rgb()) << "the grid has a border";
    EXPECT_NE(picture.pixelColor(int(bounds.left()), top).rgb(), edge.rgb()) << "its corner is rounded";
    // Going up from the text of row 1, 6 pixels of padding come first and then the line itself,
    // hence 7.
    const int firstDivider = int(second.top()) - 7;
    EXPECT_NE(picture.pixelColor(int(bounds.left()) + 45, firstDivider).rgb(), fill(0).rgb()) << "a divider under the header";
}

TEST_F(MessageViewsTest, TableCellsStandWhereTheirTextStartsWhateverTheSeparatorColons)
{
    // The colons of a separator cell mark it as one and nothing more, in a right-to-left window too.
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        MarkdownView view(nullptr, &formulas);
        view.setLayoutDirection(direction);
        view.resize(640, 200);
        // The three separators with colons would mean right, centre and left in usual Markdown
        // tables. The long second row makes the columns wider than the short cells of the first,
        // so an aligned short cell would be seen to move.
        view.setSource(QStringLiteral("| Naam | Aantal | Midden | Links |\n|---|---:|:---:|:---|\n"
                                      "| appel | 1 | x | y |\n| een lange naam | 12345678 | een middenstuk | links staand |"));
        view.show();
        QApplication::processEvents();
        auto* table = view.findChild<MarkdownTable*>();
        ASSERT_NE(table, nullptr);
        auto* grid = qobject_cast<QTextTable*>(table->document()->rootFrame()->childFrames().value(0));
        ASSERT_TRUE(grid);
        // Where the short cell's text starts in its cell: 0 at the left edge, 1 at the right.
        const QImage picture = table->viewport()->grab().toImage();
        auto* layout = table->document()->documentLayout();
        // Expresses the start of the ink as a share of the free room. In a cell 100 wide with text
        // 10 wide there is 90 to spare, so ink that starts at 0 gives 0 and ink that starts at 90
        // gives 1. A cell without ink or without room gives -1, which fails the comparison too.
        const auto place = [&](int column) {
            const QTextBlock block = grid->cellAt(1, column).firstCursorPosition().block();
            const QRect cell = layout->blockBoundingRect(block).toAlignedRect();
            // The natural text rectangle covers just the glyphs of the first line. It limits the
            // rows that are searched and gives the text's width.
            const QRect text = block.layout()->lineAt(0).naturalTextRect().translated(cell.topLeft()).toAlignedRect();
            // Sampled at the cell's top right, where a short text that starts at the left does not
            // reach, so it gives the row's fill.
            const QColor page = picture.pixelColor(cell.right() - 1, cell.top() + 1);
            int first = -1;
            for (int x = cell.left(); x <= cell.right() && first < 0; ++x)
                for (int y = text.top(); y <= text.bottom() && first < 0; ++y)
                    if (picture.valid(x, y) && std::abs(qGray(picture.pixel(x, y)) - qGray(page.rgb())) > 60) first = x;
            const double room = cell.width() - text.width();
            return first < 0 || room <= 0 ? -1.0 : (first - cell.left()) / room;
        };
        const bool rtl = direction == Qt::RightToLeft;
        // The cells hold Latin text, so they have to start at the left in a right-to-left window
        // as well. The 0.15 leaves room for the small space a glyph keeps before its first ink.
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(place(column), 0, 0.15) << "column " << column << (rtl ? " right to left" : "");
        view.grab().save(QString::fromStdString(
            (std::filesystem::temp_directory_path() / (rtl ? "korvane-table-colons-rtl.png" : "korvane-table-colons.png")).string()));
    }
}

// Sends links through the text view's own signal, as a click would, and records where they end up.
// The row has to settle both questions: whether a link may open at all, and which file inside the
// workspace folder a path means.
TEST_F(MessageViewsTest, LinksFollowThePolicy)
{
    QTemporaryDir dir;
    MessageView row(nullptr, &formulas);
    QList<QUrl> opened;
    row.setWorkspaceRoot(dir.path());
    // The opener and the previewer write to the same list, so one count tells whether a link led
    // anywhere, through either of them.
    row.setFileOpener([&](const QUrl& url) { opened.append(url); });
    row.setPreviewer([&](const QString& path) { opened.append(QUrl::fromLocalFile(path)); });
    ChatMessage message;
    // The answer's text does not matter here; it is there so the row has a text view whose signal
    // can be emitted.
    message.response = "x";
    message.status = "afgerond";
    row.setMessage(message, false);
    auto* view = textViews(*row.answerView()).first();
    // The paths are decoded once: "a%20b.txt" becomes "a b.txt", and "%252e" becomes the literal
    // "%2e" and not a dot. A path that climbs out of the folder, an address with a user name in it
    // and a file address are all refused.
    const std::pair<const char*, bool> clicks[] = {
        {"workspace:///notes/a%20b.txt", true},
        {"/%252e%252e/%252e%252e/etc/passwd", true}, // a file named "%2e%2e" inside the folder
        {"/../../etc/passwd", false},
        {"https://u:p@example.org", false},
        {"file:///etc/passwd", false},
        {"https://example.org", true},
    };
    for (const auto& [link, opens] : clicks) {
        opened.clear();
        Q_EMIT view->anchorClicked(QUrl(link));
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << link;
        if (!opened.isEmpty() && opened[0].isLocalFile()) {
            // Compared with the canonical folder, because a temporary folder can be reached
            // through a symbolic link and the opened path is expected in its resolved form. The
            // trailing slash keeps a sibling folder whose name merely starts the same from
            // matching.
            EXPECT_TRUE(opened[0].toLocalFile().startsWith(QDir(dir.path()).canonicalPath() + "/")) << link;
        }
    }
    // The files panel beside the chat gets the link's own path, which it reads from the folder's top.
    QStringList shown;
    // With a shower set, workspace links go to it and no longer to the previewer. Of the three
    // links below, the one that climbs out of the folder is dropped, so two paths remain.
    row.setWorkspaceFileShower([&](const QString& path) { shown << path; });
    opened.clear();
    for (const auto* link : {"workspace:///notes/a%20b.txt", "/../../etc/passwd", "/verslag.md"})
        Q_EMIT view->anchorClicked(QUrl(link));
    EXPECT_EQ(shown.join(" | ").toStdString(), "/notes/a b.txt | /verslag.md");
    EXPECT_TRUE(opened.isEmpty()) << "no preview of its own beside the panel";
}

TEST_F(MessageViewsTest, RichCopyPutsPlainHTMLAndRTFOnTheClipboard)
{
    // The source contains the things that need escaping: a tag that has to stay text, and double
    // quotes inside an address.
    const QString markdown = "# Title\nSome **bold** <script>x</script> and [a](https://e.org/?q=\"1\")\n- one\n- two";
    copyMarkdownToPasteboard(markdown);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    // The plain text is the Markdown as written and not the rendered text, so pasting it into a
    // plain editor keeps the markup.
    EXPECT_EQ(mime->text(), markdown);
    ASSERT_TRUE(mime->hasHtml());
    EXPECT_TRUE(mime->html().contains(u"&lt;script&gt;"));
    EXPECT_FALSE(mime->html().contains(u"<script>"));
    // Inside the attribute the quotes become &quot;, as a bare quote would end the href.
    EXPECT_TRUE(mime->html().contains(u"href=\"https://e.org/?q=&quot;1&quot;\""));
    const QByteArray rtf = mime->data("text/rtf");
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // In RTF the address itself stands between quotes in the HYPERLINK field, so the quotes in it
    // are percent-encoded: "1" becomes %221%22.
    EXPECT_TRUE(rtf.contains("HYPERLINK \"https://e.org/?q=%221%22\""));
}

TEST_F(MessageViewsTest, TheRowsMenusAreTheirEntriesWithoutADropDownArrow)
{
    MessageView row(nullptr, &formulas);
    // The helper takes the id, the status and the answer's text; fields beyond these are filled in
    // on the message afterwards.
    auto message = storedMessage("m", "afgerond", "Het antwoord");
    MessageVersion earlier;
    earlier.id = "v1";
    earlier.label = "GPT";
    earlier.status = "afgerond";
    earlier.response = "Eerder";
    message.editVersions() = {earlier};
    row.setMessage(message, false);
    row.resize(600, row.heightForWidth(600));
    row.show();
    QCoreApplication::processEvents();
    std::vector<std::string> chosen;
    QObject::connect(&row, &MessageView::versionChosen, [&](const MessageVersion& version) { chosen.push_back(version.id); });
    // The versions menu counts 2 because its titled separator is an action as well: the separator
    // plus one earlier version.
    const struct {
        const char* key;
        int entries;
    } menus[] = {{"NATIVE.CHAT.EARLIER_VERSIONS", 2}, {"MESSAGE.EXPORT", 3}};
    for (const auto& expected : menus) {
        QToolButton* entry = nullptr;
        // Buttons are found by tooltip, which is the entry's text in the current language. A
        // tooltip that does not match leaves the pointer null, and the next assertion names the
        // key.
        for (auto* button : row.actionRow()->findChildren<QToolButton*>())
            if (button->toolTip() == text(expected.key)) entry = button;
        ASSERT_NE(entry, nullptr) << expected.key;
        ASSERT_NE(entry->menu(), nullptr) << expected.key << ": the entry is the menu";
        EXPECT_EQ(entry->popupMode(), QToolButton::InstantPopup) << expected.key;
        // Emitted by hand, so a menu that fills itself when it opens has its entries without
        // popping up on the screen.
        Q_EMIT entry->menu()->aboutToShow();
        EXPECT_EQ(entry->menu()->actions().size(), expected.entries) << expected.key;
        // Drawn as the same symbol on a button without a menu: no drop-down arrow beside it.
        QToolButton plain(entry->parentWidget());
        plain.setAutoRaise(true);
        plain.setIcon(entry->icon());
        plain.setGeometry(entry->geometry());
        plain.show();
        EXPECT_EQ(entry->grab().toImage(), plain.grab().toImage()) << expected.key << ": no arrow";
    }
    QToolButton* versions = nullptr;
    for (auto* button : row.actionRow()->findChildren<QToolButton*>())
        if (button->toolTip() == text("NATIVE.CHAT.EARLIER_VERSIONS")) versions = button;
    ASSERT_NE(versions, nullptr);
    const auto actions = versions->menu()->actions();
    EXPECT_TRUE(actions.front()->isSeparator());
    EXPECT_EQ(actions.front()->text(), text("NATIVE.CHAT.EARLIER_VERSIONS"));
    // The separator comes first and the single version last, so back() is the one that can be
    // chosen.
    actions.back()->trigger();
    EXPECT_EQ(chosen, std::vector<std::string>{"v1"});
}

TEST_F(MessageViewsTest, ActionRowFollowsTheRulesAndCopiesRichly)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("m", "streaming", "**Bold** answer");
    // The second argument marks the message as live. A live answer offers no actions, and once it
    // has finished the same row has to show them.
    row.setMessage(message, true);
    EXPECT_TRUE(row.shownActions().empty());
    message.status = "afgerond";
    row.setMessage(message, false);
    // Of the context only these two fields are set, so the list expected below is what a last
    // message with a model offers when its other fields keep their defaults.
    AnswerActionContext context;
    context.isLastMessage = true;
    context.hasModel = true;
    EXPECT_FALSE(row.isLastMessage());
    row.setActionContext(context);
    EXPECT_TRUE(row.isLastMessage());
    EXPECT_EQ(row.shownActions(), (std::vector<AnswerAction>{AnswerAction::copy, AnswerAction::annotate,
                                                              AnswerAction::regenerate, AnswerAction::exportAnswer,
                                                              AnswerAction::report}));
    // The row carries out copying by itself and leaves regenerating to its owner. That is why only
    // the second of the two triggers arrives here.
    std::vector<AnswerAction> forwarded;
    QObject::connect(&row, &MessageView::actionTriggered, [&](AnswerAction a) { forwarded.push_back(a); });
    row.trigger(AnswerAction::copy);
    row.trigger(AnswerAction::regenerate);
    EXPECT_EQ(forwarded, std::vector<AnswerAction>{AnswerAction::regenerate});
    QString exportName;
    QObject::connect(&row, &MessageView::exportRequested,
                     [&](const MessageExporter::Request& request, bool) { exportName = request.suggestedName; });
    // Exporting first puts up the sheet; the request is not emitted until the sheet is confirmed.
    // The suggested file name is the answer's text without its markup.
    row.exportAnswer(HistoryExportFormat::pdf);
    auto* sheet = row.findChild<MessageExportSheet*>("exportSheet");
    ASSERT_TRUE(sheet);
    sheet->confirm();
    EXPECT_EQ(exportName, "Bold answer.pdf");
    QString notice;
    QObject::connect(&row, &MessageView::noticeRequested, [&](const QString& text) { notice = text; });
    // Offline the same call ends in a notice. The text compared is the general one for cloud
    // features.
    context.offlineMode = true;
    row.setActionContext(context);
    row.exportAnswer(HistoryExportFormat::word);
    EXPECT_EQ(notice, text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    // Still the content of the copy triggered earlier, since nothing after it writes to the
    // clipboard: the Markdown as plain text with the formatted version beside it.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->text(), "**Bold** answer");
    EXPECT_TRUE(mime->hasHtml());
    EXPECT_TRUE(mime->html().contains(u"font-weight:bold\">Bold"));

    // Only the settled statuses carry the row; a failed voice or workflow turn ("fout") does not.
    for (const auto& [status, shown] : std::vector<std::pair<std::string, bool>>{
             {"afgerond", true}, {"error", true}, {"gestopt", true}, {"feedback", true}, {"fout", false},
             {"verwerken", false}, {"bezig", false}, {"wacht_op_goedkeuring", false}}) {
        // A new row for each status, so what an earlier status showed or hid cannot carry over.
        MessageView settled(nullptr, &formulas);
        settled.setMessage(storedMessage("s", status, "Answer"), false);
        EXPECT_EQ(!settled.actionRow()->isHidden(), shown) << status;
    }
}

TEST_F(MessageViewsTest, QuizUnderTheAnswerSubmitsOnceComplete)
{
    // Only q1 is required. The rating and the comment can stay empty, and the test leaves them so
    // when it submits.
    const auto quiz = NativeQuiz::fromJSON(R"({"title":"Check $x^2$","pages":[{"name":"p","elements":[
        {"name":"q1","type":"checkbox","title":"Pick **one**","isRequired":true,"choices":["A","B"]},
        {"name":"q2","type":"rating","title":"Rate it"},
        {"name":"q3","type":"comment","title":"Why?"}]}]})");
    ASSERT_TRUE(quiz);
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("quiz", "afgerond", "Answer these:");
    message.type = "quiz";
    message.editQuiz() = quiz;
    AnswerActionContext context;
    context.isLastMessage = true;
    row.setActionContext(context);
    row.setMessage(message, false);
    ASSERT_TRUE(row.quizView());
    QPushButton* submit = row.quizView()->submitButton();
    ASSERT_TRUE(submit);
    // Nothing has been answered yet, so the one required question keeps the button off.
    EXPECT_FALSE(submit->isEnabled());
    std::optional<QuizAnswers> sent;
    QObject::connect(&row, &MessageView::quizSubmitted, [&](const QuizAnswers& a) { sent = a; });
    // The second box is choice "B". Ticking it completes the form, although two optional questions
    // are still open.
    row.quizView()->findChildren<QCheckBox*>().value(1)->click();
    EXPECT_TRUE(submit->isEnabled());
    submit->click();
    ASSERT_TRUE(sent);
    // A check-box question yields a list of choices even when one box is ticked.
    EXPECT_EQ(*sent->at("q1").choicesValue(), QuizAnswer::Choices{"B"});

    row.resize(640, row.heightForWidth(640));
    row.show();
    QCoreApplication::processEvents();
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(row.grab().save(folder + "/quiz.png"));

    // Setting the answers on the message and handing it in again turns the same quiz into its
    // submitted form: no button, a label with a symbol, locked input, and the ticks as they were
    // sent.
    message.editQuizAnswers() = *sent;
    row.setMessage(message, false);
    EXPECT_FALSE(row.quizView()->submitButton());
    EXPECT_TRUE(row.quizView()->findChild<QLabel*>("quizSubmittedLabel"));
    auto* mark = row.quizView()->findChild<QLabel*>("quizSubmittedSymbol");
    ASSERT_NE(mark, nullptr) << "the submitted label's symbol";
    EXPECT_GT(TestSupport::symbolInk(mark->pixmap()).alpha(), 0) << "is drawn";
    EXPECT_FALSE(row.quizView()->isEnabled());
    EXPECT_TRUE(row.quizView()->findChildren<QCheckBox*>().value(1)->isChecked());
}

// Pixels of the blue boxes BoxTypesetter draws for formulas.
int formulaInk(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            // The limits lie around the box colour of 20, 60, 220 with some room to spare. Each
            // pixel that meets all three adds 1.
            count += colour.blue() > 180 && colour.red() < 70 && colour.green() < 110;
        }
    return count;
}

// A quiz's choices read as answer text does: Markdown and formulas are drawn, never their markup, in
// the radio group, the check boxes and the pop-up menu alike; its title is a heading; and what was
// entered stays while the chat is busy for a while.
TEST_F(MessageViewsTest, QuizChoicesShowFormattedTextAndEnteredAnswersOutliveABusyChat)
{
    // Each choice control gets a formula and a piece of marked-up text, so a control that shows
    // raw markup is caught for both kinds. The required text question comes last, and later checks
    // find it at the back of the list.
    const auto quiz = NativeQuiz::fromJSON(R"({"title":"Check **this**","description":"Read *well*","pages":[{"name":"p","elements":[
        {"name":"q1","type":"radiogroup","title":"Pick","choices":["**Bold** choice","$y^2$"]},
        {"name":"q2","type":"checkbox","title":"Tick","choices":["$z_1$","*soft*"]},
        {"name":"q3","type":"dropdown","title":"Choose","choices":["$w^2$","`code`"]},
        {"name":"q4","type":"text","title":"Why?","isRequired":true}]}]})");
    ASSERT_TRUE(quiz);
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("quiz", "afgerond", "Answer these:");
    message.type = "quiz";
    message.editQuiz() = quiz;
    AnswerActionContext context;
    context.isLastMessage = true;
    row.setActionContext(context);
    row.setMessage(message, false);
    QuizView* view = row.quizView();
    ASSERT_TRUE(view);
    formulas.waitForPending();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    row.resize(640, row.heightForWidth(640));
    row.show();
    QCoreApplication::processEvents();
    // What the menu asked for once it was laid out.
    formulas.waitForPending();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    struct Case {
        const char* choice;
        // A formula takes the place of one object replacement character in the document, so a
        // choice that is only a formula reads as that single character.
        QString shown;
        bool formula;
    };
    // The order is that of the page: the two radio choices, then the two check boxes. The
    // drop-down's choices have no label of their own and are checked through the menu.
    const std::vector<Case> cases{{"**Bold** choice", "Bold choice", false}, {"$y^2$", QString(QChar::ObjectReplacementCharacter), true},
                                  {"$z_1$", QString(QChar::ObjectReplacementCharacter), true}, {"*soft*", "soft", false}};
    const QList<MarkdownTextView*> labels = view->findChildren<MarkdownTextView*>("quizChoiceLabel");
    ASSERT_EQ(labels.size(), qsizetype(cases.size())) << "every radio and check-box choice has its formatted label";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(labels[qsizetype(i)]->document()->toPlainText(), cases[i].shown) << cases[i].choice;
        EXPECT_EQ(formulaInk(labels[qsizetype(i)]->grab().toImage()) > 0, cases[i].formula) << cases[i].choice;
    }
    EXPECT_TRUE(labels[0]->document()->begin().begin().fragment().charFormat().font().bold());
    const QList<QRadioButton*> radios = view->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[0]->accessibleName(), "Bold choice");
    // The label beside the button carries the formatted text, so the button's own text is empty
    // and its accessible name is the plain reading of the choice.
    EXPECT_TRUE(radios[0]->text().isEmpty()) << "the button itself shows no markup";
    // Pressing a choice's label chooses it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(labels[1]->viewport(), &release);
    EXPECT_TRUE(radios[1]->isChecked());
    ASSERT_TRUE(view->form().answers().contains("q1"));
    // The answer keeps the choice as the quiz wrote it, markup included, and not the text as it is
    // drawn.
    EXPECT_EQ(*view->form().answers().at("q1").textValue(), "$y^2$");

    auto* menu = view->findChild<QComboBox*>();
    ASSERT_TRUE(menu);
    // Index 0 is not one of the choices: the formula stands at 1 and `code` at 2, which is also
    // why the accessible text is read from item 2 further on.
    menu->setCurrentIndex(1);
    EXPECT_GT(formulaInk(menu->grab().toImage()), 0) << "the chosen formula is typeset in the closed menu";
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(row.grab().save(folder + "/quiz-choices.png"));
    menu->showPopup();
    QCoreApplication::processEvents();
    // The pop-up is grabbed through the menu's own view, because it is a window of its own and
    // does not show up in a grab of the row.
    const QImage popup = menu->view()->grab().toImage();
    EXPECT_TRUE(popup.save(folder + "/quiz-menu.png"));
    EXPECT_GT(formulaInk(popup), 0) << "the menu's items are typeset";
    menu->hidePopup();
    EXPECT_EQ(menu->itemData(2, Qt::AccessibleTextRole).toString(), "code");

    auto* title = view->findChild<MarkdownTextView*>("quizTitle");
    ASSERT_TRUE(title);
    // The title is asked for through the accessibility interface, so this checks what a screen
    // reader is told, both the role and the name without markup.
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), "Check this");

    // The description in the secondary colour; a required question's title followed by its mark.
    QList<MarkdownTextView*> texts;
    for (auto* text : view->findChildren<MarkdownTextView*>())
        if (text->objectName().isEmpty()) texts.append(text);
    ASSERT_GE(texts.size(), 5);
    EXPECT_EQ(texts[0]->document()->toPlainText(), "Read well");
    // The secondary colour shows in the document as a partly transparent text colour, hence the
    // check on alpha.
    EXPECT_LT(texts[0]->document()->begin().begin().fragment().charFormat().foreground().color().alphaF(), 0.9);
    EXPECT_EQ(texts.back()->document()->toPlainText(), "Why? *");
    // Read anew on each call, because the colour is stored in the document and changes only when
    // the view writes it again.
    const auto labelColour = [&] { return labels[0]->document()->begin().begin().fragment().charFormat().foreground().color(); };

    auto* why = view->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(why);
    why->setPlainText("Omdat het kan");
    ASSERT_TRUE(view->submitButton()->isEnabled());
    // Busy first and then free again. The address of the view, the typed text, the form's answer
    // and the chosen radio button have to come through both changes.
    for (const bool busy : {true, false}) {
        context.busy = busy;
        row.setActionContext(context);
        ASSERT_EQ(row.quizView(), view) << "the view stays while the chat is " << (busy ? "busy" : "free again");
        EXPECT_EQ(view->isEnabled(), !busy);
        EXPECT_EQ(view->submitButton()->isEnabled(), !busy);
        EXPECT_EQ(why->toPlainText(), "Omdat het kan");
        ASSERT_TRUE(view->form().answers().contains("q4"));
        EXPECT_EQ(*view->form().answers().at("q4").textValue(), "Omdat het kan");
        EXPECT_TRUE(radios[1]->isChecked());
        // Text in a document does not grey by itself when its widget is disabled. The expected
        // colour is taken from the disabled group of the label's palette while busy and from the
        // active group after that.
        EXPECT_EQ(labelColour(), labels[0]->palette().color(busy ? QPalette::Disabled : QPalette::Active, QPalette::Text))
            << "a choice's label greys with its button";
    }
    // A dark scheme colours the texts anew.
    QPalette dark = row.palette();
    // Only the base and text colours change, and the labels have to take the new text colour
    // without a new message being set.
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    row.setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelColour(), QColor(235, 235, 235));
    // Another interface language changes the view's own texts, not what was entered.
    const auto before = L10n::shared().language()->value();
    for (const char* language : {"de", "en"}) {
        L10n::shared().language()->choose(language);
        // text() looks up the key after the switch, so both sides of the comparison follow the
        // language just chosen.
        EXPECT_EQ(view->submitButton()->text(), text("NATIVE.QUIZ_SUBMIT")) << language;
        EXPECT_EQ(why->placeholderText(), text("NATIVE.QUIZ_ENTER_ANSWER")) << language;
        EXPECT_EQ(why->toPlainText(), "Omdat het kan");
    }
    EXPECT_NE(text("NATIVE.QUIZ_SUBMIT"), "Versturen");
    L10n::shared().language()->choose(before);
}

// Builds the sheet twice: once with text that forms no address, and once with an address far too
// long for a row. It then checks the fonts, the shortening and what a press does.
TEST_F(MessageViewsTest, SourcesSheetDrawsWebRowsInTwoSizesAndOpensOncePerPress)
{
    // The web section stands whenever there are addresses, even when none of them forms a row.
    SourcesSheet unparsed({"not a url", "also not one"}, {});
    // The single item is the section's header; neither of the two texts got a row.
    ASSERT_EQ(unparsed.list()->count(), 1);
    EXPECT_EQ(unparsed.list()->item(0)->text(), text("NATIVE.CHAT.SOURCES_WEB"));

    const QString address = "https://example.org/a/very/long/path/that/does/not/fit/in/the/sheet/at/all/"
                            "because/it/goes/on/and/on/and/on/until/the/row/is/far/too/narrow/for/it";
    SourcesSheet sheet({address.toStdString()}, {});
    // The title in the headline font: semibold, larger than the rows.
    int titles = 0;
    for (auto* label : sheet.findChildren<QLabel*>())
        if (label->text() == text("PENDING_MESSAGE.SOURCES") && ++titles) {
            EXPECT_EQ(label->font().weight(), QFont::DemiBold);
            // The headline is 17/13 of the sheet's own font, so at 13 points it is 17.
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(), sheet.font().pointSizeF() * 17.0 / 13.0);
        }
    EXPECT_EQ(titles, 1);
    QList<QUrl> opened;
    sheet.setOpener([&](const QUrl& url) { opened.append(url); });
    sheet.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(sheet.list()->count(), 2);
    // Item 0 is the header, so item 1 is the row of the address.
    QWidget* row = sheet.list()->itemWidget(sheet.list()->item(1));
    ASSERT_NE(row, nullptr);
    const auto lines = row->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->text(), "example.org");
    EXPECT_LT(lines[1]->font().pointSizeF(), lines[0]->font().pointSizeF()) << "the address in the smaller caption size";
    EXPECT_LT(lines[0]->font().pointSizeF(), sheet.font().pointSizeF()) << "the host in the callout size";
    EXPECT_EQ(lines[1]->foregroundRole(), QPalette::PlaceholderText);
    // The ellipsis replaces the middle: the host at the front and the last part of the path at the
    // end both stay readable, which the next two checks confirm.
    EXPECT_TRUE(lines[1]->text().contains(u'\u2026')) << "cut in the middle";
    EXPECT_TRUE(lines[1]->text().startsWith("https://example.org/"));
    EXPECT_TRUE(lines[1]->text().endsWith("for/it"));
    // The shortened text has to fit in the width that the list really shows.
    EXPECT_LE(lines[1]->fontMetrics().horizontalAdvance(lines[1]->text()), sheet.list()->viewport()->width());

    // A click, and a double-click, each open the link once.
    const QPoint at = lines[0]->rect().center();
    // The event goes to a label inside the row and not to the row itself, since that is where the
    // pointer is in real use. Pressing on the text has to count as pressing the row.
    auto press = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, lines[0]->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(lines[0], &event);
    };
    press(QEvent::MouseButtonPress, Qt::LeftButton);
    press(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(opened.size(), 1);
    opened.clear();
    press(QEvent::MouseButtonPress, Qt::LeftButton);
    press(QEvent::MouseButtonRelease, Qt::NoButton);
    // Qt reports the second press of a double-click as a double-click event, so the whole sequence
    // is press, release, double-click, release. It contains two releases, and the link still has
    // to open once.
    press(QEvent::MouseButtonDblClick, Qt::LeftButton);
    press(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(address)});
}

// The row keeps a state for its sources sheet, and the two have to agree both ways: closing the
// sheet clears the state, and clearing the state closes the sheet.
TEST_F(MessageViewsTest, TheSourcesEntryPresentsOneSheetWhileItsStateIsSet)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("m", "afgerond", "Met bronnen.");
    message.editInternetURLs() = {"https://example.org"};
    row.setMessage(message, false);
    EXPECT_FALSE(row.showsSources());
    row.trigger(AnswerAction::sources);
    // The second trigger comes while the sheet is up and must not put another one on top of it.
    row.trigger(AnswerAction::sources);
    EXPECT_TRUE(row.showsSources());
    ASSERT_EQ(row.findChildren<SourcesSheet*>().size(), 1) << "pressed twice, one sheet";
    // Dismissed from the sheet's own side, as with Escape.
    row.findChild<SourcesSheet*>()->reject();
    EXPECT_FALSE(row.showsSources()) << "closing the sheet clears the state";
    row.trigger(AnswerAction::sources);
    EXPECT_TRUE(row.showsSources());
    // The closed sheet waits for its deletion; the new one is the last child.
    auto* sheet = row.findChildren<SourcesSheet*>().back();
    EXPECT_TRUE(sheet->isVisible());
    row.setShowsSources(false);
    EXPECT_FALSE(sheet->isVisible()) << "clearing the state closes the sheet";
}

TEST_F(MessageViewsTest, SourcesShowUsageChipsAndOpenOnlyValidatedLinks)
{
    // Four texts, of which the second forms no row. That puts the web rows at items 1 to 3, the
    // files header at 4 and the file at 5.
    SourcesSheet sheet({"https://example.org/page", "not a url", "ftp://files.example.org/x", "https://u:p@example.org"},
                       {"report.pdf"});
    QList<QUrl> opened;
    sheet.setOpener([&](const QUrl& url) { opened.append(url); });
    // Header, three web rows (the text with spaces has none), header, one file row.
    ASSERT_EQ(sheet.list()->count(), 6);
    EXPECT_EQ(sheet.list()->item(1)->data(Qt::AccessibleTextRole).toString(), "example.org");
    // Activates each item, the headers and the file included. Of the three web rows only the plain
    // https address opens; the ftp address and the one with a user name are listed but lead
    // nowhere.
    for (int row = 0; row < sheet.list()->count(); ++row)
        sheet.activate(row);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/page")});
    // A web row's menu copies its address as written; headers and files have none.
    QWidget owner;
    // Item 2 is the ftp address. It does not open, but its text can still be copied. The menu gets
    // the local widget as its parent and goes when that goes.
    QMenu* menu = sheet.rowMenu(2, &owner);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), text("MESSAGE.COPY"));
    menu->actions().front()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ftp://files.example.org/x");
    EXPECT_EQ(sheet.rowMenu(0, &owner), nullptr);
    EXPECT_EQ(sheet.rowMenu(5, &owner), nullptr);
    EXPECT_FALSE(sheet.list()->item(5)->icon().isNull()) << "a file shows its kind's symbol";

    std::vector<SourceUsage> usage;
    // Ids 0 to 4 get one kind and id 5 the other, so the view has to deal with both kinds side by
    // side.
    for (int i = 0; i < 6; ++i) {
        SourceUsage source;
        source.id = std::to_string(i);
        source.name = "document-" + std::to_string(i) + ".pdf";
        source.kind = i == 5 ? SourceUsage::Kind::niet_gelezen : SourceUsage::Kind::volledig;
        usage.push_back(source);
    }
    const std::vector<SourceWarningFile> warning{{"a.pdf", "te_groot"}, {"b.docx", "onleesbaar"}};
    // The list names each file with its reason in brackets, in the interface language and
    // separated by commas.
    EXPECT_EQ(SourceUsageView::warnedFiles(warning),
              ("a.pdf (" + text("MESSAGE.SOURCE_USAGE.REASON_TE_GROOT") + "), b.docx ("
               + text("MESSAGE.SOURCE_USAGE.REASON_ONLEESBAAR") + ")").toStdString());
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("s", "afgerond", "Based on the files.");
    message.editSourceUsage() = usage;
    message.editSourceWarning() = warning;
    row.setMessage(message, false);
    row.resize(480, row.heightForWidth(480));
    row.show();
    QCoreApplication::processEvents();
    auto* view = row.findChild<SourceUsageView*>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->findChild<QLabel*>("sourceWarning"));
    // The heading: the caption size, bold, in the secondary colour.
    int headings = 0;
    for (auto* label : view->findChildren<QLabel*>())
        if (label->text() == text("MESSAGE.SOURCE_USAGE.TITLE") && ++headings) {
            EXPECT_TRUE(label->font().bold());
            // The caption size is 0.85 of the view's font, and the comparison is made with the
            // view's own font, so it does not depend on the size the machine uses.
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(), view->font().pointSizeF() * 0.85);
            EXPECT_EQ(label->foregroundRole(), QPalette::PlaceholderText);
        }
    EXPECT_EQ(headings, 1);
    {
        // On the picture: each chip on a faint capsule whose round ends leave the page's corners,
        // and the warning in orange.
        const QImage picture = row.grab().toImage();
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + "/source-usage.png"));
        // Starts from the parent of some label, so the pointer is valid, and then moves to the one
        // that holds document-0. The label's parent is the widget that paints the capsule.
        auto* chip = view->findChild<QLabel*>()->parentWidget();
        for (auto* label : view->findChildren<QLabel*>())
            if (label->text().contains(u"document-0")) chip = label->parentWidget();
        const QRect box(chip->mapTo(&row, QPoint()), chip->size());
        // Two pixels to the left of the chip lies the page. The chip's own corner has to show that
        // same colour, because the round end does not reach it.
        const QColor page = picture.pixelColor(box.topLeft() - QPoint(2, 0));
        EXPECT_EQ(picture.pixelColor(box.topLeft()).rgb(), page.rgb()) << "a round end";
        // Half the chip's height in from the left is where the round end has become the straight
        // top edge, so one pixel below the top there is fill and not yet text.
        const QColor inside = picture.pixelColor(box.left() + box.height() / 2, box.top() + 1);
        EXPECT_NE(inside.rgb(), page.rgb()) << "the capsule is filled";
        EXPECT_LT(std::abs(qGray(inside.rgb()) - qGray(page.rgb())), 40) << "faintly";
        auto* warned = view->findChild<QLabel*>("sourceWarning");
        const QRect line(warned->mapTo(&row, QPoint()), warned->size());
        // Pixels within 25 grey levels of the page are skipped as background. Of the rest, warm
        // colours count as orange and dark colours with little saturation as body text; paler edge
        // pixels count as neither.
        int orange = 0, other = 0;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (std::abs(qGray(c.rgb()) - qGray(page.rgb())) < 25) continue;
                if (c.red() > c.blue() + 80 && c.green() > c.blue() + 20 && c.red() >= c.green()) ++orange;
                else if (c.hsvSaturation() < 40 && c.lightness() < 120) ++other;
            }
        EXPECT_GT(orange, 30) << "the warning in orange";
        EXPECT_EQ(other, 0) << "not in the body text's colour";
    }
    // Each chip reads its kind in the interface language, its explanation as its tooltip.
    QStringList chipTexts;
    for (auto* label : view->findChildren<QLabel*>())
        if (label->text().startsWith("document-")) chipTexts << label->text();
    ASSERT_EQ(chipTexts.size(), 6);
    EXPECT_EQ(chipTexts.front(), "document-0.pdf: " + text("MESSAGE.SOURCE_USAGE.KIND_VOLLEDIG"));
    // Makes sure the comparison above was with a real translation and that the key itself was not
    // on both sides.
    EXPECT_NE(text("MESSAGE.SOURCE_USAGE.KIND_VOLLEDIG"), "MESSAGE.SOURCE_USAGE.KIND_VOLLEDIG");
    auto* triangle = view->findChild<QLabel*>("sourceWarningSymbol");
    ASSERT_NE(triangle, nullptr) << "the warning's symbol";
    // symbolInk gives one colour for the symbol. The red has to lead the blue by more than 60, as
    // it does in orange.
    const QColor warningInk = TestSupport::symbolInk(triangle->pixmap());
    EXPECT_GT(warningInk.red(), warningInk.blue() + 60) << "in the warning's orange: " << warningInk.name().toStdString();
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(row.grab().save(folder + "/sources.png"));
}

TEST_F(MessageViewsTest, PreviewShowsFilesInsideAndOpensOnlyOnRequest)
{
    // Nothing is opened by merely showing a file. The dialog's kind follows from the file, and its
    // button is the way to an outside application.
    QTemporaryDir dir;
    const QString image = dir.path() + "/picture.png";
    QImage(40, 30, QImage::Format_RGB32).save(image);
    const QString notes = dir.path() + "/notes.md";
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Notes\n\n<script>alert(1)</script>\n");
    file.close();
    // The PDF and the script do not exist on disk, so their kind has to come from the name. The
    // capital letters in "report.PDF" check that the suffix is matched in any case.
    const std::pair<QString, FilePreviewDialog::Kind> cases[] = {
        {image, FilePreviewDialog::Kind::image},
        {notes, FilePreviewDialog::Kind::markdown},
        {dir.path() + "/report.PDF", FilePreviewDialog::Kind::pdf},
        {dir.path() + "/tool.sh", FilePreviewDialog::Kind::unsupported},
    };
    for (const auto& [path, kind] : cases) {
        FilePreviewDialog dialog(path);
        EXPECT_EQ(dialog.kind(), kind) << path.toStdString();
        QList<QUrl> opened;
        dialog.setOpener([&](const QUrl& url) { opened.append(url); });
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened.isEmpty());
        auto* open = dialog.findChild<QPushButton*>("openWithDefaultApplication");
        // Its label stands clear of the button's edges, as the other buttons' do.
        EXPECT_GE(open->width(), open->fontMetrics().horizontalAdvance(open->text()) + 24) << open->text().toStdString();
        open->click();
        EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    }
    FilePreviewDialog markdown(notes);
    auto* view = markdown.findChild<MarkdownView*>();
    ASSERT_TRUE(view);
    // A heading and the script line, which the view keeps as a block of its text.
    EXPECT_EQ(view->blocks().size(), 2);
}

// Takes one row through the states in which there is no finished answer: failed, waiting as a
// stored message, streaming live, a workflow run and stopped. The same widgets are reused, so each
// state also has to undo what the previous one showed.
TEST_F(MessageViewsTest, ErrorsStopsAndGeneratingShowInPlaceOfTheAnswer)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("e", "error", "The model <b>failed</b>");
    row.setMessage(message, false);
    auto* status = row.findChild<QLabel*>("statusLine");
    EXPECT_EQ(status->text(), QStringLiteral("The model <b>failed</b>"));
    // Plain text format keeps a model's error message from being read as markup, so its tags are
    // shown as typed.
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    // isHidden tells whether the widget itself has been hidden, so it works although the row has
    // not been shown yet; isVisible would be false for each widget in it.
    EXPECT_TRUE(row.answerView()->isHidden());
    // The error's symbol stands before it, in the error's red.
    const auto errorInk = TestSupport::symbolInk(row.findChild<QLabel*>("statusLineSymbol")->pixmap());
    EXPECT_GT(errorInk.red(), errorInk.green() + 60) << errorInk.name().toStdString();
    {
        // On the picture the error's text is red too, and nothing in its line is drawn otherwise.
        row.resize(640, row.heightForWidth(640));
        row.show();
        QApplication::processEvents();
        const QImage picture = row.grab().toImage();
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + "/answer-error.png"));
        const QRect line(status->mapTo(&row, QPoint()), status->size());
        // Red needs a lead of more than 60 over both other channels, while grey means dark and
        // hardly saturated. Text drawn in the ordinary colour would raise the second count.
        int red = 0, grey = 0;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                red += c.red() > c.green() + 60 && c.red() > c.blue() + 60;
                grey += c.hsvSaturation() < 40 && c.lightness() < 120;
            }
        EXPECT_GT(red, 30) << "the text in red";
        EXPECT_EQ(grey, 0) << "no text in the body colour";
        row.hide();
    }

    // A stored answer still being made shows the indicator; a live one shows nothing until its text comes.
    message.status = "streaming";
    message.response = "";
    // With false the message is one from storage that is still marked as being made, which shows
    // the indicator. The same message with true is the live one, and that shows neither the
    // indicator nor an empty answer.
    row.setMessage(message, false);
    EXPECT_TRUE(status->text().endsWith(text("PENDING_MESSAGE.GENERATING")));
    EXPECT_FALSE(row.findChild<QWidget*>("generatingIndicator")->isHidden());
    row.setMessage(message, true);
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(row.answerView()->isHidden());
    message.response = "partial";
    // Once there is some text, both forms show the answer itself and the indicator goes.
    for (const bool live : {false, true}) {
        row.setMessage(message, live);
        EXPECT_TRUE(status->isHidden()) << live;
        EXPECT_TRUE(row.findChild<QWidget*>("generatingIndicator")->isHidden()) << live;
        EXPECT_FALSE(row.answerView()->isHidden()) << live;
    }

    // A workflow's live run (by the run's own flag) shows the stored message as it stands: still
    // being made, the indicator.
    {
        auto workflow = storedMessage("w", "streaming", "");
        workflow.editWorkflowId() = "wf-1";
        // Unlike the plain live message above, this one has no text and still shows the indicator,
        // because the run is a workflow's.
        row.setLiveMessage(workflow, true, true);
        EXPECT_FALSE(row.findChild<QWidget*>("generatingIndicator")->isHidden()) << "a workflow's live run";
        EXPECT_TRUE(status->text().endsWith(text("PENDING_MESSAGE.GENERATING")));
        EXPECT_TRUE(row.shownActions().empty()) << "no action row while it runs";
        // Returns the row to the partial message, so that the stopped state below does not follow
        // directly on a workflow.
        row.setMessage(message, false);
    }

    message.status = "gestopt";
    message.editStopReason() = "tool_call_limit";
    row.setMessage(message, false);
    EXPECT_EQ(row.findChild<QLabel*>("stopLine")->text(), text("MESSAGE.GENERATION_STOPPED"));
    EXPECT_FALSE(row.findChild<QLabel*>("stopLineSymbol")->pixmap().isNull()) << "the stop symbol before the line";
    EXPECT_TRUE(row.findChild<QLabel*>("statusLineSymbol")->isHidden()) << "no error symbol for a stopped answer";
}

// One message holds several answers, each in a section that opens, copies and exports separately.
// The combined text of the message itself is not shown.
TEST_F(MessageViewsTest, RepeatedAnswersOpenOnTheirOwnAndExportTheirOwnText)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("r", "afgerond", "combined");
    message.type = "herhaler";
    // Three parts but two documents, and the middle part empty. That way the titles have to cope
    // with a missing name and the sections with a missing answer.
    message.editResponseParts() = {"# First\nanswer one", "", "third"};
    message.editRepeatDocuments() = {"tenantDocs/t/12345678-1234-4234-8234-123456789abc_report.pdf", "notes/plan.docx"};
    std::vector<std::pair<QString, QString>> exported;
    QObject::connect(&row, &MessageView::exportRequested,
                     [&](const MessageExporter::Request& request, bool) {
                         exported.emplace_back(request.response, request.suggestedName);
                     });
    row.setMessage(message, false);
    auto* repeated = row.findChild<RepeatedAnswersView*>();
    ASSERT_TRUE(repeated);
    EXPECT_TRUE(row.answerView()->isHidden());
    // A title is the last part of the path, without the identifier and underscore that stand
    // before the name: "12345678-1234-4234-8234-123456789abc_report.pdf" reads "report.pdf". The
    // third part has no document and is numbered from 1, hence 3.
    EXPECT_EQ(repeated->sectionTitle(0), "report.pdf");
    EXPECT_EQ(repeated->sectionTitle(1), "plan.docx");
    EXPECT_EQ(repeated->sectionTitle(2), text("MESSAGE.DOCUMENT") + " 3");
    EXPECT_EQ(repeated->openSections(), (std::set<int>{0}));
    repeated->setSectionOpen(1, true);
    // Sections open and close on their own; opening the second did not close the first.
    repeated->setSectionOpen(0, false);
    EXPECT_EQ(repeated->openSections(), (std::set<int>{1}));
    // The index is that of the part. The request has to hold "third" and take its name from it,
    // not from the combined answer.
    repeated->exportAnswer(2, HistoryExportFormat::pdf);
    auto* sheet = row.findChild<MessageExportSheet*>("exportSheet");
    ASSERT_TRUE(sheet);
    sheet->confirm();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0], std::make_pair(QString("third"), QString("third.pdf")));
    // Part 1 is the empty one, and copying it replaces the earlier clipboard content with empty
    // text.
    repeated->copyAnswer(1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");

    // Each section's label shows the disclosure chevron and the document symbol before its title;
    // an empty answer says so in the secondary colour.
    row.resize(640, row.heightForWidth(640));
    row.show();
    QCoreApplication::processEvents();
    const QImage picture = row.grab().toImage();
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + "/repeated-answers.png"));
    // The first tool button is the header of section 0, whose label carries both symbols.
    auto* toggle = repeated->findChildren<QToolButton*>().front();
    const QRect label(toggle->mapTo(&row, QPoint(0, 0)), toggle->size());
    const QColor page = picture.pixelColor(label.topLeft());
    // Counts the pixel columns from 'from' up to but not including 'to', measured from the label's
    // left, in which at least one pixel differs from the page. More than three such columns in a
    // stretch of 20 means that a symbol stands there.
    const auto inkColumns = [&](int from, int to) {
        int inked = 0;
        for (int x = label.left() + from; x < label.left() + to; ++x) {
            bool any = false;
            for (int y = label.top(); y <= label.bottom(); ++y) any = any || picture.pixelColor(x, y).rgb() != page.rgb();
            inked += any;
        }
        return inked;
    };
    EXPECT_GT(inkColumns(0, 20), 3) << "the chevron";
    EXPECT_GT(inkColumns(20, 40), 3) << "the document symbol";
    // The label belongs to section 1, the empty answer, which is the open one at this point.
    auto* none = repeated->findChild<QLabel*>("noResponse");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->foregroundRole(), QPalette::PlaceholderText);

    // The export menu shows its symbol only: nothing is drawn beside it, no menu arrow.
    QToolButton* exportMenu = nullptr;
    for (auto* button : repeated->findChildren<QToolButton*>())
        if (button->toolTip() == text("MESSAGE.EXPORT") && button->isVisible()) exportMenu = button;
    ASSERT_NE(exportMenu, nullptr);
    ASSERT_NE(exportMenu->menu(), nullptr);
    EXPECT_EQ(exportMenu->accessibleName(), text("MESSAGE.EXPORT"));
    const QImage button = exportMenu->grab().toImage();
    QRect symbol(QPoint(), exportMenu->iconSize());
    // The symbol's place is worked out in points, centred in the button, and scaled to pixels on
    // the next line. The extra pixel on each side takes up the rounding at uneven scales.
    symbol.moveCenter(QRect(QPoint(), button.size() / button.devicePixelRatio()).center());
    symbol = QRect(symbol.topLeft() * button.devicePixelRatio(), symbol.size() * button.devicePixelRatio()).adjusted(-1, -1, 1, 1);
    const QColor ground = button.pixelColor(0, 0);
    // Counts what is drawn outside the symbol's square. A menu arrow would stand in the button's
    // corner and be counted here.
    int besideSymbol = 0;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x)
            besideSymbol += !symbol.contains(x, y) && button.pixelColor(x, y).rgb() != ground.rgb();
    EXPECT_EQ(besideSymbol, 0) << "the menu indicator is hidden";

    // Copy and export draw the answer row's own symbols in the secondary colour, drawn anew when the
    // appearance changes.
    const auto drawsSymbol = [&](const QString& tooltip, std::string_view symbol) {
        const QToolButton* button = nullptr;
        for (auto* candidate : repeated->findChildren<QToolButton*>())
            if (candidate->toolTip() == tooltip && candidate->isVisible()) button = candidate;
        if (!button) return ::testing::AssertionFailure() << "no button " << tooltip.toStdString();
        QColor secondary = row.palette().color(QPalette::WindowText);
        // The secondary colour is the window text at 62 percent opacity. It is taken from the
        // row's palette on each call, so the same check works after the palette changes.
        secondary.setAlphaF(0.62);
        const QImage shown =
            button->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage wanted =
            symbolPixmap(symbol, 16, secondary).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (shown != wanted)
            return ::testing::AssertionFailure()
                   << tooltip.toStdString() << " is not " << symbol << " in the secondary colour";
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(drawsSymbol(text("MESSAGE.COPY"), "doc.on.doc"));
    EXPECT_TRUE(drawsSymbol(text("MESSAGE.EXPORT"), "square.and.arrow.up"));
    QPalette dark = row.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    // Counts nearly opaque pixels of the first header's icon whose red and green lie within 23 of
    // the given colour. Smoothed edges are left out by the alpha limit.
    const auto labelInked = [&](const QColor& ink) {
        const QImage shown = toggle->icon().pixmap(toggle->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                inked += pixel.alpha() > 200 && std::abs(pixel.red() - ink.red()) < 24 &&
                         std::abs(pixel.green() - ink.green()) < 24;
            }
        return inked;
    };
    // Taken before the palette changes, so the later count above 10 can only come from symbols
    // that were drawn anew.
    EXPECT_EQ(labelInked(dark.color(QPalette::ButtonText)), 0) << "the light appearance draws dark symbols";
    row.setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_GT(labelInked(dark.color(QPalette::ButtonText)), 10) << "chevron and document symbol follow the appearance";
    EXPECT_TRUE(drawsSymbol(text("MESSAGE.COPY"), "doc.on.doc")) << "after a change of appearance";
    EXPECT_TRUE(drawsSymbol(text("MESSAGE.EXPORT"), "square.and.arrow.up")) << "after a change of appearance";
}

// The sections a person opened stay open while the same message gets more or changed answers; a
// view made for another message starts again with the first section open.
TEST_F(MessageViewsTest, RepeatedAnswersKeepTheirOpenSectionsWhileTheMessageViewStays)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("r", "afgerond", "combined");
    message.type = "herhaler";
    message.editResponseParts() = {"one", "two", "three"};
    row.setMessage(message, false);
    auto* repeated = row.findChild<RepeatedAnswersView*>();
    ASSERT_TRUE(repeated);
    repeated->setSectionOpen(0, false);
    repeated->setSectionOpen(2, true);

    // One part changes and one is added. Section 2 keeps its index, so it has to stay open, and
    // the new fourth section starts closed.
    message.editResponseParts() = {"one", "two, corrected", "three", "four"};
    row.setMessage(message, false);
    // Looked up again, because the row is free to make a new view for the changed parts; what
    // counts is that the open sections carry over.
    repeated = row.findChild<RepeatedAnswersView*>();
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->openSections(), (std::set<int>{2})) << "the same message keeps what was opened";
    // The section headers are the view's direct children, one for each part, and their checked
    // state has to agree with the set of open sections.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(repeated->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)[i]->isChecked(), i == 2) << i;

    // Only section 2 was open, and it no longer exists with two parts. The set becomes empty and
    // the first section is not opened in its place.
    message.editResponseParts() = {"one", "two"};
    row.setMessage(message, false);
    EXPECT_EQ(row.findChild<RepeatedAnswersView*>()->openSections(), std::set<int>{})
        << "a section the message no longer has is not kept";

    auto other = storedMessage("s", "afgerond", "combined");
    other.type = "herhaler";
    other.editResponseParts() = {"one", "two", "three"};
    // Opens section 1 first, so that the expected {0} differs from what this view had and shows a
    // real new start.
    row.findChild<RepeatedAnswersView*>()->setSectionOpen(1, true);
    row.setMessage(other, false);
    EXPECT_EQ(row.findChild<RepeatedAnswersView*>()->openSections(), (std::set<int>{0})) << "another message starts anew";
}

// The model's reasoning folds under its label; a workflow's answer shows its steps instead.
TEST_F(MessageViewsTest, ReasoningFoldsUnderItsLabel)
{
    // A null label means that the row shows no reasoning at all: there is none, or the message
    // belongs to a workflow.
    const struct {
        const char* what;
        std::string reasoning;
        bool streaming;
        bool workflow;
        const char* label;
    } cases[] = {
        {"stored", "Eerst de som.", false, false, "MESSAGE.MODEL_REASONING"},
        {"live", "Eerst de som.", true, false, "MESSAGE.MODEL_IS_THINKING"},
        {"none", "", false, false, nullptr},
        {"a workflow's", "Eerst de som.", false, true, nullptr},
    };
    for (const auto& c : cases) {
        MessageView row(nullptr, &formulas);
        auto message = storedMessage("r", c.streaming ? "streaming" : "afgerond", "Antwoord");
        message.editReasoning() = c.reasoning;
        if (c.workflow) message.editWorkflowId() = "wf-1";
        row.setMessage(message, c.streaming);
        auto* toggle = row.findChild<QToolButton*>("reasoningToggle");
        auto* shown = row.findChild<QLabel*>("reasoningText");
        // Both widgets exist in each case and are merely hidden when there is nothing to show, so
        // they can be looked up before the case is judged.
        ASSERT_TRUE(toggle && shown) << c.what;
        EXPECT_EQ(!toggle->isHidden(), c.label != nullptr) << c.what;
        EXPECT_TRUE(shown->isHidden()) << c.what << ": closed at first";
        EXPECT_FALSE(row.showsReasoning()) << c.what;
        // The checks below need a visible label, so the two cases without one end here.
        if (!c.label) continue;
        EXPECT_EQ(toggle->text(), text(c.label)) << c.what;
        // Label and reasoning are callout text in the secondary colour.
        const qreal body = row.font().pointSizeF();
        for (const QWidget* part : {static_cast<const QWidget*>(toggle), static_cast<const QWidget*>(shown)}) {
            EXPECT_LT(part->font().pointSizeF(), body) << c.what << " " << part->objectName().toStdString();
            EXPECT_DOUBLE_EQ(part->font().pointSizeF(), calloutFont(row.font()).pointSizeF()) << c.what;
        }
        EXPECT_EQ(shown->foregroundRole(), QPalette::PlaceholderText) << c.what;
        const QColor labelColour = toggle->palette().color(toggle->foregroundRole() == QPalette::ButtonText ? QPalette::ButtonText
                                                                                                          : toggle->foregroundRole());
        EXPECT_NE(labelColour, row.palette().color(QPalette::WindowText)) << c.what << ": the label is secondary";
        EXPECT_NE(labelColour, row.palette().color(QPalette::ButtonText)) << c.what << ": the label is secondary";
        // A disclosure header: opening turns its arrow at the leading edge, and draws no pressed face.
        row.resize(640, 600);
        const auto picture = [&] {
            // Opening the text changes the row's layout. Delivering the pending layout requests
            // before the grab keeps both pictures in a settled state, so they can be compared at
            // equal size.
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return toggle->grab().toImage();
        };
        const QImage closedPicture = picture();
        toggle->click();
        const QImage openPicture = picture();
        ASSERT_EQ(closedPicture.size(), openPicture.size()) << c.what;
        // The first 14 pixel columns hold the disclosure arrow. Ink may change there between the
        // two pictures, but the columns after that have to be identical.
        const int arrowEnd = std::min(14, closedPicture.width());
        // The two flags start at opposite values: one changed pixel under the arrow is enough to
        // set the first, one changed pixel elsewhere is enough to clear the second.
        bool arrowTurned = false, restSame = true;
        for (int y = 0; y < closedPicture.height(); ++y)
            for (int x = 0; x < closedPicture.width(); ++x) {
                const bool same = closedPicture.pixel(x, y) == openPicture.pixel(x, y);
                if (x < arrowEnd) arrowTurned = arrowTurned || !same;
                else restSame = restSame && same;
            }
        EXPECT_TRUE(arrowTurned) << c.what;
        EXPECT_TRUE(restSame) << c.what << ": no pressed face";
        EXPECT_TRUE(row.showsReasoning()) << c.what;
        EXPECT_FALSE(shown->isHidden()) << c.what;
        EXPECT_EQ(shown->text().toStdString(), c.reasoning) << c.what;
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        // heightForWidth can give a value that is not positive when the layout does not tie its
        // height to its width; the size hint then stands in for it.
        row.resize(640, row.heightForWidth(640) > 0 ? row.heightForWidth(640) : row.sizeHint().height());
        EXPECT_TRUE(row.grab().save(folder + "/reasoning-" + c.what + ".png")) << c.what;
    }
}

// The header above an answer belongs to the prompt: it copies it, offers to restore it, and marks
// an answer that was generated again.
TEST_F(MessageViewsTest, PromptHeaderOffersCopyAndRestoreAndNamesTheRegeneratedAnswer)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("p", "afgerond");
    message.prompt = "What is <i>this</i>?";
    // That the field is set at all is what makes the badge appear; resetting it further on hides
    // the badge.
    message.editRegeneratedFromChatberichtId() = "original-42";
    row.setMessage(message, false);
    auto* badge = row.findChild<QLabel*>("regeneratedBadge");
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->accessibleName().toStdString(),
              L10n::shared().text("CHAT.VERSION_AUDIT_LABEL") + ": " + L10n::shared().text("CHAT.REGENERATED_VERSION"));
    {
        // The badge's symbol and text sit on a filled capsule whose corners stay the page's.
        row.resize(640, row.sizeHint().height());
        row.show();
        QApplication::processEvents();
        auto* capsule = row.findChild<QWidget*>("regeneratedBadgeCapsule");
        ASSERT_NE(capsule, nullptr);
        const QImage picture = row.grab().toImage();
        const QRect box(capsule->mapTo(&row, QPoint(0, 0)), capsule->size());
        const QColor corner = picture.pixelColor(box.topLeft());
        // Four pixels in from the left at mid-height lies inside the capsule, while the top left
        // pixel falls outside its rounding.
        const QColor inside = picture.pixelColor(box.left() + 4, box.center().y());
        EXPECT_NE(inside.rgb(), corner.rgb()) << "the capsule is filled";
        EXPECT_LT(std::abs(qGray(inside.rgb()) - qGray(corner.rgb())), 40) << "with the faintest fill";
        row.hide();
    }
    row.copyPrompt();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "What is <i>this</i>?");
    // Without a context there is nothing to restore. The offlineChat flag alone is enough to bring
    // the offer.
    EXPECT_FALSE(row.offersRestore());
    AnswerActionContext context;
    context.offlineChat = true;
    row.setActionContext(context);
    EXPECT_TRUE(row.offersRestore());
    bool restored = false;
    QObject::connect(&row, &MessageView::restoreRequested, [&] { restored = true; });
    row.findChild<QToolButton*>("restoreButton")->click();
    EXPECT_TRUE(restored);
    // With an empty prompt the copy still writes something: the notice that there is no prompt, in
    // the interface language.
    message.prompt.clear();
    message.editRegeneratedFromChatberichtId().reset();
    row.setMessage(message, false);
    EXPECT_TRUE(badge->isHidden());
    row.copyPrompt();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text("MESSAGE.NO_PROMPT_AVAILABLE"));
}

// The answer column holds the turn's work log and workflow steps above the answer, the workflow's
// question card under the chat's last answer only, and the annotations sent with the prompt.
TEST_F(MessageViewsTest, TheColumnPlacesWorkLogStepsCardsAndSentAnnotations)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("w", "afgerond", "Het rooster is gecontroleerd.");
    message.prompt = "Controleer het rooster";
    DesktopAgent::AgentTimelineStep note;
    note.id = "n1";
    note.label = "Rooster gelezen";
    note.kind = DesktopAgent::AgentTimelineStep::Kind::note;
    // A copy of the note with another id and kind, so the two steps differ in those fields alone.
    DesktopAgent::AgentTimelineStep tool = note;
    tool.id = "t1";
    tool.kind = DesktopAgent::AgentTimelineStep::Kind::tool;
    message.editSteps() = {tool, note};
    message.editWorkflowId() = "wf";
    WorkflowStepInfo step;
    step.id = "s1";
    step.label = "Goedkeuren";
    step.type = "approval";
    step.approvalQuestion = "Mag het rooster zo blijven?";
    // An approval step with a question is what gives the row its card further on, provided the
    // answer is the chat's last.
    message.editWorkflowSteps() = {step};
    ChatTextAnnotation annotation;
    annotation.sourceMessageId = "v";
    annotation.text = "dinsdag";
    annotation.comment = "Klopt dit?";
    message.editTextAnnotations() = {annotation};
    AnswerActionContext last;
    last.isLastMessage = true;
    // The context comes before the message here, so the row already knows that it is the last
    // answer when the workflow's card has to be decided on.
    row.setActionContext(last);
    row.setMessage(message, false);

    // The cast relies on the row using a vertical box layout. Order in the column is then simply
    // the widget's index in that layout.
    auto* column = static_cast<QVBoxLayout*>(row.layout());
    auto* workLog = row.findChild<QWidget*>("workLog");
    auto* steps = row.findChild<QWidget*>("workflowSteps");
    auto* cards = row.findChild<QWidget*>("workflowCards");
    auto* sent = row.findChild<SubmittedAnnotationsView*>("submittedAnnotations");
    ASSERT_TRUE(workLog && steps && cards && sent);
    EXPECT_FALSE(workLog->isHidden()) << "one note among the steps";
    EXPECT_FALSE(steps->isHidden());
    EXPECT_FALSE(sent->isHidden());
    EXPECT_LT(column->indexOf(workLog), column->indexOf(row.answerView()));
    EXPECT_LT(column->indexOf(steps), column->indexOf(row.answerView()));
    EXPECT_GT(column->indexOf(cards), column->indexOf(row.answerView()));

    // The last answer asks; choosing answers the workflow as the chat's next turn.
    auto* approval = cards->findChild<WorkflowApprovalCard*>();
    ASSERT_NE(approval, nullptr);
    std::vector<std::pair<DesktopCore::AnyValue::Map, std::string>> answered;
    QObject::connect(&row, &MessageView::workflowResponded,
                     [&](const DesktopCore::AnyValue::Map& payload, const std::string& text) { answered.emplace_back(payload, text); });
    // The first button is the approving one: pressing it has to send "yes" as the choice.
    auto buttons = approval->findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.empty());
    buttons.front()->click();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(*answered[0].first.at("choice").stringValue(), "yes");

    // An earlier answer asks nothing; a plain turn shows none of these.
    row.setActionContext(AnswerActionContext{});
    // The card is removed by deferred deletion. Until those events have been delivered it is still
    // a child, and findChild would find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(cards->findChild<WorkflowApprovalCard*>(), nullptr);
    // A separate message without steps, workflow or annotations. The row has to hide the four
    // parts that the earlier message showed.
    ChatMessage plain;
    plain.id = "p";
    plain.status = "afgerond";
    plain.prompt = "Hallo";
    plain.response = "Hoi";
    row.setMessage(plain, false);
    EXPECT_TRUE(workLog->isHidden());
    EXPECT_TRUE(steps->isHidden());
    EXPECT_TRUE(sent->isHidden());
    EXPECT_TRUE(cards->isHidden());
}

TEST_F(MessageViewsTest, ExportSheetHandsOnTheHeadersChoice)
{
    std::vector<bool> exports;
    // The callback gets the state of the headers toggle and runs on confirming only, so the list
    // shows both how often and with what it was called.
    MessageExportSheet sheet(HistoryExportFormat::powerpoint, [&](bool headers) { exports.push_back(headers); });
    EXPECT_EQ(label(HistoryExportFormat::pdf), "PDF");
    EXPECT_TRUE(sheet.headersToggle()->isChecked());
    EXPECT_EQ(sheet.explanation()->text(), text("DOCUMENT_EXPORT.WITH_HEADERS"));
    sheet.headersToggle()->setChecked(false);
    EXPECT_EQ(sheet.explanation()->text(), text("DOCUMENT_EXPORT.WITHOUT_HEADERS"));
    {
        // The explanation is drawn smaller and fainter than the toggle's title.
        sheet.show();
        QCoreApplication::processEvents();
        const QImage picture = sheet.grab().toImage();
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + "/export-sheet.png"));
        EXPECT_LT(sheet.explanation()->font().pointSizeF(), sheet.headersToggle()->font().pointSizeF());
        const QRect explanation(sheet.explanation()->mapTo(&sheet, QPoint(0, 0)), sheet.explanation()->size());
        // Counts the pixels that differ from the corner of the explanation's area, so the check on
        // black below cannot pass on an empty label.
        EXPECT_GT(TestSupport::pixelsOtherThan(picture.copy(explanation), picture.pixelColor(explanation.topLeft())), 20) << "its text is drawn";
        int black = 0;
        const QImage shown = picture.copy(explanation);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) black += qGray(shown.pixel(x, y)) < 60;
        EXPECT_EQ(black, 0) << "in the secondary colour, never full black";
        sheet.hide();
    }
    // Dismissing the sheet exports nothing. The confirmation after it hands on false, because the
    // toggle was switched off above.
    sheet.reject();
    EXPECT_TRUE(exports.empty());
    sheet.confirm();
    EXPECT_EQ(exports, std::vector<bool>{false});
}

TEST_F(MessageViewsTest, ReportSheetSendsOnceConfirmedAndKeepsInputOnFailure)
{
    using DesktopCore::AnyValue;
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("msg-1", "afgerond", "answer");
    row.setMessage(message, false);
    std::vector<AnyValue::Map> payloads;
    // Keeps the sheet's reply functions instead of calling them, so the test decides when the
    // answer arrives and can look at the sheet while it is still sending.
    std::vector<std::function<void(std::optional<AnyValue>)>> pending;
    row.setReportSender(
        [&](const AnyValue::Map& payload, auto done) {
            payloads.push_back(payload);
            pending.push_back(done);
        },
        "chat-9", "tenant-x");
    bool sent = false;
    QObject::connect(&row, &MessageView::reportSent, [&] { sent = true; });
    row.trigger(AnswerAction::report);
    auto* sheet = row.findChild<MessageReportSheet*>("reportSheet");
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    sheet->chooseReason(ChatReportReason::incorrect);
    // Two spaces, 1200 letters and two spaces make 1204 characters, and the field keeps the first
    // 1000: two spaces and 998 letters. The payload is trimmed at the end, which is why it holds
    // 998.
    sheet->setDetails("  " + QString(1200, u'x') + "  ");
    EXPECT_EQ(sheet->details().size(), 1000);
    sheet->send();
    EXPECT_TRUE(sheet->isSending());
    // While a report is on its way the sheet does not let itself be dismissed, so the outcome can
    // still be shown.
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    {
        // While sending, a busy bar stands before the buttons.
        QCoreApplication::processEvents();
        auto* busy = sheet->findChild<QWidget*>("reportProgress");
        ASSERT_NE(busy, nullptr);
        EXPECT_TRUE(busy->isVisible());
        const QImage picture = sheet->grab().toImage();
        const QRect bar(busy->mapTo(sheet, QPoint(0, 0)), busy->size());
        // The page colour is taken 4 pixels to the left of the bar, since the bar may fill its own
        // area completely.
        const QColor page = picture.pixelColor(bar.left() - 4, bar.center().y());
        EXPECT_GT(TestSupport::pixelsOtherThan(picture.copy(bar), page), 10) << "the bar is drawn";
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + "/report-sending.png"));
    }
    ASSERT_EQ(payloads.size(), 1u);
    // The payload carries the reason by its own code word and not by the name of the enumerator.
    EXPECT_EQ(*payloads[0].at("reason").stringValue(), "onjuist");
    EXPECT_EQ(*payloads[0].at("chatberichtId").stringValue(), "msg-1");
    EXPECT_EQ(*payloads[0].at("locale").stringValue(), "tenant-x");
    EXPECT_EQ(*payloads[0].at("env").stringValue(), "production");
    EXPECT_EQ(payloads[0].at("toelichting").stringValue()->size(), 998u);
    // The word "true" is not the boolean true, so the sheet takes this reply as a failure and
    // keeps the entered report on screen.
    pending[0](AnyValue(AnyValue::Map{{"success", AnyValue("true")}}));
    EXPECT_TRUE(sheet->hasFailed());
    EXPECT_FALSE(sent);
    {
        // The failure is drawn in red beside the buttons.
        QApplication::processEvents();
        QLabel* failure = nullptr;
        for (auto* label : sheet->findChildren<QLabel*>())
            if (label->text() == text("CHAT.REPORT_FAILED")) failure = label;
        ASSERT_NE(failure, nullptr);
        ASSERT_TRUE(failure->isVisible());
        const QImage picture = sheet->grab().toImage();
        // Saves into the folder that was created while the sheet was still sending.
        EXPECT_TRUE(picture.save(QDir::tempPath() + "/korvane-message-views/report-failed.png"));
        const QRect box(failure->mapTo(sheet, QPoint()), failure->size());
        int red = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                red += c.red() > c.green() + 60 && c.red() > c.blue() + 60;
            }
        EXPECT_GT(red, 30) << "the failure in red";
    }
    // Only blanks and a line break. After trimming nothing is left, and the key is then absent
    // instead of holding an empty text.
    sheet->setDetails(" \n ");
    sheet->send();
    EXPECT_FALSE(payloads[1].contains("toelichting"));
    // This is the second reply function, belonging to the second sending; with the real boolean
    // the report counts as sent.
    pending[1](AnyValue(AnyValue::Map{{"success", AnyValue(true)}}));
    EXPECT_TRUE(sent);
}

// The form's first section holds the intro and one picker of the four reasons, named by the
// sheet's title; the explanation is the second section, under its own heading; the whole form is
// locked while a report is on its way.
TEST_F(MessageViewsTest, ReportSheetFormHasTheReasonPickerAndTheExplanationSections)
{
    std::function<void(std::optional<DesktopCore::AnyValue>)> pending;
    // The sender only stores the reply function, so the sheet stays in its sending state until the
    // test answers. The last argument, an empty function, has nothing to do in this test.
    MessageReportSheet sheet("msg-1", "chat-9", "tenant-x",
                             [&](const DesktopCore::AnyValue::Map&, auto done) { pending = done; }, [] {});
    auto* form = sheet.findChild<QWidget*>("reportForm");
    auto* first = sheet.findChild<QGroupBox*>("reasonSection");
    auto* second = sheet.findChild<QGroupBox*>("detailsSection");
    auto* picker = sheet.findChild<QWidget*>("reasonPicker");
    ASSERT_TRUE(form && first && second && picker);
    EXPECT_EQ(first->parentWidget(), form);
    EXPECT_EQ(second->parentWidget(), form);
    EXPECT_TRUE(first->title().isEmpty());
    EXPECT_EQ(second->title(), text("CHAT.REPORT_DETAILS"));
    EXPECT_EQ(picker->accessibleName(), text("CHAT.REPORT_TITLE"));
    EXPECT_TRUE(first->isAncestorOf(picker));
    QLabel* intro = nullptr;
    for (auto* label : first->findChildren<QLabel*>())
        if (label->text() == text("CHAT.REPORT_INTRO")) intro = label;
    ASSERT_NE(intro, nullptr) << "the intro stands in the first section";
    const auto reasons = picker->findChildren<QRadioButton*>();
    ASSERT_EQ(reasons.size(), 4);
    // In the order in which the picker shows them. The buttons are pressed by this index below.
    const char* keys[] = {"CHAT.REPORT_REASON_OFFENSIVE", "CHAT.REPORT_REASON_INCORRECT", "CHAT.REPORT_REASON_UNSUITABLE",
                          "CHAT.REPORT_REASON_OTHER"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reasons[i]->text(), text(keys[i]));
    EXPECT_TRUE(second->isAncestorOf(sheet.findChild<QPlainTextEdit*>()));
    // Presses two reasons one after the other; the picker has to let go of the first when the
    // second is chosen.
    reasons[3]->click();
    reasons[1]->click();
    EXPECT_TRUE(reasons[1]->isChecked());
    EXPECT_FALSE(reasons[3]->isChecked()) << "one reason at a time";
    sheet.send();
    ASSERT_TRUE(sheet.isSending());
    EXPECT_FALSE(form->isEnabled());
    // An empty reply stands for no answer. The form has to come free again, so the report can be
    // sent once more.
    pending(std::nullopt);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(MessageViewsTest, TrackedChangesMarkRemovedAndInsertedWords)
{
    MarkdownTextView view;
    trackedChangesText(&view, "The **old** plan", "The new plan");
    // The removed word stays in the text, directly followed by the one that replaces it. "The "
    // takes positions 0 to 3, "old" 4 to 6 and "new" 7 to 9, and the Markdown stars are gone.
    EXPECT_EQ(view.document()->toPlainText(), "The oldnew plan");
    QTextCursor cursor(view.document());
    // A cursor reports the format of the character before it. Position 5 therefore reads the "o"
    // of "old", position 8 the "n" of "new", and position 2 a letter of the kept "The".
    cursor.setPosition(5);
    EXPECT_TRUE(cursor.charFormat().fontStrikeOut());
    cursor.setPosition(8);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    EXPECT_FALSE(cursor.charFormat().fontStrikeOut());
    cursor.setPosition(2);
    EXPECT_FALSE(cursor.charFormat().fontUnderline() || cursor.charFormat().fontStrikeOut());

    // On the pixels: the removed word in red on a faint red ground, the inserted one in green on a
    // faint green ground, the kept words in neither.
    view.resize(400, view.heightForWidth(400));
    view.show();
    QApplication::processEvents();
    const QImage picture = view.viewport()->grab().toImage();
    {
        const QString folder = QDir::tempPath() + "/korvane-message-views";
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + "/tracked-changes.png"));
    }
    const QTextLine line = view.document()->begin().layout()->lineAt(0);
    const QPointF at = view.document()->documentLayout()->blockBoundingRect(view.document()->begin()).topLeft();
    // Turns a range of characters into a rectangle in the picture, from the x of the first to the
    // x after the last, over the height of the line. One pixel is taken off at the left, the right
    // and the bottom, so a neighbour's ground does not count.
    const auto span = [&](int from, int to) {
        return QRectF(QPointF(line.cursorToX(from), line.y()) + at, QPointF(line.cursorToX(to), line.y() + line.height()) + at)
            .toAlignedRect()
            .adjusted(1, 0, -1, -1);
    };
    struct Ink {
        int red = 0, green = 0, redGround = 0, greenGround = 0;
    };
    // A pixel falls into one class at most, because strong ink is tested before the faint grounds
    // and a ground has to be light as well. Black and grey glyph pixels belong to none.
    const auto inkIn = [&](const QRect& box) {
        Ink ink;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                const bool light = c.lightness() > 200;
                if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++ink.red;
                else if (c.green() > c.red() + 40 && c.green() > c.blue() + 20) ++ink.green;
                else if (light && c.red() > c.green() + 8 && c.red() > c.blue() + 8) ++ink.redGround;
                else if (light && c.green() > c.red() + 8 && c.green() > c.blue() + 4) ++ink.greenGround;
            }
        return ink;
    };
    // The ranges follow from "The oldnew plan": 4 to 7 is the removed word, 7 to 10 the inserted
    // one and 0 to 3 the kept one.
    const Ink removed = inkIn(span(4, 7)), inserted = inkIn(span(7, 10)), kept = inkIn(span(0, 3));
    EXPECT_GT(removed.red, 5);
    EXPECT_GT(removed.redGround, 20) << "a faint red ground";
    EXPECT_EQ(removed.green + removed.greenGround, 0);
    EXPECT_GT(inserted.green, 5);
    EXPECT_GT(inserted.greenGround, 20) << "a faint green ground";
    EXPECT_EQ(inserted.red + inserted.redGround, 0);
    EXPECT_EQ(kept.red + kept.green + kept.redGround + kept.greenGround, 0);
}

TEST_F(MessageViewsTest, PromptFoldsWhenLong)
{
    MessageView row(nullptr, &formulas);
    auto message = storedMessage("m", "afgerond");
    // Pairs on both sides of the limits: 600 characters stay open and 601 fold, eight lines stay
    // open. The last prompt has nine filled lines, eleven with the blank ones, and folds.
    const std::pair<std::string, bool> prompts[] = {
        {std::string(600, 'a'), false},
        {std::string(601, 'a'), true},
        {"1\n2\n3\n4\n5\n6\n7\n8", false},
        {"1\n\n2\n3\n4\n5\n6\n7\n8\n\n9", true},
    };
    for (const auto& [prompt, folded] : prompts) {
        message.prompt = prompt;
        row.setMessage(message, false);
        row.show();
        EXPECT_EQ(row.promptFolded(), folded) << prompt;
    }
    // The row still shows the last prompt of the loop, which is folded. Toggling opens it, and a
    // second toggle folds it again.
    row.togglePrompt();
    EXPECT_FALSE(row.promptFolded());
    row.togglePrompt();
    EXPECT_TRUE(row.promptFolded());
}

TEST_F(MessageViewsTest, FormulasPendingShowTheirLatexAndFailuresAreNotKept)
{
    // No typesetter has been set on this one, so the formulas stay pending and the view has to
    // show something in the meantime: the LaTeX without its dollar signs.
    FormulaImages slow;
    MarkdownView view(nullptr, &slow);
    view.setSource("so $x^2$ and $\\error$");
    const QString shown = textViews(view).first()->document()->toPlainText();
    EXPECT_EQ(shown, "so x^2 and \\error");
    // From here on there is a typesetter that refuses \error. The request below therefore fails,
    // and the cache has to stay empty so that nothing of the failure is kept.
    slow.setTypesetter(std::make_shared<BoxTypesetter>());
    (void)slow.formulaImage("\\error", false, false);
    slow.waitForPending();
    EXPECT_EQ(slow.formulaImageCache().size(), 0);
    // An image 20000 pixels wide is over the limit of what is accepted, while an ordinary small
    // one passes.
    EXPECT_FALSE(FormulaImages::isUsable(QImage(20000, 10, QImage::Format_ARGB32)));
    EXPECT_TRUE(FormulaImages::isUsable(QImage(20, 10, QImage::Format_ARGB32)));
}

// Needs the script bundle that the build makes. The test is skipped where there is none or where
// it does not run, and otherwise checks size, colours, errors and a whole view with real formulas.
TEST_F(MessageViewsTest, TypesetsWithTheBundledMathJax)
{
    const auto bundle = MathJaxTypesetter::findBundle();
    if (!bundle)
        GTEST_SKIP() << "the build made no MathJax bundle (no Node.js or no registry)";
    const MathJaxTypesetter typesetter(*bundle);
    if (const auto reason = typesetter.unavailableReason())
        GTEST_SKIP() << "the bundle does not typeset here: " << reason->toStdString();
    // The third field asks for a dark ground, as the request for "x" below shows by its light ink;
    // the last one is the size in points.
    const auto light = typesetter.typeset({"\\frac{a+b}{\\sqrt{x^2+1}}", false, false, 14});
    ASSERT_TRUE(light) << light.error().toStdString();
    EXPECT_TRUE(FormulaImages::isUsable(*light));
    // The image can hold more pixels than points, so the width is divided by its ratio. The limits
    // are wide, since they only have to catch a formula that is empty or badly scaled.
    const double width = light->width() / light->devicePixelRatio();
    EXPECT_GT(width, 30);
    EXPECT_LT(width, 150);
    const auto dark = typesetter.typeset({"x", false, true, 14});
    ASSERT_TRUE(dark);
    int lightInk = 0;
    for (int y = 0; y < dark->height(); ++y)
        for (int x = 0; x < dark->width(); ++x)
            lightInk += dark->pixelColor(x, y).alpha() > 200 && dark->pixelColor(x, y).lightness() > 200;
    EXPECT_GT(lightInk, 0);
    // The ink is pure white on dark and pure black on light, wherever it is fully opaque.
    for (const auto& [picture, ink] : {std::pair{*dark, QColor(Qt::white)}, std::pair{*light, QColor(Qt::black)}}) {
        // Half-transparent edge pixels are skipped and only fully opaque ones are compared, so
        // smoothing does not blur the verdict. At least one solid pixel has to exist, or the
        // comparison would say nothing.
        int solid = 0, other = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (const QColor c = picture.pixelColor(x, y); c.alpha() == 255) {
                    ++solid;
                    other += c.rgb() != ink.rgb();
                }
        EXPECT_GT(solid, 0);
        EXPECT_EQ(other, 0) << ink.name().toStdString();
    }
    // One picture for the whole inline formula, not its first piece only.
    const auto euler = typesetter.typeset({"e^{i\\pi} + 1 = 0", false, false, 14});
    ASSERT_TRUE(euler);
    // The single pieces of the formula are far narrower than 60 points, so a width above that
    // means that the pieces after the first are in the picture too.
    EXPECT_GT(euler->width() / euler->devicePixelRatio(), 60);
    // A missing argument and an unknown command both have to come back as errors, not as a picture
    // with an error message in it.
    EXPECT_FALSE(typesetter.typeset({"\\frac{a}", false, false, 14}));
    EXPECT_FALSE(typesetter.typeset({"\\undefinedcommand{x}", false, false, 14}));

    FormulaImages images;
    images.setTypesetter(std::make_shared<MathJaxTypesetter>(*bundle));
    MarkdownView view(nullptr, &images);
    // Four different formulas: one inline, one display and two in table cells. That is the number
    // of cached images expected below.
    view.setSource("Euler: $e^{i\\pi} + 1 = 0$, and\n$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$\n\n| f | f' |\n|---|---|\n| $x^2$ | $2x$ |");
    images.waitForPending();
    QCoreApplication::processEvents();
    view.resize(600, view.heightForWidth(600));
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(images.formulaImageCache().size(), 4);
    const QString folder = QDir::tempPath() + "/korvane-message-views";
    QDir().mkpath(folder);
    EXPECT_TRUE(view.grab().save(folder + "/formulas.png"));
}

// SpiderMonkey runs MathJax as it is and QJSEngine a lowered copy with its own Map and Set; a
// formula must come out the same, byte for byte, whichever engine the machine has.
TEST_F(MessageViewsTest, BothScriptEnginesMakeTheSameSVG)
{
    const auto bundle = MathJaxTypesetter::findBundle();
    if (!bundle)
        GTEST_SKIP() << "the build made no MathJax bundle (no Node.js or no registry)";
    const MathJaxTypesetter fast(*bundle, MathJaxTypesetter::Engine::spiderMonkey);
    if (!SpiderMonkeyScript::isBuiltIn())
        GTEST_SKIP() << "the build has no SpiderMonkey";
    ASSERT_FALSE(fast.unavailableReason()) << fast.unavailableReason()->toStdString();
    const MathJaxTypesetter reference(*bundle, MathJaxTypesetter::Engine::qjsEngine);
    ASSERT_FALSE(reference.unavailableReason()) << reference.unavailableReason()->toStdString();
    // Without an engine named in the constructor, the typesetter prefers SpiderMonkey where the
    // build has it.
    EXPECT_EQ(MathJaxTypesetter(*bundle).engineName(), "SpiderMonkey");
    struct Case {
        const char* latex;
        bool display;
    };
    // The flag says whether the formula is set in display style, which changes the size and the
    // placing of limits. The list spreads over accents, matrices, fences, fonts, text and
    // extensions, because each of these runs through other parts of the script.
    const Case cases[] = {
        {"x^2", false},
        {"\\frac{a+b}{\\sqrt{x^2+1}}", false},
        {"\\frac{a_{7}+b}{\\sqrt{x^2+1}} = \\sum_{k=0}^{n} k^2", false},
        {"e^{i\\pi} + 1 = 0", false},
        {"\\int_0^1 x^2\\,dx = \\frac{1}{3}", true},
        {"\\sum_{n=1}^{\\infty} \\frac{1}{n^2} = \\frac{\\pi^2}{6}", true},
        {"\\prod_{p\\ \\text{prime}} \\frac{1}{1-p^{-s}}", true},
        {"\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1", false},
        {"\\sqrt[3]{\\alpha\\beta\\gamma}", false},
        {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}^{-1}", true},
        {"\\begin{bmatrix} 1 & 0 & 0 \\\\ 0 & \\cos\\theta & -\\sin\\theta \\\\ 0 & \\sin\\theta & \\cos\\theta \\end{bmatrix}", true},
        {"f(x) = \\begin{cases} x^2 & x \\ge 0 \\\\ -x & x < 0 \\end{cases}", true},
        {"\\begin{aligned} a &= b + c \\\\ &= d \\end{aligned}", true},
        {"\\left( \\frac{a}{b} \\right)^{n} \\left[ x \\right] \\left\\{ y \\right\\}", false},
        {"\\binom{n}{k} = \\frac{n!}{k!(n-k)!}", false},
        {"R^n \\subseteq H \\cap \\mathrm{g}", false},
        {"\\vec{v} \\cdot \\hat{n} = \\|v\\| \\cos\\varphi", false},
        {"\\overbrace{1+2+\\cdots+n}^{n \\text{ terms}}", true},
        {"\\underbrace{a+b}_{c}", false},
        {"\\operatorname{argmax}_{\\theta} E[\\log p_\\theta(x)]", false},
        {"\\nabla \\times \\mathbf{B} = \\mu_0 \\mathbf{J} + \\mu_0 \\varepsilon_0 \\frac{\\partial \\mathbf{E}}{\\partial t}", true},
        {"\\oint_{\\partial S} \\omega = \\iint_S d\\omega", true},
        {"a \\equiv b \\pmod{m}", false},
        {"\\text{Prijs: } 12{,}50 \\text{ euro} \\approx \\$13", false},
        {"x_{1}, x_{2}, \\ldots, x_{n}", false},
        {"\\underset{x}{\\operatorname{min}} \\; \\overline{z} \\widetilde{w}", false},
        {"\\frac{\\frac{1}{x}+\\frac{1}{y}}{\\frac{1}{x}-\\frac{1}{y}}", true},
        {"\\sqrt{\\sqrt{\\sqrt{\\sqrt{x}}}}", false},
        {"A \\xrightarrow{f} B \\Rightarrow C \\iff D", false},
        {"\\det(A - \\lambda I) = 0", false},
        {"\\boxed{E = mc^2}", true},
        {"x + \\text{plain} + \\mathrm{d}x", false},
        {"\\tag{3} y = mx + b", true},
        {"\\pi \\le \\infty \\times \\tfrac12", false},
        {"\\phantom{x}\\hspace{1em}\\quad\\qquad x", false},
        {"{}^{14}_{6}\\mathrm{C}", false},
        {"\\begin{array}{c|c} 1 & 2 \\\\ \\hline 3 & 4 \\end{array}", true},
        // The font's further ranges, which come with the bundle instead of being loaded later.
        {"\\mathbb{R}^n \\subseteq \\mathcal{H} \\cap \\mathfrak{g}", false},
        {"\\operatorname{argmax}_{\\theta} \\mathbb{E}[\\log p_\\theta(x)]", false},
        {"\\textbf{bold} + \\mathbf{v} + \\mathsf{S} + \\mathtt{t}", false},
        {"π ≤ ∞ × ½ ≠ ∑", false},
        // The extensions that come with the bundle.
        {"\\color{red}{x} + \\boldsymbol{\\alpha} + \\mathscr{L}", false},
        {"\\cancel{x} \\bcancel{y} \\xcancel{z}", false},
        {"\\ce{2H2 + O2 -> 2H2O}", false},
        {"\\bra{a}\\ket{b} = \\braket{a|b}", false},
        {"f \\coloneqq \\dfrac{1}{2} \\mathrlap{x}", true},
    };
    for (const auto& testCase : cases) {
        // The SVG text is compared as a whole. The reference is asserted first, so a formula that
        // fails in both engines is reported as one and not as a difference.
        const auto ours = fast.svg(QString::fromUtf8(testCase.latex), testCase.display);
        const auto theirs = reference.svg(QString::fromUtf8(testCase.latex), testCase.display);
        ASSERT_TRUE(theirs) << testCase.latex << ": " << theirs.error().toStdString();
        ASSERT_TRUE(ours) << testCase.latex << ": " << ours.error().toStdString();
        EXPECT_EQ(ours->toStdString(), theirs->toStdString()) << testCase.latex;
    }
    // Errors stay errors, and the engine goes on typesetting after them.
    const char* broken[] = {"\\frac{a}", "\\undefinedcommand{x}", "x^", "\\begin{matrix} a", "\\newcommand{\\loop}{\\loop}\\loop"};
    for (const char* latex : broken) {
        EXPECT_FALSE(fast.svg(QString::fromUtf8(latex), false)) << latex;
        EXPECT_FALSE(reference.svg(QString::fromUtf8(latex), false)) << latex;
    }
    EXPECT_TRUE(fast.svg("y", false));
}

// All threads share SpiderMonkey's one script thread: each caller gets its own formula back, a
// formula nested beyond the stack is an error rather than a crash, and a folder without the
// SpiderMonkey bundle falls back to QJSEngine.
TEST_F(MessageViewsTest, SpiderMonkeyServesEveryThreadAndFallsBack)
{
    const auto bundle = MathJaxTypesetter::findBundle();
    if (!bundle)
        GTEST_SKIP() << "the build made no MathJax bundle (no Node.js or no registry)";
    if (!SpiderMonkeyScript::isBuiltIn())
        GTEST_SKIP() << "the build has no SpiderMonkey";
    const MathJaxTypesetter fast(*bundle, MathJaxTypesetter::Engine::spiderMonkey);
    ASSERT_FALSE(fast.unavailableReason());
    // Made one after the other on this thread, as the reference for the results of the four
    // threads.
    std::vector<QString> expected;
    for (int i = 0; i < 4; ++i)
        expected.push_back(*fast.svg(QStringLiteral("x_{%1}").arg(i), false));
    // Sized before the threads start. Each writes to its own element only, so they need no lock
    // and the vector is not moved under them.
    std::vector<QString> got(4);
    std::vector<std::thread> workers;
    // The index is captured by value, as the loop variable changes while the threads run. With
    // three rounds each, twelve calls compete for the one script thread.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round)
                got[size_t(i)] = fast.svg(QStringLiteral("x_{%1}").arg(i), false).value_or(QString());
        });
    // Joining comes before the comparison, because the results may be read only after their
    // writers have finished.
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(got, expected);

    // Twenty thousand nested groups and then three thousand nested roots exceed what the script
    // can recurse through. The plain formula after them shows that the engine still works.
    EXPECT_FALSE(fast.svg(QString("{").repeated(20000) + "x" + QString("}").repeated(20000), false));
    EXPECT_FALSE(fast.svg(QString("\\sqrt{").repeated(3000) + "x" + QString("}").repeated(3000), false));
    EXPECT_TRUE(fast.svg("x+1", false));

    QTemporaryDir dir;
    // Only this one file is copied, so the bundle that SpiderMonkey needs is not beside it.
    const QString lone = dir.filePath("mathjax-svg.js");
    ASSERT_TRUE(QFile::copy(*bundle, lone));
    // With the engine named there is no fallback, so the typesetter reports why it cannot work.
    // Without a name, as below, it goes on to QJSEngine.
    EXPECT_TRUE(MathJaxTypesetter(lone, MathJaxTypesetter::Engine::spiderMonkey).unavailableReason());
    const MathJaxTypesetter fallback(lone);
    EXPECT_EQ(fallback.engineName(), "QJSEngine");
    EXPECT_TRUE(fallback.typeset({"x^2", false, false, 14}));
    // A SpiderMonkey bundle that is not MathJax fails its test formula and is passed over too.
    QFile wrong(MathJaxTypesetter::modernBundle(lone));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    // The function exists and returns an SVG, but one that is marked as a MathJax error. Loading
    // alone would therefore succeed, and it takes the test formula to expose it.
    wrong.write("function korvaneTypeset() { return '<svg data-mml-node=\"merror\"/>'; }");
    wrong.close();
    // (Through a spelling of the path the engines have not loaded yet.)
    EXPECT_EQ(MathJaxTypesetter(dir.filePath("./mathjax-svg.js")).engineName(), "QJSEngine");
}

// The bundle brings its own Map and Set (the engine's walk every entry on each look-up); MathJax
// relies on their ordering, key identity and iteration while they change.
TEST_F(MessageViewsTest, TheBundlesMapAndSetBehaveAsTheLanguageSays)
{
    const auto bundle = MathJaxTypesetter::findBundle();
    if (!bundle)
        GTEST_SKIP() << "the build made no MathJax bundle (no Node.js or no registry)";
    QFile file(*bundle);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A bare engine without the typesetter around it. Evaluating the bundle puts its Map and Set
    // in the global object, where the scripts below find them.
    QJSEngine engine;
    ASSERT_FALSE(engine.evaluate(QString::fromUtf8(file.readAll()), *bundle).isError());
    struct Case {
        const char* script;
        const char* expected;
    };
    // Each script ends in an expression whose text is compared. In the forEach case key 2 is
    // deleted and key 4 added while key 1 is visited, so the walk sees 1, 3 and 4. After clear(),
    // an iterator that already gave 1 goes on with the newly added 5. Deleting 490 of 500 keys
    // leaves the last ten in order.
    const Case cases[] = {
        {"var m = new Map([['b', 1], ['a', 2]]); m.set('c', 3); m.set('b', 4); Array.from(m.keys()).join() + '|' + m.get('b') + '|' + m.size",
         "b,a,c|4|3"},
        {"var m = new Map(); m.set(0, 'zero'); m.set(NaN, 'nan'); m.get(-0) + m.get(NaN) + m.has('0') + m.has(undefined)",
         "zeronanfalsefalse"},
        {"var m = new Map(); m.set(1, 'n'); m.set('1', 's'); m.set(true, 't'); m.set(null, 'l'); m.set(undefined, 'u');"
         "[m.get(1), m.get('1'), m.get(true), m.get(null), m.get(undefined), m.size].join()",
         "n,s,t,l,u,5"},
        {"var a = {}, b = {}, f = Object.freeze({}), s = Symbol('k'); var m = new Map([[a, 1], [b, 2], [f, 3], [s, 4]]);"
         "[m.get(a), m.get(b), m.get(f), m.get(s), m.get({}), Object.keys(a).length, JSON.stringify(a)].join()",
         "1,2,3,4,,0,{}"},
        {"var m = new Map([[1, 1], [2, 2], [3, 3]]); var seen = []; m.forEach(function (v, k) { seen.push(k); if (k === 1) { m.delete(2); m.set(4, 4); } });"
         "seen.join() + '|' + m.size",
         "1,3,4|3"},
        {"var m = new Map([[1, 1], [2, 2]]); var it = m.keys(); var first = it.next().value; m.clear(); m.set(5, 5);"
         "first + '|' + it.next().value + '|' + it.next().done",
         "1|5|true"},
        {"var m = new Map(); for (var i = 0; i < 500; ++i) m.set(i, i); for (var j = 0; j < 490; ++j) m.delete(j);"
         "Array.from(m.values()).join() + '|' + m.size + '|' + m.has(3) + '|' + m.get(495)",
         "490,491,492,493,494,495,496,497,498,499|10|false|495"},
        {"var s = new Set([3, 1, 3, 2]); s.add(1); var e = Array.from(s.entries()).map(function (p) { return p[0] + ':' + p[1]; });"
         "Array.from(s).join() + '|' + e.join() + '|' + s.has(2) + s.delete(2) + s.has(2) + s.delete(2) + '|' + s.size",
         "3,1,2|3:3,1:1,2:2|truetruefalsefalse|2"},
        {"function Counted() { var self = Reflect.construct(Map, [[['x', 1]]], Counted); return self; }"
         "Counted.prototype = Object.create(Map.prototype); Counted.prototype.constructor = Counted;"
         "var c = new Counted(); c.set('y', 2); (c instanceof Map) + '|' + c.size + '|' + Object.prototype.toString.call(c)",
         "true|2|[object Map]"},
        {"var out = []; var m = new Map([[1, 'a'], [2, 'b'], [3, 'c']]); for (var it = m.entries(), step = it.next(); !step.done; step = it.next()) {"
         "out.push(step.value.join('=')); if (step.value[0] === 2) { it['return'](); } } out.join()",
         "1=a,2=b"},
    };
    for (const auto& testCase : cases) {
        // The scripts run in the same engine one after the other and declare their variables with
        // var, which may be repeated. An exception comes back as the error's text, so it shows up
        // as a difference.
        const QJSValue result = engine.evaluate(QString::fromUtf8(testCase.script));
        EXPECT_EQ(result.toString().toStdString(), testCase.expected) << testCase.script;
    }
}

} // namespace
} // namespace Korvane

// A main of its own instead of googletest's, because a widget needs an application object before
// it can be created.
int main(int argc, char** argv)
{
    // Test discovery runs this program without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Comes after the platform variable, which Qt reads when the application object is
    // constructed; set later it would have no effect. It also has to come before the tests run,
    // since they create widgets.
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    // The return value becomes the exit code, by which a test runner sees whether something
    // failed.
    return RUN_ALL_TESTS();
}
