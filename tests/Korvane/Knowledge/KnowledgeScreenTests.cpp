// The knowledge hub as a person reaches it in the signed-in window, against korvane-backend with the
// demo teacher, offscreen: the overview, videos, pins, search, notes with the editor open, a
// Markdown sheet and a course sheet, each grabbed; in Arabic the hub is mirrored.

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/MediaCard.h"
#include "Korvane/Knowledge/KnowledgeNoteEditor.h"
#include "Korvane/Knowledge/KnowledgeRowTexts.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Knowledge/KnowledgeScreen.h"
#include "Korvane/Knowledge/KnowledgeSheets.h"
#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Knowledge/VideoSource.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/News/NewsActions.h"
#include "Korvane/News/NewsCard.h"
#include "Korvane/Tasks/NativeTakenModel.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "KnowledgeWindowTest.h"
#include "support/ManualClock.h"
#include "support/MirroredWindowTest.h"
#include "support/TemporaryFolder.h"
#include "support/WebEngineSanitizer.h"

#include <QAction>
#include <QPropertyAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMediaPlayer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QProgressBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

#include <fstream>
#include <future>
#include <memory>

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

namespace {

// A hub of the tenant "default" over services that answer only what these tests ask: no documents,
// the notes' list failing, deleting a note, and published Markdown for the file "gids" alone; the
// calls are counted.
struct FakeHubServices {
    using Map = KnowledgeServices::Map;
    using Error = KnowledgeServices::Error;
    std::shared_ptr<std::map<std::string, int>> calls = std::make_shared<std::map<std::string, int>>();

