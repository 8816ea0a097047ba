#pragma once

// Helpers shared by the comparisons of the built-in renderers with LibreOffice's conversions:
// page counts and words through poppler-utils, grey pixels at a low resolution.
#include "ToolsOffice/OfficeProcess.h"
#include "support/TemporaryFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace RenderingComparison {

inline std::optional<std::string> captured(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

inline int pages(const std::string& pdf)
{
    auto info = captured("pdfinfo '" + pdf + "'");
    if (!info) return -1;
    auto at = info->find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info->substr(at + 6));
}

// The words of one page, sorted; bullets drawn from symbol fonts are left out.
inline std::vector<std::string> pageWords(const std::string& pdf, int page)
{
    auto text = captured("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -");
    std::istringstream in(text.value_or(""));
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        if (word != "\xE2\x80\xA2" && !(word.size() == 3 && word.starts_with("\xEF\x82"))) words.push_back(word);
    std::ranges::sort(words);
    return words;
}

// The words only one of two sorted lists holds: ours, then the reference's; equal when the pages agree.
struct WordDifference {
    std::vector<std::string> onlyOurs;
    std::vector<std::string> onlyReference;
};
inline WordDifference differentWords(const std::vector<std::string>& ours, const std::vector<std::string>& reference)
{
    WordDifference difference;
    std::ranges::set_difference(ours, reference, std::back_inserter(difference.onlyOurs));
    std::ranges::set_difference(reference, ours, std::back_inserter(difference.onlyReference));
    return difference;
}

inline std::vector<unsigned char> pagePixels(const std::string& pdf, int page, int dpi, int& width, int& height)
{
    auto pgm = captured("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
                        " '" + pdf + "'");
    if (!pgm) return {};
    std::istringstream in(*pgm);
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return pixels;
}

// Mean absolute grey difference (0-255) of one page of two PDFs; 255 when the sizes differ.
inline double meanDifference(const std::string& ours, const std::string& reference, int page, int dpi)
{
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    auto a = pagePixels(ours, page, dpi, w1, h1);
    auto b = pagePixels(reference, page, dpi, w2, h2);
    // Page sizes that differ by a rounding (960 against 960.009 points) compare their common area.
    if (a.empty() || b.empty() || std::abs(w1 - w2) > 1 || std::abs(h1 - h2) > 1) return 255;
    const int width = std::min(w1, w2), height = std::min(h1, h2);
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += std::abs(int(a[static_cast<std::size_t>(y * w1 + x)]) - int(b[static_cast<std::size_t>(y * w2 + x)]));
    return sum / (static_cast<double>(width) * height);
}

struct Reference {
    std::string soffice;
    DesktopAgent::ProcessEnvironment environment;
};

// LibreOffice and poppler-utils, or none when either is missing.
inline std::optional<Reference> reference(const TestSupport::TemporaryFolder& home)
{
    const char* path = std::getenv("PATH");
    auto soffice = ToolsOffice::OfficeProcess::sofficePath(path ? std::optional<std::string>(path) : std::nullopt);
    if (!soffice || !captured("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null && command -v pdfinfo >/dev/null"))
        return std::nullopt;
    return Reference{ToolsOffice::OfficeProcess::canonicalPath(*soffice),
                     {{"PATH", path}, {"HOME", home.path().string()}, {"LANG", "C.UTF-8"}}};
}

} // namespace RenderingComparison
