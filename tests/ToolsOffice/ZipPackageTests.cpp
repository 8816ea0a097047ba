/*
 * Builds archives in memory with ZipPackage and checks them in two ways: by reading them back
 * through ZipPackage::init, and by looking at raw bytes at fixed ZIP offsets. The raw checks use
 * read16 and read32 from this file and not the package's own field readers, so a mistake there
 * cannot hide itself. Refusals are tested by changing single bytes of a good archive and comparing
 * the message, which makes the exact Dutch texts part of what is tested.
 */
#include "ToolsOffice/ZipPackage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

using namespace ToolsOffice;

namespace {

// Starts at the highest byte and shifts down to the lowest, because ZIP stores numbers low byte
// first. The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the
// rest. There is no bounds check, so the caller has to make sure that four bytes follow.
std::uint32_t read32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}
std::uint16_t read16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// caller goes on with an empty string.
std::string archived(const std::vector<std::pair<std::string, std::string>>& parts)
{
    ZipPackage package;
    for (const auto& [name, bytes] : parts) package.setEntry(name, bytes);
    auto archive = package.archive();
    EXPECT_TRUE(archive);
    return archive.value_or("");
}

// Folds success and failure into one string, so a test can compare either outcome with EXPECT_EQ.
// The default byte limit is 100 MiB.
std::string readError(const std::string& bytes, std::int64_t maxEntries = 5000, std::int64_t maxBytes = 104857600)
{
    auto package = ZipPackage::init(bytes, maxEntries, maxBytes);
    return package ? std::string("(read)") : package.error().message;
}

} // namespace

TEST(ZipPackageTests, EmptyPackageIsTheBareEndRecord)
{
    const std::string bytes = archived({});
    // An end record without a comment is 22 bytes long, and the total number of entries is at
    // offset 10.
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(read32(bytes, 0), 0x06054B50u);
    EXPECT_EQ(read16(bytes, 10), 0);
    auto package = ZipPackage::init(bytes);
    ASSERT_TRUE(package);
    EXPECT_TRUE(package->names().empty());
}

TEST(ZipPackageTests, WritesTheFixedLayoutAndReadsItBack)
{
    const std::string xml(2000, 'a');
    // The content types are deliberately not added first, so the order checked below can come only
    // from the writing. A local header has 30 fixed bytes before the name, and this name is 19
    // characters long.
    const std::string bytes = archived({{"word/document.xml", xml}, {"[Content_Types].xml", "<Types/>"}, {"empty", ""}, {"tiny", "ab"}});
    // Content types first, then the others in their order.
    EXPECT_EQ(bytes.substr(30, 19), "[Content_Types].xml");
    auto package = ZipPackage::init(bytes);
    // The streamed message is evaluated only when the assertion fails, so error() is not touched
    // on a package that was read.
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(package->names(), (std::vector<std::string>{"[Content_Types].xml", "word/document.xml", "empty", "tiny"}));
    EXPECT_EQ(lookupPartData("word/document.xml", package->entries()), xml);
    EXPECT_EQ(lookupPartData("missing", package->entries()), std::nullopt);

    // Walk the local headers: fixed version, flags and date; stored when deflating does not help.
    std::size_t at = 0;
    std::vector<std::pair<std::string, int>> methods;
    // Stops at the central directory, which has another signature. Each step skips header, name
    // and data: the first part takes 30 + 19 + 8 = 57 bytes, so the next header is at 57. This
    // counts on local headers without an extra field and with the compressed size filled in.
    while (read32(bytes, at) == 0x04034B50u) {
        EXPECT_EQ(read16(bytes, at + 4), 20);
        EXPECT_EQ(read16(bytes, at + 6), 0x0800);
        EXPECT_EQ(read16(bytes, at + 10), 0);
        EXPECT_EQ(read16(bytes, at + 12), 0x5021);
        const auto nameLength = read16(bytes, at + 26);
        const auto compressed = read32(bytes, at + 18);
        methods.emplace_back(bytes.substr(at + 30, nameLength), read16(bytes, at + 8));
        if (methods.back().first == "empty") {
            EXPECT_EQ(read32(bytes, at + 14), 0u);
            EXPECT_EQ(compressed, 0u);
        }
        at += 30 + nameLength + compressed;
    }
    // The 2000 equal letters are the one part that shrinks, so it alone has method 8, deflate. The
    // list also proves that the walk reached all four parts.
    EXPECT_EQ(methods, (std::vector<std::pair<std::string, int>>{{"[Content_Types].xml", 0}, {"word/document.xml", 8}, {"empty", 0}, {"tiny", 0}}));
}

