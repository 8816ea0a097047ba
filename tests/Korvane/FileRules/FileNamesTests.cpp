/*
 * Feeds tables of inputs to the file name, storage path and storage link rules and compares each
 * answer with the one expected. The rules that build a name report a refusal as an error, which a
 * shared helper flattens to an empty optional, so one table can hold accepted and refused rows
 * alike. The folder and link rules answer with a fallback folder, an empty optional or an empty
 * text instead, and their tables are compared directly. The tests share no changing state and can
 * run in any order; the last one goes to the disk, to get a real system error for a name that is
 * too long.
 */
#include "Korvane/FileRules/FileNames.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// None: refused with invalidName.
using Outcome = std::optional<std::string>;

// Flattens a result to the form the tables use. The check on the error is an EXPECT, so a refusal
// for another reason is reported even when the row itself matches its nullopt.
Outcome outcome(const std::expected<std::string, FileFailure>& result)
{
    if (result) return *result;
    EXPECT_EQ(result.error(), FileFailure::invalidName) << "every refusal is invalidName";
    return std::nullopt;
}

TEST(FileNames, ValidatedFileNameRefusesOnlyWhatCannotBeOnePathComponent)
{
    struct Case {
        std::string name;
        Outcome expected;
    };
    // The limit counts UTF-8 bytes, not letters: 1022 letters and the two-byte é make 1024 and
    // pass, 1023 and the same é make 1025 and are refused. Accepted names come back unchanged,
    // with outer spaces and tabs kept. The NUL row gives its length of 8, since a plain literal
    // would end at the NUL and test "nul" instead.
    const std::vector<Case> cases{
        {"verslag.pdf", "verslag.pdf"},
        {"...", "..."},
        {" spaties ", " spaties "},
        {"tab\there", "tab\there"},
        {std::string(1024, 'a'), std::string(1024, 'a')},
        {std::string(1025, 'a'), std::nullopt},
        {std::string(1022, 'a') + "\xC3\xA9", std::string(1022, 'a') + "\xC3\xA9"}, // 1024 bytes
        {std::string(1023, 'a') + "\xC3\xA9", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"map/bestand", std::nullopt},
        {"map\\bestand", std::nullopt},
        {std::string("nul\0byte", 8), std::nullopt},
    };
    // The message shows at most 40 bytes, which keeps the names of a thousand letters out of the
    // output.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(validatedFileName(c.name)), c.expected) << c.name.substr(0, 40);
}

