/*
 * Pins down how formulas, colours, column widths and scripts are read, by comparing small inputs
 * with exact results. Formulas go through parseMath to a MathNode tree, which mathText turns into
 * plain text and mathOMML into Office markup; the reading steps beneath it share one MathCursor,
 * whose position carries over from call to call. Colours and widths are plain functions from input
 * to value. scriptTOCAdvice takes the source of a script and gives advice or nothing.
 */
#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/MathNode.h"
#include "ToolsOffice/ScriptTOCAdvice.h"
#include "ToolsOffice/TableColumns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace ToolsOffice;
using ::testing::HasSubstr;

TEST(DocumentNotationTests, MathAsPlainText)
{
    // A script becomes small Unicode characters if the writer has them for the whole script, else
    // it stays full size in brackets: n gives ⁿ, ab gives ^(ab). A second ^ on the same base is
    // dropped, so x^a^b keeps only a. A root takes [3] as its degree only directly after \sqrt;
    // after a space the bracket itself becomes the radicand, giving √[3]8.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"x^2", "x²"}, {"x_1^2", "x₁²"}, {"x^{n}", "xⁿ"}, {"x^{ab}", "x^(ab)"}, {"x^{-1}", "x⁻¹"}, {"x^a^b", "x^(a)"},
        {"^2", "²"}, {"\\frac{a+b}{2}", "(a+b)/2"}, {"\\frac12", "1/2"}, {"\\frac{1}{x}", "1/x"}, {"\\sqrt{x}", "√x"},
        {"\\sqrt[3]{8}", "∛8"}, {"\\sqrt[n]{x}", "n√x"}, {"\\sqrt [3]{8}", "√[3]8"}, {"\\text{km/h}", "km/h"},
        {"\\mathbf x", "x"}, {"\\left( x \\right)", "( x )"}, {"\\alpha+\\beta", "α+β"}, {"\\foo", "foo"}, {"a*b", "a·b"},
        {"a~b", "a b"}, {"{x", "x"}, {"a}b", "ab"}, {"", ""}, {"\\sin x \\cdot \\pi", "sin x · π"},
        // A letter with a combining mark is one character: no parentheses around it.
        {"\\frac{x\u0304}{2}", "x\u0304/2"},
        // A script on such a letter takes it whole, accent included.
        {"x^e\u0301", "x^(e\u0301)"}, {"\\frac a\u0304b", "a\u0304/b"},
    };
    for (const auto& [formula, expected] : cases) EXPECT_EQ(mathText(parseMath(formula)), expected) << formula;
}

TEST(DocumentNotationTests, MathAsOfficeMath)
{
    EXPECT_THAT(mathOMML(parseMath("x^2")), HasSubstr("<m:sSup><m:e><m:r>"));
    const std::string both = mathOMML(parseMath("x_1^2"));
    EXPECT_THAT(both, HasSubstr("<m:sSubSup>"));
    // Office Math wants the subscript ahead of the superscript inside sSubSup.
    EXPECT_LT(both.find("<m:sub>"), both.find("<m:sup>"));
    EXPECT_THAT(mathOMML(parseMath("\\sqrt{x}")), HasSubstr("<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>"));
    EXPECT_THAT(mathOMML(parseMath("\\frac{a}{b}")), HasSubstr("<m:f><m:num>"));
    EXPECT_THAT(mathOMML(parseMath("a<b")), HasSubstr("a</m:t>"));
    EXPECT_THAT(mathOMML(parseMath("<")), HasSubstr("&lt;"));
    EXPECT_EQ(mathOMML(parseMath("")), "");
    EXPECT_EQ(parseMath(""), MathNode::makeGroup({}));
    // Deep braces are read without exhausting the stack.
    EXPECT_FALSE(mathText(parseMath(std::string(50000, '{') + "x")).empty());
}

