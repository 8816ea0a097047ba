// The signed-in main window as a person sees it: signed in against korvane-backend with the demo
// user, who has a thousand chats, grabbed to a picture under the offscreen platform.

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/FlamelinkStore.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Messages/CodeBlockView.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/MessageRow.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Shell/AppModel.h"
#include "Korvane/Shell/CommandPaletteView.h"
#include "Korvane/Shell/ShortcutsOverview.h"
#include "Korvane/Workspace/MainWindow.h"
#include "Korvane/Workspace/NoticeBanner.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/OnboardingSheet.h"
#include "Korvane/Workspace/SidebarModel.h"
#include "Korvane/Workspace/SidebarView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Rest/RestBackend.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

QApplication& application()
{
    // Qt keeps referring to argc and argv for as long as the application object lives, so all
    // three are static rather than locals that would end with this call.
    static int argc = 1;
    static char name[] = "korvane-tests";
    static char* argv[] = {name, nullptr};
    // Made on the first call and never deleted, so no QApplication destructor runs while other
    // statics are being torn down at exit.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Applies the writing direction as the application does, without offering the restart.
class DirectionPlatform final : public CoreLanguagePlatform {
public:
    // A temporary WidgetLanguagePlatform does the work on each call. What is not overridden here
    // keeps the behaviour of CoreLanguagePlatform.
    void apply(std::string_view code, bool rightToLeft) override { WidgetLanguagePlatform().apply(code, rightToLeft); }
};

// The expected titles further down are literals worked out from this number: the newest is "Les
// 999" and the sixtieth is "Les 940". Change it and those lists must change too.
constexpr int chatCount = 1000;
// Serves as the chat's document id and as the prefix of its message ids, which run from
// "fotosynthese-m0" to "fotosynthese-m2".
const std::string turnsChat = "fotosynthese";
// Pairs of prompt and Markdown answer. The message test reaches them by position: it looks for the
// heading and the bold word in the first answer and for a single code block in the second, so the
// order matters.
const std::vector<std::pair<std::string, std::string>> turns{
    {"Wat is fotosynthese?",
     "## Fotosynthese\n\nPlanten maken met **chlorofyl** suiker uit licht, water en koolstofdioxide:\n\n"
     "- licht wordt opgevangen in de bladgroenkorrels\n- er komt zuurstof vrij\n"},
    {"Kun je het in code laten zien?",
     "Een kleine berekening:\n\n```python\ndef glucose(co2):\n    return co2 / 6\n```\n\nZo hoort het."},
    {"Dank je!", "Graag gedaan."},
};
// Chat i works in folder i % 3. Chat 999 gives 0 (biologie), 998 gives 2 (rooster) and 997 gives 1
// (scheikunde), which sets the order of the groups in the sidebar.
const std::vector<std::string> folders{"/home/dirk/lessen/biologie", "/home/dirk/lessen/scheikunde", "/srv/projecten/rooster"};

// The served backend and its chats are made once and shared by the tests here, so a document
// changed by one test would be seen by the next. The REST client, defaults, session, language and
// window are made anew for each test.
class MainWindowScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application object has to exist before the first widget is made or an event loop is
        // spun.
        application();
        served = new ServedBackend;
        ASSERT_TRUE(served->start());
        // The demo teacher's chats, one a minute, each working in one of three folders.
        auto clock = std::make_shared<DesktopCore::ManualClock>();
        // Writes go straight into the backend's own databases through served->local, while the
        // tests read the same documents through the REST client. The manual clock lets each
        // document get a chosen time.
        FlamelinkStore cms("demo-docent", "demoschool",
                           [local = served->local](std::optional<std::string_view> name) {
                               // A collection that names no database of its own lands in the
                               // default one.
                               return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                           },
                           clock, UserCalendar{"gregorian", "UTC"});
        // An older chat (written first) of three finished turns: Markdown with a list, a code block, a short answer.
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(28'000'000)));
        // Minute 28,000,000 lies before the thousand chats, which start at 29,000,000. This chat
        // therefore falls outside the newest sixty, and its test opens it by id instead of through
        // the sidebar.
        ASSERT_TRUE(cms.createDocument("chats", turnsChat, {{"titel", AnyValue("Fotosynthese")}}));
        // The messages point to their chat through this document reference, not through a bare id
        // string, so it is taken from the same database the chat was written to.
        const auto chat = (*cms.database("chats"))->collection("chats").document(turnsChat).value();
        for (std::size_t i = 0; i < turns.size(); ++i) {
            // Turn i is stamped at minute 28,000,001 + i, so sorting by time gives the turns back
            // in the order of the table.
            clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(28'000'001 + static_cast<int>(i))));
            ASSERT_TRUE(cms.createDocument("chatberichten", turnsChat + "-m" + std::to_string(i),
                                           {{"chat", chat},
                                            {"prompt", AnyValue(turns[i].first)},
                                            {"response", AnyValue(turns[i].second)},
                                            {"status", AnyValue("afgerond")}}));
        }
        for (int i = 0; i < chatCount; ++i) {
            // Age follows the number: chat 0 is written at minute 29,000,000 and chat 999 at
            // 29,000,999, so a higher number means a newer chat.
            clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(29'000'000 + i)));
            AnyValue::Map fields{{"titel", AnyValue("Les " + std::to_string(i))},
                                 {"workingDirectory", AnyValue(folders[static_cast<std::size_t>(i) % folders.size()])}};
            // This is chat 995, and 995 % 3 is 2, so it belongs to rooster. The pin has to lift it
            // above the newer 998 in that group.
            if (i == chatCount - 5) fields.emplace("pinned", AnyValue(true));
            ASSERT_TRUE(cms.createDocument("chats", "chat-" + std::to_string(i), fields));
        }
    }
    static void TearDownTestSuite()
    {
        // The pointer is static and raw because gtest makes a new fixture object for each test,
        // while the backend must outlive them all.
        delete served;
        served = nullptr;
    }

    void SetUp() override
    {
        // Project and bucket are copied from the local backend, so the client's paths lead to the
        // documents seeded above.
        rest = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
            served->server->address(), served->local->options().projectID, served->local->options().storageBucket));
        DesktopSession::Services services;
        services.auth = rest->auth();
        // The lambda captures its own shared pointer instead of the fixture, so the client stays
        // alive for as long as the session keeps this function.
        services.databases = [rest = rest](std::optional<std::string> name) {
            return name ? rest->firestore(*name) : rest->firestore();
        };
        services.functions = rest->functions("europe-west1");
        services.http = std::make_shared<DesktopCore::HttpClient>();
        services.defaults = defaults.defaults();
        services.tenantListURL = served->tenantListURL();
        services.webOrigin = "http://127.0.0.1:9";
        services.edition = NativeBrand::school;
        session = std::make_unique<DesktopSession>(std::move(services));
        // The tenants are read right after this, so the start has to be finished first. Here
        // finish turns the callback into a result that can be asserted.
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        LoginTenant school;
        // Without a match, school stays an empty tenant and the sign-in below is tried with that,
        // so a missing tenant shows up as a failed sign-in.
        for (const auto& entry : session->tenants())
            if (entry.tenant == "demoschool") school = entry;
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword("docent@demoschool.test", "demo-docent-2024", school, done); }));
        ASSERT_EQ(session->phase(), DesktopSession::Phase::signedIn) << session->errorMessage().value_or("");
        // The language shares the defaults store of this one test, so a language chosen in a test
        // is not carried over to the next.
        language = std::make_shared<TranslationLanguage>(defaults.defaults(), std::make_shared<DirectionPlatform>(),
                                                         TranslationCatalogs::shared());
        l10n = std::make_unique<L10n>(language);
    }
    void TearDown() override
    {
        // The window was built from the session's context and from l10n, so it goes before the
        // sign-out ends that session.
        window.reset();
        // The session is null when SetUp stopped early. The outcome of signing out is ignored, as
        // no test is about it.
        if (session) (void)finish([this](auto done) { session->signOut(done); });
        // The layout direction belongs to the whole application, not to the window. Without this,
        // the tests that run after the Arabic one would be measured in a mirrored layout.
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // The window as the root view makes it, shown and loaded; the welcome of a first start was seen.
    MainWindow& open(bool firstStart = false)
    {
        // Stored before the window is made, so the welcome finds it already seen. With firstStart
        // true the defaults are left alone, and the welcome then depends on what the same test
        // stored earlier.
        if (!firstStart) (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
        WorkspaceServices services;
        // The session's function takes an optional string and the workspace's an optional
        // string_view. An absent name stays absent, so it still means the default database.
        services.databases = [databases = session->services().databases](std::optional<std::string_view> name) {
            return databases(name ? std::optional<std::string>(*name) : std::nullopt);
        };
        services.functions = session->services().functions;
        services.defaults = defaults.defaults();
        services.edition = DesktopBrand::school;
        // On a second call the new window is built before the assignment drops the old one. A test
        // that opens twice therefore resets the window first.
        window = std::make_unique<MainWindow>(*session->context(), nullptr, std::move(services), *l10n);
        // The tests measure positions in this size. For example, the notice must start below y
        // 380, half of the 760.
        window->resize(1100, 760);
        window->show();
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void
        // and this one returns the window.
        EXPECT_TRUE(spinUntil([&] { return window->workspace().chats().loaded(); }));
        QApplication::processEvents();
        return *window;
    }

    static QImage grab(QWidget& shown, const std::string& name)
    {
        auto image = shown.grab().toImage();
        // The result of save is not checked, so a temporary directory that cannot be written to
        // fails no test. A later run overwrites the picture.
        image.save(QString::fromStdString((std::filesystem::temp_directory_path() / name).string()));
        return image;
    }

    // Mean x of the dark (text) pixels in a rectangle, or -1 without any.
    static double inkCentre(const QImage& image, const QRect& area)
    {
        // The area must lie within the image, and its widget coordinates are used as pixels, which
        // holds at a device pixel ratio of 1. Dark pixels at x 10, 20 and 60 give 30.
        double sum = 0;
        int count = 0;
        // The bottom and right of a QRect are its last row and column, hence <= in both loops.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 110) {
                    sum += x;
                    ++count;
                }
        // A real mean is never negative, so -1 cannot be taken for one.
        return count ? sum / count : -1;
    }

    static ServedBackend* served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<TranslationLanguage> language;
    std::unique_ptr<L10n> l10n;
    // Declared last and so destroyed first, before l10n, the session and the client it was built
    // on, even where TearDown did not reset it.
    std::unique_ptr<MainWindow> window;
};