    KnowledgeServices
    services(std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared()) const
    {
        KnowledgeServices services;
        services.clock = std::move(clock);
        services.call = [calls = calls](const std::string& name, const Map& payload) -> std::expected<Map, Error> {
            ++(*calls)[name];
            if (name == "deletePersonalKnowledgeItem") return Map();
            const auto file = payload.find("fileId");
            if (name == "getPublishedCentralKnowledgeMarkdown" && file != payload.end() && file->second.stringValue() &&
                *file->second.stringValue() == "gids")
                return Map{{"title", DesktopCore::AnyValue("Andere titel")}, {"markdown", DesktopCore::AnyValue("# Gids\n\nLees dit.")}};
            return std::unexpected(Error(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down"));
        };
        services.published = [](const std::string&, const std::string&, bool, int) -> std::expected<KnowledgeServices::Documents, Error> {
            return KnowledgeServices::Documents{};
        };
        services.document = [](std::optional<std::string>, const std::string&) -> std::expected<std::optional<Map>, Error> { return std::nullopt; };
        return services;
    }
    static SignedInContext context()
    {
        SignedInContext context;
        context.uid = "u1";
        context.tenant.tenant = "default";
        return context;
    }
};

// The text a Markdown view shows, its marks rendered away.
QString renderedText(const QWidget& view)
{
    QString rendered;
    for (auto* shown : view.findChildren<MarkdownTextView*>()) rendered += shown->toPlainText();
    return rendered.trimmed();
}

} // namespace


TEST_F(KnowledgeWindow, TheTeacherBrowsesPinsSearchesAndReadsADocument)
{
    auto& hub = openHub();
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("detailPlaceholder"))->isVisible());
    // Section titles and view labels stand as written, in their own case.
    for (const auto* key : {"KENNISBANK.SECTIONS.PERSONAL", "KENNISBANK.VIEWS.NOTITIES", "KENNISBANK.VIEWS.AFDELINGEN"})
        EXPECT_FALSE(hub.sidebar()->findItems(text(key), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) << key;
    EXPECT_FALSE(hub.sidebar()->findItems(QStringLiteral("Demoschool Hoofdlocatie"), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        << "the school section carries the school's name";
    EXPECT_EQ(hub.view(), KnowledgeView::latest);
    ASSERT_NE(hub.mediaPage(), nullptr);
    auto* latest = hub.mediaPage()->widget()->findChild<LatestVideoRow*>();
    ASSERT_NE(latest, nullptr) << "the latest video leads";
    EXPECT_NE(widgetWithText<QLabel>(*latest, QStringLiteral("Aan de slag met de assistent")), nullptr);
    const auto overview = grab(*window, "knowledge-overview.png");
    EXPECT_GT(TestSupport::inkPixels(overview, hub.geometry()), 3000);

    hub.showView(KnowledgeView::videos);
    TestSupport::settle();
    const auto cards = everyCard(hub);
    EXPECT_EQ(cards.size(), 10u);
    grab(*window, "knowledge-videos.png");

    // A pin lands in the overview, or leaves it.
    ASSERT_FALSE(cards.empty());
    auto* first = cards.front();
    const auto key = first->objectName().toStdString();
    const auto title = QString::fromStdString(hub.model().state().entriesOf(KnowledgeView::videos).front().title);
    const bool wasPinned = hub.model().state().pins.contains(key);
    QTest::mouseClick(first->pinButton(), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_NE(hub.model().state().pins.contains(key), wasPinned);
    hub.showView(KnowledgeView::overview);
    TestSupport::settle();
    EXPECT_EQ(rowsShowing(*hub.rows(), title), wasPinned ? 0 : 1);
    grab(*window, "knowledge-pinned.png");

    // Search reaches notes and entries together.
    hub.searchField()->setText(QStringLiteral("practicum"));
    TestSupport::settle();
    EXPECT_EQ(rowsShowing(*hub.rows(), QStringLiteral("Ouderavond voorbereiden")), 1);
    grab(*window, "knowledge-search.png");
    hub.searchField()->clear();

    // A central document opens as Markdown, by a double-click on its row; the row's menu opens and pins.
    hub.showView(KnowledgeView::schoolDocuments);
    TestSupport::settle();
    auto* document = hub.rows()->itemWidget(hub.rows()->item(0));
    ASSERT_NE(document, nullptr);
    // The row is its symbol in the accent colour, its texts and the pin: no other button.
    const auto buttons = document->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->objectName(), QStringLiteral("pin"));
    const auto shownEntry = hub.model().state().entriesOf(KnowledgeView::schoolDocuments).front();
    EXPECT_EQ(buttons.front()->accessibleName(),
              text(hub.model().state().pins.contains(shownEntry.key) ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN") + QStringLiteral(" ") +
                  QString::fromStdString(shownEntry.title));
    auto* symbol = document->findChild<QLabel*>(QStringLiteral("entrySymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->width(), 26);
    const auto rowShot = grab(*window, "knowledge-documents.png");
    const QRect drawn(symbol->mapTo(window.get(), QPoint()), symbol->size());
    const auto accent = symbol->palette().color(QPalette::Highlight);
    EXPECT_GT(TestSupport::countPixels(rowShot, drawn, [&](const QColor& colour) {
                  return std::abs(colour.hue() - accent.hue()) < 20 && colour.hsvSaturation() > 80;
              }),
              20)
        << "the symbol is drawn in the accent colour";
    QStringList menu;
    for (auto* action : document->actions()) menu << action->text();
    EXPECT_EQ(menu, (QStringList{text("COMMON.OPEN"), text(hub.model().state().pins.contains(document->objectName().toStdString())
                                                                ? "KENNISBANK.UNPIN"
                                                                : "KENNISBANK.PIN")}));
    QTest::mouseDClick(document, Qt::LeftButton, {}, QPoint(document->width() / 2, document->height() / 2));
    auto* sheet = qobject_cast<MarkdownSheet*>(hub.sheetDialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->copyButton()->isVisibleTo(sheet)) << "nothing to copy while it loads";
    EXPECT_TRUE(sheet->loaded() || sheet->progress()->isVisibleTo(sheet)) << "the progress while it loads";
    ASSERT_TRUE(spinUntil([&] { return sheet->loaded(); }));
    EXPECT_FALSE(sheet->progress()->isVisibleTo(sheet));
    EXPECT_TRUE(renderedText(*sheet->document()).contains(QStringLiteral("Practica staan in week 3 en 7.")));
    EXPECT_EQ(sheet->closeButton()->text(), text("COMMON.CLOSE"));
    // Copy and Close stand in the header, above the document.
    EXPECT_LT(sheet->copyButton()->mapTo(sheet, QPoint()).y(), sheet->document()->mapTo(sheet, QPoint()).y());
    EXPECT_LT(sheet->closeButton()->mapTo(sheet, QPoint()).y(), sheet->document()->mapTo(sheet, QPoint()).y());
    // Once loaded, the Markdown itself can be copied.
    ASSERT_TRUE(sheet->copyButton()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->copyButton()->toolTip(), QString::fromStdString(l10n->text("MESSAGE.COPY")));
    QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Practica staan in week 3 en 7.")));
    const auto markdown = grab(*sheet, "knowledge-markdown.png");
    EXPECT_GT(TestSupport::inkPixels(markdown, sheet->rect()), 1500);
    sheet->close();
}

TEST_F(KnowledgeWindow, TheNewsViewShowsTheNewsPlacesCardsAndAnOpenedItemAtTheTop)
{
    auto& hub = openHub();
    const auto items = hub.model().state().entriesOf(KnowledgeView::news);
    ASSERT_GE(items.size(), 2u) << "the demo feed has news";
    hub.showView(KnowledgeView::news);
    TestSupport::settle();
    ASSERT_NE(hub.newsPage(), nullptr);
    EXPECT_TRUE(hub.newsPage()->isVisible());
    EXPECT_FALSE(hub.rows()->isVisible()) << "cards, not rows";
    const auto cards = [&] { return hub.newsPage()->widget()->findChildren<NewsCard*>(); };
    ASSERT_EQ(cards().size(), static_cast<qsizetype>(std::ranges::count_if(items, [](const auto& item) { return item.content.has_value(); })));
    // The pictures alternate sides, the first one leading.
    const auto leads = [](NewsCard* card) { return card->picture()->geometry().center().x() < card->width() / 2; };
    EXPECT_TRUE(leads(cards()[0]));
    EXPECT_FALSE(leads(cards()[1]));
    EXPECT_EQ(cards()[0]->objectName().toStdString(), "nieuws-" + items.front().content->sourceID);
    const auto shown = grab(*window, "knowledge-news-cards.png");
    EXPECT_GT(TestSupport::inkPixels(shown, hub.newsPage()->geometry()), 5000);
    // The category picker tops the column the cards stand in, titled, at its own size, 18 above the
    // first card; the column is at most 920 wide, 20 in from the scroll area's edges and centred.
    auto* column = hub.newsPage()->widget()->findChild<QWidget*>(QStringLiteral("knowledgeNewsColumn"));
    ASSERT_NE(column, nullptr);
    ASSERT_NE(hub.categoryPicker(), nullptr);
    EXPECT_TRUE(column->isAncestorOf(hub.categoryPicker()));
    EXPECT_FALSE(hub.filterBar()->isVisible()) << "not in the bar above the view";
    auto* categories = column->findChild<QWidget*>(QStringLiteral("knowledgeNewsCategories"));
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(cards()[0]->parentWidget(), column);
    EXPECT_EQ(cards()[0]->y() - categories->geometry().bottom() - 1, 18);
    EXPECT_EQ(hub.categoryPicker()->width(), hub.categoryPicker()->sizeHint().width());
    EXPECT_EQ(hub.categoryTitle()->text(), text("KENNISBANK.CATEGORY"));
    EXPECT_EQ(hub.categoryTitle()->buddy(), hub.categoryPicker());
    QStringList segments;
    for (int index = 0; index < hub.categoryPicker()->count(); ++index) segments << hub.categoryPicker()->itemText(index);
    EXPECT_EQ(segments, (QStringList{text("KENNISBANK.ALL"), text("NIEUWS.FILTER_NEWS"), text("NIEUWS.FILTER_UPDATES")}));
    const auto wide = window->size();
    window->resize(1600, wide.height());
    TestSupport::settle();
    EXPECT_EQ(column->width(), 920);
    const auto inColumn = column->mapTo(hub.newsPage()->viewport(), QPoint());
    EXPECT_EQ(inColumn.y(), 20);
    EXPECT_LE(std::abs(inColumn.x() + 460 - hub.newsPage()->viewport()->width() / 2), 1) << "centred";
    window->resize(wide);
    TestSupport::settle();

    // A category keeps only its own items; one that nobody carries leaves the picker above "no news".
    const auto choose = [&](const QString& value) {
        auto* picker = hub.categoryPicker();
        const int index = picker->findData(value);
        ASSERT_GE(index, 0);
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
        TestSupport::settle();
    };
    const auto updates = std::ranges::count_if(items, [](const KnowledgeEntry& item) {
        const auto found = item.data.find("categorie");
        return found != item.data.end() && found->second.stringValue() && *found->second.stringValue() == "Update";
    });
    choose(QStringLiteral("Update"));
    EXPECT_EQ(cards().size(), updates);
    EXPECT_EQ(hub.newsPage()->widget()->findChild<QWidget*>(QStringLiteral("knowledgeNewsEmpty")) != nullptr, updates == 0);
    if (updates == 0) {
        EXPECT_NE(widgetWithText<QLabel>(*hub.newsPage(), text("NIEUWS.NO_NEWS")), nullptr);
        EXPECT_TRUE(hub.categoryPicker()->isVisible()) << "the way back to all categories stays";
        auto* empty = hub.newsPage()->widget()->findChild<QWidget*>(QStringLiteral("knowledgeNewsEmpty"));
        EXPECT_LT(hub.categoryPicker()->mapTo(hub.newsPage()->widget(), QPoint()).y(), empty->mapTo(hub.newsPage()->widget(), QPoint()).y())
            << "the placeholder stands below the picker";
    }

    // Opening a news item elsewhere (here from the search) shows every category; the news view
    // appears with the item as its target, so it stays at the top and keeps the target.
    const auto& first = items.front();
    const auto& last = items.back();
    ASSERT_TRUE(first.content && last.content);
    // Short enough that the last card lies below the fold.
    const auto size = window->size();
    window->resize(size.width(), 460);
    hub.searchField()->setText(QString::fromStdString(last.title));
    TestSupport::settle();
    hub.open(last);
    TestSupport::settle();
    EXPECT_EQ(hub.view(), KnowledgeView::news);
    EXPECT_TRUE(hub.searchField()->text().isEmpty());
    EXPECT_EQ(hub.categoryPicker()->currentData().toString(), QString());
    auto* bar = hub.newsPage()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0) << "the view it appears with is not scrolled";
    EXPECT_EQ(hub.scrollTarget(), last.content->sourceID);
    grab(*window, "knowledge-news-appeared.png");

    // While the news view is shown, a change of the target scrolls its card to the top and spends it.
    for (const auto* entry : {&first, &last}) {
        SCOPED_TRACE(entry->title);
        hub.open(*entry);
        TestSupport::settle();
        auto* card = hub.newsPage()->widget()->findChild<NewsCard*>(QString::fromStdString("nieuws-" + entry->content->sourceID));
        ASSERT_NE(card, nullptr);
        const int top = card->mapTo(hub.newsPage()->widget(), QPoint(0, 0)).y();
        const auto* scroll = bar->findChild<QPropertyAnimation*>(QStringLiteral("newsScroll"));
        ASSERT_NE(scroll, nullptr) << "the view scrolls to the card rather than jumping";
        EXPECT_EQ(scroll->propertyName(), QByteArray("value"));
        EXPECT_TRUE(spinUntil([&] { return scroll->state() == QAbstractAnimation::Stopped; }));
        EXPECT_EQ(bar->value(), std::min(top, bar->maximum()));
        EXPECT_EQ(hub.scrollTarget(), std::nullopt);
    }
    EXPECT_GT(bar->value(), 0) << "the last card is scrolled to";
    grab(*window, "knowledge-news-opened.png");
    window->resize(size);
}

// Each news card of the hub answers a click on its button as its record's link asks: the video in
// the sheet over the hub, the web page outside, and where the desktop opens nothing, the address to
// copy. The demo hub's items carry their pictures too.
TEST_F(KnowledgeWindow, TheHubsNewsButtonsPlayTheVideoAndOfferTheAddressTheDesktopCannotOpen)
{
    std::vector<QUrl> asked;
    setAddressOpener([&](const QUrl& address) {
        asked.push_back(address);
        return false;
    });
    const std::shared_ptr<void> restore(nullptr, [](void*) { setAddressOpener({}); });
    // As under `make run`: the pictures come from korvane-backend's storage on this computer.
    configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    struct Case {
        const char* id;
        const char* caption;
        const char* videoTitle; // the sheet a press opens; none: an address outside
        const char* address;
    };
    // The items' own texts follow the reader's content language (Dutch here), the window's its own.
    const std::vector<Case> cases{
        {"nieuwe-kennisbank", "Bekijk de video", "De kennisbank is vernieuwd", nullptr},
        {"studiedag", "Inschrijven", nullptr, "https://www.example.org/studiedag"},
    };
    for (const auto* chosen : {"nl", "en"}) {
        language->choose(chosen);
        auto& hub = openHub();
        window->resize(1280, window->height());
        hub.showView(KnowledgeView::news);
        TestSupport::settle();
        ASSERT_NE(hub.newsPage(), nullptr) << chosen;
        const auto card = [&](const char* id) {
            return hub.newsPage()->widget()->findChild<NewsCard*>(QStringLiteral("nieuws-") + QLatin1String(id));
        };
        for (const auto& c : cases) {
            ASSERT_NE(card(c.id), nullptr) << chosen << " " << c.id;
            ASSERT_NE(card(c.id)->button(), nullptr) << chosen << " " << c.id << ": a card with nothing to press does nothing on a click";
            EXPECT_EQ(card(c.id)->button()->text(), QString::fromUtf8(c.caption)) << chosen << " " << c.id;
            auto* picture = card(c.id)->picture();
            ASSERT_TRUE(spinUntil([&] { return !picture->image().isNull() || picture->failed(); }));
            EXPECT_FALSE(picture->failed()) << chosen << " " << c.id << ": its picture arrived";
        }
        grab(*window, std::string("knowledge-news-buttons-h1-") + chosen + ".png");

        for (const auto& c : cases) {
            asked.clear();
            QTest::mouseClick(card(c.id)->button(), Qt::LeftButton);
            if (c.videoTitle) {
                ASSERT_TRUE(spinUntil([&] { return hub.findChild<VideoSheet*>() != nullptr; })) << chosen << " " << c.id;
                auto* sheet = hub.findChild<VideoSheet*>();
                EXPECT_EQ(sheet->windowTitle(), QString::fromUtf8(c.videoTitle)) << chosen << " " << c.id;
                EXPECT_TRUE(asked.empty()) << chosen << " " << c.id << ": the video plays inside";
                grab(*sheet, std::string("knowledge-news-video-h1-") + chosen + ".png");
                const QPointer<QDialog> gone = sheet;
                sheet->close();
                ASSERT_TRUE(spinUntil([&] { return gone.isNull() || !gone->isVisible(); }));
                continue;
            }
            ASSERT_EQ(asked.size(), 1U) << chosen << " " << c.id;
            EXPECT_EQ(asked.front(), QUrl(QString::fromUtf8(c.address))) << chosen << " " << c.id;
            QDialog* notOpened = nullptr;
            ASSERT_TRUE(spinUntil([&] {
                notOpened = window->findChild<QDialog*>(QStringLiteral("noBrowserDialog"));
                return notOpened && notOpened->isVisible();
            })) << chosen << " " << c.id << ": the desktop could not open it, and the window says so";
            EXPECT_NE(widgetWithText<QLabel>(*notOpened, text("DESKTOP_BROWSER.NO_BROWSER")), nullptr) << chosen << " " << c.id;
            EXPECT_EQ(notOpened->findChild<QLineEdit*>(QStringLiteral("noBrowserAddress"))->text(), QString::fromUtf8(c.address))
                << chosen << " " << c.id;
            grab(*notOpened, std::string("knowledge-news-address-h1-") + chosen + ".png");
            notOpened->close();
        }
    }
}

TEST_F(KnowledgeWindow, TheHubAndItsNewsCardsResolveMediaThroughTheAccountsInspirationFeed)
{
    auto& hub = openHub();
    const auto* model = &hub.model();
    const auto media = model->inspiration().media();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(hub.media().get(), media.get()) << "the hub's cards and sheets";
    auto* actions = hub.findChild<NewsActions*>();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->services().media.get(), media.get()) << "the news view's cards";
    ASSERT_TRUE(actions->services().videoMedia);
    EXPECT_EQ(actions->services().videoMedia().get(), media.get()) << "the news view's video sheet";

    // The screen built again, in a new window of the same account, finds the same resolver.
    auto& again = openHub();
    EXPECT_EQ(&again.model(), model);
    EXPECT_EQ(again.media().get(), media.get());
    ASSERT_NE(again.findChild<NewsActions*>(), nullptr);
    EXPECT_EQ(again.findChild<NewsActions*>()->services().media.get(), media.get());
}

TEST(NotePreview, MarksGoLinesJoinAndLongTextsEndInAnEllipsis)
{
    const QString long181 = QString(181, QLatin1Char('a'));
    const QString exact180 = QString(180, QLatin1Char('b'));
    const struct {
        QString content;
        QString preview;
    } cases[] = {
        {QStringLiteral("# Heading\n\n**bold**"), QStringLiteral("Heading bold")},
        {QStringLiteral("well-known [link](x) `code` > quote!"), QStringLiteral("wellknown linkx code quote")},
        {QStringLiteral("  \t\n  "), QString()},
        {long181, QString(180, QLatin1Char('a')) + QStringLiteral("…")},
        {exact180, exact180},
        // A character of two code points counts once and is never cut.
        {QString(179, QLatin1Char('c')) + QStringLiteral("e\u0301x"), QString(179, QLatin1Char('c')) + QStringLiteral("e\u0301…")},
    };
    for (const auto& c : cases) EXPECT_EQ(notePreviewText(c.content), c.preview) << c.content.toStdString();

    // An entry row's second line leaves out what is absent, separators included.
    KnowledgeEntry entry;
    const struct {
        bool preview;
        const char* context;
        const char* description;
        const char* line;
    } rows[] = {
        {true, "Video's", "Over AI", "Voorproef · Video's · Over AI"},
        {true, "", "", "Voorproef"},
        {false, "", "Over AI", "Over AI"},
        {false, "", "", ""},
    };
    for (const auto& row : rows) {
        entry.preview = row.preview;
        entry.description = row.description;
        EXPECT_EQ(entrySecondaryText(entry, QString::fromUtf8(row.context), QStringLiteral("Voorproef")), QString::fromUtf8(row.line)) << row.line;
    }

    PersonalKnowledgeNote note;
    note.tags = {"Werk", "", "Plan"};
    for (const auto* stamp : {"2026-03-04T10:20:30.123Z", "2026-03-04T10:20:30Z"}) {
        note.updatedAt = stamp;
        const auto meta = noteMetaLine(note, "nl");
        EXPECT_TRUE(meta.endsWith(QStringLiteral(" · Werk · Plan"))) << meta.toStdString();
        EXPECT_TRUE(meta.contains(QStringLiteral("2026")) || meta.contains(QStringLiteral("26"))) << meta.toStdString();
    }
    note.updatedAt = "2026-03-04T12:00:00"; // local time: the same day in every zone
    EXPECT_EQ(noteMetaLine(note, "en"), QStringLiteral("Mar 4, 2026 · Werk · Plan")) << "abbreviated, without the weekday";
    note.updatedAt = "gisteren";
    EXPECT_EQ(noteMetaLine(note, "nl"), QStringLiteral("Werk · Plan")) << "no date, only the tags";
    note.tags.clear();
    EXPECT_EQ(noteMetaLine(note, "nl"), QString());
}

TEST_F(KnowledgeWindow, ACourseOpensFromItsRowWithItsSkillTree)
{
    auto& hub = openHub();
    hub.showView(KnowledgeView::courses);
    TestSupport::settle();
    const auto courses = everyCard(hub);
    ASSERT_EQ(courses.size(), 3u) << "the school's subscription grants the course modules";
    auto* open = courses.front()->openButton();
    EXPECT_EQ(open->text(), text("COMMON.OPEN"));
    EXPECT_EQ(open->toolTip(), text("ADMIN.DOCUMENTATIE_CARD.VIEW_COURSE")) << "a course card's Open says what it opens";
    QTest::mouseClick(open, Qt::LeftButton);
    TestSupport::settle();
    auto* sheet = qobject_cast<CourseSheet*>(hub.sheetDialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->model(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->loading(); }));
    TestSupport::settle();
    ASSERT_EQ(sheet->skills()->topLevelItemCount(), 3) << "the course model's skills: its three lessons";
    EXPECT_EQ(sheet->skills()->topLevelItem(0)->text(0), QStringLiteral("Wat is een taalmodel"));
    EXPECT_EQ(sheet->skills()->topLevelItem(1)->text(0), QStringLiteral("Prompts schrijven"));
    const auto image = grab(*sheet, "knowledge-course.png");
    EXPECT_NE(widgetWithText<QLabel>(*sheet, QStringLiteral("AI in de klas: de basis")), nullptr);
    EXPECT_EQ(sheet->progressLabel()->text(), QStringLiteral("%1 / %2").arg(sheet->model()->completedSkillCount()).arg(sheet->model()->skills().size()));
    EXPECT_FALSE(sheet->emptyState()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->certificateButton()->isVisibleTo(sheet)) << "only once every skill is ticked";
    const QRect treeArea(sheet->skills()->mapTo(sheet, QPoint()), sheet->skills()->size());
    EXPECT_GT(TestSupport::inkPixels(image, treeArea), 400) << "the skills are drawn";
    sheet->close();

    // Without a course model the sheet keeps its progress and shows no list, not even the entry's
    // own outline; its badge and Close still stand.
    KnowledgeEntry course = hub.model().state().entriesOf(KnowledgeView::courses).front();
    course.preview = true;
    CourseSheet waiting(course, "nl", L10n::shared());
    waiting.show();
    TestSupport::settle();
    EXPECT_TRUE(waiting.waiting()->isVisible());
    EXPECT_EQ(waiting.waiting()->maximum(), 0);
    EXPECT_FALSE(waiting.skills()->isVisible());
    EXPECT_FALSE(waiting.progressLabel()->isVisible());
    EXPECT_FALSE(waiting.emptyState()->isVisible());
    EXPECT_NE(widgetWithText<QLabel>(waiting, text("COURSE_PREVIEW.BADGE")), nullptr) << "a preview carries its badge";
    grab(waiting, "knowledge-course-waiting.png");
    QTest::mouseClick(waiting.findChild<QPushButton*>(QStringLiteral("courseClose")), Qt::LeftButton);
    EXPECT_FALSE(waiting.isVisible());
    // The empty state, for a course model without skills, carries the course symbol over its texts.
    EXPECT_TRUE(waiting.emptyState()->text().contains(text("DOCUMENTATIE_DETAIL.NO_COURSE")));
    auto* symbol = waiting.findChild<QLabel*>(QStringLiteral("courseEmptySymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull());
    EXPECT_EQ(symbol->parentWidget(), waiting.emptyState()->parentWidget());
}

TEST_F(KnowledgeWindow, OnlyTheNotesViewOffersANewNoteAndItOpensAnEmptyManualNote)
{
    auto& hub = openHub();
    const struct {
        KnowledgeView view;
        bool offered;
    } views[] = {{KnowledgeView::overview, false}, {KnowledgeView::notes, true}, {KnowledgeView::schoolDocuments, false},
                 {KnowledgeView::news, false}};
    for (const auto& v : views) {
        hub.showView(v.view);
        TestSupport::settle();
        EXPECT_EQ(hub.newNoteButton()->isVisibleTo(&hub), v.offered) << rawValue(v.view);
        EXPECT_TRUE(hub.refreshButton()->isVisibleTo(&hub)) << rawValue(v.view);
    }
    EXPECT_EQ(hub.newNoteButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_EQ(hub.newNoteButton()->toolTip(), text("DOCUMENTATIE.PERSONAL.ADD"));

    hub.showView(KnowledgeView::notes);
    TestSupport::settle();
    hub.addNote();
    auto* editor = qobject_cast<NoteEditorSheet*>(hub.sheetDialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), text("DOCUMENTATIE.PERSONAL.NEW_TITLE"));
    hub.sheetDialog()->close();
    TestSupport::settle();
}

// The notes' filter bar: its pickers titled before their menus, tags counted across case, and a
// divider under it; bar and divider show only in the notes view without a search term.
TEST_F(KnowledgeWindow, TheNotesFilterBarTitlesItsPickersAndADividerSetsItOffFromTheList)
{
    auto& hub = openHub();
    for (const auto& tags : {std::vector<std::string>{"Plan", "Zon"}, std::vector<std::string>{"plan"}}) {
        std::optional<bool> saved;
        hub.model().savePersonalNote({"", "Getagd", "tekst", tags, "", "", ""}, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(*saved);
    }
    const struct {
        KnowledgeView view;
        const char* term;
        bool shown;
    } cases[] = {{KnowledgeView::notes, "", true}, {KnowledgeView::notes, "tekst", false}, {KnowledgeView::overview, "", false},
                 {KnowledgeView::news, "", false}};
    for (const auto& c : cases) {
        hub.showView(c.view);
        hub.searchField()->setText(QString::fromUtf8(c.term));
        TestSupport::settle();
        const auto what = std::string(rawValue(c.view)) + " '" + c.term + "'";
        EXPECT_EQ(hub.filterBar()->isVisibleTo(&hub), c.shown) << what;
        ASSERT_NE(hub.filterDivider(), nullptr);
        EXPECT_EQ(hub.filterDivider()->isVisibleTo(&hub), c.shown) << what;
    }
    hub.searchField()->clear();
    hub.showView(KnowledgeView::notes);
    TestSupport::settle();
    // The divider lies between the bar and the list with no gap on either side, as wide as the list.
    EXPECT_EQ(hub.filterDivider()->frameShape(), QFrame::HLine);
    EXPECT_EQ(hub.filterDivider()->y(), hub.filterBar()->geometry().bottom() + 1);
    EXPECT_EQ(hub.rows()->y(), hub.filterDivider()->geometry().bottom() + 1);
    EXPECT_EQ(hub.filterDivider()->width(), hub.rows()->width());
    const struct {
        QLabel* title;
        QComboBox* picker;
        const char* key;
    } pickers[] = {{hub.noteTagTitle(), hub.noteTagPicker(), "DOCUMENTATIE.PERSONAL.FILTER_TAGS"},
                   {hub.noteSortTitle(), hub.noteSortPicker(), "DOCUMENTATIE.PERSONAL.SORT"}};
    for (const auto& p : pickers) {
        ASSERT_NE(p.title, nullptr) << p.key;
        EXPECT_TRUE(p.title->isVisibleTo(&hub)) << p.key;
        EXPECT_EQ(p.title->text(), text(p.key));
        EXPECT_EQ(p.title->buddy(), p.picker) << p.key;
        EXPECT_EQ(p.title->parentWidget(), hub.filterBar()) << p.key;
        EXPECT_LT(p.title->geometry().right(), p.picker->x()) << "the title comes before its menu: " << p.key;
    }
    QStringList items;
    for (int i = 0; i < hub.noteTagPicker()->count(); ++i) items << hub.noteTagPicker()->itemText(i);
    // One item for both spellings, spelled as the first note in the model's order has it.
    const auto& notes = hub.model().state().notes;
    const auto first = std::ranges::find_if(notes, [](const auto& note) {
        return std::ranges::any_of(note.tags, [](const auto& tag) { return QString::fromStdString(tag).toLower() == u"plan"; });
    });
    ASSERT_NE(first, notes.end());
    const auto spelling = *std::ranges::find_if(first->tags, [](const auto& tag) { return QString::fromStdString(tag).toLower() == u"plan"; });
    EXPECT_TRUE(items.contains(QString::fromStdString(spelling) + QStringLiteral(" (2)"))) << items.join(u'|').toStdString();
    EXPECT_EQ(items.filter(QStringLiteral("plan ("), Qt::CaseInsensitive).size(), 1) << items.join(u'|').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("Zon (1)"))) << items.join(u'|').toStdString();
}

// The overview: the pins or that there are none, the three most recently changed notes and the way
// to all of them; the notes list counts what it shows and tells no notes from none matching.
TEST_F(KnowledgeWindow, TheOverviewShowsTheLatestThreeNotesAndTheNotesListCountsThem)
{
    auto& hub = openHub();
    for (const auto* title : {"Derde", "Vierde"}) {
        std::optional<bool> saved;
        hub.model().savePersonalNote({"", title, "tekst", {}, "", "", ""}, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(*saved) << title;
    }
    ASSERT_EQ(hub.model().state().notes.size(), 4u);
    // What the list shows: its items' texts, the labels of its row widgets, and the notes' ids in order.
    const auto shown = [&] {
        std::pair<QStringList, std::vector<std::string>> found;
        for (int row = 0; row < hub.rows()->count(); ++row) {
            auto* item = hub.rows()->item(row);
            if (!item->text().isEmpty()) found.first << item->text();
            auto* widget = hub.rows()->itemWidget(item);
            if (!widget) continue;
            if (widget->objectName().startsWith(QStringLiteral("note:"))) found.second.push_back(widget->objectName().mid(5).toStdString());
            for (const auto* label : widget->findChildren<QLabel*>()) found.first << label->text();
            for (const auto* button : widget->findChildren<QPushButton*>()) found.first << button->text();
        }
        return found;
    };

    hub.showView(KnowledgeView::overview);
    TestSupport::settle();
    auto recent = hub.model().state().notes;
    std::ranges::stable_sort(recent, std::greater<>(), &PersonalKnowledgeNote::updatedAt);
    recent.resize(3);
    std::vector<std::string> recentIDs;
    for (const auto& note : recent) recentIDs.push_back(note.id);
    auto [texts, notes] = shown();
    EXPECT_EQ(notes, recentIDs) << "the three most recently changed, newest first";
    EXPECT_EQ(texts.contains(text("KENNISBANK.PINNED_EMPTY")), hub.model().state().entriesOf(KnowledgeView::overview).empty());
    EXPECT_TRUE(texts.contains(text("KENNISBANK.ALL_NOTES")));
    auto* all = hub.rows()->findChild<QPushButton*>(QStringLiteral("knowledgeAllNotes"));
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return hub.view() == KnowledgeView::notes; }));
    TestSupport::settle();
    EXPECT_EQ(shown().second.size(), 4u);
    EXPECT_EQ(hub.resultCount()->text(), text("DOCUMENTATIE.PERSONAL.RESULT_COUNT", {{"count", "4"}}));

    for (const auto& note : hub.model().state().notes) hub.model().deletePersonalNote(note);
    ASSERT_TRUE(spinUntil([&] { return hub.model().state().notes.empty(); }));
    TestSupport::settle();
    std::tie(texts, notes) = shown();
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(texts.contains(text("DOCUMENTATIE.PERSONAL.EMPTY"))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(text("DOCUMENTATIE.PERSONAL.NO_MATCHES")));
    EXPECT_EQ(hub.resultCount()->text(), text("DOCUMENTATIE.PERSONAL.RESULT_COUNT", {{"count", "0"}})) << "none is counted as many";
}

// The Markdown sheet's text: an entry's published document through the model (its failure passed
// on), a note's own text without a call, else nothing; an entry wins over a note.
TEST_F(KnowledgeWindow, TheMarkdownSheetReadsAnEntrysDocumentOrANotesOwnText)
{
    FakeHubServices fake;
    KnowledgeModel model(FakeHubServices::context(), fake.services());
    KnowledgeContent hub(model, *l10n);
    KnowledgeEntry guide;
    guide.key = "kennis:gids";
    guide.kind = KnowledgeEntry::Kind::knowledge;
    guide.title = "Gids";
    auto missing = guide;
    missing.key = "kennis:weg";
    const PersonalKnowledgeNote note{"n1", "Plan", "*Mijn* tekst\n", {}, "manual", "", ""};
    // The failure as the model words it for the hub.
    std::optional<std::string> refusal;
    model.centralMarkdown(missing, [&](auto reply) { refusal = reply ? std::string() : reply.error(); });
    ASSERT_TRUE(spinUntil([&] { return refusal.has_value(); }));
    ASSERT_FALSE(refusal->empty());
    struct Case {
        const char* what;
        std::optional<KnowledgeEntry> entry;
        std::optional<PersonalKnowledgeNote> note;
        std::expected<std::string, std::string> markdown;
        int calls;
    };
    const std::vector<Case> cases{
        {"an entry", guide, std::nullopt, "# Gids\n\nLees dit.", 1},
        {"an entry beside a note", guide, note, "# Gids\n\nLees dit.", 1},
        {"an entry the backend refuses", missing, std::nullopt, std::unexpected(*refusal), 1},
        {"a note", std::nullopt, note, "*Mijn* tekst\n", 0},
        {"neither", std::nullopt, std::nullopt, "", 0},
    };
    for (const auto& c : cases) {
        fake.calls->clear();
        std::optional<std::expected<std::string, std::string>> result;
        hub.sheetMarkdown(c.entry, c.note, [&](auto markdown) { result = std::move(markdown); });
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << c.what;
        EXPECT_EQ(*result, c.markdown) << c.what;
        EXPECT_EQ((*fake.calls)["getPublishedCentralKnowledgeMarkdown"], c.calls) << c.what;
    }

    // The sheet shows that text under the sheet's own title.
    hub.setSheet(KnowledgeSheet::markdown("Gids", guide, std::nullopt));
    auto* sheet = qobject_cast<MarkdownSheet*>(hub.sheetDialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return sheet->loaded(); }));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Gids"));
    EXPECT_TRUE(renderedText(*sheet->document()).endsWith(QStringLiteral("Lees dit."))) << renderedText(*sheet->document()).toStdString();
    hub.setSheet(KnowledgeSheet::markdown("Weg", missing, std::nullopt));
    sheet = qobject_cast<MarkdownSheet*>(hub.sheetDialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->error().isEmpty(); }));
    EXPECT_EQ(sheet->error(), QString::fromStdString(*refusal));
    hub.setSheet(std::nullopt);
}

