// Reading the sheets and cell values of an Excel workbook (XLSX, or legacy XLS).

#include "ToolsDocuments/SpreadsheetReader.h"

#include "ToolsDocuments/BIFFReader.h"
#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <future>
#include <limits>
#include <system_error>
#include <locale.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ToolsDocuments::SpreadsheetReader {

namespace {

// Digits with at most one point inside them, fifteen at most, and an optional minus: the digits
// as an integer are exact, and so is the power of ten, so one division rounds as from_chars does.
// Nearly every number a sheet stores; none for anything else.
std::optional<double> simpleDecimal(std::string_view text)
{
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t at = text.starts_with('-') ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = -1; // digits after the point, none without one
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            if (++digits > 15) return std::nullopt;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0 && digits > 0) {
            fraction = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || fraction == 0) return std::nullopt;
    double value = static_cast<double>(mantissa);
    if (fraction > 0) value /= powers[fraction];
    return text.starts_with('-') ? -value : value;
}

// strtod's syntax in the C locale, whatever the process locale is. Plain decimal numbers, nearly
// every value of a sheet, take from_chars, which rounds the same way without a copy.
std::optional<double> parseNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    if (auto simple = simpleDecimal(text)) return simple;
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
        if (plainName(attribute) == name) return std::string_view(attribute.value());
    return std::nullopt;
}

// A value element's text; the usual single text, kept as the element's value by the parse or as
// its only child, is read in place.
std::string_view valueText(pugi::xml_node v, std::string& storage)
{
    pugi::xml_node child = v.first_child();
    if (!child) return v.value();
    if (*v.value()) {
        storage = text(v);
        return storage;
    }
    if (!child.next_sibling() && (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)) return child.value();
    storage = text(v);
    return storage;
}

// The shared strings, read once into one arena: a cell's index finds its text by two offsets.
struct SharedStrings {
    std::string arena;
    std::vector<std::size_t> ends;

    std::size_t size() const { return ends.size(); }
    std::string_view operator[](std::size_t index) const
    {
        const std::size_t begin = index == 0 ? 0 : ends[index - 1];
        return std::string_view(arena).substr(begin, ends[index] - begin);
    }
    void add(std::string_view text)
    {
        arena.append(text);
        ends.push_back(arena.size());
    }
};

std::string itemText(pugi::xml_node element)
{
    if (pugi::xml_node t = firstChild(element, "t")) return text(t);
    std::string text;
    for (pugi::xml_node run : children(element, "r"))
        if (pugi::xml_node t = firstChild(run, "t")) text += ToolsDocuments::text(t);
    return text;
}

// `inlineText` is the text of the cell's inline string, none without one.
std::optional<Cell> makeCell(std::string_view type, std::optional<std::string_view> value, std::optional<std::string_view> inlineText,
                             const SharedStrings& sharedStrings)
{
    if (type == "inlineStr") {
        if (!inlineText) return std::nullopt;
        return Cell::string(std::string(*inlineText));
    }
    if (!value) return std::nullopt;
    // By the type's first letter: every cell of a sheet passes here.
    const char kind = type.size() == 1 ? type[0] : type == "str" ? 'd' : 'n';
    if (kind == 's') {
        std::int64_t index = 0;
        // Plain digits, as writers write an index, are read in place.
        const bool plainIndex = !value->empty() && value->size() <= 9 &&
                                std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
        if (plainIndex)
            for (char c : *value) index = index * 10 + (c - '0');
        else if (!TextTools::parseInteger(*value, index))
            return std::nullopt;
        if (index < 0 || index >= static_cast<std::int64_t>(sharedStrings.size())) return std::nullopt;
        return Cell::string(std::string(sharedStrings[static_cast<std::size_t>(index)]));
    }
    if (kind == 'd') return Cell::string(std::string(*value));
    if (kind == 'b') return Cell::boolean(*value == "1" || TextTools::lowercased(*value) == "true");
    if (kind == 'e') return Cell::error(errorCode(*value));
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
    // The reference is read upper-cased; beyond ASCII that may change its letters ("ß" becomes "SS").
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        std::string upper;
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
            .toUpper(icu::Locale::getRoot())
            .toUTF8String(upper);
        if (std::any_of(upper.begin(), upper.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return std::nullopt;
        return parseCellReference(upper);
    }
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
        // Writers that never track the extent leave "A1" on a full sheet; kept as declared, the text
        // would show only the first cell of it. "A1" is no extent they track, so the cells decide.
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

// Byte classes looked up, not compared: the scan spends its time on names and attribute values.
struct MarkupBytes {
    enum : std::uint8_t { nameStart = 1, nameChar = 2, space = 4 };
    std::array<std::uint8_t, 256> classes{};
    constexpr MarkupBytes()
    {
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            std::uint8_t bits = 0;
            if (letter) bits |= nameStart | nameChar;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':') bits |= nameChar;
            if (c == ' ' || c == '\t' || c == '\n') bits |= space;
            classes[static_cast<std::size_t>(c)] = bits;
        }
    }
    bool is(char c, std::uint8_t bits) const { return classes[static_cast<unsigned char>(c)] & bits; }
};
constexpr MarkupBytes markupBytes;

