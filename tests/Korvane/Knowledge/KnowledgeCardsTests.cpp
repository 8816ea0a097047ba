// The knowledge hub's videos and courses as picture cards in the signed-in window, against
// korvane-backend with the demo teacher, offscreen: the cards on their pixels, what a card shows of its
// entry, the grid that makes its cards as they scroll into view, and the links that leave the hub.

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Knowledge/MediaCard.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "KnowledgeWindowTest.h"
#include "support/MirroredWindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

// The video sheet once its document has been read.
VideoSheet* readVideo(QDialog* sheet)
{
    auto* video = qobject_cast<VideoSheet*>(sheet);
    return video && !video->reading() ? video : nullptr;
}


using SessionTesting::spinUntil;
using TestSupport::grab;
using TestSupport::widgetWithText;

// Videos and courses are picture cards: a 16:9 picture as wide as the card, the title with its date
// and the pin, the description, the tags and, at the bottom of the row-high card, Open.
TEST_F(KnowledgeWindow, VideosAreCardsWithTheirPictureTitleDateTagsAndOpenAtTheBottom)
{
    // As under `make run`: the edition settings name korvane-backend on this computer as the storage host.
    configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    auto& hub = openHub();
    // Wide enough for more than one column of cards.
    window->resize(1500, window->height());
    hub.showView(KnowledgeView::videos);
    TestSupport::settle();
    ASSERT_NE(cardGrid(hub), nullptr);
    // The page is made again whenever the model changes: the cards are looked up once it stands still.
    const auto firstLoaded = [&] {
        auto* grid = cardGrid(hub);
        auto* card = grid && !grid->cards().empty() ? qobject_cast<MediaCard*>(grid->cards().front()) : nullptr;
        return card && !card->picture()->image().isNull();
    };
    ASSERT_TRUE(spinUntil(firstLoaded)) << "the card's picture loads through the media records";
    TestSupport::settle();
    ASSERT_TRUE(firstLoaded());
    auto* grid = cardGrid(hub);
    const auto cards = everyCard(hub);
    ASSERT_EQ(cards.size(), 10u);
    auto* first = cards.front();
    EXPECT_EQ(first->titleLabel()->fullText(), QStringLiteral("Aan de slag met de assistent"));
    EXPECT_EQ(first->titleLabel()->toolTip(), QStringLiteral("Aan de slag met de assistent"));
    ASSERT_NE(first->dateLabel(), nullptr) << "the demo video carries its creation date";
    EXPECT_EQ(first->dateLabel()->text(), abbreviatedDate(QDate(2026, 9, 1), "nl"));
    EXPECT_TRUE(first->dateLabel()->text().startsWith(QStringLiteral("1 sep"))) << "day, month abbreviated, year";
    EXPECT_TRUE(first->dateLabel()->text().endsWith(QStringLiteral("2026")));
    ASSERT_NE(first->descriptionLabel(), nullptr);
    EXPECT_EQ(first->descriptionLabel()->fullText(), QStringLiteral("De eerste stappen in een gesprek"));
    ASSERT_NE(first->tagLine(), nullptr);
    EXPECT_EQ(first->tagLine()->text(), QStringLiteral("video"));
    EXPECT_EQ(first->badge(), nullptr) << "a video never carries the preview badge";
    EXPECT_EQ(first->openButton()->text(), text("COMMON.OPEN"));
    EXPECT_EQ(first->openButton()->toolTip(), text("ADMIN.DOCUMENTATIE_CARD.VIEW_VIDEO"));
    ASSERT_FALSE(first->picture()->image().isNull());
    const auto image = grab(*window, "knowledge-video-cards.png");

    // As many columns as fit, each 240 to 340 wide; the cards of a row share its height, and each
    // keeps its 16:9 picture, with or without a picture of its own, and Open at its bottom.
    const int columns = MediaCards::columnsFor(grid->width());
    EXPECT_GE(columns, 2);
    int inFirstRow = 0;
    for (auto* card : cards) {
        EXPECT_GE(card->width(), MediaCards::minColumn) << card->objectName().toStdString();
        EXPECT_LE(card->width(), MediaCards::maxColumn);
        const auto picture = card->picture()->geometry();
        EXPECT_LE(std::abs(picture.width() * 9 - picture.height() * 16), 16) << card->objectName().toStdString();
        EXPECT_EQ(picture.width(), card->width() - 2 * MediaCard::padding);
        EXPECT_EQ(card->height() - card->openButton()->geometry().bottom() - 1, MediaCard::padding) << card->objectName().toStdString();
        if (card->y() == first->y()) {
            ++inFirstRow;
            EXPECT_EQ(card->height(), first->height());
        }
    }
    EXPECT_EQ(inFirstRow, columns);
    // The picture is drawn in its box: the picture's own colours there, the card's shade around it.
    const QRect drawn(first->picture()->mapTo(window.get(), QPoint()), first->picture()->size());
    const QColor shade = image.pixelColor(drawn.left() - 3, drawn.center().y());
    const auto coloured = TestSupport::countPixels(image, drawn, [&](const QColor& colour) {
        return std::abs(colour.red() - shade.red()) + std::abs(colour.green() - shade.green()) + std::abs(colour.blue() - shade.blue()) > 24;
    });
    EXPECT_GT(coloured, drawn.width() * drawn.height() / 2);
    const QRect below(first->mapTo(window.get(), QPoint(0, first->picture()->geometry().bottom() + 4)), QSize(first->width(), 4));
    EXPECT_LT(TestSupport::countPixels(image, below, [](const QColor& colour) { return colour.hsvSaturation() > 90; }), below.width() / 10);

    // A double click anywhere on a card opens it.
    QTest::mouseDClick(first->descriptionLabel(), Qt::LeftButton);
    // The sheet opens once the video's document has been read.
    ASSERT_TRUE(spinUntil([&] { return readVideo(hub.sheetDialog()) != nullptr; })) << "the video's own file plays in the video sheet";
    const QPointer<QDialog> sheet = hub.sheetDialog();
    sheet->close();
    TestSupport::settle();

    // The new view: the latest video's picture under its play symbol, then more new videos as cards.
    hub.showView(KnowledgeView::latest);
    TestSupport::settle();
    const auto latestLoaded = [&] {
        auto* row = hub.mediaPage()->widget()->findChild<LatestVideoRow*>();
        return row && !row->picture()->image().isNull();
    };
    ASSERT_TRUE(spinUntil(latestLoaded));
    TestSupport::settle();
    ASSERT_TRUE(latestLoaded());
    auto* latest = hub.mediaPage()->widget()->findChild<LatestVideoRow*>();
    EXPECT_EQ(latest->pictureButton()->size(), LatestVideoRow::pictureSize);
    EXPECT_EQ(latest->pictureButton()->accessibleName(), text("ADMIN.DOCUMENTATIE_CARD.VIEW_VIDEO") + QStringLiteral(" Aan de slag met de assistent"));
    const auto news = grab(*window, "knowledge-new-videos.png");
    const QRect play(latest->playSymbol()->mapTo(window.get(), QPoint()), latest->playSymbol()->size());
    EXPECT_GT(TestSupport::countPixels(news, play, [](const QColor& colour) { return colour.lightness() > 240; }), 200) << "the white play symbol";
    const auto headings = hub.mediaPage()->widget()->findChildren<QLabel*>(QStringLiteral("knowledgeMediaHeading"));
    QStringList titles;
    for (auto* heading : headings) titles << heading->text();
    EXPECT_EQ(titles, (QStringList{text("KENNISBANK.LATEST_VIDEO"), text("KENNISBANK.MORE_NEW_VIDEOS")}));
    EXPECT_EQ(cardGrid(hub)->entryCount(), 6u) << "at most six more, never the latest";
    QTest::mouseClick(latest->pictureButton(), Qt::LeftButton);
    // The sheet opens once the video's document has been read.
    ASSERT_TRUE(spinUntil([&] { return readVideo(hub.sheetDialog()) != nullptr && hub.sheetDialog() != sheet; }))
        << "the latest video's picture opens it";
    hub.sheetDialog()->close();
}

