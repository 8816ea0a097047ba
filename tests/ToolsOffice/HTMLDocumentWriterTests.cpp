/*
 * Feeds small Markdown samples to htmlDocument and compares the returned HTML as exact strings,
 * which pins escaping, attribute order and tag spelling. One test fixes the page frame around an
 * empty document; the other cuts that frame away with body() and checks the markup of one sample
 * at a time.
 */
#include "ToolsOffice/HTMLDocumentWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ToolsOffice;
using ::testing::HasSubstr;

namespace {

std::string body(const std::string& markdown)
{
    const std::string page = htmlDocument(markdown);
    // The 6 is the length of the opening body tag, so the slice starts right behind it.
    const auto start = page.find("<body>") + 6;
    return page.substr(start, page.rfind("</body>") - start);
}

} // namespace

TEST(HTMLDocumentWriterTests, PageFrame)
{
    const std::string page = htmlDocument("");
    // Both ends of the page are compared and the middle is not, so style rules between them can
    // change without breaking this test.
    EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"nl\"><head><meta charset=\"utf-8\"><style>@page{size:A4;margin:25.4mm}body{"));
    EXPECT_TRUE(page.ends_with("font-weight:bold}</style></head><body></body></html>"));
}

TEST(HTMLDocumentWriterTests, Blocks)
{
    // A nested list stands beside its parent item, not inside it. An embedded data image stays a
    // picture, while an image on the web turns into a link.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"- a\n  - b", "<ul><li>a</li><ul><li>b</li></ul></ul>"},
        {"3. drie", "<ol start=\"3\"><li>drie</li></ol>"},
        {"- a\n\n* b", "<ul><li>a</li></ul><ul><li>b</li></ul>"},
        {"- a\n\nna", "<ul><li>a</li></ul><p>na</p>"},
        {"a<b & 'c'", "<p>a&lt;b &amp; &apos;c&apos;</p>"},
        {"[x](https://a.nl/?a=1&b=\"2\")", "<p><a href=\"https://a.nl/?a=1&amp;b=&quot;2&quot;\">x</a></p>"},
        {"![](data:image/png;base64,AAA)", "<p><img src=\"data:image/png;base64,AAA\" alt=\"\"></p>"},
        {"![](https://a.nl/p.png)", "<p><a href=\"https://a.nl/p.png\">https://a.nl/p.png</a></p>"},
        {"#### vier", "<h4>vier</h4>"},
        {"> citaat", "<blockquote>citaat</blockquote>"},
        {"```\n<x>\n```", "<pre>&lt;x&gt;</pre>"},
        {"|a|b|\n|-|-|\n|1|2|", "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>"},
        {"---", "<hr>"},
        {"<!-- DOCUMENT_BREAK -->", "<div style=\"break-after: page\"></div>"},
        {"$x^2$ **b**\n~~s~~ `c`  \nna", "<p><i>x²</i> <strong>b</strong> <s>s</s> <code>c</code><br>na</p>"},
    };
    for (const auto& [markdown, expected] : cases) EXPECT_EQ(body(markdown), expected) << markdown;
}
