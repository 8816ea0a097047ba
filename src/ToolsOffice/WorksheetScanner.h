// The one-pass reader of a worksheet part's cell elements.

#pragma once

#include "ToolsOffice/FormulaEvaluator.h"

#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// One cell element of a worksheet as the document reader would see it.
struct ScannedCell {
    std::string_view reference; // the r attribute
    std::string_view type;      // the t attribute
    std::string_view style;     // the s attribute
    FormulaCell content;        // as readCellValue reads the element
    bool hasValue = false;      // a v child exists
};

// Reads the cell elements of a worksheet part in one pass over its text, without building a
// document. It handles the XML that sheet writers produce; for anything else (a document type,
// CDATA, namespaces declared below the root, markup inside values, malformed tags) it returns false
// before or while visiting, and the caller reads the part with the document parser instead.
class WorksheetScanner {
public:
    WorksheetScanner(std::string_view xml, const std::vector<std::string>& sharedStrings) : xml_(xml), sharedStrings_(sharedStrings) {}
    // The visitor returns false to stop; the scan then returns false too. It may take the cell's value.
    template <typename Visitor>
    bool scan(Visitor&& visit)
    {
        return scanCells([](void* context, ScannedCell& cell) { return (*static_cast<std::remove_reference_t<Visitor>*>(context))(cell); }, &visit);
    }

private:
    // Called once per cell, without the cost of a type-erased callable.
    bool scanCells(bool (*visit)(void*, ScannedCell&), void* context);

    std::string_view xml_;
    const std::vector<std::string>& sharedStrings_;
};

} // namespace ToolsOffice