TEST(FileNames, SanitizedFileNameKeepsTheLastPieceAndReplacesUnsafeCharacters)
{
    // 236 letters and the four of ".pdf" make 240 UTF-16 units, the longest name accepted; the row
    // that puts one "b" in front makes 241 and is refused.
    const std::string units240 = std::string(236, 'a') + ".pdf";
    // U+1F600 is two UTF-16 units.
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        Outcome expected;
    };
    // Outer white space goes first, then everything up to the last slash or backslash, then
    // characters such as a colon or a control character become underscores. The length counts
    // UTF-16 units: 238 letters and the emoji make 240 and pass, though they take 242 bytes, while
    // 239 letters and the emoji make 241.
    const std::vector<Case> cases{
        {"  ../rapporten/verslag.pdf  ", "verslag.pdf"},
        {"rapport:v1?.pdf", "rapport_v1_.pdf"},
        {"a<b>c\"d|e*f", "a_b_c_d_e_f"},
        {"tab\tin\x01het", "tab_in_het"},
        {"c:\\users\\me\\foto.png", "foto.png"},
        {"map/ met spatie.txt", " met spatie.txt"},                           // not trimmed again
        {"\xEF\xBC\xA6\xEF\xBD\x89\xEF\xBD\x8C\xEF\xBD\x85.txt", "File.txt"}, // full-width letters folded
        {"\n\t verslag.pdf \r\n", "verslag.pdf"},
        {"map/", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {units240, units240},
        {"b" + units240, std::nullopt},
        {std::string(238, 'a') + emoji, std::string(238, 'a') + emoji},
        {std::string(239, 'a') + emoji, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(sanitizedFileName(c.text)), c.expected) << c.text.substr(0, 40);
}

TEST(FileNames, StorageObjectNameIsTheLowerCaseUUIDWithTheLowerCaseExtension)
{
    // The same UUID in both cases, so the first row shows that the id is lowered as well as the
    // extension.
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const std::string lower = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::string id;
        std::string name;
        Outcome expected;
    };
    // The extension starts at the last dot, so "foto.tar.GZ" gives ".gz" and ".bashrc" is an
    // extension as a whole. It may hold 32 characters after the dot, not 33, and a name without
    // one is refused. The id must have the hyphenated form: the last four rows have a good name
    // and fail on absent hyphens, a digit too few, the letter g and braces.
    const std::vector<Case> cases{
        {upper, "Verslag.DOCX", lower + ".docx"},
        {lower, "../map/foto.tar.GZ", lower + ".gz"},
        {lower, ".bashrc", lower + ".bashrc"},
        {lower, "a." + std::string(32, 'x'), lower + "." + std::string(32, 'x')},
        {lower, "a." + std::string(33, 'x'), std::nullopt},
        {lower, "zonder-extensie", std::nullopt},
        {lower, "eindigt-op-punt.", std::nullopt},
        {lower, "map/", std::nullopt},
        {"0f8fad5bd9cb469fa16570867728950e", "a.pdf", std::nullopt},
        {"0f8fad5b-d9cb-469f-a165-70867728950", "a.pdf", std::nullopt},
        {"0f8fad5g-d9cb-469f-a165-70867728950e", "a.pdf", std::nullopt},
        {"{" + lower + "}", "a.pdf", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(storageObjectName(c.id, c.name)), c.expected) << c.id << " " << c.name;
}

TEST(FileNames, UserFilesStoragePathTakesOnlyPlainIdentifiers)
{
    struct Case {
        std::string tenant, uid, file;
        Outcome expected;
    };
    // Each identifier becomes one folder of the path, so a dot, a slash or an empty text is
    // refused in the rows instead of changing the path's shape. 128 characters pass and 129 do
    // not.
    const std::vector<Case> cases{
        {"t1", "u_1", "f-1", "tenantDocs/t1/userDocs/u_1/files/f-1/"},
        {std::string(128, 't'), "u", "f", "tenantDocs/" + std::string(128, 't') + "/userDocs/u/files/f/"},
        {std::string(129, 't'), "u", "f", std::nullopt},
        {"t.1", "u", "f", std::nullopt},
        {"t", "u/2", "f", std::nullopt},
        {"t", "u", "", std::nullopt},
        {"t", "u", "..", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(userFilesStoragePath(c.tenant, c.uid, c.file)), c.expected) << c.tenant << " " << c.uid;
    }
}

TEST(FileNames, AllowedStoragePathAcceptsOnlyTheThreeFolderShapes)
{
    // A record of nullopt is passed on as a null pointer, the case of no record at all.
    struct Case {
        std::optional<AnyValue> record;
        std::string expected;
    };
    // Takes the path as an AnyValue, so the same helper can also store the number 42 where a text
    // belongs.
    const auto withPath = [](AnyValue path) { return AnyValue::map({{"storagePath", std::move(path)}}); };
    const std::string legacy(legacyMediaFolder);
    // A path that does not fit is no error here: the answer falls back to the legacy folder. The
    // closing slash and the exact number of folders count, so "files/f1" and "files/f1/extra/"
    // both fall back, as does a good path under another key or outside a map.
    const std::vector<Case> cases{
        {withPath("tenantDocs/t1/sharedDocs/files/f1/"), "tenantDocs/t1/sharedDocs/files/f1/"},
        {withPath("tenantDocs/t1/userDocs/u1/files/f1/"), "tenantDocs/t1/userDocs/u1/files/f1/"},
        {withPath("openbaar/legacy/x/"), "openbaar/legacy/x/"},
        {withPath("tenantDocs/t1/sharedDocs/files/f1"), legacy},
        {withPath("tenantDocs/t1/userDocs/u1/files/f1/extra/"), legacy},
        {withPath("tenantDocs/t.1/sharedDocs/files/f1/"), legacy},
        {withPath("tenantDocs//sharedDocs/files/f1/"), legacy},
        {withPath("/openbaar/legacy/x/"), legacy},
        {withPath("openbaar/legacy/../"), legacy},
        {withPath("flamelink/media/"), legacy},
        {withPath(42), legacy},
        {AnyValue::map({{"path", "openbaar/legacy/x/"}}), legacy},
        {AnyValue("openbaar/legacy/x/"), legacy},
        {std::nullopt, legacy},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowedStoragePath(c.record ? &*c.record : nullptr), c.expected)
            << (c.record ? c.record->describe() : "none");
    }
}

