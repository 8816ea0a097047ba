// The news screen as a person reaches it in the signed-in window (Help → Nieuws), against
// korvane-backend with the demo seed, offscreen: the first page, the next one on scrolling, the
// updates, buttons into the window and to a video, and the mirrored screen in Arabic.

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Widgets/Badge.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/News/NewsActions.h"
#include "Korvane/News/NewsCard.h"
#include "Korvane/News/NewsContent.h"
#include "Korvane/News/NewsScreen.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;
using TestSupport::grab;
using TestSupport::widgetWithText;

class NewsWindow : public TestSupport::MirroredWindowTest {
protected:
    NewsWindow() { settings.account = TestSupport::demoPupil; }

    // Nieuws chosen in the sidebar's help menu; the screen as it stands right after.
    NewsScreen* chooseNews()
    {
        auto& shown = openWindow();
        auto* help = shown.findChild<QToolButton*>(QStringLiteral("helpMenu"));
        EXPECT_NE(help, nullptr);
        Q_EMIT help->menu()->aboutToShow();
        auto* entry = help->menu()->findChild<QAction*>(QStringLiteral("SHARED.NAVIGATION.NIEUWS"));
        EXPECT_NE(entry, nullptr) << "the help menu offers Nieuws";
        entry->trigger();
        return shown.newsScreen();
    }
    // Nieuws from the sidebar's help menu, its first page shown.
    NewsContent& openNews()
    {
        auto* screen = chooseNews();
        QApplication::processEvents();
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(spinUntil([&] { return screen->content() && !screen->model()->loading() && !screen->model()->items().empty(); }));
        TestSupport::settle();
        return *screen->content();
    }
    static NewsCard* card(NewsContent& screen, const QString& id)
    {
        for (auto* shown : screen.cards())
            if (shown->objectName() == QStringLiteral("nieuws-") + id) return shown;
        return nullptr;
    }
};

TEST_F(NewsWindow, HelpOpensTheFeedWhichPagesOnScrollingAndSwitchesToUpdates)
{
    auto& news = openNews();
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("detailPlaceholder"))->isVisible());
    EXPECT_EQ(window->workspaceWindow()->workspace().destination().kind, Destination::Kind::news);
    ASSERT_EQ(news.cards().size(), 6) << "one page of six";
    EXPECT_FALSE(news.placeholder()->isVisible());
    auto* first = news.cards().front();
    EXPECT_NE(widgetWithText<QLabel>(*first, QStringLiteral("Nieuwe video: aan de slag met de assistent")), nullptr);
    EXPECT_NE(widgetWithText<QLabel>(*first, QStringLiteral("24 aug 2026")), nullptr) << "the date as stored";
    ASSERT_NE(first->button(), nullptr);
    EXPECT_EQ(first->button()->text(), QStringLiteral("Bekijk de video"));
    EXPECT_EQ(first->button()->property("symbol").toString(), QStringLiteral("play.circle"));
    // Images alternate sides: the first card's leads, the second's follows.
    const auto side = [](NewsCard* shown) { return shown->picture()->geometry().center().x() < shown->width() / 2; };
    EXPECT_TRUE(side(news.cards()[0]));
    EXPECT_FALSE(side(news.cards()[1]));
    const auto image = grab(*window, "news.png");
    EXPECT_GT(TestSupport::inkPixels(image, QRect(news.mapTo(window.get(), QPoint()), news.size())), 4000);

    // The last card coming into view asks for the next page: the three left.
    news.scrollArea()->verticalScrollBar()->setValue(news.scrollArea()->verticalScrollBar()->maximum());
    ASSERT_TRUE(spinUntil([&] { return news.cards().size() == 9 && !news.model().loading(); }));
    EXPECT_TRUE(news.model().exhausted());
    TestSupport::settle();
    grab(*window, "news-end.png");

    // Updates: the column starts again with that category's items only.
    const auto before = news.model().pagesRequested();
    QTest::mouseClick(news.categoryButton(NewsModel::Category::updates), Qt::LeftButton);
    // The category changes at once and its first page is asked for right after.
    ASSERT_TRUE(spinUntil([&] { return news.model().pagesRequested() == before + 1 && !news.model().loading() && !news.cards().empty(); }));
    TestSupport::settle();
    EXPECT_EQ(news.cards().size(), 3);
    EXPECT_EQ(news.model().pagesRequested(), before + 1);
    EXPECT_TRUE(news.categoryButton(NewsModel::Category::updates)->isChecked());
    const auto updates = grab(*window, "news-updates.png");
    ASSERT_FALSE(news.cards().empty());
    EXPECT_NE(widgetWithText<QLabel>(*news.cards().front(), QStringLiteral("Update")), nullptr);
    QTest::mouseClick(news.categoryButton(NewsModel::Category::updates), Qt::LeftButton);
    TestSupport::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(news.model().pagesRequested(), before + 1) << "the category shown does not reload";
}

