// Reading and writing an Office Open XML package's ZIP container.

#include "ToolsOffice/ZipPackage.h"

#include "DesktopCore/UnicodeText.h"
#include "DesktopCore/Expected.h"
#include "ToolsDocuments/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ToolsOffice {

namespace {

// Turns ZIP bytes into named parts in memory and back. Reading finds the end record, walks the
// central directory, follows each entry to its local header, and unpacks and checks the content
// before setEntry stores it. Writing goes the other way: local headers and payloads are laid down
// first while the directory grows beside them, and the directory and end record follow. Both
// directions share the checksum and raw DEFLATE without zlib framing. Errors travel as ZipError
// values, which TRY passes up from the field readers, so a failed read yields no partial package.
ZipPackage::ZipError zipError(std::string message) { return {std::move(message)}; }

const char* const truncated = "ZIP-bestand is afgekapt.";

// Little-endian; a read past the end is a truncated archive.
std::expected<std::uint32_t, ZipPackage::ZipError> littleEndian(std::int64_t offset, std::string_view data, int width)
{
    // Offsets are 64-bit, so adding the width to a 32-bit field's value cannot wrap around and
    // slip past this check.
    if (offset < 0 || offset + width > static_cast<std::int64_t>(data.size())) return std::unexpected(zipError(truncated));
    std::uint32_t value = 0;
    // Starts at the highest byte: 50 4B 01 02 in the archive becomes 0x02014B50. The 32-bit result
    // holds a width of at most 4.
    for (int k = width - 1; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(offset + k)]);
    return value;
}

// CRC-32 as ZIP records it, starting from all ones and inverted at the end. Empty input gives 0.
std::uint32_t checksum(std::string_view bytes)
{
    const auto& table = ZipPackage::crcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

// Expands into a buffer of exactly the recorded size, so a lying size cannot allocate more than was allowed.
std::optional<std::string> inflateExactly(std::string_view compressed, std::uint32_t size)
{
    std::string output(size, '\0');
    z_stream stream{};
    // Negative window bits select raw DEFLATE; with a positive value zlib would expect a header
    // that ZIP payloads do not have.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&stream, Z_FINISH);
    const auto produced = stream.total_out;
    inflateEnd(&stream);
    // Both tests are needed: a stream with more output than the recorded size runs out of buffer
    // before its end, and a shorter one ends with too few bytes.
    if (status != Z_STREAM_END || produced != size) return std::nullopt;
    return output;
}

// Low byte first, so 0x5021 goes out as 21 50. Higher bits are dropped, so callers check their
// ranges beforehand.
void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Packed as years since 1980, month and day: 40 << 9 | 1 << 5 | 1.
constexpr std::uint32_t fixedDate = 0x5021; // 1 January 2020, so archives do not depend on the moment
constexpr std::uint32_t utf8Names = 0x0800;

} // namespace

std::expected<std::uint16_t, ZipPackage::ZipError> ZipPackage::uint16(std::int64_t offset, std::string_view archive)
{
    return static_cast<std::uint16_t>(TRY(littleEndian(offset, archive, 2)));
}

std::expected<std::uint32_t, ZipPackage::ZipError> ZipPackage::uint32(std::int64_t offset, std::string_view archive)
{
    return littleEndian(offset, archive, 4);
}

const std::array<std::uint32_t, 256>& ZipPackage::crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < 256; ++i)
            entries[i] = ToolsDocuments::crc32TableEntry(i);
        return entries;
    }();
    return table;
}