// A card shows only what its entry has: the badge for a preview, the date, description and tags
// when present; a title longer than two lines ends in an ellipsis, whole in its tooltip.
TEST_F(KnowledgeWindow, ACardShowsOnlyWhatItsEntryHas)
{
    using DesktopCore::AnyValue;
    struct Case {
        const char* name;
        bool preview;
        std::string description;
        AnyValue::Map data;
        bool badge, date, description_, tags;
    };
    const std::string longTitle(180, 'w');
    const std::vector<Case> cases{
        {"a preview course", true, "Een cursus", {{"linkType", AnyValue("e-learning")}, {"tags", AnyValue(AnyValue::Array{AnyValue("a"), AnyValue("b")})}}, true, false, true, true},
        {"a bare video", false, "", {{"linkType", AnyValue("video")}}, false, false, false, false},
        {"tags that are no texts", false, "", {{"linkType", AnyValue("video")}, {"tags", AnyValue("los")}}, false, false, false, false},
        {"a dated video", false, "", {{"linkType", AnyValue("video")}, {"_fl_meta_", AnyValue(AnyValue::Map{{"createdDate", AnyValue("2026-03-04T10:00:00.250Z")}})}}, false, true, false, false},
        {"an unreadable date", false, "", {{"linkType", AnyValue("video")}, {"_fl_meta_", AnyValue(AnyValue::Map{{"createdDate", AnyValue("gisteren")}})}}, false, false, false, false},
    };
    KnowledgeCardActions actions;
    for (const auto& c : cases) {
        KnowledgeEntry entry;
        entry.key = "platform:test";
        entry.title = longTitle;
        entry.description = c.description;
        entry.preview = c.preview;
        entry.systemImage = "play.circle";
        entry.data = c.data;
        MediaCard card(entry, actions, *l10n);
        card.resize(300, card.heightForWidth(300) + 80);
        card.show();
        TestSupport::settle();
        EXPECT_EQ(card.badge() != nullptr, c.badge) << c.name;
        if (card.badge()) {
            EXPECT_EQ(card.badge()->text(), text("COURSE_PREVIEW.BADGE"));
        }
        EXPECT_EQ(card.dateLabel() != nullptr, c.date) << c.name;
        if (card.dateLabel()) {
            EXPECT_EQ(card.dateLabel()->text(), abbreviatedDate(QDate(2026, 3, 4), "nl"));
        }
        EXPECT_EQ(card.descriptionLabel() != nullptr, c.description_) << c.name;
        EXPECT_EQ(card.tagLine() != nullptr, c.tags) << c.name;
        if (card.tagLine()) {
            EXPECT_EQ(card.tagLine()->text(), QStringLiteral("a · b"));
        }
        EXPECT_TRUE(card.titleLabel()->text().endsWith(QStringLiteral("…"))) << c.name;
        EXPECT_EQ(card.titleLabel()->height(), 2 * card.titleLabel()->fontMetrics().lineSpacing()) << c.name;
        EXPECT_EQ(card.titleLabel()->toolTip().toStdString(), longTitle);
        EXPECT_EQ(card.height() - card.openButton()->geometry().bottom() - 1, MediaCard::padding) << "Open at the bottom: " << c.name;
        if (std::string_view(c.name) == "a preview course") grab(card, "knowledge-card-preview.png");
    }
}