// The screen starts with the spinner alone under its window title, makes its feed and loads the
// first page; the refresh key works wherever the focus is in the window.
TEST_F(NewsWindow, TheScreenStartsWithASpinnerUnderItsTitleAndRefreshesFromAnywhere)
{
    auto* screen = chooseNews();
    ASSERT_NE(screen, nullptr);
    const auto title = QString::fromStdString(l10n->text("NIEUWS.TITLE"));
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(screen->model(), nullptr) << "no feed before the start";
    EXPECT_EQ(screen->content(), nullptr);
    EXPECT_TRUE(screen->spinner()->isVisibleTo(screen));
    ASSERT_TRUE(spinUntil([&] { return screen->content() && !screen->model()->loading() && !screen->model()->items().empty(); }));
    EXPECT_FALSE(screen->spinner()->isVisibleTo(screen));
    EXPECT_EQ(screen->model()->pagesRequested(), 1) << "the start loads the first page";
    EXPECT_EQ(window->windowTitle(), title);

    // Focus on the sidebar, outside the screen: Control-R still refreshes the feed.
    auto* help = window->findChild<QToolButton*>(QStringLiteral("helpMenu"));
    ASSERT_NE(help, nullptr);
    help->setFocus();
    ASSERT_FALSE(screen->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(screen->model()->pagesRequested(), 2);
    ASSERT_TRUE(spinUntil([&] { return !screen->model()->loading() && !screen->model()->items().empty(); }));
}

// A feed with nothing published: the column says so under the newspaper; while the refresh runs
// only the spinner shows.
TEST_F(NewsWindow, AnEmptyFeedShowsTheNewspaperAndNoNews)
{
    auto& news = openNews();
    auto db = backend().local->firestore(CloudBackend::defaultDatabaseName);
    ASSERT_NE(db, nullptr);
    for (const char* id : {"bericht-01", "bericht-02", "bericht-03", "bericht-04", "bericht-05", "bericht-06", "bericht-07", "bericht-08",
                           "bericht-09"})
        ASSERT_TRUE(db->document(std::string("nieuws/") + id).update({{CloudBackend::FieldPath({"_fl_meta_", "status"}), DesktopCore::AnyValue("draft")}}));
    news.model().refresh();
    EXPECT_TRUE(news.model().loading());
    EXPECT_FALSE(news.placeholder()->isVisibleTo(&news)) << "no placeholder while the page loads";
    ASSERT_TRUE(spinUntil([&] { return !news.model().loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(news.cards().isEmpty());
    ASSERT_TRUE(news.placeholder()->isVisibleTo(&news));
    EXPECT_EQ(news.placeholder()->text(), QString::fromStdString(l10n->text("NIEUWS.NO_NEWS")));
    auto* symbol = news.findChild<QLabel*>(QStringLiteral("newsPlaceholderSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->isVisibleTo(&news));
    EXPECT_FALSE(symbol->pixmap().isNull()) << "the newspaper";
    grab(*window, "news-empty.png");
}

TEST_F(NewsWindow, TheCardsShowTheirPicturesFromTheLocalStorage)
{
    // As under `make run`: the edition settings name korvane-backend on this computer as the storage host.
    configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    auto& news = openNews();
    auto* first = card(news, QStringLiteral("bericht-01"));
    ASSERT_NE(first, nullptr);
    auto* picture = first->picture();
    ASSERT_TRUE(spinUntil([&] { return !picture->image().isNull() || picture->failed(); }));
    EXPECT_FALSE(picture->failed()) << "the picture arrived";
    EXPECT_EQ(picture->accessibleName(), QString::fromStdString(l10n->text("ADMIN.DOCUMENTATIE_CARD.ALT_IMAGE")));
    TestSupport::settle();
    const auto image = grab(*window, "news-pictures.png");
    // The seed's picture, not the placeholder symbol: its sky's colour fills the frame's top.
    const auto sky = picture->image().pixelColor(4, 4);
    const auto frame = QRect(picture->mapTo(window.get(), QPoint()), picture->size());
    int painted = 0, looked = 0;
    for (int y = frame.top() + 4; y < frame.top() + frame.height() / 4; y += 4)
        for (int x = frame.left() + 4; x < frame.right() - 4; x += 8, ++looked)
            if (image.pixelColor(x, y) == sky) ++painted;
    EXPECT_GT(painted, looked / 2) << "the picture's own colours fill its frame";

    // A card is a rounded panel of the secondary background, its picture clipped to rounded corners.
    const auto cardAt = first->mapTo(window.get(), QPoint());
    const auto fill = first->palette().color(QPalette::AlternateBase);
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
    };
    EXPECT_TRUE(near(image.pixelColor(cardAt + QPoint(first->width() / 2, 3)), fill)) << "the panel's top edge";
    EXPECT_FALSE(near(image.pixelColor(cardAt + QPoint(1, 1)), fill)) << "the panel's corner is rounded off";
    const auto pictureAt = picture->mapTo(window.get(), QPoint());
    EXPECT_TRUE(near(image.pixelColor(pictureAt + QPoint(1, 1)), fill)) << "the picture's corner is rounded off to the panel";
    EXPECT_TRUE(near(image.pixelColor(pictureAt + QPoint(picture->width() / 2, 4)), sky)) << "its top edge is the picture";
}

// A card fills its 240 by 180 frame with its picture and cuts off what overflows; the demo news'
// pictures are drawn for that frame, so every card at the window's default width shows its whole
// scene, a title drawn in it included: the grab matches the picture scaled to the frame corner to
// corner, and its edges are the picture's own edges.
TEST_F(NewsWindow, EveryCardShowsItsWholePictureAtTheDefaultWidth)
{
    configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    // Mirrored or not, the picture is the same.
    for (const auto* chosen : {"nl", "ar"}) {
        language->choose(chosen);
        auto& news = openNews();
        window->resize(1280, 800);
        TestSupport::settle();
        ASSERT_FALSE(news.cards().isEmpty()) << chosen;
        for (auto* shown : news.cards()) {
            const auto id = std::string(chosen) + " " + shown->objectName().toStdString();
            auto* picture = shown->picture();
            ASSERT_TRUE(spinUntil([&] { return !picture->image().isNull() || picture->failed(); })) << id;
            ASSERT_FALSE(picture->failed()) << id;
            const auto image = TestSupport::grab(*picture, "news-picture-h1.png");
            const auto& source = picture->image();
            ASSERT_EQ(image.size(), QSize(240, 180)) << id << ": the frame the card gives its picture";
            // Samples on a grid, clear of the rounded corners: each shows the source where the whole
            // picture, scaled to the frame, puts it.
            int matching = 0, looked = 0;
            for (int y = 10; y < 170; y += 8)
                for (int x = 10; x < 230; x += 8, ++looked) {
                    const QPoint at(x * source.width() / 240, y * source.height() / 180);
                    if (near(image.pixelColor(x, y), source.pixelColor(at))) ++matching;
                }
            EXPECT_GT(matching, looked * 9 / 10) << id << ": " << matching << " of " << looked << " samples show the picture uncut";
        }
        grab(*window, std::string("news-pictures-1280-h1-") + chosen + ".png");
    }
}

TEST_F(NewsWindow, ButtonsFollowLinksIntoTheWindowAndOpenTheVideo)
{
    // As under `make run`: the video's file comes from korvane-backend on this computer.
    configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    auto& news = openNews();
    // Without a web application address (none under korvane-backend) a path outside the window does
    // nothing, and the card shows no error for it.
    NativeContentItem outside{"x", "default", NativeContentItem::Kind::news, {{"link", DesktopCore::AnyValue("/auth/rooster")}}, "nl"};
    const auto destination = window->workspaceWindow()->workspace().destination();
    const auto shownTexts = [&] {
        QStringList texts;
        for (const auto* label : news.findChildren<QLabel*>())
            if (label->isVisibleTo(&news) && !label->text().isEmpty()) texts << label->text();
        return texts;
    };
    const auto before = shownTexts();
    news.performAction(outside);
    TestSupport::settle();
    EXPECT_EQ(news.sheet(), nullptr);
    EXPECT_EQ(window->workspaceWindow()->workspace().destination(), destination);
    EXPECT_EQ(shownTexts(), before) << "nothing new is shown";

    auto* video = card(news, QStringLiteral("bericht-01"));
    ASSERT_NE(video, nullptr);
    QTest::mouseClick(video->button(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { auto* video = qobject_cast<VideoSheet*>(news.sheet()); return video && !video->reading(); }));
    ASSERT_NE(news.sheet(), nullptr);
    EXPECT_EQ(news.sheet()->windowTitle(), QStringLiteral("Nieuwe video: aan de slag met de assistent"));
    // The demo video is a file of the seed's storage, played here without the internet.
    auto* player = qobject_cast<VideoSheet*>(news.sheet());
    ASSERT_NE(player, nullptr) << "the video's own file plays, not a web page";
    // The pictures the player hands its video area (a grab of the area itself stays black offscreen).
    QImage frame;
    if (auto* sink = player->player()->videoSink())
        QObject::connect(sink, &QVideoSink::videoFrameChanged, player, [&frame](const QVideoFrame& shown) {
            if (frame.isNull() && shown.isValid()) frame = shown.toImage();
        });
    ASSERT_TRUE(spinUntil([&] { return !player->error().isEmpty() || (player->player()->position() > 300 && !frame.isNull()); }));
    if (!player->player()->isAvailable()) GTEST_SKIP() << "no media back end here";
    EXPECT_EQ(player->error(), QString()) << "the file arrived and decodes";
    EXPECT_NEAR(static_cast<double>(player->player()->duration()), 5000.0, 300.0);
    ASSERT_FALSE(frame.isNull());
    frame.save(QString::fromStdString((std::filesystem::temp_directory_path() / "news-video-frame.png").string()));
    // The film shows a chat window, its blue title bar under the film's title.
    const auto bar = frame.pixelColor(frame.width() / 2, frame.height() / 5);
    EXPECT_GT(bar.blue(), bar.red() + 60) << "the chat window's blue title bar";
    TestSupport::settle();
    grab(*player, "news-video.png");
    news.sheet()->close();

    auto* inside = card(news, QStringLiteral("bericht-02"));
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->button()->text(), QStringLiteral("Naar de kennisbank"));
    QTest::mouseClick(inside->button(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceWindow()->workspace().destination().kind, Destination::Kind::knowledge) << "/auth/documentatie is Kennisbank";
}

TEST_F(NewsWindow, TheCardsResolveThroughTheScreensOwnMediaAndAVideoThroughTheAccountsKnowledgeHub)
{
    auto& news = openNews();
    auto* actions = news.findChild<NewsActions*>();
    ASSERT_NE(actions, nullptr);
    const auto& services = actions->services();
    ASSERT_NE(services.media, nullptr);
    ASSERT_TRUE(services.videoMedia);
    const auto video = services.videoMedia();
    ASSERT_NE(video, nullptr);
    // The hub's model of this account, made by the sheet's request above when nothing made it before.
    auto& hub = KnowledgeModel::shared(*session->context(), [] { return KnowledgeServices{}; });
    EXPECT_EQ(video.get(), hub.inspiration().media().get()) << "the video sheet's resolver is the account's hub's";
    EXPECT_EQ(services.videoMedia().get(), video.get()) << "the same one on every opening";
    EXPECT_NE(services.media.get(), video.get()) << "the feed's cards keep the screen's own";
}

// A video that cannot be read, or is not there, still opens its sheet, as in the knowledge hub: the
// failure, or "something went wrong" without a description, in the video area.
TEST_F(NewsWindow, AVideoThatCannotBeReadShowsWhyInItsSheet)
{
    auto& news = openNews();
    using Read = std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError>;
    const auto offline = CloudBackend::BackendError::connectionFailed(CloudBackend::Service::firestore, CloudBackend::ConnectionFailure::noRoute, "down");
    const CloudBackend::BackendError refused(CloudBackend::Service::firestore, CloudBackend::StatusCode::permissionDenied, "rules");
    struct Case {
        const char* name;
        Read read;
        QString error;
    };
    const std::vector<Case> cases{
        {"the document does not exist", Read(std::optional<DesktopCore::AnyValue::Map>()), text("DOCUMENTATIE.ERROR_OCCURRED")},
        {"the read cannot reach the database", Read(std::unexpected(offline)), text("ERRORS.FRIENDLY.OFFLINE")},
        {"the database refuses the read", Read(std::unexpected(refused)), text("ERRORS.GENERIC")},
    };
    for (const auto& c : cases) {
        NewsActions::Services services;
        std::vector<std::string> asked;
        services.videoDocument = [read = c.read, &asked](const std::string& videoID) {
            asked.push_back(videoID);
            return read;
        };
        NewsActions actions(services, window->workspaceWindow()->workspace(), *l10n, &news);
        const NativeContentItem item{"weg", "default", NativeContentItem::Kind::news,
                                     {{"linkType", DesktopCore::AnyValue("video")},
                                      {"videoReference", DesktopCore::AnyValue(DesktopCore::DocumentReference{"archief", "elders/weg"})}},
                                     "nl"};
        actions.performAction(item);
        ASSERT_TRUE(spinUntil([&] { auto* video = qobject_cast<VideoSheet*>(actions.sheet()); return video && !video->reading(); })) << c.name;
        auto* sheet = qobject_cast<VideoSheet*>(actions.sheet());
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(sheet->error(), c.error) << c.name;
        EXPECT_EQ(sheet->description(), nullptr) << c.name;
        // Only the reference's document id counts: the sheet reads "videos" in the default database.
        EXPECT_EQ(asked, std::vector<std::string>{"weg"}) << c.name;
        sheet->close();
        TestSupport::settle();
    }
}

// A video sheet is known by its document id: the same video asked for again keeps the sheet shown,
// another one replaces it.
TEST_F(NewsWindow, TheVideoSheetStaysForItsOwnVideoAndIsRebuiltForAnother)
{
    auto& news = openNews();
    NewsActions::Services services;
    std::vector<std::string> asked;
    services.videoDocument = [&asked](const std::string& videoID) {
        asked.push_back(videoID);
        return std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError>(std::optional<DesktopCore::AnyValue::Map>());
    };
    NewsActions actions(services, window->workspaceWindow()->workspace(), *l10n, &news);
    const auto videoItem = [](const char* id) {
        return NativeContentItem{id, "default", NativeContentItem::Kind::news,
                                 {{"linkType", DesktopCore::AnyValue("video")},
                                  {"videoReference", DesktopCore::AnyValue(DesktopCore::DocumentReference{"videos", id})}},
                                 "nl"};
    };
    actions.performAction(videoItem("eerste"));
    ASSERT_TRUE(spinUntil([&] { auto* video = qobject_cast<VideoSheet*>(actions.sheet()); return video && !video->reading(); }));
    const QPointer<QDialog> first = actions.sheet();
    actions.performAction(videoItem("eerste"));
    TestSupport::settle();
    EXPECT_EQ(actions.sheet(), first.data()) << "the same video keeps its sheet";
    EXPECT_TRUE(first && first->isVisible());
    EXPECT_EQ(asked, std::vector<std::string>{"eerste"}) << "and reads nothing again";

    actions.performAction(videoItem("tweede"));
    ASSERT_TRUE(spinUntil([&] { auto* video = qobject_cast<VideoSheet*>(actions.sheet()); return video && !video->reading(); }));
    EXPECT_NE(actions.sheet(), first.data()) << "another video rebuilds the sheet";
    EXPECT_EQ(asked, (std::vector<std::string>{"eerste", "tweede"}));
    actions.sheet()->close();
    TestSupport::settle();
}

// Each tag is a badge in list order: its text in the accent colour on a capsule faintly filled with it.
TEST_F(NewsWindow, ACardShowsItsTagsAsAccentBadgesInListOrder)
{
    auto& news = openNews();
    const NativeContentItem item{"getagd", "default", NativeContentItem::Kind::news,
                                 {{"titel", DesktopCore::AnyValue("Met labels")},
                                  {"datum", DesktopCore::AnyValue("12 maart 2026")},
                                  {"tags", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue("Wiskunde"), DesktopCore::AnyValue("AI")})}},
                                 "nl"};
    NewsCard card(item, false, *l10n, &news);
    card.resize(600, card.sizeHint().height());
    card.show();
    TestSupport::settle();
    const auto badges = card.findChildren<Badge*>(QStringLiteral("newsTag"));
    ASSERT_EQ(badges.size(), 2);
    std::vector<std::pair<int, QString>> placed;
    for (auto* badge : badges) placed.emplace_back(badge->x(), badge->text());
    std::ranges::sort(placed);
    EXPECT_EQ(placed.front().second, QStringLiteral("Wiskunde"));
    EXPECT_EQ(placed.back().second, QStringLiteral("AI"));
    const auto accent = card.palette().color(QPalette::Highlight);
    for (auto* badge : badges) {
        EXPECT_EQ(badge->color(), accent);
        EXPECT_EQ(badge->textFormat(), Qt::PlainText);
        // Inside the capsule, beside the text: the accent's faint fill, not the card's ground.
        const auto image = badge->grab().toImage();
        const auto ground = card.grab().toImage().pixelColor(card.width() - 2, card.height() - 2);
        const auto inside = image.pixelColor(image.width() / 2, 1 * image.devicePixelRatio());
        EXPECT_NE(inside.rgb(), ground.rgb()) << badge->text().toStdString();
    }
    // The meta line and the tags are caption text, smaller than the title.
    auto* title = card.findChild<QLabel*>(QStringLiteral("newsTitle"));
    auto* date = card.findChild<QLabel*>(QStringLiteral("newsMeta"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text(), QStringLiteral("12 maart 2026"));
    const qreal caption = captionFont(card.font()).pointSizeF();
    EXPECT_EQ(date->font().pointSizeF(), caption);
    for (auto* badge : badges) EXPECT_EQ(badge->font().pointSizeF(), caption);
    EXPECT_LT(caption, title->font().pointSizeF());
}

TEST_F(NewsWindow, ACardPictureShowsTheProgressWhileItsReferenceResolvesAndThePlaceholderWhenItCannot)
{
    auto& news = openNews();
    NewsActions::Services services;
    // A resolver with nothing behind it refuses every reference.
    services.media = std::make_shared<NativeContentMedia>("demo", ContentMediaServices{});
    NewsActions actions(services, window->workspaceWindow()->workspace(), *l10n, &news);
    const NativeContentItem item{"met-beeld", "default", NativeContentItem::Kind::news,
                                 {{"titel", DesktopCore::AnyValue("Met beeld")}, {"beeld", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"id", DesktopCore::AnyValue("beeld-1")}})})}}, "nl"};
    std::unique_ptr<NewsCard> card(actions.card(item, true, nullptr));
    auto* picture = card->picture();
    EXPECT_TRUE(picture->loading()) << "the progress shows while the address is resolved";
    EXPECT_FALSE(picture->failed());
    ASSERT_TRUE(spinUntil([&] { return picture->failed(); })) << "a reference that cannot be resolved ends in the placeholder";
    EXPECT_FALSE(picture->loading());
}