// A task runs after the event that started it, with the view; a view gone by then runs nothing.
// The notes' retry goes through one, and each press loads the notes once more.
TEST_F(KnowledgeWindow, TheNotesRetryStartsALoadOnEveryPress)
{
    FakeHubServices fake;
    KnowledgeModel model(FakeHubServices::context(), fake.services());
    auto hub = std::make_unique<KnowledgeContent>(model, *l10n);
    std::vector<KnowledgeContent*> ran;
    hub->startTask([&](KnowledgeContent& content) { ran.push_back(&content); });
    EXPECT_TRUE(ran.empty()) << "not while the event that starts it runs";
    QApplication::processEvents();
    EXPECT_EQ(ran, std::vector<KnowledgeContent*>{hub.get()});
    {
        KnowledgeContent gone(model, *l10n);
        gone.startTask([&](KnowledgeContent& content) { ran.push_back(&content); });
    }
    QApplication::processEvents();
    EXPECT_EQ(ran.size(), 1u) << "a view gone runs nothing";

    hub->resize(900, 600);
    hub->show();
    model.load();
    ASSERT_TRUE(spinUntil([&] { return model.state().loaded && !model.loading(); }));
    ASSERT_TRUE(model.errors().contains("notes"));
    hub->showView(KnowledgeView::notes);
    TestSupport::settle();
    ASSERT_EQ(hub->view(), KnowledgeView::notes);
    const auto retry = [&] { return widgetWithText<QPushButton>(*hub->rows(), text("DOCUMENTATIE.PERSONAL.RETRY")); };
    ASSERT_NE(retry(), nullptr);
    const int before = (*fake.calls)["listPersonalKnowledgeItems"];
    retry()->click();
    retry()->click();
    ASSERT_TRUE(spinUntil([&] { return (*fake.calls)["listPersonalKnowledgeItems"] == before + 2 && !model.loading(); }));
    TestSupport::settle();
    EXPECT_NE(retry(), nullptr) << "a failed retry leaves the message and its button";
    hub.reset();
}

