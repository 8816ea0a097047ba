/*
 * Feeds small hand-built JSON texts to the manifest reader and compares either the parsed fields
 * or the refusal message, then checks version ordering with a table. An entry comes from entryFor,
 * manifestWith wraps it in the darwin/x64 structure, and parse supplies the release folder and
 * platform. The result goes through errorOf, which reduces success and failure to one string so
 * that a table can hold the expected outcome. Tests that need another platform call the reader
 * directly.
 */
#include "DesktopCore/Update/UpdateManifest.h"
#include "DesktopCore/Update/UpdateVersions.h"

#include <gtest/gtest.h>

#include <string>

using namespace DesktopCore;

namespace {

// The trailing slash is part of the rule: a test below shows that the same folder without it makes
// the reader refuse a URL lying inside it.
const std::string base = "https://storage.example.com/bucket/releases/";
const UpdatePlatform darwin{"darwin", "dmg"};
// A SHA-512 digest is 64 bytes, hence 128 hexadecimal digits; the refusal table uses 127 and 129
// to pin that length from both sides.
const std::string digest(128, 'a');

// `version` is inserted as raw JSON, so a text value must bring its own quotes. That is what lets
// a case pass the bare number 1.2.
std::string manifestWith(const std::string& entry, const std::string& version = "\"1.2.3\"")
{
    return R"({"version": )" + version + R"(, "releaseDate": "2024-05-01", "platforms": {"darwin": {"architectures": {"x64": )" +
           entry + "}}}}";
}

// `extra` lands inside the object right after the digest, so it must begin with a comma, as in `,
// "size": 0`. `url` is not escaped here; a caller has to write it as JSON text.
std::string entryFor(const std::string& url, const std::string& extra = "")
{
    return R"({"url": ")" + url + R"(", "sha512": ")" + digest + "\"" + extra + "}";
}

std::expected<UpdateManifest, UpdateError> parse(const std::string& bytes, std::string_view architecture = "x64",
                                                 const std::string& folder = base)
{
    return UpdateManifest::parse(bytes, folder, architecture, darwin);
}

// The "(accepted)" marker keeps error() from being called on a success and makes a wrongly
// accepted input readable in the failure output.
std::string errorOf(const std::expected<UpdateManifest, UpdateError>& result)
{
    return result ? std::string("(accepted)") : result.error().message;
}

} // namespace

TEST(UpdateManifestTests, AWellFormedManifestGivesItsFieldsWithTheDigestLowerCased)
{
    const std::string upper(128, 'F');
    // App.DMG keeps its capitals yet matches the extension "dmg", while the digest comes back in
    // lower case. The date inside the entry loses to the top-level one. The size is exactly 2^30,
    // the largest accepted value; the refusal table tries one byte more.
    const auto manifest = parse(manifestWith(R"({"url": ")" + base + R"(App.DMG", "sha512": ")" + upper +
                                             R"(", "size": 1073741824, "releaseDate": "ignored"})",
                                             "\"v2.0.0-beta.1\""));
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(*manifest, (UpdateManifest{"v2.0.0-beta.1", "2024-05-01", base + "App.DMG", std::string(128, 'f'), 1073741824}));
}

