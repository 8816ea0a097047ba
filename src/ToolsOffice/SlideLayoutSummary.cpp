// The slide renderer's summary of a presentation's slide layouts.

#include "ToolsOffice/SlideRenderer.h"

#include "ToolsOffice/SpreadsheetCharts.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ToolsOffice {

namespace {

// The digits of a part name as one number; a run of digits too long to read counts as 0.
std::uint64_t layoutNumber(std::string_view name)
{
    std::string digits;
    for (char c : name)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A name without digits makes from_chars report an error and so counts as 0 too.
    return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

} // namespace

// The map is built at the first call and lives until the program ends, so the returned reference
// stays valid. Types that are not in it are shown by layoutLine under their own XML name.
const std::map<std::string, std::string, std::less<>>& SlideRenderer::layoutKindNames()
{
    static const std::map<std::string, std::string, std::less<>> names{
        {"title", "titel"}, {"ctrTitle", "titel"}, {"subTitle", "ondertitel"}, {"body", "tekst"},
        {"pic", "afbeelding"}, {"chart", "grafiek"}, {"tbl", "tabel"},          {"obj", "inhoud"}};
    return names;
}

// Compares by number and not by text, so that slideLayout2.xml comes before slideLayout10.xml.
bool SlideRenderer::layoutNumberOrder(std::string_view first, std::string_view second)
{
    return layoutNumber(first) < layoutNumber(second);
}

std::string SlideRenderer::layoutLine(std::size_t index, const std::string& partName, const PartEntries& entries,
                                      const std::map<std::string, std::string, std::less<>>& kindNames)
{
    static const RE2 placeholder(R"(<p:ph\b([^>]*)/?>)");
    static const RE2 placeholderType(R"re(\stype="([^"]+)")re");
    const std::string text = lookupPartText(partName, entries).value_or("");
    const auto names = regexFirstCaptures(R"re(<p:cSld[^>]*\sname="([^"]*)")re", text);
    std::string name = names.empty() ? std::string() : names.front();
    // The fallback name counts from 1 while the printed index counts from 0. An unnamed third
    // layout with a title and an untyped placeholder reads "2: Lay-out 3 (titel, tekst)".
    if (name.empty()) name = "Lay-out " + std::to_string(index + 1);
    std::vector<std::string> kinds;
    // The piece only points into "text", which must outlive the loop. Each FindAndConsume moves it
    // past the match, and that is what ends the loop.
    re2::StringPiece input(text);
    std::string attributes;
    while (RE2::FindAndConsume(&input, placeholder, &attributes)) {
        std::string type;
        if (!RE2::PartialMatch(attributes, placeholderType, &type)) type = "body";
        // Date, footer, slide number and header placeholders are left out of the list.
        if (type == "dt" || type == "ftr" || type == "sldNum" || type == "hdr") continue;
        const auto found = kindNames.find(type);
        kinds.push_back(found == kindNames.end() ? type : found->second);
    }
    std::string line = std::to_string(index) + ": " + name;
    if (!kinds.empty()) {
        line += " (";
        for (std::size_t k = 0; k < kinds.size(); ++k) line += (k ? ", " : "") + kinds[k];
        line += ")";
    }
    return line;
}

std::optional<std::string> SlideRenderer::layoutSummary(std::string_view bytes)
{
    auto package = ZipPackage::init(bytes);
    if (!package) return std::nullopt;
    static const RE2 layoutPart(R"(^ppt/slideLayouts/slideLayout\d+\.xml$)");
    std::vector<std::string> names;
    for (const auto& name : package->names())
        if (RE2::FullMatch(name, layoutPart)) names.push_back(name);
    // Gives none both for bytes that do not open as a package and for a package without layout
    // parts, so a returned summary names at least one layout.
    if (names.empty()) return std::nullopt;
    // Sorting must come before the numbering, because a layout's place in this list becomes the
    // index printed before its name.
    std::ranges::stable_sort(names, layoutNumberOrder);
    std::string lines;
    for (std::size_t i = 0; i < names.size(); ++i)
        lines += (i ? "; " : "") + layoutLine(i, names[i], package->entries(), layoutKindNames());
    return "Lay-outs (python-pptx prs.slide_layouts[index]): " + lines;
}

} // namespace ToolsOffice