// Refresh reloads what the view shows: the tasks view its tasks alone, any other view the whole hub.
TEST_F(KnowledgeWindow, RefreshReloadsOnlyWhatTheViewShows)
{
    FakeHubServices fake;
    KnowledgeModel model(FakeHubServices::context(), fake.services());
    KnowledgeContent hub(model, *l10n);
    hub.resize(900, 600);
    hub.show();
    model.load();
    ASSERT_TRUE(spinUntil([&] { return model.state().loaded && !model.loading(); }));
    const struct {
        KnowledgeView view;
        bool tasksLoad;
        bool hubLoads;
    } cases[] = {{KnowledgeView::tasks, true, false}, {KnowledgeView::schoolDocuments, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.view)));
        hub.setSidebarSelection(c.view);
        TestSupport::settle();
        ASSERT_EQ(hub.view(), c.view);
        ASSERT_TRUE(spinUntil([&] { return !model.tasks().loading() && !model.loading(); }));
        bool tasksLoaded = false;
        const auto tasksWatch = QObject::connect(&model.tasks(), &NativeTakenModel::changed,
                                                 [&] { tasksLoaded |= model.tasks().loading(); });
        const int notesBefore = (*fake.calls)["listPersonalKnowledgeItems"];
        hub.refresh();
        ASSERT_TRUE(spinUntil([&] { return !model.tasks().loading() && !model.loading(); }));
        QObject::disconnect(tasksWatch);
        EXPECT_EQ(tasksLoaded, c.tasksLoad);
        EXPECT_EQ((*fake.calls)["listPersonalKnowledgeItems"] > notesBefore, c.hubLoads);
    }
}

