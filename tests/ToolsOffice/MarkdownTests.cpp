/*
 * Checks how Markdown becomes blocks and inline tokens, mostly by turning the parser's results
 * into short strings and comparing those with expected ones. Document samples go through
 * parseMarkdown and describeAll, while inline samples go straight to InlineParser, past the block
 * stage. Other tests cover what surrounds parsing: plain text, text direction, keeping blocks
 * together, cleaning, the document title and the line-end rules of LinePattern. Two shared lists
 * of line breaks drive the separator tests, and the last test feeds very deep nesting.
 */
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/InlineParser.h"
#include "ToolsOffice/LinePattern.h"

#include <gtest/gtest.h>

using namespace ToolsOffice;

namespace {

// Tokens in a compact, readable form: markers in braces, everything else as written.
std::string describe(const InlineTokens& tokens)
{
    using Kind = InlineToken::Kind;
    std::string text;
    for (const auto& token : tokens) {
        // There is no default, so a token of an unlisted kind would add nothing to the text; a new
        // kind needs its own marker to show up in a comparison.
        switch (token.kind) {
        case Kind::text: text += token.text; break;
        case Kind::code: text += "{code:" + token.text + "}"; break;
        case Kind::math: text += "{math:" + token.text + "}"; break;
        case Kind::linkOpen: text += "{a:" + token.text + "}"; break;
        case Kind::linkClose: text += "{/a}"; break;
        case Kind::image: text += "{img:" + token.text + "|" + token.alt + "}"; break;
        case Kind::strongOpen: text += "{b}"; break;
        case Kind::strongClose: text += "{/b}"; break;
        case Kind::emOpen: text += "{i}"; break;
        case Kind::emClose: text += "{/i}"; break;
        case Kind::strikeOpen: text += "{s}"; break;
        case Kind::strikeClose: text += "{/s}"; break;
        case Kind::softBreak: text += "{sb}"; break;
        case Kind::hardBreak: text += "{hb}"; break;
        }
    }
    return text;
}

std::string describe(const DocumentBlock& block)
{
    // Indexed by the numeric value of the kind, so the labels must stand in the order of the
    // enumerators. A kind inserted halfway shifts the labels after it, and one added at the end
    // reads past the array.
    static const char* kinds[] = {"H", "P", "CODE", "TABLE", "RULE", "BREAK"};
    std::string text = kinds[static_cast<int>(block.kind)];
    if (block.kind == DocumentBlock::Kind::heading) text += std::to_string(block.level);
    // Id and level print as 1.0. The start number appears only when it is not 1, and the item mark
    // only on the block that opens an item, so a continuation paragraph reads P[list 1.0 ul]
    // vervolg.
    if (block.list)
        text += "[list " + std::to_string(block.list->id) + "." + std::to_string(block.list->level) + (block.list->ordered ? " ol" : " ul") +
                (block.list->start != 1 ? " start " + std::to_string(block.list->start) : "") + (block.list->item ? " item" : "") + "]";
    if (block.quote) text += "[quote]";
    // Code and tables carry their content in the text field, so they return before the inline
    // tokens are looked at.
    if (block.kind == DocumentBlock::Kind::code || block.kind == DocumentBlock::Kind::table) return text + " " + block.text;
    if (!block.inline_.empty()) text += " " + describe(block.inline_);
    return text;
}

std::vector<std::string> describeAll(const std::string& markdown)
{
    std::vector<std::string> result;
    // The raw sample goes in, so trimming of the whole document is part of what the block cases
    // check.
    for (const auto& block : parseMarkdown(markdown)) result.push_back(describe(block));
    return result;
}

// Every line break ICU knows; "\r\n" counts as one.
const std::vector<std::string> lineBreaks{"\r\n", "\n", "\r", "\x0B", "\x0C", "\u0085", "\u2028", "\u2029"};
// The ones that survive cleaning inside a line.
const std::vector<std::string> lineBreaksWithinLines{"\u0085", "\u2028", "\u2029"};

} // namespace