ServedBackend* MainWindowScreen::served = nullptr;

TEST_F(MainWindowScreen, TheSidebarShowsTheNewestChatsInTheirFolders)
{
    auto& shown = open();
    const auto& chats = shown.workspace().chats().cloudChats();
    ASSERT_EQ(chats.size(), 60u) << "the sidebar asks for the newest sixty only";
    EXPECT_EQ(chats.front().titel, "Les 999");
    EXPECT_EQ(chats.back().titel, "Les 940");

    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    // Each folder's newest six, the pinned chat first in its folder; folders in the order of their newest chat.
    std::vector<QString> visible;
    // Rows of other kinds, such as the new chat entry at row 0, are left out of the comparison.
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->kind(row) == SidebarModel::RowKind::groupHeader || model->kind(row) == SidebarModel::RowKind::chat)
            visible.push_back(model->index(row).data().toString());
    // Groups follow their newest chats 999, 998 and 997, so rooster comes before scheikunde. The
    // pinned 995 leads its group but does not move the group itself. Within a folder the numbers
    // go down by three.
    const std::vector<QString> expected{"biologie", "Les 999", "Les 996", "Les 993", "Les 990", "Les 987", "Les 984",
                                        "rooster", "Les 995", "Les 998", "Les 992", "Les 989", "Les 986", "Les 983",
                                        "scheikunde", "Les 997", "Les 994", "Les 991", "Les 988", "Les 985", "Les 982"};
    EXPECT_EQ(visible, expected);

    const auto image = grab(shown, "korvane-main-window.png");
    ASSERT_FALSE(image.isNull());
    // The row of the newest chat carries ink at its leading side.
    const int newest = model->rowOf(Destination::chat("chat-999"));
    // A chat without a row gives a negative number, and with it an invalid index and an empty
    // rectangle. The picture checks below would then measure nothing.
    ASSERT_GE(newest, 0);
    // visualRect answers in the coordinates of the list's viewport, while the picture was taken of
    // the whole window, so the rectangle is moved by the viewport's place in it.
    const auto rect = list->visualRect(model->index(newest)).translated(list->viewport()->mapTo(&shown, QPoint()));
    ASSERT_TRUE(QRect(QPoint(), image.size()).contains(rect)) << "the newest chat is on screen";
    const double ink = inkCentre(image, rect);
    // Checked before the comparison, because the -1 for an empty row would also lie left of the
    // centre and let that check pass.
    ASSERT_GE(ink, 0) << "the row's title is painted";
    EXPECT_LT(ink, rect.center().x()) << "left to right: titles start at the left";
    EXPECT_LT(shown.sidebar()->mapTo(&shown, QPoint()).x(), shown.detail()->mapTo(&shown, QPoint()).x());
}

