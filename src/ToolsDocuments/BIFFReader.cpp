// Reading the cell values of a BIFF8 workbook's worksheets.

#include "ToolsDocuments/BIFFReader.h"

#include "ToolsDocuments/TextTools.h"

#include <bit>
#include <cstring>
#include <optional>

namespace ToolsDocuments::BIFFReader {

using SpreadsheetReader::Cell;
using SpreadsheetReader::Sheet;

namespace {

// One record of the workbook stream. The data is a view into the stream's bytes, not a copy, so a
// Record is valid only while those bytes stay in place.
struct Record {
    std::uint16_t type;
    std::string_view data;
};

// Reads little-endian, low byte first: 09 08 gives 0x0809. A read past the end gives 0 instead of
// failing, so callers check the size wherever a real 0 must be told apart from missing data.
std::uint16_t u16(std::string_view d, std::size_t o)
{
    if (o + 2 > d.size()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[o]) | (static_cast<unsigned char>(d[o + 1]) << 8));
}
std::uint32_t u32(std::string_view d, std::size_t o) { return o + 4 > d.size() ? 0 : u16(d, o) | (static_cast<std::uint32_t>(u16(d, o + 2)) << 16); }
// Puts the eight bytes together as an integer first and then reinterprets the bits, which works at
// any alignment.
double f64(std::string_view d, std::size_t o)
{
    std::uint64_t bits = o + 8 > d.size() ? 0 : u32(d, o) | (static_cast<std::uint64_t>(u32(d, o + 4)) << 32);
    return std::bit_cast<double>(bits);
}

// Splits the stream into records, each a two-byte type and a two-byte length before the data: a
// length of 8 moves the position by 12. With stopAtEOF the walk ends after the first 0x000A
// record, which is itself in the list, because globals and sheets follow one another in the same
// stream.
std::vector<Record> records(std::string_view stream, std::size_t start, bool stopAtEOF)
{
    std::vector<Record> list;
    std::size_t position = start;
    while (position + 4 <= stream.size()) {
        const std::uint16_t type = u16(stream, position);
        const std::size_t length = u16(stream, position + 2);
        // A record that claims more bytes than are left ends the walk; the whole records before it
        // are kept.
        if (position + 4 + length > stream.size()) break;
        list.push_back({type, stream.substr(position + 4, length)});
        position += 4 + length;
        if (stopAtEOF && type == 0x000A) break;
    }
    return list;
}

// A reading position over a record and the CONTINUE records after it.
struct ChunkCursor {
    std::vector<std::string_view> chunks;
    std::size_t chunk = 0;
    std::size_t offset = 0;

    // Moves past used-up and empty pieces; false means no data is left. Reading a byte does not
    // call this afterwards, so offset may rest at the end of a piece, and readCharacters relies on
    // that to notice the boundary.
    bool settle()
    {
        while (chunk < chunks.size() && offset >= chunks[chunk].size()) {
            ++chunk;
            offset = 0;
        }
        return chunk < chunks.size();
    }
    std::optional<std::uint8_t> byte()
    {
        if (!settle()) return std::nullopt;
        return static_cast<std::uint8_t>(chunks[chunk][offset++]);
    }
    std::optional<std::uint32_t> readUInt(int width)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            auto b = byte();
            if (!b) return std::nullopt;
            value |= static_cast<std::uint32_t>(*b) << (8 * i);
        }
        return value;
    }
    // Crosses pieces without expecting a flags byte, and stops quietly when the data runs out.
    void skip(std::uint64_t count)
    {
        while (count > 0 && settle()) {
            std::uint64_t take = std::min<std::uint64_t>(count, chunks[chunk].size() - offset);
            offset += static_cast<std::size_t>(take);
            count -= take;
        }
    }
    // Count is in UTF-16 units, not bytes. Narrow characters are stored as one byte, the low half
    // of the unit. Without continuationFlags, text that reaches the end of its piece too early
    // gives nothing.
    std::optional<std::string> readCharacters(std::int64_t count, bool wide, bool continuationFlags)
    {
        std::u16string units;
        // Limits the reservation, so a wrong count can't ask for a huge block up front.
        units.reserve(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(count, 0), 65536)));
        for (std::int64_t i = 0; i < count; ++i) {
            if (chunk < chunks.size() && offset >= chunks[chunk].size()) {
                if (!continuationFlags) return std::nullopt;
                if (!settle()) return std::nullopt;
                // The rest of the string may change width here. Of five characters, three may be
                // stored as single bytes in one piece, and the next piece may then start with 01
                // and hold the last two in four bytes.
                wide = (static_cast<std::uint8_t>(chunks[chunk][offset++]) & 1) != 0;
            }
            if (wide) {
                auto low = byte();
                auto high = byte();
                if (!low || !high) return std::nullopt;
                units.push_back(static_cast<char16_t>(*low | (*high << 8)));
            } else {
                auto b = byte();
                if (!b) return std::nullopt;
                units.push_back(*b);
            }
        }
        return TextTools::utf16ToUTF8(units);
    }
    // With rich set, the optional run count and extension size stand between the flags and the
    // text, while their data comes after it. Both must be read in this order or the next string
    // starts at the wrong place.
    std::optional<std::string> readString(bool rich)
    {
        auto count = readUInt(2);
        auto flags = readUInt(1);
        if (!count || !flags) return std::nullopt;
        std::uint32_t runs = 0, extension = 0;
        if (rich && (*flags & 0x08)) {
            auto value = readUInt(2);
            if (!value) return std::nullopt;
            runs = *value;
        }
        if (rich && (*flags & 0x04)) {
            auto value = readUInt(4);
            if (!value) return std::nullopt;
            extension = *value;
        }
        auto text = readCharacters(*count, (*flags & 1) != 0, true);
        if (!text) return std::nullopt;
        // Each formatting run takes 4 bytes: 2 runs and an extension of 10 skip 18 bytes.
        if (rich) skip(4ull * runs + extension);
        return text;
    }
};

