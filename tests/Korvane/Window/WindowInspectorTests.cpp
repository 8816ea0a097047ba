// The window's inspector without a window around it: the column beside the chat, the browser made
// on first use, the browser's own request to be seen, and a run's page for the chat on screen only.

#include "Korvane/Window/WindowInspector.h"

#include "Korvane/Browser/BrowserPanelController.h"
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Inspector/BrowserPanel.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/InspectorResizeHandle.h"
#include "Korvane/Inspector/RunningTasksMenu.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/ChangesPanelHost.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "support/FakeOllamaServer.h"
#include "support/TemporaryFolder.h"
#include "support/WebEngineSanitizer.h"
#include "support/WidgetApplication.h"

#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsCommands/StaticServer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <atomic>
#include <set>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace Korvane {
namespace {

// Gives the L10n of these tests a platform that prefers Dutch and does nothing else: applying a
// language or asking for a restart has no effect, so no test touches the machine's settings or
// waits on a prompt.
class NoPlatform final : public LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override { return {"nl"}; }
    void apply(std::string_view, bool) override {}
    void promptRestart(const RestartPromptTexts&) override {}
};

// The inspector's slide in or out has ended and the page has laid the column out.
bool slid(InspectorColumn& column)
{
    // qWaitFor runs the event loop until the slide has stopped or its timeout passes. On a timeout
    // the result is false, which is why callers wrap this in ASSERT_TRUE.
    const bool ended = QTest::qWaitFor([&] { return column.slide()->state() == QAbstractAnimation::Stopped; });
    // The last step of the slide leaves its layout request in the event queue. Without this turn a
    // caller could still read the width from before it.
    QApplication::processEvents();
    return ended;
}

// Gives each test a fresh folder, defaults file and workspace for user u1 in tenant t1, while the
// web profile is shared by the suite. An inspector holds plain pointers to the workspace and l10n;
// made as a local of the test body, it is gone before the fixture's members are.
class WindowInspectorTests : public ::testing::Test {
protected:
    // Runs once, after main has made the application object the web engine needs. A profile made
    // without a storage name is off the record, so browsing in these tests stores no site data.
    static void SetUpTestSuite() { profile = new QWebEngineProfile(); }

    WindowInspectorTests()
    {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "t1";
        environment.defaults = defaults;
        workspace = std::make_unique<WorkspaceModel>(std::move(environment));
    }

    // The runtime is null here, so a test that needs one builds its own inspector. The cloudModels
    // callback reads allowedCloud when it is called, not when the inspector is made, so a test may
    // fill the list afterwards.
    std::unique_ptr<WindowInspector> makeInspector()
    {
        return std::make_unique<WindowInspector>(WindowInspector::Inputs{.workspace = workspace.get(),
                                                                         .l10n = &l10n,
                                                                         .runtime = nullptr,
                                                                         .account = {"u1", "t1", "production"},
                                                                         .defaults = defaults,
                                                                         .browserProfile = profile,
                                                                         .cloudModels = [this] { return allowedCloud; }});
    }

    // Looks in the defaults directly, past the workspace's memory. That is how a test tells a
    // choice that was stored from a state that is merely held while the program runs.
    bool storedInspectorKey() const
    {
        return defaults->value(workspace->inspectorKey("c1")).has_value();
    }