TEST(FileNames, TrustedStorageURLFollowsOnlyHTTPSLinksToTheStorageHost)
{
    const std::string host = "storage.example.com";
    struct Case {
        std::optional<AnyValue> value;
        bool trusted;
    };
    // The host must be equal or end in a dot and the storage host: "eu.storage.example.com"
    // passes, "evilstorage.example.com" does not. Scheme and host are compared with case, a user
    // name before the host is refused, and a port is accepted.
    const std::vector<Case> cases{
        {AnyValue("https://storage.example.com/v0/b/bucket/o/a%2Fb.png?alt=media"), true},
        {AnyValue("https://eu.storage.example.com/a.png"), true},
        {AnyValue("https://storage.example.com:443/a.png"), true},
        {AnyValue("http://storage.example.com/a.png"), false},
        {AnyValue("HTTPS://storage.example.com/a.png"), false},
        {AnyValue("https://user@storage.example.com/a.png"), false},
        {AnyValue("https://evil.com/storage.example.com"), false},
        {AnyValue("https://evilstorage.example.com/a.png"), false},
        {AnyValue("https://Storage.Example.com/a.png"), false},
        {AnyValue("https://storage.example.com.evil.com/a.png"), false},
        {AnyValue("storage.example.com/a.png"), false},
        {AnyValue("https:///a.png"), false},
        {AnyValue(7), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto* value = c.value ? &*c.value : nullptr;
        const auto result = trustedStorageURL(value, host);
        EXPECT_EQ(result.has_value(), c.trusted) << (value ? value->describe() : "none");
        if (result) {
            // An accepted link comes back exactly as it was given, not rebuilt from its parts.
            EXPECT_EQ(*result, *value->stringValue());
        }
    }
}

TEST(FileNames, ALoopbackStorageHostIsAlsoTrustedOverHTTPAndNoOtherHostIs)
{
    struct Case {
        std::string storageHost;
        std::string link;
        bool trusted;
    };
    const std::vector<Case> cases{
        // The local edition's backend on this computer, on whatever port it was given.
        {"127.0.0.1", "http://127.0.0.1:8790/v0/b/bucket/o/a%2Fb.pdf?alt=media&token=t", true},
        {"127.0.0.1", "https://127.0.0.1:8790/a.pdf", true},
        {"localhost", "http://localhost:41234/a.pdf", true},
        {"[::1]", "http://[::1]:41234/a.pdf", true},
        {"127.0.0.1", "http://localhost:8790/a.pdf", false},
        {"127.0.0.1", "http://user@127.0.0.1:8790/a.pdf", false},
        {"127.0.0.1", "http://a.127.0.0.1/a.pdf", false},
        {"127.0.0.1", "ftp://127.0.0.1/a.pdf", false},
        // Any other storage host keeps https required.
        {"storage.example.com", "http://storage.example.com/a.pdf", false},
        {"192.168.1.20", "http://192.168.1.20:8790/a.pdf", false},
        {"", "http://127.0.0.1:8790/a.pdf", false},
    };
    for (const auto& c : cases) {
        const AnyValue value(c.link);
        EXPECT_EQ(trustedStorageURL(&value, c.storageHost).has_value(), c.trusted) << c.storageHost << " " << c.link;
    }
}

TEST(FileNames, StorageFileNameIsTheLastNameOfAPathOrLink)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // In a link the query is dropped and the percent codes are decoded before the last name is
    // taken, so "flamelink%2Fmedia%2Ffoto.png" gives "foto.png". A closing slash differs by kind:
    // a plain path then gives an empty name, a link gives the folder "map".
    const std::vector<Case> cases{
        {"flamelink/media/foto.png", "foto.png"},
        {"foto.png", "foto.png"},
        {"", ""},
        {"flamelink/media/", ""},
        {"https://storage.example.com/v0/b/bucket/o/flamelink%2Fmedia%2Ffoto.png?alt=media&token=t", "foto.png"},
        {"https://storage.example.com/bestanden/mijn%20verslag.pdf", "mijn verslag.pdf"},
        {"https://storage.example.com/map/", "map"},
        {"https://storage.example.com", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storageFileName(c.text), c.expected) << c.text;
}

// An accepted name of 240 UTF-16 units takes up to 720 UTF-8 bytes; Linux refuses names over
// 255 bytes, and that refusal must reach the user as an invalid name, not as "unavailable".
TEST(FileNames, AnAcceptedNameTooLongForTheLocalDiskIsAnInvalidName)
{
    // 236 euro signs and ".pdf" make 240 units, just within the limit, but 708 + 4 = 712 bytes.
    std::string name;
    for (int i = 0; i < 236; ++i)
        name += "\xE2\x82\xAC"; // the euro sign: 3 bytes, 1 unit
    name += ".pdf";
    const auto sanitized = sanitizedFileName(name);
    ASSERT_TRUE(sanitized);
    const auto folder = std::filesystem::temp_directory_path();
    std::error_code error;
    // The overload with an error code reports the system's refusal instead of throwing. The call
    // is meant to fail, so no folder is left behind.
    std::filesystem::create_directory(folder / *sanitized, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(localWriteFailure(error), FileFailure::invalidName);
    EXPECT_EQ(localWriteFailure(std::make_error_code(std::errc::no_space_on_device)), FileFailure::tooLarge);
    EXPECT_EQ(localWriteFailure(std::make_error_code(std::errc::permission_denied)), FileFailure::unavailable);
}

} // namespace
} // namespace Korvane