// A large library makes only the cards near the visible area, more as the person scrolls.
TEST_F(KnowledgeWindow, TheCardGridMakesItsCardsAsTheyScrollIntoView)
{
    std::vector<KnowledgeEntry> entries(60);
    for (std::size_t index = 0; index < entries.size(); ++index) entries[index].key = "platform:" + std::to_string(index);
    int made = 0;
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(800, 500);
    auto* canvas = new QWidget;
    auto* column = new QVBoxLayout(canvas);
    auto* grid = new MediaCards(entries, [&](const KnowledgeEntry& entry, QWidget* parent) {
        ++made;
        auto* card = new QLabel(QString::fromStdString(entry.key), parent);
        card->setMinimumHeight(200);
        return card;
    }, canvas);
    column->addWidget(grid);
    column->addStretch(1);
    area.setWidget(canvas);
    grid->follow(&area);
    area.show();
    TestSupport::settle();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 60) << "not every card at once";
    for (int step = 0; step < 60 && grid->cards().size() < 60; ++step) {
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        TestSupport::settle();
    }
    EXPECT_EQ(made, 60);
    // Three columns of 240 to 340 in 800 points, centred; two columns below 752.
    EXPECT_EQ(MediaCards::columnsFor(800), 3);
    EXPECT_EQ(MediaCards::columnsFor(751), 2);
    EXPECT_EQ(MediaCards::columnsFor(100), 1);
    EXPECT_EQ(MediaCards::columnWidthFor(800), 256);
    EXPECT_EQ(MediaCards::columnWidthFor(400), MediaCards::maxColumn) << "one column is never wider than 340";
}