TEST_F(NewsWindow, InArabicTheCardsAreMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& news = openNews();
    const auto image = grab(*window, "news-ar.png");
    auto* first = news.cards().front();
    EXPECT_GT(first->picture()->geometry().center().x(), first->width() / 2) << "the leading picture stands on the right";
    EXPECT_EQ(news.findChild<QLabel*>(QStringLiteral("newsHeading"))->text(), text("NIEUWS.TITLE"));
    EXPECT_GT(TestSupport::inkPixels(image, QRect(news.mapTo(window.get(), QPoint()), news.size())), 4000);
    // The Dutch title stands at the card's start (its right), isolated so that its punctuation stays at its end.
    auto* title = first->findChild<QLabel*>(QStringLiteral("newsTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().startsWith(QString::fromUtf8("\u200F\u2068"))) << title->text().toStdString();
    const QRect area(title->mapTo(window.get(), QPoint()), title->size());
    EXPECT_GT(TestSupport::inkCentre(image, area), area.center().x()) << "the title starts at the right";
    // The Markdown body: each Dutch paragraph isolated (its full stop at its end), at the card's start.
    auto* body = first->findChild<QLabel*>(QStringLiteral("newsBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->textFormat(), Qt::RichText);
    EXPECT_TRUE(body->text().contains(QString::fromUtf8("\u200F\u2068"))) << body->text().toStdString();
    EXPECT_TRUE(body->text().contains(QString::fromUtf8("uitlegvideo. Lees meer in de kennisbank.\u2069"))) << body->text().toStdString();
    EXPECT_FALSE(body->text().contains(QStringLiteral("**"))) << "the Markdown is rendered, not shown";
    const QRect bodyArea(body->mapTo(window.get(), QPoint()), body->size());
    EXPECT_GT(TestSupport::inkCentre(image, bodyArea), bodyArea.center().x()) << "the body starts at the right";
}

} // namespace
} // namespace Korvane
