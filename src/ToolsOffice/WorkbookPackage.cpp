// How an XLSX package's worksheets are opened, edited and written back in place.

#include "ToolsOffice/WorkbookPackage.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/FormulaParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace ToolsOffice {

namespace {

// Opens an XLSX package, hands out its worksheets as XML trees and writes the changed trees back
// into the package. open() lists the sheets from the workbook part; document() parses a part on
// first use and caches it, so later steps see earlier edits before they are saved. An edit reaches
// the package only when its part is in changed_ and save() runs. recalculate() stores formula
// results in the cells, and applyFractionFormat() reads those stored results, so it has to come
// after it to see new values. finalizeCalculation() works on the package bytes and therefore saves
// first.
const std::string spreadsheet(spreadsheetNamespace);

std::string upperASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The whole text has to be a number: "12" and "-3" are accepted, while "", "+5", "12a" and values
// beyond 64 bits give nullopt.
std::optional<std::int64_t> decimalInteger(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A null result means that error has been filled. A part without a root element is not treated as
// an error, which is why callers test document_element() before using it.
std::unique_ptr<pugi::xml_document> parsePart(std::string_view bytes, ToolsOfficeError& error)
{
    auto document = std::make_unique<pugi::xml_document>();
    // White-space-only text is kept, so a string cell holding just spaces survives a round trip.
    // The declaration is kept as a node too, and serializedPart() replaces it.
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration) & ~pugi::parse_doctype;
    const auto result = document->load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!result && result.status != pugi::status_no_document_element) {
        error = ToolsOfficeError{"Ongeldige XML in het document."};
        return nullptr;
    }
    return document;
}

// Drops everything but ASCII letters, so "AB12" and "$AB$12" both give "AB".
std::string columnLettersOf(std::string_view reference)
{
    std::string letters;
    for (char c : reference)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += c;
    return letters;
}

std::int64_t cellColumn(pugi::xml_node cell) { return columnNumber(columnLettersOf(cell.attribute("r").value())); }

} // namespace

pugi::xml_node appendSpreadsheetChild(pugi::xml_node parent, std::string_view localName, pugi::xml_node before)
{
    return insertChild(parent, makeNamespacedElement(localName, parent), before);
}

// Changes the document it is given: the declarations at the top level are replaced by one new one.
// Running it again on the same tree gives the same text, so a cached document can be saved
// repeatedly.
std::string serializedPart(pugi::xml_document& document)
{
    for (pugi::xml_node node = document.first_child(); node;) {
        // The next sibling is fetched first because removing the node would cut the walk short.
        const pugi::xml_node next = node.next_sibling();
        if (node.type() == pugi::node_declaration) document.remove_child(node);
        node = next;
    }
    pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    std::ostringstream out;
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    std::string text = out.str();
    // pugixml writes no line break after a raw declaration; the templates have one.
    if (const auto end = text.find("?>"); end != std::string::npos && text.compare(end + 2, 1, "\n") != 0) text.insert(end + 2, "\n");
    return text;
}