TEST_F(MainWindowScreen, ArabicMirrorsTheWindow)
{
    // Chosen before the window is made, so its widgets are laid out from right to left from the
    // start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = open();
    const auto image = grab(shown, "korvane-main-window-ar.png");
    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    EXPECT_EQ(model->index(0).data().toString(), QString::fromStdString(l10n->text("SHARED.NAVIGATION.NEW_CHAT")));
    // The check above compares a catalogue text with itself and would also hold if Arabic fell
    // back to Dutch. This one rules that out.
    EXPECT_NE(model->index(0).data().toString(), QStringLiteral("Nieuwe chat"));
    EXPECT_GT(shown.sidebar()->mapTo(&shown, QPoint()).x(), shown.detail()->mapTo(&shown, QPoint()).x())
        << "the sidebar leads on the right";
    const int newest = model->rowOf(Destination::chat("chat-999"));
    const auto rect = list->visualRect(model->index(newest)).translated(list->viewport()->mapTo(&shown, QPoint()));
    const double ink = inkCentre(image, rect);
    ASSERT_GE(ink, 0);
    EXPECT_GT(ink, rect.center().x()) << "titles start at the right";
}

TEST_F(MainWindowScreen, SheetsAndTheNoticeFollowTheWorkspace)
{
    auto& shown = open();
    auto& workspace = shown.workspace();
    EXPECT_EQ(AppModel::shared().workspace(), &workspace) << "a window on screen publishes its workspace";

    workspace.setNotice("Map ingesteld");
    QApplication::processEvents();
    auto* banner = shown.notice();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text()->text(), QStringLiteral("Map ingesteld"));
    const auto image = grab(shown, "korvane-main-window-notice.png");
    // Brought into window coordinates, so it can be compared with the window's height.
    const auto bannerBox = QRect(banner->mapTo(&shown, QPoint()), banner->size());
    EXPECT_GT(bannerBox.top(), shown.height() / 2) << "the notice floats near the bottom";
    EXPECT_TRUE(shown.detail()->geometry().contains(shown.detail()->mapFrom(&shown, bannerBox.center())));
    // The click has to travel back through the workspace: it clears the notice and hides the
    // banner within the call, with no events processed in between.
    banner->closeButton()->click();
    EXPECT_EQ(workspace.notice(), std::nullopt);
    EXPECT_FALSE(banner->isVisible());

    workspace.setShowsCommandPalette(true);
    QApplication::processEvents();
    // A QPointer turns null when its widget is deleted, so a sheet that deletes itself on closing
    // leaves no dangling pointer here.
    QPointer<CommandPaletteView> palette = shown.findChild<CommandPaletteView*>();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->isVisible());
    // Eight chats are listed although sixty are loaded.
    EXPECT_EQ(palette->sections().chats.size(), 8u);
    palette->reject();
    EXPECT_FALSE(workspace.showsCommandPalette()) << "closing the sheet clears its flag";

    workspace.setShowsShortcuts(true);
    QApplication::processEvents();
    QPointer<ShortcutsOverview> overview = shown.findChild<ShortcutsOverview*>();
    ASSERT_NE(overview, nullptr);
    // The palette was closed from the sheet's side; here the flag is cleared from outside. The
    // sheet may be deleted or just hidden, and the check accepts both.
    workspace.setShowsShortcuts(false);
    QApplication::processEvents();
    EXPECT_TRUE(!overview || !overview->isVisible()) << "a cleared flag closes the sheet";

    // Hidden rather than destroyed, so this shows that leaving the screen is enough to withdraw
    // the workspace while the window still exists.
    shown.hide();
    EXPECT_EQ(AppModel::shared().workspace(), nullptr);
}

