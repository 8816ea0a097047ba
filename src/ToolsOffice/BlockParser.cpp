// Parsing Markdown blocks: headings, lists, quotes, code, tables, formulas and page breaks.

#include "ToolsOffice/BlockParser.h"

#include "ToolsOffice/InlineParser.h"
#include "ToolsOffice/LinePattern.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <charconv>

namespace ToolsOffice {

namespace {

using Kind = DocumentBlock::Kind;

// Quotes and list items nest by recursion; past this depth their markers stay paragraph text.
constexpr std::size_t maxNesting = 64;

// Turns Markdown into a flat list of blocks in document order. The text is cleaned and split into
// lines, and the parser then tries the block kinds on each line in a fixed order, calling itself
// for the contents of quotes and list items. Nesting is not kept as a tree: the quote depth and
// the stack of open lists travel down the recursion and are written onto the headings and
// paragraphs stored. All levels share one block list and one list counter, so order and list ids
// hold across them.
struct Patterns {
    // The group takes the whole run of marks, so that the length of the opener can be demanded of
    // the closer.
    LinePattern openingFence{R"(^ {0,3}(`{3,}|~{3,}))"};
    // The text group is lazy so that closing hashes fall outside it: "## Title ##" gives "##" and
    // "Title". "#tag" is no heading, as a blank or the line's end must follow the hashes; a bare
    // "##" is one without text.
    LinePattern atxHeading{R"(^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$)"};
    // Each alternative repeats a single mark, so "- - -" matches and "-*-" does not.
    LinePattern thematicBreak{R"(^ {0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$)"};
    // The marker needs a blank or the line's end after it: "-" alone is an empty item, "-5" is
    // text.
    LinePattern bulletItem{R"(^( {0,3})([-*+])([ \t]+|$)(.*)$)"};
    // At most nine digits, from any script, so the number fits its integer type with ease.
    LinePattern orderedItem{R"(^( {0,3})(\p{Nd}{1,9})([.)])([ \t]+|$)(.*)$)"};
    // A bare "---" matches too, which is why startsTable also demands a pipe in the line above.
    LinePattern delimiterRow{R"(^ {0,3}\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$)"};
    LinePattern setextUnderline{R"(^ {0,3}(=+|-+)[ \t]*$)"};
    // "\s" as ICU means it: every White_Space character, also the vertical tab and U+0085.
    LinePattern pageBreak{R"((?i)^<!--[\s\x0B\x{85}\p{Z}]*DOCUMENT_BREAK[\s\x0B\x{85}\p{Z}]*-->$)"};
    LinePattern imageComment{R"((?i)^<!--[\s\x0B\x{85}\p{Z}]*IMAGE:.*-->$)"};
};

const Patterns& patterns()
{
    // Compiled on first use and then shared by all parsers, as compiling the expressions again for
    // each line would be costly.
    static const Patterns compiled;
    return compiled;
}

// The first match anywhere in the line; absent groups stay absent.
std::optional<std::vector<std::optional<std::string>>> captureGroups(const LinePattern& pattern, std::string_view line)
{
    // The groups are views into the searched line, so they are copied into strings that can
    // outlive it. Index 0 is the whole match.
    auto groups = pattern.search(line);
    if (!groups) return std::nullopt;
    std::vector<std::optional<std::string>> result;
    for (const auto& group : *groups)
        result.push_back(group ? std::optional<std::string>(std::string(*group)) : std::nullopt);
    return result;
}

bool matches(const LinePattern& pattern, std::string_view line)
{
    return pattern.found(line);
}

// The separator class includes the no-break space, so a line of nothing else counts as blank.
bool isTrimmable(char32_t c) { return c == ' ' || c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Trims spaces, tabs and the Unicode space separators, never line breaks.
std::string trimmed(std::string_view line)
{
    auto scalars = toScalars(line);
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && isTrimmable(scalars[first])) ++first;
    while (last > first && isTrimmable(scalars[last - 1])) --last;
    if (first == 0 && last == scalars.size()) return std::string(line);
    return toUTF8(std::u32string_view(scalars).substr(first, last - first));
}

bool isBlank(std::string_view line) { return trimmed(line).empty(); }

// Counts code points rather than bytes, because list columns are worked out from it and a digit
// outside ASCII takes several bytes.
std::size_t characterCount(std::string_view text) { return toScalars(text).size(); }

std::string leftTrimmedSpacesAndTabs(std::string_view line)
{
    auto start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string() : std::string(line.substr(start));
}

bool startsTable(const std::vector<std::string>& lines, std::size_t i)
{
    // The bounds test must come before the next line is read, since the header may be the last
    // line.
    return lines[i].find('|') != std::string::npos && i + 1 < lines.size() &&
           matches(patterns().delimiterRow, lines[i + 1]) && lines[i + 1].find('-') != std::string::npos;
}

// The caller has already checked that the line starts with the opening marks, so all that remains
// is that no other character follows: after "```", "`````" closes and "``` x" does not. The empty
// test protects front().
bool isFenceClose(std::string_view line, std::string_view fence)
{
    if (fence.empty()) return false;
    return line.find_first_not_of(fence.front()) == std::string_view::npos;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string tableText(const std::vector<std::vector<InlineTokens>>& rows)
{
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) text += '\n';
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c) text += " | ";
            text += plainText(rows[r][c]);
        }
    }
    return text;
}

