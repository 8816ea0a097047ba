// Runs the formula tokenizer, parser and workbook evaluation over each input: every line becomes a
// formula cell of one sheet, so inputs also build reference chains and cycles. Nothing may crash,
// hang or recurse without bound.
#include "FuzzInputs.h"
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/FormulaParser.h"

#include <sstream>

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        (void)ToolsOffice::tokenizeFormula(bytes);
        ToolsOffice::SheetCells cells;
        std::istringstream lines(bytes);
        std::string line;
        for (int row = 1; std::getline(lines, line) && row <= 200; ++row)
            cells["A" + std::to_string(row)] = ToolsOffice::FormulaCell{ToolsOffice::CellValue::text(line), line};
        cells["B1"] = ToolsOffice::FormulaCell{ToolsOffice::CellValue::text(bytes), bytes};
        const std::vector<std::pair<std::string, ToolsOffice::SheetCells>> sheets{{"Sheet1", cells}, {"Data 2", cells}};
        (void)ToolsOffice::FormulaEvaluator::evaluateAll(sheets);
    });
}
