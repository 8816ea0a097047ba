#include "Korvane/Messages/CloudFileCache.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    std::atomic<int> downloads = 0;
    std::atomic<bool> fail = false;
    CloudFileCache cache([&](const QString& path) -> std::expected<QString, QString> {
        ++downloads;
        if (fail)
            return std::unexpected(QStringLiteral("unavailable"));
        const QString local = dir.path() + "/" + QString::number(downloads) + "-" + path.section('/', -1);
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly))
            return std::unexpected(QStringLiteral("cannot write"));
        file.write("x");
        return local;
    });

    std::vector<std::expected<QString, QString>> results;
    auto collect = [&](std::expected<QString, QString> result) { results.push_back(result); };
    cache.fetch("tenantDocs/t/a.png", collect);
    cache.fetch("tenantDocs/t/a.png", collect);
    cache.waitForDownloads();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(results[0], results[1]);

    cache.fetch("tenantDocs/t/a.png", collect);
    EXPECT_EQ(results.size(), 3u); // answered at once from the copy on disk
    EXPECT_EQ(downloads, 1);

    QFile::remove(*results[0]);
    cache.fetch("tenantDocs/t/a.png", collect);
    cache.waitForDownloads();
    EXPECT_EQ(downloads, 2);
    ASSERT_TRUE(results.back());
    EXPECT_NE(*results.back(), *results[0]);

    fail = true;
    cache.fetch("flamelink/media/b.png", collect);
    cache.waitForDownloads();
    EXPECT_FALSE(results.back());
    fail = false;
    cache.fetch("flamelink/media/b.png", collect);
    cache.waitForDownloads();
    EXPECT_TRUE(results.back()); // a failure is not remembered
    EXPECT_EQ(downloads, 4);
}

} // namespace
} // namespace Korvane