TEST_F(MainWindowScreen, TheBottomBarsMenusAndOfflineSwitch)
{
    auto& shown = open();
    auto* sidebar = shown.sidebar();
    EXPECT_EQ(sidebar->profileButton()->text(), QStringLiteral("Dirk Docent"));
    auto* profile = sidebar->profileButton()->menu();
    // A menu emits this just before it opens. Emitting it by hand runs the handlers that fill the
    // menu without putting a popup on screen.
    Q_EMIT profile->aboutToShow();
    QStringList titles;
    for (auto* action : profile->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles.first(), QStringLiteral("docent@demoschool.test"));
    EXPECT_TRUE(titles.contains(QString::fromStdString(l10n->text("SHARED.NAVIGATION.LOGOUT"))));
    EXPECT_TRUE(titles.contains(QString::fromStdString(l10n->text("SHARED.NAVIGATION.SELECTEER_GROEPEN"))))
        << "the demo teacher selects groups";
    // The menu was never shown and so never sized for its items. This gives it the size of its
    // content before the grab.
    profile->adjustSize();
    EXPECT_FALSE(grab(*profile, "korvane-profile-menu.png").isNull());

    auto* help = sidebar->helpButton()->menu();
    Q_EMIT help->aboutToShow();
    help->adjustSize();
    EXPECT_FALSE(grab(*help, "korvane-help-menu.png").isNull());
    const auto last = help->actions().last();
    EXPECT_TRUE(last->isSeparator()) << "no support item before the check answered";

    // The "+" of a folder's header starts a new chat there; the header's title still folds the group.
    auto* list = sidebar->list();
    auto* model = sidebar->model();
    int header = -1;
    // The second condition ends the loop at the first header, which is the folder of the newest
    // chat.
    for (int row = 0; row < model->rowCount() && header < 0; ++row)
        if (model->kind(row) == SidebarModel::RowKind::groupHeader) header = row;
    ASSERT_GE(header, 0);
    // Moves away from the start screen first, so that finding it again below can only be the work
    // of the "+".
    shown.workspace().setDestination({Destination::Kind::history, {}});
    const auto rect = list->visualRect(model->index(header));
    // The controls are drawn only under the pointer, at the trailing end, and leave the title in place.
    const QRect controls(rect.right() - 10 - 42, rect.top(), 42, rect.height());
    // Taken before the pointer moves, as the picture to compare with. Both pictures are of the
    // viewport, so the controls rectangle fits them without mapping.
    const auto quiet = list->viewport()->grab().toImage();
    QTest::mouseMove(list->viewport(), QPoint(rect.left() + 60, rect.center().y()));
    QApplication::processEvents();
    const auto hovered = list->viewport()->grab().toImage();
    hovered.save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-group-hover.png").string()));
    EXPECT_LT(inkCentre(quiet, controls), 0) << "no controls without the pointer";
    EXPECT_GE(inkCentre(hovered, controls), 0) << "the controls appear under the pointer";
    // With rect.right() at 250 the controls strip runs from x 198 to 239 and this click lands at
    // 208. That is the middle of the first 20 pixels of 42, which count as 20 + 2 + 20.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10 - 20 - 2 - 10, rect.center().y()));
    EXPECT_EQ(shown.workspace().place(), ChatPlace::folder(folders[0])) << "the newest chat's folder leads";
    EXPECT_EQ(shown.workspace().destination(), (Destination{Destination::Kind::start, {}}));
    // The same row, clicked 40 pixels from its left edge, where the title is.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 40, rect.center().y()));
    EXPECT_TRUE(model->index(header).data(SidebarModel::FoldedRole).toBool());

    // No runtime and no stored permission: offline mode cannot be switched on, and says why.
    auto* offline = sidebar->offlineSwitch();
    EXPECT_FALSE(offline->isEnabled());
    EXPECT_EQ(offline->toolTip(), QString::fromStdString(l10n->text("OFFLINE_MODE.NOT_ALLOWED")));
    // The permission alone enables the switch, still without a runtime, and it has to do so within
    // this call because no events are processed before the check.
    shown.workspace().setOfflineModeAllowed(true);
    EXPECT_TRUE(offline->isEnabled());
}

