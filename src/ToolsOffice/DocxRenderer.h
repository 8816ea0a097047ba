// The layout of a Word document into PDF pages without an Office suite.

#pragma once

#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/PDFComposer.h"
#include "ToolsOffice/ZipPackage.h"

#include <pugixml.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ToolsOffice {

// Lays a Word document out into PDF pages without an Office suite.
class DocxRenderer {
public:
    struct Style {
        std::optional<int> outline;
        std::optional<double> size;
        std::optional<bool> bold;
        std::optional<std::string> color;
        std::optional<std::string> basedOn;
        std::string name;
    };
    struct Level {
        std::string format = "bullet";
        std::string text = "\xE2\x80\xA2";
        std::int64_t start = 1;
    };
    struct Output {
        std::string pdf;
        std::vector<std::string> warnings;
    };
    using Failure = std::variant<ZipPackage::ZipError, ToolsOfficeError>;

    static std::expected<DocxRenderer, Failure> init(std::string_view bytes);
    std::expected<Output, ToolsOfficeError> render();
    // Each text once, where it was first raised, and at most the first 20.
    static std::vector<std::string> uniqueWarnings(const std::vector<std::string>& warnings);

    static bool isOn(pugi::xml_node element);
    std::optional<int> headingLevel(const std::string& styleId) const;
    std::string listMarker(const std::string& numberingId, int level);
    static std::string listNumberText(std::int64_t number, std::string_view format);
    // The stop of one "tab" element, at most the text width from the margin; none without a readable "pos".
    std::optional<TabStop> tabStop(pugi::xml_node tab) const;
    std::vector<TabStop> tabStops(pugi::xml_node tabs) const;
    static std::string mathText(pugi::xml_node element, int depth = 0);
    static bool isLettersAndDigits(std::string_view text);
    static double headingSize(int level);
    // The widths in twips of the "gridCol" elements that have a readable "w".
    static std::vector<double> gridColumnWidths(const std::vector<pugi::xml_node>& gridColumns);
    // The running column count after the "tc" element: the count plus the cell's span.
    static int cellSpan(int runningCount, pugi::xml_node cell);
    // For each "tr" element, the sum of its cells' spans.
    static std::vector<int> rowColumnCounts(const std::vector<pugi::xml_node>& rows);
    // True when every child of "tblBorders" is "none" or "nil", and for one without children.
    static bool bordersAreNone(pugi::xml_node borders);

    const PDFComposer::Page& page() const { return page_; }
    const AttributedDocument& document() const { return *document_; }
    double defaultSize() const { return defaultSize_; }
    const std::string& defaultFont() const { return defaultFont_; }

private:
    // A page's number as its footer shows it: the number alone, 9 points, bold, grey, in the document's font.
    AttributedDocument::Run pageNumberText(int number) const;
    void loadStyles();
    void loadNumbering();
    void loadRelationships();
    void renderBlocks(pugi::xml_node parent, const TextBlock* cell);
    void renderParagraph(pugi::xml_node paragraph, const TextBlock* cell);
    void renderInlines(pugi::xml_node parent, const AttributedDocument::RunStyle& base, const ParagraphStyle& paragraph,
                       const TextBlock* cell, const std::optional<std::string>& link);
    void renderRun(pugi::xml_node run, const AttributedDocument::RunStyle& base, const ParagraphStyle& paragraph,
                   const std::optional<std::string>& link);
    void renderDrawing(pugi::xml_node drawing, const ParagraphStyle& paragraph);
    void renderTable(pugi::xml_node table);
    bool hasPageNumberFooter() const;

    ZipPackage package_;
    std::map<std::string, Style> styles_;
    std::map<std::string, std::map<int, Level>> numbering_;
    std::map<std::string, std::map<int, std::int64_t>> counters_;
    std::map<std::string, std::string> images_;
    std::map<std::string, std::string> links_;
    double defaultSize_ = 11;
    std::string defaultFont_ = "Helvetica";
    std::shared_ptr<AttributedDocument> document_ = std::make_shared<AttributedDocument>();
    PDFComposer::Page page_;
    bool inFieldInstruction_ = false;
    int tables_ = 0;
    // Nesting of containers walked so far; hostile files nest deeper than any real document.
    int depth_ = 0;

public:
    static constexpr int maximumDepth = 64;
};

} // namespace ToolsOffice
