// Indexing a ZIP archive held in memory and extracting its entries with their checks.

#include "ToolsDocuments/ZipArchive.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/UnicodeText.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace ToolsDocuments {

namespace {

// Reads a ZIP archive from its end: the end record gives the place of the central directory, and
// each directory record becomes an Entry that owns its path and numbers. Opening decodes no
// contents and leaves each entry's own offsets unchecked; the extraction step checks them against
// the bytes when one entry is wanted. Decoding goes through libdeflate first and falls back to
// zlib, and the result must match the declared length and checksum before it is handed out. The
// small readers at the top carry the bounds checks, so offsets taken from the archive can be
// passed to them unverified.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Little-endian readers: a field outside the data reads as 0.
std::uint64_t readLE(std::string_view data, std::int64_t offset, int width)
{
    // The size is made signed before the subtraction, so data shorter than the width gives a
    // negative limit and every offset is refused. Unsigned arithmetic would wrap to a huge limit
    // here.
    if (offset < 0 || offset > static_cast<std::int64_t>(data.size()) - width) return 0;
    std::uint64_t value = 0;
    // Goes from the highest byte down: for the bytes 50 4B, value is first 0x4B and then 0x4B50.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(offset) + i]);
    return value;
}
std::uint16_t u16(std::string_view d, std::int64_t o) { return static_cast<std::uint16_t>(readLE(d, o, 2)); }
std::uint32_t u32(std::string_view d, std::int64_t o) { return static_cast<std::uint32_t>(readLE(d, o, 4)); }
std::int64_t u64Clamped(std::string_view d, std::int64_t o)
{
    // A value above the signed range becomes the largest signed one instead of a negative number,
    // so a later call of fits compares it as a very large offset or size and refuses it.
    std::uint64_t value = readLE(d, o, 8);
    return value > static_cast<std::uint64_t>(int64Max) ? int64Max : static_cast<std::int64_t>(value);
}

bool signatureAt(std::string_view data, std::int64_t offset, char c, char d)
{
    // The callers tell the records apart by the last two bytes: 1 2 for a directory record, 3 4
    // for a local header, 5 6 for the end record, 6 6 and 6 7 for the ZIP64 end record and its
    // locator.
    return offset >= 0 && offset <= static_cast<std::int64_t>(data.size()) - 4 && data[offset] == 'P' &&
           data[offset + 1] == 'K' && data[offset + 2] == c && data[offset + 3] == d;
}

// offset + size within count, without overflow.
bool fits(std::int64_t offset, std::int64_t size, std::int64_t count)
{
    // The sum is never formed, because offset + size could overflow with clamped 64-bit values.
    // With count 100, offset 90 and size 20, the test is 20 <= 10 and fails. A size of 0 at offset
    // 100 still fits.
    return offset >= 0 && size >= 0 && offset <= count && size <= count - offset;
}

std::string latin1ToUTF8(std::string_view bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) text.push_back(static_cast<char>(c));
        else {
            // A Latin-1 byte is its own code point, so two UTF-8 bytes always suffice: 0xE9 gives
            // 0xC3 and 0xA9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

// Gives every path one form, with forward slashes and no leading ones: "\word\a.xml" becomes
// "word/a.xml". A name of slashes alone becomes empty. Inner parts such as ".." stay as they are.
std::string normalisedPath(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    std::size_t first = name.find_first_not_of('/');
    return first == std::string::npos ? std::string() : name.substr(first);
}

} // namespace

using Failure = ZipArchive::Failure;

std::string ZipArchive::Failure::description() const
{
    // The switch has no default; the empty text after it is reached only by a value outside the
    // enumerators.
    switch (kind) {
    case Kind::corrupt: return "Het ZIP-pakket is beschadigd (" + detail + ").";
    case Kind::unsupported: return "Het ZIP-pakket gebruikt een niet-ondersteunde functie (" + detail + ").";
    case Kind::tooLarge: return "Het onderdeel " + detail + " is te groot om te lezen.";
    case Kind::notAZip: return "Het bestand is geen geldig ZIP-pakket.";
    }
    return {};
}

std::uint32_t crc32TableEntry(std::uint32_t index)
{
    std::uint32_t c = index;
    // One step per bit of the index, in the reflected form of the CRC, lowest bit first. Index 128
    // shifts seven times to 1, and the eighth step then gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
}

const std::array<std::uint32_t, 256>& ZipArchive::crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) entries[n] = crc32TableEntry(n);
        return entries;
    }();
    return table;
}