std::expected<ZipPackage, ZipPackage::ZipError> ZipPackage::init(std::string_view data, std::int64_t maxEntries,
                                                                 std::int64_t maxBytes)
{
    const auto n = static_cast<std::int64_t>(data.size());
    if (n < 22) return std::unexpected(zipError("Geen geldig ZIP-bestand."));
    std::int64_t end = -1;
    // The end record is 22 bytes plus a comment of at most 65,535, hence 65,557. The search runs
    // backwards because the record sits at the end, and the signature nearest the end wins.
    for (std::int64_t p = n - 22; p >= std::max<std::int64_t>(0, n - 65'557); --p)
        if (data.substr(static_cast<std::size_t>(p), 4) == std::string_view("PK\x05\x06", 4)) {
            end = p;
            break;
        }
    if (end < 0) return std::unexpected(zipError("Geen geldig ZIP-bestand."));
    const std::int64_t count = TRY(uint16(end + 10, data));
    std::int64_t e = TRY(uint32(end + 16, data));
    // Checked before any entry is read. Folder entries count here, although they are skipped
    // later.
    if (count > maxEntries) return std::unexpected(zipError("Uitgepakte documentinhoud is te groot."));

    ZipPackage package;
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        if (TRY(uint32(e, data)) != 0x02014B50) return std::unexpected(zipError("Beschadigde ZIP-inhoudsopgave."));
        const auto flags = TRY(uint16(e + 8, data));
        const auto method = TRY(uint16(e + 10, data));
        const auto crc = TRY(uint32(e + 16, data));
        // Sizes and checksum are taken from the central directory. The local header supplies only
        // its signature and its two variable lengths.
        const std::int64_t compressedSize = TRY(uint32(e + 20, data));
        const auto size = TRY(uint32(e + 24, data));
        const std::int64_t nameLength = TRY(uint16(e + 28, data));
        const std::int64_t extraLength = TRY(uint16(e + 30, data));
        const std::int64_t commentLength = TRY(uint16(e + 32, data));
        const std::int64_t h = TRY(uint32(e + 42, data));
        // Must come before substr, which throws on a start past the end and silently shortens a
        // name that runs over it.
        if (e + 46 + nameLength > n) return std::unexpected(zipError(truncated));
        const std::string name = DesktopCore::repairedUTF8(data.substr(static_cast<std::size_t>(e + 46), static_cast<std::size_t>(nameLength)));
        // Moves to the next record before any continue, so a skipped folder does not stall the
        // walk. A name of 8 bytes without extra field or comment moves it 54 bytes.
        e += 46 + nameLength + extraLength + commentLength;

        if (flags & 1) return std::unexpected(zipError("Versleutelde documenten worden niet ondersteund."));
        if (name.ends_with('/')) continue;
        // Adds the recorded size before unpacking, so a package over the limit is refused before
        // this part's buffer is allocated.
        total += size;
        if (total > maxBytes) return std::unexpected(zipError("Uitgepakte documentinhoud is te groot."));
        if (TRY(uint32(h, data)) != 0x04034B50) return std::unexpected(zipError("Beschadigd ZIP-onderdeel: " + name));
        // The local header has its own name and extra lengths, and its extra field may differ from
        // the directory's. With h = 0, a 19-byte name and no extra field, the data starts at 49.
        const std::int64_t start = h + 30 + TRY(uint16(h + 26, data)) + TRY(uint16(h + 28, data));
        if (start + compressedSize > n) return std::unexpected(zipError(truncated));
        const auto payload = data.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(compressedSize));

        std::string content;
        if (method == 8) {
            // An empty part needs no inflating; content stays empty and must still match a
            // checksum of 0 below.
            if (size != 0) {
                auto inflated = inflateExactly(payload, size);
                if (!inflated) return std::unexpected(zipError("Beschadigd ZIP-onderdeel."));
                content = std::move(*inflated);
            }
        } else if (method == 0) {
            content = std::string(payload);
        } else {
            return std::unexpected(zipError("Onbekende ZIP-compressie in " + name));
        }
        // Covers both methods. For a stored part this is the first comparison of its length with
        // the recorded size.
        if (content.size() != size || checksum(content) != crc)
            return std::unexpected(zipError("Beschadigd ZIP-onderdeel: " + name));
        package.setEntry(name, std::move(content));
    }
    return package;
}

