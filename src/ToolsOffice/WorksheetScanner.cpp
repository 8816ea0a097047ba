// Reading a worksheet part's cell elements in one pass over its text.

#include "ToolsOffice/WorksheetScanner.h"

#include "ToolsOffice/FormulaParser.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <charconv>
#include <map>

namespace ToolsOffice {

namespace {

// Exactly the four characters XML counts as white space. The standard library's test accepts more
// and depends on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends one code point as one to four bytes. The euro sign, 0x20AC, takes the three-byte branch
// and gives E2 82 AC. There is no range check here: decode rejects surrogates and values above
// 0x10FFFF before calling.
void appendUTF8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Text or attribute value with the document parser's rules: the five entities and character
// references, line ends folded to line feeds, and in attributes tabs and line ends as spaces.
// False for a reference it would leave undecoded.
bool decode(std::string_view raw, bool attribute, std::string& out)
{
    // The common case has nothing to decode and is copied in one go; the slower loop runs only
    // once a character that needs work is found.
    bool plain = true;
    for (const char c : raw)
        if (c == '&' || c == '\r' || (attribute && (c == '\n' || c == '\t'))) {
            plain = false;
            break;
        }
    if (plain) {
        out.assign(raw);
        return true;
    }
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            // A carriage return with its line feed counts as one line end, so the line feed is
            // skipped.
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out += attribute ? ' ' : '\n';
        } else if (attribute && (c == '\n' || c == '\t')) {
            out += ' ';
        } else if (c == '&') {
            const auto end = raw.find(';', i);
            // On failure the output may already hold part of the text, so a caller must not use it
            // after a false result.
            if (end == std::string_view::npos) return false;
            const std::string_view entity = raw.substr(i + 1, end - i - 1);
            if (entity == "amp") out += '&';
            else if (entity == "lt") out += '<';
            else if (entity == "gt") out += '>';
            else if (entity == "quot") out += '"';
            else if (entity == "apos") out += '\'';
            else if (entity.size() > 1 && entity[0] == '#') {
                // Both "&#x20AC;" and "&#8364;" give the euro sign. Only a lower-case "x" marks
                // hexadecimal, as in XML itself.
                const bool hex = entity[1] == 'x';
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                std::uint32_t code = 0;
                const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                // The digits must be used up to the last one, which turns away "&#12a;" and
                // numbers that overflow. Zero, surrogates and values beyond Unicode are not
                // characters XML allows.
                if (digits.empty() || error != std::errc{} || at != digits.data() + digits.size() || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
                appendUTF8(out, code);
            } else {
                return false;
            }
            // Continues after the semicolon, so decoded output is never decoded again: "&amp;lt;"
            // gives the text "&lt;" and not "<".
            i = end;
        } else {
            out += c;
        }
    }
    return true;
}

// Sheet XML has short distances between markup characters: a plain loop beats a library call.
std::size_t findChar(std::string_view text, char wanted, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == wanted) return i;
    return std::string_view::npos;
}

