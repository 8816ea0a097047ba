// A stored picture's thumbnail: it loads when shown, follows a change of path over a load still
// running, keeps its picture when a fetch fails, and shows the picture symbol for a file that is no image.
#include "Korvane/Widgets/CloudThumbnail.h"

#include "Korvane/KorvaneTests.h"
#include "support/WidgetApplication.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace Korvane {
namespace {

TEST(CloudThumbnailTest, ShowsTheImageOfItsCurrentPath)
{
    TestSupport::application();
    QTemporaryDir folder;
    const auto picture = [&](const char* name, QColor colour) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(folder.filePath(QString::fromLatin1(name))));
    };
    picture("rood.png", Qt::red);
    picture("blauw.png", Qt::blue);
    QFile notAnImage(folder.filePath("tekst.png"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("geen beeld");
    notAnImage.close();

    // Fetches wait until the test answers them, so loads can overlap.
    std::multimap<QString, std::function<void(std::expected<QString, QString>)>> waiting;
    const auto answer = [&](const QString& path, std::expected<QString, QString> result) {
        const auto found = waiting.find(path);
        ASSERT_NE(found, waiting.end()) << path.toStdString();
        auto done = std::move(found->second);
        waiting.erase(found);
        done(std::move(result));
    };
    CloudThumbnail thumbnail(QStringLiteral("p/rood.png"), 28,
                             [&](const QString& path, std::function<void(std::expected<QString, QString>)> done) {
                                 waiting.emplace(path, std::move(done));
                             });
    EXPECT_TRUE(waiting.empty()) << "nothing is fetched before the thumbnail shows";
    thumbnail.show();
    ASSERT_EQ(waiting.count(QStringLiteral("p/rood.png")), 1u);

    // The path changes while the first picture is still on its way: the new path's picture stays.
    thumbnail.setStoragePath(QStringLiteral("p/blauw.png"));
    answer(QStringLiteral("p/blauw.png"), folder.filePath("blauw.png"));
    answer(QStringLiteral("p/rood.png"), folder.filePath("rood.png"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !thumbnail.image().isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(thumbnail.image().pixelColor(10, 10), QColor(Qt::blue));

    const struct {
        const char* path;
        std::expected<QString, QString> result;
        bool picture;
        const char* why;
    } cases[] = {
        {"p/weg.png", std::unexpected(QStringLiteral("niet gevonden")), true, "a failed fetch keeps what is shown"},
        {"p/tekst.png", folder.filePath("tekst.png"), false, "a file that is no image shows the picture symbol"},
    };
    for (const auto& c : cases) {
        thumbnail.setStoragePath(QString::fromLatin1(c.path));
        bool changed = false;
        const auto connection = QObject::connect(&thumbnail, &CloudThumbnail::imageChanged, [&] { changed = true; });
        answer(QString::fromLatin1(c.path), c.result);
        if (!c.picture) {
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return changed; })) << c.why;
        }
        QCoreApplication::processEvents();
        QObject::disconnect(connection);
        EXPECT_EQ(!thumbnail.image().isNull(), c.picture) << c.why;
    }
}

} // namespace
} // namespace Korvane