std::expected<std::string, ZipPackage::ZipError> ZipPackage::archive() const
{
    // The content types part goes first, wherever it stands in names_; the others keep their
    // order. The pointers refer into names_, which does not change during this call.
    std::vector<const std::string*> order;
    for (const auto& name : names_)
        if (name == "[Content_Types].xml" && entries_.contains(name)) order.push_back(&name);
    for (const auto& name : names_)
        if (name != "[Content_Types].xml" && entries_.contains(name)) order.push_back(&name);
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (order.size() > 0xFFFF) return std::unexpected(zipError("Het pakket heeft te veel onderdelen voor ZIP."));

    std::string output;
    std::string directory;
    for (const auto* name : order) {
        const std::string& bytes = entries_.find(*name)->second;
        if (name->size() > 0xFFFF || bytes.size() >= limit)
            return std::unexpected(zipError("Een onderdeel is te groot voor ZIP: " + *name));
        const auto crc = checksum(bytes);
        auto compressed = deflateRaw(bytes);
        // DEFLATE is used only when it saves bytes. Empty parts, for which deflateRaw gives none,
        // and parts that would not shrink are stored as they are.
        const bool deflated = compressed && compressed->size() < bytes.size();
        const std::string& payload = deflated ? *compressed : bytes;
        // Position of this part's local header, repeated in its directory record so that a reader
        // can find it.
        const std::size_t offset = output.size();
        if (offset >= limit) return std::unexpected(zipError("Het pakket is te groot voor ZIP."));
        const std::uint32_t method = deflated ? 8 : 0;

        put32(output, 0x04034B50);
        put16(output, 20);
        put16(output, utf8Names);
        put16(output, method);
        put16(output, 0);
        put16(output, fixedDate);
        // Checksum and both sizes are known before the header is written, so no data descriptor
        // has to follow the payload.
        put32(output, crc);
        put32(output, static_cast<std::uint32_t>(payload.size()));
        put32(output, static_cast<std::uint32_t>(bytes.size()));
        put16(output, static_cast<std::uint32_t>(name->size()));
        put16(output, 0);
        output += *name;
        output += payload;

        // Repeats the local header's values and must agree with them. It collects in a separate
        // string because the directory comes after the last payload.
        put32(directory, 0x02014B50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, utf8Names);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, fixedDate);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(payload.size()));
        put32(directory, static_cast<std::uint32_t>(bytes.size()));
        put16(directory, static_cast<std::uint32_t>(name->size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, static_cast<std::uint32_t>(offset));
        directory += *name;
    }
    const std::size_t directoryOffset = output.size();
    // The loop checks only where a part starts, so the last payload can still carry the output
    // past the limit.
    if (directoryOffset >= limit || directory.size() >= limit || directoryOffset + directory.size() >= limit)
        return std::unexpected(zipError("Het pakket is te groot voor ZIP."));
    output += directory;
    put32(output, 0x06054B50);
    put16(output, 0);
    put16(output, 0);
    // The number of parts on this disk and in total, which are equal in a single-file archive.
    put16(output, static_cast<std::uint32_t>(order.size()));
    put16(output, static_cast<std::uint32_t>(order.size()));
    put32(output, static_cast<std::uint32_t>(directory.size()));
    put32(output, static_cast<std::uint32_t>(directoryOffset));
    // No archive comment, so init finds the end record at its first try, 22 bytes from the end.
    put16(output, 0);
    return output;
}

// Keeps names_ and entries_ holding the same names, each once. When an archive repeats a name, the
// later bytes win at the earlier position.
void ZipPackage::setEntry(const std::string& name, std::string bytes)
{
    auto found = entries_.find(name);
    if (found != entries_.end()) {
        found->second = std::move(bytes);
        return;
    }
    names_.push_back(name);
    entries_.emplace(name, std::move(bytes));
}

// Returns a copy. A part that exists but is empty gives an empty string, not none.
std::optional<std::string> lookupPartData(std::string_view name, const PartEntries& entries)
{
    auto found = entries.find(name);
    if (found == entries.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> lookupPartText(std::string_view name, const PartEntries& entries)
{
    auto found = entries.find(name);
    if (found == entries.end()) return std::nullopt;
    return DesktopCore::repairedUTF8(found->second);
}

std::optional<std::string> deflateRaw(std::string_view bytes)
{
    // Half the range of uInt leaves room for the larger output buffer, whose size must also fit
    // avail_out.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uInt>::max() / 2) return std::nullopt;
    // For 1,000 bytes this reserves 1,000 + 100 + 1,024 = 2,124.
    std::string output(bytes.size() + bytes.size() / 10 + 1024, '\0');
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    deflateEnd(&stream);
    // Everything is compressed in one call, so any status but Z_STREAM_END means the output is
    // incomplete; archive() then stores the part uncompressed.
    if (status != Z_STREAM_END || written == 0) return std::nullopt;
    output.resize(written);
    return output;
}

} // namespace ToolsOffice