// The first byte at or after `from` equal to one of the four, else the text's size. Sixteen bytes
// a step: attribute values and the texts between tags are most of a sheet's bytes.
[[gnu::always_inline]] inline std::size_t findAnyOf(std::string_view text, std::size_t from, char a, char b, char c, char d)
{
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a), wantB = _mm_set1_epi8(b), wantC = _mm_set1_epi8(c), wantD = _mm_set1_epi8(d);
    while (from + 16 <= text.size()) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, wantA), _mm_cmpeq_epi8(chunk, wantB)),
                                          _mm_or_si128(_mm_cmpeq_epi8(chunk, wantC), _mm_cmpeq_epi8(chunk, wantD)));
        if (const int mask = _mm_movemask_epi8(hits)) return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        from += 16;
    }
#endif
    for (; from < text.size(); ++from) {
        const char x = text[from];
        if (x == a || x == b || x == c || x == d) return from;
    }
    return text.size();
}

// Whether the text holds a carriage return or a NUL byte, both looked for in one pass.
bool hasCarriageReturnOrNul(std::string_view text)
{
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i carriageReturn = _mm_set1_epi8('\r'), nul = _mm_setzero_si128();
    for (; at + 64 <= text.size(); at += 64) {
        __m128i hits = _mm_setzero_si128();
        for (std::size_t part = 0; part < 64; part += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + part));
            hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(chunk, carriageReturn), _mm_cmpeq_epi8(chunk, nul)));
        }
        if (_mm_movemask_epi8(hits)) return true;
    }
#endif
    for (; at < text.size(); ++at)
        if (text[at] == '\r' || text[at] == '\0') return true;
    return false;
}

// Names are short: a comparison the compiler unrolls beats a library call per element.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A start tag's attributes, already checked by the scan, looked up by local name only when asked:
// most elements' attributes are never read, and collecting them would cost more than the scan.
class PlainAttributes {
public:
    explicit PlainAttributes(std::string_view markup) : markup_(markup) {}

    // Calls visit(local name, value) for each attribute in turn until it returns true. The scan
    // checked the markup: each attribute is a name, '=' and a quoted value.
    template <class Visit>
    void each(Visit visit) const
    {
        const char* at = markup_.data();
        const char* const end = at + markup_.size();
        for (;;) {
            while (at < end && markupBytes.is(*at, MarkupBytes::space))
                ++at;
            const char* const nameStart = at;
            const char* localStart = at;
            while (at < end && *at != '=') {
                if (*at == ':') localStart = at + 1;
                ++at;
            }
            if (at + 1 >= end) return;
            if (localStart == at) localStart = nameStart; // "a:" is its own local name
            const char quote = at[1];
            const char* const value = at + 2;
            const char* close = value;
            while (close < end && *close != quote)
                ++close;
            if (close == end) return;
            if (visit(std::string_view(localStart, static_cast<std::size_t>(at - localStart)),
                      std::string_view(value, static_cast<std::size_t>(close - value))))
                return;
            at = close + 1;
        }
    }