// Patterns anchored at the end match once at most.
void removeMatch(std::string& text, const LinePattern& pattern)
{
    // The match is a view into this same text, so the pointer difference is its byte offset.
    // Erasing invalidates the views, and none is used afterwards.
    if (auto groups = pattern.search(text))
        text.erase(static_cast<std::size_t>((*groups)[0]->data() - text.data()), (*groups)[0]->size());
}

} // namespace

// Counts columns, not characters: a tab moves on to the next multiple of four, so two spaces and a
// tab give 4, and a further tab gives 8.
std::int64_t BlockParser::indentWidth(std::string_view line)
{
    std::int64_t width = 0;
    for (char c : line) {
        if (c == ' ')
            ++width;
        else if (c == '\t')
            width = width - width % 4 + 4;
        else
            break;
    }
    return width;
}

// Counts columns as indentWidth does and stops at the first other character, so a line with less
// indentation loses just what it has. A tab is removed whole, even where it passes the width.
std::string BlockParser::removeIndent(std::string_view line, std::int64_t width)
{
    std::int64_t removed = 0;
    std::size_t i = 0;
    while (i < line.size() && removed < width) {
        if (line[i] == ' ')
            ++removed;
        else if (line[i] == '\t')
            removed = removed - removed % 4 + 4;
        else
            break;
        ++i;
    }
    return std::string(line.substr(i));
}

// Besides the marker itself, this works out contentOffset, the column a later line must reach to
// belong to the item: 2 for "- text", and 6 for "  10. text" (indent 2, two digits, the dot, one
// space).
std::optional<BlockParser::ListMarker> BlockParser::listMarker(std::string_view line)
{
    ListMarker marker;
    std::int64_t spacing = 0;
    // "* * *" fits the bullet pattern as well, and the second test leaves it to be a rule.
    if (auto bullet = captureGroups(patterns().bulletItem, line); bullet && !matches(patterns().thematicBreak, line)) {
        marker.indent = static_cast<std::int64_t>((*bullet)[1].value_or("").size());
        marker.marker = (*bullet)[2].value_or("-");
        marker.ordered = false;
        spacing = static_cast<std::int64_t>(characterCount((*bullet)[3].value_or("")));
        marker.rest = (*bullet)[4].value_or("");
        // An empty item, or one with more than four blanks after the marker, counts as having a
        // single blank, so the content column does not drift to the right.
        const std::int64_t effective = spacing == 0 || spacing > 4 ? 1 : spacing;
        marker.contentOffset = marker.indent + 1 + effective;
        // Five or more spaces: the content starts one column after the marker as indented code.
        if (spacing >= 5) marker.rest = std::string(static_cast<std::size_t>(spacing - 1), ' ') + marker.rest;
        return marker;
    }
    auto ordered = captureGroups(patterns().orderedItem, line);
    if (!ordered) return std::nullopt;
    marker.indent = static_cast<std::int64_t>((*ordered)[1].value_or("").size());
    const std::string digits = (*ordered)[2].value_or("");
    std::int64_t number = 1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // std::from_chars reads ASCII digits alone, so a number in another script starts at 1.
    marker.start = error == std::errc() && end == digits.data() + digits.size() ? number : 1;
    marker.marker = (*ordered)[3].value_or(".");
    marker.ordered = true;
    spacing = static_cast<std::int64_t>(characterCount((*ordered)[4].value_or("")));
    marker.rest = (*ordered)[5].value_or("");
    const std::int64_t effective = spacing == 0 || spacing > 4 ? 1 : spacing;
    marker.contentOffset = marker.indent + static_cast<std::int64_t>(characterCount(digits)) + 1 + effective;
    return marker;
}