// Gives "c" for "x:c", and the whole name when there is no colon.
std::string_view localName(std::string_view qualified)
{
    const auto colon = findChar(qualified, ':', 0);
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Gives "x" for "x:c" and an empty view when there is no colon. The empty prefix is also the key
// under which scanCells stores the default namespace, so unprefixed names need no separate case.
std::string_view prefixOf(std::string_view qualified)
{
    const auto colon = findChar(qualified, ':', 0);
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

// Names as the document parser takes them: a letter, "_", ":" or a non-ASCII byte first, then
// also digits, "-" and ".".
bool isNameStart(char c)
{
    // Any byte from 0x80 up is accepted without decoding the sequence it belongs to, so non-ASCII
    // names pass whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool isName(std::string_view name)
{
    if (name.empty() || !isNameStart(name.front())) return false;
    for (const char c : name)
        if (!isNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    return true;
}

// Empty text counts as blank, which lets two neighbouring tags outside the root pass.
bool isBlank(std::string_view text)
{
    for (const char c : text)
        if (!isSpace(c)) return false;
    return true;
}

// Both views point into the sheet text, and the value is still undecoded. Decoding waits until an
// attribute turns out to be needed, so the others cost no copy.
struct Attribute {
    std::string_view name;
    std::string_view raw;
};

} // namespace

// Walks the text once, keeps a stack of open elements and calls visit for each cell, at its end
// tag or at once when it is self-closing. False means that the text holds something this scanner
// leaves to the document parser, or that visit asked to stop. Cells before that point have already
// been passed to visit, so a false result can follow a partial run.
bool WorksheetScanner::scanCells(bool (*visit)(void*, ScannedCell&), void* context)
{
    const std::string_view xml = xml_;
    // XML has no NUL character; the document parser stops at one.
    if (xml.find('\0') != std::string_view::npos) return false;
    std::map<std::string, std::string, std::less<>> namespaces; // prefix → URI, declared on the root
    std::vector<std::string_view> open;                          // qualified names of the open elements
    std::vector<Attribute> attributes;
    bool rootSeen = false;

    // The cell being read.
    bool inCell = false;
    // The stack size just before the cell is pushed. The end tag that brings the stack back to
    // this size closes the cell.
    std::size_t cellDepth = 0;
    // Declared outside the loop and cleared for each cell, so their memory is reused across the
    // sheet.
    std::string reference, type, style, formula, value, inlineText, decoded;
    bool hasFormula = false, hasValue = false;

    // A list, because a root may bind the same namespace both as default and to a prefix.
    std::vector<std::string> mainPrefixes; // the prefixes bound to the worksheet namespace
    auto inMain = [&mainPrefixes](std::string_view qualified) {
        const std::string_view prefix = prefixOf(qualified);
        for (const std::string& candidate : mainPrefixes)
            if (candidate == prefix) return true;
        return false;
    };
    // The text directly inside an element up to its end tag; false when other markup comes first.
    auto elementText = [&](std::size_t& at, std::string_view qualified, std::string& out) {
        // Starts just after a start tag and leaves the position just after the matching end tag.
        // The caller therefore never pushes the element on the stack, and the main loop never sees
        // its end tag.
        const auto lt = findChar(xml, '<', at);
        if (lt == std::string_view::npos) return false;
        // The first comparison must succeed before the second runs, as it proves that the position
        // two further on still lies within the text. A longer name with the same beginning fails
        // below, where ">" is expected.
        if (xml.compare(lt, 2, "</") != 0 || xml.compare(lt + 2, qualified.size(), qualified) != 0) return false;
        std::size_t close = lt + 2 + qualified.size();
        while (close < xml.size() && isSpace(xml[close])) ++close;
        if (close >= xml.size() || xml[close] != '>') return false;
        if (!decode(xml.substr(at, lt - at), false, out)) return false;
        at = close + 1;
        return true;
    };

    std::size_t at = 0;
    while (at < xml.size()) {
        const auto lt = findChar(xml, '<', at);
        // Text outside the root element is left to the document parser.
        if (open.empty() && !isBlank(xml.substr(at, (lt == std::string_view::npos ? xml.size() : lt) - at))) return false;
        if (lt == std::string_view::npos) break;
        at = lt;
        // A "<" at the very end gets a NUL here. It then falls through to the start tag branch,
        // where its empty name is refused.
        const char next = at + 1 < xml.size() ? xml[at + 1] : '\0';
        if (next == '!' && xml.compare(at, 4, "<!--") == 0) {
            const auto end = xml.find("-->", at + 4);
            if (end == std::string_view::npos) return false;
            at = end + 3;
            continue;
        }
        if (next == '?') {
            // A declaration is taken only where it belongs: at the very start.
            if (at != 0 && xml.compare(at, 5, "<?xml") == 0) return false;
            const auto end = xml.find("?>", at + 2);
            if (end == std::string_view::npos) return false;
            at = end + 2;
            continue;
        }
        if (next == '!') return false; // a document type or CDATA
        if (next == '/') {
            std::size_t end = at + 2;
            while (end < xml.size() && !isSpace(xml[end]) && xml[end] != '>') ++end;
            const std::string_view name = xml.substr(at + 2, end - at - 2);
            if (!isName(name)) return false;
            while (end < xml.size() && isSpace(xml[end])) ++end;
            // An end tag must match the innermost open element, so crossed or surplus end tags
            // stop the scan.
            if (end >= xml.size() || xml[end] != '>' || open.empty() || open.back() != name) return false;
            open.pop_back();
            at = end + 1;
            // Runs after the pop, so the sizes are equal only for the cell's own end tag. With
            // worksheet, sheetData and row open, the cell depth is 3: closing a child leaves 4,
            // closing the cell leaves 3.
            if (inCell && open.size() == cellDepth) {
                inCell = false;
                ScannedCell cell;
                cell.reference = reference;
                cell.type = type;
                cell.style = style;
                cell.hasValue = hasValue;
                // An element without text, such as a self-closing one, leaves the formula unset.
                if (hasFormula && !formula.empty()) cell.content.formula = formula;
                // Reduces the type to one letter for the tests below: a missing type means a
                // number, and longer names such as "str" become "?" and are compared in full.
                const char kind = type.size() == 1 ? type[0] : type.empty() ? 'n' : '?';
                if (type == "inlineStr") {
                    // Comes before the value test, because inline text is gathered from "t"
                    // elements and such a cell usually has no "v". The moved string is cleared
                    // when the next cell starts.
                    cell.content.value = CellValue::text(std::move(inlineText));
                } else if (!hasValue) {
                    cell.content.value = CellValue::null();
                } else if (value.empty()) {
                    // A value element that is present but empty means empty text for a string
                    // result and no value for other types.
                    cell.content.value = type == "str" ? CellValue::text("") : CellValue::null();
                } else if (kind == 's') {
                    std::int64_t index = -1;
                    const auto [end2, error] = std::from_chars(value.data(), value.data() + value.size(), index);
                    // The index must be a whole number within the table: with 10 shared strings, 0
                    // to 9 are valid. Anything else gives empty text and does not stop the scan.
                    const bool valid = error == std::errc{} && end2 == value.data() + value.size() && index >= 0 && static_cast<std::size_t>(index) < sharedStrings_.size();
                    cell.content.value = CellValue::text(valid ? sharedStrings_[static_cast<std::size_t>(index)] : "");
                } else if (kind == 'b') {
                    cell.content.value = CellValue::boolean(value == "1");
                } else if (kind == 'e' || type == "str") {
                    // Error cells keep their code, such as "#DIV/0!", as plain text.
                    cell.content.value = CellValue::text(value);
                } else {
                    double number = 0;
                    // Takes every remaining type, including a missing one. A value that does not
                    // read as a number is kept as text, so it is not lost.
                    cell.content.value = readPosixNumber(value, number) ? CellValue::number(number) : CellValue::text(value);
                }
                if (!visit(context, cell)) return false;
            }
            continue;
        }
        // A start tag and its attributes.
        std::size_t end = at + 1;
        while (end < xml.size() && !isSpace(xml[end]) && xml[end] != '>' && xml[end] != '/') ++end;
        const std::string_view name = xml.substr(at + 1, end - at - 1);
        if (!isName(name)) return false;
        attributes.clear();
        bool selfClosing = false;
        // Reads attributes until the tag closes. Quoted values are skipped as a whole, so a ">" or
        // "/" inside one does not end the tag.
        for (;;) {
            while (end < xml.size() && isSpace(xml[end])) ++end;
            if (end >= xml.size()) return false;
            if (xml[end] == '>') {
                ++end;
                break;
            }
            if (xml[end] == '/') {
                if (end + 1 >= xml.size() || xml[end + 1] != '>') return false;
                selfClosing = true;
                end += 2;
                break;
            }
            std::size_t nameEnd = end;
            while (nameEnd < xml.size() && !isSpace(xml[nameEnd]) && xml[nameEnd] != '=' && xml[nameEnd] != '>' && xml[nameEnd] != '/') ++nameEnd;
            const std::string_view attributeName = xml.substr(end, nameEnd - end);
            std::size_t equals = nameEnd;
            while (equals < xml.size() && isSpace(xml[equals])) ++equals;
            if (!isName(attributeName) || equals >= xml.size() || xml[equals] != '=') return false;
            std::size_t quote = equals + 1;
            while (quote < xml.size() && isSpace(xml[quote])) ++quote;
            if (quote >= xml.size() || (xml[quote] != '"' && xml[quote] != '\'')) return false;
            const auto close = findChar(xml, xml[quote], quote + 1);
            if (close == std::string_view::npos) return false;
            const std::string_view raw = xml.substr(quote + 1, close - quote - 1);
            // XML forbids a bare "<" in an attribute value.
            if (findChar(raw, '<', 0) != std::string_view::npos) return false;
            attributes.push_back({attributeName, raw});
            end = close + 1;
            // White space or the end of the tag must follow the closing quote, so a="1"b="2" is
            // refused.
            if (end < xml.size() && !isSpace(xml[end]) && xml[end] != '>' && xml[end] != '/') return false;
        }
        at = end;
        for (const Attribute& attribute : attributes) {
            // The length and first letter are tested first, so ordinary attributes are passed over
            // without a full comparison.
            if (attribute.name.size() < 5 || attribute.name[0] != 'x' || (attribute.name != "xmlns" && !attribute.name.starts_with("xmlns:"))) continue;
            // The flag is still false while the root's own attributes are handled, so this turns
            // away declarations on deeper elements only. That is what lets one prefix list, made
            // at the root, hold for the whole sheet. Setting the flag earlier would refuse the
            // root itself.
            if (rootSeen) return false;
            if (!decode(attribute.raw, true, decoded)) return false;
            // A prefix declared twice is left to the document parser, which takes the first.
            if (!namespaces.emplace(std::string(attribute.name == "xmlns" ? std::string_view() : attribute.name.substr(6)), decoded).second) return false;
        }
        if (!rootSeen) {
            rootSeen = true;
            for (const auto& [prefix, uri] : namespaces)
                if (uri == spreadsheetNamespace) mainPrefixes.push_back(prefix);
        } else if (open.empty()) {
            return false; // a second root
        }
        const std::string_view local = localName(name);
        const bool single = local.size() == 1;
        // The prefix lookup is skipped for longer names, which cannot be any of the elements read
        // below.
        const bool main = (single || local == "is") && inMain(name);
        if (main && single && local[0] == 'c') {
            if (inCell) return false;
            inCell = true;
            // Taken before the push at the end of the loop, as the end tag test expects.
            cellDepth = open.size();
            reference.clear();
            type.clear();
            style.clear();
            formula.clear();
            value.clear();
            inlineText.clear();
            hasFormula = hasValue = false;
            for (const Attribute& attribute : attributes) {
                // Only the unprefixed names "r", "t" and "s" are kept; other attributes of the
                // cell are ignored.
                std::string* target = attribute.name == "r" ? &reference : attribute.name == "t" ? &type : attribute.name == "s" ? &style : nullptr;
                if (target && !decode(attribute.raw, true, *target)) return false;
            }
            if (selfClosing) {
                // An empty cell: no value, no formula.
                ScannedCell cell;
                cell.reference = reference;
                cell.type = type;
                cell.style = style;
                cell.content.value = type == "inlineStr" ? CellValue::text("") : CellValue::null();
                // No end tag will follow, so the state is reset here, and the loop continues
                // without pushing the element.
                inCell = false;
                if (!visit(context, cell)) return false;
                continue;
            }
        } else if (inCell && main && single && (local[0] == 'v' || local[0] == 'f') && open.size() == cellDepth + 1) {
            std::string& target = local[0] == 'v' ? value : formula;
            bool& flag = local[0] == 'v' ? hasValue : hasFormula;
            // Only the first such child counts.
            if (!flag) {
                // Set even for a self-closing element, so <v/> counts as a value that is present
                // but empty. A later element of the same name falls through and is pushed like any
                // other.
                flag = true;
                if (!selfClosing && !elementText(at, name, target)) return false;
                continue;
            }
        } else if (inCell && main && single && local[0] == 't') {
            if (!selfClosing) {
                if (!elementText(at, name, decoded)) return false;
                // Text is appended because rich text is split into runs: two runs holding "ab" and
                // "cd" give "abcd". There is no depth test, as a run places its "t" deeper than
                // plain inline text does.
                inlineText += decoded;
                continue;
            }
        }
        // Reached by elements whose text was not read above. A self-closing one has no end tag to
        // pop it, so it must stay off the stack.
        if (!selfClosing) open.push_back(name);
    }
    // Text without a root element, or cut off before its last end tag, also gives false, even
    // though its cells were visited.
    return rootSeen && open.empty() && !inCell;
}

} // namespace ToolsOffice