// Takes ownership of the package and moves it into the result only at the end, since the workbook
// bytes and relationships are read from it until then. The workbook tree is local and does not
// enter the document cache.
std::expected<WorkbookPackage, ToolsOfficeError> WorkbookPackage::open(ZipPackage package)
{
    const auto workbookBytes = package.entries().find("xl/workbook.xml");
    if (workbookBytes == package.entries().end()) return std::unexpected(ToolsOfficeError{"Ongeldige Excel-structuur."});
    ToolsOfficeError error;
    const auto workbook = parsePart(workbookBytes->second, error);
    if (!workbook) return std::unexpected(error);
    const pugi::xml_node root = workbook->document_element();
    if (!root) return std::unexpected(ToolsOfficeError{"Ongeldige Excel-structuur."});
    std::map<std::string, std::string> targets;
    // With duplicate relationship ids the first one counts, because emplace does not overwrite.
    for (const Relationship& relationship : readRelationships(package.entries(), "xl/workbook.xml")) targets.emplace(relationship.id, relationship.target);
    WorkbookPackage result;
    for (const pugi::xml_node sheet : descendants(root, "sheet", spreadsheet)) {
        std::string id;
        // The relationship id is recognised by its namespace and not by the customary prefix r. An
        // attribute x:id counts when x is bound to the relationships namespace, while sheetId has
        // no prefix and is skipped.
        for (const pugi::xml_attribute attribute : sheet.attributes()) {
            const std::string_view name = attribute.name();
            const auto colon = name.find(':');
            if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
            const std::string prefix(name.substr(0, colon));
            // The prefix must be bound to the relationships namespace somewhere up the tree.
            for (pugi::xml_node scope = sheet; scope; scope = scope.parent()) {
                const pugi::xml_attribute binding = scope.attribute(("xmlns:" + prefix).c_str());
                // The nearest binding of the prefix decides. The walk stops there even when it
                // names another namespace, because an inner declaration hides the outer ones.
                if (!binding) continue;
                if (binding.value() == officeRelationshipsNamespace) id = attribute.value();
                break;
            }
            if (!id.empty()) break;
        }
        // Falls back to the literal name r:id when no prefixed attribute resolved through a
        // binding.
        if (id.empty()) id = sheet.attribute("r:id").value();
        const auto target = targets.find(id);
        // A sheet whose id has no relationship is still listed, with a path resolved from an empty
        // target. No check is made here that the part exists; document() reports that when the
        // sheet is used.
        const std::string path = resolvePartTarget(target == targets.end() ? std::string() : target->second, "xl/workbook.xml");
        result.parts_.push_back({sheet.attribute("name").value(), path});
    }
    result.package_ = std::move(package);
    return result;
}

// The pointer belongs to the cache and stays valid while other parts are added, until
// forgetDocuments() or the end of the package object. A cached tree does not notice bytes stored
// later through setPart(), and saving that tree as changed overwrites them.
std::expected<pugi::xml_document*, ToolsOfficeError> WorkbookPackage::document(const std::string& part)
{
    if (const auto found = documents_.find(part); found != documents_.end()) return found->second.get();
    const auto bytes = package_.entries().find(part);
    if (bytes == package_.entries().end()) return std::unexpected(ToolsOfficeError{"Werkblad " + part + " ontbreekt."});
    ToolsOfficeError error;
    auto parsed = parsePart(bytes->second, error);
    if (!parsed) return std::unexpected(error);
    pugi::xml_document* result = parsed.get();
    documents_.emplace(part, std::move(parsed));
    return result;
}

// Without a name the first sheet in workbook order is returned. A given name is compared in lower
// case on both sides, and the error lists the existing names so that the caller can choose one.
std::expected<SheetPart, ToolsOfficeError> WorkbookPackage::sheet(const std::optional<std::string>& name) const
{
    if (!name) {
        if (parts_.empty()) return std::unexpected(ToolsOfficeError{"Werkmap bevat geen werkbladen."});
        return parts_.front();
    }
    const std::string wanted = lowercased(*name);
    for (const SheetPart& part : parts_)
        if (lowercased(part.name) == wanted) return part;
    std::string names;
    for (const SheetPart& part : parts_) names += (names.empty() ? "" : ", ") + part.name;
    return std::unexpected(ToolsOfficeError{"Werkblad \"" + *name + "\" bestaat niet (er zijn: " + names + "). Er is geen bestand opgeslagen."});
}

// Cells refer to these strings by position, so each si element adds exactly one entry, even an
// empty one; skipping one would shift all later indexes. A missing or unreadable part gives an
// empty list instead of an error.
std::vector<std::string> WorkbookPackage::sharedStrings() const
{
    std::vector<std::string> strings;
    const auto bytes = package_.entries().find("xl/sharedStrings.xml");
    if (bytes == package_.entries().end()) return strings;
    ToolsOfficeError error;
    const auto document = parsePart(bytes->second, error);
    if (!document || !document->document_element()) return strings;
    for (const pugi::xml_node item : children(document->document_element(), "si", spreadsheet)) {
        std::string text;
        // Rich text spreads one string over several t elements, which are joined. Those directly
        // under rPh hold phonetic hints and would otherwise be mixed into the visible text.
        for (const pugi::xml_node t : descendants(item, "t", spreadsheet))
            if (elementLocalName(t.parent()) != "rPh") text += t.text().get();
        strings.push_back(std::move(text));
    }
    return strings;
}