TEST_F(MainWindowScreen, TheWelcomeOfAFirstStartIsShownOnce)
{
    auto& shown = open(true);
    QApplication::processEvents();
    QPointer<OnboardingSheet> welcome = shown.findChild<OnboardingSheet*>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    grab(*welcome, "korvane-onboarding.png");
    // A plain QDialog closes on Escape, but this sheet has to stay.
    QTest::keyClick(welcome, Qt::Key_Escape);
    EXPECT_TRUE(welcome->isVisible()) << "only Close ends the welcome";
    welcome->closeButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(!welcome || !welcome->isVisible());
    EXPECT_TRUE(defaults.defaults()->boolean(Onboarding::completedKey));
    // Closes the first window before the second is built. The defaults stay the same, so the
    // second one reads the key that the close button stored.
    window.reset();
    auto& again = open(true);
    QApplication::processEvents();
    EXPECT_EQ(again.findChild<OnboardingSheet*>(), nullptr);
}

// Visible texts shaped like a localisation key: a text the catalogues lack shows as its key.
std::vector<QString> rawKeysShown(QWidget& root)
{
    // Needs capitals and at least one dot: "OFFLINE_MODE.NOT_ALLOWED" matches, while "OK" and
    // "Nieuwe chat" do not.
    static const QRegularExpression key(QStringLiteral("^[A-Z][A-Z0-9_]*(\\.[A-Z0-9_]+)+$"));
    std::vector<QString> found;
    const auto check = [&](const QString& text) {
        if (key.match(text.trimmed()).hasMatch()) found.push_back(text);
    };
    // The search goes down through the children but leaves out the root itself. Rows painted by a
    // list view are not widgets, so their texts are not looked at.
    for (auto* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) continue;
        check(widget->toolTip());
        check(widget->accessibleName());
        // A widget can be checked for several texts; the casts only choose which properties it
        // has. Of the edits just the placeholder counts, as their content is what people write.
        if (auto* label = qobject_cast<QLabel*>(widget)) check(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(button->text());
        if (auto* line = qobject_cast<QLineEdit*>(widget)) check(line->placeholderText());
        if (auto* edit = qobject_cast<QTextEdit*>(widget)) check(edit->placeholderText());
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) check(edit->placeholderText());
    }
    return found;
}

