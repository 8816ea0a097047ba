#pragma once

#include "ToolsDocuments/ZipArchive.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Builds small ZIP packages and PDFs in memory, so the readers are tested on real containers
// without committed binaries.
namespace DocumentFixtures {

inline void putLE(std::string& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string deflateRaw(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct ZipEntrySpec {
    std::string path;
    std::string data;
    bool deflate = true;
    // Overrides for damaged archives.
    std::int64_t declaredSize = -1;
    std::int64_t declaredCRC = -1;
    std::uint16_t method = 0xFFFF;
    std::uint16_t flags = 0;
};

// Local headers, then the central directory, then the end record. Returns the bytes.
inline std::string buildZip(const std::vector<ZipEntrySpec>& entries, std::string comment = {})
{
    std::string out, directory;
    for (const auto& entry : entries) {
        const std::string stored = entry.deflate ? deflateRaw(entry.data) : entry.data;
        const std::uint16_t method = entry.method != 0xFFFF ? entry.method : (entry.deflate ? 8 : 0);
        const std::uint32_t crc = entry.declaredCRC >= 0 ? static_cast<std::uint32_t>(entry.declaredCRC) : ToolsDocuments::crc32(entry.data);
        const std::uint64_t size = entry.declaredSize >= 0 ? static_cast<std::uint64_t>(entry.declaredSize) : entry.data.size();
        const std::uint64_t offset = out.size();
        out += "PK\x03\x04";
        putLE(out, 20, 2); putLE(out, entry.flags, 2); putLE(out, method, 2); putLE(out, 0, 4);
        putLE(out, crc, 4); putLE(out, stored.size(), 4); putLE(out, size, 4);
        putLE(out, entry.path.size(), 2); putLE(out, 0, 2);
        out += entry.path;
        out += stored;
        directory += "PK\x01\x02";
        putLE(directory, 20, 2); putLE(directory, 20, 2); putLE(directory, entry.flags | 0x0800, 2); putLE(directory, method, 2);
        putLE(directory, 0, 4); putLE(directory, crc, 4); putLE(directory, stored.size(), 4); putLE(directory, size, 4);
        putLE(directory, entry.path.size(), 2); putLE(directory, 0, 2); putLE(directory, 0, 2); putLE(directory, 0, 2);
        putLE(directory, 0, 2); putLE(directory, 0, 4); putLE(directory, offset, 4);
        directory += entry.path;
    }
    const std::uint64_t directoryOffset = out.size();
    out += directory;
    out += "PK\x05\x06";
    putLE(out, 0, 2); putLE(out, 0, 2); putLE(out, entries.size(), 2); putLE(out, entries.size(), 2);
    putLE(out, directory.size(), 4); putLE(out, directoryOffset, 4); putLE(out, comment.size(), 2);
    out += comment;
    return out;
}

// A PDF file of `objects` (numbered from 1, the first the catalogue), with its cross-reference
// table and trailer.
inline std::string assemblePDF(const std::vector<std::string>& objects)
{
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A minimal PDF whose pages each show the given lines of text with Helvetica, optionally
// painting `paths` filled rectangles; xref offsets are computed.
inline std::string buildPDF(const std::vector<std::vector<std::string>>& pages, int paths = 0, double width = 612, double height = 792)
{
    std::vector<std::string> objects;
    const int pageCount = static_cast<int>(pages.size());
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pageCount; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pageCount; ++i) {
        std::string content;
        for (int p = 0; p < paths; ++p) content += "10 10 1 1 re f\n";
        double y = height - 72;
        for (const std::string& line : pages[static_cast<std::size_t>(i)]) {
            content += "BT /F1 14 Tf 72 " + std::to_string(static_cast<int>(y)) + " Td (" + line + ") Tj ET\n";
            y -= 22;
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                          "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    return assemblePDF(objects);
}

// The package parts other Office readers insist on: content types and the package relationships.
inline std::vector<ZipEntrySpec> packageEssentials(const std::string& mainPart, const std::string& mainType, const std::string& relationshipType)
{
    return {{"[Content_Types].xml",
             "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/" + mainPart + "\" ContentType=\"" + mainType + "\"/></Types>"},
            {"_rels/.rels",
             "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + relationshipType + "\" Target=\"" + mainPart + "\"/></Relationships>"}};
}

inline std::string wordPackage(const std::string& bodyXML, std::vector<ZipEntrySpec> extra = {})
{
    std::vector<ZipEntrySpec> entries = packageEssentials(
        "word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
    entries.push_back({"word/document.xml",
                                       "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                                           bodyXML + "</w:body></w:document>"});
    for (auto& entry : extra) entries.push_back(std::move(entry));
    return buildZip(entries);
}

// One image of an animated GIF: its rectangle on the screen, its palette indices row by row, the
// index shown as transparent (or -1) and how it is disposed of before the next image (1 leaves it,
// 2 clears its rectangle, 3 puts back what was under it).
struct GIFImageSpec {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<std::uint8_t> indices;
    int transparent = -1;
    int disposal = 1;
};

// An animated GIF over the palette black, white, red and blue (indices 0 to 3). The lines are
// coded without compression: a clear code before every second index keeps the codes three bits
// wide.
inline std::string buildGIF(int width, int height, const std::vector<GIFImageSpec>& images)
{
    std::string out = "GIF89a";
    putLE(out, static_cast<std::uint64_t>(width), 2);
    putLE(out, static_cast<std::uint64_t>(height), 2);
    out += '\x81'; // a global table of four colours
    out += std::string(2, '\0');
    out += std::string("\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0\xFF", 12);
    for (const auto& image : images) {
        out += "\x21\xF9\x04";
        out += static_cast<char>((image.disposal << 2) | (image.transparent >= 0 ? 1 : 0));
        out += std::string(2, '\0');
        out += static_cast<char>(image.transparent >= 0 ? image.transparent : 0);
        out += '\0';
        out += ',';
        for (const int value : {image.left, image.top, image.width, image.height}) putLE(out, static_cast<std::uint64_t>(value), 2);
        out += '\0';
        out += '\x02'; // the smallest code size: clear is 4, end is 5
        std::vector<int> codes;
        for (std::size_t i = 0; i < image.indices.size(); ++i) {
            if (i % 2 == 0) codes.push_back(4);
            codes.push_back(image.indices[i]);
        }
        codes.push_back(5);
        std::string data;
        std::uint32_t bits = 0;
        int held = 0;
        for (const int code : codes) {
            bits |= static_cast<std::uint32_t>(code) << held;
            held += 3;
            for (; held >= 8; held -= 8, bits >>= 8) data += static_cast<char>(bits & 0xFF);
        }
        if (held > 0) data += static_cast<char>(bits & 0xFF);
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const auto block = data.substr(at, 255);
            out += static_cast<char>(block.size());
            out += block;
        }
        out += '\0';
    }
    out += ';';
    return out;
}

} // namespace DocumentFixtures