TEST(ZipPackageTests, SetEntryKeepsThePlaceOfAnExistingName)
{
    ZipPackage package;
    package.setEntry("a", "1");
    package.setEntry("b", "2");
    package.setEntry("a", "3");
    EXPECT_EQ(package.names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lookupPartText("a", package.entries()), "3");
}

TEST(ZipPackageTests, RefusesDamagedArchivesWithTheirMessages)
{
    const std::string good = archived({{"a.xml", "hello"}});
    std::string badCRC = good;
    badCRC[14] = static_cast<char>(badCRC[14] ^ 0x55); // local header only: the central directory's CRC is read
    // In a central directory entry the flags are at offset 8, the method at 10, the CRC at 16, the
    // compressed size at 20 and the unpacked size at 24. The changes below rely on these
    // positions, and on the archive having a single entry.
    const auto central = good.find("PK\x01\x02");
    std::string badCentral = good;
    badCentral[central + 16] = static_cast<char>(badCentral[central + 16] ^ 0x55);
    std::string encrypted = good;
    // Bit 0 of the flags marks an entry as encrypted.
    encrypted[central + 8] = 1;
    std::string badMethod = good;
    badMethod[central + 10] = 12;
    std::string badLocal = good;
    badLocal[0] = 'X';
    std::string badDirectory = good;
    badDirectory[central] = 'X';
    std::string offsetPastEnd = good;
    // The directory's offset fills bytes 16 to 19 of the end record. Setting the highest one to
    // 0x7F moves the directory to beyond two billion, far past the end.
    offsetPastEnd[good.size() - 22 + 19] = 0x7F;
    std::string dataPastEnd = good;
    // This is the highest byte of the compressed size, so the header is intact but its data would
    // run past the end.
    dataPastEnd[central + 23] = 0x7F;
    std::string deflated = archived({{"d.xml", std::string(2000, 'a')}});
    const auto deflatedCentral = deflated.find("PK\x01\x02");
    // The declared unpacked size goes from 2000 to 2001, while the deflated data still yields 2000
    // bytes.
    deflated[deflatedCentral + 24] = static_cast<char>(deflated[deflatedCentral + 24] + 1);

    // "short" cannot even hold an end record. The 100 letters could, but contain no signature.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"short", "Geen geldig ZIP-bestand."},
        {std::string(100, 'x'), "Geen geldig ZIP-bestand."},
        {badCentral, "Beschadigd ZIP-onderdeel: a.xml"},
        {encrypted, "Versleutelde documenten worden niet ondersteund."},
        {badMethod, "Onbekende ZIP-compressie in a.xml"},
        {badLocal, "Beschadigd ZIP-onderdeel: a.xml"},
        {badDirectory, "Beschadigde ZIP-inhoudsopgave."},
        {offsetPastEnd, "ZIP-bestand is afgekapt."},
        {dataPastEnd, "ZIP-bestand is afgekapt."},
        {deflated, "Beschadigd ZIP-onderdeel."},
    };
    for (const auto& [bytes, message] : cases) EXPECT_EQ(readError(bytes), message);
    EXPECT_EQ(readError(badCRC), "(read)");
}

TEST(ZipPackageTests, LimitsCountEntriesAndUnpackedBytes)
{
    // Empty parts add no unpacked bytes, so the entry count alone decides. The limit is inclusive:
    // 5001 entries pass at 5001 and are refused at 5000.
    std::vector<std::pair<std::string, std::string>> parts;
    for (int i = 0; i < 5001; ++i) parts.emplace_back("p" + std::to_string(i), "");
    const std::string many = archived(parts);
    EXPECT_EQ(readError(many, 5001), "(read)");
    EXPECT_EQ(readError(many, 5000), "Uitgepakte documentinhoud is te groot.");

    // The byte limit applies to the sum: 600 + 400 passes at 1000 and fails at 999, though either
    // part alone would fit.
    const std::string sized = archived({{"a", std::string(600, 'x')}, {"b", std::string(400, 'y')}});
    EXPECT_EQ(readError(sized, 5000, 1000), "(read)");
    EXPECT_EQ(readError(sized, 5000, 999), "Uitgepakte documentinhoud is te groot.");
}