    static inline QWebEngineProfile* profile = nullptr;
    // What the tenant's model settings and the user's claims leave of the catalogue.
    std::vector<DesktopModel> allowedCloud;
    // Must stay above defaults, which opens its file in this folder, and defaults above l10n,
    // which reads it. Members are destroyed in reverse, so the workspace goes before the folder
    // does.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    // The texts come from the catalogues in the resource folder, so tests compare with
    // l10n.text(key) and not with literal sentences that would break when a translation changes.
    L10n l10n{std::make_shared<TranslationLanguage>(
        defaults, std::make_shared<NoPlatform>(),
        std::make_shared<TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    std::unique_ptr<WorkspaceModel> workspace;
};

// Follows one column per case from closed to open, through a change of panel and another chat's
// change, and back to closed. The model is the single thing the test changes after setChat; the
// column has to follow it by itself.
TEST_F(WindowInspectorTests, TheColumnShowsWhileTheChatsInspectorIsOpenAtTheWidthThePageAllows)
{
    struct Case {
        const char* name;
        std::optional<DesktopCore::JSONValue> stored;
        int pageWidth;
        int inspectorWidth;
    };
    // A stored number of at least 320 is the wish and anything else gives 520. The page then
    // limits it to its own width less 380 and 1, but not below 320. At 1000 the wish of 900
    // becomes 1000 - 380 - 1 = 619; at 600 the limit would be 219, so 320 holds and the chat
    // column gives way.
    const Case cases[] = {
        {"nothing stored: the standard width", std::nullopt, 1400, 520},
        {"a dragged width", DesktopCore::JSONValue(640.0), 1400, 640},
        {"the chat column keeps 380 and the handle 1", DesktopCore::JSONValue(900.0), 1000, 619},
        {"a narrow page: the least width", DesktopCore::JSONValue(640.0), 600, 320},
        {"no number: the standard width", DesktopCore::JSONValue("breed"), 1400, 520},
        {"below the least width: the standard width", DesktopCore::JSONValue(40.0), 1400, 520},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one defaults file, so the key has to be set or removed each time.
        // Otherwise the width of the case before would decide this one.
        if (test.stored) (void)defaults->set(InspectorColumn::widthKey, *test.stored);
        else (void)defaults->remove(InspectorColumn::widthKey);
        // Declared before the page on purpose. The page owns the column and through it the view,
        // and both refer to the model, so the page has to be destroyed first.
        InspectorModel model;
        QWidget page;
        page.resize(test.pageWidth, 600);
        auto* layout = new QHBoxLayout(&page);
        layout->addStretch(1);
        // Counts how often the column asks for a view. Changing the panel, another chat's state
        // and closing must not ask again, so one whole pass ends at 1.
        int views = 0;
        // The column is a child of the page and goes with it. The factory gives each view the
        // parent the column passes in, so the test deletes neither.
        auto* column = new InspectorColumn(
            model,
            [&](const std::string& chatId, const std::optional<std::string>& folder, QWidget* parent) {
                ++views;
                return new InspectorView(model, chatId, folder, l10n, nullptr, {}, parent);
            },
            defaults, &page);
        layout->addWidget(column);
        page.show();
        column->setChat("c1", std::nullopt);
        EXPECT_FALSE(column->isVisible()) << "a chat never opened keeps its inspector closed";
        model.setInspector("c1", {InspectorPanel::progress, true});
        ASSERT_TRUE(column->isVisible());
        ASSERT_TRUE(slid(*column));
        EXPECT_EQ(column->width() - 1, test.inspectorWidth) << "the handle takes one pixel of the page";
        EXPECT_EQ(column->view()->shownPanel(), InspectorPanel::progress);
        model.setInspector("c1", {InspectorPanel::files, true});
        EXPECT_EQ(column->view()->shownPanel(), InspectorPanel::files) << "the open view follows the panel";
        model.setInspector("c2", {InspectorPanel::browser, false});
        EXPECT_TRUE(column->isVisible()) << "another chat's state leaves this one alone";
        model.setInspector("c1", {InspectorPanel::files, false});
        // The view is let go when the slide out has ended, not when it starts. Without this wait
        // the column would still be visible and its view still there.
        ASSERT_TRUE(slid(*column));
        EXPECT_FALSE(column->isVisible());
        EXPECT_EQ(column->view(), nullptr);
        column->setChat(std::nullopt, std::nullopt);
        EXPECT_FALSE(column->isVisible());
        EXPECT_EQ(views, 1);
    }

    // A drag of the handle is kept for the next launch.
    (void)defaults->remove(InspectorColumn::widthKey);
    // Outside the loop there is no page, so model and column live on the test's stack. The column
    // comes second and is therefore destroyed before the model it listens to.
    InspectorModel model;
    model.setInspector("c1", {InspectorPanel::changes, true});
    InspectorColumn column(model, [&](const auto& chatId, const auto& folder, QWidget* parent) {
        return new InspectorView(model, chatId, folder, l10n, nullptr, {}, parent);
    }, defaults);
    // No page tells this column how wide it may be, so the test does, before a chat is set. At
    // 1400 the limit is 1400 - 381 = 1019, which leaves room for the drag below.
    column.setPageWidth(1400);
    column.setChat("c1", std::nullopt);
    // The distance is negative because the handle moves towards the chat, and that widens the
    // inspector: 520 + 100 = 620. The store is read after endDrag, and it holds the inspector's
    // width without the handle's pixel.
    column.handle()->dragChanged(-100);
    column.handle()->endDrag();
    EXPECT_EQ(defaults->value(InspectorColumn::widthKey), DesktopCore::JSONValue(620.0));
    EXPECT_EQ(column.width() - 1, 620);
}

// Opening moves the inspector in from the trailing edge and closing moves it back out: halfway the
// column is half as wide and shows the leading half of the whole view, unsqueezed.
TEST_F(WindowInspectorTests, TheInspectorMovesInFromTheTrailingEdgeAndBackOut)
{
    struct Case {
        const char* name;
        Qt::LayoutDirection direction;
    };
    const Case cases[] = {{"left to right: in from the right", Qt::LeftToRight}, {"mirrored: in from the left", Qt::RightToLeft}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        (void)defaults->remove(InspectorColumn::widthKey);
        InspectorModel model;
        QWidget page;
        page.setLayoutDirection(test.direction);
        page.resize(1200, 400);
        auto* layout = new QHBoxLayout(&page);
        // Without margins and spacing, and with a plain widget taking the rest, the column's place
        // is exact to the pixel. The comparisons of edges and pictures below depend on that.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new QWidget(&page), 1);
        auto* column = new InspectorColumn(
            model, [&](const auto& chatId, const auto& folder, QWidget* parent) {
                return new InspectorView(model, chatId, folder, l10n, nullptr, {}, parent);
            }, defaults, &page);
        layout->addWidget(column);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // The chat is set while its inspector is still closed. Opening it afterwards slides;
        // setting a chat whose inspector is already open would show it whole at once, as the end
        // of this test checks.
        column->setChat("c1", std::nullopt);
        const bool mirrored = test.direction == Qt::RightToLeft;
        // The view's edge next to the chat, in page coordinates, and whether the column cuts it at its far side.
        const auto leadingEdge = [&] {
            // Asks the column for its view each time, because there is none while the inspector is
            // closed. In a mirrored page the leading edge is the view's right side, and the point
            // at its full width lies one pixel past its last one.
            auto* view = column->view();
            return mirrored ? view->mapTo(&page, QPoint(view->width(), 0)).x() : view->mapTo(&page, QPoint()).x();
        };
        // Pausing stops the clock, so the picture stays at the chosen time however slow the
        // machine is. Setting the time still moves a paused animation, and the event turn lays the
        // page out at that width.
        const auto atSlide = [&](int milliseconds) {
            column->slide()->pause();
            column->slide()->setCurrentTime(milliseconds);
            QApplication::processEvents();
        };

        model.setInspector("c1", {InspectorPanel::progress, true});
        ASSERT_NE(column->view(), nullptr);
        ASSERT_EQ(column->slide()->state(), QAbstractAnimation::Running) << "opening slides";
        // Kept because the column gives the slide another duration when it is turned back midway,
        // and that one is compared with this.
        const int whole = column->slide()->duration();
        atSlide(whole / 2);
        // Half of 520 is 260, and the handle's pixel is taken off first. The margin of 2 leaves
        // room for rounding.
        EXPECT_NEAR(column->width() - 1, 260, 2) << "halfway in";
        EXPECT_EQ(column->view()->width(), 520) << "the view keeps its width";
        const int divider = mirrored ? column->x() + column->width() - 1 : column->x();
        // Left to right the divider is the column's first pixel and the view starts one further
        // on. Mirrored, the point just past the view's last pixel is the divider itself, so
        // nothing is added.
        EXPECT_EQ(leadingEdge(), mirrored ? divider : divider + 1) << "the view starts at the divider";
        const QImage halfway = page.grab().toImage();
        // The picture is written to the temporary folder for a person to look at. Whether it could
        // be saved does not affect the test.
        halfway.save(QString::fromStdString((std::filesystem::temp_directory_path() /
                                             (std::string("inspector-slide-halfway") + (mirrored ? "-mirrored" : "") + ".png")).string()));
        // A paused animation does not reach the stopped state by itself, so without this the wait
        // below would run into its timeout.
        column->slide()->resume();
        ASSERT_TRUE(slid(*column));
        EXPECT_EQ(column->width(), 521);
        const int restingDivider = mirrored ? column->x() + column->width() - 1 : column->x();
        const QImage open = page.grab().toImage();
        // What shows halfway is the view's leading 200 pixels as they stand when open: moved, not squeezed.
        const auto strip = [&](const QImage& image, int edge) {
            // Both cuts leave the divider out: left to right they cover edge + 1 to edge + 200,
            // mirrored edge - 200 to edge - 1. The 200 pixels fit within the 260 that show
            // halfway, and the rows run from 40 to 339.
            return mirrored ? image.copy(edge - 200, 40, 200, 300) : image.copy(edge + 1, 40, 200, 300);
        };
        EXPECT_EQ(strip(halfway, divider), strip(open, restingDivider)) << "the same picture, moved";

        // Closing slides out; the divider goes at once, the view when the slide has ended.
        model.setInspector("c1", {InspectorPanel::progress, false});
        ASSERT_EQ(column->slide()->state(), QAbstractAnimation::Running) << "closing slides";
        EXPECT_FALSE(column->handle()->isVisible());
        atSlide(column->slide()->duration() / 2);
        EXPECT_NEAR(column->width() - 1, 260, 2) << "halfway out";
        ASSERT_NE(column->view(), nullptr);
        // Opened again midway: the same view turns back, for the share it had left.
        auto* view = column->view();
        // The pointer taken just above shows that the view was kept. A second view would lose what
        // the person had in the first, such as a scroll position.
        model.setInspector("c1", {InspectorPanel::progress, true});
        EXPECT_EQ(column->view(), view);
        // Half of the width is still showing, so half of the way is left and the slide gets half
        // of the full duration, give or take 2 milliseconds.
        EXPECT_NEAR(column->slide()->duration(), whole / 2, 2);
        ASSERT_TRUE(slid(*column));
        EXPECT_EQ(column->width(), 521);
        EXPECT_TRUE(column->handle()->isVisible());
        model.setInspector("c1", {InspectorPanel::progress, false});
        ASSERT_TRUE(slid(*column));
        EXPECT_FALSE(column->isVisible());
        EXPECT_EQ(column->view(), nullptr);

        // A page that opens on a chat whose inspector is open shows it whole at once.
        model.setInspector("c2", {InspectorPanel::files, true});
        column->setChat("c2", std::nullopt);
        EXPECT_EQ(column->slide()->state(), QAbstractAnimation::Stopped);
        QApplication::processEvents();
        EXPECT_EQ(column->width(), 521);
    }
}

// Measures the divider in pictures of the page and sends its events straight to the handle, since
// the offscreen platform has no pointer. Each direction goes through rest, hover, leave, drag and
// close in that order, so each step starts from the state the one before left.
TEST_F(WindowInspectorTests, TheDividerIsAOnePixelSeparatorLineThatHoverWidensToThreeInTheAccentColour)
{
    struct Case {
        const char* name;
        Qt::LayoutDirection direction;
        // The pointer's way that widens the inspector: towards the chat column.
        double widening;
    };
    const Case cases[] = {
        {"left to right: the inspector on the right", Qt::LeftToRight, -100},
        {"mirrored: the inspector on the left", Qt::RightToLeft, 100},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        (void)defaults->remove(InspectorColumn::widthKey);
        InspectorModel model;
        // Opened before the chat is set, so the column appears at its full width without a slide
        // and can be measured after one layout.
        model.setInspector("c1", {InspectorPanel::progress, true});
        QWidget page;
        page.setLayoutDirection(test.direction);
        page.resize(1200, 400);
        // The line at rest takes Mid and under the pointer Highlight, so the two get colours that
        // cannot be confused. The surroundings are white: 255 against 0x80, which is 128, differs
        // by 127 per channel, far more than the 12 that near allows.
        QPalette colours = page.palette();
        colours.setColor(QPalette::Mid, QColor(0x80, 0x80, 0x80));
        colours.setColor(QPalette::Highlight, QColor(0xd0, 0x20, 0x20));
        colours.setColor(QPalette::Window, Qt::white);
        colours.setColor(QPalette::Base, Qt::white);
        page.setPalette(colours);
        auto* layout = new QHBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* chat = new QWidget(&page);
        // A plain widget does not paint its background by default. Filling it gives the pixels on
        // the chat's side of the line the white of the palette.
        chat->setAutoFillBackground(true);
        layout->addWidget(chat, 1);
        auto* column = new InspectorColumn(
            model, [&](const auto& chatId, const auto& folder, QWidget* parent) {
                return new InspectorView(model, chatId, folder, l10n, nullptr, {}, parent);
            }, defaults, &page);
        layout->addWidget(column);
        page.show();
        column->setChat("c1", std::nullopt);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QApplication::processEvents();
        auto* handle = column->handle();
        ASSERT_TRUE(handle->isVisible());
        EXPECT_EQ(chat->width(), 1200 - 521) << "the chat column keeps all but the inspector and one pixel";
        // The line is the column's pixel next to the chat column.
        const int line = test.direction == Qt::LeftToRight ? column->x() : column->x() + column->width() - 1;
        // For a width of 12, QRect puts the centre 5 pixels from the left edge, so the hit area
        // runs from line - 5 to line + 6. The local x of 5 in the events below is therefore the
        // line itself.
        EXPECT_EQ(handle->geometry().center().x(), line) << "the hit area is centred on the line";
        EXPECT_EQ(handle->width(), 12);

        // The line's colour at a row of the page, across the line and two pixels either side.
        const auto rowAt = [&](int y) {
            // Takes a new picture at each call, so a row has to be read again after the state
            // changes. Index 2 is the line, 1 and 3 are its neighbours, 0 and 4 lie two pixels
            // out.
            const QImage image = page.grab().toImage();
            std::vector<QColor> row;
            for (int x = line - 2; x <= line + 2; ++x) row.push_back(image.pixelColor(x, y));
            return row;
        };
        const auto near = [](const QColor& a, const QColor& b) {
            // Each channel may differ by up to 11, so slight blending when the line is painted
            // does not fail the test.
            return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
        };
        const std::string suffix = test.direction == Qt::LeftToRight ? "" : "-mirrored";
        const auto save = [&](const std::string& name) {
            page.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / (name + suffix + ".png")).string()));
        };
        save("inspector-divider");
        auto row = rowAt(300);
        EXPECT_TRUE(near(row[2], QColor(0x80, 0x80, 0x80))) << row[2].name().toStdString();
        EXPECT_FALSE(near(row[1], QColor(0x80, 0x80, 0x80))) << "one pixel wide";
        EXPECT_FALSE(near(row[3], QColor(0x80, 0x80, 0x80))) << "one pixel wide";