// The reader is stricter about versions than compareVersions: "2.0" and "V2.0.0" are refused here,
// though the comparison further down takes both forms. A small v is accepted by both.
TEST(UpdateManifestTests, EachRefusalCarriesItsOwnMessage)
{
    const std::string invalidVersion(UpdateMessages::invalidVersion);
    const std::string missing(UpdateMessages::missingFile);
    const std::string untrusted(UpdateMessages::untrustedLocation);
    const std::string checksum(UpdateMessages::invalidChecksum);
    const std::string large(UpdateMessages::tooLarge);
    const std::string good = base + "app.dmg";
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    // In the row without an x64 entry, the darwin object itself holds a usable url and digest, and
    // x64 must not borrow them. Four backslashes in the source become two in the JSON and one in
    // the address. The size 1e300 does not fit in a 64-bit integer, so the limit has to be applied
    // before any conversion to one.
    const Case cases[] = {
        {"not JSON", "version: 1.2.3", invalidVersion},
        {"a JSON array", "[\"1.2.3\"]", invalidVersion},
        {"no version", R"({"platforms": {}})", invalidVersion},
        {"a version that is a number", manifestWith(entryFor(good), "1.2"), invalidVersion},
        {"two components", manifestWith(entryFor(good), "\"2.0\""), invalidVersion},
        {"a capital V", manifestWith(entryFor(good), "\"V2.0.0\""), invalidVersion},
        {"no platforms", R"({"version": "1.2.3"})", missing},
        {"no entry for x64", R"({"version": "1.2.3", "platforms": {"darwin": {"url": ")" + good +
                                 R"(", "sha512": ")" + digest + R"(", "architectures": {"arm64": {}}}}})",
         missing},
        {"a url that is not text", manifestWith(R"({"url": 5, "sha512": ")" + digest + "\"}"), missing},
        {"a url that is no address", manifestWith(entryFor("https://exa mple.com/releases/app.dmg")), missing},
        {"http", manifestWith(entryFor("http://storage.example.com/bucket/releases/app.dmg")), untrusted},
        {"an upper-case scheme", manifestWith(entryFor("HTTPS://storage.example.com/bucket/releases/app.dmg")), untrusted},
        {"a sibling folder", manifestWith(entryFor("https://storage.example.com/bucket/releases-old/app.dmg")), untrusted},
        {"another host", manifestWith(entryFor("https://evil.example.com/bucket/releases/app.dmg")), untrusted},
        {"a query", manifestWith(entryFor(base + "app.dmg?x=1")), untrusted},
        {"a fragment", manifestWith(entryFor(base + "app.dmg#x")), untrusted},
        {"a percent escape", manifestWith(entryFor(base + "a%20b.dmg")), untrusted},
        {"a backslash", manifestWith(entryFor(base + "sub\\\\app.dmg")), untrusted},
        {"a dot-dot segment", manifestWith(entryFor(base + "sub/../app.dmg")), untrusted},
        {"another extension", manifestWith(entryFor(base + "app.zip")), untrusted},
        {"a relative address", manifestWith(entryFor("app.dmg")), untrusted},
        {"no digest", manifestWith(R"({"url": ")" + good + "\"}"), checksum},
        {"127 digits", manifestWith(R"({"url": ")" + good + R"(", "sha512": ")" + std::string(127, 'a') + "\"}"), checksum},
        {"129 digits", manifestWith(R"({"url": ")" + good + R"(", "sha512": ")" + std::string(129, 'a') + "\"}"), checksum},
        {"a digit that is not hexadecimal",
         manifestWith(R"({"url": ")" + good + R"(", "sha512": ")" + std::string(127, 'a') + "g\"}"), checksum},
        {"one byte over the limit", manifestWith(entryFor(good, R"(, "size": 1073741825)")), large},
        {"far over the limit", manifestWith(entryFor(good, R"(, "size": 1e300)")), large},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(parse(c.bytes)), c.expected) << c.name;
}

TEST(UpdateManifestTests, AReleaseFolderWithoutTrailingSlashTrustsNothing)
{
    // With a plain prefix comparison, a folder ending in "releases" would also match
    // "releases-old/app.dmg"; the closing slash rules that out.
    EXPECT_EQ(errorOf(parse(manifestWith(entryFor(base + "app.dmg")), "x64", "https://storage.example.com/bucket/releases")),
              UpdateMessages::untrustedLocation);
    // This folder differs from the one in the URL by its scheme alone, and that is enough for a
    // refusal.
    EXPECT_EQ(errorOf(parse(manifestWith(entryFor(base + "app.dmg")), "x64", "http://storage.example.com/bucket/releases/")),
              UpdateMessages::untrustedLocation);
}

