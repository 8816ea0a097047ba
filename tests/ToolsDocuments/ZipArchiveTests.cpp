#include "ToolsDocuments/ZipArchive.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>

using namespace ToolsDocuments;
using namespace DocumentFixtures;
using Failure = ZipArchive::Failure;

namespace {

std::expected<std::string, Failure> readOnly(const std::string& bytes, const std::string& path)
{
    auto archive = ZipArchive::open(bytes);
    if (!archive) return std::unexpected(archive.error());
    auto read = archive->read(path);
    if (!read) return std::unexpected(Failure::corrupt("missing " + path));
    return *read;
}

// The ZIP64 end records around an empty directory, declaring `count` entries.
std::string zip64Declaring(std::uint64_t count, bool withLocator = true)
{
    std::string out;
    const std::uint64_t record = out.size();
    out += "PK\x06\x06";
    putLE(out, 44, 8); putLE(out, 45, 2); putLE(out, 45, 2); putLE(out, 0, 4); putLE(out, 0, 4);
    putLE(out, count, 8); putLE(out, count, 8); putLE(out, 0, 8); putLE(out, 0, 8);
    if (withLocator) {
        out += "PK\x06\x07";
        putLE(out, 0, 4); putLE(out, record, 8); putLE(out, 1, 4);
    } else {
        out += std::string(20, 'x');
    }
    out += "PK\x05\x06";
    putLE(out, 0, 2); putLE(out, 0, 2); putLE(out, 0xFFFF, 2); putLE(out, 0xFFFF, 2);
    putLE(out, 0, 4); putLE(out, 0xFFFFFFFF, 4); putLE(out, 0, 2);
    return out;
}

} // namespace

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesWithTheirChecks)
{
    struct Case {
        const char* name;
        ZipEntrySpec entry;
        std::expected<std::string, Failure> expected;
    };
    const std::string text(5000, 'a');
    std::vector<Case> cases{
        {"deflated", {"a.txt", text}, text},
        {"stored", {"a.txt", "hello", false}, std::string("hello")},
        {"empty with CRC 0", {"a.txt", "", false}, std::string()},
        {"empty with another CRC", {"a.txt", "", false, -1, 7}, std::unexpected(Failure::corrupt("controlesom van a.txt"))},
        {"stored sizes differ", {"a.txt", "hello", false, 4}, std::unexpected(Failure::corrupt("lengte van a.txt"))},
        {"CRC mismatch", {"a.txt", "hello", true, -1, 1234}, std::unexpected(Failure::corrupt("controlesom van a.txt"))},
        {"method 12", {"a.txt", "hello", false, -1, -1, 12}, std::unexpected(Failure::unsupported("compressiemethode 12"))},
        {"encrypted", {"a.txt", "hello", false, -1, -1, 0xFFFF, 1}, std::unexpected(Failure::unsupported("versleuteld"))},
        {"deflate that is no deflate", {"a.txt", "\xff\xff\xff\xff", false, 10, -1, 8}, std::unexpected(Failure::corrupt("deflate in a.txt"))},
        // A stored block of "hello", then a block of the reserved type: bad data after some output.
        {"deflate damaged after its first block", {"a.txt", std::string("\x00\x05\x00\xfa\xffhello\x07", 11), false, 10, -1, 8},
         std::unexpected(Failure::corrupt("deflate in a.txt"))},
        {"deflate cut short", {"a.txt", std::string("\x00\x05\x00\xfa\xffhello", 10), false, 10, -1, 8},
         std::unexpected(Failure::corrupt("lengte van a.txt"))},
    };
    for (const auto& c : cases) EXPECT_EQ(readOnly(buildZip({c.entry}), "a.txt"), c.expected) << c.name;

    // An encrypted entry leaves the archive usable for the others.
    auto mixed = ZipArchive::open(buildZip({{"secret.txt", "x", false, -1, -1, 0xFFFF, 1}, {"open.txt", "readable"}}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->read("secret.txt").value(), std::unexpected(Failure::unsupported("versleuteld")));
    EXPECT_EQ(mixed->read("open.txt").value(), std::string("readable"));
}

TEST(ZipArchive, ABombInflatesNoFurtherThanItsDeclaredSize)
{
    // 64 MiB of zeros compress to about 64 KiB; declared as 1000 bytes, inflation stops at 1001.
    const std::string zeros(64u << 20, '\0');
    ZipEntrySpec bomb{"bomb.bin", zeros, true, 1000};
    EXPECT_EQ(readOnly(buildZip({bomb}), "bomb.bin"), std::unexpected(Failure::corrupt("lengte van bomb.bin")));
    // Declared beyond the entry limit: refused before anything is inflated.
    ZipEntrySpec huge{"huge.bin", "x", true, ZipArchive::maxEntrySize + 1};
    EXPECT_EQ(readOnly(buildZip({huge}), "huge.bin"), std::unexpected(Failure::tooLarge("huge.bin")));
}

TEST(ZipArchive, OverlappingEntriesEachReadOnlyTheirOwnDeclaredBytes)
{
    // Many directory records sharing one local entry (the overlapping-file bomb): every read is
    // bounded by its own declared size and checked, so the archive cannot amplify itself.
    std::string single = buildZip({{"shared.txt", std::string(1000, 'z')}});
    auto archive = ZipArchive::open(single);
    ASSERT_TRUE(archive);
    const std::size_t directoryStart = single.find("PK\x01\x02");
    const std::string record = single.substr(directoryStart, single.find("PK\x05\x06") - directoryStart);
    std::string directory;
    for (int i = 0; i < 500; ++i) directory += record;
    std::string overlapping = single.substr(0, directoryStart) + directory;
    overlapping += "PK\x05\x06";
    putLE(overlapping, 0, 4); putLE(overlapping, 500, 2); putLE(overlapping, 500, 2);
    putLE(overlapping, directory.size(), 4); putLE(overlapping, directoryStart, 4); putLE(overlapping, 0, 2);
    auto many = ZipArchive::open(overlapping);
    ASSERT_TRUE(many);
    ASSERT_EQ(many->entries().size(), 500u);
    for (const auto& entry : many->entries()) EXPECT_EQ(many->data(entry).value().size(), 1000u);

    // A record whose compressed bytes would run past the data.
    ZipArchive::Entry beyond = many->entries().front();
    beyond.compressedSize = static_cast<std::int64_t>(overlapping.size());
    EXPECT_EQ(many->data(beyond), std::unexpected(Failure::corrupt("gegevens van shared.txt")));
    beyond.compressedSize = INT64_MAX;
    EXPECT_EQ(many->data(beyond), std::unexpected(Failure::corrupt("gegevens van shared.txt")));
    beyond.localHeaderOffset = static_cast<std::int64_t>(overlapping.size()) - 10;
    EXPECT_EQ(many->data(beyond), std::unexpected(Failure::corrupt("lokale kop van shared.txt")));
}

TEST(ZipArchive, EndRecordsAndZip64Rules)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Failure> failure;
    };
    std::string commented = buildZip({{"a", "b"}}, std::string(65535, 'c'));
    std::string tooFar = buildZip({{"a", "b"}}) + std::string(65536, 'x');
    std::vector<Case> cases{
        {"21 bytes", std::string(21, 'P'), Failure::notAZip()},
        {"end record too far from the end", tooFar, Failure::notAZip()},
        {"comment of 65,535 bytes", commented, std::nullopt},
        {"ZIP64 without locator", zip64Declaring(5, false), Failure::corrupt("ZIP64-verwijzing")},
        {"ZIP64 declaring 100,001 entries", zip64Declaring(100'001), Failure::unsupported("te veel onderdelen")},
        {"ZIP64 declaring 100,000 entries", zip64Declaring(100'000), std::nullopt},
    };
    for (const auto& c : cases) {
        auto archive = ZipArchive::open(c.bytes);
        if (c.failure) EXPECT_EQ(archive.error(), *c.failure) << c.name;
        else EXPECT_TRUE(archive) << c.name;
    }
    EXPECT_EQ(Failure::notAZip().description(), "Het bestand is geen geldig ZIP-pakket.");
    EXPECT_EQ(Failure::tooLarge("x.bin").description(), "Het onderdeel x.bin is te groot om te lezen.");
}

TEST(ZipArchive, PathsAreNormalisedAndLookedUpCaseInsensitivelyAsAFallback)
{
    auto archive = ZipArchive::open(buildZip({{"\\docs\\a.txt", "1"}, {"//b.txt", "2"}, {"Same.txt", "first"}, {"Same.txt", "second"}}));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->entries()[0].path, "docs/a.txt");
    EXPECT_EQ(archive->entries()[1].path, "b.txt");
    EXPECT_EQ(archive->read("Same.txt").value().value(), "first");
    EXPECT_EQ(archive->read("/DOCS/A.TXT").value().value(), "1");
    EXPECT_FALSE(archive->entry("//b.txt"));

    // Names without the UTF-8 flag: UTF-8 when they are, else Latin-1; the case fallback is not ASCII only.
    std::string unflagged = buildZip({{"caf\xe9.txt", "latin"}, {"\xc3\x89t\xc3\xa9.txt", "utf8"}});
    for (auto at = unflagged.find("PK\x01\x02"); at != std::string::npos; at = unflagged.find("PK\x01\x02", at + 4))
        unflagged[at + 9] = static_cast<char>(unflagged[at + 9] & ~0x08);
    auto named = ZipArchive::open(unflagged);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->entries()[0].path, "caf\xc3\xa9.txt");
    EXPECT_EQ(named->read("CAF\xc3\x89.TXT").value().value(), "latin");
    EXPECT_EQ(named->read("\xc3\xa9t\xc3\xa9.txt").value().value(), "utf8");
    EXPECT_TRUE(ZipArchive::looksLikeZip("PK\x03\x04"));
    EXPECT_FALSE(ZipArchive::looksLikeZip("PK\x01\x02"));
}

// A stored entry whose central record says 0xFFFFFFFF for the sizes named in `wide`, with a ZIP64
// extra block holding them (uncompressed, then compressed) after a block of another kind.
std::string zip64Entry(const std::string& data, bool wideUncompressed, bool wideCompressed, std::uint16_t blockLength)
{
    std::string out = "PK\x03\x04";
    putLE(out, 45, 2); putLE(out, 0, 2); putLE(out, 0, 2); putLE(out, 0, 4);
    putLE(out, crc32(data), 4); putLE(out, data.size(), 4); putLE(out, data.size(), 4);
    putLE(out, 5, 2); putLE(out, 0, 2);
    out += "a.txt" + data;
    std::string extra;
    putLE(extra, 0x5455, 2); putLE(extra, 1, 2); extra += 'x'; // another kind of block first
    std::string values;
    if (wideUncompressed) putLE(values, data.size(), 8);
    if (wideCompressed) putLE(values, data.size(), 8);
    putLE(extra, 1, 2); putLE(extra, blockLength, 2);
    extra += values;
    const std::size_t directoryOffset = out.size();
    std::string directory = "PK\x01\x02";
    putLE(directory, 45, 2); putLE(directory, 45, 2); putLE(directory, 0x0800, 2); putLE(directory, 0, 2); putLE(directory, 0, 4);
    putLE(directory, crc32(data), 4);
    putLE(directory, wideCompressed ? 0xFFFFFFFFu : data.size(), 4);
    putLE(directory, wideUncompressed ? 0xFFFFFFFFu : data.size(), 4);
    putLE(directory, 5, 2); putLE(directory, extra.size(), 2); putLE(directory, 0, 2); putLE(directory, 0, 2); putLE(directory, 0, 2);
    putLE(directory, 0, 4); putLE(directory, 0, 4);
    directory += "a.txt" + extra;
    out += directory;
    out += "PK\x05\x06";
    putLE(out, 0, 2); putLE(out, 0, 2); putLE(out, 1, 2); putLE(out, 1, 2);
    putLE(out, directory.size(), 4); putLE(out, directoryOffset, 4); putLE(out, 0, 2);
    return out;
}

TEST(ZipArchive, Zip64ExtraFieldsGiveTheWideSizes)
{
    struct Case {
        const char* name;
        bool uncompressed, compressed;
        std::uint16_t blockLength;
        std::expected<std::string, Failure> read;
    };
    const std::vector<Case> cases{
        {"both sizes", true, true, 16, std::string("hello")},
        {"only the compressed size", false, true, 8, std::string("hello")},
        {"a value beyond its own block is not read, even inside the extra field", true, true, 8, std::unexpected(Failure::corrupt("gegevens van a.txt"))},
    };
    for (const auto& c : cases) {
        auto archive = ZipArchive::open(zip64Entry("hello", c.uncompressed, c.compressed, c.blockLength));
        ASSERT_TRUE(archive) << c.name;
        EXPECT_EQ(archive->read("a.txt").value(), c.read) << c.name;
    }
}

TEST(ZipArchive, CRCMatchesTheZipFormat)
{
    const std::pair<std::string_view, std::uint32_t> checksums[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"message digest", 0x20159D7Fu},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& [text, checksum] : checksums) EXPECT_EQ(crc32(text), checksum) << text;
    // The table holds the shared per-entry step, in index order.
    const auto& table = ZipArchive::crcTable();
    for (std::uint32_t n = 0; n < 256; ++n) EXPECT_EQ(table[n], crc32TableEntry(n)) << n;
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}