// The formula and the stored value are read independently, so a formula cell carries its last
// result as well. An f element without text, as in the dependent cells of a shared formula, leaves
// the formula unset.
FormulaCell readCellValue(pugi::xml_node cell, const std::vector<std::string>& sharedStrings)
{
    FormulaCell result;
    const std::string type = cell.attribute("t").value();
    const pugi::xml_node formula = firstChild(cell, "f", spreadsheet);
    if (formula && *formula.text().get()) result.formula = formula.text().get();
    const pugi::xml_node v = firstChild(cell, "v", spreadsheet);
    const std::string text = v ? v.text().get() : "";
    // Inline strings are handled before the test for v, because their text sits under the is
    // element and they would otherwise be read as null.
    if (type == "inlineStr") {
        std::string joined;
        for (const pugi::xml_node t : descendants(cell, "t", spreadsheet)) joined += t.text().get();
        result.value = CellValue::text(std::move(joined));
    } else if (!v) {
        result.value = CellValue::null();
    } else if (text.empty()) {
        // An empty v is an empty string only for type str; for the remaining types it means no
        // value.
        result.value = type == "str" ? CellValue::text("") : CellValue::null();
    } else if (type == "s") {
        const auto index = decimalInteger(text);
        // An index that is malformed, negative or past the end gives an empty string. With 3
        // shared strings, index 2 is the last that resolves and index 3 gives "".
        result.value = CellValue::text(index && *index >= 0 && static_cast<std::size_t>(*index) < sharedStrings.size() ? sharedStrings[static_cast<std::size_t>(*index)] : "");
    } else if (type == "b") {
        result.value = CellValue::boolean(text == "1");
    } else if (type == "str" || type == "e") {
        result.value = CellValue::text(text);
    } else {
        double number = 0;
        // Text that does not parse as a number is kept as text, so the content of the cell is not
        // lost.
        result.value = readPosixNumber(text, number) ? CellValue::number(number) : CellValue::text(text);
    }
    return result;
}

// Reads through document(), so edits that have not been saved yet are included, and afterwards
// each sheet's tree is in the cache.
std::expected<std::vector<std::pair<std::string, SheetCells>>, ToolsOfficeError> WorkbookPackage::readSheets()
{
    const auto strings = sharedStrings();
    std::vector<std::pair<std::string, SheetCells>> sheets;
    for (const SheetPart& part : parts_) {
        pugi::xml_document* document = TRY(this->document(part.part));
        SheetCells cells;
        if (const pugi::xml_node root = document->document_element()) {
            for (const pugi::xml_node cell : descendants(root, "c", spreadsheet))
                cells[upperASCII(cell.attribute("r").value())] = readCellValue(cell, strings);
        }
        sheets.emplace_back(part.name, std::move(cells));
    }
    return sheets;
}

// Replaces the whole content and type of the cell but leaves its other attributes, so reference
// and style survive. No value with a formula leaves an f without a result, and neither of them
// leaves an empty cell. The caller has to mark the part as changed.
void writeCellValue(pugi::xml_node cell, const std::optional<CellValue>& value, const std::optional<std::string>& formula)
{
    while (cell.first_child()) cell.remove_child(cell.first_child());
    // The old type must go first: a number is written without t, and a leftover t="s" would turn
    // it into a shared string index.
    cell.remove_attribute("t");
    // The f element is added before the value because the schema expects f ahead of v.
    if (formula) appendSpreadsheetChild(cell, "f").text().set(formula->c_str());
    if (!value) return;
    switch (value->kind()) {
    case CellValue::Kind::number: appendSpreadsheetChild(cell, "v").text().set(formatCellNumber(value->asNumber()).c_str()); break;
    case CellValue::Kind::string:
        if (formula) {
            cell.append_attribute("t") = "str";
            appendSpreadsheetChild(cell, "v").text().set(value->asText().c_str());
        } else {
            // Plain text is stored in the cell itself, so the shared string table needs no change.
            // The preserve attribute keeps leading and trailing spaces from being dropped by
            // readers.
            cell.append_attribute("t") = "inlineStr";
            pugi::xml_node t = appendSpreadsheetChild(appendSpreadsheetChild(cell, "is"), "t");
            t.append_attribute("xml:space") = "preserve";
            t.text().set(value->asText().c_str());
        }
        break;
    case CellValue::Kind::boolean:
        cell.append_attribute("t") = "b";
        appendSpreadsheetChild(cell, "v").text().set(value->asBoolean() ? "1" : "0");
        break;
    case CellValue::Kind::null: break;
    }
}