// Decides which lines end a paragraph, a table or the unmarked continuation of a quote or item.
// Indented code is not among them, so an indented line goes on as paragraph text.
bool BlockParser::interruptsParagraph(std::string_view line)
{
    const auto& p = patterns();
    if (matches(p.openingFence, line) || matches(p.atxHeading, line) || matches(p.thematicBreak, line)) return true;
    const std::string trimmedLine = trimmed(line);
    // The width is taken from the untrimmed line, since trimming hides an indentation of four or
    // more.
    if (trimmedLine.starts_with(">") && indentWidth(line) <= 3) return true;
    // An empty item does not interrupt, and a numbered one does so just when it starts at 1, so a
    // wrapped line such as "1986. That year" stays in its paragraph.
    if (auto marker = listMarker(line); marker && !trimmed(marker->rest).empty())
        return !marker->ordered || marker->start == 1;
    return trimmedLine.starts_with("$$") || trimmedLine.starts_with("\\[");
}

// Splits at pipes that are neither escaped nor between backticks. "| a | b |" gives "a" and "b",
// because the outer pipes go first; "a \| b" gives the single cell "a | b". There is at least one
// cell, even for an empty line.
std::vector<std::string> BlockParser::tableCells(std::string_view line)
{
    std::string text = trimmed(line);
    if (text.starts_with("|")) text.erase(0, 1);
    if (text.ends_with("|") && !text.ends_with("\\|")) text.pop_back();
    std::vector<std::string> cells;
    std::string cell;
    bool escaped = false;
    bool inCode = false;
    for (char c : text) {
        if (escaped) {
            // The backslash is dropped before a pipe alone; before other characters it stays, so
            // that the inline parser still sees the escape.
            if (c != '|') cell += '\\';
            cell += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '`') {
            inCode = !inCode;
            cell += c;
        } else if (c == '|' && !inCode) {
            cells.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    // A backslash at the very end was held back waiting for its partner, so it is restored here.
    if (escaped) cell += '\\';
    cells.push_back(trimmed(cell));
    return cells;
}

// Stores the block as given, without the comment checks and the quote and list marks that append()
// adds.
void BlockParser::appendDirectly(DocumentBlock block) { blocks_.push_back(std::move(block)); }

// The stack comes by reference because storing a block uses up the mark of the innermost item: the
// first block carries the bullet or number, and those after it do not.
void BlockParser::append(Kind kind, InlineTokens tokens, std::int64_t level, int quoteDepth, Stack& stack)
{
    const std::string text = plainText(tokens);
    // The test runs on the plain text after inline parsing, so a comment has to make up the whole
    // block to count as a page break.
    if (matches(patterns().pageBreak, text)) {
        DocumentBlock block;
        block.kind = Kind::pageBreak;
        blocks_.push_back(std::move(block));
        return;
    }
    // Returns before the item's mark is used, so the next block of that item still gets it.
    if (matches(patterns().imageComment, text)) return;
    DocumentBlock block;
    block.kind = kind;
    block.text = text;
    block.inline_ = std::move(tokens);
    block.level = level;
    block.quote = quoteDepth > 0;
    if (!stack.empty()) {
        auto& entry = stack.back();
        // The level is the stack's depth less one, at most 8: one open list gives 0, twelve give
        // 8.
        block.list = DocumentBlock::ListInfo{entry.list.id, std::min<std::int64_t>(static_cast<std::int64_t>(stack.size()) - 1, 8),
                                             entry.list.ordered, entry.list.start, entry.itemMark};
        entry.itemMark = false;
    }
    blocks_.push_back(std::move(block));
}

// The order of the tests matters, since a line may fit several kinds, and paragraph text is what
// remains. Each branch must move i forward, or the loop would not end. The stack is a copy, so
// marks used up in this call do not reach the caller's.
void BlockParser::parse(const std::vector<std::string>& lines, int quoteDepth, Stack stack)
{
    const auto& p = patterns();
    const bool mayNest = static_cast<std::size_t>(quoteDepth) + stack.size() < maxNesting;
    // A display formula without its closer from some line has none from any later line either.
    std::size_t noCloserFrom[2] = {lines.size(), lines.size()};
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        if (isBlank(line)) {
            ++i;
            continue;
        }
        if (auto fence = captureGroups(p.openingFence, line)) {
            const std::string marker = (*fence)[1].value_or("");
            // Code lines lose as much indentation as the opening fence has: under a fence indented
            // by two, a line indented by four keeps two.
            const auto width = indentWidth(line);
            std::vector<std::string> code;
            std::size_t j = i + 1;
            for (; j < lines.size(); ++j) {
                const std::string t = trimmed(lines[j]);
                if (t.starts_with(marker) && isFenceClose(t, marker)) break;
                code.push_back(removeIndent(lines[j], width));
            }
            DocumentBlock block;
            block.kind = Kind::code;
            block.text = joinLines(code);
            appendDirectly(std::move(block));
            // Without a closing fence the code runs to the end of these lines, and there is no
            // closer to step over.
            i = j < lines.size() ? j + 1 : j;
            continue;
        }
        // Must come before the tests on the trimmed line, which no longer see the indentation. An
        // indented line right after paragraph text does not get here, as the paragraph loop has
        // already taken it.
        if (indentWidth(line) >= 4) {
            std::vector<std::string> code;
            std::size_t j = i;
            while (j < lines.size() && (isBlank(lines[j]) || indentWidth(lines[j]) >= 4)) code.push_back(removeIndent(lines[j++], 4));
            while (!code.empty() && isBlank(code.back())) code.pop_back();
            DocumentBlock block;
            block.kind = Kind::code;
            block.text = joinLines(code);
            appendDirectly(std::move(block));
            i = j;
            continue;
        }
        if (auto heading = captureGroups(p.atxHeading, line)) {
            const auto level = static_cast<std::int64_t>((*heading)[1].value_or("").size());
            append(Kind::heading, InlineParser::parse(trimmed((*heading)[2].value_or(""))), level, quoteDepth, stack);
            ++i;
            continue;
        }
        if (matches(p.thematicBreak, line)) {
            DocumentBlock block;
            block.kind = Kind::rule;
            appendDirectly(std::move(block));
            ++i;
            continue;
        }
        const std::string trimmedLine = trimmed(line);
        if (mayNest && trimmedLine.starts_with(">")) {
            std::vector<std::string> quoted;
            std::size_t j = i;
            for (; j < lines.size(); ++j) {
                const std::string t = trimmed(lines[j]);
                if (t.starts_with(">")) {
                    // Removes one marker and at most one space, so ">> a" becomes "> a" and the
                    // nested call finds the inner quote.
                    quoted.push_back(t.substr(t.size() > 1 && t[1] == ' ' ? 2 : 1));
                } else if (!isBlank(lines[j]) && !quoted.empty() && !isBlank(quoted.back()) && !interruptsParagraph(lines[j])) {
                    // A line without a marker still belongs to the quote when it carries on its
                    // text: "> a" followed by "b" is one quoted paragraph.
                    quoted.push_back(lines[j]);
                } else {
                    break;
                }
            }
            parse(quoted, quoteDepth + 1, stack);
            i = j;
            continue;
        }
        if (trimmedLine.starts_with("$$") || trimmedLine.starts_with("\\[")) {
            const int kindIndex = trimmedLine.starts_with("$$") ? 0 : 1;
            const std::string closer = kindIndex == 0 ? "$$" : "\\]";
            // The opener is cut off first, because "$$" is its own closer and would otherwise be
            // found at once.
            std::string body = trimmedLine.substr(2);
            std::size_t last = i;
            bool closed = body.find(closer) != std::string::npos;
            // A closer cannot straddle a line join, so each added line is searched on its own.
            if (!closed && i + 1 < noCloserFrom[kindIndex]) {
                while (!closed && last + 1 < lines.size()) {
                    closed = lines[++last].find(closer) != std::string::npos;
                    body += "\n" + lines[last];
                }
            }
            if (!closed) {
                // Remembers that no closer follows, so later openers of this kind skip the search.
                // Without it, many unclosed openers would each scan to the end and the time would
                // grow with the square of the length.
                noCloserFrom[kindIndex] = std::min(noCloserFrom[kindIndex], i + 1);
            } else if (const auto close = body.find(closer); isBlank(body.substr(close + closer.size()))) {
                // Reached just when nothing but blanks follows the closer. "$$x$$ is small" falls
                // through and becomes an ordinary paragraph.
                append(Kind::paragraph, {InlineToken::make(InlineToken::Kind::math, body.substr(0, close))}, 0, quoteDepth, stack);
                i = last + 1;
                continue;
            }
        }
        if (auto marker = mayNest ? listMarker(line) : std::nullopt) {
            i = parseList(lines, i, std::move(*marker), quoteDepth, stack);
            continue;
        }
        if (startsTable(lines, i)) {
            const auto header = tableCells(line);
            const std::size_t columns = header.size();
            std::vector<std::vector<std::string>> textRows{header};
            // Steps over the header and the delimiter row, which itself adds no row.
            std::size_t j = i + 2;
            while (j < lines.size() && !isBlank(lines[j]) && !interruptsParagraph(lines[j])) {
                auto cells = tableCells(lines[j++]);
                // Every row gets the header's number of columns: under three headings a row of two
                // cells gains an empty third, and a row of five loses two.
                cells.resize(columns);
                textRows.push_back(std::move(cells));
            }
            DocumentBlock block;
            block.kind = Kind::table;
            for (const auto& row : textRows) {
                std::vector<InlineTokens> cells;
                for (const auto& cell : row) cells.push_back(InlineParser::parse(cell));
                block.rows.push_back(std::move(cells));
            }
            block.text = tableText(block.rows);
            appendDirectly(std::move(block));
            i = j;
            continue;
        }
        // The first line is taken without a test, even if it looks like a block start that failed
        // above, such as an unclosed formula. That guarantees progress.
        std::vector<std::string> paragraph{trimmedLine};
        std::int64_t setextLevel = 0;
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const std::string& next = lines[j];
            if (isBlank(next)) break;
            // Has to be tested before interruptsParagraph, because "---" is a rule as well: under
            // a line of text it makes that text a level 2 heading.
            if (auto underline = captureGroups(p.setextUnderline, next)) {
                setextLevel = (*underline)[1].value_or("").starts_with("=") ? 1 : 2;
                ++j;
                break;
            }
            if (interruptsParagraph(next) || startsTable(lines, j)) break;
            // Trailing spaces are left in place for the inline parser.
            paragraph.push_back(leftTrimmedSpacesAndTabs(next));
        }
        auto tokens = InlineParser::parse(joinLines(paragraph));
        if (setextLevel)
            append(Kind::heading, std::move(tokens), setextLevel, quoteDepth, stack);
        else
            append(Kind::paragraph, std::move(tokens), 0, quoteDepth, stack);
        i = j;
    }
}

