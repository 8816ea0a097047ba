#include "ToolsDocuments/SpreadsheetReader.h"

#include "ToolsDocuments/BIFFReader.h"
#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ToolsDocuments::SpreadsheetReader {

namespace {

// strtod's syntax in the C locale, whatever the process locale is. Plain decimal numbers, nearly
// every value of a sheet, take from_chars, which rounds the same way without a copy.
std::optional<double> parseNumber(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::nullopt;
    std::size_t end = text.find_last_not_of(" \t");
    text = text.substr(begin, end - begin + 1);
    if (text.find_first_not_of("0123456789.-eE") == std::string_view::npos) {
        double value = 0;
        auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && stop == text.data() + text.size()) return value;
    }
    std::string trimmed(text);
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* stop = nullptr;
    double value = strtod_l(trimmed.c_str(), &stop, cLocale);
    if (stop != trimmed.c_str() + trimmed.size()) return std::nullopt;
    return value;
}

// The first attribute with that local name, without a copy.
std::optional<std::string_view> attributeView(pugi::xml_node element, std::string_view name)
{
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute())
        if (localName(attribute) == name) return std::string_view(attribute.value());
    return std::nullopt;
}

// A value element's text; the usual single text child is read in place.
std::string_view valueText(pugi::xml_node v, std::string& storage)
{
    pugi::xml_node child = v.first_child();
    if (!child) return {};
    if (!child.next_sibling() && (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)) return child.value();
    storage = elementText(v);
    return storage;
}

std::string itemText(pugi::xml_node element)
{
    if (pugi::xml_node t = firstChild(element, "t")) return elementText(t);
    std::string text;
    for (pugi::xml_node run : children(element, "r"))
        if (pugi::xml_node t = firstChild(run, "t")) text += elementText(t);
    return text;
}

std::vector<std::string> readSharedStrings(const ZipArchive& archive)
{
    std::vector<std::string> table;
    auto parsed = readXMLPart(archive, "xl/sharedStrings.xml");
    if (!parsed || !*parsed) return table;
    pugi::xml_node root = rootElement(***parsed);
    if (!root) return table;
    for (pugi::xml_node item : children(root, "si")) table.push_back(itemText(item));
    return table;
}

std::optional<Cell> makeCell(std::string_view type, std::optional<std::string_view> value, pugi::xml_node cell,
                             const std::vector<std::string>& sharedStrings)
{
    if (type == "inlineStr") {
        pugi::xml_node is = firstChild(cell, "is");
        if (!is) return std::nullopt;
        return Cell::string(itemText(is));
    }
    if (!value) return std::nullopt;
    if (type == "s") {
        std::int64_t index = 0;
        if (!TextTools::parseInteger(*value, index) || index < 0 || index >= static_cast<std::int64_t>(sharedStrings.size()))
            return std::nullopt;
        return Cell::string(sharedStrings[static_cast<std::size_t>(index)]);
    }
    if (type == "str" || type == "d") return Cell::string(std::string(*value));
    if (type == "b") return Cell::boolean(*value == "1" || TextTools::lowercased(*value) == "true");
    if (type == "e") return Cell::error(errorCode(*value));
    auto number = parseNumber(*value);
    if (!number) return std::nullopt;
    return Cell::number(*number);
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> parseCellReference(std::string_view text)
{
    std::int64_t column = 0;
    std::string digits;
    for (char c : text) {
        if (c == '$') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z' && digits.empty()) {
            if (column > (std::numeric_limits<std::int64_t>::max() - 26) / 26) return std::nullopt;
            column = column * 26 + (c - 'A' + 1);
        } else if (c >= '0' && c <= '9') {
            digits.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    std::int64_t row = 0;
    if (column < 1 || digits.empty() || !TextTools::parseInteger(digits, row) || row < 1) return std::nullopt;
    return std::pair{row - 1, column - 1};
}

std::optional<CellRange> parseRange(std::string_view text)
{
    std::vector<std::string> pieces;
    for (std::string& piece : TextTools::split(text, ':'))
        if (!piece.empty()) pieces.push_back(std::move(piece));
    if (pieces.empty()) return std::nullopt;
    auto first = parseCellReference(pieces[0]);
    if (!first) return std::nullopt;
    auto second = pieces.size() > 1 ? parseCellReference(pieces[1]) : std::nullopt;
    if (!second) return CellRange{first->first, first->second, first->first, first->second};
    return CellRange{std::min(first->first, second->first), std::min(first->second, second->second),
                     std::max(first->first, second->first), std::max(first->second, second->second)};
}

std::expected<void, ReaderError> readSheetXML(std::string_view data, const std::vector<std::string>& sharedStrings, Sheet& sheet)
{
    auto document = parseXML(data);
    if (!document) return std::unexpected(ReaderError(document.error()));
    pugi::xml_node root = rootElement(**document);
    if (!root) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("XML zonder hoofdelement")));
    if (pugi::xml_node dimension = firstChild(root, "dimension"))
        if (auto ref = attributeValue(dimension, "ref"); ref && !ref->empty()) sheet.range = parseRange(*ref);
    std::int64_t runningRow = 0;
    std::int64_t rowElements = 0;
    std::string storage;
    pugi::xml_node sheetData = firstChild(root, "sheetData");
    for (pugi::xml_node row = sheetData ? sheetData.first_child() : pugi::xml_node(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element || localName(row) != "row") continue;
        if (rowElements++ >= maxRowElements) break;
        std::int64_t rowIndex = runningRow;
        std::int64_t number = 0;
        if (auto r = attributeView(row, "r"); r && TextTools::parseInteger(*r, number))
            rowIndex = number > std::numeric_limits<std::int64_t>::min() ? number - 1 : number;
        runningRow = rowIndex < std::numeric_limits<std::int64_t>::max() ? rowIndex + 1 : rowIndex;
        std::int64_t runningColumn = 0;
        for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
            if (cell.type() != pugi::node_element || localName(cell) != "c") continue;
            std::int64_t cellRow = rowIndex, cellColumn = runningColumn;
            if (auto r = attributeView(cell, "r"))
                if (auto position = parseCellReference(*r)) std::tie(cellRow, cellColumn) = *position;
            runningColumn = cellColumn + 1;
            const std::string_view type = attributeView(cell, "t").value_or("n");
            std::optional<std::string_view> value;
            if (pugi::xml_node v = firstChild(cell, "v")) value = valueText(v, storage);
            if (auto made = makeCell(type, value, cell, sharedStrings)) sheet.setCell(cellRow, cellColumn, std::move(*made));
        }
    }
    if (!sheet.range) sheet.range = sheet.occupiedRange();
    else if (*sheet.range == CellRange{} && !sheet.cell(0, 0)) sheet.range = sheet.occupiedRange();
    else if (*sheet.range == CellRange{}) {
        // Writers that never track the extent leave "A1" on a full sheet: the cells decide.
        if (const auto occupied = sheet.occupiedRange())
            sheet.range = CellRange{0, 0, std::max<std::int64_t>(0, occupied->endRow), std::max<std::int64_t>(0, occupied->endColumn)};
    }
    if (!sheet.range) return {};
    if (sheet.range->endColumn - sheet.range->startColumn > 16'384 || sheet.range->endRow < sheet.range->startRow)
        sheet.range = sheet.occupiedRange();
    return {};
}

