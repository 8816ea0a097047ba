/*
 * Checks the steps that turn a message's text into something to show: cutting out formulas,
 * rewriting LaTeX as plain characters, caching results by key, and parsing Markdown either as a
 * run of styled pieces or as blocks. Inline parsing takes formulas out first, up to a limit, and
 * parses the rest. The attributed string does not know formulas, so dollars stay in it and stars
 * between them still set emphasis. Several tests walk a table of inputs and expected results and
 * name the failing input.
 */
#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Messages/FormulaImageCache.h"
#include "Korvane/Messages/InlineMarkdownParser.h"
#include "Korvane/Messages/LatexText.h"
#include "Korvane/Messages/MathSegment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Korvane {

// Declared next to the type and outside the unnamed namespace below, because GoogleTest finds the
// printer through the type's own namespace.
void PrintTo(const MathSegment& s, std::ostream* os)
{
    *os << "{\"" << s.value.toStdString() << "\", math " << s.isMath << ", display " << s.display << ", source "
        << (s.source ? s.source->toStdString() : "none") << "}";
}

// Only the presence of a formula is printed, so two pieces that differ in the formula alone look
// the same in a failure message.
void PrintTo(const InlinePiece& p, std::ostream* os)
{
    *os << "{\"" << p.text.toStdString() << "\", styles " << p.styles << ", link \"" << p.link.toStdString()
        << "\", formula " << bool(p.formula) << "}";
}

