// CommonMark's own examples (spec.txt of the npm package "commonmark-spec", installed by
// scripts/bootstrap) run through the Markdown parser, rendered back to CommonMark's HTML. The
// document model is flat and the dialect is a subset, so the figure is a pass rate per section,
// guarded against falling below what the parser reaches today.
#include "ToolsOffice/BlockParser.h"

#include "support/NpmCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using namespace ToolsOffice;

namespace {

struct Example {
    std::string markdown;
    std::string html;
    std::string section;
};

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// The package's own extraction: fenced "example" blocks, markdown and HTML split by a "." line,
// sections from the headings in between; "→" stands for a tab.
std::vector<Example> readExamples(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<Example> examples;
    const std::string fence(32, '`');
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (line == "<!-- END TESTS -->") break;
        if (line == fence + " example") {
            Example example{{}, {}, section};
            bool inHTML = false;
            while (std::getline(in, line) && line != fence) {
                if (!inHTML && line == ".") {
                    inHTML = true;
                    continue;
                }
                (inHTML ? example.html : example.markdown) += line + "\n";
            }
            example.markdown = replaceAll(example.markdown, "→", "\t");
            example.html = replaceAll(example.html, "→", "\t");
            examples.push_back(std::move(example));
        } else if (!line.empty() && line[0] == '#') {
            auto start = line.find_first_not_of('#');
            if (start != std::string::npos && start <= 6) section = line.substr(line.find_first_not_of(" ", start));
        }
    }
    return examples;
}

std::string escapeHTML(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// CommonMark's rendering of a destination: percent-encoded except the characters addresses keep.
std::string normalizedURI(const std::string& url)
{
    static const std::string safe = ";/?:@&=+$,-_.!~*'()#";
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            out += url.substr(i, 3);
            i += 2;
        } else if (std::isalnum(c) || safe.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return escapeHTML(out);
}

std::string inlineHTML(const InlineTokens& tokens)
{
    using Kind = InlineToken::Kind;
    std::string html;
    for (const auto& token : tokens) {
        switch (token.kind) {
        case Kind::text: html += escapeHTML(token.text); break;
        case Kind::code: html += "<code>" + escapeHTML(token.text) + "</code>"; break;
        case Kind::math: html += "$" + escapeHTML(token.text) + "$"; break;
        case Kind::linkOpen: html += "<a href=\"" + normalizedURI(token.text) + "\">"; break;
        case Kind::linkClose: html += "</a>"; break;
        case Kind::image: html += "<img src=\"" + normalizedURI(token.text) + "\" alt=\"" + escapeHTML(token.alt) + "\" />"; break;
        case Kind::strongOpen: html += "<strong>"; break;
        case Kind::strongClose: html += "</strong>"; break;
        case Kind::emOpen: html += "<em>"; break;
        case Kind::emClose: html += "</em>"; break;
        case Kind::strikeOpen: html += "<del>"; break;
        case Kind::strikeClose: html += "</del>"; break;
        case Kind::softBreak: html += "\n"; break;
        case Kind::hardBreak: html += "<br />\n"; break;
        }
    }
    return html;
}

// Rebuilds the nesting the flat model records in `list` and `quote`.
std::string render(const std::vector<DocumentBlock>& blocks)
{
    struct Open {
        std::int64_t id;
        bool ordered;
        bool itemOpen;
    };
    std::vector<Open> lists;
    bool quoteOpen = false;
    std::string html;
    auto closeLists = [&](std::size_t depth) {
        while (lists.size() > depth) {
            if (lists.back().itemOpen) html += "</li>\n";
            html += lists.back().ordered ? "</ol>\n" : "</ul>\n";
            lists.pop_back();
        }
    };
    for (const auto& block : blocks) {
        const bool quoted = block.quote;
        if (!block.list) closeLists(0);
        if (quoteOpen && !quoted) {
            html += "</blockquote>\n";
            quoteOpen = false;
        }
        if (block.list) {
            const auto depth = static_cast<std::size_t>(block.list->level + 1);
            closeLists(depth);
            if (lists.size() == depth && lists.back().id != block.list->id) closeLists(depth - 1);
            while (lists.size() < depth) {
                if (!lists.empty() && !lists.back().itemOpen) {
                    html += "<li>";
                    lists.back().itemOpen = true;
                }
                html += block.list->ordered ? (block.list->start != 1 ? "<ol start=\"" + std::to_string(block.list->start) + "\">\n" : "<ol>\n")
                                            : "<ul>\n";
                lists.push_back({block.list->id, block.list->ordered, false});
            }
            if (block.list->item) {
                if (lists.back().itemOpen) html += "</li>\n";
                html += "<li>";
                lists.back().itemOpen = true;
            }
        }
        if (quoted && !quoteOpen) {
            html += "<blockquote>\n";
            quoteOpen = true;
        }
        switch (block.kind) {
        case DocumentBlock::Kind::heading: {
            const std::string tag = "h" + std::to_string(block.level);
            html += "<" + tag + ">" + inlineHTML(block.inline_) + "</" + tag + ">\n";
            break;
        }
        case DocumentBlock::Kind::paragraph: html += "<p>" + inlineHTML(block.inline_) + "</p>\n"; break;
        case DocumentBlock::Kind::code: html += "<pre><code>" + escapeHTML(block.text) + (block.text.empty() ? "" : "\n") + "</code></pre>\n"; break;
        case DocumentBlock::Kind::rule: html += "<hr />\n"; break;
        case DocumentBlock::Kind::table: html += "<table>" + escapeHTML(block.text) + "</table>\n"; break;
        case DocumentBlock::Kind::pageBreak: break;
        }
    }
    closeLists(0);
    if (quoteOpen) html += "</blockquote>\n";
    return html;
}

// What the flat model cannot tell apart is made equal on both sides: tight and loose lists, code
// languages and link titles; paragraph ends before a tag count as nothing.
std::string normalized(std::string html)
{
    static const std::regex language{R"( class="language-[^"]*")"};
    static const std::regex title{R"( title="[^"]*")"};
    html = std::regex_replace(html, language, "");
    html = std::regex_replace(html, title, "");
    html = replaceAll(html, "<p>", "");
    html = replaceAll(html, "</p>", "\x01");
    html = replaceAll(html, "\n", "");
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '\x01' && (i + 1 == html.size() || html[i + 1] == '<' || html[i + 1] == '\x01')) continue;
        out += html[i];
    }
    return out;
}

// A document's start is trimmed before it is parsed, so an example that opens with indentation is
// read where indentation counts: after a paragraph of its own, which is then dropped.
std::vector<DocumentBlock> parsedAsPartOfADocument(const std::string& markdown)
{
    auto blocks = parseMarkdown("x\n\n" + markdown);
    if (!blocks.empty()) blocks.erase(blocks.begin());
    return blocks;
}

} // namespace