    // The first attribute with that local name, or none.
    std::optional<std::string_view> find(std::string_view name) const
    {
        std::optional<std::string_view> found;
        each([&](std::string_view local, std::string_view value) {
            if (local == name) found = value;
            return found.has_value();
        });
        return found;
    }

private:
    std::string_view markup_;
};

// One pass over plain markup, without building a tree, for parts whose every element a reader
// takes as it comes. It takes plain markup only: no comments, CDATA, DOCTYPE, processing
// instructions after the declaration, carriage returns, NUL bytes, byte-order marks or declared
// encodings other than UTF-8, and markup laid out as writers lay it out. On anything else it gives
// up and the part is parsed as a tree, which then reads it, or rejects it, as before.
//
// The reader is told of each element opened and closed, with its local name and depth (the root
// is 1), and of each text inside the root; any of its calls returning false gives up.
// After a start tag it may take the element's content and end tag itself (wholeElement).
template <class Reader>
class PlainMarkup {
public:
    PlainMarkup(std::string_view text, Reader& reader) : text_(text), reader_(reader) {}

    bool run()
    {
        if (hasCarriageReturnOrNul(text_)) return false;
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
        const std::size_t size = text_.size();
        while (at_ < size) {
            std::size_t open = at_;
            if (text_[at_] != '<') {
                open = findAnyOf(text_, at_, '<', '<', '<', '<');
                const auto text = text_.substr(at_, open - at_);
                if (names_.empty()) {
                    if (text.find_first_not_of(" \t\n") != std::string_view::npos) return false;
                } else if (!reader_.text(text)) {
                    return false;
                }
                if (open == size) break;
            }
            at_ = open + 1;
            if (at_ >= size) return false;
            const char next = text_[at_];
            if (next == '!' || next == '?') return false;
            if (next == '/' ? !endTag() : !startTag()) return false;
        }
        return rootSeen_ && names_.empty();
    }

private:
    static std::string_view local(std::string_view name)
    {
        const auto colon = name.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == name.size()) return name;
        return name.substr(colon + 1);
    }

    // The helpers below work on a local position, which stays in a register, and store it back
    // once per tag.
    std::string_view name(std::size_t& at) const
    {
        const auto begin = at;
        if (at >= text_.size() || !markupBytes.is(text_[at], MarkupBytes::nameStart)) return {};
        ++at;
        while (at < text_.size() && markupBytes.is(text_[at], MarkupBytes::nameChar))
            ++at;
        return text_.substr(begin, at - begin);
    }

    void skipSpace(std::size_t& at) const
    {
        while (at < text_.size() && markupBytes.is(text_[at], MarkupBytes::space))
            ++at;
    }

    bool endTag()
    {
        std::size_t at = at_ + 1;
        const auto closed = name(at);
        if (closed.empty() || names_.empty() || !sameName(closed, names_.back())) return false;
        skipSpace(at);
        if (at >= text_.size() || text_[at] != '>') return false;
        at_ = at + 1;
        return close();
    }

    bool startTag()
    {
        std::size_t at = at_;
        const auto opened = name(at);
        if (opened.empty()) return false;
        const std::size_t attributesStart = at;
        const std::size_t size = text_.size();
        for (;;) {
            if (at >= size) return false;
            const char c = text_[at];
            if (c == '>' || c == '/') break;
            if (!markupBytes.is(c, MarkupBytes::space)) return false;
            skipSpace(at);
            if (at < size && (text_[at] == '>' || text_[at] == '/')) break;
            const auto attributeName = name(at);
            if (attributeName.empty() || at + 1 >= size || text_[at] != '=') return false;
            const char quote = text_[at + 1];
            if (quote != '"' && quote != '\'') return false;
            // Markup, tabs and newlines in a value give up; the other quote is a plain byte.
            const auto end = findAnyOf(text_, at + 2, quote, '<', '\t', '\n');
            if (end == size || text_[end] != quote) return false;
            at = end + 1;
        }
        const PlainAttributes attributes(text_.substr(attributesStart, at - attributesStart));
        const bool empty = text_[at] == '/';
        if (empty && (at + 1 >= size || text_[at + 1] != '>')) return false;
        at_ = at + (empty ? 2 : 1);
        if (names_.empty() && rootSeen_) return false; // a second root
        names_.push_back(opened);
        rootSeen_ = true;
        if (!reader_.open(local(opened), names_.size(), attributes)) return false;
        if (empty) return close();
        // The reader may take the element's content and end tag in one step.
        if (const std::size_t taken = reader_.wholeElement(opened, names_.size(), text_.substr(at_))) {
            at_ += taken;
            names_.pop_back();
        }
        return true;
    }

    bool close()
    {
        const bool kept = reader_.close(local(names_.back()), names_.size());
        names_.pop_back();
        return kept;
    }

    std::string_view text_;
    Reader& reader_;
    std::size_t at_ = 0;
    std::vector<std::string_view> names_;
    bool rootSeen_ = false;
};

