#include "ToolsOffice/ZipPackage.h"

#include "DesktopCore/UnicodeText.h"
#include "ToolsDocuments/ZipArchive.h"

#include <zlib.h>

#include <limits>

namespace ToolsOffice {

namespace {

using Failure = ToolsDocuments::ZipArchive::Failure;

ZipPackage::ZipError zipError(std::string message) { return {std::move(message)}; }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The shared reader's failures in the package's own Dutch words.
ZipPackage::ZipError openingError(const Failure& failure)
{
    switch (failure.kind) {
    case Failure::Kind::notAZip: return zipError("Geen geldig ZIP-bestand.");
    case Failure::Kind::tooLarge: return zipError("Uitgepakte documentinhoud is te groot.");
    case Failure::Kind::unsupported:
        if (failure.detail == "te veel onderdelen") return zipError("Uitgepakte documentinhoud is te groot.");
        return zipError("Geen geldig ZIP-bestand.");
    case Failure::Kind::corrupt: break;
    }
    return zipError("Beschadigde ZIP-inhoudsopgave.");
}

ZipPackage::ZipError entryError(const Failure& failure, const ToolsDocuments::ZipArchive::Entry& entry)
{
    if (failure.kind == Failure::Kind::tooLarge) return zipError("Uitgepakte documentinhoud is te groot.");
    if (startsWith(failure.detail, "gegevens van")) return zipError("ZIP-bestand is afgekapt.");
    if (entry.method == 8 && (startsWith(failure.detail, "deflate in") || startsWith(failure.detail, "lengte van")))
        return zipError("Beschadigd ZIP-onderdeel.");
    return zipError("Beschadigd ZIP-onderdeel: " + entry.path);
}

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

constexpr std::uint32_t fixedDate = 0x5021; // 1 January 2020, so archives do not depend on the moment
constexpr std::uint32_t utf8Names = 0x0800;

} // namespace

std::expected<ZipPackage, ZipPackage::ZipError> ZipPackage::read(std::string_view archive, std::int64_t maxEntries,
                                                                 std::int64_t maxBytes)
{
    if (archive.size() < 22) return std::unexpected(zipError("Geen geldig ZIP-bestand."));
    auto opened = ToolsDocuments::ZipArchive::open(std::string(archive));
    if (!opened) return std::unexpected(openingError(opened.error()));
    const auto& entries = opened->entries();
    if (static_cast<std::int64_t>(entries.size()) > maxEntries)
        return std::unexpected(zipError("Uitgepakte documentinhoud is te groot."));
    ZipPackage package;
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        if (entry.flags & 1) return std::unexpected(zipError("Versleutelde documenten worden niet ondersteund."));
        if (!entry.path.empty() && entry.path.back() == '/') continue;
        total += entry.uncompressedSize;
        if (total > maxBytes) return std::unexpected(zipError("Uitgepakte documentinhoud is te groot."));
        if (entry.method != 0 && entry.method != 8)
            return std::unexpected(zipError("Onbekende ZIP-compressie in " + entry.path));
        auto content = opened->data(entry);
        if (!content) return std::unexpected(entryError(content.error(), entry));
        package.setEntry(DesktopCore::repairedUTF8(entry.path), std::move(*content));
    }
    return package;
}

std::expected<std::string, ZipPackage::ZipError> ZipPackage::archive() const
{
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
        const auto crc = ToolsDocuments::crc32ByTable(bytes);
        auto compressed = deflateRaw(bytes);
        const bool deflated = compressed && compressed->size() < bytes.size();
        const std::string& payload = deflated ? *compressed : bytes;
        const std::size_t offset = output.size();
        if (offset >= limit) return std::unexpected(zipError("Het pakket is te groot voor ZIP."));
        const std::uint32_t method = deflated ? 8 : 0;

        put32(output, 0x04034B50);
        put16(output, 20);
        put16(output, utf8Names);
        put16(output, method);
        put16(output, 0);
        put16(output, fixedDate);
        put32(output, crc);
        put32(output, static_cast<std::uint32_t>(payload.size()));
        put32(output, static_cast<std::uint32_t>(bytes.size()));
        put16(output, static_cast<std::uint32_t>(name->size()));
        put16(output, 0);
        output += *name;
        output += payload;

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
    if (directoryOffset >= limit || directory.size() >= limit || directoryOffset + directory.size() >= limit)
        return std::unexpected(zipError("Het pakket is te groot voor ZIP."));
    output += directory;
    put32(output, 0x06054B50);
    put16(output, 0);
    put16(output, 0);
    put16(output, static_cast<std::uint32_t>(order.size()));
    put16(output, static_cast<std::uint32_t>(order.size()));
    put32(output, static_cast<std::uint32_t>(directory.size()));
    put32(output, static_cast<std::uint32_t>(directoryOffset));
    put16(output, 0);
    return output;
}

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
    if (bytes.empty() || bytes.size() > std::numeric_limits<uInt>::max() / 2) return std::nullopt;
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
    if (status != Z_STREAM_END || written == 0) return std::nullopt;
    output.resize(written);
    return output;
}

} // namespace ToolsOffice
