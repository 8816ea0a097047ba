// A read-only ZIP reader over bytes held in memory.

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsDocuments {

// A read-only ZIP reader over bytes held in memory: the central directory is indexed once and
// entries are extracted one at a time, stored or raw DEFLATE, with length and CRC-32 checked.
// Every field read is bounds-checked; nothing is ever inflated beyond its declared size plus one.
class ZipArchive {
public:
    static constexpr std::int64_t maxEntrySize = 536'870'912;
    static constexpr std::int64_t maxEntries = 100'000;

    struct Failure {
        enum class Kind { corrupt, unsupported, tooLarge, notAZip };
        Kind kind = Kind::corrupt;
        std::string detail; // the entry's path for tooLarge

        static Failure corrupt(std::string detail) { return {Kind::corrupt, std::move(detail)}; }
        static Failure unsupported(std::string detail) { return {Kind::unsupported, std::move(detail)}; }
        static Failure tooLarge(std::string name) { return {Kind::tooLarge, std::move(name)}; }
        static Failure notAZip() { return {Kind::notAZip, {}}; }
        std::string description() const;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    struct Entry {
        std::string path;
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        std::uint32_t crc32 = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t localHeaderOffset = 0;
    };

    // Holds the bytes (shared, not copied).
    static std::expected<ZipArchive, Failure> open(std::shared_ptr<const std::string> data);
    static std::expected<ZipArchive, Failure> open(std::string data);

    const std::vector<Entry>& entries() const { return entries_; }
    // One leading "/" dropped; an exact match, else the first entry whose path equals it lower-cased.
    const Entry* entry(std::string_view path) const;
    std::expected<std::string, Failure> data(const Entry& entry) const;
    // Finds and reads one entry; none when it does not exist.
    std::optional<std::expected<std::string, Failure>> read(std::string_view path) const;

    // "PK" followed by 3 or 5.
    static bool looksLikeZip(std::string_view bytes);

    // The 256 entries of crc32TableEntry, built once on first use (thread-safe).
    static const std::array<std::uint32_t, 256>& crcTable();

private:
    ZipArchive() = default;
    // The end records and the central directory, in directory order, duplicates included.
    static std::expected<std::vector<Entry>, Failure> parseDirectory(std::string_view data);
    std::shared_ptr<const std::string> data_;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;
};

// The CRC-32 of the ZIP format: one table entry (the step shared with the Office package writer),
// and the checksum of bytes through ZipArchive::crcTable, one byte at a time.
std::uint32_t crc32TableEntry(std::uint32_t index);
std::uint32_t crc32(std::string_view bytes);

// Raw DEFLATE decoding into a buffer of the expected size plus one.
std::expected<std::string, ZipArchive::Failure> inflateRaw(std::string_view compressed, std::int64_t expectedSize,
                                                           const std::string& name);

} // namespace ToolsDocuments
