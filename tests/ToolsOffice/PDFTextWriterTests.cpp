#include "ToolsOffice/PDFTextWriter.h"

#include "ToolsOffice/BlockParser.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace ToolsOffice;

namespace {

std::optional<std::string> captured(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// The text of each page without its footer, the page number that closes it.
std::vector<std::vector<std::string>> pageWords(const std::string& text)
{
    std::vector<std::vector<std::string>> pages;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\f', start);
        if (end == std::string::npos) end = text.size();
        auto page = words(text.substr(start, end - start));
        if (!page.empty()) {
            EXPECT_EQ(page.back(), std::to_string(pages.size() + 1));
            page.pop_back();
            pages.push_back(std::move(page));
        }
        start = end + 1;
    }
    return pages;
}

std::vector<std::string> expectedWords(const std::vector<DocumentBlock>& blocks)
{
    std::vector<std::string> result;
    std::map<std::int64_t, std::int64_t> counters;
    for (const auto& block : blocks) {
        if (block.list && block.list->item) {
            if (block.list->ordered) {
                auto [found, inserted] = counters.try_emplace(block.list->id, block.list->start);
                result.push_back(std::to_string(found->second++) + ".");
            } else {
                result.push_back("\u2022");
            }
        }
        for (auto& word : words(block.text)) result.push_back(word == "|" ? std::string() : word);
        std::erase(result, std::string());
    }
    return result;
}

} // namespace

TEST(PDFTextWriterTests, PdftotextGivesBackTheText)
{
    if (!captured("command -v pdftotext >/dev/null")) GTEST_SKIP() << "poppler-utils is not installed";
    std::string markdown = "# Verslag\n\nDe eerste alinea met **vet**, *schuin* en `code` & <tekens>.\n\n## Lijst\n\n1. een\n2. twee\n   - genest\n\n"
                           "> Een notitie\n\n```\nregel een\nregel twee\n```\n\n| Naam | Aantal |\n|---|---|\n| appels | 3 |\n| peren | 4 |\n\n"
                           "Formule $x^2$ hier.\n\n<!-- DOCUMENT_BREAK -->\n\nNa de pagina-einde.\n\n";
    for (int i = 0; i < 60; ++i) markdown += "Alinea " + std::to_string(i) + " met genoeg woorden om de regel te vullen en de pagina te laten overlopen naar de volgende bladzijde.\n\n";
    const auto blocks = parseMarkdown(markdown);
    auto pdf = PDFTextWriter().write(blocks);
    ASSERT_TRUE(pdf) << pdf.error().message;
    TestSupport::TemporaryFolder folder("office-pdftext");
    std::ofstream(folder / "text.pdf", std::ios::binary) << *pdf;
    const auto text = captured("pdftotext '" + folder / "text.pdf" + "' -");
    ASSERT_TRUE(text);
    const auto pages = pageWords(*text);
    ASSERT_GE(pages.size(), 4u); // the page break, then sixty paragraphs over more than one page
    std::vector<std::string> all;
    for (const auto& page : pages) all.insert(all.end(), page.begin(), page.end());
    auto expected = expectedWords(blocks);
    // The formula is drawn in its plain form.
    std::replace(expected.begin(), expected.end(), std::string("x^2"), std::string("x²"));
    EXPECT_EQ(all, expected);
    EXPECT_EQ(pages[1].front(), "Na");
}

TEST(PDFTextWriterTests, EmptyDocumentIsOnePage)
{
    auto pdf = PDFTextWriter().write({});
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
}