std::uint32_t crc32(std::string_view bytes)
{
    const auto& table = ZipArchive::crcTable();
    // The register starts with all bits set and is inverted at the end, as the ZIP format
    // requires; empty input therefore gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// zlib's streaming inflate; keeps whatever a damaged stream gave before the damage, so the length
// and checksum checks name the fault.
std::expected<std::string, ZipArchive::Failure> inflateStreaming(std::string_view compressed, std::int64_t expectedSize,
                                                                 const std::string& name)
{
    // The spare byte lets a stream that is longer than declared show itself: written then passes
    // expectedSize, which is tested after the loop.
    std::string output(static_cast<std::size_t>(expectedSize) + 1, '\0');
    z_stream stream{};
    // Negative window bits select raw DEFLATE, without the zlib header and trailer, which is how
    // ZIP stores it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::unexpected(Failure::corrupt("deflate in " + name));
    std::size_t written = 0;
    std::size_t consumed = 0;
    int status = Z_OK;
    // zlib counts in uInt; feed and drain in slices so that entries near the size limit work too.
    constexpr std::size_t slice = 1u << 30;
    // Stops at the end of the stream, at an error, or when the buffer is full. The last case
    // leaves the status at Z_OK, so that is no sign of a complete stream.
    while (status == Z_OK && written < output.size()) {
        if (stream.avail_in == 0 && consumed < compressed.size()) {
            std::size_t take = std::min(slice, compressed.size() - consumed);
            // zlib's next_in may be declared without const; inflate only reads through it.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
            stream.avail_in = static_cast<uInt>(take);
            consumed += take;
        }
        std::size_t room = std::min(slice, output.size() - written);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out counts down as zlib writes, so the difference is what this call produced: room
        // 1000 with 400 left means 600 new bytes.
        written += room - stream.avail_out;
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed >= compressed.size()) break;
    }
    inflateEnd(&stream);
    // A stream cut short gives what it decoded; one with bad data is a failed decoding.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return std::unexpected(Failure::corrupt("deflate in " + name));
    if (written == 0) return std::unexpected(Failure::corrupt("deflate in " + name));
    if (static_cast<std::int64_t>(written) > expectedSize) return std::unexpected(Failure::corrupt("lengte van " + name));
    output.resize(written);
    return output;
}

// The whole entry at once into a buffer of its declared size plus one, so a longer stream shows.
// libdeflate is several times faster than zlib here; damaged data goes the streaming way.
std::expected<std::string, ZipArchive::Failure> inflateRaw(std::string_view compressed, std::int64_t expectedSize,
                                                           const std::string& name)
{
    // An entry declared empty is answered without looking at its compressed bytes; the caller's
    // checksum test still applies to the empty result.
    if (expectedSize == 0) return std::string();
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(libdeflate_alloc_decompressor(),
                                                                                             libdeflate_free_decompressor);
    // When libdeflate cannot allocate its decompressor, zlib does the work instead.
    if (!decompressor) return inflateStreaming(compressed, expectedSize, name);
    std::string output;
    std::size_t written = 0;
    libdeflate_result status = LIBDEFLATE_BAD_DATA;
    // Avoids filling the buffer with zeros first. The returned number becomes the string's length,
    // so a failed decoding leaves it empty.
    output.resize_and_overwrite(static_cast<std::size_t>(expectedSize) + 1, [&](char* buffer, std::size_t size) {
        status = libdeflate_deflate_decompress(decompressor.get(), compressed.data(), compressed.size(), buffer, size, &written);
        return status == LIBDEFLATE_SUCCESS ? written : 0;
    });
    // With a declared size of 10 the buffer holds 11 bytes: a stream of 12 ends here, one of
    // exactly 11 succeeds and is caught by the comparison with expectedSize below.
    if (status == LIBDEFLATE_INSUFFICIENT_SPACE) return std::unexpected(Failure::corrupt("lengte van " + name));
    if (status != LIBDEFLATE_SUCCESS) return inflateStreaming(compressed, expectedSize, name);
    if (written == 0) return std::unexpected(Failure::corrupt("deflate in " + name));
    if (static_cast<std::int64_t>(written) > expectedSize) return std::unexpected(Failure::corrupt("lengte van " + name));
    return output;
}

// The 5 is there for an archive without entries, which begins directly with its end record.
// Opening does not depend on this test, as it searches from the end.
bool ZipArchive::looksLikeZip(std::string_view bytes)
{
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && (bytes[2] == 3 || bytes[2] == 5);
}