        QEnterEvent enter(QPointF(5, 100), QPointF(5, 100), handle->mapToGlobal(QPointF(5, 100)));
        QApplication::sendEvent(handle, &enter);
        EXPECT_TRUE(handle->active());
        // The highlight grows in steps from 0 to 1. The picture and the row are taken after it has
        // arrived, since halfway the line has neither its full width nor its final colour.
        ASSERT_TRUE(QTest::qWaitFor([&] { return handle->highlight() == 1; }));
        save("inspector-divider-hover");
        row = rowAt(300);
        // Hover adds one pixel on each side of the line, hence the indices 1 to 3. The outer two,
        // 0 and 4, have to keep the colour of their surroundings.
        for (int at : {1, 2, 3}) EXPECT_TRUE(near(row[at], QColor(0xd0, 0x20, 0x20))) << at << " " << row[at].name().toStdString();
        EXPECT_FALSE(near(row[0], QColor(0xd0, 0x20, 0x20))) << "three pixels wide";
        EXPECT_FALSE(near(row[4], QColor(0xd0, 0x20, 0x20))) << "three pixels wide";

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(handle, &leave);
        ASSERT_TRUE(QTest::qWaitFor([&] { return handle->highlight() == 0; }));
        row = rowAt(300);
        EXPECT_TRUE(near(row[2], QColor(0x80, 0x80, 0x80))) << "back to the separator";
        EXPECT_FALSE(near(row[1], QColor(0xd0, 0x20, 0x20)));