// Gathers the lines of one item, parses them as a document of their own, and goes on while the
// next line is an item of the same list. All items share one id and start number. Returns the
// index of the first line after the list, which is always past the given index.
std::size_t BlockParser::parseList(const std::vector<std::string>& lines, std::size_t index, ListMarker marker,
                                   int quoteDepth, const Stack& stack)
{
    const std::int64_t id = ++nextList_;
    const bool ordered = marker.ordered;
    const std::int64_t start = marker.start;
    const std::string bullet = marker.marker;
    std::size_t i = index;
    while (true) {
        std::vector<std::string> item{marker.rest};
        std::size_t blanks = 0;
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const std::string& line = lines[j];
            if (isBlank(line)) {
                item.emplace_back();
                // Once a blank line has been seen, text must reach the content column to stay in
                // the item; an indented line sets the count back to zero.
                ++blanks;
            } else if (indentWidth(line) >= marker.contentOffset) {
                // With "- a" the content column is 2, so a following "  - b" becomes "- b", and
                // the nested call turns it into an inner list.
                item.push_back(removeIndent(line, marker.contentOffset));
                blanks = 0;
            } else if (blanks == 0 && !listMarker(line) && !interruptsParagraph(line) && !isBlank(item.back())) {
                item.push_back(trimmed(line));
            } else {
                break;
            }
        }
        while (!item.empty() && isBlank(item.back())) item.pop_back();
        Stack extended = stack;
        // Each item gets a fresh entry with its mark set, on a copy of the stack, so that sibling
        // items do not nest in one another.
        extended.push_back({{id, ordered, start}, true});
        const std::size_t before = blocks_.size();
        parse(item, quoteDepth, extended);
        // An item that produced nothing, being empty or holding just an image comment, gets an
        // empty paragraph so that its bullet or number still shows.
        if (blocks_.size() == before) {
            DocumentBlock block;
            block.kind = Kind::paragraph;
            block.quote = quoteDepth > 0;
            block.list = DocumentBlock::ListInfo{id, std::min<std::int64_t>(static_cast<std::int64_t>(extended.size()) - 1, 8),
                                                 ordered, start, true};
            blocks_.push_back(std::move(block));
        }
        if (j >= lines.size()) return j;
        auto next = listMarker(lines[j]);
        // Another bullet character or a change between bullets and numbers ends this list, and the
        // caller then starts a new one at that line: "- a" followed by "* b" makes two lists. For
        // numbered items the dot and the bracket are not told apart.
        if (!next || next->ordered != ordered || (!ordered && next->marker != bullet) || next->indent >= marker.contentOffset)
            return j;
        marker = std::move(*next);
        i = j;
    }
}

