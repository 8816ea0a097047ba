// Reading the sectors, directory and named streams of a legacy Office compound file.

#include "ToolsDocuments/CompoundFile.h"

#include "ToolsDocuments/TextTools.h"

#include <algorithm>

namespace ToolsDocuments {

namespace {

// Unpacks a compound file held in memory: open checks the header and loads the allocation tables,
// the directory and the mini stream, after which stream looks up an entry and copies out its
// bytes. The order inside open matters, because the directory is reached through the main table
// and the mini stream through the directory's root entry. readChain does the walking for both
// kinds of sector. Offsets in the file are bounds-checked before use, and structural failures end
// in the same damage error.
constexpr std::string_view signature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
// This value ends a chain and the one above it marks a free slot, so "less than endOfChain" tests
// for both at once.
constexpr std::uint32_t endOfChain = 0xFFFFFFFE;

// Reads little-endian, so the bytes 01 02 00 00 give 513. Out of range yields 0 instead of an
// error, so callers that must tell the two apart check the range first. The unsigned char cast
// stops bytes from 0x80 up from being sign-extended.
std::uint32_t u32(std::string_view d, std::int64_t o)
{
    if (o < 0 || o + 4 > static_cast<std::int64_t>(d.size())) return 0;
    auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[static_cast<std::size_t>(o + i)])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}
std::uint16_t u16(std::string_view d, std::int64_t o)
{
    if (o < 0 || o + 2 > static_cast<std::int64_t>(d.size())) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[static_cast<std::size_t>(o)]) |
                                      (static_cast<unsigned char>(d[static_cast<std::size_t>(o + 1)]) << 8));
}

// Pairs of bytes form the units, low byte first; an odd byte at the end is ignored.
std::string utf16LEToUTF8(std::string_view bytes)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return TextTools::utf16ToUTF8(units);
}

} // namespace

LocalDocumentError CompoundFile::damage()
{
    return {"Dit oude Office-bestand is beschadigd of geen geldig Excel-bestand.", LocalDocumentError::Code::unreadable};
}

// The fixed header is 512 bytes, and its last table slot ends exactly there (76 + 109 * 4), so the
// header reads in open stay in range.
bool CompoundFile::looksLikeCompoundFile(std::string_view bytes) { return bytes.size() >= 512 && bytes.starts_with(signature); }

// With a wanted size the result has exactly that length or is damage; without one it is the
// chain's whole sectors. A size of 1000 over 512-byte sectors reads two, 1024 bytes, and cuts the
// last 24.
std::expected<std::string, LocalDocumentError> CompoundFile::readChain(std::string_view bytes, const std::vector<std::uint32_t>& table,
                                                                       std::uint32_t first, std::int64_t sectorSize,
                                                                       std::optional<std::int64_t> wanted, int base)
{
    std::string out;
    const std::int64_t count = static_cast<std::int64_t>(bytes.size());
    // The wanted size comes from the file, so the reservation is capped by the bytes that really
    // exist.
    if (wanted) out.reserve(static_cast<std::size_t>(std::min(*wanted, count)));
    std::uint32_t sector = first;
    std::size_t steps = 0;
    while (sector < endOfChain) {
        // A chain without repeats can't take more steps than the table has entries, so passing
        // that bound means a loop. A sector number outside the table has no successor to look up.
        if (++steps > table.size() + 1 || sector >= table.size()) return std::unexpected(damage());
        // Regular sectors are counted from behind the header, so with 512-byte sectors number 3
        // starts at (3 + 1) * 512 = 2048. The 64-bit product can't overflow for a 32-bit sector
        // number.
        const std::int64_t start = (static_cast<std::int64_t>(sector) + base) * sectorSize;
        if (base == 1) {
            if (start + sectorSize > count) return std::unexpected(damage());
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(sectorSize)));
        } else {
            // The mini stream is cut to its own size and may end inside a mini sector, so a
            // partial last one is accepted here, while regular sectors must be complete.
            if (start >= count) return std::unexpected(damage());
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(sectorSize, count - start))));
        }
        if (wanted && static_cast<std::int64_t>(out.size()) >= *wanted) break;
        sector = table[sector];
    }
    if (!wanted) return out;
    if (static_cast<std::int64_t>(out.size()) < *wanted) return std::unexpected(damage());
    out.resize(static_cast<std::size_t>(*wanted));
    return out;
}

