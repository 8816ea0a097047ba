// The evaluator of a workbook's formula cells.

#pragma once

#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/FormulaParser.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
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
    enum class State : unsigned char { open, pending, done, failed };
    // One formula cell; the evaluator's state is kept per slot instead of in sets of "Sheet!B7" keys.
    struct Slot {
        std::size_t sheet;
        const std::string* cell;
        const std::string* formula;
        State state = State::open;
        CellValue value;
    };
    struct Sheet {
        const std::string* name;
        const SheetCells* cells;
        std::unordered_map<std::string_view, std::size_t> formulaSlots;
        std::vector<std::size_t> slots; // for wide ranges
    };

    std::optional<std::size_t> sheetIndex(std::string_view name) const;
    FormulaResult<CellValue> slotValue(std::size_t slot);
    void evaluateInDependencyOrder(std::size_t slot);
    std::vector<std::size_t> formulaDependencies(std::size_t slot) const;

    std::vector<Sheet> sheets_;                          // one per distinct name, the later cells winning
    std::unordered_map<std::string, std::size_t> sheetIndexes_;
    std::vector<std::string> sheetNames_;                // as given, duplicates included
    std::vector<std::string> loweredSheetNames_;
    std::vector<Slot> slots_;
    std::vector<unsigned char> ordered_;
};

} // namespace ToolsOffice