// parseCellReference, with the reference every writer writes (up to three capitals, then a row
// number without a leading zero) read in place.
std::optional<std::pair<std::int64_t, std::int64_t>> cellReference(std::string_view text)
{
    std::size_t at = 0;
    std::int64_t column = 0;
    while (at < text.size() && at < 3 && text[at] >= 'A' && text[at] <= 'Z')
        column = column * 26 + (text[at++] - 'A' + 1);
    const std::size_t digits = text.size() - at;
    if (at == 0 || digits == 0 || digits > 7 || text[at] < '1' || text[at] > '9') return parseCellReference(text);
    std::int64_t row = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return parseCellReference(text);
        row = row * 10 + (text[at] - '0');
    }
    return std::pair{row - 1, column - 1};
}

// Reads the usual worksheet part through PlainMarkup exactly as the tree walk below reads it. No
// references in the texts and attributes it reads: those give up.
class SheetScanner {
public:
    SheetScanner(const SharedStrings& sharedStrings, Sheet& sheet) : sharedStrings_(sharedStrings), sheet_(sheet) {}

    bool run(std::string_view text) { return PlainMarkup<SheetScanner>(text, *this).run(); }

    bool text(std::string_view text)
    {
        if (capture_ == Capture::none) return true;
        if (std::find(text.begin(), text.end(), '&') != text.end()) return false; // a reference to decode
        // Markup inside a captured text gives up, so a capture is one text: values and inline texts
        // are read in place.
        if (capture_ == Capture::value) value_ = text;
        else if (capture_ == Capture::inlineText) inlineT_ = text;
        else runs_.append(text);
        return true;
    }