        // A drag towards the chat column widens the inspector, and the line follows the column's edge.
        const QPointF from = handle->mapToGlobal(QPointF(5, 100));
        const QPointF to = from + QPointF(test.widening, 0);
        // Press, move and release carry the same local point, and the global one alone moves by
        // 100. The handle travels along with the column's edge, so a distance taken from local
        // points would shrink while dragging.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 100), from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 100), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        // The leave event came before the press, so no hover is left here. What keeps the handle
        // active is the drag, and the release ends it.
        EXPECT_TRUE(handle->active()) << "a drag keeps the highlight";
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 100), to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        EXPECT_FALSE(handle->active());
        // The pointer moves -100 in one direction and +100 in the other, and both widen the
        // inspector: 520 + 100 = 620 is stored. The column is 621 wide with the divider's pixel.
        EXPECT_EQ(defaults->value(InspectorColumn::widthKey), DesktopCore::JSONValue(620.0));
        QApplication::processEvents();
        EXPECT_EQ(column->width(), 621);
        const int moved = test.direction == Qt::LeftToRight ? column->x() : column->x() + column->width() - 1;
        EXPECT_EQ(handle->geometry().center().x(), moved);

        // Assistive technology skips the divider.
        auto* accessible = QAccessible::queryAccessibleInterface(handle);
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().invisible);
        EXPECT_EQ(accessible->role(), QAccessible::NoRole);

        // Closing the inspector takes the divider with it.
        model.setInspector("c1", {InspectorPanel::progress, false});
        EXPECT_FALSE(handle->isVisible());
    }
}

TEST_F(WindowInspectorTests, TheBrowsersRequestOpensItsTabForTheChatOnScreenWithoutStoringIt)
{
    auto inspector = makeInspector();
    EXPECT_FALSE(inspector->hasBrowser()) << "the web engine starts only when the browser is needed";
    auto* toolbar = inspector->makeToolbar(nullptr);
    // Made without a parent, the toolbar belongs to the caller. This owner is declared after the
    // inspector, so the toolbar is destroyed first.
    std::unique_ptr<QWidget> owned(toolbar);
    // The first call to browser() makes the browser, and the inspector attaches its requestShow
    // then. The rest of the test calls it, so the check that follows has to stop the test when it
    // is not set.
    auto& browser = inspector->browser();
    ASSERT_TRUE(browser.requestShow);

    // No chat on screen: nothing changes.
    browser.requestShow(QUrl("http://127.0.0.1:9/"));
    // A chat nobody touched has the default state, so equality with an empty InspectorState shows
    // that the request left no trace in the model.
    EXPECT_EQ(inspector->model().inspector("c1"), InspectorState{});
    // The chat the window shows is the workspace's destination, before the column has followed it.
    workspace->setDestination(Destination::chat("c2"));
    // The column still has no chat here, so the state can have reached c2 through the workspace's
    // destination alone.
    browser.requestShow(QUrl("http://127.0.0.1:9/"));
    EXPECT_EQ(workspace->inspector("c2"), (InspectorState{InspectorPanel::browser, true}));

    workspace->setDestination(Destination::chat("c1"));
    inspector->setChat("c1", std::nullopt);
    browser.requestShow(QUrl("http://127.0.0.1:9/"));
    EXPECT_EQ(inspector->model().inspector("c1"), (InspectorState{InspectorPanel::browser, true}));
    EXPECT_TRUE(toolbar->panelSwitch(InspectorPanel::browser)->isChecked());
    EXPECT_EQ(workspace->inspector("c1"), (InspectorState{InspectorPanel::browser, true}))
        << "held in the workspace's memory, where the menus read it";
    EXPECT_FALSE(storedInspectorKey());

    // The person's own choice replaces it, and is kept.
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::changes), Qt::LeftButton);
    EXPECT_EQ(inspector->model().inspector("c1"), (InspectorState{InspectorPanel::changes, true}));
    EXPECT_EQ(workspace->inspector("c1"), (InspectorState{InspectorPanel::changes, true}));
    EXPECT_TRUE(storedInspectorKey());
    // Clicking the shown panel's switch closes the inspector.
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::changes), Qt::LeftButton);
    // Closing changes just the open flag. The state still names the changes panel, so the model
    // knows which one was shown last.
    EXPECT_EQ(inspector->model().inspector("c1"), (InspectorState{InspectorPanel::changes, false}));
}

