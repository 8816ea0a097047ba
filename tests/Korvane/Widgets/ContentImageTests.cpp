// A content card's picture: what loads, what falls back to the placeholder, the cap on what is
// decoded, and that an answer for an earlier address never replaces the newer one.

#include "Korvane/Widgets/ContentImage.h"

#include "CloudBackend/Rest/RestBackend.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Session/SessionFixture.h"
#include "support/SignedInWindow.h"
#include "support/TemporaryFolder.h"

#include <QBuffer>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;

class ContentImageTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::widgetApplication(); }
    void TearDown() override { EXPECT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; })); }

    QUrl picture(const char* name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const auto path = QString::fromStdString((folder.path() / name).string());
        EXPECT_TRUE(image.save(path));
        return QUrl::fromLocalFile(path);
    }
    QUrl file(const char* name, const QByteArray& bytes)
    {
        const auto path = QString::fromStdString((folder.path() / name).string());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    static bool settled(const ContentImage& view)
    {
        return spinUntil([&] { return !view.loading() && QThreadPool::globalInstance()->activeThreadCount() == 0; });
    }

    TestSupport::TemporaryFolder folder;
};

TEST_F(ContentImageTest, LoadsWhatDecodesAndShowsThePlaceholderOtherwise)
{
    struct Case {
        const char* what;
        std::optional<QUrl> address;
        bool shows;
    };
    const std::vector<Case> cases{
        {"a picture", picture("red.png", {40, 20}, Qt::red), true},
        {"not a picture", file("page.png", "<html>404</html>"), false},
        {"a missing file", QUrl::fromLocalFile(QString::fromStdString((folder.path() / "gone.png").string())), false},
        {"plain http", QUrl(QStringLiteral("http://127.0.0.1:9/x.png")), false},
        {"no address", std::nullopt, false},
    };
    for (const auto& c : cases) {
        ContentImage view("photo");
        view.resize(96, 54);
        view.setAddress(c.address);
        ASSERT_TRUE(settled(view)) << c.what;
        EXPECT_EQ(!view.image().isNull(), c.shows) << c.what;
        EXPECT_EQ(view.failed(), !c.shows) << c.what;
        EXPECT_FALSE(view.grab().isNull());
    }
}

// Whatever the card's frame, the placeholder is a faint symbol the size of a large title and the
// progress a small control's; both stand in the centre.
TEST_F(ContentImageTest, ThePlaceholderAndTheProgressKeepTheirOwnSizes)
{
    const auto ink = [](const QImage& image) {
        // The box of the pixels that differ from the backdrop, and how far the strongest one differs.
        const auto backdrop = image.pixelColor(0, 0);
        QRect box;
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const auto c = image.pixelColor(x, y);
                const int off = std::abs(c.red() - backdrop.red()) + std::abs(c.green() - backdrop.green()) + std::abs(c.blue() - backdrop.blue());
                if (off < 12) continue;
                box |= QRect(x, y, 1, 1);
                strongest = std::max(strongest, off);
            }
        return std::pair{box, strongest};
    };
    const auto body = QFontInfo(QApplication::font()).pixelSize();
    for (const QSize frame : {QSize(240, 180), QSize(96, 54)}) {
        ContentImage placeholder("photo");
        placeholder.resize(frame);
        placeholder.setAddress(std::nullopt);
        ASSERT_TRUE(settled(placeholder));
        const auto shown = placeholder.grab().toImage();
        const auto [symbol, strength] = ink(shown);
        ASSERT_FALSE(symbol.isEmpty()) << frame.width();
        EXPECT_LE(std::max(symbol.width(), symbol.height()), 2 * body + 2) << "a large title's size in a " << frame.width() << " frame";
        EXPECT_GE(std::max(symbol.width(), symbol.height()), body) << frame.width();
        EXPECT_LE(std::abs(symbol.center().x() - frame.width() / 2), 2);
        const auto text = placeholder.palette().color(QPalette::WindowText);
        const auto backdrop = shown.pixelColor(0, 0);
        const int full = std::abs(text.red() - backdrop.red()) + std::abs(text.green() - backdrop.green()) + std::abs(text.blue() - backdrop.blue());
        EXPECT_LT(strength, full / 2) << "the third level of foreground, fainter than text";

        ContentImage loading("photo");
        loading.resize(frame);
        loading.setResolving();
        ASSERT_TRUE(loading.loading());
        const auto [spinner, drawn] = ink(loading.grab().toImage());
        ASSERT_FALSE(spinner.isEmpty()) << frame.width();
        EXPECT_LE(std::max(spinner.width(), spinner.height()), 16) << "a small control's indicator in a " << frame.width() << " frame";
        (void)drawn;
    }
}