TEST(UpdateManifestTests, ArmFallsBackToThePlatformObjectAndOddSizesPass)
{
    // The url and digest sit directly on the platform object, with no architectures map. For arm64
    // they are used from there; the same bytes read for x64 give missingFile.
    const std::string armOnly = R"({"version": "1.2.3", "platforms": {"darwin": {"url": ")" + base + R"(arm.dmg", "sha512": ")" +
                                digest + R"(", "size": "12"}}})";
    const auto arm = parse(armOnly, "arm64");
    ASSERT_TRUE(arm) << arm.error().message;
    EXPECT_EQ(arm->url, base + "arm.dmg");
    EXPECT_EQ(arm->size, std::nullopt) << "a size given as text is no size";
    EXPECT_EQ(arm->releaseDate, std::nullopt);
    EXPECT_EQ(errorOf(parse(armOnly, "x64")), UpdateMessages::missingFile);

    // The size limit works upwards: 0 and -5 are handed on unchanged, so a caller cannot take a
    // present size to be positive.
    for (const auto& [size, expected] : {std::pair{"0", std::int64_t{0}}, {"-5", std::int64_t{-5}}}) {
        const auto manifest = parse(manifestWith(entryFor(base + "app.dmg", std::string(R"(, "size": )") + size)));
        ASSERT_TRUE(manifest) << size;
        EXPECT_EQ(manifest->size, expected);
    }
}

TEST(UpdateManifestTests, ThePlatformKeyAndExtensionAreThoseOfTheCaller)
{
    const std::string linuxManifest = R"({"version": "1.2.3", "platforms": {"linux": {"architectures": {"x64": )" +
                                      entryFor(base + "korvane-1.2.3.tar.xz") + "}}}}";
    // The manifest names linux and a tar.xz file, so this passes where current() describes that
    // same pair.
    const auto manifest = UpdateManifest::parse(linuxManifest, base, "x64", UpdatePlatform::current());
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(errorOf(parse(linuxManifest)), UpdateMessages::missingFile) << "the darwin reader finds no entry";
    // The address ends in the letters of the extension, but the file name is nothing except
    // "tar.xz", with no name and dot before it.
    const std::string named = R"({"version": "1.2.3", "platforms": {"linux": {"architectures": {"x64": )" +
                              entryFor(base + "tar.xz") + "}}}}";
    EXPECT_FALSE(UpdateManifest::parse(named, base, "x64", UpdatePlatform::current())) << "an extension alone is no file";
}

// Comparison is lenient and has no failure result. Missing, empty or non-numeric components count
// as 0, so "1.2.x" equals "1.2.0", and the twenty-digit component, too large for 64 bits, also
// counts as 0. A leading space and a trailing tab are ignored, but a trailing newline is not:
// "1.2.3\n" sorts below "1.2.3".
TEST(UpdateVersionsTests, OrderFollowsSemanticVersionPrecedence)
{
    struct Case {
        const char* lhs;
        const char* rhs;
        int expected;
    };
    // Pre-release parts split at dots. In "beta.2" against "beta.10" the second parts are numbers,
    // so 2 < 10 gives -1. In "beta-2" against "beta-10" the hyphen belongs to a single text part,
    // so '2' > '1' gives 1. Numbers sort below text, a longer list wins over its own prefix, and
    // anything after a plus sign is ignored.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {" v1.2.3\t", "1.2.3+7", 0},
        {"V1.2.3", "1.2.3", 0},
        {"1.2.3-beta", "1.2.3", -1},
        {"1.2.3", "1.2.3-beta", 1},
        {"1.2.3-beta.2", "1.2.3-beta.10", -1},
        {"1.2.3-alpha", "1.2.3-beta", -1},
        {"1.2.3-rc.1", "1.2.3-rc", 1},
        {"1.2.3-rc", "1.2.3-rc.1", -1},
        {"1.2.3-1", "1.2.3-a", -1},
        {"1.2.3-a", "1.2.3-1", 1},
        {"1.0.0-rc.01", "1.0.0-rc.1", 0},
        {"1.10.0", "1.9.9", 1},
        {"1.9.9", "1.10.0", -1},
        {"1.2.x", "1.2.0", 0},
        {"1..2", "1.2", 0},
        {"2.0.0", "10.0.0", -1},
        {"1.2.3-beta-2", "1.2.3-beta-10", 1},
        {"1.2.3\n", "1.2.3", -1},
        {"", "0", 0},
        {"99999999999999999999.1", "0.1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.lhs, c.rhs), c.expected) << c.lhs << " against " << c.rhs;
}
