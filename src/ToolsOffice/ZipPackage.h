// An Office Open XML package held in memory as named parts.

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// An Office Open XML package held in memory: named parts in the order they were read or added.
// Reading accepts stored and DEFLATE parts only, without ZIP64; writing produces one fixed, timeless layout.
class ZipPackage {
public:
    struct ZipError {
        std::string message;
        friend bool operator==(const ZipError&, const ZipError&) = default;
    };

    // What every caller passes: 5,000 parts and 100 MiB unpacked.
    static constexpr std::int64_t defaultMaxEntries = 5'000;
    static constexpr std::int64_t defaultMaxBytes = 104'857'600;

    ZipPackage() = default;
    static std::expected<ZipPackage, ZipError> init(std::string_view archive,
                                                    std::int64_t maxEntries = defaultMaxEntries,
                                                    std::int64_t maxBytes = defaultMaxBytes);

    // A package the 32-bit fields cannot describe (4 GiB, 65,535 parts, a 65,535-byte name) is refused
    // rather than written with truncated fields.
    std::expected<std::string, ZipError> archive() const;

    // A new name is appended; an existing one keeps its place.
    void setEntry(const std::string& name, std::string bytes);

    const std::vector<std::string>& names() const { return names_; }
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

    // Little-endian fields of the archive at a byte offset; one reaching past the end is a truncated archive.
    static std::expected<std::uint16_t, ZipError> uint16(std::int64_t offset, std::string_view archive);
    static std::expected<std::uint32_t, ZipError> uint32(std::int64_t offset, std::string_view archive);

    // The CRC-32 table of the parts' checksums, built once on first use (thread-safe).
    static const std::array<std::uint32_t, 256>& crcTable();

private:
    std::vector<std::string> names_;
    std::map<std::string, std::string, std::less<>> entries_;
};

using PartEntries = std::map<std::string, std::string, std::less<>>;

std::optional<std::string> lookupPartData(std::string_view name, const PartEntries& entries);
// The part as UTF-8 text, ill-formed sequences replaced by U+FFFD.
std::optional<std::string> lookupPartText(std::string_view name, const PartEntries& entries);
// Raw DEFLATE (no zlib framing); none for empty input or when the output does not fit n + n/10 + 1,024 bytes.
std::optional<std::string> deflateRaw(std::string_view bytes);

} // namespace ToolsOffice