TEST_F(WindowInspectorTests, TheToolbarsPickerChoosesTheModelOfTheChatOnScreenAndSearchOpensThePalette)
{
    auto inspector = makeInspector();
    std::unique_ptr<QWidget> toolbar(inspector->makeToolbar(nullptr));
    toolbar->show();
    auto* picker = qobject_cast<ModelPicker*>(inspector->toolbar()->modelPicker());
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->isVisible()) << "no chat, no model picker";
    EXPECT_FALSE(inspector->toolbar()->panelSwitch(InspectorPanel::changes)->isVisible());

    workspace->setDestination(Destination::chat("c2"));
    inspector->setChat("c2", std::nullopt);
    EXPECT_TRUE(picker->isVisible());
    // It offers the cloud models the window allows, as the composer does, and no others.
    DesktopModel allowed;
    // The list is filled after the toolbar was made. The picker's menu does not learn of that by
    // itself, so rebuild() below makes it ask the callback again.
    allowed.identifier = "mistral-large";
    allowed.label = "Mistral Large";
    allowed.provider = "Mistral";
    allowedCloud = {allowed};
    picker->rebuild();
    QStringList offered;
    for (const auto* action : picker->modelMenu()->actions()) offered << action->text();
    EXPECT_TRUE(offered.contains(QStringLiteral("Mistral Large"))) << offered.join(" | ").toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("GPT-4.1"))) << "the catalogue's other models stay out";
    EXPECT_FALSE(inspector->toolbar()->workspaceLabel()->isVisible()) << "a chat without a folder has no label";
    // Emits the signal an entry of the menu would give. The workspace has no local models here, so
    // there is no entry for this one to click.
    Q_EMIT picker->chosen(DesktopModel::local("qwen3:8b"));
    ASSERT_TRUE(workspace->model("c2"));
    EXPECT_EQ(workspace->model("c2")->identifier, "qwen3:8b");
    // Chat c1 may have no model at all. An empty DesktopModel then takes its place, and its empty
    // identifier passes the comparison as well.
    EXPECT_NE(workspace->model("c1").value_or(DesktopModel{}).identifier, "qwen3:8b") << "only the chat on screen";
    EXPECT_TRUE(picker->text().contains(QStringLiteral("qwen3:8b"))) << picker->text().toStdString();

    // Found by its object name, since the toolbar is asked for no accessor here. Renaming the
    // button in the toolbar makes this return null and fails the check below.
    auto* search = inspector->toolbar()->findChild<QToolButton*>(QStringLiteral("searchButton"));
    ASSERT_NE(search, nullptr);
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_TRUE(workspace->showsCommandPalette());
}

// The toolbar's picker lists the workspace's local models, the ones its model choice resolves from,
// asks the workspace again each time its menu opens, and with no chat on screen keeps the choice for
// the next new chat.
TEST_F(WindowInspectorTests, TheToolbarsPickerReadsAndRefreshesTheWorkspacesLocalModels)
{
    TestSupport::FakeOllamaServer server;
    // The replies describe a server with a single model that can complete text. They are in place
    // before the workspace gets its client, so that an early request finds an answer too.
    server.script("api/version", TestSupport::FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    server.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b"}]})"));
    server.script("api/show", TestSupport::FakeOllamaReply::json(R"({"capabilities":["completion"]})"));
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.context.tenant.tenant = "t1";
    environment.defaults = defaults;
    environment.ollama = std::make_shared<DesktopAgent::OllamaClient>(server.baseURL());
    // Replaces the fixture's workspace with one that has an Ollama client. This has to come before
    // makeInspector, which takes the plain pointer; an inspector made earlier would point at the
    // one destroyed here.
    workspace = std::make_unique<WorkspaceModel>(std::move(environment));
    auto inspector = makeInspector();
    std::unique_ptr<QWidget> toolbar(inspector->makeToolbar(nullptr));
    toolbar->show();
    auto* picker = qobject_cast<ModelPicker*>(inspector->toolbar()->modelPicker());
    ASSERT_NE(picker, nullptr);
    // Reads the titles from the menu again at each call, because a refresh of the local models
    // changes its entries.
    const auto offered = [&] {
        QStringList titles;
        for (const auto* action : picker->modelMenu()->actions()) titles << action->text();
        return titles;
    };

    // Making the workspace or the toolbar may already have asked for the models. The test
    // therefore compares with the count at this moment and does not expect exactly one request.
    const auto asked = server.requests("api/tags").size();
    // Emitting the signal stands for opening the menu. A real popup would wait for input that
    // nobody gives here.
    Q_EMIT picker->modelMenu()->aboutToShow();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return workspace->localModels().size() == 1; }))
        << "opening the menu refreshes the workspace";
    EXPECT_GT(server.requests("api/tags").size(), asked);
    EXPECT_TRUE(workspace->ollamaConnected());
    EXPECT_TRUE(offered().contains(QString::fromStdString(workspace->localModels().front().label)))
        << offered().join(" | ").toStdString();

    // By now the list is filled, so the wait is on the number of requests and not on the models,
    // which would be satisfied at once by the first answer.
    const auto before = server.requests("api/tags").size();
    Q_EMIT picker->modelMenu()->aboutToShow();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return server.requests("api/tags").size() > before; }))
        << "every opening asks again";

    Q_EMIT picker->chosen(workspace->localModels().front());
    ASSERT_TRUE(workspace->model(std::nullopt));
    // No chat is the key for the next new chat. The id puts the source before the model's name, so
    // qwen3:8b becomes ollama:qwen3:8b.
    EXPECT_EQ(workspace->model(std::nullopt)->id(), "ollama:qwen3:8b") << "kept under the new chat's key";
}

// Records the prompts the workspace hands on, and accepts them.
class RecordingRuns final : public RunControl {
public:
    struct Sent {
        std::string chatId, text;
        std::optional<std::string> folder;
    };
    bool isBusy(const std::string& chatId) const override { return busy.contains(chatId); }
    void stop(const std::string&) override {}
    bool submitText(const std::string& chatId, const std::string& text, const DesktopModel&,
                    const std::optional<std::string>& folder, const std::vector<std::string>&) override
    {
        sent.push_back({chatId, text, folder});
        return true;
    }
    // Read anew at each isBusy, so a test can mark a chat busy for one send and free it for the
    // next.
    std::set<std::string> busy;
    // Filled by submitText alone. When the workspace turns a prompt down because the chat is busy,
    // nothing is added, and an unchanged count shows the refusal.
    std::vector<Sent> sent;
};

