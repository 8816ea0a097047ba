#include "DesktopAgent/Import/ElectronDataKey.h"
#include "DesktopAgent/Import/ElectronImporter.h"
#include "DesktopAgent/Import/ImportFileGuards.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/KeychainSecrets.h"

#include "DesktopAgent/Import/FormerProfile.h"
#include "DesktopAgent/Import/KeyFileFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using namespace DesktopAgent;
using namespace ImportTestSupport;
namespace fs = std::filesystem;
using Kind = ElectronKeyError::Kind;

ElectronDataKey::Key expectedKey()
{
    ElectronDataKey::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    return key;
}

class DataKeyTest : public ::testing::Test {
protected:
    TestSupport::TemporaryFolder folder;
    ElectronImportSource source{folder.path() / "velmora-desktop", ElectronImportSource::Kind::brand, "p"};
    int lookups = 0;
    std::string askedFor;
    std::expected<DesktopCore::Bytes, std::int32_t> answer = DesktopCore::bytesOf("keychain-password");
    ElectronDataKey::PasswordLookup lookup = [this](std::string_view service) {
        ++lookups;
        askedFor = service;
        return answer;
    };

    void writeKeyFile(std::span<const std::uint8_t> bytes) { writeFile(source.keyFileURL(), bytes); }
    std::expected<ElectronDataKey::Key, ElectronKeyError> load() { return ElectronDataKey::load(source, "Velmora Desktop", lookup); }
};

TEST_F(DataKeyTest, KeyFilesThatFailTheGuardedReadNeverReachTheKeychain)
{
    const auto valid = keyFile("v10", hexKey, "keychain-password", 1003);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"missing", [](const fs::path&) {}},
        {"16,385 bytes", [](const fs::path& path) { writeFile(path, std::string(16385, 'v')); }},
        {"empty", [](const fs::path& path) { writeFile(path, std::string()); }},
        {"a link", [&](const fs::path& path) {
             writeFile(path.parent_path() / "real-key", valid);
             fs::create_symlink(path.parent_path() / "real-key", path);
         }},
        {"a second hard link", [&](const fs::path& path) {
             writeFile(path, valid);
             ASSERT_EQ(::link(path.c_str(), (path.parent_path() / "other-name").c_str()), 0);
         }},
        {"a folder", [](const fs::path& path) { fs::create_directories(path); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(source.profile);
        fs::create_directories(source.profile);
        c.make(source.keyFileURL());
        lookups = 0;
        auto key = load();
        ASSERT_FALSE(key.has_value()) << c.name;
        EXPECT_EQ(key.error().kind, Kind::noKeyFile) << c.name;
        EXPECT_EQ(lookups, 0) << c.name;
    }
}

TEST_F(DataKeyTest, EachFormDecryptsWithItsPasswordAndIterations)
{
    // The macOS form: the keychain's password, 1003 iterations.
    writeKeyFile(keyFile("v10", hexKey, "keychain-password", 1003));
    EXPECT_EQ(load(), expectedKey());
    EXPECT_EQ(askedFor, "Velmora Desktop Safe Storage");
    EXPECT_EQ(lookups, 1);

    // Linux without a secret store: the fixed password, one iteration, no keychain access.
    lookups = 0;
    writeKeyFile(keyFile("v10", hexKey, "peanuts", 1));
    EXPECT_EQ(load(), expectedKey());
    EXPECT_EQ(lookups, 0);

    // Linux with a secret store: "v11", the store's password, one iteration.
    writeKeyFile(keyFile("v11", hexKey, "keychain-password", 1));
    EXPECT_EQ(load(), expectedKey());
    EXPECT_EQ(lookups, 1);

    // The right bytes under the wrong iteration count do not open.
    writeKeyFile(keyFile("v11", hexKey, "keychain-password", 1003));
    EXPECT_EQ(load().error().kind, Kind::invalidKeyFile);
}

// Reference outputs computed independently of the code under test.
TEST(DeriveKeyTest, GivesTheStatusAndFillsTheOutputWithTheDerivedBytes)
{
    struct Case {
        const char* name;
        std::string_view password;
        std::string_view salt;
        std::size_t length;
        std::optional<int> iterations;
        bool succeeds;
        std::string_view hex;
    };
    const Case cases[] = {
        {"the scheme's salt, 1003 iterations when none are given", "geheim", "saltysalt", 16, std::nullopt, true,
         "eacb153702dca7f01f6fb0c1854b4f35"},
        {"the Linux fallback, one iteration", "peanuts", "saltysalt", 16, 1, true, "fd621fe5a2b402539dfa147ca9272778"},
        {"another salt and length", "password", "salt", 20, 2, true, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"no room for a key", "geheim", "saltysalt", 0, std::nullopt, false, ""},
        {"no iterations", "geheim", "saltysalt", 16, 0, false, ""},
    };
    const auto bytes = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::uint8_t> output(test.length);
        const int status = test.iterations ? ElectronDataKey::deriveKey(bytes(test.password), bytes(test.salt), output,
                                                                        *test.iterations)
                                           : ElectronDataKey::deriveKey(bytes(test.password), bytes(test.salt), output);
        EXPECT_EQ(status == 0, test.succeeds) << status;
        if (!test.succeeds) continue;
        EXPECT_EQ(DesktopCore::hexString(output), test.hex);
    }
}