TEST_F(ContentImageTest, ALateAnswerForAnEarlierAddressIsDropped)
{
    // The large picture decodes after the small one asked for next.
    const auto large = picture("large.png", {3000, 3000}, Qt::blue);
    const auto small = picture("small.png", {8, 8}, Qt::green);
    ContentImage view("photo");
    view.resize(96, 54);
    for (int round = 0; round < 3; ++round) {
        view.setAddress(large);
        view.setAddress(small);
        ASSERT_TRUE(settled(view));
        ASSERT_FALSE(view.image().isNull());
        EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::green)) << "round " << round;
    }
    // Clearing the address keeps what was shown.
    view.setAddress(std::nullopt);
    EXPECT_FALSE(view.image().isNull());
}

// While the address is looked up the progress turns by itself.
TEST_F(ContentImageTest, TheProgressTurnsWhileThePictureIsOnItsWay)
{
    QWidget window;
    window.resize(96, 54);
    auto* view = new ContentImage("photo", {}, &window);
    view->resize(96, 54);
    window.show();
    view->setResolving();
    ASSERT_TRUE(view->loading());
    // It asks to be drawn again by itself, and each drawing shows the arc further on.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    view->installEventFilter(&paints);
    EXPECT_TRUE(spinUntil([&] { return paints.count >= 3; })) << "redrawn while it waits";
    const QImage first = view->grab().toImage();
    EXPECT_TRUE(spinUntil([&] { return view->grab().toImage() != first; })) << "the arc moves on";
    view->setAddress(std::nullopt);
    ASSERT_TRUE(settled(*view));
    EXPECT_TRUE(view->failed()) << "nothing to show: the placeholder";
}

TEST_F(ContentImageTest, AHugePictureIsDecodedNearTheFrame)
{
    QImage huge(6000, 4000, QImage::Format_RGB32);
    huge.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(huge.save(&buffer, "JPEG", 50));
    const auto decoded = ContentImage::decode(bytes, {96, 54});
    ASSERT_FALSE(decoded.isNull());
    EXPECT_LE(decoded.width(), 300);
    EXPECT_GE(decoded.height(), 108) << "it still covers the frame at twice its size";
    EXPECT_TRUE(ContentImage::decode(QByteArray("not an image"), {96, 54}).isNull());
    EXPECT_TRUE(ContentImage::decode(QByteArray(), {96, 54}).isNull());
}

// A web answer is shown for its body, whatever its status: a picture served with an error status
// shows, an error page falls to the placeholder.
TEST_F(ContentImageTest, AWebAnswerIsJudgedByItsBodyNotItsStatus)
{
    TestSupport::FakeOllamaServer server;
    // The local storage host, as under `make run`: plain http on this computer is fetched.
    configureBackend(BackendConfiguration{
        CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(server.baseURL(), "velmora-test", "bucket")),
        server.baseURL(), "127.0.0.1"});
    QImage image(QSize(12, 8), QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const struct {
        const char* path;
        std::string body;
        int status;
        bool shows;
    } cases[] = {
        {"ok.png", png.toStdString(), 200, true},
        {"not-found.png", png.toStdString(), 404, true},
        {"error-page.png", "<html>404</html>", 404, false},
    };
    for (const auto& c : cases) {
        server.script(c.path, TestSupport::FakeOllamaReply::json(c.body, c.status));
        ContentImage view("photo");
        view.resize(96, 54);
        view.setAddress(QUrl(QString::fromStdString(server.baseURL() + "/" + c.path)));
        ASSERT_TRUE(settled(view)) << c.path;
        EXPECT_EQ(!view.image().isNull(), c.shows) << c.path;
        EXPECT_EQ(view.failed(), !c.shows) << c.path;
    }
}

} // namespace
} // namespace Korvane