TEST(MarkdownTests, Blocks)
{
    // A fence indented by three spaces takes up to three spaces off its lines, so five before code
    // become two; at the start of the document that indent is trimmed away first, and the five
    // stay. Another bullet sign starts a new list, 1.0 then 2.0, while 1. and 2) share one. A list
    // interrupts a paragraph when it starts at 1, not at 2. The table header fixes the column
    // count: a short row is padded and a third cell is dropped.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"", {}},
        {"  \n\x01\n \n", {}},
        {"```python\nprint(1)\n\nx", {"CODE print(1)\n\nx"}},
        {"```\na\n````\nb", {"CODE a", "P b"}},
        {"```\na\n``\n```x\n```", {"CODE a\n``\n```x"}},
        {"x\n\n   ```\n     code\n  two\n```", {"P x", "CODE   code\ntwo"}},
        {"   ```\n     code\n  two\n```", {"CODE      code\n  two"}},
        {"\n\n    code\n\nna", {"P code", "P na"}},
        {"#hashtag", {"P #hashtag"}},
        {"# Titel ##", {"H1 Titel"}},
        {"####### zeven", {"P ####### zeven"}},
        {"#", {"H1"}},
        {"Titel\n===", {"H1 Titel"}},
        {"Titel\n---", {"H2 Titel"}},
        {"Tekst\n- - -", {"P Tekst", "RULE"}},
        {"* * *", {"RULE"}},
        {"> een\ntwee", {"P[quote] een{sb}twee"}},
        {"> een\n\n> twee", {"P[quote] een", "P[quote] twee"}},
        {"$$\nE = mc^2\n$$", {"P {math:\nE = mc^2\n}"}},
        {"$$x$$ en meer", {"P {math:x} en meer"}},
        {"\\[\na\n\\]", {"P {math:\na\n}"}},
        {"- a\n- b\n* c", {"P[list 1.0 ul item] a", "P[list 1.0 ul item] b", "P[list 2.0 ul item] c"}},
        {"1. a\n2) b", {"P[list 1.0 ol item] a", "P[list 1.0 ol item] b"}},
        {"3. a\n7. b", {"P[list 1.0 ol start 3 item] a", "P[list 1.0 ol start 3 item] b"}},
        {"- a\n  - b\n- c", {"P[list 1.0 ul item] a", "P[list 2.1 ul item] b", "P[list 1.0 ul item] c"}},
        {"-", {"P[list 1.0 ul item]"}},
        {"- ```\n  code\n  ```\n  na", {"CODE code", "P[list 1.0 ul item] na"}},
        {"- > geciteerd\n\n  verder", {"P[list 1.0 ul item][quote] geciteerd", "P[list 1.0 ul item] verder"}},
        {"Tekst\n2. geen lijst", {"P Tekst{sb}2. geen lijst"}},
        {"Tekst\n1. lijst", {"P Tekst", "P[list 1.0 ol item] lijst"}},
        {"- a\n\n  vervolg", {"P[list 1.0 ul item] a", "P[list 1.0 ul] vervolg"}},
        {"| a | b |\n|:--|:-:|\n| 1 |\n| 1 | 2 | 3 |", {"TABLE a | b\n1 | \n1 | 2"}},
        {"| a \\| b | `x|y` |\n|---|---|", {"TABLE a | b | x|y"}},
        {"a | b\n---", {"TABLE a | b"}},
        {"een  \ntwee  \ndrie", {"P een{sb}twee{hb}drie"}},
        {"<!--  document_break  -->", {"BREAK"}},
        {"<!--\u0085DOCUMENT_BREAK\u3000-->", {"BREAK"}},
        {"<!-- IMAGE: grafiek -->", {}},
        {"x\n\n    code\n\n    meer\n\ntekst", {"P x", "CODE code\n\nmeer", "P tekst"}},
    };
    for (const auto& [markdown, expected] : cases) EXPECT_EQ(describeAll(markdown), expected) << markdown;
}