// Sends a review comment from the changes panel and checks what arrives at the other end, in
// RecordingRuns. That covers the way through the panel's model, the inspector and the workspace's
// submit, with the workspace's own rules for busy chats and folders.
TEST_F(WindowInspectorTests, ReviewFeedbackGoesThroughTheWorkspacesSubmitInTheChatsFolder)
{
    auto runs = std::make_shared<RecordingRuns>();
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.context.tenant.tenant = "t1";
    environment.defaults = defaults;
    environment.runs = runs;
    // Chat c1 has neither a project nor a folder of its own, so this root decides where its runs
    // work.
    environment.defaultRoot = [] { return std::optional<std::string>("/home/standaard"); };
    WorkspaceModel checked(std::move(environment));
    // submitText takes a model, so the chat gets one before any feedback is sent.
    checked.setModelChoice(DesktopModel::local("qwen3:8b"), "c1");
    RuntimeHost::Options options;
    // Keeps the runtime apart from the machine's own set-up: its data and HOME lie in the test's
    // folder, PATH is fixed and the login shell is not asked for another.
    options.dataDirectory = folder.path() / "runtime";
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
    options.readLoginShellPath = false;
    RuntimeHost runtime(std::move(options));
    // Takes plain pointers to the workspace and the runtime, so both are declared earlier and
    // outlive it. The page comes later, so its column is gone before the inspector is.
    WindowInspector inspector(WindowInspector::Inputs{.workspace = &checked,
                                                      .l10n = &l10n,
                                                      .runtime = &runtime,
                                                      .account = {"u1", "t1", "production"},
                                                      .defaults = defaults,
                                                      .browserProfile = profile});
    inspector.model().setInspector("c1", {InspectorPanel::changes, true});
    QWidget page;
    page.resize(1200, 400);
    auto* layout = new QHBoxLayout(&page);
    layout->addWidget(new QWidget(&page), 1);
    layout->addWidget(inspector.makeColumn(&page));
    page.show();
    // The chat screen's folder is not where the workspace runs a chat without a project or folder.
    inspector.setChat("c1", std::string("/elders"));
    ChangesPanelHost* host = nullptr;
    // The panel may appear some turns of the event loop after the chat is set. The search is
    // repeated until it succeeds, and the pointer it found stays in host.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (host = page.findChild<ChangesPanelHost*>()) != nullptr; }));
    ASSERT_NE(host->model(), nullptr);
    auto& review = *host->model();

    // The busy case has to come first. The recorded prompts add up over the cases, so the expected
    // counts are totals: 0 after the refusal and 1 after the send.
    const struct {
        const char* name;
        bool busy;
        const char* message;
        std::size_t sent;
    } cases[] = {
        {"a busy chat refuses", true, "DESKTOP_CHANGE_REVIEW.FEEDBACK_BUSY", 0},
        {"an idle chat takes it", false, "DESKTOP_CHANGE_REVIEW.FEEDBACK_SENT", 1},
    };
    for (const auto& c : cases) {
        runs->busy.clear();
        if (c.busy) runs->busy.insert("c1");
        review.addComment({"/a.txt", "L1", {"een"}, "Korter"});
        bool finished = false;
        // The outcome comes through the callback, possibly after this call has returned. The
        // message and the recorded prompts are therefore read once finished is set.
        review.sendFeedback([&] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; })) << c.name;
        EXPECT_EQ(review.message(), l10n.text(c.message)) << c.name;
        // Stops the test on a wrong count, because the checks after the loop read the first
        // element and an empty list has none.
        ASSERT_EQ(runs->sent.size(), c.sent) << c.name;
    }
    EXPECT_EQ(runs->sent.front().chatId, "c1");
    EXPECT_NE(runs->sent.front().text.find("Korter"), std::string::npos);
    // The workspace's default root wins from /elders, the folder that was given to setChat.
    EXPECT_EQ(runs->sent.front().folder, "/home/standaard");
}

// Red pixels in the top right quarter of the menu's symbol: its badge.
int badgePixels(const QToolButton& button)
{
    // In a 32 by 32 image the quarter is x 16 to 31 and y 0 to 15, 256 pixels in all. Demanding
    // nearly full opacity leaves out the soft edge of the badge, so the tests ask for more than 20
    // and not for an exact number.
    const QImage image = button.icon().pixmap(32, 32).toImage();
    int red = 0;
    for (int y = 0; y < image.height() / 2; ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > 200 && c.red() > 180 && c.green() < 100) ++red;
    return red;
}

// Drives the menu through the workspace's tracker and chat list alone and reads it back as
// entries, tooltip, symbol and badge. The steps build on each other: each one starts from the runs
// the one before left.
TEST_F(WindowInspectorTests, TheRunningTasksMenuListsTheTrackersRunsWithABadgeOfTheActiveOnes)
{
    auto inspector = makeInspector();
    std::unique_ptr<QWidget> toolbar(inspector->makeToolbar(nullptr));
    toolbar->show();
    auto* runs = inspector->toolbar()->runningTasksMenu();
    EXPECT_FALSE(runs->isVisible()) << "no runs, no menu";

    ChatSummary fractions;
    fractions.id = "a";
    fractions.titel = "Breuken";
    ChatSummary untitled;
    untitled.id = "b";
    // Chat b is listed without a title and chat c is not listed at all. Both must show the text
    // for an untitled chat.
    workspace->chats().setCloudChats({fractions, untitled});
    auto& tracker = workspace->tracker();
    using State = RunTracker::State;
    // The run of chat c is started first and then fails, so its place in the menu shows whether
    // the state or the order of starting decides.
    tracker.start("c", "m3", std::nullopt);
    tracker.start("a", "m1", std::nullopt);
    tracker.start("b", "m2", std::nullopt);
    tracker.update("c", "m3", State::error);
    ASSERT_TRUE(runs->isVisible());
    const auto status = [&](const char* state) { return l10n.text(std::string("DESKTOP_PROJECTS.RUNS.STATUS.") + state); };
    const auto untitledText = l10n.text("DESKTOP_PROJECTS.RUNS.UNTITLED");
    QStringList entries;
    for (const auto* action : runs->menu()->actions()) entries << action->text();
    // The failed run comes last although it started first: running entries go before it. A failure
    // counts as finished, so the tooltip below says 2 active and 1 finished.
    EXPECT_EQ(entries, (QStringList{QString::fromStdString("Breuken — " + status("running")),
                                    QString::fromStdString(untitledText + " — " + status("running")),
                                    QString::fromStdString(untitledText + " — " + status("error"))}));
    EXPECT_EQ(runs->toolTip().toStdString(), l10n.text("DESKTOP_PROJECTS.RUNS.TOOLTIP", {{"active", "2"}, {"finished", "1"}}));
    EXPECT_EQ(runs->property("symbol").toString(), "bell.badge");
    // A title that reaches the chat list after the run started names its entry from then on.
    untitled.titel = "Kommagetallen";
    workspace->chats().setCloudChats({fractions, untitled});
    EXPECT_EQ(runs->menu()->actions().at(1)->text().toStdString(), "Kommagetallen — " + status("running"));
    EXPECT_GT(badgePixels(*runs), 20) << "two active runs: a badge";
    const auto file = std::filesystem::path(::testing::TempDir()) / "running-tasks.png";
    EXPECT_TRUE(toolbar->grab().save(QString::fromStdString(file.string())));

    // Choosing a failed run opens its chat and lets it go; a running one stays.
    runs->menu()->actions().at(2)->trigger();
    // The failed run's entry is gone after this, which leaves a and b at indices 0 and 1. Opening
    // a below removes nothing, so the count stays at 2.
    EXPECT_EQ(workspace->destination(), Destination::chat("c"));
    runs->menu()->actions().at(0)->trigger();
    EXPECT_EQ(workspace->destination(), Destination::chat("a"));
    EXPECT_EQ(runs->menu()->actions().size(), 2);

    // Only finished runs: no badge, and the symbol of a finished one.
    workspace->setDestination(Destination{});
    // Chat a was opened just above, so the destination was cleared first. Neither run finishes in
    // the chat on screen, and both are still there to be counted as finished.
    tracker.update("a", "m1", State::done);
    tracker.update("b", "m2", State::done);
    EXPECT_EQ(badgePixels(*runs), 0);
    EXPECT_EQ(runs->toolTip().toStdString(), l10n.text("DESKTOP_PROJECTS.RUNS.TOOLTIP", {{"active", "0"}, {"finished", "2"}}));
    tracker.remove("a");
    tracker.remove("b");
    EXPECT_FALSE(runs->isVisible());
    // The earlier runs have been removed, so the symbol goes by what the tracker holds now and not
    // by runs that finished before. The badge returns because this run is active.
    tracker.start("d", "m4", std::nullopt);
    EXPECT_EQ(runs->property("symbol").toString(), "list.bullet.clipboard") << "no run has finished";
    EXPECT_GT(badgePixels(*runs), 20);
}