TEST(ZipPackageTests, DirectoriesAreSkippedAndDuplicatesKeepTheFirstPlace)
{
    std::string bytes = archived({{"word/", ""}, {"dupA", "1"}, {"dupB", "2"}});
    // Rename the second part in both of its headers: a second entry of the same name.
    for (auto at = bytes.find("dupB"); at != std::string::npos; at = bytes.find("dupB", at + 1)) bytes[at + 3] = 'A';
    auto package = ZipPackage::init(bytes);
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(package->names(), (std::vector<std::string>{"dupA"}));
    EXPECT_EQ(lookupPartText("dupA", package->entries()), "2");
}

TEST(ZipPackageTests, FieldsAreLittleEndianAndEndAtTheArchive)
{
    // High bits set in every byte but one, so a sign-extended byte would show.
    const std::string archive("\xFF\xFE\x80\x01\x7F", 5);
    // An empty optional means that reading at that offset must fail. The offset is signed so that
    // -1 can be tried too.
    struct Case {
        std::int64_t offset;
        std::optional<std::uint16_t> value16;
        std::optional<std::uint32_t> value32;
    };
    // Offset 1 reads FE 80 01 7F, low byte first, as 0x7F0180FE. At offset 3 two bytes are left,
    // enough for 16 bits but not for 32, and at offset 4 a single byte is too few for either.
    const Case cases[] = {
        {0, 0xFEFF, 0x0180FEFFu},        {1, 0x80FE, 0x7F0180FEu},        {3, 0x7F01, std::nullopt},
        {4, std::nullopt, std::nullopt}, {5, std::nullopt, std::nullopt}, {-1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value16 = ZipPackage::uint16(c.offset, archive);
        const auto value32 = ZipPackage::uint32(c.offset, archive);
        if (c.value16)
            EXPECT_EQ(value16, *c.value16) << c.offset;
        else
            EXPECT_EQ(value16.error().message, "ZIP-bestand is afgekapt.") << c.offset;
        if (c.value32)
            EXPECT_EQ(value32, *c.value32) << c.offset;
        else
            EXPECT_EQ(value32.error().message, "ZIP-bestand is afgekapt.") << c.offset;
    }
}

TEST(ZipPackageTests, TheCRCTableIsTheReflectedZIPTable)
{
    const auto& table = ZipPackage::crcTable();
    // Compares addresses, not contents, so a table returned by value or rebuilt elsewhere would
    // not pass.
    EXPECT_EQ(&table, &ZipPackage::crcTable()) << "built once";
    // Entry 128 is the reflected polynomial itself: its single set bit is shifted out in the
    // eighth and last step, which leaves just the polynomial.
    const std::pair<std::size_t, std::uint32_t> known[] = {
        {0, 0}, {1, 0x77073096u}, {128, 0xEDB88320u}, {255, 0x2D02EF8Du}};
    for (const auto& [index, value] : known)
        EXPECT_EQ(table[index], value) << index;
    // The check value of CRC-32, as written in the part's local header.
    EXPECT_EQ(read32(archived({{"c", "123456789"}}), 14), 0xCBF43926u);
}

TEST(ZipPackageTests, DeflateRawGivesNothingForEmptyInput)
{
    EXPECT_EQ(deflateRaw(""), std::nullopt);
    auto compressed = deflateRaw(std::string(10000, 'z'));
    ASSERT_TRUE(compressed);
    // The bound is loose on purpose for the test's sake: it shows that repetition is compressed
    // without fixing the exact size.
    EXPECT_LT(compressed->size(), 100u);
}

TEST(ZipPackageTests, TheEndRecordIsFoundBehindTheLongestComment)
{
    const std::string good = archived({{"a.xml", "hello"}});
    // A comment of 65,535 bytes puts the end record exactly 65,557 bytes before the end.
    std::string commented = good;
    // Without a comment, the archive's last two bytes are the comment length. They must be set
    // before the comment is appended, as size() would then point elsewhere.
    commented[commented.size() - 2] = static_cast<char>(0xFF);
    commented[commented.size() - 1] = static_cast<char>(0xFF);
    commented += std::string(65'535, 'c');
    EXPECT_EQ(readError(commented), "(read)");
    // One more byte puts the end record 65,558 bytes from the end, farther back than the longest
    // possible comment allows.
    EXPECT_EQ(readError(commented + "x"), "Geen geldig ZIP-bestand.");
}