namespace {

MathSegment text(QString value) { return {std::move(value), false, false, std::nullopt}; }
// The value is the formula without its delimiters and the source is the same formula with them;
// display is true for the $$ and \[ forms.
MathSegment formula(QString value, bool display, QString source) { return {std::move(value), true, display, std::move(source)}; }

TEST(MathSegmentTest, CutsFormulasByTheDelimiterTable)
{
    // A delimiter counts only with its partner. $$x$ has no second $$, so its first dollar is text
    // and the rest is the formula x. Single dollars may not enclose a line break, double ones may.
    // Closed backticks shield what is between them, unclosed ones do not.
    const std::pair<QString, QList<MathSegment>> cases[] = {
        {"", {}},
        {"plain", {text("plain")}},
        {"Area $r^2$ and $$x_1 + x_2$$",
         {text("Area "), formula("r^2", false, "$r^2$"), text(" and "), formula("x_1 + x_2", true, "$$x_1 + x_2$$")}},
        {"\\(a\\) and \\[b\\]", {formula("a", false, "\\(a\\)"), text(" and "), formula("b", true, "\\[b\\]")}},
        {"costs \\$5 and \\$6", {text("costs \\$5 and \\$6")}},
        {"costs $5 and $6", {text("costs "), formula("5 and ", false, "$5 and $"), text("6")}},
        {"`$x$` and $y$", {text("`$x$` and "), formula("y", false, "$y$")}},
        {"$$$$", {text("$$$$")}},
        {"$$x$", {text("$"), formula("x", false, "$x$")}},
        {"$a\nb$", {text("$a\nb$")}},
        {"$$a\nb$$", {formula("a\nb", true, "$$a\nb$$")}},
        {"$a$$b$", {formula("a", false, "$a$"), formula("b", false, "$b$")}},
        {"``unclosed $x$", {text("``unclosed "), formula("x", false, "$x$")}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(mathSegments(input), expected) << input.toStdString();
}

TEST(LatexTextTest, RewritesEachStep)
{
    // Command names are matched whole: \lefty is left alone, while \left and \right each become
    // one space, which leaves two spaces before the closing bracket. The inner fraction of a
    // nested one is rewritten too, so 1/2 over 3 becomes 1/2/3.
    const std::pair<QString, QString> cases[] = {
        {"\\frac{a}{b}", "a/b"},
        {"\\dfrac{a+b}{2}", "a+b/2"},
        {"\\frac{\\frac{1}{2}}{3}", "1/2/3"},
        {"90^\\circ", "90°"},
        {"90^{\\circ}", "90°"},
        {"\\sqrt{x}", "√(x)"},
        {"\\text{km}/\\mathrm{h}", "km/h"},
        {"\\alpha\\cdot\\beta", "α·β"},
        {"a \\leq b", "a ≤ b"},
        {"a \\le b", "a ≤ b"},
        {"\\left( x \\right)", " ( x  )"},
        {"x^{2}", "x^2"},
        {"50\\%", "50%"},
        {"\\Delta \\to \\infty", "Δ → ∞"},
        {"\\lefty", "\\lefty"},
    };
    for (const auto& [latex, expected] : cases)
        EXPECT_EQ(latexToText({latex, true, false, "$" + latex + "$"}), expected) << latex.toStdString();
    // A segment that is not math comes back untouched, even when it holds LaTeX.
    EXPECT_EQ(latexToText(text("\\frac{a}{b}")), "\\frac{a}{b}");
}

TEST(LatexTextTest, PlainTextKeepsMarkdownOutsideFormulas)
{
    EXPECT_EQ(markdownPlainText(u"**Speed** is $\\frac{d}{t}$ in \\text{}"), "**Speed** is d/t in \\text{}");
    EXPECT_EQ(markdownPlainText(u""), "");
}

TEST(FormulaImageCacheTest, KeysAndEmptiesPastTheLimit)
{
    // The size is written with one decimal, so 14 gives 14.0 and a tiny rounding error in 14 * 1.2
    // cannot change the key.
    EXPECT_EQ(formulaCacheKey(false, 14, true, u"x^2"), "false|14.0|true|x^2");
    EXPECT_EQ(formulaCacheKey(true, 14 * 1.2, false, u"x"), "true|16.8|false|x");
    EXPECT_NE(formulaCacheKey(false, 14, true, u"x"), formulaCacheKey(false, 14, false, u"x"));

    FormulaImageCache<int> cache;
    // The loop stores 401 entries and all stay: the limit is looked at before an entry goes in.
    // The next store finds more than 400, empties the cache and then adds its own entry, which
    // leaves one.
    for (int i = 0; i <= 400; ++i)
        cache.store(QString::number(i), i);
    EXPECT_EQ(cache.size(), 401);
    EXPECT_EQ(cache.find("7"), 7);
    cache.store("new", 1);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_FALSE(cache.find("7"));
    EXPECT_EQ(cache.find("new"), 1);
}

InlinePiece piece(QString text, int styles = 0, QString link = {}) { return {std::move(text), styles, std::move(link), std::nullopt}; }

TEST(InlineMarkdownTest, StylesRunsAndKeepsTheRestLiteral)
{
    // Marks that would start a block, such as #, - and >, stay in the text, as do HTML tags and an
    // unclosed **. Entities are decoded: &#65; gives A. A link destination may hold a space.
    const std::pair<QString, QList<InlinePiece>> cases[] = {
        {"plain words", {piece("plain words")}},
        {"a **bold** and *it* and `c*d*` and ~~gone~~",
         {piece("a "), piece("bold", InlinePiece::strong), piece(" and "), piece("it", InlinePiece::emphasis),
          piece(" and "), piece("c*d*", InlinePiece::code), piece(" and "), piece("gone", InlinePiece::strike)}},
        {"<b>x</b>", {piece("<b>x</b>")}},
        {"see [site](https://example.org) now",
         {piece("see "), piece("site", 0, "https://example.org"), piece(" now")}},
        {"[plan](/docs/my plan.md)", {piece("plan", 0, "/docs/my plan.md")}},
        {"  two\nlines  ", {piece("  two\nlines  ")}},
        {"# not a heading", {piece("# not a heading")}},
        {"- not a list", {piece("- not a list")}},
        {"1. not a list", {piece("1. not a list")}},
        {"> not a quote", {piece("> not a quote")}},
        {"[ref]: https://x.org", {piece("[ref]: https://x.org")}},
        {"**unclosed", {piece("**unclosed")}},
        {"a &amp; b &#65;", {piece("a & b A")}},
        {"**bold** at start", {piece("bold", InlinePiece::strong), piece(" at start")}},
        // One inline document: styles and links run across line breaks, the spaces stay as written.
        {"*one\ntwo*", {piece("one\ntwo", InlinePiece::emphasis)}},
        {"see [the\nsite](https://example.org)", {piece("see "), piece("the\nsite", 0, "https://example.org")}},
        {"a  \n  **b**\n- c", {piece("a  \n  "), piece("b", InlinePiece::strong), piece("\n- c")}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(InlineMarkdownParser::parse(input), expected) << input.toStdString();
}

// The formula arrives whole, with its star and underscores, so none of them was read as emphasis.
TEST(InlineMarkdownTest, FormulasAreCutOutBeforeParsing)
{
    const QList<InlinePiece> pieces = InlineMarkdownParser::parse(u"so $a_1 * b_2$ and *x*");
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_EQ(pieces[0], piece("so "));
    ASSERT_TRUE(pieces[1].formula);
    EXPECT_EQ(pieces[1].formula->value, "a_1 * b_2");
    EXPECT_EQ(pieces[2], piece(" and "));
    EXPECT_EQ(pieces[3], piece("x", InlinePiece::emphasis));
}

TEST(InlineMarkdownTest, FormulasPastTheLimitStayLatex)
{
    QString text;
    for (int i = 0; i < InlineMarkdownParser::maximumFormulas; ++i)
        text += "$x$";
    // This formula is one over the limit. It goes into the Markdown as its value *y*, without the
    // dollars: the last piece is then the emphasised y and no dollar follows it.
    text += "$*y*$";
    const QList<InlinePiece> pieces = InlineMarkdownParser::parse(text);
    qsizetype formulas = 0;
    for (const InlinePiece& p : pieces)
        formulas += p.formula ? 1 : 0;
    EXPECT_EQ(formulas, InlineMarkdownParser::maximumFormulas);
    EXPECT_EQ(pieces.last(), piece("y", InlinePiece::emphasis));
}

// One attributed string for native text: one line break between blocks, list prefixes once per
// item, numbered lists counting on from their first number and numbering the lists inside them.
TEST(AttributedMarkdownTest, BlocksListsAndFonts)
{
    // A nested numbered list starts at 1 and the outer list then goes on with its own count. An
    // empty table cell adds no line: the second table has four cells but gives the three lines A,
    // B and 2.
    const std::pair<const char*, const char*> cases[] = {
        {"# Titel\nTekst", "Titel\nTekst"},
        {"Een\n\nTwee", "Een\nTwee"},
        {"- A\n- B", "\u2022 A\n\u2022 B"},
        {"1. A\n2. B", "1. A\n2. B"},
        {"3. A\n3. B", "3. A\n4. B"},
        {"1. Buiten\n  - binnen\n  - ook\n2. Verder", "1. Buiten\n1. binnen\n2. ook\n2. Verder"},
        {"- los\n  - dieper", "\u2022 los\n\u2022 dieper"},
        {"1. een\n\ntekst\n\n1. opnieuw", "1. een\ntekst\n1. opnieuw"},
        {"- A **vet** woord", "\u2022 A vet woord"},
        {"```\nx = 1\ny = 2\n```\nna", "x = 1\ny = 2\nna"},
        // Each table cell is a block of its own: one line break between cells, as between rows.
        {"| A | B |\n|---|---|\n| 1 | 2 |", "A\nB\n1\n2"},
        {"| A | B |\n|---|---|\n|  | 2 |", "A\nB\n2"},
        {"", ""},
        // Formulas are read as Markdown reads text: dollars stay, a backslash before punctuation is
        // an escape, any other backslash stays and emphasis markers inside take effect.
        {"It costs $5 and $10", "It costs $5 and $10"},
        {"$a*b*c$", "$abc$"},
        {"$$x **y** z$$", "$$x y z$$"},
        {"Zie \\(x^2\\) en \\[y\\]", "Zie (x^2) en [y]"},
        {"$$\\frac{a}{b}$$ en \\(\\{x\\} \\cdot \\\\ y\\)", "$$\\frac{a}{b}$$ en ({x} \\cdot \\ y)"},
    };
    for (const auto& [markdown, plain] : cases)
        EXPECT_EQ(markdownAttributedText(QString::fromUtf8(markdown)).plainText(), QString::fromUtf8(plain)) << markdown;

    const auto runs = markdownAttributedText(u"# Een\n\n#### Vier\n\n###### Zes\n\n`code` en *schuin*").runs;
    // Each line break between blocks is a run of its own, so the blocks start at 0, 2, 4 and 6.
    // The last one adds three runs, code, en and schuin, which makes nine.
    ASSERT_GE(runs.size(), 9);
    EXPECT_EQ(runs[0].pointSize, 22);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[2].pointSize, 14);
    EXPECT_EQ(runs[4].pointSize, 13);
    EXPECT_TRUE(runs[4].bold);
    EXPECT_TRUE(runs[6].monospaced);
    EXPECT_EQ(runs[6].pointSize, AttributedMarkdown::baseSize);
    EXPECT_TRUE(runs.back().italic);
    // The font of one run, found by its text: a code span is the regular, upright monospaced font
    // at the size of what it stands in, whatever heading or emphasis is around it.
    struct FontCase {
        const char* markdown;
        const char* run;
        double pointSize;
        bool bold, italic, monospaced;
    };
    const FontCase fonts[] = {
        {"# Use `foo`", "Use ", 22, true, false, false},
        {"# Use `foo`", "foo", 22, false, false, true},
        {"#### Zie `x`", "x", 14, false, false, true},
        {"**`x`** en", "x", AttributedMarkdown::baseSize, false, false, true},
        {"*`y`* en", "y", AttributedMarkdown::baseSize, false, false, true},
        {"***`z`*** en", "z", AttributedMarkdown::baseSize, false, false, true},
        {"**vet** en", "vet", AttributedMarkdown::baseSize, true, false, false},
        {"$a*b*c$", "b", AttributedMarkdown::baseSize, false, true, false},
        {"\\(x `y`\\)", "y", AttributedMarkdown::baseSize, false, false, true},
    };
    for (const FontCase& c : fonts) {
        const auto found = markdownAttributedText(QString::fromUtf8(c.markdown)).runs;
        // The runs are kept in a variable because the iterator points into them; the check for end
        // comes before it is used.
        const auto run = std::ranges::find(found, QString::fromUtf8(c.run), &AttributedRun::text);
        ASSERT_NE(run, found.end()) << c.markdown;
        EXPECT_EQ(run->pointSize, c.pointSize) << c.markdown;
        EXPECT_EQ(run->bold, c.bold) << c.markdown;
        EXPECT_EQ(run->italic, c.italic) << c.markdown;
        EXPECT_EQ(run->monospaced, c.monospaced) << c.markdown;
    }
    // The rich copy carries the same fonts: no bold or italic around a code span in strong emphasis.
    const QByteArray rtf = markdownAttributedText(u"***`z`***").rtf();
    // RTF counts font size in half points, so \fs26 is 13 points. The braces keep the font change
    // to the code span.
    EXPECT_TRUE(rtf.contains("{\\f1\\fs26 z}")) << rtf.toStdString();
    EXPECT_FALSE(markdownAttributedText(u"***`z`***").html().contains(u"bold"));

    // The bullet stands only before the item's first run.
    const auto item = markdownAttributedText(u"- A **vet** woord").runs;
    // The runs are the bullet with A, then vet, then woord: a change of style starts a new run.
    ASSERT_EQ(item.size(), 3);
    EXPECT_EQ(item[0].text, QString::fromUtf8("\u2022 A "));
    EXPECT_EQ(item[1].text, QStringLiteral("vet"));
    EXPECT_TRUE(item[1].bold);
}

} // namespace
} // namespace Korvane