TEST(MarkdownTests, Inlines)
{
    // Surplus emphasis markers stay text: two opening asterisks against one closing give a literal
    // asterisk and an italic word. A dollar sign followed by a digit does not close math, and a
    // space after the opening one prevents it, which keeps amounts as text. A code span loses a
    // space at both ends unless it holds nothing but spaces. A bare web address leaves a final
    // full stop and an unmatched closing bracket outside the link, but keeps a matched pair.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"gewoon", "gewoon"},
        {"*woord*", "{i}woord{/i}"},
        {"**woord**", "{b}woord{/b}"},
        {"***woord***", "{i}{b}woord{/b}{/i}"},
        {"snake_case_naam", "snake_case_naam"},
        {"een _woord_ hier", "een {i}woord{/i} hier"},
        {"~~weg~~", "{s}weg{/s}"},
        {"~een~ en ~~~drie~~~", "~een~ en ~~~drie~~~"},
        {"*foo**bar**baz*", "{i}foo{b}bar{/b}baz{/i}"},
        {"**woord*", "*{i}woord{/i}"},
        {"*woord**", "{i}woord{/i}*"},
        {"$x$", "{math:x}"},
        {"kost $5 en $6", "kost $5 en $6"},
        {"$x$1", "$x$1"},
        {"$ x$", "$ x$"},
        {"\\(a\\) en \\[b\\]", "{math:a} en {math:b}"},
        {"\\(open", "(open"},
        {"\\*niet\\*", "*niet*"},
        {"\\q", "\\q"},
        {"regel\\\nvolgende", "regel{hb}volgende"},
        {"``a`b``", "{code:a`b}"},
        {"`los", "`los"},
        {"` a `", "{code:a}"},
        {"`  `", "{code:  }"},
        {"[woord](https://a.nl \"titel\")", "{a:https://a.nl}woord{/a}"},
        {"[w](<met spatie>)", "{a:met spatie}w{/a}"},
        {"[w](a(b)c)", "{a:a(b)c}w{/a}"},
        {"[w] (x)", "[w] (x)"},
        {"[w]", "[w]"},
        {"![een *mooi* plaatje](p.png)", "{img:p.png|een mooi plaatje}"},
        {"<https://a.nl/x>", "{a:https://a.nl/x}https://a.nl/x{/a}"},
        {"<iemand@voorbeeld.nl>", "{a:mailto:iemand@voorbeeld.nl}iemand@voorbeeld.nl{/a}"},
        {"<b>", "<b>"},
        {"zie www.voorbeeld.nl.", "zie {a:http://www.voorbeeld.nl}www.voorbeeld.nl{/a}."},
        {"(zie https://a.nl/x).", "(zie {a:https://a.nl/x}https://a.nl/x{/a})."},
        {"https://a.nl/w_(b).", "{a:https://a.nl/w_(b)}https://a.nl/w_(b){/a}."},
        {"xhttps://a.nl", "xhttps://a.nl"},
        {"WWW.voorbeeld.nl", "WWW.voorbeeld.nl"},
        {"wWW.voorbeeld.nl", "{a:wWW.voorbeeld.nl}wWW.voorbeeld.nl{/a}"},
        {"a  \nb", "a{hb}b"},
        {"a \n   b", "a{sb}b"},
        // Characters are user-perceived: a markup character carrying an accent is text.
        {"*\u0301a*", "*\u0301a*"},
        {"`a`\u0301b`", "{code:a`\u0301b}"},
        {"$e\u0301$", "{math:e\u0301}"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(describe(InlineParser::parse(text)), expected) << text;
}

TEST(MarkdownTests, ModelOperations)
{
    using Kind = InlineToken::Kind;
    // Plain text keeps what a reader sees: a soft break becomes a line feed, a link loses its
    // target, and an image without alternative text falls back to its source.
    EXPECT_EQ(plainText({}), "");
    EXPECT_EQ(plainText({InlineToken::plain("a"), InlineToken::make(Kind::softBreak), InlineToken::plain("b")}), "a\nb");
    EXPECT_EQ(plainText({InlineToken::make(Kind::linkOpen, "u"), InlineToken::plain("x"), InlineToken::make(Kind::linkClose)}), "x");
    EXPECT_EQ(plainText({InlineToken::make(Kind::image, "src.png", "")}), "src.png");
    // The first letter with a direction of its own decides; digits are passed over, and text
    // without such a letter is not right-to-left.
    EXPECT_TRUE(isRightToLeft("12 שלום"));
    EXPECT_FALSE(isRightToLeft("word שלום"));
    EXPECT_FALSE(isRightToLeft(""));
    EXPECT_FALSE(isRightToLeft("123"));

    // Makes a paragraph of an exact text length, because length decides some results below. The
    // initialisers go by position, so a field added or moved in DocumentBlock shifts their meaning
    // here.
    auto paragraph = [](std::size_t length) {
        return DocumentBlock{DocumentBlock::Kind::paragraph, std::string(length, 'x'), {}, 0, std::nullopt, false, {}};
    };
    auto heading = DocumentBlock{DocumentBlock::Kind::heading, "H", {}, 2, std::nullopt, false, {}};
    auto item = [](std::int64_t id) {
        return DocumentBlock{DocumentBlock::Kind::paragraph, "i", {}, 0, DocumentBlock::ListInfo{id, 0, false, 1, true}, false, {}};
    };
    // The last block has nothing to stay with, even when it is a heading.
    EXPECT_FALSE(keepWithNext({heading}, 0));
    EXPECT_TRUE(keepWithNext({heading, paragraph(1)}, 0));
    // The limit lies between these two lines: 89 characters stay with the next block, 90 do not.
    EXPECT_FALSE(keepWithNext({paragraph(90), paragraph(1)}, 0));
    EXPECT_TRUE(keepWithNext({paragraph(89), paragraph(1)}, 0));
    EXPECT_FALSE(keepWithNext({paragraph(10), heading}, 0));
    // The first of six items in one list is not held to the next, the first of five is.
    EXPECT_FALSE(keepWithNext({item(1), item(1), item(1), item(1), item(1), item(1)}, 0));
    EXPECT_TRUE(keepWithNext({item(1), item(1), item(1), item(1), item(1)}, 0));
    // An item right before a heading stays with it, although the same item before an ordinary
    // paragraph does not.
    EXPECT_TRUE(keepWithNext({item(1), heading, paragraph(10)}, 0));
    EXPECT_FALSE(keepWithNext({item(1), paragraph(10)}, 0));

    // The two items differ in the item mark alone, so equality has to look inside the list data.
    auto a = item(1);
    auto b = item(1);
    b.list->item = false;
    EXPECT_NE(a, b);
    // A block without list data must differ from one whose list data is all zeros: absent is not
    // the same as zero.
    auto c = paragraph(1);
    auto d = paragraph(1);
    d.list = DocumentBlock::ListInfo{0, 0, false, 0, false};
    EXPECT_NE(c, d);
}

TEST(MarkdownTests, CleaningAndTitle)
{
    // The literal is split after the byte order mark because the letter a is a hex digit and would
    // otherwise be read as part of the last escape.
    EXPECT_EQ(cleanMarkdown("\xEF\xBB\xBF" "a\r\nb\rc"), "a\nb\nc");
    EXPECT_EQ(cleanMarkdown("Feit【4:2†bron.pdf】 en meer\xEE\x88\x80" "cite\xEE\x88\x81."), "Feit en meer.");
    // A citation mark that is still open at the end of the text, as when the text was cut off,
    // goes as well.
    EXPECT_EQ(cleanMarkdown("Einde【12:3"), "Einde");
    EXPECT_EQ(cleanMarkdown("Einde \xEE\x88\x80" "open"), "Einde");
    EXPECT_EQ(cleanMarkdown("a\x01\x1F\tb"), "a\tb");
    EXPECT_EQ(cleanMarkdown(" \n\n    code  \n\n"), "code");
    EXPECT_EQ(cleanMarkdown("\t\xC2\xA0"
                            "tekst\xE2\x80\xA8\n"),
              "tekst");
    // A heading wins over text that comes before it. Without a heading the text itself serves, and
    // empty input gives a fixed name.
    EXPECT_EQ(documentTitle("Eerst tekst\n\n## Kop"), "Kop");
    EXPECT_EQ(documentTitle(""), "Export");
    EXPECT_EQ(documentTitle("Regel een\nregel twee\n==="), "Regel een");
    EXPECT_EQ(documentTitle("alleen tekst"), "alleen tekst");
}

TEST(MarkdownTests, EndAnchorAndDotKnowEveryLineBreak)
{
    const LinePattern whole("^a$");
    const LinePattern wholeWithDot("^a.b$");
    const LinePattern carriageReturnThenEnd("^a\r$");
    // The class in the optional tail excludes only the semicolon, so its greedy repetition can run
    // over a line break.
    const LinePattern optionalTail("a(?:,[^;]*)?$");
    for (const auto& lineBreak : lineBreaks) {
        SCOPED_TRACE(testing::PrintToString(lineBreak));
        EXPECT_TRUE(whole.found("a" + lineBreak));
        EXPECT_FALSE(whole.found("a" + lineBreak + "a"));
        EXPECT_FALSE(whole.found("a" + lineBreak + lineBreak));
        EXPECT_FALSE(wholeWithDot.found("a" + lineBreak + "b"));
        // The end anchor matches before the break without taking it in.
        const std::string text = "a" + lineBreak;
        const auto groups = whole.search(text);
        ASSERT_TRUE(groups);
        EXPECT_EQ((*groups)[0], "a");
        // A repetition that may take the break in reaches the very end.
        const std::string tail = "a,b" + lineBreak;
        EXPECT_EQ(optionalTail.search(tail).value()[0], tail);
    }
    EXPECT_TRUE(wholeWithDot.found("axb"));
    EXPECT_TRUE(wholeWithDot.found("a\tb"));
    // ICU's end anchor never stands between the carriage return and line feed of a final pair.
    EXPECT_FALSE(carriageReturnThenEnd.found("a\r\n"));
    // The pattern takes the first carriage return and the anchor stands before the second, which
    // is a complete break by itself.
    EXPECT_TRUE(carriageReturnThenEnd.found("a\r\r"));
    // In this order the two characters are two breaks, not one pair, so the anchor cannot stand
    // behind the a.
    EXPECT_FALSE(whole.found("a\n\r"));
    // Inside a character class, and escaped, a dot is the dot.
    EXPECT_FALSE(LinePattern("^a[.]b$").found("a\nb"));
    EXPECT_TRUE(LinePattern("^a[.]b$").found("a.b"));
    EXPECT_FALSE(LinePattern("^a\\.b$").found("axb"));
    // A closing bracket directly after the opening one is a member of the class and does not end
    // it, so the dot behind it is still inside.
    EXPECT_TRUE(LinePattern("^[].]$").found("]"));
}

TEST(MarkdownTests, AnOpenCitationMarkBeforeAFinalLineBreakIsRemoved)
{
    for (const auto& lineBreak : lineBreaks) {
        SCOPED_TRACE(testing::PrintToString(lineBreak));
        // The mark has to be looked for before the end is trimmed. Trimmed first, the text with
        // two breaks below would also end in its mark and lose it.
        EXPECT_EQ(cleanMarkdown("Zie bron【3" + lineBreak), "Zie bron");
        EXPECT_EQ(cleanMarkdown("Zie bron【3:4" + lineBreak), "Zie bron");
        EXPECT_EQ(documentTitle("Zie bron【3" + lineBreak), "Zie bron");
        // Only a final break: before two of them the mark is not at the end.
        EXPECT_EQ(cleanMarkdown("Zie bron【3" + lineBreak + lineBreak), "Zie bron【3");
    }
    EXPECT_EQ(cleanMarkdown("Zie bron【3\n\r"), "Zie bron【3");
}

TEST(MarkdownTests, LinePatternsEndBeforeALineSeparator)
{
    for (const auto& lineBreak : lineBreaksWithinLines) {
        SCOPED_TRACE(testing::PrintToString(lineBreak));
        // The separator stands before a line feed, so it is still the last character of its line
        // when the line patterns run. They must match in front of it, and it must not end up in
        // the heading, item or cell text.
        const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
            {"# Kop" + lineBreak + "\nna", {"H1 Kop", "P na"}},
            {"---" + lineBreak + "\nna", {"RULE", "P na"}},
            {"Titel\n===" + lineBreak + "\nna", {"H1 Titel", "P na"}},
            {"- a" + lineBreak + "\n- b", {"P[list 1.0 ul item] a", "P[list 1.0 ul item] b"}},
            {"1. a" + lineBreak + "\n2. b", {"P[list 1.0 ol item] a", "P[list 1.0 ol item] b"}},
            {"a | b\n---" + lineBreak + "\nc", {"TABLE a | b\nc | "}},
            {"<!-- DOCUMENT_BREAK -->" + lineBreak + "\n\nna", {"BREAK", "P na"}},
            {"<!-- IMAGE: x -->" + lineBreak + "\n\nna", {"P na"}},
            // Within a line the separator is no end, and "." does not cross it.
            {"# Kop" + lineBreak + "meer", {"P # Kop" + lineBreak + "meer"}},
            {"- a" + lineBreak + "b", {"P - a" + lineBreak + "b"}},
            {"<!-- IMAGE: a" + lineBreak + "b -->", {"P <!-- IMAGE: a" + lineBreak + "b -->"}},
        };
        for (const auto& [markdown, expected] : cases)
            EXPECT_EQ(describeAll(markdown), expected) << markdown;
        EXPECT_EQ(documentTitle("# Kop" + lineBreak + "\ntekst"), "Kop");
    }
}

TEST(MarkdownTests, HostileNestingStaysBounded)
{
    // Deep quotes, lists, brackets and braces parse without exhausting the stack, keeping their text.
    const std::string quotes(20000, '>');
    EXPECT_FALSE(parseMarkdown(quotes + " diep").empty());
    std::string lists;
    // Indents every item two spaces more than the one before, so the list nests 300 levels deep.
    for (int i = 0; i < 300; ++i) lists += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- x\n";
    EXPECT_FALSE(parseMarkdown(lists).empty());
    const std::string brackets = std::string(5000, '[') + "a" + std::string(5000, ']') + "(b)";
    EXPECT_FALSE(InlineParser::parse(brackets).empty());
    std::string openers;
    for (int i = 0; i < 20000; ++i) openers += "\\(";
    // None of the 20,000 openers has a closer, so each falls back to a plain bracket; comparing
    // the full text shows that not one is lost.
    EXPECT_EQ(plainText(InlineParser::parse(openers)), std::string(20000, '('));
}