    // The element just opened, at that depth; false gives up.
    bool open(std::string_view name, std::size_t depth, const PlainAttributes& attributes)
    {
        attributes_ = &attributes;
        if (capture_ != Capture::none && depth > captureDepth_) return false; // markup inside a text read whole
        if (depth == 1) {
        } else if (inRow_ && depth == 4 && sameName(name, "c")) {
            inCell_ = true;
            cellRow_ = rowIndex_;
            cellColumn_ = runningColumn_;
            // Both attributes a cell is read by, in one walk over its attributes.
            std::optional<std::string_view> r, t;
            attributes.each([&](std::string_view local, std::string_view value) {
                if (!r && sameName(local, "r")) r = value;
                else if (!t && sameName(local, "t")) t = value;
                return r && t;
            });
            if ((r && r->find('&') != std::string_view::npos) || (t && t->find('&') != std::string_view::npos)) return false;
            if (r)
                if (auto position = cellReference(*r)) std::tie(cellRow_, cellColumn_) = *position;
            runningColumn_ = cellColumn_ + 1;
            type_ = t.value_or("n");
            value_.reset();
            inlineT_.reset();
            hasRuns_ = false;
        } else if (inCell_ && depth == 5 && sameName(name, "v") && !value_) {
            value_.emplace();
            startCapture(Capture::value, depth);
        } else if (inSheetData_ && depth == 3 && sameName(name, "row") && rowElements_ < maxRowElements) {
            ++rowElements_;
            inRow_ = true;
            rowIndex_ = rowNumber(attribute("r"), runningRow_);
            runningRow_ = rowIndex_ < std::numeric_limits<std::int64_t>::max() ? rowIndex_ + 1 : rowIndex_;
            runningColumn_ = 0;
        } else if (inSheetData_ && depth == 3 && sameName(name, "row")) {
            ++rowElements_; // past the limit: read no further rows
        } else if (depth == 2 && sameName(name, "dimension") && !dimensionSeen_) {
            dimensionSeen_ = true;
            if (auto ref = attribute("ref"); ref && !ref->empty()) sheet_.range = parseRange(*ref);
        } else if (depth == 2 && sameName(name, "sheetData") && !sheetDataSeen_) {
            sheetDataSeen_ = true;
            inSheetData_ = true;
        } else if (inCell_ && depth == 5 && sameName(name, "is") && !inIs_ && !hasRuns_) {
            inIs_ = true;
            hasRuns_ = true;
            runs_.clear();
        } else if (inIs_ && depth == 6 && sameName(name, "t") && !inlineT_) {
            inlineT_.emplace();
            startCapture(Capture::inlineText, depth);
        } else if (inIs_ && depth == 6 && sameName(name, "r")) {
            inRun_ = true;
            runTSeen_ = false;
        } else if (inRun_ && depth == 7 && sameName(name, "t") && !runTSeen_) {
            runTSeen_ = true;
            startCapture(Capture::runs, depth);
        }
        return !gaveUp_;
    }

    bool close(std::string_view name, std::size_t depth)
    {
        if (capture_ != Capture::none && depth == captureDepth_) {
            capture_ = Capture::none;
            return true;
        }
        if (depth == 4 && inCell_) {
            closeCell();
        } else if (depth == 3 && inRow_) inRow_ = false;
        else if (depth == 2 && inSheetData_ && sameName(name, "sheetData")) inSheetData_ = false;
        else if (depth == 6 && inRun_) inRun_ = false;
        else if (depth == 5 && inIs_) inIs_ = false;
        return true;
    }

    // A cell as writers write it, <c ...><v>text</v></c>, taken in one step after its start tag:
    // what the generic steps do for exactly these bytes. Anything else, a reference in the text
    // included, goes the generic way.
    std::size_t wholeElement(std::string_view qualified, std::size_t depth, std::string_view rest)
    {
        if (depth != 4 || !inCell_ || !sameName(qualified, "c") || !rest.starts_with("<v>")) return 0;
        const std::size_t end = findAnyOf(rest, 3, '<', '&', '<', '&');
        if (end == rest.size() || rest[end] != '<' || rest.substr(end, 8) != "</v></c>") return 0;
        value_ = rest.substr(3, end - 3);
        closeCell();
        return end + 8;
    }

private:
    enum class Capture : std::uint8_t { none, value, inlineText, runs };

    void closeCell()
    {
        inCell_ = false;
        std::optional<std::string_view> inlineText;
        if (type_ == "inlineStr" && hasRuns_) inlineText = inlineT_ ? *inlineT_ : std::string_view(runs_);
        if (auto made = makeCell(type_, value_, inlineText, sharedStrings_)) sheet_.setCell(cellRow_, cellColumn_, std::move(*made));
    }

    // A reference in a value that is read gives up; elsewhere references only need to be there.
    std::optional<std::string_view> attribute(std::string_view name)
    {
        auto value = attributes_->find(name);
        if (value && value->find('&') != std::string_view::npos) gaveUp_ = true;
        return value;
    }