// Each media view stands in its own padded column: the new view 18 between its parts, the videos
// and courses views 16; the hub makes the cards, their grid and the featured video's row itself.
TEST_F(KnowledgeWindow, TheMediaViewsStandInTheirColumnsWithTheHubsOwnCards)
{
    auto& hub = openHub();
    const struct {
        KnowledgeView view;
        const char* frame;
        int spacing;
    } cases[] = {
        {KnowledgeView::latest, "knowledgeNewView", 18},
        {KnowledgeView::videos, "knowledgeMediaGrid", 16},
        {KnowledgeView::courses, "knowledgeMediaGrid", 16},
    };
    for (const auto& c : cases) {
        hub.showView(c.view);
        TestSupport::settle();
        const auto name = rawValue(c.view);
        ASSERT_NE(hub.mediaPage(), nullptr) << name;
        auto* frame = hub.mediaPage()->widget();
        ASSERT_NE(frame, nullptr) << name;
        EXPECT_EQ(frame->objectName(), QString::fromLatin1(c.frame)) << name;
        auto* column = qobject_cast<QBoxLayout*>(frame->layout());
        ASSERT_NE(column, nullptr) << name;
        EXPECT_EQ(column->spacing(), c.spacing) << name;
        EXPECT_EQ(column->contentsMargins(), QMargins(20, 20, 20, 20)) << name;
    }

    const auto& state = hub.model().state();
    const auto videos = state.entriesOf(KnowledgeView::videos);
    ASSERT_FALSE(videos.empty());
    ASSERT_TRUE(state.latestVideo.has_value());
    QWidget canvas;
    auto* grid = hub.mediaCards(videos, &canvas);
    EXPECT_EQ(grid->entryCount(), videos.size());
    auto* card = hub.mediaCard(videos.front(), &canvas);
    EXPECT_EQ(card->entry().key, videos.front().key);
    EXPECT_EQ(card->openButton()->toolTip(), text(openHelpKey(videos.front())));
    EXPECT_EQ(card->pinButton()->isChecked(), state.pins.contains(videos.front().key));
    auto* row = hub.latestVideoRow(*state.latestVideo, &canvas);
    EXPECT_EQ(row->pictureButton()->accessibleName(),
              text("ADMIN.DOCUMENTATIE_CARD.VIEW_VIDEO") + QLatin1Char(' ') + QString::fromStdString(state.latestVideo->title));
}

