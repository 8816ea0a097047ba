#pragma once

#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/FormulaParser.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ToolsOffice {

struct FormulaCell {
    CellValue value;
    std::optional<std::string> formula;
};
// Cell names as upper-case A1 names without "$" (B7).
using SheetCells = std::map<std::string, FormulaCell>;

// Computes every formula cell of a workbook once, following references across sheets. A formula
// that fails for any reason (cycles included) has no entry in the result.
class FormulaEvaluator final : public ReferenceSource {
public:
    // Results keyed "Sheet!B7", the sheet spelled as in the input list.
    static std::unordered_map<std::string, CellValue> evaluateAll(const std::vector<std::pair<std::string, SheetCells>>& sheets);

    explicit FormulaEvaluator(const std::vector<std::pair<std::string, SheetCells>>& sheets);
    FormulaResult<CellValue> cellValue(const std::string& sheet, const std::string& cell);
    FormulaResult<Evaluated> evaluateReference(std::string_view token, std::string_view currentSheet) override;
    FormulaResult<std::string> resolveSheetName(std::string_view prefix, std::string_view currentSheet) const;

private:
    void evaluateInDependencyOrder(const std::string& sheet, const std::string& cell);
    std::vector<std::string> formulaDependencies(const std::string& sheet, const std::string& formula) const;

    std::unordered_map<std::string, const SheetCells*> sheets_;
    std::vector<std::string> sheetNames_;
    std::unordered_map<std::string, std::vector<std::string>> formulaCells_; // per sheet, for wide ranges
    std::unordered_map<std::string, CellValue> results_;
    std::unordered_set<std::string> pending_;
    std::unordered_set<std::string> failed_;
    std::unordered_set<std::string> ordered_;
};

} // namespace ToolsOffice
