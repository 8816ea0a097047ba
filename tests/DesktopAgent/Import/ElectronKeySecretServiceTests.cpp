/*
 * Checks that a key file sealed with a password held in the Linux keyring can be opened again
 * through ElectronDataKey::load. A test files a password in the Secret Service, writes a key file
 * encrypted with it into a temporary folder, and calls the fixture's load, which hands the loader
 * a callback that reads secrets by label. The fixture skips its tests when no service answers.
 */
#include "DesktopAgent/Import/ElectronDataKey.h"

#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/SecretServiceStore.h"

#include "DesktopAgent/Import/FormerProfile.h"
#include "DesktopAgent/Import/KeyFileFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include <unistd.h>

namespace {

using namespace DesktopAgent;
using namespace ImportTestSupport;

// Stores a password the way Chromium-based applications on Linux do: their own schema, the
// application attribute, and the label "<name> Safe Storage".
bool storeLikeTheFormerApplication(const std::string& application, const std::string& password)
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "chrome_libsecret_os_crypt_password_v2";
        // With this flag libsecret leaves the schema name out of lookups and matches on attributes
        // alone.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    GError* error = nullptr;
    // The fixture reads secrets back by label, so the label comes from the same serviceName the
    // loader's class offers.
    const std::string label = ElectronDataKey::serviceName(application);
    const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                                       nullptr, &error, "application", application.c_str(), nullptr);
    // libsecret hands ownership of the error to the caller; here only the yes or no answer is
    // passed on.
    if (error) g_error_free(error);
    return stored;
}

// These talk to a real Secret Service; tests/support/with-secret-service.sh gives them a private bus
// and a fresh, unlocked keyring.
class FormerKeySecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A working service answers itemNotFound for an item nobody stored, so that status lets
        // the test run and other errors skip it.
        const auto probe = secrets.read("com.korvane.tests.probe", "probe");
        if (!probe && probe.error() != DesktopCore::KeychainStatus::itemNotFound)
            GTEST_SKIP() << "no Secret Service reachable (status " << probe.error() << ")";
    }

    std::expected<ElectronDataKey::Key, ElectronKeyError> load(const std::string& application)
    {
        return ElectronDataKey::load(source, application,
                                     [this](std::string_view label) { return secrets.readLabelled(label); });
    }

    DesktopCore::SecretServiceStore secrets;
    TestSupport::TemporaryFolder folder;
    // Built from folder.path(), so folder has to stay declared above it.
    ElectronImportSource source{folder.path(), ElectronImportSource::Kind::brand, "p"};
    // Unique per run, so a kept keyring never feeds a test an old item.
    const std::string application = "Velmora Desktop " + std::to_string(::getpid()) + " " +
                                    testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(FormerKeySecretServiceTest, EachLinuxFormDecryptsWithTheKeyringsPassword)
{
    // One stored item serves both cases: the v11 file needs its password, while the v10 file opens
    // with "peanuts" although the keyring holds something else.
    ASSERT_TRUE(storeLikeTheFormerApplication(application, "keyring-password"));
    const struct {
        const char* prefix;
        const char* password;
    } cases[] = {{"v11", "keyring-password"}, {"v10", "peanuts"}};
    for (const auto& c : cases) {
        writeFile(source.keyFileURL(), keyFile(c.prefix, hexKey, c.password, 1));
        auto key = load(application);
        ASSERT_TRUE(key.has_value()) << c.prefix << " " << static_cast<int>(key.error().kind);
        // hexKey spells the bytes 0x00 to 0x1f in order, so index 31 proves that all 64 hex digits
        // were decoded.
        EXPECT_EQ((*key)[31], 0x1f) << c.prefix;
    }
}

TEST_F(FormerKeySecretServiceTest, AMissingItemIsNotFound)
{
    writeFile(source.keyFileURL(), keyFile("v11", hexKey, "keyring-password", 1));
    // The key file itself is well formed, so the missing keyring item is what makes the load fail.
    auto key = load(application + " absent");
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, ElectronKeyError::Kind::notFound);
}

} // namespace