std::expected<CompoundFile, LocalDocumentError> CompoundFile::open(std::string_view bytes)
{
    if (!looksLikeCompoundFile(bytes)) return std::unexpected(damage());
    // The shifts allow sectors of 512 or 4096 bytes and mini sectors of 64, the size that stream
    // passes on.
    const std::uint16_t shift = u16(bytes, 30);
    if ((shift != 9 && shift != 12) || u16(bytes, 32) != 6) return std::unexpected(damage());
    CompoundFile file;
    file.data_ = std::string(bytes);
    std::string_view data = file.data_;
    const std::int64_t count = static_cast<std::int64_t>(data.size());
    file.sectorSize_ = std::int64_t{1} << shift;
    // An upper bound on the sectors that fit in the file. It limits both the declared table size
    // and the number of list sectors followed below.
    const std::int64_t sectors = count / file.sectorSize_ + 1;
    const std::uint32_t fatSectors = u32(data, 44);
    if (fatSectors > sectors) return std::unexpected(damage());
    std::vector<std::uint32_t> fatList;
    for (int i = 0; i < 109; ++i)
        if (std::uint32_t value = u32(data, 76 + 4 * i); value < endOfChain) fatList.push_back(value);
    std::uint32_t difat = u32(data, 68);
    std::int64_t difatRead = 0;
    // The header has room for 109 table sectors; larger files continue the list in chained sectors
    // of their own.
    while (difat < endOfChain && fatList.size() < fatSectors) {
        if (++difatRead > sectors) return std::unexpected(damage());
        const std::int64_t start = (static_cast<std::int64_t>(difat) + 1) * file.sectorSize_;
        if (start + file.sectorSize_ > count) return std::unexpected(damage());
        // The last slot links to the next list sector, so a 512-byte sector carries 127 numbers
        // and one link.
        const std::int64_t perSector = file.sectorSize_ / 4 - 1;
        for (std::int64_t i = 0; i < perSector; ++i)
            if (std::uint32_t value = u32(data, start + 4 * i); value < endOfChain) fatList.push_back(value);
        difat = u32(data, start + 4 * perSector);
    }
    if (fatList.size() > fatSectors) fatList.resize(fatSectors);
    file.fat_.reserve(fatList.size() * static_cast<std::size_t>(file.sectorSize_ / 4));
    // The order of the list is the order of the table: with 512-byte sectors the first one
    // describes sectors 0 to 127, the next 128 to 255.
    for (std::uint32_t sector : fatList) {
        const std::int64_t start = (static_cast<std::int64_t>(sector) + 1) * file.sectorSize_;
        if (start + file.sectorSize_ > count) return std::unexpected(damage());
        for (std::int64_t i = 0; i < file.sectorSize_ / 4; ++i) file.fat_.push_back(u32(data, start + 4 * i));
    }
    std::string directory;
    if (std::uint32_t first = u32(data, 48); first < endOfChain) {
        auto chain = readChain(data, file.fat_, first, file.sectorSize_, std::nullopt, 1);
        if (!chain) return std::unexpected(chain.error());
        directory = std::move(*chain);
    }
    for (std::size_t offset = 0; offset + 128 <= directory.size(); offset += 128) {
        std::string_view record = std::string_view(directory).substr(offset, 128);
        DirectoryEntry entry;
        // The length counts bytes and includes the two-byte terminator: "Workbook" is stored as
        // 18, of which 16 are kept. The clamp holds it within the 64-byte name field.
        const std::int64_t nameLength = std::min<std::int64_t>(u16(record, 64), 64);
        if (nameLength > 2) entry.name = utf16LEToUTF8(record.substr(0, static_cast<std::size_t>(nameLength - 2)));
        entry.type = static_cast<std::uint8_t>(record[66]);
        entry.startSector = u32(record, 116);
        // Only the low 32 bits of the size are read.
        entry.size = u32(record, 120);
        file.directory_.push_back(std::move(entry));
    }
    // The first record must be the root entry, type 5, because its chain holds the mini stream.
    if (file.directory_.empty() || file.directory_[0].type != 5) return std::unexpected(damage());
    const DirectoryEntry& root = file.directory_[0];
    if (root.startSector != endOfChain) {
        auto mini = readChain(data, file.fat_, root.startSector, file.sectorSize_, root.size, 1);
        if (!mini) return std::unexpected(mini.error());
        file.miniStream_ = std::move(*mini);
    }
    if (std::uint32_t first = u32(data, 60); first != endOfChain) {
        auto chain = readChain(data, file.fat_, first, file.sectorSize_, std::nullopt, 1);
        if (!chain) return std::unexpected(chain.error());
        for (std::size_t i = 0; i + 4 <= chain->size(); i += 4) file.miniFAT_.push_back(u32(*chain, static_cast<std::int64_t>(i)));
    }
    file.miniCutoff_ = u32(data, 56);
    return file;
}

// Scans the directory as a flat list, so the storage a stream lies in plays no part. An absent
// name is an empty optional; an error means the stream was found but its chain is damaged.
std::expected<std::optional<std::string>, LocalDocumentError> CompoundFile::stream(std::string_view name) const
{
    const std::string wanted = TextTools::lowercased(name);
    for (const DirectoryEntry& entry : directory_) {
        if (entry.type != 2 || TextTools::lowercased(entry.name) != wanted) continue;
        // The size decides where the bytes live. With a cutoff of 4096, a 300-byte stream takes
        // five mini sectors, 320 bytes, cut back to 300; one of exactly 4096 bytes sits in regular
        // sectors.
        auto bytes = entry.size < miniCutoff_ ? readChain(miniStream_, miniFAT_, entry.startSector, 64, entry.size, 0)
                                              : readChain(data_, fat_, entry.startSector, sectorSize_, entry.size, 1);
        if (!bytes) return std::unexpected(bytes.error());
        return std::optional<std::string>(std::move(*bytes));
    }
    return std::optional<std::string>();
}

} // namespace ToolsDocuments