std::expected<std::vector<Sheet>, ReaderError> readXLSX(const ZipArchive& archive)
{
    auto parsed = readXMLPart(archive, "xl/workbook.xml");
    if (!parsed)
        return std::unexpected(ReaderError(LocalDocumentError{
            "Deze Excel-werkmap kan niet worden geopend: xl/workbook.xml ontbreekt.", LocalDocumentError::Code::unreadable}));
    if (!*parsed) return std::unexpected((*parsed).error());
    pugi::xml_node root = rootElement(***parsed);
    if (!root) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("XML zonder hoofdelement")));
    const auto relationships = relationshipTargets(archive, "xl/workbook.xml");
    const auto sharedStrings = readSharedStrings(archive);
    std::vector<Sheet> sheets;
    for (pugi::xml_node element : children(firstChild(root, "sheets"), "sheet")) {
        Sheet sheet;
        sheet.name = attributeValue(element, "name").value_or("Blad" + std::to_string(sheets.size() + 1));
        if (auto id = attributeValue(element, "id", "r"))
            if (auto target = relationships.find(*id); target != relationships.end())
                if (auto bytes = archive.read(target->second)) {
                    if (!*bytes) return std::unexpected(ReaderError((*bytes).error()));
                    if (auto read = readSheetXML(**bytes, sharedStrings, sheet); !read) return std::unexpected(read.error());
                }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

std::expected<std::vector<Sheet>, ReaderError> readWorkbook(const std::string& data)
{
    if (ZipArchive::looksLikeZip(data)) {
        auto archive = ZipArchive::open(data);
        if (!archive) return std::unexpected(ReaderError(archive.error()));
        return readXLSX(*archive);
    }
    if (CompoundFile::looksLikeCompoundFile(data)) {
        auto file = CompoundFile::open(data);
        if (!file) return std::unexpected(ReaderError(file.error()));
        auto sheets = BIFFReader::readWorkbook(*file);
        if (!sheets) return std::unexpected(ReaderError(sheets.error()));
        return std::move(*sheets);
    }
    return std::unexpected(ReaderError(LocalDocumentError{"Deze Excel-werkmap kan niet worden geopend: onbekend bestandsformaat.",
                                                          LocalDocumentError::Code::unreadable}));
}

} // namespace ToolsDocuments::SpreadsheetReader
