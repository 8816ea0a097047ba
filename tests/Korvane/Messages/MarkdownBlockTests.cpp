/*
 * Checks two ways to cut Markdown into blocks: a full parse of a text, and a parser that is given
 * a growing text again and again and keeps the blocks that can no longer change. The tables fix
 * the line grammar on the full parse. The random test then holds the incremental parser to the
 * same result for each prefix it is given, so a change in the grammar has to reach both.
 */
#include "Korvane/Messages/MarkdownBlock.h"
#include "Korvane/Messages/MarkdownBlockParser.h"

#include <gtest/gtest.h>

#include <random>

namespace Korvane {

void PrintTo(const MarkdownBlock& b, std::ostream* os)
{
    *os << "{kind " << int(b.kind) << ", level " << b.level << ", text \"" << b.text.toStdString() << "\", info \""
        << b.info.toStdString() << "\", rows " << b.rows.size() << "}";
}

namespace {

using B = MarkdownBlock;

struct BlockCase {
    const char* name;
    QString text;
    QList<MarkdownBlock> expected;
};

TEST(MarkdownBlockTest, ParsesTheLineGrammar)
{
    // Two spaces of indentation make one list level and a tab makes two; three spaces still give
    // level 1. Dividers have exactly three marks. A line of hyphens after a line with a bar is
    // read as the table's separator, not as a divider. A row keeps the number of cells it was
    // written with.
    const BlockCase cases[] = {
        {"empty", "", {}},
        {"fence keeps blank lines and indentation",
         "Intro\n\n```json\nlet a = 1\n\n  let b = 2\n```\nafter",
         {B::paragraph("Intro"), B::code("json", "let a = 1\n\n  let b = 2"), B::paragraph("after")}},
        {"shorter run does not close a longer fence", "````\n```\n````", {B::code("", "```")}},
        {"fence as last line", "```py", {B::code("py", "")}},
        {"tilde fence is not closed by backticks", "~~~\ncode\n```", {B::code("", "code\n```")}},
        {"heading needs a space", "#Title", {B::paragraph("#Title")}},
        {"seven number signs", "####### x", {B::paragraph("####### x")}},
        {"heading keeps its trailing marks", "  ## Title ##", {B::heading(2, "Title ##")}},
        {"three heading levels", "# a\n## b\n### c", {B::heading(1, "a"), B::heading(2, "b"), B::heading(3, "c")}},
        {"dividers", "---\n***\n___", {B::divider(), B::divider(), B::divider()}},
        {"four hyphens are a paragraph", "----", {B::paragraph("----")}},
        {"spaced hyphens are a bullet", "- - -", {B::listItem(0, "•", "- -")}},
        {"spaced stars are a bullet", "* * *", {B::listItem(0, "•", "* *")}},
        {"quotes are not joined", "> a\n> b", {B::quote("a"), B::quote("b")}},
        {"quote needs a space", ">a\n>", {B::paragraph(">a\n>")}},
        {"list levels", "- a\n  - b\n\t- c\n   * d",
         {B::listItem(0, "•", "a"), B::listItem(1, "•", "b"), B::listItem(2, "•", "c"), B::listItem(1, "•", "d")}},
        {"numbered marker kept", "12) x", {B::listItem(0, "12)", "x")}},
        {"decimal is a paragraph", "1.5 litres", {B::paragraph("1.5 litres")}},
        {"year is a numbered item", "2024. was a year", {B::listItem(0, "2024.", "was a year")}},
        {"item text keeps extra spaces", "-   spaced", {B::listItem(0, "•", "  spaced")}},
        {"continuation becomes a paragraph", "- item\n  more", {B::listItem(0, "•", "item"), B::paragraph("  more")}},
        {"table with ragged rows",
         "| a | b |\n|:---|---:|\n| 1 | 2 |\n| 3 |\ntext",
         {B::table({{"a", "b"}, {"1", "2"}, {"3"}}), B::paragraph("text")}},
        {"colons only mark a separator", "| a | b | c | d |\n|---|:---:| ---: |:---|", {B::table({{"a", "b", "c", "d"}})}},
        {"table before divider", "a | b\n---", {B::table({{"a", "b"}})}},
        {"two hyphens are no separator", "x | y\n| -- |", {B::paragraph("x | y\n| -- |")}},
        {"bars inside formulas still cut", "| $|x|$ | y |\n|---|---|", {B::table({{"$", "x", "$", "y"}})}},
        {"paragraph keeps leading spaces", "  indented\nnext", {B::paragraph("  indented\nnext")}},
        {"carriage return and line feed give an empty line", "a\r\nb", {B::paragraph("a"), B::paragraph("b")}},
        {"dollar signs stay in code", "```\n$x$\n```", {B::code("", "$x$")}},
    };
    for (const BlockCase& c : cases)
        EXPECT_EQ(MarkdownBlock::parse(c.text), c.expected) << c.name;
}

TEST(MarkdownBlockTest, CutsTableRows)
{
    // One bar at each end is dropped and each cell is trimmed. A backslash does not protect a bar,
    // so it stays at the end of its cell. An empty row still has one empty cell.
    const std::pair<QString, QStringList> cases[] = {
        {"| a | b |", {"a", "b"}},
        {"a|b", {"a", "b"}},
        {"", {""}},
        {"|", {""}},
        {"| a \\| b |", {"a \\", "b"}},
    };
    for (const auto& [row, cells] : cases)
        EXPECT_EQ(tableRowCells(row), cells) << row.toStdString();
}

// Streams random answers in random chunks; after every chunk the incremental result must equal a
// full parse of the text so far.
TEST(MarkdownBlockTest, IncrementalParseEqualsFullParse)
{
    // Unfinished bits such as a lone bar, hyphen or carriage return are included because the next
    // piece can change what the line means.
    const QStringList pieces = {
        "Some text ", "more words", "\n", "\n\n", "# Heading\n", "## Sub", "```", "```python\n", "~~~\n", "````\n",
        "code line\n", "> quote\n", "- item\n", "  - nested\n", "1. first\n", "12) x\n", "| a | b |\n",
        "|---|:---:|\n", "| 1 | 2 |\n", "a | b\n", "---\n", "***", "\r\n", "\r", "  indented\n", "$x$ and $$y$$\n",
        "|", "-", "\t- tab\n", "| -- |\n",
    };
    // A fixed seed repeats the same texts on each run with one standard library; distributions may
    // differ between libraries.
    std::mt19937 random(20261218);
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int count = std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < count; ++i)
            text += pieces[std::uniform_int_distribution<qsizetype>(0, pieces.size() - 1)(random)];
        MarkdownBlockParser parser;
        qsizetype position = 0;
        while (position < text.size()) {
            // Steps of 1 to 12 characters can stop in the middle of a fence or between \r and \n.
            // The minimum keeps the last step at the end, so the whole text is compared too.
            position = std::min(text.size(), position + std::uniform_int_distribution<qsizetype>(1, 12)(random));
            const QString prefix = text.left(position);
            ASSERT_EQ(parser.update(prefix), MarkdownBlock::parse(prefix))
                << "round " << round << " at " << position << ": " << prefix.toStdString();
        }
    }
}

TEST(MarkdownBlockTest, IncrementalParseStartsAgainWhenTheTextIsReplaced)
{
    MarkdownBlockParser parser;
    parser.update("# one\n\nparagraph\n\n- a\n");
    // The new text does not continue the old one, so settled blocks must go; otherwise the heading
    // would still lead the result.
    EXPECT_EQ(parser.update("other\n"), QList<MarkdownBlock>{B::paragraph("other")});
}

TEST(MarkdownBlockTest, IncrementalParseSettlesFinishedBlocks)
{
    MarkdownBlockParser parser;
    parser.update("# one\n\n```\ncode\n```\n\nstill growing");
    // The heading and the closed code block are settled. The last paragraph can still grow and is
    // not counted.
    EXPECT_EQ(parser.settledBlockCount(), 2);
}

} // namespace
} // namespace Korvane
