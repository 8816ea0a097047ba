// An XLSX package edited in place, worksheet by worksheet.

#pragma once

#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/ZipPackage.h"

#include <pugixml.hpp>

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsOffice {

inline constexpr std::string_view spreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view officeRelationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct SheetPart {
    std::string name;
    std::string part; // e.g. xl/worksheets/sheet1.xml
};

// An XLSX package edited in place: worksheet documents parsed on demand and kept, so several steps
// can change one document before it is written back.
struct ChartInput;
struct FormatInput;
struct SheetLayoutInput;

class WorkbookPackage {
public:
    static std::expected<WorkbookPackage, ToolsOfficeError> open(ZipPackage package);

    std::expected<pugi::xml_document*, ToolsOfficeError> document(const std::string& part);
    std::expected<SheetPart, ToolsOfficeError> sheet(const std::optional<std::string>& name) const;
    std::vector<std::string> sharedStrings() const;
    std::expected<std::vector<std::pair<std::string, SheetCells>>, ToolsOfficeError> readSheets();

    void markChanged(const std::string& part) { changed_.insert(part); }
    void save();
    // Cached results of every formula the engine computes; other formula cells keep theirs.
    std::expected<void, ToolsOfficeError> recalculate();
    // Fractional formula results get the short number format "0.##".
    std::expected<void, ToolsOfficeError> applyFractionFormat();
    // The format and chart step shared by the writer and the editor: formats and layouts first,
    // reported in one "Opmaak: " line, then one "Grafiek: " line per chart.
    std::expected<std::vector<std::string>, ToolsOfficeError> applyFormatsAndCharts(const std::vector<ChartInput>& charts,
                                                                                    const std::vector<FormatInput>& formats,
                                                                                    const std::vector<SheetLayoutInput>& layouts);
    // Drops the calculation chain and asks the application for a full recalculation on load.
    std::expected<void, ToolsOfficeError> finalizeCalculation();

    const std::vector<SheetPart>& parts() const { return parts_; }
    const ZipPackage& package() const { return package_; }
    void setPart(const std::string& name, std::string bytes) { package_.setEntry(name, std::move(bytes)); }
    void forgetDocuments() { documents_.clear(); }

private:
    ZipPackage package_;
    std::vector<SheetPart> parts_;
    std::map<std::string, std::unique_ptr<pugi::xml_document>> documents_;
    std::set<std::string> changed_;
};

FormulaCell readCellValue(pugi::xml_node cell, const std::vector<std::string>& sharedStrings);
void writeCellValue(pugi::xml_node cell, const std::optional<CellValue>& value, const std::optional<std::string>& formula);
std::expected<pugi::xml_node, ToolsOfficeError> findOrCreateCell(pugi::xml_document& worksheet, std::string_view reference, bool inheritStyle);
// An element in the namespace and with the prefix of `parent`, appended or inserted before `before`.
pugi::xml_node appendSpreadsheetChild(pugi::xml_node parent, std::string_view localName, pugi::xml_node before = {});
// The part's text: the standalone UTF-8 declaration, then the document without added white space.
std::string serializedPart(pugi::xml_document& document);

} // namespace ToolsOffice