TEST_F(WindowInspectorTests, ARunsPageLoadsOnlyForTheChatOnScreen)
{
    // Has to come before the first use of the browser, since starting the web engine where it
    // cannot run would take the whole test program down and not just this test.
    if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
    TestSupport::TemporaryFolder site;
    KorvaneTests::writeFile(site.path() / "index.html", "<title>Kwis</title><p>Vraag 1</p>");
    auto server = ToolsCommands::StaticServer::start(site.path().string(), false, {});
    ASSERT_TRUE(server);
    auto inspector = makeInspector();
    QWidget page;
    page.resize(1200, 700);
    auto* layout = new QHBoxLayout(&page);
    layout->addStretch(1);
    // The column becomes a child of the page. The page is declared after the inspector, so it
    // takes the column with it before the inspector goes.
    layout->addWidget(inspector->makeColumn(&page));
    page.show();
    workspace->setDestination(Destination::chat("c1"));
    inspector->setChat("c1", std::nullopt);

    // The server is up and the address is good, so the one reason for not loading is the chat. No
    // browser is made, and the state of c2 stays untouched.
    inspector->openPage("c2", (*server)->url());
    EXPECT_FALSE(inspector->hasBrowser()) << "a chat that is not on screen loads nothing";
    EXPECT_EQ(inspector->model().inspector("c2"), InspectorState{});

    inspector->openPage("c1", (*server)->url());
    ASSERT_TRUE(inspector->hasBrowser());
    EXPECT_EQ(workspace->inspector("c1"), (InspectorState{InspectorPanel::browser, true}));
    ASSERT_TRUE(inspector->column()->isVisible());
    EXPECT_NE(inspector->column()->findChild<BrowserPanel*>(), nullptr);
    // The title is known once the page has loaded over HTTP, some turns of the event loop later.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return inspector->browser().title() == "Kwis"; }));

    // A finished document opens the files panel of its chat; the same document finished again
    // after another edit shows its new text.
    inspector->setChat("c1", site.path().string());
    KorvaneTests::writeFile(site.path() / "verslag.md", "Eerste versie");
    // The path starts with a slash but counts from the chat's folder, which was set to the site's
    // folder just before. The file read is verslag.md in there.
    inspector->showFile("c1", "/verslag.md");
    EXPECT_EQ(inspector->model().shownFile("c1"), "/verslag.md");
    EXPECT_EQ(workspace->shownFile("c1"), "/verslag.md") << "the workspace keeps each chat's shown file";
    EXPECT_EQ(workspace->inspector("c1"), (InspectorState{InspectorPanel::files, true}));
    const auto previewText = [&] {
        // Lets a new preview come into place before the search. With none on screen the function
        // gives a text that no file in this test contains, so a comparison fails with a readable
        // message.
        QApplication::processEvents();
        // A replaced preview may wait for its deletion: the one on screen counts.
        for (auto* text : inspector->column()->findChildren<QPlainTextEdit*>())
            if (text->isVisibleTo(inspector->column())) return text->toPlainText().toStdString();
        return std::string("<no preview>");
    };
    EXPECT_EQ(previewText(), "Eerste versie");
    KorvaneTests::writeFile(site.path() / "verslag.md", "Tweede versie");
    // The shown path stays the same here. A panel that reacted to a change of path alone would
    // keep the first text.
    inspector->showFile("c1", "/verslag.md");
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return previewText() == "Tweede versie"; })) << previewText();
}

TEST(DesktopAgentHostTrash, AnItemGoesToTheTrashAndAMissingOneFailsWithTheSystemsText)
{
    TestSupport::TemporaryFolder folder;
    // A variable that is not set gives a null array, which differs from an empty one. The end of
    // the test needs that difference to either remove the variable or put its value back.
    const auto previous = qgetenv("XDG_DATA_HOME");
    // On Linux the trash lies under XDG_DATA_HOME. Pointing it into the test's folder keeps the
    // item out of the person's own trash and on the same file system as the file.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder.path() / "data").string()));
    std::filesystem::create_directories(folder.path() / "data");
    const auto item = folder.path() / "verslag.txt";
    KorvaneTests::writeFile(item, "tekst");
    DesktopAgentHost host;
    const auto moved = host.moveToTrash(item.string(), DesktopCore::CancellationToken());
    EXPECT_TRUE(moved) << (moved ? "" : moved.error());
    EXPECT_FALSE(std::filesystem::exists(item));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "data" / "Trash" / "files" / "verslag.txt"));
    // The same path again: the first call has moved the file away, so this one meets an item that
    // does not exist.
    const auto missing = host.moveToTrash(item.string(), DesktopCore::CancellationToken());
    EXPECT_FALSE(missing);
    if (previous.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", previous);
}