    void startCapture(Capture into, std::size_t depth)
    {
        capture_ = into;
        captureDepth_ = depth;
    }

    const SharedStrings& sharedStrings_;
    Sheet& sheet_;
    const PlainAttributes* attributes_ = nullptr;
    Capture capture_ = Capture::none;
    std::size_t captureDepth_ = 0;
    bool gaveUp_ = false;
    bool dimensionSeen_ = false;
    bool sheetDataSeen_ = false;
    bool inSheetData_ = false;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inIs_ = false;
    bool inRun_ = false;
    bool runTSeen_ = false;
    bool hasRuns_ = false;
    std::int64_t rowElements_ = 0;
    std::int64_t runningRow_ = 0;
    std::int64_t rowIndex_ = 0;
    std::int64_t runningColumn_ = 0;
    std::int64_t cellRow_ = 0;
    std::int64_t cellColumn_ = 0;
    std::string_view type_;
    std::optional<std::string_view> value_;
    std::optional<std::string_view> inlineT_;
    std::string runs_;
};

// Reads the shared strings part through PlainMarkup exactly as readSharedStrings' tree walk reads
// it, each text straight into the table's arena. The five named references are decoded; any other
// gives up.
class SharedStringsScanner {
public:
    explicit SharedStringsScanner(SharedStrings& table) : table_(table) {}

    bool run(std::string_view text) { return PlainMarkup<SharedStringsScanner>(text, *this).run(); }

    bool text(std::string_view text) { return !capturing_ || appendDecoded(table_.arena, text); }

    // An item as writers write it, <si><t>text</t></si> (the text's space kept or not), taken in
    // one step after its start tag: what the generic steps do for exactly these bytes.
    std::size_t wholeElement(std::string_view qualified, std::size_t depth, std::string_view rest)
    {
        if (depth != 2 || !inItem_ || !sameName(qualified, "si")) return 0;
        std::size_t start = 0;
        for (const std::string_view opening : {std::string_view("<t>"), std::string_view("<t xml:space=\"preserve\">")})
            if (rest.starts_with(opening)) start = opening.size();
        if (start == 0) return 0;
        const std::size_t end = findAnyOf(rest, start, '<', '<', '<', '<');
        if (end == rest.size() || rest.substr(end, 9) != "</t></si>") return 0;
        if (!appendDecoded(table_.arena, rest.substr(start, end - start))) {
            table_.arena.resize(itemStart_);
            return 0;
        }
        inItem_ = false;
        table_.ends.push_back(table_.arena.size());
        return end + 9;
    }

    bool open(std::string_view name, std::size_t depth, const PlainAttributes&)
    {
        if (capturing_ && depth > captureDepth_) return false; // markup inside a text read whole
        if (depth == 2 && sameName(name, "si")) {
            inItem_ = true;
            tSeen_ = false;
            itemStart_ = table_.arena.size();
        } else if (inItem_ && depth == 3 && sameName(name, "t") && !tSeen_) {
            // The item's own text wins over its runs, wherever it stands.
            tSeen_ = true;
            table_.arena.resize(itemStart_);
            startCapture(depth);
        } else if (inItem_ && depth == 3 && sameName(name, "r")) {
            inRun_ = true;
            runTSeen_ = false;
        } else if (inRun_ && depth == 4 && sameName(name, "t") && !runTSeen_) {
            runTSeen_ = true;
            if (!tSeen_) startCapture(depth);
        }
        return true;
    }