// An existing cell is returned with its content and style untouched. Otherwise a cell, and if
// needed its row, is created at the position that keeps rows and columns ascending. inheritStyle
// affects only newly created cells.
std::expected<pugi::xml_node, ToolsOfficeError> findOrCreateCell(pugi::xml_document& worksheet, std::string_view reference, bool inheritStyle)
{
    const CellReference parsed = TRY(parseCellReference(reference));
    const std::string name = cellName(parsed);
    const pugi::xml_node root = worksheet.document_element();
    const pugi::xml_node sheetData = root ? firstChild(root, "sheetData", spreadsheet) : pugi::xml_node{};
    if (!sheetData) return std::unexpected(ToolsOfficeError{"Werkblad zonder gegevens."});
    pugi::xml_node row;
    pugi::xml_node insertBefore;
    for (const pugi::xml_node candidate : children(sheetData, "row", spreadsheet)) {
        const auto number = decimalInteger(candidate.attribute("r").value());
        // Rows without a readable number can be neither the target nor the insertion point.
        if (!number) continue;
        if (*number == parsed.row) {
            row = candidate;
            break;
        }
        // Remembers the first row beyond the target but keeps searching, so a matching row that
        // stands out of order is still found instead of being duplicated. For row 5 among rows 2,
        // 4 and 9 the new row goes before 9.
        if (*number > parsed.row && !insertBefore) insertBefore = candidate;
    }
    if (!row) {
        row = appendSpreadsheetChild(sheetData, "row", insertBefore);
        row.append_attribute("r") = std::to_string(parsed.row).c_str();
    }
    // The spans attribute gives the column range of the row and could become wrong once a cell is
    // added outside it. It is optional, so removing it is enough.
    row.remove_attribute("spans");
    const auto rowCells = children(row, "c", spreadsheet);
    for (const pugi::xml_node cell : rowCells)
        if (upperASCII(cell.attribute("r").value()) == name) return cell;
    std::optional<std::string> style;
    if (inheritStyle) {
        // Walking backwards finds the closest cell to the left in an ordered row. Only that one is
        // consulted: for D5 with cells A5 and B5 it is B5, and when B5 has no style A5 is not
        // tried.
        for (auto it = rowCells.rbegin(); it != rowCells.rend(); ++it) {
            if (cellColumn(*it) < parsed.column) {
                if (const pugi::xml_attribute s = it->attribute("s")) style = s.value();
                break;
            }
        }
        // Next comes the cell directly above, so D5 looks at D4. The limit of row 3 means that a
        // cell in row 2 does not take its style from row 1.
        if (!style && parsed.row >= 3) {
            const std::string above = columnLetters(parsed.column) + std::to_string(parsed.row - 1);
            for (const pugi::xml_node cell : descendants(sheetData, "c", spreadsheet)) {
                if (upperASCII(cell.attribute("r").value()) != above) continue;
                if (const pugi::xml_attribute s = cell.attribute("s")) style = s.value();
                break;
            }
        }
    }
    // A new D goes before F in a row with A, C and F. When no cell lies further right, before
    // stays null and the cell is appended.
    pugi::xml_node before;
    for (const pugi::xml_node cell : rowCells) {
        if (cellColumn(cell) > parsed.column) {
            before = cell;
            break;
        }
    }
    pugi::xml_node cell = appendSpreadsheetChild(row, "c", before);
    cell.append_attribute("r") = name.c_str();
    if (style) cell.append_attribute("s") = style->c_str();
    return cell;
}

// Writes the cached trees of the marked parts and clears the marks. The trees stay cached, so a
// later edit to the same part must be marked again to be written.
void WorkbookPackage::save()
{
    for (const std::string& part : changed_) {
        const auto found = documents_.find(part);
        // A marked part without a cached tree is passed over, so its bytes in the package stay as
        // they are.
        if (found == documents_.end()) continue;
        package_.setEntry(part, serializedPart(*found->second));
    }
    changed_.clear();
}