TEST_F(WindowInspectorTests, TheAgentHostMakesTheBrowserOnFirstUseAndAnswersClosedOnceTheWindowIsGone)
{
    if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
    TestSupport::TemporaryFolder site;
    KorvaneTests::writeFile(site.path() / "index.html", "<title>Spel</title><p>Start</p>");
    auto server = ToolsCommands::StaticServer::start(site.path().string(), false, {});
    ASSERT_TRUE(server);
    auto inspector = makeInspector();
    // Held apart from the inspector, so it is still there after the inspector is gone. The second
    // call below depends on that.
    const auto host = inspector->host();
    // openInBrowser gives its answer as a return value, while the browser does its work on the
    // main thread. So the call is made from a thread of its own and the main thread keeps handling
    // events; calling it here directly would leave nobody to do that work.
    const auto fromToolThread = [&host, url = (*server)->url()] {
        std::optional<DesktopAgent::AgentHost::PageResult> result;
        std::atomic<bool> done{false};
        std::thread tool([&] {
            // The result is written before done is set, and the main thread reads it after join.
            // The two threads never touch it at the same time.
            result = host->openInBrowser(url, DesktopCore::CancellationToken());
            done = true;
        });
        // An EXPECT, so that join is reached after a timeout too. Leaving the function with the
        // thread still joinable would end the whole program.
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return done.load(); }));
        tool.join();
        return result.value();
    };
    const auto opened = fromToolThread();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(inspector->hasBrowser());
    // Looking up a key gives a pointer, null when the key is absent, hence the check before it is
    // read.
    const auto* open = (*opened)["open"];
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->boolValue(), true) << opened->jsonString();
    EXPECT_EQ(inspector->browser().title(), "Spel");

    inspector.reset();
    const auto gone = fromToolThread();
    ASSERT_TRUE(gone);
    // A window that is gone is no error for the tool: the call succeeds and says that nothing is
    // open.
    EXPECT_EQ(*gone, DesktopCore::JSONValue::object({{"open", false}}));
}

// Qt takes a plain function as its message handler, and that cannot capture a local list. The
// handler finds the list here; while this is null it keeps nothing.
QStringList* warnings = nullptr;

// Keeps warnings and worse and drops debug and info messages. It does not pass anything on, so
// Qt's messages are not printed while it is installed.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (warnings && type != QtDebugMsg && type != QtInfoMsg) warnings->append(message);
}

TEST_F(WindowInspectorTests, ABrowserWithItsOwnProfileLetsItsPageGoFirst)
{
    // The edition's persistent profile, in a folder of this test outside the fixture's: the web
    // engine writes its files on its own threads after the profile is gone, and the fixture's
    // removal must not race those writes.
    const auto profiles = std::filesystem::temp_directory_path() / ("korvane-own-profile-" + std::to_string(::getpid()));
    // Set before the browser is made, because its profile picks its folders then. The process id
    // in the folder's name keeps two runs of the tests at the same time apart.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((profiles / "data").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((profiles / "cache").string()));
    QStringList seen;
    warnings = &seen;
    const auto previous = qInstallMessageHandler(keepWarning);
    {
        // Given no profile, the controller makes its own. The inner block destroys it while the
        // handler is still installed, which is the moment the web engine would complain about a
        // profile that goes before its page.
        BrowserPanelController browser;
        QApplication::processEvents();
    }
    // Work that the destruction left in the event queue runs here, so that its warnings are kept
    // as well.
    QApplication::processEvents();
    // The handler goes first and the pointer after it. The other way round is harmless too, but
    // the list must outlive both, as it is a local of this test.
    qInstallMessageHandler(previous);
    warnings = nullptr;
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    std::error_code ignored;
    // The web engine may still be writing in this folder. With an error code the removal does not
    // throw, so a file that appears late does not fail the test.
    std::filesystem::remove_all(profiles, ignored);
    for (const auto& message : seen) EXPECT_FALSE(message.contains(QStringLiteral("still not deleted"))) << message.toStdString();
}

TEST_F(WindowInspectorTests, EachAccountKeepsItsOwnBrowserProfile)
{
    // The web engine writes a persistent profile's files on its own threads, also after the profile
    // is gone; they live outside the fixture's folder, whose removal must not race those writes.
    const auto profiles = std::filesystem::temp_directory_path() / ("korvane-profiles-" + std::to_string(::getpid()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((profiles / "data").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((profiles / "cache").string()));
    // Makes a whole inspector for the account and lets it go again. The profile goes with it, so
    // the storage name is returned as a value and not the profile.
    const auto profileOf = [&](const DesktopAgent::AccountScope& account) {
        // No browserProfile is given here, unlike in makeInspector. The inspector then makes a
        // persistent one for the account, and that is what this test is about.
        WindowInspector inspector(WindowInspector::Inputs{
            .workspace = workspace.get(), .l10n = &l10n, .runtime = nullptr, .account = account, .defaults = defaults});
        const auto* profile = inspector.browser().webView()->page()->profile();
        EXPECT_FALSE(profile->isOffTheRecord());
        return profile->storageName();
    };
    const auto first = profileOf({"u1", "t1", "production"});
    EXPECT_EQ(first, WindowInspector::profileName({"u1", "t1", "production"}));
    // The second inspector is made after the first is gone, so the name follows from the account
    // alone and not from anything kept in memory.
    EXPECT_EQ(profileOf({"u1", "t1", "production"}), first) << "the same account finds its site data again";
    EXPECT_NE(profileOf({"u2", "t1", "production"}), first);
    EXPECT_NE(profileOf({"u1", "t2", "production"}), first);
    EXPECT_FALSE(first.contains(QStringLiteral("u1"))) << "the storage name does not show who signed in";
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(profiles, ignored);
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Qt reads the platform when the application object is made, so this has to come before it.
    // With offscreen the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's own sandbox cannot start as root; only this harness turns it off.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Made before the first test, since the fixture creates a web profile in SetUpTestSuite and
    // the tests make widgets, and both need the application.
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