std::string cleanMarkdown(std::string_view input)
{
    static const RE2 citationSpan{"\\x{E200}[^\\x{E201}]*\\x{E201}"};
    static const RE2 citationMark{"【\\p{Nd}+:\\p{Nd}+†[^】]*】"};
    // The two open patterns catch a citation whose end is absent, as in text that stops halfway
    // through one.
    static const LinePattern openSpan{"\\x{E200}[^\\x{E201}]*$"};
    static const LinePattern openMark{"【\\p{Nd}+(?::[^】]*)?$"};
    // Spares the tab and the line feed. Form feeds do go, so a page break can come just from its
    // comment.
    static const RE2 controls{"[\\x00-\\x08\\x0B\\x0C\\x0E-\\x1F]"};
    std::string text = toUTF8(toScalars(input));
    RE2::GlobalReplace(&text, citationSpan, "");
    RE2::GlobalReplace(&text, citationMark, "");
    removeMatch(text, openSpan);
    removeMatch(text, openMark);
    // These bytes are the UTF-8 byte order mark. Left in place, it would stand before the first
    // "#" and keep that line from being a heading.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified += '\n';
            // Takes a carriage return and line feed as one line end, so "a\r\nb\rc" becomes three
            // lines with no blank one between.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            unified += text[i];
        }
    }
    RE2::GlobalReplace(&unified, controls, "");
    auto scalars = toScalars(unified);
    std::size_t first = 0;
    std::size_t last = scalars.size();
    // White space at both ends goes, including the first line's indentation, so a document cannot
    // open with indented code.
    while (first < last && u_isUWhiteSpace(static_cast<UChar32>(scalars[first])))
        ++first;
    while (last > first && u_isUWhiteSpace(static_cast<UChar32>(scalars[last - 1])))
        --last;
    return toUTF8(std::u32string_view(scalars).substr(first, last - first));
}

std::vector<DocumentBlock> parseMarkdown(std::string_view text)
{
    const std::string cleaned = cleanMarkdown(text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        // Empty text still yields one empty line, which the parser skips, so the result is an
        // empty list.
        auto end = cleaned.find('\n', start);
        lines.push_back(cleaned.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    BlockParser parser;
    parser.parse(lines, 0, {});
    return std::move(parser.blocks());
}

// The first heading wins at any level and wherever it stands, even after other text. Without a
// heading the first block with text serves, and with no text at all the title is "Export".
std::string documentTitle(std::string_view markdown)
{
    const auto blocks = parseMarkdown(markdown);
    std::string title = "Export";
    bool found = false;
    for (const auto& block : blocks) {
        if (block.kind == Kind::heading) {
            title = block.text;
            found = true;
            break;
        }
    }
    if (!found) {
        for (const auto& block : blocks) {
            if (!block.text.empty()) {
                title = block.text;
                break;
            }
        }
    }
    // A block's text may span lines, as a table's does: "a | b" above "c | d" gives the title "a |
    // b". Without a line break, find returns npos and the whole text is kept.
    return title.substr(0, title.find('\n'));
}

} // namespace ToolsOffice