// A term of line breaks is a search (with nothing found); one of spaces and tabs shows the view.
TEST_F(KnowledgeWindow, OnlySpacesAndTabsLeaveTheViewInPlaceOfTheSearch)
{
    FakeHubServices fake;
    KnowledgeModel model(FakeHubServices::context(), fake.services());
    KnowledgeContent hub(model, *l10n);
    hub.resize(900, 600);
    hub.show();
    model.load();
    ASSERT_TRUE(spinUntil([&] { return model.state().loaded && !model.loading(); }));
    hub.setSidebarSelection(KnowledgeView::schoolDocuments);
    const struct {
        const char* what;
        QString term;
        bool searches;
    } cases[] = {{"spaces and tabs", QStringLiteral(" \t "), false},
                 {"a line break", QStringLiteral("\n"), true},
                 {"a line break among spaces", QStringLiteral(" \r\n\t"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hub.searchField()->setText(c.term);
        TestSupport::settle();
        const auto header = text("KENNISBANK.SEARCH_RESULTS", {{"term", c.term.toStdString()}});
        EXPECT_EQ(plainRows(*hub.rows()).contains(header), c.searches);
    }
}

// A notice set while no hub shows it waits for one; the banner then shows it for 4 seconds.
TEST_F(KnowledgeWindow, ANoticeGoesFourSecondsAfterTheBannerShowsIt)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    FakeHubServices fake;
    KnowledgeModel model(FakeHubServices::context(), fake.services(clock));
    model.deletePersonalNote({"n1", "Plan", "", {}, "manual", "", ""});
    ASSERT_TRUE(spinUntil([&] { return model.notice().has_value(); }));
    const auto deleted = *model.notice();
    clock->advance(KnowledgeModel::noticeShownFor * 2);
    TestSupport::settle();
    ASSERT_EQ(model.notice(), deleted) << "no banner has shown it yet";

    KnowledgeContent hub(model, *l10n);
    hub.resize(900, 600);
    hub.show();
    auto* banner = hub.findChild<QLabel*>(QStringLiteral("knowledgeMessage"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QString::fromStdString(deleted));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(KnowledgeModel::noticeShownFor - std::chrono::milliseconds(1));
    TestSupport::settle();
    EXPECT_EQ(model.notice(), deleted);
    EXPECT_TRUE(banner->isVisible());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return !model.notice().has_value(); }));
    TestSupport::settle();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(KnowledgeWindow, TheNoteEditorKeepsSaveOffOverTheLimitsAndSavesCommittedTags)
{
    auto& hub = openHub();
    hub.showView(KnowledgeView::notes);
    TestSupport::settle();
    const auto before = hub.model().state().notes.size();
    EXPECT_EQ(noteRows(*hub.rows()), static_cast<int>(before));
    EXPECT_TRUE(hub.newNoteButton()->isVisibleTo(&hub)) << "the notes view offers a new note";
    QTest::mouseClick(hub.newNoteButton(), Qt::LeftButton);
    auto* editor = qobject_cast<NoteEditorSheet*>(hub.sheetDialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), text("DOCUMENTATIE.PERSONAL.NEW_TITLE"));
    // A tag's chip, which removes it.
    const auto lastChip = [&] {
        QToolButton* chip = nullptr;
        for (auto* button : editor->findChildren<QToolButton*>())
            if (button->accessibleName().startsWith(text("COMMON.DELETE"))) chip = button;
        return chip;
    };
    EXPECT_EQ(widgetWithText<QPushButton>(*editor, text("DOCUMENTATIE.PERSONAL.DELETE_TITLE")), nullptr);
    EXPECT_EQ(editor->contentField()->placeholderText(), text("DOCUMENTATIE.PERSONAL.CONTENT_HINT"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // The title never grows past 200 characters.
    editor->titleField()->setText(QString(250, u't'));
    EXPECT_EQ(editor->titleField()->text().size(), 200);
    // Known tags are offered while typing: only those holding the text and not on the note.
    QTest::keyClicks(editor->tagField(), QStringLiteral("zzz-none"));
    EXPECT_FALSE(editor->suggestionButton()->isVisibleTo(editor)) << "no known tag matches";
    editor->tagField()->clear();
    const auto known = editor->knownTags();
    if (!known.empty()) {
        const auto first = QString::fromStdString(known.front());
        QTest::keyClicks(editor->tagField(), first.left(2));
        EXPECT_TRUE(editor->suggestionButton()->isVisibleTo(editor)) << first.toStdString();
        ASSERT_FALSE(editor->suggestionButton()->menu()->actions().isEmpty());
        editor->suggestionButton()->menu()->actions().front()->trigger();
        EXPECT_FALSE(editor->tags().empty()) << "choosing a suggestion commits it";
        EXPECT_TRUE(editor->tagField()->text().isEmpty());
        QTest::mouseClick(lastChip(), Qt::LeftButton);
    }
    editor->titleField()->setText(QStringLiteral("Excursie"));
    editor->contentField()->setPlainText(QStringLiteral("Bus om half negen."));
    while (!editor->tags().empty()) QTest::mouseClick(lastChip(), Qt::LeftButton);
    QTest::keyClicks(editor->tagField(), QStringLiteral(" a, B ,,b"));
    EXPECT_EQ(editor->tags(), (std::vector<std::string>{"a", "B"})) << "a comma commits, once per spelling";
    EXPECT_EQ(editor->tagField()->text(), QStringLiteral("b"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // Return commits the typed tag and nothing more: the default Save button stays unpressed.
    QTest::keyClick(editor->tagField(), Qt::Key_Return);
    EXPECT_TRUE(editor->tagField()->text().isEmpty()) << "Return commits";
    EXPECT_EQ(editor->tags(), (std::vector<std::string>{"a", "B"}));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "no save started";
    grab(*editor, "knowledge-note-editor.png");
    // A divider stands between the text and the buttons.
    auto* divider = editor->findChild<QFrame*>(QStringLiteral("noteDivider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_GT(divider->geometry().top(), editor->contentField()->geometry().bottom());
    EXPECT_LT(divider->geometry().bottom(), editor->saveButton()->mapTo(editor, QPoint()).y());

    // The red line counts characters as a person sees them; Save also stays off past 20,000 UTF-16 units.
    const struct {
        const char* what;
        QString content;
        bool warned;
        bool saves;
    } lengths[] = {{"20,000 letters", QString(20'000, u'x'), false, true},
                   {"20,001 letters", QString(20'001, u'x'), true, false},
                   {"10,001 emoji of two units each", QString(QStringLiteral("\U0001F600")).repeated(10'001), false, false}};
    for (const auto& length : lengths) {
        SCOPED_TRACE(length.what);
        editor->contentField()->setPlainText(length.content);
        EXPECT_EQ(editor->contentWarning()->isVisibleTo(editor), length.warned);
        EXPECT_EQ(editor->saveButton()->isEnabled(), length.saves);
        EXPECT_EQ(editor->contentField()->toPlainText(), length.content) << "the text is kept";
    }
    EXPECT_EQ(editor->contentWarning()->text(), text("DOCUMENTATIE.PERSONAL.CONTENT_INVALID", {{"max", "20000"}}));
    editor->contentField()->setPlainText(QStringLiteral("Bus om half negen."));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return hub.model().state().notes.size() == before + 1; }));
    const auto& notes = hub.model().state().notes;
    const auto saved = std::ranges::find(notes, std::string("Excursie"), &PersonalKnowledgeNote::title);
    ASSERT_NE(saved, notes.end());
    EXPECT_EQ(saved->tags, (std::vector<std::string>{"a", "B"}));
    TestSupport::settle();
    EXPECT_EQ(rowsShowing(*hub.rows(), QStringLiteral("Excursie")), 1);
    // The saved note's notice floats as a capsule centred 18 points above the bottom of the whole
    // content, not of the detail pane beside the sidebar.
    ASSERT_TRUE(hub.model().notice().has_value());
    auto* notice = hub.findChild<QLabel*>(QStringLiteral("knowledgeMessage"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QString::fromStdString(*hub.model().notice()));
    const QWidget* pane = &hub;
    ASSERT_EQ(notice->parentWidget(), pane);
    EXPECT_EQ(pane->height() - notice->geometry().bottom() - 1, 18);
    EXPECT_LE(std::abs(notice->geometry().center().x() - pane->rect().center().x()), 1);
    EXPECT_LT(notice->width(), pane->width());
    const auto shot = grab(*window, "knowledge-notes.png");
    const QRect capsule(notice->mapTo(window.get(), QPoint()), notice->size());
    EXPECT_GT(TestSupport::inkPixels(shot, capsule), 20) << "its text is drawn over the rows";

    // Deleting asks first: Cancel sends nothing, Delete removes exactly the note it named.
    QWidget* row = nullptr;
    for (int index = 0; index < hub.rows()->count(); ++index)
        if (auto* widget = hub.rows()->itemWidget(hub.rows()->item(index)); widget && widgetWithText<QLabel>(*widget, QStringLiteral("Excursie")))
            row = widget;
    ASSERT_NE(row, nullptr);
    // A double-click reads the note as Markdown, with its own text and nothing to load.
    QTest::mouseDClick(widgetWithText<QLabel>(*row, QStringLiteral("Excursie")), Qt::LeftButton);
    auto* reader = qobject_cast<MarkdownSheet*>(hub.sheetDialog());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->loaded());
    EXPECT_EQ(reader->windowTitle(), QStringLiteral("Excursie"));
    EXPECT_EQ(renderedText(*reader->document()), QStringLiteral("Bus om half negen."));
    EXPECT_TRUE(reader->copyButton()->isVisibleTo(reader));
    grab(*reader, "knowledge-note-markdown.png");
    reader->reject();
    TestSupport::settle();
    // The row previews its text and says its tags; its menu opens, edits and deletes.
    auto* meta = row->findChild<QLabel*>(QStringLiteral("noteMeta"));
    ASSERT_NE(meta, nullptr);
    // The note's source symbol stands 26 wide in the accent colour, its source as its help.
    auto* source = row->findChild<QLabel*>(QStringLiteral("noteSource"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->width(), 26);
    EXPECT_EQ(source->toolTip(), text("DOCUMENTATIE.PERSONAL.SOURCE.manual"));
    const auto sourceShot = source->grab().toImage();
    const auto accent = source->palette().color(QPalette::Highlight);
    EXPECT_GT(TestSupport::countPixels(sourceShot, sourceShot.rect(), [&](const QColor& colour) {
                  return std::abs(colour.hue() - accent.hue()) < 20 && colour.hsvSaturation() > 80;
              }),
              20);
    EXPECT_TRUE(meta->text().endsWith(QStringLiteral("a · B"))) << meta->text().toStdString();
    EXPECT_EQ(row->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList menu;
    for (auto* action : row->actions()) menu << action->text();
    EXPECT_EQ(menu, (QStringList{text("COMMON.OPEN"), text("COMMON.EDIT"), text("COMMON.DELETE")}));
    row->actions().at(1)->trigger();
    ASSERT_NE(qobject_cast<NoteEditorSheet*>(hub.sheetDialog()), nullptr) << "Edit opens the editor";
    hub.sheetDialog()->close();
    TestSupport::settle();
    row->actions().at(2)->trigger();
    auto* confirm = hub.deleteConfirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), text("DOCUMENTATIE.PERSONAL.DELETE_MESSAGE", {{"title", "Excursie"}}));
    EXPECT_EQ(confirm->windowTitle(), text("DOCUMENTATIE.PERSONAL.DELETE_TITLE"));
    grab(*confirm, "knowledge-note-delete.png");
    widgetWithText<QPushButton>(*confirm, text("COMMON.CANCEL"))->click();
    TestSupport::settle();
    EXPECT_EQ(hub.model().state().notes.size(), before + 1) << "cancel deletes nothing";
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("noteDelete")), Qt::LeftButton);
    ASSERT_NE(hub.deleteConfirmation(), nullptr);
    widgetWithText<QPushButton>(*hub.deleteConfirmation(), text("COMMON.DELETE"))->click();
    ASSERT_TRUE(spinUntil([&] { return hub.model().state().notes.size() == before; }));
    EXPECT_EQ(std::ranges::count(hub.model().state().notes, std::string("Excursie"), &PersonalKnowledgeNote::title), 0);

    // Leaving the hub takes the notice still shown with it, so a quick return does not show it again.
    auto& model = hub.model();
    ASSERT_EQ(model.notice(), text("DOCUMENTATIE.PERSONAL.DELETED").toStdString());
    QPointer<KnowledgeContent> left(&hub);
    window->workspaceWindow()->workspace().setDestination(Destination{Destination::Kind::start, std::nullopt});
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceWindow()->knowledgeContent(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(left.isNull());
    EXPECT_EQ(model.notice(), std::nullopt);
}

// The screen holds no model until it is shown: first its progress, then the account's model with its first load.
// Coming back takes the same model, already loaded, into a new content whose view state starts afresh.
TEST_F(KnowledgeWindow, TheScreenTakesTheAccountsModelWhenShownAndKeepsItForTheRun)
{
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::knowledge, {}});
    auto* screen = shown.knowledgeScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->content(), nullptr) << "no model before the screen's first showing has run";
    EXPECT_FALSE(screen->progress()->isHidden());
    EXPECT_EQ(screen->accessibleName(), text("SHARED.NAVIGATION.DOCUMENTATIE"));
    ASSERT_TRUE(spinUntil([&] { return screen->content() != nullptr; }));
    EXPECT_TRUE(screen->progress()->isHidden());
    auto& model = screen->content()->model();
    EXPECT_TRUE(model.loading() || model.state().loaded) << "the first showing starts the load";
    ASSERT_TRUE(spinUntil([&] { return model.state().loaded && !model.loading(); }));
    TestSupport::settle();
    screen->content()->searchField()->setText(QStringLiteral("excursie"));

    shown.workspace().setDestination({Destination::Kind::start, std::nullopt});
    QApplication::processEvents();
    EXPECT_EQ(shown.knowledgeScreen(), nullptr);
    shown.workspace().setDestination({Destination::Kind::knowledge, {}});
    auto* again = shown.knowledgeScreen();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(spinUntil([&] { return again->content() != nullptr; }));
    EXPECT_EQ(&again->content()->model(), &model) << "one model per account for the run";
    EXPECT_TRUE(model.state().loaded);
    EXPECT_FALSE(model.loading()) << "a loaded model is not loaded again";
    EXPECT_TRUE(again->content()->searchField()->text().isEmpty()) << "the content's view state starts afresh";
}

// Return on an entry list opens one entry of its selection, and nothing without one.
TEST_F(KnowledgeWindow, ReturnOnAnEntryListOpensOneSelectedEntry)
{
    auto& hub = openHub();
    hub.showView(KnowledgeView::schoolDocuments);
    TestSupport::settle();
    const auto entries = hub.model().state().entriesOf(KnowledgeView::schoolDocuments);
    ASSERT_GE(entries.size(), 2u);
    ASSERT_GE(hub.rows()->count(), 2);
    struct Case {
        std::vector<int> selected;
        bool opens;
    };
    for (const auto& [selected, opens] : std::vector<Case>{{{}, false}, {{1}, true}, {{0, 1}, true}}) {
        SCOPED_TRACE(selected.size());
        hub.rows()->clearSelection();
        for (const auto row : selected) hub.rows()->item(row)->setSelected(true);
        hub.rows()->setFocus();
        if (selected.size() == 2) grab(*window, "knowledge-documents-selected.png");
        QTest::keyClick(hub.rows(), Qt::Key_Return);
        TestSupport::settle();
        auto* sheet = qobject_cast<MarkdownSheet*>(hub.sheetDialog());
        EXPECT_EQ(sheet != nullptr, opens);
        if (!sheet) continue;
        QStringList titles;
        for (const auto row : selected) titles << QString::fromStdString(entries.at(static_cast<std::size_t>(row)).title);
        EXPECT_TRUE(titles.contains(sheet->windowTitle())) << sheet->windowTitle().toStdString();
        EXPECT_EQ(hub.findChildren<MarkdownSheet*>().size(), 1) << "one sheet for the whole selection";
        sheet->reject();
        TestSupport::settle();
    }
}

// Asking for the sheet already shown keeps it; another sheet takes its place.
// A view the person picks while the hub still loads is the one shown once the load ends: the
// first view chosen after the load does not overwrite it.
TEST_F(KnowledgeWindow, AViewPickedWhileTheHubLoadsStaysAfterTheLoad)
{
    auto& shown = openWindow();
    const auto& entries = shown.workspace().navigationEntries();
    const auto entry = std::ranges::find(entries, std::string("SHARED.NAVIGATION.KENNISBANK"), &NavigationEntry::titleKey);
    ASSERT_NE(entry, entries.end());
    shown.workspace().setDestination(entry->destination);
    QApplication::processEvents();
    // The screen takes its model once it is shown.
    SessionTesting::spinUntil([&] { return shown.knowledgeContent() != nullptr; });
    auto* hub = shown.knowledgeContent();
    ASSERT_NE(hub, nullptr);
    if (hub->model().state().loaded) GTEST_SKIP() << "the hub loaded before a pick could be made";
    hub->showView(KnowledgeView::overview);
    ASSERT_EQ(hub->view(), KnowledgeView::overview) << "the sidebar offers the overview while the hub loads";
    ASSERT_TRUE(spinUntil([&] { return hub->model().state().loaded && !hub->model().loading(); }));
    TestSupport::settle();
    EXPECT_EQ(hub->view(), KnowledgeView::overview);
}

TEST_F(KnowledgeWindow, TheSameSheetStaysAndAnotherReplacesIt)
{
    auto& hub = openHub();
    ASSERT_GE(hub.model().state().notes.size(), 2u);
    const auto first = hub.model().state().notes.at(0);
    const auto second = hub.model().state().notes.at(1);
    hub.editNote(first);
    TestSupport::settle();
    QPointer<QDialog> shown = hub.sheetDialog();
    ASSERT_NE(shown, nullptr);
    auto* title = shown->findChild<QLineEdit*>();
    ASSERT_NE(title, nullptr);
    title->setText(QStringLiteral("Half getypt"));
    hub.editNote(first);
    TestSupport::settle();
    EXPECT_EQ(hub.sheetDialog(), shown.data()) << "the same note's editor stays, with what was typed";
    EXPECT_EQ(title->text(), QStringLiteral("Half getypt"));
    hub.editNote(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::settle();
    EXPECT_TRUE(shown.isNull()) << "another note's editor replaces it";
    ASSERT_NE(hub.sheetDialog(), nullptr);
    ASSERT_TRUE(hub.sheet().has_value());
    EXPECT_EQ(hub.sheet()->id(), KnowledgeSheet::ofNote(second).id()) << "the sheet held is the one shown";
    hub.sheetDialog()->close();
    TestSupport::settle();
    EXPECT_FALSE(hub.sheet().has_value()) << "closing the sheet clears it";

    // Opening a note reads it; editing it is the editor's.
    hub.openNote(second);
    TestSupport::settle();
    ASSERT_TRUE(hub.sheet().has_value());
    EXPECT_EQ(hub.sheet()->id(), KnowledgeSheet::markdown(second.title, std::nullopt, second).id());
    EXPECT_NE(qobject_cast<MarkdownSheet*>(hub.sheetDialog()), nullptr);
    hub.sheetDialog()->close();
    TestSupport::settle();

    // Set directly: a sheet of each case shows its own dialog, and none closes it.
    hub.setSheet(KnowledgeSheet::markdown(second.title, std::nullopt, second));
    TestSupport::settle();
    EXPECT_NE(qobject_cast<MarkdownSheet*>(hub.sheetDialog()), nullptr);
    shown = hub.sheetDialog();
    hub.setSheet(std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::settle();
    EXPECT_TRUE(shown.isNull());
    EXPECT_FALSE(hub.sheet().has_value());
    EXPECT_EQ(hub.sheetDialog(), nullptr);
}

TEST_F(KnowledgeWindow, TheHubIsTitledAsTheKnowledgeBaseAndItsAlertShowsTheNewestError)
{
    auto& hub = openHub();
    EXPECT_EQ(hub.window()->windowTitle(), text("SHARED.NAVIGATION.DOCUMENTATIE"));
    hub.sidebar()->setCurrentItem(hub.sidebar()->findItems(text("KENNISBANK.VIEWS.NOTITIES"), Qt::MatchStartsWith).value(0));
    TestSupport::settle();
    EXPECT_EQ(hub.window()->windowTitle(), text("SHARED.NAVIGATION.DOCUMENTATIE")) << "whatever view is shown";
    hub.model().showError("Eerste fout");
    TestSupport::settle();
    auto* alert = hub.findChild<QMessageBox*>(QStringLiteral("knowledgeError"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), text("DOCUMENTATIE.ERROR_OCCURRED"));
    EXPECT_EQ(alert->text(), QStringLiteral("Eerste fout"));
    hub.model().showError("Tweede fout");
    TestSupport::settle();
    EXPECT_EQ(hub.findChildren<QMessageBox*>(QStringLiteral("knowledgeError")).size(), 1);
    EXPECT_EQ(alert->text(), QStringLiteral("Tweede fout")) << "the alert says the error the model holds";
    widgetWithText<QPushButton>(*alert, text("COMMON.CLOSE"))->click();
    TestSupport::settle();
    EXPECT_EQ(hub.model().error(), std::nullopt);
}

// The sidebar counts every loaded view but tasks and projects, offers the assistants of the school
// and the board, and drops the projects view while offline; a search lists its matches by section
// with the view each comes from, and says so when nothing matches.
// The search field sits in the toolbar row above sidebar and detail, not in the sidebar's column;
// the sidebar keeps its width however wide the window is, and a divider stands between the two.
TEST_F(KnowledgeWindow, TheSearchSitsInTheToolbarAndADividerPartsAFixedSidebarFromTheDetail)
{
    auto& hub = openHub();
    auto* search = hub.searchField();
    auto* side = hub.sidebar()->parentWidget();
    auto* detail = hub.rows()->parentWidget();
    const auto inHub = [&](const QWidget& widget) { return QRect(widget.mapTo(&hub, QPoint(0, 0)), widget.size()); };
    for (const int width : {900, 1200, 1700}) {
        SCOPED_TRACE(width);
        window->resize(width, 760);
        TestSupport::settle();
        const QRect field = inHub(*search), column = inHub(*side), pane = inHub(*detail);
        EXPECT_FALSE(side->isAncestorOf(search)) << "the field is not part of the sidebar";
        EXPECT_LE(field.bottom(), column.top()) << "the field stands above the sidebar";
        EXPECT_GT(field.right(), column.right()) << "and reaches over the detail";
        EXPECT_EQ(column.width(), 230);
        std::vector<QRect> dividers;
        for (auto* frame : hub.findChildren<QFrame*>())
            if (frame->isVisible() && frame->frameShape() == QFrame::VLine) {
                const QRect line = inHub(*frame);
                if (line.left() > column.right() && line.right() < pane.left() &&
                    line.intersects(column.adjusted(0, 0, 10, 0)))
                    dividers.push_back(line);
            }
        EXPECT_EQ(dividers.size(), 1u) << "one divider between sidebar and detail";
        EXPECT_GE(pane.left() - column.right(), 1);
    }
    const auto shot = grab(*window, "knowledge-toolbar-search.png");
    EXPECT_GT(TestSupport::inkPixels(shot, QRect(search->mapTo(window.get(), QPoint(0, 0)), search->size())), 20)
        << "the field is drawn";

    // Typing in the toolbar's field filters at once.
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("practicum"));
    TestSupport::settle();
    EXPECT_EQ(rowsShowing(*hub.rows(), QStringLiteral("Ouderavond voorbereiden")), 1);
    grab(*window, "knowledge-toolbar-search-results.png");
    search->clear();
}

TEST_F(KnowledgeWindow, TheSidebarCountsAndTheSearchGroupsItsResults)
{
    auto& hub = openHub();
    const auto& state = hub.model().state();
    const auto labelled = [&](KnowledgeView view) {
        for (int row = 0; row < hub.sidebar()->count(); ++row)
            if (hub.sidebar()->item(row)->data(Qt::UserRole + 1).toString() == QString::fromUtf8(rawValue(view)))
                return hub.sidebar()->item(row)->text();
        return QString();
    };
    const auto counted = [&](KnowledgeView view) {
        for (int row = 0; row < hub.sidebar()->count(); ++row)
            if (hub.sidebar()->item(row)->data(Qt::UserRole + 1).toString() == QString::fromUtf8(rawValue(view)))
                return hub.sidebar()->item(row)->data(Qt::UserRole + 2);
        return QVariant();
    };
    // The label is the view's own; the count stands apart at the row's end, and tasks and projects have none.
    for (const auto view : {KnowledgeView::tasks, KnowledgeView::projects}) {
        EXPECT_EQ(labelled(view), text(viewTitleKey(view)));
        EXPECT_FALSE(counted(view).isValid()) << rawValue(view);
    }
    for (const auto view : {KnowledgeView::overview, KnowledgeView::notes, KnowledgeView::schoolDocuments, KnowledgeView::boardAssistants,
                            KnowledgeView::schoolAssistants, KnowledgeView::schoolTemplates}) {
        EXPECT_EQ(labelled(view), text(viewTitleKey(view))) << rawValue(view);
        EXPECT_EQ(counted(view).toLongLong(), static_cast<qlonglong>(state.count(view))) << rawValue(view);
    }
    // Each section's header carries its symbol.
    for (int row = 0; row < hub.sidebar()->count(); ++row) {
        if (hub.sidebar()->item(row)->data(Qt::UserRole + 1).isValid()) continue;
        EXPECT_FALSE(hub.sidebar()->item(row)->icon().isNull()) << hub.sidebar()->item(row)->text().toStdString();
    }
    // Counts line up: in the callout font every digit takes the cell of the widest one.
    const auto cells = [](const QString& number) {
        std::vector<int> widths;
        for (const auto& [digit, cell] : SidebarCountDelegate::countCells(calloutFont(QApplication::font()), number)) widths.push_back(cell.width());
        return widths;
    };
    EXPECT_EQ(cells(QStringLiteral("111")), cells(QStringLiteral("888")));
    EXPECT_EQ(cells(QStringLiteral("1")).front(), cells(QStringLiteral("0")).front());
    // The number is drawn in the secondary colour near the row's trailing end, apart from the label.
    const auto sidebarShot = grab(*window, "knowledge-sidebar.png");
    for (int row = 0; row < hub.sidebar()->count(); ++row) {
        auto* item = hub.sidebar()->item(row);
        if (item->data(Qt::UserRole + 1).toString() != QString::fromUtf8(rawValue(KnowledgeView::notes))) continue;
        const auto rect = hub.sidebar()->visualItemRect(item);
        const QRect end(hub.sidebar()->viewport()->mapTo(window.get(), QPoint(rect.right() - 30, rect.top())), QSize(30, rect.height()));
        EXPECT_GT(TestSupport::countPixels(sidebarShot, end, [](const QColor& colour) { return colour.lightness() < 200; }), 5)
            << "the count at the row's end";
    }
    EXPECT_FALSE(hub.model().errors().contains("assistants"));
    EXPECT_FALSE(state.entriesOf(KnowledgeView::boardAssistants).empty() && state.entriesOf(KnowledgeView::schoolAssistants).empty())
        << "the demo school lists assistants";
    hub.showView(KnowledgeView::schoolAssistants);
    TestSupport::settle();
    grab(*window, "knowledge-assistants.png");

    hub.showView(KnowledgeView::projects);
    TestSupport::settle();
    hub.setOfflineMode(true);
    EXPECT_TRUE(labelled(KnowledgeView::projects).isEmpty()) << "offline there are no projects";
    EXPECT_FALSE(hub.isViewOffered(KnowledgeView::projects));
    EXPECT_TRUE(hub.isViewOffered(KnowledgeView::tasks));
    EXPECT_EQ(hub.view(), KnowledgeView::projects) << "a view that is no longer offered does not move the person elsewhere";
    hub.setOfflineMode(false);
    EXPECT_FALSE(labelled(KnowledgeView::projects).isEmpty());

    // A department's entries name the view each comes from.
    hub.showView(KnowledgeView::schoolDepartments);
    TestSupport::settle();
    int departmentEntries = 0;
    for (const auto& [name, members] : state.departmentGroups())
        for (const auto& entry : members) {
            ++departmentEntries;
            QWidget* shown = nullptr;
            for (int row = 0; row < hub.rows()->count(); ++row)
                if (auto* widget = hub.rows()->itemWidget(hub.rows()->item(row)); widget && widget->objectName() == QString::fromStdString(entry.key))
                    shown = widget;
            ASSERT_NE(shown, nullptr) << entry.key;
            auto* context = shown->findChild<QLabel*>(QStringLiteral("entrySecondary"));
            ASSERT_NE(context, nullptr) << entry.key;
            EXPECT_TRUE(context->text().contains(text(viewTitleKey(entry.view)))) << context->text().toStdString();
        }
    EXPECT_GT(departmentEntries, 0) << "the demo school's departments list entries";
    grab(*window, "knowledge-departments.png");

    hub.searchField()->setText(QStringLiteral("  "));
    EXPECT_FALSE(plainRows(*hub.rows()).contains(text("KENNISBANK.SEARCH_RESULTS", {{"term", "  "}}))) << "blanks search nothing";
    hub.searchField()->setText(QStringLiteral("practicum"));
    TestSupport::settle();
    const auto rows = plainRows(*hub.rows());
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front(), text("KENNISBANK.SEARCH_RESULTS", {{"term", "practicum"}}));
    auto* heading = hub.findChild<QLabel*>(QStringLiteral("knowledgeHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_FALSE(heading->isVisible()) << "the results are not headed by the view they replace: " << heading->text().toStdString();
    EXPECT_TRUE(rows.contains(text("KENNISBANK.VIEWS.NOTITIES"))) << "a notes section";
    // Each entry found names the view it comes from.
    int entries = 0;
    for (int row = 0; row < hub.rows()->count(); ++row)
        if (auto* widget = hub.rows()->itemWidget(hub.rows()->item(row)); widget && !widget->objectName().startsWith(QStringLiteral("note:"))) {
            ++entries;
            EXPECT_NE(widget->findChild<QLabel*>(QStringLiteral("entrySecondary")), nullptr) << widget->objectName().toStdString();
        }
    EXPECT_GT(entries, 0);
    grab(*window, "knowledge-search-sections.png");
    hub.searchField()->setText(QStringLiteral("qqqxyz"));
    TestSupport::settle();
    EXPECT_EQ(plainRows(*hub.rows()), (QStringList{text("KENNISBANK.SEARCH_RESULTS", {{"term", "qqqxyz"}})}));
    // Nothing found: the content-unavailable view, its magnifying glass large over the text.
    ASSERT_EQ(hub.rows()->count(), 2);
    auto* none = hub.rows()->itemWidget(hub.rows()->item(1));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->objectName(), QStringLiteral("knowledgeUnavailable"));
    EXPECT_EQ(none->property("symbol").toString(), QStringLiteral("magnifyingglass"));
    auto* noneTitle = none->findChild<QLabel*>(QStringLiteral("unavailableTitle"));
    ASSERT_NE(noneTitle, nullptr);
    EXPECT_EQ(noneTitle->text(), text("KENNISBANK.NO_RESULTS", {{"term", "qqqxyz"}}));
    auto* glass = none->findChild<QLabel*>(QStringLiteral("unavailableSymbol"));
    ASSERT_NE(glass, nullptr);
    EXPECT_LT(glass->geometry().bottom(), noneTitle->geometry().top()) << "the symbol stands over its title";
    grab(*window, "knowledge-search-none.png");
    hub.searchField()->clear();
    TestSupport::settle();
    EXPECT_TRUE(heading->isVisible());
    EXPECT_EQ(heading->text(), text(viewTitleKey(KnowledgeView::schoolDepartments))) << "the view comes back under its title";

    // Choosing a view in the sidebar shows it and clears the term, also the view already shown;
    // choosing nothing changes nothing.
    const struct {
        const char* label;
        std::optional<KnowledgeView> chosen;
        KnowledgeView shown;
        QString term;
    } selections[] = {
        {"another view", KnowledgeView::schoolTemplates, KnowledgeView::schoolTemplates, {}},
        {"the same view", KnowledgeView::schoolTemplates, KnowledgeView::schoolTemplates, {}},
        {"nothing", std::nullopt, KnowledgeView::schoolTemplates, QStringLiteral("practicum")},
    };
    for (const auto& selection : selections) {
        hub.searchField()->setText(QStringLiteral("practicum"));
        hub.setSidebarSelection(selection.chosen);
        TestSupport::settle();
        EXPECT_EQ(hub.sidebarSelection(), selection.shown) << selection.label;
        EXPECT_EQ(hub.searchField()->text(), selection.term) << selection.label;
    }
    hub.searchField()->clear();
    TestSupport::settle();

    // Opening an assistant starts its chat in the window (the hub gives way to it).
    const auto assistants = state.entriesOf(KnowledgeView::schoolAssistants);
    ASSERT_FALSE(assistants.empty());
    hub.open(assistants.front());
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().destination().kind == Destination::Kind::chat; }))
        << "the assistant's chat opens";
}

// A page whose server takes the connection and never answers is given up at the load's limit,
// rather than left loading for as long as the engine would wait.
TEST_F(KnowledgeWindow, APageThatNeverAnswersIsGivenUpAtTheLoadLimit)
{
    if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
    if (WebEngineSandbox::refusesToStart()) GTEST_SKIP() << "the web engine cannot start here (root without QTWEBENGINE_DISABLE_SANDBOX)";
    const auto engine = WebViews::engine();
    ASSERT_TRUE(engine) << engine.error().toStdString();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QWidget owner;
    const auto view = (*engine)->privateView(&owner, &owner);
    std::optional<bool> finished;
    QObject::connect(view.engine, &QWebEngineView::loadFinished, &owner, [&finished](bool ok) { finished = ok; });
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    (*engine)->load(view, address, std::chrono::milliseconds(300));
    EXPECT_TRUE((*engine)->isLoading(view)) << "loading from the moment it is asked, before the engine starts";
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); })) << "the load ends";
    EXPECT_FALSE(*finished) << "given up, not loaded";
    EXPECT_FALSE((*engine)->isLoading(view));
    delete view.widget;
}

