// Reading the main text of a Word 97-2003 document from its piece table.

#include "ToolsDocuments/LegacyWordText.h"

#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/TextTools.h"

#include <cstdint>
#include <vector>

namespace ToolsDocuments {

namespace {

// Shared by each structural failure below, so the caller gets one message whether the container, a
// stream, the header or the piece table does not fit. Only the password case has its own text.
const char* const notAWordFile = "het bestand is geen geldig Word-document of is beschadigd.";

// Little-endian read, assembled byte by byte so neither alignment nor host byte order matters. A
// read past the end yields 0 instead of failing, so callers must check sizes wherever 0 would pass
// as valid.
std::uint32_t u32(std::string_view d, std::size_t o)
{
    if (o + 4 > d.size()) return 0;
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[o + i])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

std::uint16_t u16(std::string_view d, std::size_t o)
{
    if (o + 2 > d.size()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[o]) | (static_cast<unsigned char>(d[o + 1]) << 8));
}

// Compressed pieces hold Windows-1252; its 0x80-0x9F row differs from Latin-1.
char32_t windows1252(unsigned char byte)
{
    // Indexed by byte minus 0x80: byte 0x95 gives entry 21, U+2022. Bytes with no character in
    // this row map to U+FFFD.
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : byte;
}

// Turns the document's characters into plain text: field instructions are dropped (fields nest),
// their results kept; marks that only anchor notes or objects leave nothing.
class TextBuilder {
public:
    void add(char32_t c)
    {
        switch (c) {
        case 0x13: fields_.push_back(true); return; // field begins: its instruction follows
        case 0x14:
            if (!fields_.empty()) fields_.back() = false; // the shown result follows
            return;
        case 0x15:
            if (!fields_.empty()) fields_.pop_back();
            return;
        default: break;
        }
        // An instruction at any level hides the text, so the result of a field nested inside
        // another field's instruction is dropped too. For 0x13 A 0x14 B 0x15 only B is kept.
        for (bool instruction : fields_)
            if (instruction) return;
        switch (c) {
        case 0x0D: out_ += '\r'; return;
        case 0x07: out_ += '\t'; return; // end of a table cell or row
        case 0x0B: TextTools::appendUTF8(out_, 0x2028); return;
        case 0x0C: out_ += "\n\n"; return; // page or section break
        case 0x1E: out_ += '-'; return; // non-breaking hyphen
        case 0x01:
        case 0x08: TextTools::appendUTF8(out_, 0xFFFC); return; // picture or drawn object
        case 0x09: out_ += '\t'; return;
        default: break;
        }
        if (c < 0x20) return; // note and comment anchors, optional hyphens
        TextTools::appendUTF8(out_, c);
    }
    // Moves the text out, so call it once, after the last add.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    std::vector<bool> fields_;
};

} // namespace