TEST(DocumentNotationTests, MathNodesCompareByStructureAndText)
{
    // Separately read trees hold their slots in separate allocations.
    EXPECT_EQ(parseMath("x_1^2"), parseMath("x_1^2"));
    EXPECT_EQ(parseMath("\\sqrt[3]{8}"), parseMath("\\sqrt[3]{8}"));
    const std::vector<std::pair<std::string, std::string>> different{
        {"x^2", "x^3"}, {"x^2", "x_2"}, {"x_1^2", "x_1"}, {"\\sqrt{8}", "\\sqrt[3]{8}"}, {"\\frac{a}{b}", "\\frac{b}{a}"},
        {"ab", "{ab}"}, {"a", "b"}};
    for (const auto& [first, second] : different) EXPECT_NE(parseMath(first), parseMath(second)) << first << " / " << second;
}

TEST(DocumentNotationTests, MathReaderStepsOnOneCursor)
{
    MathCursor list("a]b");
    EXPECT_EQ(parseMathList(list, U']'), std::vector<MathNode>{MathNode::makeText("a")});
    // Two characters are used up, the a and the closing bracket. The list reader swallows the
    // bracket without adding it to the result, so the next atom starts at b.
    EXPECT_EQ(list.position, 2U);
    EXPECT_EQ(parseMathAtom(list), MathNode::makeText("b"));
    EXPECT_EQ(parseMathAtom(list), std::nullopt);

    // Dropped commands and stray braces give no node but still move on.
    for (const char* dropped : {"}", "\\left", "\\displaystyle"}) {
        MathCursor cursor(dropped);
        EXPECT_EQ(parseMathAtom(cursor), std::nullopt) << dropped;
        // The cursor must get past the input although no node came back; a loop over atoms would
        // otherwise meet the same character again and again.
        EXPECT_EQ(cursor.position, cursor.characters.size()) << dropped;
    }

    MathCursor argument("  x y");
    EXPECT_EQ(parseMathArgument(argument), MathNode::makeText("x"));
    // A missing argument is an empty text node and not nullopt, so the caller gets a node in
    // either case.
    MathCursor nothing("   ");
    EXPECT_EQ(parseMathArgument(nothing), MathNode::makeText(""));
    // A letter with its combining accent is one character of the cursor.
    EXPECT_EQ(MathCursor("e\u0301x").characters.size(), 2U);
}

TEST(DocumentNotationTests, Colours)
{
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> normalized{
        {" #1565c0 ", "1565C0"}, {"abc", "AABBCC"}, {"Donkerblauw", "1F3A5F"}, {"light green", std::nullopt},
        {"#12345", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt}, {"dark blue", "1F3A5F"}};
    for (const auto& [input, expected] : normalized)
        EXPECT_EQ(normalizedColor(input ? std::optional<std::string_view>(*input) : std::nullopt), expected) << input.value_or("(none)");
    using RGB = std::array<double, 3>;
    EXPECT_EQ(hexColorValue(""), (RGB{21, 101, 192}));
    EXPECT_EQ(hexColorValue("zz"), (RGB{21, 101, 192}));
    EXPECT_EQ(hexColorValue("#1565C0"), (RGB{21, 101, 192}));
    EXPECT_EQ(hexColorValue("FFFFFF"), (RGB{255, 255, 255}));
    // Numbers out of range wrap instead of giving the default blue: -1 has its low 24 bits set and
    // 1FFFFFF loses its leading 1, so both come out white.
    EXPECT_EQ(hexColorValue("-1"), (RGB{255, 255, 255}));
    EXPECT_EQ(hexColorValue("1FFFFFF"), (RGB{255, 255, 255}));
    EXPECT_EQ(hexColorString(21, 101, 192), "1565C0");
    // Channels are rounded, not cut off: 254.5 becomes 255 (FF) and 0.49 becomes 0.
    EXPECT_EQ(hexColorString(254.5, 0.49, 0), "FF0000");
    // The short form is not widened here: fff reads as 000FFF, a blue without red, and so counts
    // as dark. normalizedColor does double the digits of abc.
    for (const char* dark : {"1565C0", "1F3A5F", "2E7D32", "00897B", "546E7A", "fff"}) EXPECT_EQ(contrastTextColor(dark), "FFFFFF") << dark;
    for (const char* light : {"FFFFFF", "F9A825", "64B5F6", "F57C00", "81C784"}) EXPECT_EQ(contrastTextColor(light), "1F2937") << light;
}

