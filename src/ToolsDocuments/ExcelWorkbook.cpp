#include "ToolsDocuments/SpreadsheetReader.h"

#include "ToolsDocuments/BIFFReader.h"
#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace ToolsDocuments::SpreadsheetReader {

namespace {

// strtod's syntax in the C locale, whatever the process locale is. Plain decimal numbers, nearly
// every value of a sheet, take from_chars, which rounds the same way without a copy.
std::optional<double> parseNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const auto plain = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E'; };
    if (std::all_of(text.begin(), text.end(), plain)) {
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

// A value element's text; the usual single text, kept as the element's value by the parse or as
// its only child, is read in place.
std::string_view valueText(pugi::xml_node v, std::string& storage)
{
    pugi::xml_node child = v.first_child();
    if (!child) return v.value();
    if (*v.value()) {
        storage = elementText(v);
        return storage;
    }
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
    auto bytes = archive.read("xl/sharedStrings.xml");
    if (!bytes || !*bytes) return table;
    auto parsed = parseXMLInPlace(**bytes);
    if (!parsed) return table;
    pugi::xml_node root = rootElement(**parsed);
    if (!root) return table;
    for (pugi::xml_node item : children(root, "si")) table.push_back(itemText(item));
    return table;
}

// `inlineText` is the text of the cell's inline string, none without one.
std::optional<Cell> makeCell(std::string_view type, std::optional<std::string_view> value, std::optional<std::string> inlineText,
                             const std::vector<std::string>& sharedStrings)
{
    if (type == "inlineStr") {
        if (!inlineText) return std::nullopt;
        return Cell::string(std::move(*inlineText));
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

namespace {

// Letters, then digits, nothing else: the usual reference, read without a copy.
std::optional<std::pair<std::int64_t, std::int64_t>> parsePlainCellReference(std::string_view text)
{
    std::int64_t column = 0;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        if (column > (std::numeric_limits<std::int64_t>::max() - 26) / 26) return std::nullopt;
        column = column * 26 + (c - 'A' + 1);
    }
    const std::string_view digits = text.substr(at);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t row = 0;
    if (column < 1 || digits.empty() || !TextTools::parseInteger(digits, row) || row < 1) return std::nullopt;
    return std::pair{row - 1, column - 1};
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> parseCellReference(std::string_view text)
{
    if (std::find(text.begin(), text.end(), '$') == text.end()) return parsePlainCellReference(text);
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

namespace {

// A missing, empty, reversed or too wide range becomes the occupied one.
void fixRange(Sheet& sheet)
{
    if (!sheet.range) sheet.range = sheet.occupiedRange();
    else if (*sheet.range == CellRange{} && !sheet.cell(0, 0)) sheet.range = sheet.occupiedRange();
    else if (*sheet.range == CellRange{}) {
        // Writers that never track the extent leave "A1" on a full sheet: the cells decide.
        if (const auto occupied = sheet.occupiedRange())
            sheet.range = CellRange{0, 0, std::max<std::int64_t>(0, occupied->endRow), std::max<std::int64_t>(0, occupied->endColumn)};
    }
    if (!sheet.range) return;
    if (sheet.range->endColumn - sheet.range->startColumn > 16'384 || sheet.range->endRow < sheet.range->startRow)
        sheet.range = sheet.occupiedRange();
}

// The row's index from its r attribute, else the one after the previous row.
std::int64_t rowNumber(std::optional<std::string_view> r, std::int64_t runningRow)
{
    std::int64_t number = 0;
    if (r && TextTools::parseInteger(*r, number)) return number > std::numeric_limits<std::int64_t>::min() ? number - 1 : number;
    return runningRow;
}

// Reads the usual worksheet part in one pass, without building a tree, exactly as the tree walk
// below reads it. It takes plain markup only: no comments, CDATA, DOCTYPE, processing instructions
// after the declaration, carriage returns, NUL bytes, byte-order marks or declared encodings other
// than UTF-8, no references in the texts and attributes it reads, and markup laid out as writers
// lay it out. On anything else it gives up and the part is parsed as a tree, which then reads it,
// or rejects it, as before.
class SheetScanner {
public:
    SheetScanner(std::string_view text, const std::vector<std::string>& sharedStrings, Sheet& sheet)
        : text_(text), sharedStrings_(sharedStrings), sheet_(sheet)
    {
    }

    bool run()
    {
        for (const char excluded : {'\r', '\0'})
            if (std::memchr(text_.data(), excluded, text_.size())) return false;
        if (text_.starts_with("<?xml ")) {
            const auto end = text_.find("?>");
            if (end == std::string_view::npos) return false;
            std::string declaration(text_.substr(0, end));
            for (char& c : declaration)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const bool otherEncoding =
                declaration.find("encoding") != std::string::npos && declaration.find("utf-8") == std::string::npos;
            if (otherEncoding || declaration.find('<', 1) != std::string::npos) return false;
            at_ = end + 2;
        } else if (!text_.starts_with('<')) {
            return false;
        }
        while (at_ < text_.size()) {
            // Text between tags is mostly empty or short, so the search is a plain loop.
            auto open = at_;
            while (open < text_.size() && text_[open] != '<')
                ++open;
            const auto text = text_.substr(at_, open - at_);
            if (open == text_.size()) open = std::string_view::npos;
            if (names_.empty()) {
                if (text.find_first_not_of(" \t\n") != std::string_view::npos) return false;
            } else if (capture_) {
                if (std::find(text.begin(), text.end(), '&') != text.end()) return false; // a reference to decode
                capture_->append(text);
            }
            if (open == std::string_view::npos) break;
            at_ = open + 1;
            if (at_ >= text_.size()) return false;
            const char next = text_[at_];
            if (next == '!' || next == '?') return false;
            if (next == '/' ? !endTag() : !startTag()) return false;
        }
        return rootSeen_ && names_.empty();
    }

private:
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
    static bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }
    static std::string_view local(std::string_view name)
    {
        const auto colon = name.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == name.size()) return name;
        return name.substr(colon + 1);
    }
    // A reference in a value that is read gives up; elsewhere references only need to be there.
    std::optional<std::string_view> attribute(std::string_view name)
    {
        for (const auto& attribute : attributes_) {
            if (local(attribute.name) != name) continue;
            if (attribute.value.find('&') != std::string_view::npos) gaveUp_ = true;
            return attribute.value;
        }
        return std::nullopt;
    }

    std::optional<std::string_view> name()
    {
        const auto begin = at_;
        if (at_ >= text_.size() || !nameStart(text_[at_])) return std::nullopt;
        while (at_ < text_.size() && nameChar(text_[at_]))
            ++at_;
        return text_.substr(begin, at_ - begin);
    }

    bool endTag()
    {
        ++at_;
        const auto closed = name();
        if (!closed || names_.empty() || *closed != names_.back()) return false;
        while (at_ < text_.size() && isSpace(text_[at_]))
            ++at_;
        if (at_ >= text_.size() || text_[at_] != '>') return false;
        ++at_;
        return close();
    }

    bool startTag()
    {
        const auto opened = name();
        if (!opened) return false;
        attributes_.clear();
        for (;;) {
            if (at_ >= text_.size()) return false;
            const char c = text_[at_];
            if (c == '>' || c == '/') break;
            if (!isSpace(c)) return false;
            while (at_ < text_.size() && isSpace(text_[at_]))
                ++at_;
            if (at_ < text_.size() && (text_[at_] == '>' || text_[at_] == '/')) break;
            const auto attributeName = name();
            if (!attributeName || at_ + 1 >= text_.size() || text_[at_] != '=') return false;
            const char quote = text_[at_ + 1];
            if (quote != '"' && quote != '\'') return false;
            // Values are short: a plain loop beats a library search started per value.
            auto end = at_ + 2;
            for (; end < text_.size() && text_[end] != quote; ++end)
                if (text_[end] == '<' || text_[end] == '\t' || text_[end] == '\n') return false;
            if (end == text_.size()) return false;
            const auto value = text_.substr(at_ + 2, end - at_ - 2);
            attributes_.push_back({*attributeName, value});
            at_ = end + 1;
        }
        const bool empty = text_[at_] == '/';
        if (empty && (at_ + 1 >= text_.size() || text_[at_ + 1] != '>')) return false;
        at_ += empty ? 2 : 1;
        if (names_.empty() && rootSeen_) return false; // a second root
        names_.push_back(*opened);
        if (!open(local(*opened)) || gaveUp_) return false;
        return !empty || close();
    }

    // The element just opened, at depth names_.size(); false gives up.
    bool open(std::string_view name)
    {
        const auto depth = names_.size();
        if (capture_ && depth > captureDepth_) return false; // markup inside a text read whole
        if (depth == 1) {
            rootSeen_ = true;
        } else if (depth == 2 && name == "dimension" && !dimensionSeen_) {
            dimensionSeen_ = true;
            if (auto ref = attribute("ref"); ref && !ref->empty()) sheet_.range = parseRange(*ref);
            // Room for the rows the sheet says it has, up to the rows read at most: no regrowth.
            if (sheet_.range && sheet_.rows.empty())
                sheet_.rows.reserve(static_cast<std::size_t>(
                    std::clamp<std::int64_t>(sheet_.range->endRow - sheet_.range->startRow + 1, 0, maxRowElements)));
        } else if (depth == 2 && name == "sheetData" && !sheetDataSeen_) {
            sheetDataSeen_ = true;
            inSheetData_ = true;
        } else if (inSheetData_ && depth == 3 && name == "row" && rowElements_ < maxRowElements) {
            ++rowElements_;
            inRow_ = true;
            rowIndex_ = rowNumber(attribute("r"), runningRow_);
            runningRow_ = rowIndex_ < std::numeric_limits<std::int64_t>::max() ? rowIndex_ + 1 : rowIndex_;
            runningColumn_ = 0;
        } else if (inSheetData_ && depth == 3 && name == "row") {
            ++rowElements_; // past the limit: read no further rows
        } else if (inRow_ && depth == 4 && name == "c") {
            inCell_ = true;
            cellRow_ = rowIndex_;
            cellColumn_ = runningColumn_;
            if (auto r = attribute("r"))
                if (auto position = parseCellReference(*r)) std::tie(cellRow_, cellColumn_) = *position;
            runningColumn_ = cellColumn_ + 1;
            type_ = std::string(attribute("t").value_or("n"));
            value_.reset();
            inlineT_.reset();
            runs_.reset();
        } else if (inCell_ && depth == 5 && name == "v" && !value_) {
            startCapture(value_.emplace(), depth);
        } else if (inCell_ && depth == 5 && name == "is" && !inIs_ && !runs_) {
            inIs_ = true;
            runs_.emplace();
        } else if (inIs_ && depth == 6 && name == "t" && !inlineT_) {
            startCapture(inlineT_.emplace(), depth);
        } else if (inIs_ && depth == 6 && name == "r") {
            inRun_ = true;
            runTSeen_ = false;
        } else if (inRun_ && depth == 7 && name == "t" && !runTSeen_) {
            runTSeen_ = true;
            startCapture(*runs_, depth);
        }
        return true;
    }

    void startCapture(std::string& into, std::size_t depth)
    {
        capture_ = &into;
        captureDepth_ = depth;
    }

    bool close()
    {
        const auto depth = names_.size();
        const auto name = local(names_.back());
        names_.pop_back();
        if (capture_ && depth == captureDepth_) {
            capture_ = nullptr;
            return true;
        }
        if (depth == 2 && inSheetData_ && name == "sheetData") inSheetData_ = false;
        else if (depth == 3 && inRow_) inRow_ = false;
        else if (depth == 6 && inRun_) inRun_ = false;
        else if (depth == 5 && inIs_) inIs_ = false;
        else if (depth == 4 && inCell_) {
            inCell_ = false;
            std::optional<std::string> inlineText;
            if (type_ == "inlineStr" && runs_) inlineText = inlineT_ ? std::move(*inlineT_) : std::move(*runs_);
            if (auto made = makeCell(type_, value_, std::move(inlineText), sharedStrings_))
                sheet_.setCell(cellRow_, cellColumn_, std::move(*made));
        }
        return true;
    }

    std::string_view text_;
    const std::vector<std::string>& sharedStrings_;
    Sheet& sheet_;
    std::size_t at_ = 0;
    std::vector<std::string_view> names_;
    std::vector<Attribute> attributes_;
    std::string* capture_ = nullptr;
    std::size_t captureDepth_ = 0;
    bool gaveUp_ = false;
    bool rootSeen_ = false;
    bool dimensionSeen_ = false;
    bool sheetDataSeen_ = false;
    bool inSheetData_ = false;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inIs_ = false;
    bool inRun_ = false;
    bool runTSeen_ = false;
    std::int64_t rowElements_ = 0;
    std::int64_t runningRow_ = 0;
    std::int64_t rowIndex_ = 0;
    std::int64_t runningColumn_ = 0;
    std::int64_t cellRow_ = 0;
    std::int64_t cellColumn_ = 0;
    std::string type_;
    std::optional<std::string> value_;
    std::optional<std::string> inlineT_;
    std::optional<std::string> runs_;
};

std::expected<void, ReaderError> readSheetXMLInPlace(std::string& data, const std::vector<std::string>& sharedStrings, Sheet& sheet)
{
    if (sheet.rows.empty()) {
        Sheet scanned{sheet.name, sheet.range, {}};
        if (SheetScanner(data, sharedStrings, scanned).run()) {
            sheet = std::move(scanned);
            fixRange(sheet);
            return {};
        }
    }
    auto document = parseXMLInPlace(data);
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
        const std::int64_t rowIndex = rowNumber(attributeView(row, "r"), runningRow);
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
            std::optional<std::string> inlineText;
            if (type == "inlineStr")
                if (pugi::xml_node is = firstChild(cell, "is")) inlineText = itemText(is);
            if (auto made = makeCell(type, value, std::move(inlineText), sharedStrings))
                sheet.setCell(cellRow, cellColumn, std::move(*made));
        }
    }
    fixRange(sheet);
    return {};
}

} // namespace

std::expected<void, ReaderError> readSheetXML(std::string_view data, const std::vector<std::string>& sharedStrings, Sheet& sheet)
{
    std::string copy(data);
    return readSheetXMLInPlace(copy, sharedStrings, sheet);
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
                    if (auto read = readSheetXMLInPlace(**bytes, sharedStrings, sheet); !read) return std::unexpected(read.error());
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