std::vector<std::string> readSharedStrings(std::vector<std::string_view> chunks)
{
    ChunkCursor cursor{std::move(chunks)};
    // The first number is passed over; the second, the count of distinct strings, controls the
    // loop.
    cursor.readUInt(4);
    const std::uint32_t unique = cursor.readUInt(4).value_or(0);
    std::vector<std::string> table;
    table.reserve(std::min<std::uint32_t>(unique, 1'000'000));
    while (table.size() < unique) {
        auto text = cursor.readString(true);
        // Cells refer to strings by index, so reading stops at the first broken string instead of
        // skipping it, which would shift all later indexes.
        if (!text) break;
        table.push_back(std::move(*text));
    }
    return table;
}

// Fills the sheet from the records at position up to its end record. A position outside the stream
// leaves the sheet as it was.
void readSheet(std::string_view stream, std::int64_t position, const std::vector<std::string>& shared, Sheet& sheet)
{
    if (position < 0 || position >= static_cast<std::int64_t>(stream.size())) return;
    auto list = records(stream, static_cast<std::size_t>(position), true);
    bool hasPending = false;
    std::int64_t pendingRow = 0, pendingColumn = 0;
    bool dimensions = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Record& record = list[i];
        std::string_view d = record.data;
        // Only meaningful for cell records; in other or too short records these are arbitrary or
        // 0, so each case checks the size before using them.
        const std::int64_t row = u16(d, 0), column = u16(d, 2);
        switch (record.type) {
        case 0x0200:
            if (d.size() >= 14) {
                const std::int64_t firstRow = u32(d, 0), lastRow = u32(d, 4), firstColumn = u16(d, 8), lastColumn = u16(d, 10);
                // The stored last row and column are one past the end: rows 0 to 5 become 0 to 4.
                // An empty area is ignored, and the range then comes from the occupied cells.
                if (firstRow < lastRow && firstColumn < lastColumn) {
                    sheet.range = SpreadsheetReader::CellRange{firstRow, firstColumn, lastRow - 1, lastColumn - 1};
                    dimensions = true;
                }
            }
            break;
        case 0x0203:
            if (d.size() >= 14) sheet.setCell(row, column, Cell::number(f64(d, 6)));
            break;
        case 0x027E:
            if (d.size() >= 10) sheet.setCell(row, column, Cell::number(rkValue(u32(d, 6))));
            break;
        // Several numbers in one row, six bytes each with the value in the last four, followed by
        // a two-byte last column. At 18 bytes, k = 0 and 1 pass (10 and 16 against 16) and k = 2
        // does not.
        case 0x00BD:
            if (d.size() >= 6)
                for (std::size_t k = 0; 10 + 6 * k <= d.size() - 2; ++k)
                    sheet.setCell(row, column + static_cast<std::int64_t>(k), Cell::number(rkValue(u32(d, 6 + 6 * k))));
            break;
        case 0x00FD:
            // An index beyond the table leaves the cell unset.
            if (d.size() >= 10)
                if (std::uint32_t index = u32(d, 6); index < shared.size()) sheet.setCell(row, column, Cell::string(shared[index]));
            break;
        case 0x0204:
        case 0x00D6: {
            ChunkCursor cursor{{d.size() > 6 ? d.substr(6) : std::string_view()}};
            if (auto text = cursor.readString(false)) sheet.setCell(row, column, Cell::string(std::move(*text)));
            break;
        }
        case 0x0205:
            if (d.size() >= 8) {
                const std::uint8_t value = static_cast<std::uint8_t>(d[6]);
                // Byte 7 tells whether byte 6 is an error code or a truth value.
                sheet.setCell(row, column, d[7] ? Cell::error(value) : Cell::boolean(value != 0));
            }
            break;
        case 0x0006:
            if (d.size() >= 14) {
                // The result takes bytes 6 to 13. FF FF at its end marks a result that is not a
                // number, and byte 6 then gives its kind.
                if (static_cast<std::uint8_t>(d[12]) == 0xFF && static_cast<std::uint8_t>(d[13]) == 0xFF) {
                    switch (static_cast<std::uint8_t>(d[6])) {
                    // The text itself comes in a later 0x0207 record, which has no cell position,
                    // so the position is remembered here.
                    case 0: hasPending = true; pendingRow = row; pendingColumn = column; break;
                    case 1: sheet.setCell(row, column, Cell::boolean(d[8] != 0)); break;
                    case 2: sheet.setCell(row, column, Cell::error(static_cast<std::uint8_t>(d[8]))); break;
                    default: sheet.setCell(row, column, Cell::string({}));
                    }
                } else {
                    sheet.setCell(row, column, Cell::number(f64(d, 6)));
                }
            }
            break;
        case 0x0207:
            if (hasPending) {
                // Advancing i here also keeps the main loop from visiting the continuation records
                // again.
                std::vector<std::string_view> chunks{d};
                while (i + 1 < list.size() && list[i + 1].type == 0x003C) chunks.push_back(list[++i].data);
                ChunkCursor cursor{std::move(chunks)};
                if (auto text = cursor.readString(false)) sheet.setCell(pendingRow, pendingColumn, Cell::string(std::move(*text)));
                hasPending = false;
            }
            break;
        default: break;
        }
        if (record.type == 0x000A) break;
    }
    if (!dimensions) sheet.range = sheet.occupiedRange();
}

} // namespace