TEST(DocumentNotationTests, ColumnWidths)
{
    EXPECT_EQ(tableColumnFractions({}), (std::vector<double>{1.0}));
    EXPECT_EQ(tableColumnWidths({}, 9000), (std::vector<std::int64_t>{9000}));
    // The first column has the minimum weight 6; the second weighs its longest word plus one, 12 +
    // 1 = 13, as that exceeds 2 * sqrt(28). So 9000 * 6 / 19 = 2842 and the other gets 6158.
    EXPECT_EQ(tableColumnWidths({{"a", "Omschrijving van het product"}}, 9000), (std::vector<std::int64_t>{2842, 6158}));
    EXPECT_DOUBLE_EQ(tableColumnWeight({{"", ""}}, 1), 6.0);
    // Length is capped at 240 characters before the root is taken, which limits how much one huge
    // cell can take from its neighbours.
    EXPECT_NEAR(tableColumnWeight({{std::string(1000, 'x')}}, 0), 2 * std::sqrt(240.0), 1e-9);
    // Characters are user-perceived: eight letters with a combining accent make a word of 8, not 16.
    std::string accented;
    for (int i = 0; i < 8; ++i) accented += "e\u0301";
    EXPECT_DOUBLE_EQ(tableColumnWeight({{accented}}, 0), 9.0);
    for (std::int64_t total : {1, 7, 9026, 10001}) {
        const auto widths = tableColumnWidths({{"een", "twee drie", "vier"}, {"vijf zes zeven acht"}}, total);
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), std::int64_t{0}), total);
    }
}

TEST(DocumentNotationTests, ScriptTableOfContentsAdvice)
{
    // Advice needs both a docx import and a quoted contents title. A toc call or a typed TOC field
    // code withdraws it, and a title in a # comment does not count.
    const std::string typed = "import docx\ndoc = docx.Document()\ndoc.add_heading('Inhoudsopgave', 1)\n";
    EXPECT_THAT(scriptTOCAdvice(typed).value_or(""), HasSubstr("velmora_layouts.toc(doc, \"Inhoudsopgave\")"));
    EXPECT_EQ(scriptTOCAdvice(typed + "velmora_layouts.toc(doc, 'x')\n"), std::nullopt);
    EXPECT_EQ(scriptTOCAdvice("import openpyxl\nws.title = 'Inhoudsopgave'"), std::nullopt);
    EXPECT_TRUE(scriptTOCAdvice("from docx import Document\nh = \"Table of Contents\""));
    EXPECT_EQ(scriptTOCAdvice("from docx import Document\n# Table of Contents"), std::nullopt);
    EXPECT_EQ(scriptTOCAdvice(std::nullopt), std::nullopt);
    // Words and spaces of every script: "édocx" holds no word docx, "étoc(" is no toc call, and one with a no-break
    // space before its parenthesis is a call.
    EXPECT_EQ(scriptTOCAdvice("import édocx\nh = 'Inhoud'"), std::nullopt);
    EXPECT_EQ(scriptTOCAdvice(typed + "velmora_layouts.toc\u00A0(doc)\n"), std::nullopt);
    EXPECT_EQ(scriptTOCAdvice(typed + "h = 'TOC\u3000\\o'\n"), std::nullopt);
    EXPECT_TRUE(scriptTOCAdvice(typed + "étoc(doc)\n"));
}