TEST_F(DataKeyTest, PlaintextMustBeExactlySixtyFourLowerCaseDigits)
{
    const struct {
        std::string prefix;
        std::string plaintext;
    } cases[] = {
        {"v10", hexKey.substr(0, 63)},
        {"v10", hexKey + "0"},
        {"v10", hexKey + "\n"},
        {"v10", " " + hexKey.substr(1)},
        {"v10", "000102030405060708090A0B0C0D0E0F101112131415161718191a1b1c1d1e1f"},
        {"v12", hexKey},
    };
    for (const auto& c : cases) {
        writeKeyFile(keyFile(c.prefix, c.plaintext, "keychain-password", 1003));
        auto key = load();
        ASSERT_FALSE(key.has_value()) << c.plaintext;
        EXPECT_EQ(key.error().kind, Kind::invalidKeyFile) << c.plaintext;
    }
    writeKeyFile(view("v10"));
    EXPECT_EQ(load().error().kind, Kind::invalidKeyFile);
}

TEST_F(DataKeyTest, KeychainStatusesMapToTheKeyErrors)
{
    writeKeyFile(keyFile("v11", hexKey, "keychain-password", 1));
    namespace Status = DesktopCore::KeychainStatus;
    const struct {
        std::expected<DesktopCore::Bytes, std::int32_t> answer;
        ElectronKeyError error;
    } cases[] = {
        {DesktopCore::Bytes{}, {Kind::notFound, 0}},
        {std::unexpected(Status::itemNotFound), {Kind::notFound, 0}},
        {std::unexpected(Status::interactionNotAllowed), {Kind::denied, 0}},
        {std::unexpected(Status::userCanceled), {Kind::denied, 0}},
        {std::unexpected(-25243), {Kind::denied, 0}},
        {std::unexpected(Status::notAvailable), {Kind::keychain, Status::notAvailable}},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        auto key = load();
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error(), c.error) << c.error.status;
    }
}

TEST(SealedValueTest, OpensOnlyTheCanonicalSealedForm)
{
    const Key key = formerKey();
    const auto seal = [&](DesktopCore::Bytes raw) { return "AES1:" + DesktopCore::base64Encode(raw); };
    // Without the prefix a value passes unchanged, even without a key.
    EXPECT_EQ(ElectronImporter::openSealedValue(view("plain"), std::nullopt), DesktopCore::bytesOf("plain"));
    EXPECT_TRUE(ElectronImporter::openSealedValue(view(sealed("x")), std::nullopt).error().is(ElectronImportError::keyRequired));
    EXPECT_TRUE(ElectronImporter::openSealedValue(view(seal(DesktopCore::Bytes(27))), key).error().is(ElectronImportError::corrupt));

    // Nonce and tag of an empty plaintext: 28 bytes open to nothing.
    const std::string empty = sealed("");
    EXPECT_EQ(DesktopCore::base64Decode(empty.substr(5))->size(), 28u);
    EXPECT_EQ(ElectronImporter::openSealedValue(view(empty), key), DesktopCore::Bytes{});

    std::string broken = sealed("some longer text to wrap the base64 body");
    broken.insert(20, "\n");
    EXPECT_TRUE(ElectronImporter::openSealedValue(view(broken), key).error().is(ElectronImportError::corrupt));
    std::string unpadded = sealed("a"); // 29 bytes: the body ends in padding
    ASSERT_EQ(unpadded.back(), '=');
    while (unpadded.back() == '=') unpadded.pop_back();
    EXPECT_TRUE(ElectronImporter::openSealedValue(view(unpadded), key).error().is(ElectronImportError::corrupt));

    // Other associated data or another key fail in the cipher, not as damaged form.
    const std::string bound = sealed("manifest", key, "rec-00001");
    EXPECT_EQ(ElectronImporter::openSealedValue(view(bound), key, view("rec-00001")), DesktopCore::bytesOf("manifest"));
    EXPECT_EQ(ElectronImporter::openSealedValue(view(bound), key, view("rec-00002")).error().kind,
              ElectronImportFailure::Kind::cipher);
    EXPECT_EQ(ElectronImporter::openSealedValue(view(bound), formerKey(1), view("rec-00001")).error().kind,
              ElectronImportFailure::Kind::cipher);
    EXPECT_NE(sealed("same"), sealed("same"));
}

TEST(ReadRegularFileTest, BoundsAreInclusive)
{
    TestSupport::TemporaryFolder folder;
    const fs::path path = folder.path() / "file";
    writeFile(path, std::string(16384, 'x'));
    EXPECT_EQ(ImportFileGuards::readRegularFile(path, 16384)->size(), 16384u);
    writeFile(path, std::string(16385, 'x'));
    EXPECT_FALSE(ImportFileGuards::readRegularFile(path, 16384).has_value());
}

} // namespace
