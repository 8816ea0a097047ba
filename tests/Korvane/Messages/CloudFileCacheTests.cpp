/*
 * Checks that a cloud file is downloaded once and its copy on disk shared by whoever asks for the
 * same path. The first test drives a cache of its own with a download function that counts calls
 * and can be made to fail. The fixture's tests go through the account helpers and the one shared
 * cache, over a local backend whose identifier counter shows how many copies were made. Answers
 * arrive through callbacks, so a test waits for the downloads before it reads what was collected.
 */
#include "Korvane/ChatData/CloudFileCache.h"

#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/ChatData/CloudFileAccess.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>

namespace Korvane {
namespace {

TEST(CloudFileCacheTest, DownloadsOncePerPathAndReusesCopiesOnDisk)
{
    int argc = 1;
    char name[] = "CloudFileCacheTests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Atomic, so the count and the switch stay valid if the cache runs the download function on
    // another thread.
    std::atomic<int> downloads = 0;
    std::atomic<bool> fail = false;
    CloudFileCache cache;
    const auto download = [&](const QString& path) -> std::expected<QString, QString> {
        ++downloads;
        if (fail)
            return std::unexpected(QStringLiteral("unavailable"));
        // The count goes into the file name, so two downloads of one path give different copies:
        // a.png first becomes 1-a.png, then 2-a.png.
        const QString local = dir.path() + "/" + QString::number(downloads) + "-" + path.section('/', -1);
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly))
            return std::unexpected(QStringLiteral("cannot write"));
        file.write("x");
        return local;
    };

    std::vector<std::expected<QString, QString>> results;
    auto collect = [&](std::expected<QString, QString> result) { results.push_back(result); };
    // Both requests come before the wait, so the second has to join the first or reuse its copy:
    // two answers, one call.
    cache.fetch("tenantDocs/t/a.png", download, collect);
    cache.fetch("tenantDocs/t/a.png", download, collect);
    cache.waitForDownloads();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(results[0], results[1]);

    cache.fetch("tenantDocs/t/a.png", download, collect);
    EXPECT_EQ(results.size(), 3u); // answered at once from the copy on disk
    EXPECT_EQ(downloads, 1);

    // A remembered path whose file is gone may not be handed out; the next request has to download
    // again and answers with the new name.
    QFile::remove(*results[0]);
    cache.fetch("tenantDocs/t/a.png", download, collect);
    cache.waitForDownloads();
    EXPECT_EQ(downloads, 2);
    ASSERT_TRUE(results.back());
    EXPECT_NE(*results.back(), *results[0]);

    fail = true;
    cache.fetch("flamelink/media/b.png", download, collect);
    cache.waitForDownloads();
    EXPECT_FALSE(results.back());
    fail = false;
    cache.fetch("flamelink/media/b.png", download, collect);
    cache.waitForDownloads();
    EXPECT_TRUE(results.back()); // a failure is not remembered
    // The count rises before the failure is decided, so failed calls count too: two for a.png, one
    // failed and one good for b.png.
    EXPECT_EQ(downloads, 4);
}

// The signed-in user's copies through the process's one cache, over a local backend.
class CloudFileAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        // A copied account keeps pointing at this fixture, because newIdentifier captures it: each
        // account made from this one raises the same counter.
        account = {"u1", "t1",
                   {.storage = local->storage(),
                    .databases = [local = local](std::optional<std::string_view> name) {
                        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                    },
                    .functions = local->functions(), .router = nullptr, .temporaryFolder = dir.path().toStdString(),
                    .newIdentifier = [this] { return "copy-" + std::to_string(++copies); }}};
    }

    // Runs what the background pool and the shared cache have started, until `done` is called.
    static void settle()
    {
        // The order matters: pool work ends first, then the events it posted run on this thread,
        // and the cache is waited for last because those events may have asked it for files.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        CloudFileCache::shared().waitForDownloads();
    }

    // Members are built in this order and destroyed in reverse, so argc and argv exist before the
    // application that refers to them and outlast it.
    int argc = 1;
    char name[20] = "CloudFileCacheTests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    std::shared_ptr<CloudBackend::LocalBackend> local;
    CloudFileAccount account;
    int copies = 0;
};