    bool close(std::string_view, std::size_t depth)
    {
        if (depth == captureDepth_ && capturing_) capturing_ = false;
        else if (depth == 3 && inRun_) inRun_ = false;
        else if (depth == 2 && inItem_) {
            inItem_ = false;
            table_.ends.push_back(table_.arena.size());
        }
        return true;
    }

private:
    static bool appendDecoded(std::string& out, std::string_view text)
    {
        for (;;) {
            const auto amp = text.find('&');
            out.append(text.substr(0, amp));
            if (amp == std::string_view::npos) return true;
            text.remove_prefix(amp);
            static constexpr std::pair<std::string_view, char> named[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            const auto found = std::ranges::find_if(named, [&](const auto& entry) { return text.starts_with(entry.first); });
            if (found == std::end(named)) return false;
            out.push_back(found->second);
            text.remove_prefix(found->first.size());
        }
    }

    void startCapture(std::size_t depth)
    {
        capturing_ = true;
        captureDepth_ = depth;
    }

    SharedStrings& table_;
    std::size_t itemStart_ = 0;
    std::size_t captureDepth_ = 0;
    bool capturing_ = false;
    bool inItem_ = false;
    bool tSeen_ = false;
    bool inRun_ = false;
    bool runTSeen_ = false;
};

SharedStrings readSharedStrings(const ZipArchive& archive)
{
    SharedStrings table;
    auto bytes = archive.read("xl/sharedStrings.xml");
    if (!bytes || !*bytes) return table;
    table.arena.reserve((**bytes).size()); // the texts are never longer than the markup
    if (SharedStringsScanner(table).run(**bytes)) return table;
    table = {};
    auto parsed = parseXMLInPlace(**bytes);
    if (!parsed) return table;
    pugi::xml_node root = rootElement(**parsed);
    if (!root) return table;
    for (pugi::xml_node item : children(root, "si")) table.add(itemText(item));
    return table;
}

std::expected<void, ReaderError> readSheetXMLInPlace(std::string& data, const SharedStrings& sharedStrings, Sheet& sheet)
{
    if (sheet.cells.empty()) {
        Sheet scanned{sheet.name, sheet.range, {}};
        if (SheetScanner(sharedStrings, scanned).run(data)) {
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
        if (row.type() != pugi::node_element || plainName(row) != "row") continue;
        if (rowElements++ >= maxRowElements) break;
        const std::int64_t rowIndex = rowNumber(attributeView(row, "r"), runningRow);
        runningRow = rowIndex < std::numeric_limits<std::int64_t>::max() ? rowIndex + 1 : rowIndex;
        std::int64_t runningColumn = 0;
        for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
            if (cell.type() != pugi::node_element || plainName(cell) != "c") continue;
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
            if (auto made = makeCell(type, value, inlineText ? std::optional<std::string_view>(*inlineText) : std::nullopt, sharedStrings))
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
    SharedStrings table;
    for (const std::string& text : sharedStrings) table.add(text);
    return readSheetXMLInPlace(copy, table, sheet);
}

namespace {
// Below this many bytes of markup a thread of its own costs more than the strings take to read.
constexpr std::int64_t sharedStringsReadAside = 1 << 20;
} // namespace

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
    // Large shared strings are read while the first sheet is inflated: neither waits for the other
    // until the sheet's cells need the strings.
    SharedStrings sharedStrings;
    std::future<SharedStrings> pendingStrings;
    const ZipArchive::Entry* sharedEntry = archive.entry("xl/sharedStrings.xml");
    if (sharedEntry && sharedEntry->uncompressedSize >= sharedStringsReadAside) {
        try {
            pendingStrings = std::async(std::launch::async, [&archive] { return readSharedStrings(archive); });
        } catch (const std::system_error&) {
            // No thread to spare: read them here.
        }
    }
    if (!pendingStrings.valid()) sharedStrings = readSharedStrings(archive);
    const auto takeStrings = [&] {
        if (pendingStrings.valid()) sharedStrings = pendingStrings.get();
    };
    std::vector<Sheet> sheets;
    for (pugi::xml_node element : children(firstChild(root, "sheets"), "sheet")) {
        Sheet sheet;
        sheet.name = attributeValue(element, "name").value_or("Blad" + std::to_string(sheets.size() + 1));
        if (auto id = attributeValue(element, "id", "r"))
            if (auto target = relationships.find(*id); target != relationships.end())
                if (auto bytes = archive.read(target->second)) {
                    takeStrings();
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
