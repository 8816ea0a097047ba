// Landscape, one page wide, for every worksheet without a page set-up of its own, so that
// LibreOffice's PDF of a workbook shows all columns of a sheet on one page width.
#include "ToolsOffice/OfficeProcess.h"

#include "ToolsOffice/ZipPackage.h"

#include <re2/re2.h>

#include <string_view>

namespace ToolsOffice::OfficeProcess {

namespace {

constexpr std::string_view pageSetup = "<pageSetup orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/>";
constexpr std::string_view fitToPage = "<pageSetUpPr fitToPage=\"1\"/>";

// The elements that follow a page set-up in a worksheet, in schema order; the leftmost match of
// the alternation is the earliest of them. A prefix is word characters of every script, as "\w"
// means in ICU (RE2's own "\w" is ASCII only).
const RE2& laterElement()
{
    static const RE2 pattern("(<(?:[\\pL\\pM\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]+:)?(?:headerFooter|rowBreaks|colBreaks|customProperties|cellWatches|ignoredErrors|smartTags|"
                             "drawing|legacyDrawing|legacyDrawingHF|drawingHF|picture|oleObjects|controls|webPublishItems|"
                             "tableParts|extLst)[\\s>/])");
    return pattern;
}

std::optional<std::size_t> matchStart(std::string_view text, const RE2& pattern)
{
    re2::StringPiece match;
    if (!RE2::PartialMatch(text, pattern, &match)) return std::nullopt;
    return static_cast<std::size_t>(match.data() - text.data());
}

void patchSheet(std::string& text)
{
    static const RE2 hasPageSetup("(<pageSetup\\b)");
    if (RE2::PartialMatch(text, hasPageSetup)) return;
    std::optional<std::size_t> position = matchStart(text, laterElement());
    if (!position) {
        const auto closing = text.rfind("</");
        if (closing == std::string::npos) return;
        position = closing;
    }
    text.insert(*position, pageSetup);

    static const RE2 emptyProperties("(<sheetPr\\b[^>]*/>)");
    static const RE2 properties("(<sheetPr\\b)");
    static const RE2 setUpProperties("(<pageSetUpPr\\b)");
    static const RE2 worksheet("(<worksheet\\b[^>]*>)");
    re2::StringPiece match;
    if (RE2::PartialMatch(text, emptyProperties, &match)) {
        const std::size_t start = static_cast<std::size_t>(match.data() - text.data());
        const std::string attributes(match.substr(8, match.size() - 10));
        text.replace(start, match.size(), "<sheetPr" + attributes + ">" + std::string(fitToPage) + "</sheetPr>");
    } else if (RE2::PartialMatch(text, properties)) {
        if (!RE2::PartialMatch(text, setUpProperties)) RE2::GlobalReplace(&text, "</sheetPr>", std::string(fitToPage) + "</sheetPr>");
    } else if (RE2::PartialMatch(text, worksheet, &match)) {
        const std::size_t end = static_cast<std::size_t>(match.data() - text.data()) + match.size();
        text.insert(end, "<sheetPr>" + std::string(fitToPage) + "</sheetPr>");
    }
}

} // namespace

std::string prepareWorkbookForPDF(const std::string& bytes)
{
    auto package = ZipPackage::init(bytes);
    if (!package) return bytes;
    static const RE2 sheetName("^xl/worksheets/sheet\\d+\\.xml$");
    for (const std::string& name : package->names()) {
        if (!RE2::FullMatch(name, sheetName)) continue;
        auto text = lookupPartText(name, package->entries());
        if (!text || text->empty()) continue;
        patchSheet(*text);
        package->setEntry(name, std::move(*text));
    }
    auto written = package->archive();
    return written ? *written : bytes;
}

} // namespace ToolsOffice::OfficeProcess