// The open-in-browser action hands the sheet's web page to the desktop's browser.
TEST_F(KnowledgeWindow, AWebSheetsPageOpensInTheDesktopsBrowser)
{
    if (WebEngineSandbox::refusesToStart())
        GTEST_SKIP() << "the web engine cannot start here (root without QTWEBENGINE_DISABLE_SANDBOX)";
    auto& hub = openHub();
    std::vector<QUrl> opened;
    setAddressOpener([&](const QUrl& address) {
        opened.push_back(address);
        return true;
    });
    const std::shared_ptr<void> restore(nullptr, [](void*) { setAddressOpener({}); });
    // The discard port: nothing answers the sheet's own load.
    const QUrl page(QStringLiteral("http://127.0.0.1:9/rooster"));
    WebSheet sheet(QStringLiteral("Demo"), page, *l10n, &hub);
    sheet.findChild<QPushButton*>(QStringLiteral("webSheetOpenExternal"))->click();
    EXPECT_EQ(opened, std::vector<QUrl>{page});
}

TEST_F(KnowledgeWindow, AWebSheetShowsAServedPageInAPrivateProfileAndVideosOpenTheirPlayer)
{
    if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
    if (WebEngineSandbox::refusesToStart()) GTEST_SKIP() << "the web engine cannot start here (root without QTWEBENGINE_DISABLE_SANDBOX)";
    TestSupport::TemporaryFolder site;
    {
        std::ofstream page(site.path() / "index.html");
        page << "<html><head><title>Demo pagina</title></head><body><h1>Roosterwijziging</h1></body></html>";
    }
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const auto port = probe.serverPort();
    probe.close();
    QProcess server;
    server.setWorkingDirectory(QString::fromStdString(site.path().string()));
    server.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(server.waitForStarted());
    // A school's video on YouTube (the demo's own videos play from its storage).
    using DesktopCore::AnyValue;
    auto youtubeVideo = backend().local->firestore()->document("documentatie/video-youtube");
    ASSERT_TRUE(youtubeVideo.set(AnyValue::Map{
        {"titel", AnyValue("Goede vragen stellen")}, {"linkType", AnyValue("video")}, {"youtubeId", AnyValue("demoVideo02")},
        {"order", AnyValue(99)}, {"medewerker", AnyValue(true)}, {"leerling", AnyValue(true)}, {"admin", AnyValue(true)},
        {"_fl_meta_", AnyValue(AnyValue::Map{{"env", AnyValue("production")}, {"schema", AnyValue("documentatie")},
                                            {"status", AnyValue("publish")}, {"locale", AnyValue("default")}})}}));
    // The record names its video by its own id: the document of "videos" the sheet plays from.
    auto youtubeClip = backend().local->firestore()->document("videos/video-youtube");
    ASSERT_TRUE(youtubeClip.set(AnyValue::Map{{"titel", AnyValue("Goede vragen stellen")}, {"youtubeId", AnyValue("demoVideo02")}}));
    const std::shared_ptr<void> removal(nullptr, [&youtubeVideo, &youtubeClip](void*) {
        (void)youtubeVideo.remove();
        (void)youtubeClip.remove();
    });
    auto& hub = openHub();
    WebSheet sheet(QStringLiteral("Demo"), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), *l10n, &hub);
    EXPECT_TRUE(sheet.view()->page()->profile()->isOffTheRecord()) << "nothing of the page is kept";
    auto* external = sheet.findChild<QPushButton*>(QStringLiteral("webSheetOpenExternal"));
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->text(), QString::fromStdString(l10n->text("ADMIN.DOCUMENTATIE_CARD.OPEN_EXTERNAL_LINK")));
    EXPECT_EQ(sheet.findChild<QPushButton*>(QStringLiteral("webSheetClose"))->text(), QString::fromStdString(l10n->text("COMMON.CLOSE")));
    sheet.show();
    // The server may take a moment to listen: the page is asked again until it answers.
    bool shown = false;
    for (int attempt = 0; attempt < 60 && !shown; ++attempt) {
        QTest::qWait(500);
        shown = sheet.view()->title() == QStringLiteral("Demo pagina");
        if (!shown && attempt % 4 == 3) sheet.view()->reload();
    }
    EXPECT_TRUE(shown) << sheet.view()->title().toStdString();
    grab(sheet, "knowledge-web-sheet.png", std::chrono::milliseconds(300));
    sheet.close();
    server.terminate();
    server.waitForFinished();

    // A video with a YouTube id plays in the video sheet's embedded player, without suggestions.
    const auto videos = hub.model().state().entriesOf(KnowledgeView::videos);
    const auto youtube = std::ranges::find_if(videos, [](const KnowledgeEntry& entry) { return entry.content && entry.content->youtubeID(); });
    ASSERT_NE(youtube, videos.end());
    hub.open(*youtube);
    ASSERT_TRUE(spinUntil([&] { return readVideo(hub.sheetDialog()) != nullptr; })) << "the YouTube player stands in the video sheet";
    auto* player = qobject_cast<VideoSheet*>(hub.sheetDialog());
    ASSERT_NE(player->webView(), nullptr);
    auto* page = player->webView()->page();
    ASSERT_TRUE(spinUntil([&] { return !page->requestedUrl().isEmpty(); }));
    EXPECT_EQ(page->requestedUrl().toString(), QStringLiteral("https://www.youtube-nocookie.com/embed/demoVideo02?rel=0"));
    EXPECT_TRUE(page->profile()->isOffTheRecord()) << "nothing of the player is kept";
    player->close();
}