std::expected<void, ToolsOfficeError> WorkbookPackage::recalculate()
{
    // Values are collected from all sheets before any cell is rewritten, so the evaluator can
    // follow references across sheets.
    const auto sheets = TRY(readSheets());
    const auto results = FormulaEvaluator::evaluateAll(sheets);
    for (const SheetPart& part : parts_) {
        pugi::xml_document* document = TRY(this->document(part.part));
        const pugi::xml_node root = document->document_element();
        if (!root) continue;
        bool rewritten = false;
        for (pugi::xml_node cell : descendants(root, "c", spreadsheet)) {
            const pugi::xml_node formula = firstChild(cell, "f", spreadsheet);
            if (!formula || !*formula.text().get()) continue;
            // Results are looked up by sheet name and upper-case reference, such as Blad1!B2. A
            // formula without a result keeps its stored value.
            const auto result = results.find(part.name + "!" + upperASCII(cell.attribute("r").value()));
            if (result == results.end()) continue;
            // The cell's own f element (shared-formula attributes included) survives the rewrite.
            pugi::xml_document keep;
            // The copy has to be made before writeCellValue(), which deletes all children of the
            // cell, f included. That call writes a bare f, which is then swapped for the copy in
            // the same place, ahead of v.
            keep.append_copy(formula);
            writeCellValue(cell, result->second, std::string(formula.text().get()));
            pugi::xml_node written = firstChild(cell, "f", spreadsheet);
            cell.insert_copy_before(keep.first_child(), written);
            cell.remove_child(written);
            rewritten = true;
        }
        // Only sheets with a rewritten cell are marked, so the other parts keep their exact bytes.
        if (rewritten) changed_.insert(part.part);
    }
    save();
    return {};
}

// Adds one number format and one cell format to the styles, then points the qualifying cells to
// it. Workbooks without a styles part, a root element or a cellXfs list are left unchanged and
// count as success.
std::expected<void, ToolsOfficeError> WorkbookPackage::applyFractionFormat()
{
    const auto bytes = package_.entries().find("xl/styles.xml");
    if (bytes == package_.entries().end()) return {};
    ToolsOfficeError error;
    auto styles = parsePart(bytes->second, error);
    if (!styles) return std::unexpected(error);
    const pugi::xml_node root = styles->document_element();
    if (!root) return {};
    pugi::xml_node cellXfs = firstChild(root, "cellXfs", spreadsheet);
    if (!cellXfs) return {};
    pugi::xml_node numFmts = firstChild(root, "numFmts", spreadsheet);
    // The schema puts numFmts first in the style sheet, so a new one is inserted before the
    // existing children.
    if (!numFmts) numFmts = appendSpreadsheetChild(root, "numFmts", root.first_child());
    // The new id is one above the highest in use and at least 164: existing ids 164 and 170 give
    // 171, and none at all gives 164.
    std::int64_t largest = 163;
    for (const pugi::xml_node format : children(numFmts, "numFmt", spreadsheet))
        if (const auto id = decimalInteger(format.attribute("numFmtId").value())) largest = std::max(largest, *id);
    const std::string id = std::to_string(largest + 1);
    pugi::xml_node format = appendSpreadsheetChild(numFmts, "numFmt");
    format.append_attribute("numFmtId") = id.c_str();
    format.append_attribute("formatCode") = "0.##";
    setAttributeValue(numFmts, "count", std::to_string(childElements(numFmts).size()));
    pugi::xml_node xf = appendSpreadsheetChild(cellXfs, "xf");
    for (const auto& [name, value] : {std::pair{"numFmtId", id.c_str()}, std::pair{"fontId", "0"}, std::pair{"fillId", "0"},
                                      std::pair{"borderId", "0"}, std::pair{"xfId", "0"}, std::pair{"applyNumberFormat", "1"}})
        xf.append_attribute(name) = value;
    const std::size_t formats = childElements(cellXfs).size();
    setAttributeValue(cellXfs, "count", std::to_string(formats));
    // Cells refer to a cell format by its zero-based position. With 5 formats present the new one
    // is the sixth, so its cells get s="5". It must therefore stay at the end of the list.
    const std::string index = std::to_string(formats - 1);
    bool used = false;
    for (const SheetPart& part : parts_) {
        pugi::xml_document* document = TRY(this->document(part.part));
        const pugi::xml_node sheetRoot = document->document_element();
        if (!sheetRoot) continue;
        for (pugi::xml_node cell : descendants(sheetRoot, "c", spreadsheet)) {
            // Only formula cells without a type and without a style qualify. A type attribute
            // marks something other than a plain number, and an existing style is not replaced.
            if (!firstChild(cell, "f", spreadsheet) || cell.attribute("t") || cell.attribute("s")) continue;
            const pugi::xml_node v = firstChild(cell, "v", spreadsheet);
            double number = 0;
            // Whole results are skipped: 2.5 gets the format and 3 does not. Without this test 3
            // would be shown with a bare decimal separator.
            if (!v || !readPosixNumber(v.text().get(), number) || !std::isfinite(number) || std::round(number) == number) continue;
            cell.append_attribute("s") = index.c_str();
            changed_.insert(part.part);
            used = true;
        }
    }
    save();
    // The styles were edited in a separate tree and are stored only if a cell refers to the new
    // format; otherwise the styles part stays as it was.
    if (used) package_.setEntry("xl/styles.xml", serializedPart(*styles));
    return {};
}