TEST(CommonMarkExamplesTests, PassRatePerSection)
{
    const auto file = TestSupport::npmCacheFolder("markdown-examples") / "node_modules" / "commonmark-spec" / "spec.txt";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "the CommonMark examples are not installed (scripts/bootstrap): " << file;
    const auto examples = readExamples(file);
    ASSERT_GT(examples.size(), 600u);

    // The sections of the constructs the parser covers, with the rate it must keep (in percent).
    // Reference links, raw HTML and entities are outside the dialect; the first line of a paragraph
    // is trimmed, so its trailing spaces make no hard break.
    const std::map<std::string, int> floors{
        {"Tabs", 63}, {"Backslash escapes", 69}, {"Thematic breaks", 94}, {"ATX headings", 94}, {"Setext headings", 92},
        {"Indented code blocks", 91}, {"Fenced code blocks", 86}, {"Paragraphs", 87}, {"Blank lines", 100}, {"Block quotes", 64},
        {"List items", 60}, {"Lists", 69}, {"Code spans", 81}, {"Emphasis and strong emphasis", 97}, {"Links", 41}, {"Images", 36},
        {"Autolinks", 78}, {"Hard line breaks", 53}, {"Soft line breaks", 100}, {"Textual content", 100},
    };
    std::map<std::string, std::pair<int, int>> counts;
    for (const auto& example : examples) {
        if (!floors.contains(example.section)) continue;
        auto& [passed, total] = counts[example.section];
        ++total;
        const std::string rendered = render(parsedAsPartOfADocument(example.markdown));
        if (normalized(rendered) == normalized(example.html))
            ++passed;
        else if (variable("KORVANE_SHOW_SECTION") == example.section)
            std::printf("--- markdown\n%s--- expected\n%s--- got\n%s\n", example.markdown.c_str(), example.html.c_str(), rendered.c_str());
    }
    int allPassed = 0;
    int allTotal = 0;
    for (const auto& [section, floor] : floors) {
        const auto [passed, total] = counts[section];
        allPassed += passed;
        allTotal += total;
        const int rate = total ? passed * 100 / total : 0;
        std::printf("%-30s %3d/%3d  %3d%%\n", section.c_str(), passed, total, rate);
        EXPECT_GE(rate, floor) << section;
    }
    std::printf("%-30s %3d/%3d  %3d%%\n", "all covered sections", allPassed, allTotal, allTotal ? allPassed * 100 / allTotal : 0);
}