// A web sheet for anything but a web page shows a blank page, and its open-in-browser does nothing.
TEST_F(KnowledgeWindow, AWebSheetForAnotherAddressStaysBlankAndOpensNothing)
{
    if (WebEngineSandbox::refusesToStart()) GTEST_SKIP() << "the web engine cannot start here (root without QTWEBENGINE_DISABLE_SANDBOX)";
    auto& hub = openHub();
    std::vector<QUrl> opened;
    setAddressOpener([&](const QUrl& address) {
        opened.push_back(address);
        return true;
    });
    for (const auto* address : {"mailto:info@rooster.test", "file:///etc/passwd", "https://ik:geheim@rooster.test"}) {
        WebSheet sheet(QStringLiteral("Demo"), QUrl(QString::fromLatin1(address)), *l10n, &hub);
        EXPECT_GE(sheet.minimumWidth(), 820);
        sheet.show();
        TestSupport::settle();
        EXPECT_TRUE(sheet.view()->url().isEmpty() || sheet.view()->url() == QUrl(QStringLiteral("about:blank"))) << address;
        sheet.findChild<QPushButton*>(QStringLiteral("webSheetOpenExternal"))->click();
        sheet.close();
    }
    setAddressOpener({});
    EXPECT_TRUE(opened.empty()) << opened.front().toString().toStdString();
}

// A documentation entry of another link type opens its "link" in the web sheet when that is a web
// page over http or https with a host and no user name or password; anything else opens nothing.
TEST(KnowledgeWebAddress, TheLinkOpensWhenItIsAWebPage)
{
    struct Case {
        const char* name;
        DesktopCore::AnyValue::Map data;
        const char* expected;
    };
    using DesktopCore::AnyValue;
    const std::vector<Case> cases{
        {"https", {{"link", AnyValue("https://rooster.test/week")}}, "https://rooster.test/week"},
        {"plain http", {{"link", AnyValue("http://rooster.test")}}, "http://rooster.test"},
        {"spaces and a line break around it", {{"link", AnyValue(" https://rooster.test\n")}}, "https://rooster.test"},
        {"a user name and password", {{"link", AnyValue("https://ik:geheim@rooster.test")}}, ""},
        {"another scheme", {{"link", AnyValue("ftp://rooster.test")}}, ""},
        {"no host", {{"link", AnyValue("https:///week")}}, ""},
        {"a path of the web application", {{"link", AnyValue("/auth/home")}}, ""},
        {"not a text", {{"link", AnyValue(std::int64_t{3})}}, ""},
        {"an address under another name", {{"url", AnyValue("https://rooster.test")}}, ""},
    };
    for (const auto& c : cases) {
        KnowledgeEntry entry;
        entry.data = c.data;
        const auto address = webAddress(entry);
        EXPECT_EQ(address ? address->toString().toStdString() : std::string(), c.expected) << c.name;
    }
}

// Every screen that opens a video chooses its source by this one rule: the YouTube id first, then
// the media file for the language (else the Dutch one), then the record's web link.
TEST(VideoSource, TheYouTubeIdThenTheMediaFileThenTheLinkElseNone)
{
    using DesktopCore::AnyValue;
    const auto files = [](std::initializer_list<std::pair<const char*, std::vector<const char*>>> byLanguage) {
        AnyValue::Map map;
        for (const auto& [language, ids] : byLanguage) {
            AnyValue::Array list;
            for (const auto* id : ids) list.push_back(AnyValue(AnyValue::Map{{"id", AnyValue(id)}}));
            map[language] = AnyValue(list);
        }
        return AnyValue(map);
    };
    struct Case {
        const char* name;
        AnyValue::Map data;
        const char* language;
        VideoSource::Kind kind;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"an id beats the files", {{"youtubeId", AnyValue("dQw4w9WgXcQ")}, {"videoFiles", files({{"nl", {"f1"}}})}}, "nl",
         VideoSource::Kind::youtube, "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0"},
        {"an id it rejects is passed over", {{"youtubeId", AnyValue("abcde")}, {"videoFiles", files({{"nl", {"f1"}}})}}, "nl",
         VideoSource::Kind::mediaFile, "f1"},
        {"German without its own file plays the Dutch", {{"videoFiles", files({{"nl", {"nl1"}}})}}, "de", VideoSource::Kind::mediaFile, "nl1"},
        {"an empty German list plays the Dutch", {{"videoFiles", files({{"de", {}}, {"nl", {"nl1"}}})}}, "de-DE",
         VideoSource::Kind::mediaFile, "nl1"},
        {"the language's own file, the first of several", {{"videoFiles", files({{"de", {"de1", "de2"}}, {"nl", {"nl1"}}})}}, "de",
         VideoSource::Kind::mediaFile, "de1"},
        {"a link with spaces around it", {{"link", AnyValue("  https://video.test/les  ")}}, "nl", VideoSource::Kind::webPage,
         "https://video.test/les"},
        {"a plain http link", {{"link", AnyValue("http://video.test/les")}}, "nl", VideoSource::Kind::webPage, "http://video.test/les"},
        {"an ftp link", {{"link", AnyValue("ftp://video.test/les")}}, "nl", VideoSource::Kind::none, ""},
        {"a mailto link", {{"link", AnyValue("mailto:a@b.test")}}, "nl", VideoSource::Kind::none, ""},
        {"a link with a user name", {{"link", AnyValue("https://ik@video.test/les")}}, "nl", VideoSource::Kind::none, ""},
        {"a link without a host", {{"link", AnyValue("https:///les")}}, "nl", VideoSource::Kind::none, ""},
        {"nothing at all", {}, "nl", VideoSource::Kind::none, ""},
    };
    for (const auto& c : cases) {
        const NativeContentItem item{"v", "default", NativeContentItem::Kind::video, c.data, c.language};
        const auto source = videoSourceOf(item, c.language);
        EXPECT_EQ(source.kind, c.kind) << c.name;
        const auto shown = source.kind == VideoSource::Kind::mediaFile ? source.reference : source.address.toString().toStdString();
        EXPECT_EQ(shown, c.expected) << c.name;
    }
}

// The video of a documentation entry is a document of "videos": the one its "videoReference" names,
// else the one with the entry's own id. The sheet plays what that document holds.
TEST_F(KnowledgeWindow, AVideoEntryPlaysTheVideoDocumentItNames)
{
    using DesktopCore::AnyValue;
    auto& hub = openHub();
    auto clip = backend().local->firestore()->document("videos/gedeelde-clip");
    ASSERT_TRUE(clip.set(AnyValue::Map{{"beschrijving", AnyValue("Uit de videocollectie")}}));
    const std::shared_ptr<void> removal(nullptr, [&clip](void*) { (void)clip.remove(); });
    const auto opened = [&](const AnyValue::Map& data, const char* ownID) -> VideoSheet* {
        KnowledgeEntry video;
        video.key = std::string("platform:") + ownID;
        video.kind = KnowledgeEntry::Kind::documentation;
        video.title = "Een video";
        video.data = data;
        video.data["linkType"] = AnyValue("video");
        // The record's own description and source are not the video's.
        video.content = NativeContentItem{ownID, "default", NativeContentItem::Kind::knowledge,
                                          {{"beschrijving", AnyValue("Van de kaart")}, {"youtubeId", AnyValue("dQw4w9WgXcQ")}}, "nl"};
        // The sheet of the case before is closed first: asking again for the video it shows would keep it.
        const QPointer<QDialog> before = hub.sheetDialog();
        if (before) before->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        hub.open(video);
        // The sheet stands at once, its progress in the video area while the document is read.
        auto* atOnce = qobject_cast<VideoSheet*>(hub.sheetDialog());
        EXPECT_TRUE(atOnce && hub.sheetDialog() != before) << ownID << ": the sheet opens before its document is read";
        if (atOnce) {
            EXPECT_TRUE(atOnce->reading()) << ownID;
            EXPECT_TRUE(atOnce->progress()->isVisible()) << ownID;
            EXPECT_EQ(atOnce->windowTitle(), QStringLiteral("Een video"));
        }
        if (!spinUntil([&] { return readVideo(hub.sheetDialog()) && hub.sheetDialog() != before; })) return nullptr;
        return qobject_cast<VideoSheet*>(hub.sheetDialog());
    };
    struct Case {
        const char* name;
        AnyValue::Map data;
        const char* ownID;
        const char* description;
    };
    const std::vector<Case> cases{
        {"the reference wins over the own id",
         {{"videoReference", AnyValue(DesktopCore::DocumentReference{"(default)", "videos/gedeelde-clip"})}}, "elders", "Uit de videocollectie"},
        {"without a reference the own id", {}, "gedeelde-clip", "Uit de videocollectie"},
        {"a document that does not exist", {}, "bestaat-niet", nullptr},
        {"an id that names a path elsewhere", {}, "../documentatie/video-01", nullptr},
    };
    for (const auto& c : cases) {
        auto* sheet = opened(c.data, c.ownID);
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(sheet->webView(), nullptr) << c.name << ": the record's own YouTube id is not played";
        if (c.description) {
            ASSERT_NE(sheet->description(), nullptr) << c.name;
            EXPECT_EQ(sheet->description()->source(), QString::fromUtf8(c.description)) << c.name;
            EXPECT_EQ(sheet->error(), text("DOCUMENTATIE.ERROR_OCCURRED")) << c.name << ": the document has no source";
        } else {
            EXPECT_EQ(sheet->description(), nullptr) << c.name;
            EXPECT_EQ(sheet->error(), text("DOCUMENTATIE.ERROR_OCCURRED")) << c.name;
        }
    }

    // A second opening while the first document is read: only the newest shows its sheet.
    const QPointer<QDialog> last = hub.sheetDialog();
    last->close();
    ASSERT_TRUE(spinUntil([&] { return last.isNull(); }));
    KnowledgeEntry first;
    first.kind = KnowledgeEntry::Kind::documentation;
    first.title = "Eerste";
    first.data = {{"linkType", AnyValue("video")}};
    first.content = NativeContentItem{"gedeelde-clip", "default", NativeContentItem::Kind::knowledge, {}, "nl"};
    // Another video: a sheet of the same video stays as it is shown.
    auto other = backend().local->firestore()->document("videos/tweede-clip");
    ASSERT_TRUE(other.set(AnyValue::Map{{"beschrijving", AnyValue("De tweede")}}));
    const std::shared_ptr<void> otherRemoval(nullptr, [&other](void*) { (void)other.remove(); });
    auto second = first;
    second.title = "Tweede";
    second.content->sourceID = "tweede-clip";
    hub.open(first);
    hub.open(second);
    ASSERT_TRUE(spinUntil([&] { return readVideo(hub.sheetDialog()) != nullptr; }));
    TestSupport::settle();
    EXPECT_EQ(hub.sheetDialog()->windowTitle(), QStringLiteral("Tweede"));
    EXPECT_EQ(hub.findChildren<VideoSheet*>().size(), 1U);
    hub.sheetDialog()->close();
}