// Opens the container, walks the header to find the piece table, then feeds each piece's
// characters in document order through one TextBuilder, so a field may span pieces. The error
// string is the message for the user.
std::expected<std::string, std::string> legacyWordText(std::string_view bytes)
{
    if (!CompoundFile::looksLikeCompoundFile(bytes)) return std::unexpected(std::string(notAWordFile));
    auto file = CompoundFile::open(bytes);
    if (!file) return std::unexpected(std::string(notAWordFile));
    auto main = file->stream("WordDocument");
    if (!main || !*main) return std::unexpected(std::string(notAWordFile));
    const std::string_view word = **main;
    if (word.size() < 154 || u16(word, 0) != 0xA5EC) return std::unexpected(std::string(notAWordFile));
    const std::uint16_t flags = u16(word, 0x0A);
    if (flags & 0x0100) return std::unexpected(std::string("het Word-document is met een wachtwoord beveiligd."));

    // The header's variable parts: shorts, longs, then (offset, length) pairs of the other structures.
    std::size_t at = 32;
    // Each count fixes where the next block starts, so the order of these reads matters. With 14
    // shorts and 22 longs, the longs start at 64, the pair count is at 152 and the pairs start at
    // 154.
    const std::size_t shorts = u16(word, at);
    at += 2 + shorts * 2;
    const std::size_t longs = u16(word, at);
    const std::size_t longsAt = at + 2;
    at = longsAt + longs * 4;
    const std::size_t pairs = u16(word, at);
    const std::size_t pairsAt = at + 2;
    constexpr std::size_t pieceTablePair = 33;
    // Cut-off headers end here as well, because counts read past the end come back as 0.
    if (longs < 4 || pairs <= pieceTablePair || pairsAt + pairs * 8 > word.size()) return std::unexpected(std::string(notAWordFile));
    const std::uint32_t mainLength = u32(word, longsAt + 3 * 4); // characters of the main text; notes and headers follow it
    const std::uint32_t clxAt = u32(word, pairsAt + pieceTablePair * 8);
    const std::uint32_t clxLength = u32(word, pairsAt + pieceTablePair * 8 + 4);

    auto table = file->stream((flags & 0x0200) ? "1Table" : "0Table");
    if (!table || !*table) return std::unexpected(std::string(notAWordFile));
    const std::string_view tableStream = **table;
    // Widened to 64 bits so that a large offset plus length cannot wrap around and pass the check.
    if (clxLength == 0 || static_cast<std::uint64_t>(clxAt) + clxLength > tableStream.size()) return std::unexpected(std::string(notAWordFile));
    const std::string_view clx = tableStream.substr(clxAt, clxLength);

    // Each skipped run is a tag byte, a two-byte length and that many bytes. The step is at least
    // 3, so the loop ends even on damaged data.
    std::size_t pos = 0;
    while (pos < clx.size() && clx[pos] == 0x01) pos += 3 + u16(clx, pos + 1); // formatting runs before the piece table
    if (pos + 5 > clx.size() || clx[pos] != 0x02) return std::unexpected(std::string(notAWordFile));
    const std::uint32_t plcLength = u32(clx, pos + 1);
    // n pieces take n + 1 four-byte positions and n eight-byte descriptors, 12n + 4 bytes in all:
    // 28 bytes means two pieces, and 16 is the minimum for one.
    if (plcLength < 16 || pos + 5 + plcLength > clx.size() || (plcLength - 4) % 12 != 0) return std::unexpected(std::string(notAWordFile));
    const std::string_view plc = clx.substr(pos + 5, plcLength);
    const std::size_t pieces = (plcLength - 4) / 12;

    TextBuilder text;
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < pieces && written < mainLength; ++i) {
        const std::uint32_t start = u32(plc, i * 4);
        const std::uint32_t end = u32(plc, (i + 1) * 4);
        if (end <= start) continue;
        // Cuts the piece that crosses the end of the main text, so notes and headers stay out.
        const std::uint64_t count = std::min<std::uint64_t>(end - start, mainLength - written);
        const std::uint32_t fc = u32(plc, (pieces + 1) * 4 + i * 8 + 2);
        const bool compressed = (fc & 0x40000000) != 0;
        // Compressed pieces store twice their byte offset: 0x40000800 points at byte 0x400, with
        // one byte per character instead of two.
        const std::uint64_t offset = compressed ? (fc & 0x3FFFFFFF) / 2 : (fc & 0x3FFFFFFF);
        const std::uint64_t size = compressed ? count : count * 2;
        if (offset + size > word.size()) return std::unexpected(std::string(notAWordFile));
        for (std::uint64_t k = 0; k < count; ++k) {
            if (compressed) text.add(windows1252(static_cast<unsigned char>(word[offset + k])));
            else {
                char32_t unit = u16(word, offset + 2 * k);
                if (unit >= 0xD800 && unit < 0xDC00 && k + 1 < count) {
                    const char32_t low = u16(word, offset + 2 * (k + 1));
                    if (low >= 0xDC00 && low < 0xE000) {
                        // For example, 0xD83D followed by 0xDE00 becomes U+1F600. The extra step
                        // of k skips the low half.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        ++k;
                    }
                }
                if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD; // a surrogate without its partner
                text.add(unit);
            }
        }
        // Counts stored units, not output, so hidden field text and surrogate halves still use up
        // mainLength.
        written += count;
    }
    return text.take();
}

} // namespace ToolsDocuments
