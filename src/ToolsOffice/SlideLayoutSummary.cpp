// The slide renderer's summary of a presentation's slide layouts.

#include "ToolsOffice/SlideRenderer.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ToolsOffice {

namespace {

std::string kindName(const std::string& type)
{
    static const std::map<std::string, std::string, std::less<>> names{
        {"title", "titel"}, {"ctrTitle", "titel"}, {"subTitle", "ondertitel"}, {"body", "tekst"},
        {"pic", "afbeelding"}, {"chart", "grafiek"}, {"tbl", "tabel"},          {"obj", "inhoud"}};
    const auto found = names.find(type);
    return found == names.end() ? type : found->second;
}

// The digits of a part name as one number; a run of digits too long to read counts as 0.
std::uint64_t layoutNumber(std::string_view name)
{
    std::string digits;
    for (char c : name)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

} // namespace

std::optional<std::string> SlideRenderer::layoutSummary(std::string_view bytes)
{
    auto package = ZipPackage::read(bytes);
    if (!package) return std::nullopt;
    static const RE2 layoutPart(R"(^ppt/slideLayouts/slideLayout\d+\.xml$)");
    static const RE2 layoutName(R"re(<p:cSld[^>]*\sname="([^"]*)")re");
    static const RE2 placeholder(R"(<p:ph\b([^>]*)/?>)");
    static const RE2 placeholderType(R"re(\stype="([^"]+)")re");
    std::vector<std::string> names;
    for (const auto& name : package->names())
        if (RE2::FullMatch(name, layoutPart)) names.push_back(name);
    if (names.empty()) return std::nullopt;
    std::ranges::stable_sort(names, [](const std::string& a, const std::string& b) { return layoutNumber(a) < layoutNumber(b); });
    std::string lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string text = lookupPartText(names[i], package->entries()).value_or("");
        std::string name;
        if (!RE2::PartialMatch(text, layoutName, &name) || name.empty()) name = "Lay-out " + std::to_string(i + 1);
        std::vector<std::string> kinds;
        re2::StringPiece input(text);
        std::string attributes;
        while (RE2::FindAndConsume(&input, placeholder, &attributes)) {
            std::string type;
            if (!RE2::PartialMatch(attributes, placeholderType, &type)) type = "body";
            if (type == "dt" || type == "ftr" || type == "sldNum" || type == "hdr") continue;
            kinds.push_back(kindName(type));
        }
        std::string line = std::to_string(i) + ": " + name;
        if (!kinds.empty()) {
            line += " (";
            for (std::size_t k = 0; k < kinds.size(); ++k) line += (k ? ", " : "") + kinds[k];
            line += ")";
        }
        lines += (i ? "; " : "") + line;
    }
    return "Lay-outs (python-pptx prs.slide_layouts[index]): " + lines;
}

} // namespace ToolsOffice