TEST_F(KnowledgeWindow, AVideoWithoutASourceShowsTheErrorInItsAreaAndItsDescription)
{
    auto& hub = openHub();
    auto document = backend().local->firestore()->document("videos/geen-bron");
    ASSERT_TRUE(document.set(DesktopCore::AnyValue::Map{{"beschrijving", DesktopCore::AnyValue("Een **vette** beschrijving")}}));
    const std::shared_ptr<void> removal(nullptr, [&document](void*) { (void)document.remove(); });
    KnowledgeEntry video;
    video.key = "platform:geen-bron";
    video.kind = KnowledgeEntry::Kind::documentation;
    video.title = "Geen bron";
    video.data = {{"linkType", DesktopCore::AnyValue("video")}};
    video.content = NativeContentItem{"geen-bron", "default", NativeContentItem::Kind::knowledge, {}, "nl"};
    hub.open(video);
    ASSERT_TRUE(spinUntil([&] { return readVideo(hub.sheetDialog()) != nullptr; })) << "a video without a source still opens its sheet";
    auto* sheet = qobject_cast<VideoSheet*>(hub.sheetDialog());
    EXPECT_EQ(sheet->error(), text("DOCUMENTATIE.ERROR_OCCURRED"));
    // The description is Markdown, rendered: its marks do not show.
    ASSERT_NE(sheet->description(), nullptr);
    EXPECT_EQ(sheet->description()->source(), QStringLiteral("Een **vette** beschrijving"));
    EXPECT_EQ(renderedText(*sheet->description()), QStringLiteral("Een vette beschrijving"));
    EXPECT_EQ(sheet->closeButton()->text(), text("COMMON.CLOSE"));
    EXPECT_LT(sheet->closeButton()->mapTo(sheet, QPoint()).y(), sheet->videoArea()->mapTo(sheet, QPoint()).y()) << "Close stands in the header";
    const auto image = grab(*sheet, "knowledge-video-without-source.png");
    const auto areaSize = sheet->videoArea()->size();
    EXPECT_LE(std::abs(areaSize.width() * 9 - areaSize.height() * 16), 16) << "the video area keeps 16:9";
    // The error is white on the black video area.
    auto* error = widgetWithText<QLabel>(*sheet, text("DOCUMENTATIE.ERROR_OCCURRED"));
    ASSERT_NE(error, nullptr);
    const QRect area(error->mapTo(sheet, QPoint(0, 0)), error->size());
    const auto white = TestSupport::countPixels(image, area, [](const QColor& colour) { return colour.lightness() > 200; });
    const auto black = TestSupport::countPixels(image, area, [](const QColor& colour) { return colour.lightness() < 40; });
    EXPECT_GT(white, 20);
    EXPECT_GT(black, white);
    sheet->close();
}

TEST_F(KnowledgeWindow, AVideoWithoutAPlayerPagePlaysItsMediaFileAndPausesOnClose)
{
    TestSupport::TemporaryFolder folder;
    const auto clip = folder.path() / "clip.webm";
    const auto made = QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                                                   QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                                   QStringLiteral("testsrc=size=320x180:rate=25"), QStringLiteral("-t"),
                                                                   QStringLiteral("4"), QStringLiteral("-c:v"), QStringLiteral("libvpx"), QStringLiteral("-b:v"), QStringLiteral("500k"),
                                                                   QString::fromStdString(clip.string())});
    if (made != 0) GTEST_SKIP() << "no ffmpeg to make a clip";
    auto& hub = openHub();

    // The record names its file per language; the Dutch one stands in for a language without one.
    KnowledgeEntry video;
    video.key = "platform:clip";
    video.kind = KnowledgeEntry::Kind::documentation;
    video.title = "Een eigen clip";
    video.data = {{"linkType", DesktopCore::AnyValue("video")}};
    const DesktopCore::AnyValue::Map files{{"nl", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{
                                                      DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"id", DesktopCore::AnyValue("clip1")}})})}};
    auto document = backend().local->firestore()->document("videos/clip");
    ASSERT_TRUE(document.set(DesktopCore::AnyValue::Map{{"videoFiles", DesktopCore::AnyValue(files)}, {"beschrijving", DesktopCore::AnyValue("Een testbeeld")}}));
    const std::shared_ptr<void> removal(nullptr, [&document](void*) { (void)document.remove(); });
    video.content = NativeContentItem{"clip", "default", NativeContentItem::Kind::knowledge, {}, "nl"};
    const auto openedSheet = [&]() -> VideoSheet* {
        // The sheet of the case before is closed first: asking again for the video it shows would keep it.
        const QPointer<QDialog> before = hub.sheetDialog();
        if (before) before->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        hub.open(video);
        if (!spinUntil([&] { return readVideo(hub.sheetDialog()) && hub.sheetDialog() != before; })) return nullptr;
        return qobject_cast<VideoSheet*>(hub.sheetDialog());
    };
    ContentMediaServices services;
    services.currentUser = [] { return std::optional(ContentMediaServices::User{"teacher", std::nullopt}); };
    services.fileRecord = [](const std::string& path) -> std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError> {
        if (path != "bestanden/clip1") return std::optional<DesktopCore::AnyValue::Map>();
        return DesktopCore::AnyValue::Map{{"file", DesktopCore::AnyValue("clip.webm")}, {"storagePath", DesktopCore::AnyValue("openbaar")}};
    };
    // The address is held back until the progress has been seen, so it cannot come first.
    std::promise<void> release;
    const auto released = release.get_future().share();
    const std::shared_ptr<void> releasing(nullptr, [&release](void*) {
        try {
            release.set_value();
        } catch (const std::future_error&) {
        }
    });
    services.storageAddress = [&clip, released](const std::string& object) -> std::expected<std::string, CloudBackend::BackendError> {
        released.wait();
        EXPECT_EQ(object, "openbaar/clip.webm");
        return QUrl::fromLocalFile(QString::fromStdString(clip.string())).toString().toStdString();
    };
    hub.setMedia(std::make_shared<NativeContentMedia>("demo", services));
    auto* sheet = openedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->progress()->isVisibleTo(sheet)) << "the progress while the file's address is resolved";
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !sheet->error().isEmpty() || sheet->player()->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_FALSE(sheet->progress()->isVisibleTo(sheet));
    if (!sheet->player()->isAvailable() || !sheet->error().isEmpty())
        GTEST_SKIP() << "no media back end plays here: " << sheet->error().toStdString();
    // The clock runs: the clip really plays. (VP8 in WebM decodes with the stock back end's plugins.)
    ASSERT_TRUE(spinUntil([&] { return sheet->player()->duration() > 0 && sheet->player()->position() > 300; }));
    EXPECT_NEAR(static_cast<double>(sheet->player()->duration()), 4000.0, 200.0);
    const auto image = grab(*sheet, "knowledge-video-sheet.png");
    ASSERT_NE(sheet->description(), nullptr);
    EXPECT_EQ(sheet->description()->source(), QStringLiteral("Een testbeeld"));
    EXPECT_GT(TestSupport::inkPixels(image, sheet->rect()), 1500);
    sheet->close();
    EXPECT_EQ(sheet->player()->playbackState(), QMediaPlayer::PausedState) << "closing pauses the clip";

    // A reference the resolver refuses shows its failure instead of a picture.
    hub.setMedia(std::make_shared<NativeContentMedia>("demo", ContentMediaServices{}));
    auto* refused = openedSheet();
    ASSERT_NE(refused, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !refused->error().isEmpty(); }));
    EXPECT_EQ(refused->error(), QString::fromStdString(localizedDescription(FileFailure::unavailable)));
    refused->close();

    // A backend that refuses the document shows the friendly text of a refusal, not the general one.
    const CloudBackend::BackendError denied(CloudBackend::Service::functions, CloudBackend::StatusCode::permissionDenied, "not shared");
    ContentMediaServices refusing;
    refusing.currentUser = [] { return std::optional(ContentMediaServices::User{"teacher", std::nullopt}); };
    refusing.fileRecord = [](const std::string&) -> std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError> {
        return std::optional<DesktopCore::AnyValue::Map>();
    };
    refusing.contentMedia = [denied](const DesktopCore::AnyValue::Map&) -> std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> {
        return std::unexpected(denied);
    };
    hub.setMedia(std::make_shared<NativeContentMedia>("demo", refusing));
    auto* denial = openedSheet();
    ASSERT_NE(denial, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !denial->error().isEmpty(); }));
    EXPECT_EQ(denial->error(), text("ASSISTANTS.OWNERSHIP.ERROR"));
    EXPECT_NE(denial->error(), text("DOCUMENTATIE.ERROR_OCCURRED"));
    denial->close();
}

TEST_F(KnowledgeWindow, InArabicTheHubIsMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& hub = openHub();
    const auto image = grab(*window, "knowledge-ar.png");
    const auto sidebarX = hub.sidebar()->mapTo(&hub, QPoint()).x();
    ASSERT_NE(hub.mediaPage(), nullptr) << "the hub opens on the new videos";
    const auto rowsX = hub.mediaPage()->mapTo(&hub, QPoint()).x();
    EXPECT_GT(sidebarX, rowsX) << "the views stand on the right";
    EXPECT_FALSE(hub.sidebar()->findItems(text("KENNISBANK.VIEWS.NOTITIES"), Qt::MatchStartsWith).isEmpty());
    const auto heading = hub.findChild<QLabel*>(QStringLiteral("knowledgeHeading"));
    ASSERT_NE(heading, nullptr);
    const QRect area(heading->mapTo(window.get(), QPoint()), heading->size());
    EXPECT_GT(TestSupport::inkCentre(image, area), area.center().x()) << "the heading starts on the right";

    // The news cards mirror too: the first card's picture, leading, stands on the right.
    hub.showView(KnowledgeView::news);
    TestSupport::settle();
    ASSERT_NE(hub.newsPage(), nullptr);
    const auto cards = hub.newsPage()->widget()->findChildren<NewsCard*>();
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_GT(cards.front()->picture()->geometry().center().x(), cards.front()->width() / 2);
    grab(*window, "knowledge-news-ar.png");

    // A video whose document has no source says so in its area, Close in the header on the left.
    auto clip = backend().local->firestore()->document("videos/geen-bron-ar");
    ASSERT_TRUE(clip.set(DesktopCore::AnyValue::Map{{"beschrijving", DesktopCore::AnyValue("Zonder bron")}}));
    const std::shared_ptr<void> removal(nullptr, [&clip](void*) { (void)clip.remove(); });
    KnowledgeEntry video;
    video.kind = KnowledgeEntry::Kind::documentation;
    video.title = "Geen bron";
    video.data = {{"linkType", DesktopCore::AnyValue("video")}};
    video.content = NativeContentItem{"geen-bron-ar", "default", NativeContentItem::Kind::knowledge, {}, "ar"};
    hub.open(video);
    ASSERT_TRUE(spinUntil([&] { return readVideo(hub.sheetDialog()) != nullptr; }));
    auto* sheet = qobject_cast<VideoSheet*>(hub.sheetDialog());
    EXPECT_EQ(sheet->error(), text("DOCUMENTATIE.ERROR_OCCURRED"));
    const auto shot = grab(*sheet, "knowledge-video-without-source-ar.png");
    EXPECT_LT(sheet->closeButton()->geometry().center().x(), sheet->width() / 2) << "Close stands at the left";
    const QRect header(QPoint(0, 0), QSize(sheet->width(), sheet->videoArea()->mapTo(sheet, QPoint()).y()));
    EXPECT_GT(TestSupport::inkCentre(shot, header.adjusted(sheet->closeButton()->geometry().right() + 1, 0, 0, 0)), sheet->width() / 2)
        << "the title starts at the right";
    sheet->close();
}

} // namespace
} // namespace Korvane