// Unpacks a number from 32 bits. Bit 1 selects a signed 30-bit integer, otherwise the upper 30
// bits are the top of a double; bit 0 means divide by 100. So 49383 is 12345 with both bits set
// and gives 123.45, while 0x3FF00000 gives 1.0.
double rkValue(std::uint32_t value)
{
    double number;
    if (value & 0x02) number = static_cast<double>(static_cast<std::int32_t>(value) >> 2);
    else number = std::bit_cast<double>(static_cast<std::uint64_t>(value & 0xFFFFFFFCu) << 32);
    return (value & 0x01) ? number / 100 : number;
}

// Reads the globals first, for the sheet list and shared strings, and then each sheet. A damaged
// cell or string is passed over; only a missing, too old or encrypted workbook is an error.
std::expected<std::vector<Sheet>, LocalDocumentError> readWorkbook(const CompoundFile& file)
{
    auto stream = file.stream("Workbook");
    // The outer result reports a failed read, the inner one whether the stream exists; only
    // absence leads to the second name.
    if (!stream) return std::unexpected(stream.error());
    if (!*stream) {
        stream = file.stream("Book");
        if (!stream) return std::unexpected(stream.error());
    }
    if (!*stream) return std::unexpected(LocalDocumentError{"Dit oude Office-bestand bevat geen Excel-werkmap.", LocalDocumentError::Code::unreadable});
    std::string_view bytes = **stream;
    auto globals = records(bytes, 0, true);
    if (globals.empty() || globals[0].type != 0x0809 || globals[0].data.size() < 2 || u16(globals[0].data, 0) != 0x0600)
        return std::unexpected(LocalDocumentError{
            "Deze Excel-werkmap is ouder dan Excel 97 en kan niet lokaal worden gelezen. Sla hem op als XLSX.",
            LocalDocumentError::Code::unsupported});
    std::vector<std::pair<std::string, std::int64_t>> listed;
    std::vector<std::string> shared;
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Record& record = globals[i];
        if (record.type == 0x002F)
            return std::unexpected(LocalDocumentError{"Deze Excel-werkmap is met een wachtwoord beveiligd en kan niet worden gelezen.",
                                                      LocalDocumentError::Code::unreadable});
        if (record.type == 0x0085) {
            // Byte 5 is the kind of sheet; anything but 0 is not a worksheet and is left out of
            // the result.
            if (record.data.size() < 6 || static_cast<std::uint8_t>(record.data[5]) != 0) continue;
            ChunkCursor cursor{{record.data.size() > 6 ? record.data.substr(6) : std::string_view()}};
            auto count = cursor.readUInt(1);
            auto flags = cursor.readUInt(1);
            if (!count || !flags) continue;
            // The name has a one-byte length and must fit in this record; otherwise the sheet is
            // not listed.
            auto name = cursor.readCharacters(*count, (*flags & 1) != 0, false);
            if (name) listed.emplace_back(std::move(*name), u32(record.data, 0));
        } else if (record.type == 0x00FC) {
            std::vector<std::string_view> chunks{record.data};
            while (i + 1 < globals.size() && globals[i + 1].type == 0x003C) chunks.push_back(globals[++i].data);
            shared = readSharedStrings(std::move(chunks));
        } else if (record.type == 0x000A) {
            break;
        }
    }
    std::vector<Sheet> sheets;
    // Runs after all globals are read, since cells look up their text in the finished shared
    // table. Sheets keep the order of the workbook's list.
    for (auto& [name, position] : listed) {
        Sheet sheet;
        sheet.name = std::move(name);
        readSheet(bytes, position, shared, sheet);
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

} // namespace ToolsDocuments::BIFFReader