std::expected<ZipArchive, Failure> ZipArchive::open(std::string data)
{
    return open(std::make_shared<const std::string>(std::move(data)));
}

std::expected<ZipArchive, Failure> ZipArchive::open(std::shared_ptr<const std::string> bytes)
{
    // The pointer must not be null. Parsing comes before the move, while bytes still holds the
    // data.
    auto entries = parseDirectory(*bytes);
    if (!entries) return std::unexpected(entries.error());
    ZipArchive archive;
    archive.data_ = std::move(bytes);
    archive.entries_ = std::move(*entries);
    // The first of several entries with the same path keeps its place in the index. Positions are
    // stored instead of pointers, so the index stays right when the archive is copied or moved.
    for (std::size_t i = 0; i < archive.entries_.size(); ++i) archive.index_.try_emplace(archive.entries_[i].path, i);
    return archive;
}

std::expected<std::vector<ZipArchive::Entry>, Failure> ZipArchive::parseDirectory(std::string_view data)
{
    const std::int64_t count = static_cast<std::int64_t>(data.size());
    if (count < 22) return std::unexpected(Failure::notAZip());
    std::int64_t end = -1;
    // The end record is 22 bytes plus a comment of at most 65,535, together 65,557, so nothing
    // further back needs searching. The scan runs backwards and takes the last signature; in 100
    // bytes it starts at 78.
    for (std::int64_t position = count - 22; position >= std::max<std::int64_t>(0, count - 65'557); --position)
        if (signatureAt(data, position, 5, 6)) {
            end = position;
            break;
        }
    if (end < 0) return std::unexpected(Failure::notAZip());

    std::int64_t total = u16(data, end + 10);
    std::int64_t directorySize = u32(data, end + 12);
    std::int64_t directoryOffset = u32(data, end + 16);
    // A field with all bits set says that the real value is in the ZIP64 end record. Its locator
    // is 20 bytes long and stands directly before the ordinary end record.
    if (total == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        std::int64_t locator = end - 20;
        if (locator < 0 || !signatureAt(data, locator, 6, 7)) return std::unexpected(Failure::corrupt("ZIP64-verwijzing"));
        std::int64_t record = u64Clamped(data, locator + 8);
        if (!fits(record, 56, count) || !signatureAt(data, record, 6, 6)) return std::unexpected(Failure::corrupt("ZIP64-einde"));
        total = u64Clamped(data, record + 32);
        directorySize = u64Clamped(data, record + 40);
        directoryOffset = u64Clamped(data, record + 48);
        // Needed only on this path: the ordinary count has 16 bits and cannot reach maxEntries.
        if (total > maxEntries) return std::unexpected(Failure::unsupported("te veel onderdelen"));
    }
    if (!fits(directoryOffset, directorySize, count)) return std::unexpected(Failure::corrupt("centrale map"));

    std::vector<Entry> entries;
    // The declared count is bounded by the directory's size, so a false count cannot force a huge reservation.
    entries.reserve(static_cast<std::size_t>(std::min<std::int64_t>(total, directorySize / 46 + 1)));
    const std::int64_t directoryEnd = directoryOffset + directorySize;
    std::int64_t position = directoryOffset;
    // Both limits apply: the loop ends at the declared count, or earlier when no full 46-byte
    // header is left.
    while (static_cast<std::int64_t>(entries.size()) < total && position <= directoryEnd - 46) {
        if (!signatureAt(data, position, 1, 2)) return std::unexpected(Failure::corrupt("centrale map"));
        Entry entry;
        entry.flags = u16(data, position + 8);
        entry.method = u16(data, position + 10);
        entry.crc32 = u32(data, position + 16);
        entry.compressedSize = u32(data, position + 20);
        entry.uncompressedSize = u32(data, position + 24);
        const std::int64_t nameLength = u16(data, position + 28);
        const std::int64_t extraLength = u16(data, position + 30);
        const std::int64_t commentLength = u16(data, position + 32);
        entry.localHeaderOffset = u32(data, position + 42);
        const std::int64_t nameStart = position + 46;
        if (!fits(nameStart, nameLength + extraLength + commentLength, count)) return std::unexpected(Failure::corrupt("centrale map"));
        std::string_view name = data.substr(static_cast<std::size_t>(nameStart), static_cast<std::size_t>(nameLength));
        std::string decoded;
        // Flag 0x0800 declares the name to be UTF-8. Without it, a name that is valid UTF-8 is
        // still taken as such, and other names are read as Latin-1.
        if (entry.flags & 0x0800) decoded = DesktopCore::repairedUTF8(name);
        else if (DesktopCore::isValidUTF8(name)) decoded = std::string(name);
        else decoded = latin1ToUTF8(name);
        entry.path = normalisedPath(std::move(decoded));

        if (entry.compressedSize == 0xFFFFFFFF || entry.uncompressedSize == 0xFFFFFFFF || entry.localHeaderOffset == 0xFFFFFFFF) {
            std::int64_t extra = nameStart + nameLength;
            const std::int64_t extraEnd = extra + extraLength;
            // Each extra block has a 4-byte head with its id and length, so even a block of length
            // 0 moves the position on.
            while (extra + 4 <= extraEnd) {
                const std::uint16_t id = u16(data, extra);
                const std::int64_t length = u16(data, extra + 2);
                if (id == 1) {
                    std::int64_t field = extra + 4;
                    // Values are taken within their own block, not from the block after it.
                    const std::int64_t fieldEnd = std::min(extraEnd, field + length);
                    // The order is fixed by the format, and only fields marked 0xFFFFFFFF have a
                    // value in the block. If just the offset is marked, the first 8 bytes belong
                    // to it.
                    for (std::int64_t* target : {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
                        if (*target != 0xFFFFFFFF) continue;
                        if (field + 8 > fieldEnd) break;
                        *target = u64Clamped(data, field);
                        field += 8;
                    }
                    break;
                }
                extra += 4 + length;
            }
        }
        entries.push_back(std::move(entry));
        position = nameStart + nameLength + extraLength + commentLength;
    }
    return entries;
}

// The pointer refers into entries_, so it must not outlive the archive. The lower-cased search
// goes through all entries and runs only after the exact lookup fails.
const ZipArchive::Entry* ZipArchive::entry(std::string_view path) const
{
    if (path.starts_with('/')) path.remove_prefix(1);
    if (auto found = index_.find(path); found != index_.end()) return &entries_[found->second];
    const std::string wanted = TextTools::lowercased(path);
    for (const Entry& candidate : entries_)
        if (TextTools::lowercased(candidate.path) == wanted) return &candidate;
    return nullptr;
}

std::expected<std::string, Failure> ZipArchive::data(const Entry& entry) const
{
    std::string_view bytes = *data_;
    const std::int64_t count = static_cast<std::int64_t>(bytes.size());
    if (entry.flags & 1) return std::unexpected(Failure::unsupported("versleuteld"));
    // Comes before any decoding, because the declared size decides how large the output buffer
    // will be.
    if (entry.uncompressedSize > maxEntrySize) return std::unexpected(Failure::tooLarge(entry.path));
    const std::int64_t header = entry.localHeaderOffset;
    if (!fits(header, 30, count) || !signatureAt(bytes, header, 3, 4))
        return std::unexpected(Failure::corrupt("lokale kop van " + entry.path));
    // The name and extra lengths are read again from the local header, since its extra field can
    // differ in length from the one in the directory.
    const std::int64_t start = header + 30 + u16(bytes, header + 26) + u16(bytes, header + 28);
    if (!fits(start, entry.compressedSize, count)) return std::unexpected(Failure::corrupt("gegevens van " + entry.path));
    std::string_view compressed = bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(entry.compressedSize));
    std::string result;
    if (entry.method == 8) {
        auto inflated = inflateRaw(compressed, entry.uncompressedSize, entry.path);
        if (!inflated) return std::unexpected(inflated.error());
        result = std::move(*inflated);
    } else if (entry.method == 0) {
        result = std::string(compressed);
    } else {
        return std::unexpected(Failure::unsupported("compressiemethode " + std::to_string(entry.method)));
    }
    // For a stored entry this compares the two declared sizes, as the result is a copy of the
    // compressed bytes.
    if (static_cast<std::int64_t>(result.size()) != entry.uncompressedSize) return std::unexpected(Failure::corrupt("lengte van " + entry.path));
    if (crc32(result) != entry.crc32) return std::unexpected(Failure::corrupt("controlesom van " + entry.path));
    return result;
}

std::optional<std::expected<std::string, Failure>> ZipArchive::read(std::string_view path) const
{
    // An absent entry gives nullopt, while one that is found but cannot be read gives a Failure,
    // so callers can tell the two apart.
    const Entry* found = entry(path);
    if (!found) return std::nullopt;
    return data(*found);
}

} // namespace ToolsDocuments