TEST_F(CloudFileAccessTest, WindowsShareOneDownloadAndSeeItsOwnError)
{
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/kat.png", DesktopCore::Bytes{'p'}, "image/png", {}, {}));
    // Two windows, each with its own account services, ask for the same path at once.
    CloudFileAccount other = account;
    std::vector<std::expected<QString, QString>> results;
    auto collect = [&](std::expected<QString, QString> result) { results.push_back(result); };
    cachedCloudFileURL("tenantDocs/t1/userDocs/u1/kat.png", account, collect);
    cachedCloudFileURL("tenantDocs/t1/userDocs/u1/kat.png", other, collect);
    settle();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(copies, 1);

    // A failed download reaches the caller as the failure's own words.
    QFile blocker(dir.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CloudFileAccount blocked = account;
    // The temporary folder now names a plain file, so no copy can be written below it. This test
    // does not upload elders.png either, yet the folder's message is expected and not the one for
    // a missing file.
    blocked.services.temporaryFolder = blocker.fileName().toStdString();
    const struct {
        const char* path;
        const CloudFileAccount& account;
        std::string error;
    } failures[] = {
        {"tenantDocs/t1/userDocs/u1/missing.png", account, chatText("CHAT.GENERIC_ERROR")},
        {"tenantDocs/t1/userDocs/u1/elders.png", blocked, chatText("FILE.UNAVAILABLE")},
    };
    for (const auto& failure : failures) {
        results.clear();
        cachedCloudFileURL(failure.path, failure.account, collect);
        settle();
        ASSERT_EQ(results.size(), 1u) << failure.path;
        ASSERT_FALSE(results[0]) << failure.path;
        EXPECT_EQ(results[0].error().toStdString(), failure.error) << failure.path;
    }
}

// A picture shown in a message and then picked again in the composer (its picker's thumbnail, its
// attachment) costs one download: the composer's copies come from the same cache.
TEST_F(CloudFileAccessTest, TheComposersCopiesShareTheMessagesDownload)
{
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/bij.png", DesktopCore::Bytes{'p'}, "image/png", {}, {}));
    // The outer optional tells a callback that never came from one that came with an error.
    std::optional<std::expected<QString, QString>> shown;
    cachedCloudFileURL("tenantDocs/t1/userDocs/u1/bij.png", account, [&](std::expected<QString, QString> local) { shown = local; });
    settle();
    ASSERT_TRUE(shown && *shown);
    const auto copy = cloudFileCopy(account);
    std::vector<std::optional<std::filesystem::path>> picked;
    for (int i = 0; i < 2; ++i) copy("tenantDocs/t1/userDocs/u1/bij.png", [&](std::optional<std::filesystem::path> local) { picked.push_back(local); });
    settle();
    ASSERT_EQ(picked.size(), 2u);
    for (const auto& local : picked) EXPECT_EQ(local, std::optional<std::filesystem::path>(shown->value().toStdString()));
    EXPECT_EQ(copies, 1);
    copy("tenantDocs/t1/userDocs/u1/weg.png", [&](std::optional<std::filesystem::path> local) { picked.push_back(local); });
    settle();
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked[2], std::nullopt) << "a path that cannot be had gives no copy";
}

TEST_F(CloudFileAccessTest, GeneratedImagesReadTheirRecordFromTheDefaultDatabase)
{
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/echt.png", DesktopCore::Bytes{'p'}, "image/png", {}, {}));
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/fout.png", DesktopCore::Bytes{'q'}, "image/png", {}, {}));
    // Both databases hold a record gen1 but name different files, so a read from the wrong
    // database would show fout.png. storagePath has no closing slash here; joining it to the file
    // name has to add one.
    ASSERT_TRUE(local->firestore(CloudBackend::defaultDatabaseName)
                    ->document("bestanden/gen1")
                    .set({{"storagePath", "tenantDocs/t1/userDocs/u1"}, {"file", "echt.png"}}));
    ASSERT_TRUE(local->firestore("t1")->document("bestanden/gen1").set({{"storagePath", "tenantDocs/t1/userDocs/u1"}, {"file", "fout.png"}}));
    // A reference may be a record's path, the bare record identifier or a storage path, which
    // needs no record. A record that does not exist answers with an empty path.
    const struct {
        const char* reference;
        std::optional<QString> file;
    } cases[] = {
        {"bestanden/gen1", "echt.png"},
        {"gen1", "echt.png"},
        {"tenantDocs/t1/userDocs/u1/fout.png", "fout.png"},
        {"bestanden/geen", std::nullopt},
    };
    const auto images = generatedImageFiles(account);
    for (const auto& test : cases) {
        std::optional<std::optional<QString>> shown;
        images(test.reference, [&](std::optional<QString> path) { shown = path; });
        settle();
        ASSERT_TRUE(shown) << test.reference;
        EXPECT_EQ(shown->has_value(), test.file.has_value()) << test.reference;
        if (*shown && test.file) {
            EXPECT_EQ(QFileInfo(**shown).fileName(), *test.file) << test.reference;
        }
    }
}

} // namespace
} // namespace Korvane