// The videos view offers its categories as segments at the top of its scrolled frame: all first,
// then each category (its label translated where the catalogue has one); a chosen category keeps
// its value across the views, and the courses view never shows the picker.
TEST_F(KnowledgeWindow, TheVideosViewOffersItsCategoriesAsSegments)
{
    auto& hub = openHub();
    hub.showView(KnowledgeView::videos);
    TestSupport::settle();
    auto* picker = hub.videoCategoryPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    ASSERT_EQ(picker->count(), 2) << "all, and the demo's one category";
    // The first row of the scrolled media frame, 16 points above the grid; not in the filter bar.
    EXPECT_TRUE(!hub.categoryPicker() || !hub.categoryPicker()->isVisible());
    auto* frame = hub.findChild<QWidget*>(QStringLiteral("knowledgeMediaGrid"));
    ASSERT_NE(frame, nullptr);
    auto* row = frame->findChild<QWidget*>(QStringLiteral("knowledgeVideoCategories"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isAncestorOf(picker));
    EXPECT_EQ(row->geometry().topLeft(), QPoint(20, 20));
    auto* grid = frame->findChild<MediaCards*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->y() - row->geometry().bottom() - 1, 16);
    EXPECT_EQ(picker->itemText(0), text("KENNISBANK.ALL"));
    EXPECT_EQ(picker->itemData(0).toString(), QString());
    EXPECT_EQ(picker->itemData(1).toString(), QStringLiteral("Uitleg"));
    const bool translated = l10n->hasText("DOCUMENTATIE.TABS.UITLEG");
    EXPECT_EQ(picker->itemText(1), translated ? text("DOCUMENTATIE.TABS.UITLEG") : QStringLiteral("Uitleg"));
    EXPECT_EQ(picker->toolTip(), text("KENNISBANK.CATEGORY"));
    ASSERT_TRUE(hub.videoCategoryTitle()->isVisible()) << "the picker is titled";
    EXPECT_EQ(hub.videoCategoryTitle()->text(), text("KENNISBANK.CATEGORY"));
    EXPECT_NEAR(hub.videoCategoryTitle()->geometry().center().y(), picker->geometry().center().y(), 2) << "beside the picker";
    EXPECT_LT(hub.videoCategoryTitle()->x(), picker->x()) << "before it";
    EXPECT_EQ(picker->currentIndex(), 0) << "all videos at first";
    // Side by side, the chosen one drawn pressed.
    auto* all = picker->segment(0);
    auto* category = picker->segment(1);
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(all->y(), category->y());
    EXPECT_LT(all->x(), category->x());
    const auto image = grab(*window, "knowledge-video-categories.png");
    EXPECT_GT(TestSupport::inkPixels(image, QRect(picker->mapTo(window.get(), QPoint()), picker->size())), 100);

    QTest::mouseClick(category, Qt::LeftButton);
    TestSupport::settle();
    ASSERT_NE(hub.videoCategoryPicker(), nullptr);
    EXPECT_EQ(hub.videoCategoryPicker()->currentData().toString(), QStringLiteral("Uitleg"));
    EXPECT_EQ(everyCard(hub).size(), 10u) << "every demo video is Uitleg";
    hub.showView(KnowledgeView::courses);
    TestSupport::settle();
    EXPECT_TRUE(!hub.videoCategoryPicker() || !hub.videoCategoryPicker()->isVisible()) << "courses have no picker";
    EXPECT_TRUE(!hub.videoCategoryTitle() || !hub.videoCategoryTitle()->isVisible());
    EXPECT_EQ(everyCard(hub).size(), 3u);
    hub.showView(KnowledgeView::videos);
    TestSupport::settle();
    ASSERT_NE(hub.videoCategoryPicker(), nullptr);
    EXPECT_EQ(hub.videoCategoryPicker()->currentData().toString(), QStringLiteral("Uitleg")) << "the choice stays";
}

// A sidebar entry's link leaves the hub: a web or mail address opens on the desktop, a path of the
// web application in the window, any other scheme nothing.
TEST_F(KnowledgeWindow, ASidebarLinkOpensOnTheDesktopOrInTheWindow)
{
    auto& hub = openHub();
    std::vector<QUrl> opened;
    setAddressOpener([&](const QUrl& address) {
        opened.push_back(address);
        return true;
    });
    struct Case {
        const char* link;
        const char* opened;
    };
    for (const auto& c : std::vector<Case>{{"https://hulp.test/start", "https://hulp.test/start"},
                                           {"  http://hulp.test  ", "http://hulp.test"},
                                           {"mailto:hulp@school.test", "mailto:hulp@school.test"},
                                           {"ftp://hulp.test/bestand", ""},
                                           {"", ""}}) {
        opened.clear();
        KnowledgeEntry entry;
        entry.key = "platform:zijpaneel";
        entry.title = "Hulp";
        entry.systemImage = "sidebar.right";
        entry.data = {{"linkType", DesktopCore::AnyValue("sidebar")}, {"link", DesktopCore::AnyValue(c.link)}};
        hub.open(entry);
        TestSupport::settle();
        EXPECT_EQ(opened.empty() ? std::string() : opened.front().toString().toStdString(), c.opened) << c.link;
        EXPECT_EQ(hub.sheetDialog(), nullptr) << "nothing opens inside the hub: " << c.link;
    }
    // Its card's Open says so.
    KnowledgeEntry sidebar;
    sidebar.data = {{"linkType", DesktopCore::AnyValue("sidebar")}, {"link", DesktopCore::AnyValue("/auth/home")}};
    MediaCard card(sidebar, {}, *l10n);
    EXPECT_EQ(card.openButton()->toolTip(), text("ADMIN.DOCUMENTATIE_CARD.OPEN_IN_SIDEBAR"));
    // A path of the web application: the start of a new chat, in the window.
    opened.clear();
    KnowledgeEntry path;
    path.title = "Aan de slag";
    path.data = sidebar.data;
    hub.open(path);
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().destination().kind == Destination::Kind::start; }));
    EXPECT_TRUE(opened.empty());
    setAddressOpener({});
}

} // namespace
} // namespace Korvane