std::expected<void, ToolsOfficeError> WorkbookPackage::finalizeCalculation()
{
    // Pending edits go into the package first, so the copy below takes the current sheet bytes.
    save();
    const auto& entries = package_.entries();
    if (entries.contains("xl/calcChain.xml")) {
        // The package has no removal: it is rebuilt without the chain, every other part in place.
        ZipPackage rebuilt;
        for (const std::string& name : package_.names())
            if (name != "xl/calcChain.xml") rebuilt.setEntry(name, entries.at(name));
        package_ = std::move(rebuilt);
        // Removes the direct children of a part's root that match and stores the part again. A
        // part that is absent or cannot be parsed is left alone, since its error is not passed on.
        auto detach = [this](const std::string& part, auto&& matches) {
            const auto bytes = package_.entries().find(part);
            if (bytes == package_.entries().end()) return;
            ToolsOfficeError ignored;
            auto document = parsePart(bytes->second, ignored);
            if (!document || !document->document_element()) return;
            for (const pugi::xml_node child : childElements(document->document_element()))
                if (matches(child)) document->document_element().remove_child(child);
            package_.setEntry(part, serializedPart(*document));
        };
        // The relationship and the content type entry both point to the chain and have to
        // disappear with it, or the package would name a part it does not contain. The type is
        // matched on its ending, so the namespace in front of it does not matter. Part names in
        // the content types start with a slash, unlike the entry names in the package.
        detach("xl/_rels/workbook.xml.rels", [](pugi::xml_node child) { return std::string_view(child.attribute("Type").value()).ends_with("/calcChain"); });
        detach("[Content_Types].xml", [](pugi::xml_node child) { return std::string_view(child.attribute("PartName").value()) == "/xl/calcChain.xml"; });
    }
    const auto bytes = package_.entries().find("xl/workbook.xml");
    if (bytes == package_.entries().end()) return {};
    ToolsOfficeError error;
    auto workbook = parsePart(bytes->second, error);
    if (!workbook) return std::unexpected(error);
    const pugi::xml_node root = workbook->document_element();
    if (!root) return {};
    pugi::xml_node calcPr = firstChild(root, "calcPr", spreadsheet);
    if (!calcPr) {
        // These elements come after calcPr in the schema, so a new calcPr goes before the first of
        // them. With definedNames followed by extLst it lands between the two; if none is present
        // it is appended.
        static const std::set<std::string_view> following{"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                                                          "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
        pugi::xml_node before;
        for (const pugi::xml_node child : childElements(root)) {
            if (following.contains(elementLocalName(child))) {
                before = child;
                break;
            }
        }
        calcPr = appendSpreadsheetChild(root, "calcPr", before);
    }
    // An existing calcPr keeps its other attributes. The flag makes the application recompute all
    // formulas on opening, which also covers those that recalculate() had no result for.
    setAttributeValue(calcPr, "fullCalcOnLoad", "1");
    package_.setEntry("xl/workbook.xml", serializedPart(*workbook));
    return {};
}

} // namespace ToolsOffice