// A chat as a person opens it: its turns through the message views (Markdown, a code block), the
// composer under them, and no text anywhere shown as its key.
TEST_F(MainWindowScreen, AChatShowsItsTurnsAsMessagesWithTheComposerBelow)
{
    auto& shown = open();
    shown.workspace().setDestination(Destination::chat(turnsChat));
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    // Prompt and answer share one row, so three turns make three rows.
    ASSERT_TRUE(spinUntil([&] { return screen->timelineModel().rowCount() == static_cast<int>(turns.size()); }));
    // Handling one event can post another, for instance when a new width changes a height, so a
    // single round may leave the layout unfinished.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto& view = *screen->timeline();
    // Scroll first, then lay out, so that the first turn is in view and the positions read below
    // belong to what is painted.
    view.scrollToTop();
    view.layoutNow();
    QApplication::processEvents();
    // The later pixel checks on the messages use this one picture, so nothing may scroll or resize
    // between here and those checks.
    const auto image = grab(shown, "korvane-chat-messages.png");
    ASSERT_FALSE(image.isNull());

    // Every turn is a message row: the prompt on the trailing side, the answer as Markdown.
    std::vector<MessageRow*> rows;
    for (int i = 0; i < static_cast<int>(turns.size()); ++i) {
        auto* row = qobject_cast<MessageRow*>(view.rowWidget(i));
        ASSERT_NE(row, nullptr) << "turn " << i << " is shown by the message views";
        rows.push_back(row);
        // The view keeps the Markdown as it was written. What it makes of it on screen is checked
        // further down.
        EXPECT_EQ(row->answerView()->source().toStdString(), turns[static_cast<std::size_t>(i)].second);
        // The whole prompt fits its bubble: no line is cut off.
        QLabel* prompt = nullptr;
        for (auto* label : row->findChildren<QLabel*>())
            if (label->text().toStdString() == turns[static_cast<std::size_t>(i)].first) prompt = label;
        ASSERT_NE(prompt, nullptr) << "turn " << i;
        // heightForWidth is the height the wrapped text needs at its present width. A label lower
        // than that would cut off its last line.
        EXPECT_GE(prompt->height(), prompt->heightForWidth(prompt->width())) << turns[static_cast<std::size_t>(i)].first;
    }
    const auto rowRect = [&](QWidget* widget) { return QRect(widget->mapTo(&shown, QPoint()), widget->size()); };
    const auto first = rowRect(rows[0]);
    ASSERT_TRUE(image.rect().contains(first.topLeft())) << "the first turn is on screen";
    // Just the top 36 pixels of the row: the answer below starts at the leading side and would
    // pull the mean to the left.
    const double promptInk = inkCentre(image, QRect(first.left(), first.top(), first.width(), 36));
    ASSERT_GE(promptInk, 0) << "the prompt is painted";
    EXPECT_GT(promptInk, first.center().x()) << "the prompt sits on the trailing side";

    // Markdown is rendered, not shown as written: the heading and bold lose their marks.
    QString answerText;
    bool bold = false;
    // An answer may be spread over several text browsers, so their texts are joined and each is
    // searched for the bold word.
    for (auto* text : rows[0]->answerView()->findChildren<QTextBrowser*>()) {
        answerText += text->toPlainText();
        // Qt splits a block into fragments of one format each, so the bold word forms a fragment
        // of its own whose weight can be read.
        for (auto block = text->document()->begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                if (fragment.fragment().text().contains(QStringLiteral("chlorofyl")) &&
                    fragment.fragment().charFormat().fontWeight() >= QFont::Bold)
                    bold = true;
    }
    EXPECT_TRUE(answerText.contains(QStringLiteral("Fotosynthese")));
    EXPECT_FALSE(answerText.contains(QStringLiteral("##")));
    EXPECT_FALSE(answerText.contains(QStringLiteral("**")));
    EXPECT_TRUE(bold) << "the bold word is set in bold";

    // The code block is its own widget, on screen: its text painted inside its frame.
    const auto blocks = rows[1]->answerView()->findChildren<CodeBlockView*>();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0]->language(), QStringLiteral("python"));
    EXPECT_TRUE(blocks[0]->code().contains(QStringLiteral("def glucose")));
    ASSERT_TRUE(blocks[0]->isVisible());
    // The block may run past the edge of the window, so only its visible part is measured.
    const auto code = rowRect(blocks[0]).intersected(image.rect());
    ASSERT_FALSE(code.isEmpty()) << "the code block is on screen";
    // A pixel beside the block, 4 in from the screen's left edge and at the block's mid height,
    // stands for the page's background.
    const QRgb page = image.pixel(rowRect(screen).left() + 4, code.center().y());
    int frame = 0;
    for (int y = code.top() + 8; y < code.bottom() - 8; ++y)
        if (image.pixel(code.left(), y) != page) ++frame;
    // For a visible height of 116 the loop looks at 99 pixels along the left edge, and more than
    // 75 of them must differ from the page. A few that happen to match do not fail the test.
    EXPECT_GT(frame, (code.height() - 16) * 3 / 4) << "the code block's frame is drawn";
    // The 4 pixels taken off each side leave the frame out, so the ink found has to come from the
    // code.
    EXPECT_GT(inkCentre(image, code.adjusted(4, 4, -4, -4)), 0) << "the code is painted";

    // The composer sits under the timeline, in the chat's column.
    auto* composer = shown.composer();
    ASSERT_NE(composer, nullptr);
    // One composer serves both places: the same pointer is looked for again below, inside the
    // start screen.
    EXPECT_EQ(screen->composer(), composer);
    EXPECT_TRUE(composer->isVisible());
    // The -1 allows the two to overlap by one pixel.
    EXPECT_GE(composer->mapTo(&shown, QPoint()).y(), view.mapTo(&shown, QPoint()).y() + view.height() - 1);
    EXPECT_LE(composer->mapTo(&shown, QPoint()).y() + composer->height(), shown.height());

    EXPECT_EQ(rawKeysShown(shown), std::vector<QString>{}) << "every text on screen is translated";

    // The start screen of a new chat, too, shows texts rather than keys.
    shown.workspace().setDestination({Destination::Kind::start, {}});
    ASSERT_NE(shown.startView(), nullptr);
    // Lets the composer's move into the start screen and the new layout settle before anything is
    // measured.
    QApplication::processEvents();
    grab(shown, "korvane-start-screen.png");
    EXPECT_TRUE(shown.startView()->isAncestorOf(composer)) << "the composer stands in the start screen's column";
    EXPECT_TRUE(composer->isVisible());
    EXPECT_GE(composer->mapTo(&shown, QPoint()).y(),
              shown.startView()->placeButton()->mapTo(&shown, QPoint()).y() + shown.startView()->placeButton()->height() - 1)
        << "the composer stays under the start screen's title and place";
    EXPECT_EQ(rawKeysShown(shown), std::vector<QString>{}) << "every text on the start screen is translated";
}

} // namespace
} // namespace Korvane
