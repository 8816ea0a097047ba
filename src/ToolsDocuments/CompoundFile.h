// The compound-file container of legacy Office files, read far enough to hand out named streams.

#pragma once

#include "ToolsDocuments/LocalDocumentModel.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsDocuments {

// The OLE2 compound-file container of legacy Office files, read far enough to hand out named
// streams. Chains are bounded by the table size, so loops end as damage.
class CompoundFile {
public:
    struct DirectoryEntry {
        std::string name;
        std::uint8_t type = 0;
        std::uint32_t startSector = 0;
        std::int64_t size = 0;
    };

    static bool looksLikeCompoundFile(std::string_view bytes);
    static std::expected<CompoundFile, LocalDocumentError> open(std::string_view bytes);
    // The first stream whose name matches ignoring case, cut to its size; none when absent.
    std::expected<std::optional<std::string>, LocalDocumentError> stream(std::string_view name) const;
    const std::vector<DirectoryEntry>& directory() const { return directory_; }

    // Follows one chain; base 1 for regular sectors, 0 for mini sectors.
    static std::expected<std::string, LocalDocumentError> readChain(std::string_view bytes, const std::vector<std::uint32_t>& table,
                                                                    std::uint32_t first, std::int64_t sectorSize,
                                                                    std::optional<std::int64_t> wanted, int base);
    static LocalDocumentError damage();

private:
    std::string data_;
    std::int64_t sectorSize_ = 512;
    std::int64_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFAT_;
    std::string miniStream_;
    std::vector<DirectoryEntry> directory_;
};

} // namespace ToolsDocuments
