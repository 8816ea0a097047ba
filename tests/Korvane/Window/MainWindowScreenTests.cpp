// The signed-in main window as a person sees it: signed in against korvane-backend with the demo
// user, who has a thousand chats, grabbed to a picture under the offscreen platform.

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/MessageView.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/CodeBlockView.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Updates/UpdateCard.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Window/CommandPaletteView.h"
#include "Korvane/Window/DetailView.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Widgets/NoticeBanner.h"
#include "Korvane/Window/OnboardingSheet.h"
#include "Korvane/Window/ShortcutsOverview.h"
#include "Korvane/Window/SidebarDelegate.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Window/StudentLessonsSection.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/NoticeTimer.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/RenameChatDialog.h"
#include "Korvane/Workspace/StudentLessonsModel.h"
#include "Korvane/Workspace/WorkspaceAccess.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/ManualClock.h"
#include "support/MirroredWindowTest.h"

#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include <httplib.h>

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;
using TestSupport::inkCentre;
using DesktopCore::AnyValue;

// Opens the window over a seeded backend and checks what its models say as well as the pixels of
// grabbed pictures. The suite fixture writes one chat of three turns and then a thousand newer
// ones; the backend is shared by the suite, so what one case renames or adds is still there for
// the next. Cases get their window from open(), which passes on the lesson cache and whichever
// activity and updater were set before it. They change the workspace, let the event loop run, and
// compare rectangles mapped to the window's coordinates with the picture. The closing identity
// test needs none of this.
constexpr int chatCount = 1000;
const std::string turnsChat = "fotosynthese";
// Pairs of prompt and answer. The chat test relies on their places: the first answer has the
// heading and the bold word, the second the code block, and the number of pairs is the number of
// timeline rows.
const std::vector<std::pair<std::string, std::string>> turns{
    {"Wat is fotosynthese?",
     "## Fotosynthese\n\nPlanten maken met **chlorofyl** suiker uit licht, water en koolstofdioxide:\n\n"
     "- licht wordt opgevangen in de bladgroenkorrels\n- er komt zuurstof vrij\n"},
    {"Kun je het in code laten zien?",
     "Een kleine berekening:\n\n```python\ndef glucose(co2):\n    return co2 / 6\n```\n\nZo hoort het."},
    {"Dank je!", "Graag gedaan."},
};
// Chat number i works in folders[i % 3]: 999 in the first, 998 in the third, 997 in the second.
// The expected sidebar order follows from this.
const std::vector<std::string> folders{"/home/dirk/lessen/biologie", "/home/dirk/lessen/scheikunde", "/srv/projecten/rooster"};

class MainWindowScreen : public TestSupport::MirroredWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The base class's setup is hidden by this function and so called by name; a fatal failure
        // there ends the setup before the backend is used.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        // The demo teacher's chats, one a minute, each working in one of three folders.
        auto clock = std::make_shared<DesktopCore::ManualClock>();
        FlamelinkStore cms("demo-docent", "demoschool",
                           [local = backend().local](std::optional<std::string_view> name) {
                               // A request that names no database gets the default one.
                               return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                           },
                           clock, UserCalendar{"gregorian", "UTC"});
        // An older chat (written first) of three finished turns: Markdown with a list, a code block, a short answer.
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(28'000'000)));
        ASSERT_TRUE(cms.createDocument("chats", turnsChat, {{"titel", AnyValue("Fotosynthese")}}));
        // The chat's document as a value, stored in each message below to tie it to this chat.
        const auto chat = (*cms.database("chats"))->collection("chats").document(turnsChat).value();
        for (std::size_t i = 0; i < turns.size(); ++i) {
            // Each turn is a minute later than the one before, which gives the three messages a
            // definite order.
            clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(28'000'001 + static_cast<int>(i))));
            ASSERT_TRUE(cms.createDocument("chatberichten", turnsChat + "-m" + std::to_string(i),
                                           {{"chat", chat},
                                            {"prompt", AnyValue(turns[i].first)},
                                            {"response", AnyValue(turns[i].second)},
                                            {"status", AnyValue("afgerond")}}));
        }
        for (int i = 0; i < chatCount; ++i) {
            // Every one of these times is later than those of the three-turn chat, so that chat
            // falls outside the newest sixty and does not disturb the expected rows.
            clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(29'000'000 + i)));
            AnyValue::Map fields{{"titel", AnyValue("Les " + std::to_string(i))},
                                 {"workingDirectory", AnyValue(folders[static_cast<std::size_t>(i) % folders.size()])}};
            // With a thousand chats this pins number 995, which lies in the "rooster" folder
            // because 995 % 3 is 2.
            if (i == chatCount - 5) fields.emplace("pinned", AnyValue(true));
            ASSERT_TRUE(cms.createDocument("chats", "chat-" + std::to_string(i), fields));
        }
    }

    void TearDown() override
    {
        // The window was given a plain pointer to the lesson cache, so it has to go before the
        // cache does.
        window.reset();
        lessons.reset();
        MirroredWindowTest::TearDown();
    }

    // The window as the root view makes it, shown and loaded; the welcome of a first start was seen.
    WorkspaceWindow& open(bool firstStart = false)
    {
        // A case that wants an activity or an updater sets the member before calling open(); the
        // services are handed over once, when the window is made.
        auto services = workspaceServices();
        services.lessons = lessons.get();
        services.activity = activity;
        services.updater = updater;
        // The flag is turned round: a first start is one whose welcome has not been seen.
        auto& shown = openWindow(std::move(services), {.welcomeSeen = !firstStart});
        QApplication::processEvents();
        return shown;
    }

    // The lesson models of this test's sign-ins, gone with the window before the backend.
    std::unique_ptr<StudentLessonsCache> lessons = std::make_unique<StudentLessonsCache>();
    // These point at objects local to a single test. A QPointer becomes null when its object is
    // destroyed, and it stays null in cases that set none.
    QPointer<DesktopActivity> activity;
    QPointer<AppUpdater> updater;
};

TEST_F(MainWindowScreen, TheSidebarShowsTheNewestChatsInTheirFolders)
{
    auto& shown = open();
    const auto& chats = shown.workspace().chats().cloudChats();
    // The suite wrote a thousand chats; the newest sixty are numbers 999 down to 940.
    ASSERT_EQ(chats.size(), 60u) << "the sidebar asks for the newest sixty only";
    EXPECT_EQ(chats.front().titel, "Les 999");
    EXPECT_EQ(chats.back().titel, "Les 940");

    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    // Each folder's newest six, the pinned chat first in its folder; folders in the order of their newest chat.
    std::vector<QString> visible;
    // Navigation entries, section titles and "show more" rows are left out, so the comparison is
    // about folders and chats alone.
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->kind(row) == SidebarModel::RowKind::groupHeader || model->kind(row) == SidebarModel::RowKind::chat)
            visible.push_back(model->index(row).data().toString());
    // Chat 999 puts "biologie" first, 998 "rooster" second and 997 "scheikunde" third. Within a
    // folder the numbers go down by three, except that the pinned 995 stands before 998.
    const std::vector<QString> expected{"biologie", "Les 999", "Les 996", "Les 993", "Les 990", "Les 987", "Les 984",
                                        "rooster", "Les 995", "Les 998", "Les 992", "Les 989", "Les 986", "Les 983",
                                        "scheikunde", "Les 997", "Les 994", "Les 991", "Les 988", "Les 985", "Les 982"};
    EXPECT_EQ(visible, expected);

    const auto image = grab(shown, "korvane-main-window.png");
    ASSERT_FALSE(image.isNull());
    // The row of the newest chat carries ink at its leading side.
    const int newest = model->rowOf(Destination::chat("chat-999"));
    ASSERT_GE(newest, 0);
    // visualRect answers in the viewport's coordinates; the picture is of the whole window, so the
    // rectangle is moved there first.
    const auto rect = list->visualRect(model->index(newest)).translated(list->viewport()->mapTo(&shown, QPoint()));
    // The whole row has to lie inside the picture, or the ink would be sought in pixels that are
    // not there.
    ASSERT_TRUE(QRect(QPoint(), image.size()).contains(rect)) << "the newest chat is on screen";
    // The horizontal centre of what is painted in the row; a negative answer means that nothing
    // was found.
    const double ink = inkCentre(image, rect);
    ASSERT_GE(ink, 0) << "the row's title is painted";
    EXPECT_LT(ink, rect.center().x()) << "left to right: titles start at the left";
    EXPECT_LT(shown.sidebar()->mapTo(&shown, QPoint()).x(), shown.detail()->mapTo(&shown, QPoint()).x());
}

// A chat's run badge at the trailing end of its row, one drawing per state: a turning spinner, an
// orange dot in a pale orange ring, a small accent dot, a red warning mark; each announced by its state.
TEST_F(MainWindowScreen, ARunsBadgeDrawsItsState)
{
    auto& shown = open();
    auto& tracker = shown.workspace().tracker();
    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    using State = RunTracker::State;
    // All four numbers divide by three, so these chats stand together in the first folder, among
    // its six visible rows.
    const std::vector<std::pair<std::string, State>> runs{
        {"chat-999", State::running}, {"chat-996", State::waiting}, {"chat-993", State::done}, {"chat-990", State::error}};
    for (const auto& [id, state] : runs) {
        tracker.start(id, "m-" + id, std::nullopt);
        // A started run is already in the running state, so only the other three need an update.
        if (state != State::running) tracker.update(id, "m-" + id, state);
    }
    QApplication::processEvents();
    EXPECT_TRUE(shown.sidebar()->spinnersTurn()) << "a working run's spinner turns";
    const auto image = grab(shown, "korvane-sidebar-run-badges.png");
    // Adds the differences of the three channels. The allowance of 60 takes in softened edges
    // while orange, red and the accent stay apart.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    // Mixes a colour over the background as a painter would. Orange at 0.35 over white gives about
    // (255, 218, 166), the ring's pale tone.
    const auto blend = [](const QColor& over, const QColor& under, double alpha) {
        return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha), over.greenF() * alpha + under.greenF() * (1 - alpha),
                                over.blueF() * alpha + under.blueF() * (1 - alpha));
    };
    const QColor orange(255, 149, 0);
    const QColor red(255, 59, 48);
    const auto accent = list->palette().color(QPalette::Highlight);
    for (const auto& [id, state] : runs) {
        SCOPED_TRACE(id);
        const int row = model->rowOf(Destination::chat(id));
        ASSERT_GE(row, 0);
        // The delegate works out the badge's place from the row's rectangle and direction, so the
        // test looks where the badge is painted and holds no copy of that geometry.
        QStyleOptionViewItem option;
        option.rect = list->visualRect(model->index(row));
        option.direction = list->layoutDirection();
        const auto badge = SidebarDelegate::runBadgeArea(option).translated(list->viewport()->mapTo(&shown, QPoint()));
        // The corner of the badge's area stands for the row's background, so the counts hold for
        // whatever colour the row has.
        const auto ground = image.pixelColor(badge.left(), badge.top());
        const auto count = [&](const QColor& colour) {
            return TestSupport::countPixels(image, badge, [&](const QColor& pixel) { return near(pixel, colour); });
        };
        // Every pixel that clearly differs from the background, in whatever colour. The upper
        // limits below use it to keep the marks small.
        const auto inked = TestSupport::countPixels(image, badge, [&](const QColor& pixel) { return !near(pixel, ground); });
        // The text read out for the row comes from a key that ends in the state's raw value, so
        // each state needs its own translation.
        EXPECT_EQ(model->data(model->index(row), Qt::AccessibleDescriptionRole).toString(),
                  QString::fromStdString(l10n->text("DESKTOP_PROJECTS.RUNS.STATUS." + std::string(RunTracker::rawValue(state)))));
        // Lower limits prove that the right colour is there, upper limits that the shape is not
        // too large: at most 169 differing pixels for the waiting dot and 64 for the done dot.
        switch (state) {
        case State::running:
            EXPECT_GT(inked, 10) << "an arc is drawn";
            EXPECT_TRUE(near(image.pixelColor(badge.center()), ground)) << "the spinner is open in the middle";
            // A running badge must not contain the colours of waiting or error, or two states
            // could be taken for each other.
            EXPECT_EQ(count(orange) + count(red), 0);
            break;
        case State::waiting:
            EXPECT_GE(count(orange), 25) << "the dot is filled orange";
            EXPECT_GE(count(blend(orange, ground, 0.35)), 12) << "a pale orange ring lies around it";
            EXPECT_LE(inked, 13 * 13) << "eight points and the ring";
            break;
        case State::done:
            EXPECT_GE(count(accent), 20);
            EXPECT_LE(inked, 8 * 8) << "seven points across";
            EXPECT_EQ(count(orange) + count(red), 0);
            break;
        case State::error:
            EXPECT_GE(count(red), 60) << "a red warning mark";
            EXPECT_GE(count(Qt::white), 3) << "with its exclamation mark";
            break;
        }
    }

    // The spinner turns: two steps of it are two pictures.
    QImage first(16, 16, QImage::Format_ARGB32);
    QImage later(16, 16, QImage::Format_ARGB32);
    // Paints the badge straight onto two blank pictures at phases 0 and 3, so the comparison does
    // not depend on when a timer fires.
    for (const auto& [picture, phase] : {std::pair<QImage*, int>{&first, 0}, std::pair<QImage*, int>{&later, 3}}) {
        picture->fill(Qt::white);
        QPainter painter(picture);
        SidebarDelegate::paintRunBadge(&painter, picture->rect(), QStringLiteral("running"), list->palette(), phase);
    }
    EXPECT_NE(first, later);
    // This is the only run still working, so ending it must stop the turning; the waiting, done
    // and failed badges stay still.
    tracker.update("chat-999", "m-chat-999", State::done);
    QApplication::processEvents();
    EXPECT_FALSE(shown.sidebar()->spinnersTurn()) << "without a working run nothing turns";
}

// The sidebar's quiet texts (an empty list, a group without chats, show more) stand a size below a
// chat's title, and a chat's pin is a mark of the caption size.
TEST_F(MainWindowScreen, QuietTextsAndAChatsMarksAreSmallerThanTitles)
{
    using Kind = SidebarModel::RowKind;
    // A plain item model stands in for the sidebar's, with just the roles set that the test varies
    // or keeps fixed. All rows have the same text, so a difference in width comes from the font
    // size.
    QStandardItemModel rows;
    const auto add = [&](Kind kind, bool pinned = false) {
        auto* item = new QStandardItem(QStringLiteral("MMMMMMMMMMMM"));
        item->setData(static_cast<int>(kind), SidebarModel::KindRole);
        item->setData(pinned, SidebarModel::PinnedRole);
        item->setData(false, SidebarModel::OfflineRole);
        item->setData(QString(), SidebarModel::RunStateRole);
        rows.appendRow(item);
    };
    // Gives rows 0 to 3 in this order; the pinned chat added next is row 4. The calls below use
    // these numbers.
    for (const auto kind : {Kind::chat, Kind::emptyText, Kind::noChats, Kind::showMore}) add(kind);
    add(Kind::chat, true);
    QListView view;
    view.setModel(&rows);
    SidebarDelegate delegate;
    // The painted row, and the columns and lines its ink covers within `from`..`to`.
    const auto inked = [&](int row, int from = 0, int to = 400) {
        // Rows are painted onto white, so every dark pixel belongs to the delegate.
        QImage image(400, 28, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The painter lives in a block of its own and has finished before the pixels are read.
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.initFrom(&view);
            option.rect = image.rect();
            option.font = view.font();
            option.direction = Qt::LeftToRight;
            // Without the pointer state the row shows no hover background or controls, which would
            // widen the measured ink.
            option.state &= ~QStyle::State_MouseOver;
            delegate.paint(&painter, option, rows.index(row, 0));
        }
        // Starts empty and grows by each pixel darker than the threshold, so it ends as the
        // smallest box around the ink, or stays empty when nothing was painted.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = from; x < to; ++x)
                if (image.pixelColor(x, y).lightness() < 200) box |= QRect(x, y, 1, 1);
        return box;
    };
    const int title = inked(0).width();
    // Makes sure that a title was really painted before the other widths are compared with it.
    ASSERT_GT(title, 40);
    for (const int row : {1, 2, 3}) {
        SCOPED_TRACE(row);
        // For a title 100 pixels wide the quiet text must take 81 to 96: clearly smaller, but not
        // tiny.
        EXPECT_LT(inked(row).width(), title * 0.97) << "the callout size";
        EXPECT_GT(inked(row).width(), title * 0.8);
    }
    // The pin stands before the title, which moves aside for it.
    const auto pin = inked(4, 0, 48);
    // Only the first 48 columns are searched here; the next measurement starts at column 48, so
    // the pin and the title are not mixed up.
    ASSERT_FALSE(pin.isEmpty()) << "the pin is drawn";
    EXPECT_LE(pin.height(), 13) << "a caption-size mark, smaller than a row's symbol";
    // The pinned row's title must start at least 14 pixels further in than that of the unpinned
    // row 0.
    EXPECT_GE(inked(4, 48).left(), inked(0).left() + 14);
}

TEST_F(MainWindowScreen, AChatIsRenamedInADialogThatShowsItsHeadingAndTheWholeTitle)
{
    auto& shown = open();
    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    const int row = model->rowOf(Destination::chat("chat-999"));
    ASSERT_GE(row, 0);
    // The row's centre in the viewport's coordinates, which is what the list's context menu signal
    // carries.
    const auto at = list->visualRect(model->index(row)).center();
    // The row's menu, then its rename entry, then the dialog, as a person goes.
    QImage picture;
    // Filled in from the nested timers and judged after they ran. saveOnBlank starts out true, so
    // steps that never happen fail the check instead of passing it.
    QString heading;
    int headingRoom = 0;
    int headingNeeds = 0;
    bool saveOnBlank = true;
    QString placeholder;
    QTimer::singleShot(50, [&] {
        // Armed before the menu opens: the menu and the dialog each hold the code that opened
        // them, and the timers fire inside their event loops.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTimer::singleShot(50, [&] {
            // This timer too is set before its dialog exists, because triggering the menu entry
            // further down does not return until the dialog is closed.
            auto* dialog = qobject_cast<RenameChatDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->field()->text(), QStringLiteral("Les 999"));
            EXPECT_EQ(dialog->field()->selectedText(), QStringLiteral("Les 999")) << "typing replaces the title";
            dialog->field()->clear();
            placeholder = dialog->field()->placeholderText();
            // Read while the field is empty, before the new title goes in.
            saveOnBlank = dialog->saveButton()->isEnabled();
            // The spaces at both ends are there on purpose: the stored title is expected without
            // them.
            dialog->field()->setText(QStringLiteral("  Fotosynthese en de bladgroenkorrels van de waterpest  "));
            picture = TestSupport::grab(*dialog, "korvane-rename-chat.png");
            heading = dialog->heading()->text();
            headingRoom = dialog->heading()->width();
            headingNeeds = dialog->heading()->fontMetrics().horizontalAdvance(heading);
            EXPECT_GE(dialog->width(), 420);
            // The field must be wide enough to show the whole long title without scrolling.
            EXPECT_GE(dialog->field()->width(), dialog->field()->fontMetrics().horizontalAdvance(dialog->field()->text()));
            // Ends the dialog, so the trigger that opened it returns and the menu can be closed.
            dialog->saveButton()->click();
        });
        for (auto* action : menu->actions())
            if (action->text() == QString::fromStdString(l10n->text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE"))) action->trigger();
        menu->close();
    });
    Q_EMIT list->customContextMenuRequested(at);
    // A picture exists only if the menu, its entry and the dialog all appeared; an assertion
    // inside a timer ends that callback, not this test.
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(heading, QString::fromStdString(l10n->text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE")));
    EXPECT_GE(headingRoom, headingNeeds) << "the heading is shown whole";
    EXPECT_FALSE(saveOnBlank) << "a blank title is not saved";
    EXPECT_EQ(placeholder, heading) << "an emptied field says what it is for";
    // The new title reaches the chat list some time after the dialog closes, so the list is asked
    // repeatedly.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& chat : shown.workspace().chats().cloudChats())
            if (chat.id == "chat-999") return chat.titel == "Fotosynthese en de bladgroenkorrels van de waterpest";
        return false;
    })) << "the chat has its new, trimmed title";
}

TEST_F(MainWindowScreen, ArabicMirrorsTheWindow)
{
    // Chosen before the window is made, so it is built in Arabic from the start rather than
    // switched over.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = open();
    const auto image = grab(shown, "korvane-main-window-ar.png");
    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    EXPECT_EQ(model->index(0).data().toString(), QString::fromStdString(l10n->text("SHARED.NAVIGATION.NEW_CHAT")));
    // Comparing with the Dutch text as well shows that the key was really translated and did not
    // fall back.
    EXPECT_NE(model->index(0).data().toString(), QStringLiteral("Nieuwe chat"));
    EXPECT_GT(shown.sidebar()->mapTo(&shown, QPoint()).x(), shown.detail()->mapTo(&shown, QPoint()).x())
        << "the sidebar leads on the right";
    // A short title ("Les 996"): the newest chat may carry the long one the rename case gave it.
    const int shortTitle = model->rowOf(Destination::chat("chat-996"));
    ASSERT_GE(shortTitle, 0);
    // Moved from the viewport to the window, as the ink is read from a picture of the window.
    const auto rect = list->visualRect(model->index(shortTitle)).translated(list->viewport()->mapTo(&shown, QPoint()));
    const double ink = inkCentre(image, rect);
    ASSERT_GE(ink, 0);
    EXPECT_GT(ink, rect.center().x()) << "titles start at the right";
}

TEST_F(MainWindowScreen, SheetsAndTheNoticeFollowTheWorkspace)
{
    auto& shown = open();
    auto& workspace = shown.workspace();
    // The shared model names the workspace of the window on screen; hiding the window at the end
    // of this test takes it away again.
    EXPECT_EQ(AppModel::shared().workspace(), &workspace) << "a window on screen publishes its workspace";

    workspace.setNotice("Map ingesteld");
    QApplication::processEvents();
    auto* banner = shown.notice();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text()->text(), QStringLiteral("Map ingesteld"));
    const auto image = grab(shown, "korvane-main-window-notice.png");
    // The banner's widget is larger than its capsule, as it also holds the shadow. The capsule is
    // therefore placed inside this box.
    const auto bannerBox = QRect(banner->mapTo(&shown, QPoint()), banner->size());
    EXPECT_GT(bannerBox.top(), shown.height() / 2) << "the notice floats near the bottom";
    // A capsule of the material, its ends rounded off, over a shadow that fades out below it.
    const auto capsule = banner->capsule().translated(bannerBox.topLeft());
    // It stands over the whole split view, centred under sidebar and detail alike, its gap above the
    // window's bottom edge.
    EXPECT_LE(std::abs(capsule.center().x() - shown.width() / 2), 1) << "centred under the whole window";
    // QRect's bottom is the last row inside, hence the extra one: in a window 800 high, a capsule
    // whose bottom is 779 leaves a gap of 20.
    EXPECT_EQ(shown.height() - capsule.bottom() - 1, NoticeBanner::bottomGap);
    const auto material = banner->palette().color(QPalette::Base);
    // A narrower allowance than for the run badges, because the filled area is compared with a
    // single flat colour.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    // One end radius in from the left the top edge is straight, so two pixels below it lies plain
    // filling. The samples just inside the corners must show something else.
    EXPECT_TRUE(near(image.pixelColor(capsule.left() + capsule.height() / 2, capsule.top() + 2), material)) << "filled with its material";
    EXPECT_FALSE(near(image.pixelColor(capsule.left() + 1, capsule.top() + 1), material)) << "its corners are cut away";
    EXPECT_FALSE(near(image.pixelColor(capsule.right() - 1, capsule.bottom() - 1), material));
    // Compares two pixels of the same line, one to the left of the banner and one under the
    // capsule's middle. A positive result means that it is darker below the capsule.
    const auto darkening = [&](int below) {
        const int y = capsule.bottom() + below;
        return image.pixelColor(bannerBox.left() - 8, y).lightness() - image.pixelColor(capsule.center().x(), y).lightness();
    };
    // The capsule hugs its row: 14 points of padding, then the text, 10 points, the close button.
    const auto textBox = QRect(banner->text()->mapTo(&shown, QPoint()), banner->text()->size());
    // Like the text's box, mapped to the window, so distances to the capsule can be taken
    // directly.
    const auto buttonBox = QRect(banner->closeButton()->mapTo(&shown, QPoint()), banner->closeButton()->size());
    EXPECT_NEAR(textBox.left() - capsule.left(), 14, 1);
    EXPECT_NEAR(capsule.right() - buttonBox.right(), 14, 1);
    // The right edge belongs to the text, so one is taken off: text ending at 100 and a button
    // starting at 111 leave 10 points between them.
    EXPECT_NEAR(buttonBox.left() - textBox.right() - 1, 10, 1);
    // The label takes no more than it asks for; stretched to a fixed width, it would push the
    // close button away from a short text.
    EXPECT_LE(textBox.width(), banner->text()->sizeHint().width() + 1) << "a short notice gets a short capsule";
    // What a screen reader receives: the banner as a whole is one static text whose name is the
    // notice.
    QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(banner);
    ASSERT_TRUE(readOut);
    EXPECT_EQ(readOut->role(), QAccessible::StaticText);
    EXPECT_EQ(banner->accessibleName().toStdString(), "Map ingesteld");
    EXPECT_EQ(readOut->text(QAccessible::Name).toStdString(), "Map ingesteld");
    // Sampled at 1, 3, 5 and 8 pixels below the capsule; the darkening must shrink step by step
    // and be nearly nothing at the last.
    EXPECT_GE(darkening(1), 20) << "a shadow just below the capsule";
    EXPECT_GT(darkening(1), darkening(3)) << "blurred, not a hard edge";
    EXPECT_GT(darkening(3), darkening(5));
    EXPECT_LE(std::abs(darkening(8)), 2) << "gone a few points down";
    const auto closeBox = QRect(banner->closeButton()->mapTo(&shown, QPoint()), banner->closeButton()->size());
    // The cross is found as pixels well darker than the material, since its exact colour does not
    // matter.
    EXPECT_GT(TestSupport::countPixels(image, closeBox, [&](const QColor& pixel) { return pixel.lightness() < material.lightness() - 60; }), 6)
        << "the close button shows its cross";
    // A notice that quotes a backend or a model shows its text, never markup.
    workspace.setNotice("Map <a href=\"x\">ingesteld</a>");
    QApplication::processEvents();
    // Plain format keeps a tag in the notice as visible characters instead of making a link of it.
    EXPECT_EQ(banner->text()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->text()->text(), QStringLiteral("Map <a href=\"x\">ingesteld</a>"));
    // No events are processed between the click and the checks, so closing by hand has to hide the
    // banner within the click itself.
    banner->closeButton()->click();
    EXPECT_EQ(workspace.notice(), std::nullopt);
    EXPECT_FALSE(banner->isVisible()) << "closed by hand, it is gone at once";

    // Its timed end slides it down to the bottom as it fades; then it is gone.
    workspace.setNotice("Map ingesteld");
    QApplication::processEvents();
    // The place where notices rest, kept as the measure for the slide and for the notice that
    // follows it.
    const int resting = banner->y();
    auto* timer = shown.findChild<NoticeTimer*>();
    ASSERT_NE(timer, nullptr);
    // This signal comes before the notice is cleared and marks the end as timed. Without it,
    // clearing counts as closing and hides the banner at once.
    Q_EMIT timer->expiring();
    workspace.setNotice(std::nullopt);
    EXPECT_TRUE(banner->isVisible()) << "it leaves rather than vanishes";
    EXPECT_EQ(banner->text()->text(), QStringLiteral("Map ingesteld"));
    // The motion is sampled on every pass of the event loop: the lowest position seen and whether
    // the banner ever turned see-through, until it is hidden.
    int lowest = resting;
    bool faded = false;
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        if (!banner->isVisible()) return true;
        lowest = std::max(lowest, banner->y());
        if (const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(banner->graphicsEffect())) faded = faded || fade->opacity() < 0.9;
        return false;
    }));
    EXPECT_GT(lowest, resting) << "it moves towards the bottom edge";
    EXPECT_TRUE(faded);
    workspace.setNotice("Map ingesteld");
    QApplication::processEvents();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->y(), resting) << "a new notice stands where notices stand";
    // A fade effect left on the banner would show the next notice half transparent.
    EXPECT_EQ(banner->graphicsEffect(), nullptr);
    workspace.setNotice(std::nullopt);

    workspace.setShowsCommandPalette(true);
    QApplication::processEvents();
    // Held through a QPointer, because closing the sheet may also destroy it.
    QPointer<CommandPaletteView> palette = shown.findChild<CommandPaletteView*>();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(palette->sections().chats.size(), 8u);
    // Rejecting is what Escape does in a dialog, so this is the way out that must report back to
    // the workspace.
    palette->reject();
    EXPECT_FALSE(workspace.showsCommandPalette()) << "closing the sheet clears its flag";

    workspace.setShowsShortcuts(true);
    QApplication::processEvents();
    QPointer<ShortcutsOverview> overview = shown.findChild<ShortcutsOverview*>();
    ASSERT_NE(overview, nullptr);
    ASSERT_EQ(overview->table()->rowCount(), 13) << "every shortcut, the settings window's among them";
    // Row 9 is the settings shortcut. The native spelling is compared, because the table shows
    // keys as the platform writes them.
    EXPECT_EQ(overview->table()->item(9, 1)->text(), QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText));
    workspace.setShowsShortcuts(false);
    QApplication::processEvents();
    // Destroyed or hidden both count as closed, and the pointer tells which of the two can still
    // be asked.
    EXPECT_TRUE(!overview || !overview->isVisible()) << "a cleared flag closes the sheet";

    // Hiding must withdraw the published workspace, so that nothing reaches for a window that is
    // no longer on screen.
    shown.hide();
    EXPECT_EQ(AppModel::shared().workspace(), nullptr);
}

// A page an organisation can close waits behind a progress indicator while its check runs, also
// when the last check allowed it; then its screen replaces the indicator, or, not allowed, the
// person is back on the start screen.
TEST_F(MainWindowScreen, AClosedModePageWaitsForItsCheck)
{
    // Static, because the replaced function stays registered on the suite's backend after this
    // test; atomic, because it waits in another thread than the one that sets them.
    static std::atomic<bool> answers = true;
    static std::atomic<bool> filesAllowed = true;
    backend().local->functionRegistry().replaceFunction(
        "checkClosedModeRestrictions",
        [](const AnyValue&, const CloudBackend::CallContext&,
           const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            // Held until the test lets it answer (at most half a minute, should a test stop early).
            for (int i = 0; !answers && i < 6000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Only the file permission varies; the other features stay allowed, so a refusal can
            // come from the files page alone.
            return AnyValue::map({{"transcriptionAllowed", true},
                                  {"fileUploadAllowed", filesAllowed.load()},
                                  {"assistantsAllowed", true},
                                  {"supportAllowed", true}});
        },
        true);
    auto& shown = open();
    auto& closedMode = shown.access()->closedMode();
    // The check made at opening must end with files allowed, as both cases are about a page that
    // waits in spite of an earlier yes.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !closedMode.checking() && closedMode.isAllowed(ClosedModeAccess::Feature::fileUpload); }));

    struct Case {
        const char* name;
        bool allowed;
    };
    // The allowed case runs first, so the refused one again starts from a last check that allowed
    // the page.
    for (const auto& item : {Case{"allowed", true}, Case{"not allowed", false}}) {
        SCOPED_TRACE(item.name);
        // The answer is chosen and then the gate closed before the page is opened, so the check
        // that this starts is certain to be held.
        filesAllowed = item.allowed;
        answers = false;
        shown.workspace().setDestination({Destination::Kind::files, {}});
        QApplication::processEvents();
        ASSERT_TRUE(closedMode.checking());
        auto* progress = shown.closedModeProgress();
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(shown.providedScreen(), nullptr) << "the screen waits, though the last check allowed it";
        const auto image = grab(shown, std::string("korvane-main-window-closed-mode-") + (item.allowed ? "allowed" : "denied") + ".png");
        // The progress view covers the detail area; the bar inside it is what must stand in the
        // middle, so the two centres are compared.
        const auto box = QRect(progress->mapTo(&shown, QPoint()), progress->size());
        const auto* bar = progress->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        const auto barBox = QRect(bar->mapTo(&shown, QPoint()), bar->size());
        EXPECT_LT(std::abs(barBox.center().x() - box.center().x()), 2) << "centred in the detail area";
        EXPECT_LT(std::abs(barBox.center().y() - box.center().y()), 2);
        // A point near the corner of the progress view, away from the bar, gives the background
        // colour.
        const auto ground = image.pixelColor(box.left() + 4, box.top() + 4);
        // More differing pixels than the bar is wide, so a single faint line would not be enough.
        EXPECT_GT(TestSupport::countPixels(image, barBox, [&](const QColor& colour) { return colour != ground; }), barBox.width())
            << "the indicator is drawn";
        // Lets the waiting function answer; only from here on may the page or the start screen
        // appear.
        answers = true;
        if (item.allowed) {
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shown.providedScreen() != nullptr; }));
            EXPECT_FALSE(progress->isVisible());
            EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::files);
        } else {
            // A refusal moves the workspace itself, not just the view: the destination has to
            // change back to the start.
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shown.workspace().destination().kind == Destination::Kind::start; }));
            EXPECT_FALSE(progress->isVisible());
            EXPECT_NE(shown.startView(), nullptr);
            EXPECT_EQ(shown.providedScreen(), nullptr);
        }
        // Back to the start, so that choosing the files page in the next case is a real change and
        // starts a new check.
        shown.workspace().setDestination({Destination::Kind::start, {}});
    }
    // The function remains in place for later cases, which should find files allowed.
    filesAllowed = true;
}

// A screen lives as long as its destination: another chat, or a chat left and come back to, gets a new
// screen with nothing of the old one's state; only the group chats follow another chat on one screen.
TEST_F(MainWindowScreen, EachDestinationShownAfreshBuildsItsScreenAfresh)
{
    auto& shown = open();
    auto& detail = *shown.detailView();
    enum class Screen { fresh, kept, none };
    // The order matters, as each step is judged against the screen that the step before it left.
    // Chat 999 comes twice, with others between, to show that returning builds it anew.
    const struct {
        Destination to;
        Screen screen;
    } steps[] = {
        {Destination::chat("chat-999"), Screen::fresh},
        {Destination::chat("chat-998"), Screen::fresh},
        {{Destination::Kind::history, std::nullopt}, Screen::fresh},
        {Destination::chat("chat-999"), Screen::fresh},
        {{Destination::Kind::groupChats, std::nullopt}, Screen::fresh},
        {{Destination::Kind::groupChats, "group-chat-1"}, Screen::kept},
        {{Destination::Kind::knowledge, std::nullopt}, Screen::fresh},
        // A chat without an identifier names no chat: the area says so and makes no screen.
        {Destination::chat(""), Screen::none},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(static_cast<int>(step.to.kind)) + " " + step.to.value.value_or("-"));
        // Only watches the old screen: it turns null when that is destroyed, which is how a new
        // screen is told from a reused one.
        const QPointer<QWidget> before = detail.screen();
        shown.workspace().setDestination(step.to);
        QApplication::processEvents();
        // Widgets removed with deleteLater wait for this event, which processEvents does not
        // deliver at this level; without the line the old screen would still seem alive.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* placeholder = detail.findChild<QLabel*>(QStringLiteral("detailPlaceholder"));
        ASSERT_NE(placeholder, nullptr);
        switch (step.screen) {
        case Screen::fresh:
            EXPECT_TRUE(before.isNull()) << "the screen shown before is gone";
            ASSERT_NE(detail.screen(), nullptr);
            EXPECT_TRUE(detail.screen()->isVisible());
            EXPECT_FALSE(placeholder->isVisible());
            break;
        case Screen::kept:
            // The pointer must be the very same: the group chats change chat within their one
            // screen.
            EXPECT_EQ(detail.screen(), before.data());
            break;
        case Screen::none:
            EXPECT_TRUE(before.isNull());
            // The old screen has to go here too, although no new one takes its place.
            EXPECT_EQ(detail.screen(), nullptr);
            EXPECT_TRUE(placeholder->isVisible());
            EXPECT_EQ(placeholder->text(), QString::fromStdString(l10n->text("DESKTOP_WORKSPACE.CHAT_PLACEHOLDER")));
            break;
        }
        // The chat screen the window reports must be the widget in the detail column and must
        // carry the identifier asked for.
        if (step.screen != Screen::none && step.to.kind == Destination::Kind::chat) {
            ASSERT_NE(shown.chatScreen(), nullptr);
            EXPECT_EQ(shown.chatScreen()->chatId(), *step.to.value);
            EXPECT_EQ(shown.chatScreen(), detail.screen());
        }
    }
}

TEST_F(MainWindowScreen, TheBottomBarsMenusAndOfflineSwitch)
{
    auto& shown = open();
    auto* sidebar = shown.sidebar();
    EXPECT_EQ(sidebar->profileButton()->text(), QStringLiteral("Dirk Docent"));
    auto* profile = sidebar->profileButton()->menu();
    // Sent by hand, because the menu is never opened here and anything it prepares on opening
    // would otherwise be missing.
    Q_EMIT profile->aboutToShow();
    QStringList titles;
    for (auto* action : profile->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles.first(), QStringLiteral("docent@demoschool.test"));
    EXPECT_TRUE(titles.contains(QString::fromStdString(l10n->text("SHARED.NAVIGATION.LOGOUT"))));
    EXPECT_TRUE(titles.contains(QString::fromStdString(l10n->text("SHARED.NAVIGATION.SELECTEER_GROEPEN"))))
        << "the demo teacher selects groups";
    // A menu that was never shown has no proper size yet, so it gets one before it is grabbed.
    profile->adjustSize();
    EXPECT_FALSE(grab(*profile, "korvane-profile-menu.png").isNull());

    auto* help = sidebar->helpButton()->menu();
    Q_EMIT help->aboutToShow();
    help->adjustSize();
    EXPECT_FALSE(grab(*help, "korvane-help-menu.png").isNull());
    // The support entry would follow this separator, so a separator in last place means that there
    // is none yet.
    const auto last = help->actions().last();
    EXPECT_TRUE(last->isSeparator()) << "no support item before the check answered";
    // The local edition names no manual's address: the entry stays like the others and choosing it does nothing.
    auto* manual = help->findChild<QAction*>(QStringLiteral("SHARED.NAVIGATION.HANDLEIDING"));
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->isEnabled());
    EXPECT_EQ(manual->toolTip(), manual->text()) << "no message of its own";
    // The number of top-level windows before the click; a message box would raise it.
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    manual->trigger();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << "no dialog for an address that is not one";

    // The "+" of a folder's header starts a new chat there; the header's title still folds the group.
    auto* list = sidebar->list();
    auto* model = sidebar->model();
    // The first group in the list, which belongs to the folder of the newest chat.
    int header = -1;
    for (int row = 0; row < model->rowCount() && header < 0; ++row)
        if (model->kind(row) == SidebarModel::RowKind::groupHeader) header = row;
    ASSERT_GE(header, 0);
    // Goes to another page first, so that the header's "+" leading to the start screen is a
    // visible change.
    shown.workspace().setDestination({Destination::Kind::history, {}});
    const auto rect = list->visualRect(model->index(header));
    // The controls are drawn only under the pointer, at the trailing end, and leave the title in place.
    const QRect controls(rect.right() - 10 - 42, rect.top(), 42, rect.height());
    // Taken before the pointer moves there, as the picture without controls.
    const auto quiet = list->viewport()->grab().toImage();
    // Over the title and away from the controls: pointing anywhere on the row has to bring them
    // up.
    QTest::mouseMove(list->viewport(), QPoint(rect.left() + 60, rect.center().y()));
    QApplication::processEvents();
    const auto hovered = grab(*list->viewport(), "korvane-group-hover.png");
    EXPECT_LT(inkCentre(quiet, controls), 0) << "no controls without the pointer";
    EXPECT_GE(inkCentre(hovered, controls), 0) << "the controls appear under the pointer";
    // From the trailing edge: 10 of margin, a 20 point button, a gap of 2, then half of the next
    // button. The click therefore lands on the middle of the inner one, 42 points in.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10 - 20 - 2 - 10, rect.center().y()));
    EXPECT_EQ(shown.workspace().place(), ChatPlace::folder(folders[0])) << "the newest chat's folder leads";
    EXPECT_EQ(shown.workspace().destination(), (Destination{Destination::Kind::start, {}}));
    // Well to the left of the controls, so this click counts for the title and folds the group.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 40, rect.center().y()));
    EXPECT_TRUE(model->index(header).data(SidebarModel::FoldedRole).toBool());

    // No runtime and no stored permission: offline mode cannot be switched on, and says why.
    auto* offline = sidebar->offlineSwitch();
    EXPECT_FALSE(offline->isEnabled());
    EXPECT_EQ(offline->toolTip(), QString::fromStdString(l10n->text("OFFLINE_MODE.NOT_ALLOWED")));
    // The same switch must react to the permission while the window is open, without being built
    // again.
    shown.workspace().setOfflineModeAllowed(true);
    EXPECT_TRUE(offline->isEnabled());

    // Each group header shows the kind of its place before its title.
    const auto picture = grab(*list->viewport(), "korvane-group-headers.png");
    // Rectangle and direction are what the delegate needs to tell where it paints the symbol,
    // which keeps the test free of its measures.
    QStyleOptionViewItem option;
    option.rect = list->visualRect(model->index(header));
    option.direction = list->layoutDirection();
    const auto kindBox = SidebarDelegate::groupSymbolArea(option);
    const auto ground = picture.pixelColor(option.rect.left() + 2, option.rect.top() + 2);
    // Judged by lightness alone, so the symbol may have any tint as long as it stands out from the
    // row.
    EXPECT_GT(TestSupport::countPixels(picture, kindBox, [&](const QColor& pixel) {
                  return std::abs(pixel.lightness() - ground.lightness()) > 40;
              }),
              10)
        << "the folder's symbol";

    // A screen reader finds the header's painted controls by the names their tooltips show, and performs them.
    auto* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    QAccessibleInterface* headerRow = nullptr;
    // Rows are matched by the name a screen reader would hear, which has to be the header's title.
    for (int at = 0; at < rows->childCount() && !headerRow; ++at)
        if (auto* row = rows->child(at); row && row->text(QAccessible::Name) == model->index(header).data().toString()) headerRow = row;
    ASSERT_NE(headerRow, nullptr);
    ASSERT_NE(headerRow->actionInterface(), nullptr);
    const auto label = model->group(header)->label;
    // The folder's label is part of the action's name, so two headers can be told apart by ear.
    const auto newChat = QString::fromStdString(l10n->text("DESKTOP_SIDEBAR.NEW_CHAT_IN", {{"name", label}}));
    const auto actions = QString::fromStdString(l10n->text("DESKTOP_SIDEBAR.FOLDER_ACTIONS", {{"name", label}}));
    EXPECT_TRUE(headerRow->actionInterface()->actionNames().contains(newChat));
    EXPECT_TRUE(headerRow->actionInterface()->actionNames().contains(actions));
    // Leaves the start screen once more; otherwise the action's result would already be there
    // before it ran.
    shown.workspace().setDestination({Destination::Kind::history, {}});
    headerRow->actionInterface()->doAction(newChat);
    EXPECT_EQ(shown.workspace().destination(), (Destination{Destination::Kind::start, {}}));
    EXPECT_EQ(shown.workspace().place(), ChatPlace::folder(folders[0]));

    // The bar's symbols: the profile's person, the help's question mark, the mode's cloud, crossed out offline.
    EXPECT_FALSE(sidebar->profileButton()->icon().isNull());
    EXPECT_FALSE(sidebar->helpButton()->icon().isNull());
    EXPECT_TRUE(sidebar->helpButton()->text().isEmpty());
    auto* symbol = sidebar->offlineRow()->findChild<QLabel*>(QStringLiteral("offlineSymbol"));
    ASSERT_NE(symbol, nullptr);
    // The name of the drawn symbol is kept in a property, which tells the two clouds apart without
    // comparing pictures.
    EXPECT_EQ(symbol->property("shownSymbol").toByteArray(), QByteArray("icloud"));
    shown.workspace().setOfflineMode(true);
    EXPECT_EQ(symbol->property("shownSymbol").toByteArray(), QByteArray("icloud.slash"));
    const auto bar = grab(*sidebar, "korvane-sidebar-offline.png");
    EXPECT_GT(TestSupport::inkPixels(bar, QRect(symbol->mapTo(sidebar, QPoint()), symbol->size())), 6) << "the symbol is drawn";
    // Back online, so that the window closes in the mode it started in.
    shown.workspace().setOfflineMode(false);
}

// A folder's header offers one item, from its "…" and from the row's context menu alike: removing
// the group from the list, which takes that group out and leaves the others.
TEST_F(MainWindowScreen, AGroupHeadersRemoveItemTakesTheGroupOutOfTheList)
{
    auto& shown = open();
    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    // Keyed by title, so the rows come out in alphabetical order and not in that of the list. That
    // is why the expected names below are sorted.
    const auto headers = [&] {
        std::map<QString, int> rows;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->kind(row) == SidebarModel::RowKind::groupHeader)
                rows.emplace(model->index(row).data().toString(), row);
        return rows;
    };
    const auto titles = [&] {
        QStringList shownTitles;
        for (const auto& [title, row] : headers())
            shownTitles << title;
        return shownTitles;
    };
    ASSERT_EQ(titles().join(", ").toStdString(), "biologie, rooster, scheikunde");
    const auto remove = QString::fromStdString(l10n->text("DESKTOP_SIDEBAR.REMOVE_FROM_LIST"));
    struct Case {
        const char* way;
        QString group;
        QStringList left;
    };
    // The cases build on each other: the second starts from the list the first one left, with
    // "rooster" already gone.
    const std::vector<Case> cases{
        {"the actions menu", "rooster", {"biologie", "scheikunde"}},
        {"the context menu", "biologie", {"scheikunde"}},
    };
    for (const auto& item : cases) {
        // Looked up again for each case, because removing a group moves the rows below it.
        const auto rows = headers();
        const auto found = rows.find(item.group);
        ASSERT_NE(found, rows.end()) << item.way;
        const auto rect = list->visualRect(model->index(found->second));
        QStringList offered;
        // Armed before the click, since the menu keeps control until it is closed and only a timer
        // can act on it.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without a menu nothing is recorded, and the comparison of the offered items below
            // then fails.
            if (!menu) return;
            for (auto* action : menu->actions()) {
                offered << action->text();
                if (action->text() == remove) action->trigger();
            }
            menu->close();
        });
        // Compared as text, since two equal literals need not share an address. The click falls 20
        // points from the trailing edge, on the middle of the outer button.
        if (item.way == std::string_view("the actions menu"))
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10 - 10, rect.center().y()));
        else
            Q_EMIT list->customContextMenuRequested(rect.center());
        // Joined into one string, this also fails when the menu offers anything besides the remove
        // item.
        EXPECT_EQ(offered.join(", ").toStdString(), remove.toStdString()) << item.way;
        EXPECT_EQ(titles().join(", ").toStdString(), item.left.join(", ").toStdString()) << item.way;
    }
}

TEST_F(MainWindowScreen, TheWelcomeOfAFirstStartIsShownOnce)
{
    auto& shown = open(true);
    QApplication::processEvents();
    // The sheet may be destroyed on closing, so it is watched rather than held by a plain pointer.
    QPointer<OnboardingSheet> welcome = shown.findChild<OnboardingSheet*>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    const auto picture = grab(*welcome, "korvane-onboarding.png");
    auto* symbol = welcome->titleSymbol();
    // Looks only inside the symbol's own box, so the title's letters cannot pass for it.
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(symbol->mapTo(welcome.data(), QPoint()), symbol->size())), 10)
        << "the welcome's title carries its symbol";
    EXPECT_FALSE(welcome->addFolderButton()->icon().isNull());
    // Escape closes an ordinary dialog; here it must have no effect.
    QTest::keyClick(welcome, Qt::Key_Escape);
    EXPECT_TRUE(welcome->isVisible()) << "only Close ends the welcome";
    welcome->closeButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(!welcome || !welcome->isVisible());
    // Closing stores the flag, and this is what the second window below finds.
    EXPECT_TRUE(defaults.defaults()->boolean(Onboarding::completedKey));
    window.reset();
    // Opened in the same way as the first time, so only the stored flag can keep the sheet away.
    auto& again = open(true);
    QApplication::processEvents();
    EXPECT_EQ(again.findChild<OnboardingSheet*>(), nullptr);
}

// Whether the welcome is due is decided each time the window comes on screen, not once per window.
TEST_F(MainWindowScreen, TheWelcomeIsAskedAgainEachTimeTheWindowComesOnScreen)
{
    auto& shown = open();
    ASSERT_EQ(shown.findChild<OnboardingSheet*>(), nullptr) << "the welcome was seen";
    (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(false));
    // Hiding and showing the same window, without making a new one, has to be enough for the
    // stored flag to be read again.
    shown.hide();
    shown.show();
    QApplication::processEvents();
    QPointer<OnboardingSheet> welcome = shown.findChild<OnboardingSheet*>();
    ASSERT_NE(welcome, nullptr) << "due again when the window came back on screen";
    EXPECT_TRUE(welcome->isVisible());
    shown.hide();
    shown.show();
    QApplication::processEvents();
    // The welcome was still open during the second hide and show, so a sheet made without looking
    // would now be there twice.
    EXPECT_EQ(shown.findChildren<OnboardingSheet*>().size(), 1) << "one welcome at a time";
    welcome->closeButton()->click();
    QApplication::processEvents();
}

// The desktop's notification service as a recorder: what was posted, and clicks on demand.
class RecordingActivityPlatform final : public ActivityPlatform {
public:
    // In the order of posting, so a case can tell the first notification from the second.
    std::vector<DesktopNotification> posted;
    // Empty until the activity registers its handler; calling it then plays a click on a
    // notification for that chat.
    ClickHandler click;
    void post(const DesktopNotification& notification) override { posted.push_back(notification); }
    // Returns a bare hold, so a run under test does not touch the desktop's power settings.
    std::unique_ptr<KeepAwakeHold> keepAwake(const std::string&) override { return std::make_unique<KeepAwakeHold>(); }
    void bringToFront() override {}
    void setClickHandler(ClickHandler handler) override { click = std::move(handler); }
};

// A newer release in the update folder, found by a check, stands at the top of the detail column
// above whatever screen it shows, until it is put off.
TEST_F(MainWindowScreen, AServedUpdateIsOfferedAtTheTopOfTheDetail)
{
    const TestSupport::TemporaryFolder folder("window-update");
    TestSupport::TestCertificates authority((folder.path() / "authority.pem").string());
    // A real TLS server on this machine, with a certificate from an authority made for the test.
    httplib::SSLServer releases(authority.serverCertificate(), authority.serverKey());
    // Captured by reference, because the port is known only once the server listens. The address
    // is filled in before the first request is made.
    std::string folderURL;
    releases.Get("/bucket/desktop/version.json", [&folderURL](const httplib::Request&, httplib::Response& response) {
        // The checksum has the 128 hex digits of a SHA-512 but belongs to no file; the case ends
        // at the offer and downloads nothing.
        response.set_content(R"({"version": "9.0.0", "releaseDate": "2024-06-01", "platforms": {"linux": {"architectures": {"x64": {"url": ")" +
                                 folderURL + R"(korvane-9.0.0.tar.xz", "sha512": ")" + std::string(128, 'a') + R"("}}}}})",
                             "application/json");
    });
    // Starts serving only now that the handler for the version file is in place.
    TestSupport::ServingThread serving(releases);
    ASSERT_TRUE(serving.listening());
    folderURL = "https://127.0.0.1:" + std::to_string(serving.port()) + "/bucket/desktop/";
    AppUpdater::Environment environment;
    environment.clock = std::make_shared<DesktopCore::ManualClock>();
    // The updater has to accept the test's own authority, or the connection to the server above
    // would be refused.
    environment.certificateAuthorities = authority.authorityFile();
    // A fixed running version, lower than the 9.0.0 on offer, so the result does not depend on the
    // build.
    environment.runningVersion = [] { return std::string("1.2.0"); };
    environment.updateFolder = folderURL;
    environment.text = [this](std::string_view key, const TranslationParameters& parameters) { return l10n->text(key, parameters); };
    AppUpdater offering(environment);
    // Set before open(), which passes it to the window. The object itself is local to this test.
    updater = &offering;

    auto& shown = open();
    ASSERT_NE(shown.updateCard(), nullptr);
    EXPECT_FALSE(shown.updateCard()->isVisible()) << "nothing to tell before a check";
    bool checked = false;
    // The check runs in the background and reports through the callback, so the test spins until
    // the flag is set.
    offering.check(true, [&] { checked = true; });
    ASSERT_TRUE(spinUntil([&] { return checked; }));
    ASSERT_EQ(offering.state(), AppUpdater::State::available) << offering.error().value_or("");
    QApplication::processEvents();
    auto* card = shown.updateCard();
    ASSERT_TRUE(card->isVisible());
    // Measured within the detail column, so zero means that nothing stands above the card,
    // whatever the window puts around it.
    EXPECT_EQ(card->mapTo(shown.detail(), QPoint()).y(), 0) << "the card leads the detail column";
    const auto* versions = card->findChild<QLabel*>(QStringLiteral("versions"));
    ASSERT_NE(versions, nullptr);
    EXPECT_TRUE(versions->text().contains(QStringLiteral("9.0.0"))) << versions->text().toStdString();
    const auto image = grab(shown, "korvane-main-window-update.png");
    EXPECT_TRUE(image.rect().contains(QRect(card->mapTo(&shown, QPoint()), card->size())));

    // Another language while the offer shows: the card speaks it at once.
    language->choose("de");
    QApplication::processEvents();
    const auto* title = card->findChild<QLabel*>(QStringLiteral("title"));
    const auto* install = card->findChild<QPushButton*>(QStringLiteral("install"));
    ASSERT_TRUE(title && install);
    // Compared with the catalogue after the switch; the fixed German word further down proves that
    // the catalogue itself changed.
    EXPECT_EQ(title->text().toStdString(), l10n->text("LOCAL.DESKTOP.UPDATE.TITLE"));
    EXPECT_EQ(install->text().toStdString(), l10n->text("LOCAL.DESKTOP.UPDATE.INSTALL"));
    EXPECT_EQ(l10n->text("LOCAL.DESKTOP.UPDATE.INSTALL"), "Installieren");
    // The updater, the server and its address are local and end with this function, while the
    // window would last until TearDown. It has to go first.
    window.reset();
}

// A click on a notification about a finished run shows its chat and clears the run's mark; a chat
// still running keeps its badge.
TEST_F(MainWindowScreen, AClickedNotificationOpensItsChat)
{
    auto platform = std::make_shared<RecordingActivityPlatform>();
    // Posts through the recorder, so its notifications can be read and clicked without a desktop
    // service.
    DesktopActivity desktop(platform, defaults.defaults(), *l10n, std::make_shared<DesktopCore::ManualClock>(), "Velmora");
    activity = &desktop;
    auto& shown = open();
    auto& tracker = shown.workspace().tracker();
    // One run that has finished and one still going, to see which of the marks a visit clears.
    tracker.start("chat-998", "m1", std::nullopt);
    tracker.update("chat-998", "m1", RunTracker::State::done);
    tracker.start("chat-996", "m2", std::nullopt);
    // The activity must have registered its click handler, or the calls below would invoke an
    // empty function.
    ASSERT_TRUE(platform->click);
    platform->click(std::string("chat-998"));
    QApplication::processEvents();
    EXPECT_EQ(shown.workspace().destination(), Destination::chat("chat-998"));
    EXPECT_FALSE(tracker.entries().contains("chat-998")) << "the finished mark is gone once the chat is seen";
    ASSERT_NE(shown.chatScreen(), nullptr);
    EXPECT_EQ(shown.chatScreen()->chatId(), "chat-998");
    const auto image = grab(shown, "korvane-notification-opened.png");
    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    // A chat's row in the window's coordinates, found through the model so that it holds wherever
    // the chat is listed.
    const auto rowRect = [&](const std::string& chatId) {
        return list->visualRect(model->index(model->rowOf(Destination::chat(chatId))))
            .translated(list->viewport()->mapTo(&shown, QPoint()));
    };
    const auto opened = rowRect("chat-998");
    // A row of the same folder that is neither opened nor running, as a sample of an ordinary
    // background.
    const auto other = rowRect("chat-992");
    ASSERT_TRUE(image.rect().contains(opened) && image.rect().contains(other)) << "both rows are on screen";
    // Ten points in from the edge, at half height, where the row shows its background rather than
    // its title.
    EXPECT_NE(image.pixelColor(opened.left() + 10, opened.center().y()), image.pixelColor(other.left() + 10, other.center().y()))
        << "the opened chat's row is highlighted in the sidebar";
    // The running chat's badge is painted at the row's trailing end.
    const auto marks = [&](const QRect& row) {
        // The background comes from the same row, near its top, so a highlighted row is not
        // counted as full of marks. Only the last 31 columns are searched.
        const QColor background = image.pixelColor(row.center().x(), row.top() + 2);
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.right() - 30; x <= row.right(); ++x)
                if (image.pixelColor(x, y) != background) ++count;
        return count;
    };
    EXPECT_GT(marks(rowRect("chat-996")), 10);
    EXPECT_EQ(marks(rowRect("chat-993")), 0) << "a chat without a run has no badge";

    platform->click(std::string("chat-996"));
    // Checked without processing events, so the click must change the destination directly.
    EXPECT_EQ(shown.workspace().destination(), Destination::chat("chat-996"));
    EXPECT_TRUE(tracker.entries().contains("chat-996")) << "a running chat keeps its badge";

    // Titles of notifications come from the chat list; a well-formed id only.
    platform->click(std::string("../chat-995"));
    // A chat numbered 995 does exist, but the path in front makes the identifier malformed, and
    // the destination stays as it was.
    EXPECT_EQ(shown.workspace().destination(), Destination::chat("chat-996"));
    // The title is asked of the workspace by identifier, the way a caller gets it before it
    // notifies.
    desktop.notify(DesktopActivity::Kind::completed, shown.workspace().chatTitle("chat-990"), "chat-990");
    ASSERT_EQ(platform->posted.size(), 1u);
    EXPECT_EQ(platform->posted[0].title, "Les 990");

    // The chat on screen of the window in front is told about too: a finished run there shows as
    // a banner like any other.
    shown.window()->activateWindow();
    QApplication::processEvents();
    // The next check only means something if the application really is in front, so this is made
    // certain first.
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    ASSERT_EQ(shown.workspace().tracker().visibleChat(), std::optional<std::string>("chat-996"));
    desktop.notify(DesktopActivity::Kind::failed, shown.workspace().chatTitle("chat-996"), "chat-996");
    // A second entry shows that being on screen did not hold the notification back.
    ASSERT_EQ(platform->posted.size(), 2u);
    EXPECT_EQ(platform->posted[1].chatId, "chat-996");
    // The activity is local to this test, and the window uses it; the window therefore goes before
    // it.
    window.reset();
}

// Each demo account signs in to a window of its own: its name on the profile button.
TEST_F(MainWindowScreen, EachDemoAccountOpensItsWindow)
{
    const struct {
        TestSupport::DemoAccount account;
        const char* name;
        const char* tenant;
    } cases[] = {
        {TestSupport::demoTeacher, "Dirk Docent", "demoschool"},
        {TestSupport::demoPupil, "Lotte Leerling", "demoschool"},
        {TestSupport::demoAdministrator, "Bram Beheer", "default"},
    };
    for (const auto& test : cases) {
        // Signing in replaces the fixture's session, so the window opened next belongs to this
        // account.
        ASSERT_TRUE(signIn(test.account));
        EXPECT_EQ(session->context()->tenant.tenant, test.tenant) << test.name;
        auto& shown = open();
        EXPECT_EQ(shown.sidebar()->profileButton()->text().toStdString(), test.name);
        // Closed before the following account signs in, so that no window is left on the session
        // it replaces.
        window.reset();
    }
}

// The demo pupil sees the digital lessons shared with her class and lesson group, each once and in
// name order, between the navigation and the chats, and a click starts the lesson's chat.
TEST_F(MainWindowScreen, APupilSeesHerLessonsAndStartsOne)
{
    // The suite starts out with the teacher; lessons are shown to pupils, so this case signs in
    // anew.
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    auto& shown = open();
    auto* section = shown.sidebar()->lessons();
    ASSERT_NE(section, nullptr) << "a pupil of the school edition has the section";
    ASSERT_NE(section->model(), nullptr);
    // The lessons come from the backend, and reading the rows any earlier would find a list still
    // being filled.
    ASSERT_TRUE(spinUntil([&] { return !section->model()->loading(); }));
    EXPECT_FALSE(section->model()->failed());
    QApplication::processEvents();

    auto* list = shown.sidebar()->list();
    auto* model = shown.sidebar()->model();
    using Kind = SidebarModel::RowKind;
    std::vector<QString> headers;
    std::vector<QString> lessonRows;
    int firstLesson = -1;
    int chatsHeader = -1;
    // One pass gathers the section titles and the lessons and checks the order: the chats' title
    // must not have been met when a lesson row comes up.
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto text = model->index(row).data().toString();
        if (model->kind(row) == Kind::sectionHeader) headers.push_back(text);
        if (model->kind(row) == Kind::sectionHeader && text == QString::fromStdString(l10n->text("DESKTOP_SIDEBAR.TITLE")))
            chatsHeader = row;
        if (model->kind(row) == Kind::lesson) {
            if (firstLesson < 0) firstLesson = row;
            lessonRows.push_back(text);
            EXPECT_LT(chatsHeader, 0) << "lessons come before the chats";
        }
        // A status row stands for loading or for an error, and neither applies any more.
        EXPECT_NE(model->kind(row), Kind::lessonsStatus) << "loaded without error: no status row";
    }
    // Plain text order would put "Hoofdstuk 10" before "Hoofdstuk 2", as 1 comes before 2;
    // comparing the numbers as numbers puts 2 first.
    EXPECT_EQ(lessonRows, (std::vector<QString>{"Gedichten schrijven", "Hoofdstuk 2: getallen", "Hoofdstuk 10: breuken"}))
        << "once each, no worksheet-only lesson, none of another class, numbers by value";
    ASSERT_GE(headers.size(), 2u);
    // The lessons' title is the last but one, directly above the title of the chats.
    EXPECT_EQ(headers[headers.size() - 2], QStringLiteral("Lessen"));
    EXPECT_EQ(model->index(firstLesson).data(Qt::ToolTipRole).toString(),
              plainToolTip(QStringLiteral("Schrijf samen met de assistent een kort gedicht.")));

    const auto image = grab(shown, "korvane-pupil-lessons.png");
    const auto rect = list->visualRect(model->index(firstLesson)).translated(list->viewport()->mapTo(&shown, QPoint()));
    ASSERT_TRUE(image.rect().contains(rect)) << "the lessons are on screen without scrolling";
    // Leaves out the first 36 points, where the symbol stands, so the ink found belongs to the
    // name.
    const double ink = inkCentre(image, rect.adjusted(36, 0, 0, 0));
    ASSERT_GE(ink, 0) << "the lesson's name is painted";
    // The cap symbol in the accent colour at the row's leading side.
    const auto accent = shown.palette().color(QPalette::Highlight);
    // Goes by hue and saturation and not by exact colour, so the softened edges of the symbol
    // count and grey text does not.
    const int capPixels = TestSupport::countPixels(image, QRect(rect.left(), rect.top(), 34, rect.height()), [&](QColor pixel) {
        return std::abs(pixel.hue() - accent.hue()) < 20 && pixel.saturation() > 60;
    });
    EXPECT_GT(capPixels, 8) << "the graduation cap is drawn before the name";

    // A click opens the lesson's chat; it is written once and the sidebar lists it as the chat list has it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(firstLesson)).center());
    auto& workspace = shown.workspace();
    ASSERT_TRUE(spinUntil([&] { return workspace.destination().kind == Destination::Kind::chat; }));
    // Remembered, because later steps must come back to this very chat.
    const auto chatId = *workspace.destination().value;
    // Looks in the workspace's list of all chats, which is a different thing from the sidebar
    // showing a row for it.
    const auto inTheList = [&] {
        const auto chats = workspace.chats().allChats();
        return std::ranges::any_of(chats, [&](const ChatSummary& chat) { return chat.id == chatId; });
    };
    ASSERT_TRUE(spinUntil(inTheList)) << "the chat's record reached the chat list";
    EXPECT_TRUE(spinUntil([&] { return model->rowOf(Destination::chat(chatId)) >= 0; })) << "the new chat is listed at once";
    // A store of its own reads the record straight from the backend, so the check does not rest on
    // what the window remembers.
    FlamelinkStore cms("demo-leerling", "demoschool", [local = backend().local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    });
    const auto stored = (*cms.database("chats"))->collection("chats").document(chatId).get();
    ASSERT_TRUE(stored && stored->exists());
    // The record names both the lesson and the lesson group through which it was shared with her.
    EXPECT_EQ(*stored->get("lesId"), AnyValue("les-gedichten"));
    EXPECT_EQ(*stored->get("groepId"), AnyValue("lesgroepen/1a-nederlands"));
    grab(shown, "korvane-pupil-lesson-chat.png");

    // Clicking the lesson again opens that same chat instead of writing another.
    workspace.setDestination({Destination::Kind::start, {}});
    // Lets the sidebar catch up with the change before its rows are counted.
    QApplication::processEvents();
    // Found by its name rather than its old row number, since the new chat may have moved the
    // rows.
    int poemsRow = -1;
    for (int row = 0; row < model->rowCount() && poemsRow < 0; ++row)
        if (model->kind(row) == Kind::lesson && model->index(row).data().toString() == QStringLiteral("Gedichten schrijven")) poemsRow = row;
    ASSERT_GE(poemsRow, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(poemsRow)).center());
    ASSERT_TRUE(spinUntil([&] { return workspace.destination().kind == Destination::Kind::chat; }));
    // The same identifier as after the first click, so the existing chat was found and used.
    EXPECT_EQ(workspace.destination(), Destination::chat(chatId));
    QApplication::processEvents();
    grab(shown, "korvane-pupil-lesson-again.png");
    // Listed once, under the lesson's name, before and after its first question.
    workspace.tracker().start(chatId, "first-question", std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return model->rowOf(Destination::chat(chatId)) >= 0; }));
    // Only rows of the chat kind are counted, because the lesson's own row carries the same text.
    int listed = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->kind(row) == Kind::chat && model->index(row).data().toString() == QStringLiteral("Gedichten schrijven")) ++listed;
    EXPECT_EQ(listed, 1);
    // Takes the pretended run away again before the offline part begins.
    workspace.tracker().remove(chatId);

    // Offline a lesson cannot start: the alert says why and its one button clears the error.
    workspace.setOfflineMode(true);
    QApplication::processEvents();
    int lessonRow = -1;
    for (int row = 0; row < model->rowCount() && lessonRow < 0; ++row)
        if (model->kind(row) == Kind::lesson) lessonRow = row;
    ASSERT_GE(lessonRow, 0);
    // The same click as before, now offline, where it must end in an alert.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(lessonRow)).center());
    QApplication::processEvents();
    QPointer<QMessageBox> alert = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("lessonError"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->informativeText(), QString::fromStdString(l10n->text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE")));
    // The refused lesson leaves the chat opened before on screen.
    EXPECT_EQ(workspace.destination(), Destination::chat(chatId)) << "nothing else happened";
    alert->adjustSize();
    grab(*alert, "korvane-pupil-lesson-error.png");
    // With a single button there is just one way out, and pressing it has to clear the section's
    // error.
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QString::fromStdString(l10n->text("COMMON.CLOSE")));
    alert->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_EQ(section->error(), std::nullopt);

    // A new window of the same account, in Arabic: the same lessons at once, mirrored.
    const auto* lessonsModel = section->model();
    // The lesson model belongs to the fixture's cache and not to the window, so the pointer taken
    // above outlives this.
    window.reset();
    language->choose("ar");
    auto& mirrored = open();
    auto* again = mirrored.sidebar()->lessons();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->model(), lessonsModel) << "the account's model is kept for the run, its list with it";
    auto* arabicList = mirrored.sidebar()->list();
    auto* arabicRows = mirrored.sidebar()->model();
    int arabicLesson = -1;
    for (int row = 0; row < arabicRows->rowCount() && arabicLesson < 0; ++row)
        if (arabicRows->kind(row) == Kind::lesson) arabicLesson = row;
    // No waiting here on purpose: a model that had to load again would not have its rows yet.
    ASSERT_GE(arabicLesson, 0) << "listed without waiting for a new query";
    const auto arabicImage = grab(mirrored, "korvane-pupil-lessons-ar.png");
    const auto arabicRect =
        arabicList->visualRect(arabicRows->index(arabicLesson)).translated(arabicList->viewport()->mapTo(&mirrored, QPoint()));
    // Mirrored, the symbol stands at the right end, so here the last 36 points are left out.
    const double arabicInk = inkCentre(arabicImage, arabicRect.adjusted(0, 0, -36, 0));
    ASSERT_GE(arabicInk, 0);
    EXPECT_GT(arabicInk, arabicRect.center().x()) << "the lesson's name starts at the right";
}

// Visible texts shaped like a localisation key: a text the catalogues lack shows as its key.
std::vector<QString> rawKeysShown(QWidget& root)
{
    // Takes capitals, digits and underscores with at least one dot: "SHARED.NAVIGATION.NEW_CHAT"
    // matches, while "OK" or an ordinary sentence does not. Built once for all calls.
    static const QRegularExpression key(QStringLiteral("^[A-Z][A-Z0-9_]*(\\.[A-Z0-9_]+)+$"));
    std::vector<QString> found;
    const auto check = [&](const QString& text) {
        if (key.match(text.trimmed()).hasMatch()) found.push_back(text);
    };
    // Tooltips and accessible names are tested for every visible widget, as a key left there is
    // easily overlooked.
    for (auto* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) continue;
        check(widget->toolTip());
        check(widget->accessibleName());
        if (auto* label = qobject_cast<QLabel*>(widget)) check(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(button->text());
        // Of input fields only the placeholder is tested; what stands in them was typed by a
        // person.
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
    // The turns arrive asynchronously; the row count equals the number of pairs once all of them
    // are there.
    ASSERT_TRUE(spinUntil([&] { return screen->timelineModel().rowCount() == static_cast<int>(turns.size()); }));
    ASSERT_TRUE(shown.workspace().lastMessage(turnsChat).has_value()) << "the chat's store publishes its newest message";
    EXPECT_EQ(shown.workspace().lastMessage(turnsChat)->response, turns.back().second);
    // Several passes, because handling one event may queue the next, as when a new row asks for
    // another layout.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto& view = *screen->timeline();
    // Moves without animation, so the picture shows the first turn and not a moment on the way
    // there.
    view.scrollToTop(ChatTimelineView::Motion::instant);
    view.layoutNow();
    QApplication::processEvents();
    const auto image = grab(shown, "korvane-chat-messages.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(shown.window()->windowTitle(), QStringLiteral("Fotosynthese")) << "the window bears the chat's title";

    // Every turn is a message row: the prompt on the trailing side, the answer as Markdown.
    std::vector<MessageView*> rows;
    for (int i = 0; i < static_cast<int>(turns.size()); ++i) {
        // The cast gives null for a row built from any other kind of widget, so it also proves
        // which view shows the turn.
        auto* row = qobject_cast<MessageView*>(view.rowWidget(i));
        ASSERT_NE(row, nullptr) << "turn " << i << " is shown by the message views";
        rows.push_back(row);
        // The view keeps the Markdown it was given, which lets the answer be compared before
        // rendering changes it.
        EXPECT_EQ(row->answerView()->source().toStdString(), turns[static_cast<std::size_t>(i)].second);
        // The whole prompt fits its bubble: no line is cut off.
        auto* prompt = TestSupport::widgetWithText<QLabel>(*row, QString::fromStdString(turns[static_cast<std::size_t>(i)].first));
        ASSERT_NE(prompt, nullptr) << "turn " << i;
        // The height the wrapped text needs at the label's present width; anything less would cut
        // off its last line.
        EXPECT_GE(prompt->height(), prompt->heightForWidth(prompt->width())) << turns[static_cast<std::size_t>(i)].first;
    }
    const auto rowRect = [&](QWidget* widget) { return QRect(widget->mapTo(&shown, QPoint()), widget->size()); };
    const auto first = rowRect(rows[0]);
    ASSERT_TRUE(image.rect().contains(first.topLeft())) << "the first turn is on screen";
    // Just the top 36 points of the row, where the prompt stands, so the answer below it does not
    // pull the centre over.
    const double promptInk = inkCentre(image, QRect(first.left(), first.top(), first.width(), 36));
    ASSERT_GE(promptInk, 0) << "the prompt is painted";
    EXPECT_GT(promptInk, first.center().x()) << "the prompt sits on the trailing side";

    // Markdown is rendered, not shown as written: the heading and bold lose their marks.
    QString answerText;
    bool bold = false;
    // An answer may be split over several text views, so their texts are put together before they
    // are searched.
    for (auto* text : rows[0]->answerView()->findChildren<QTextBrowser*>()) {
        answerText += text->toPlainText();
        for (auto block = text->document()->begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                if (fragment.fragment().text().contains(QStringLiteral("chlorofyl")) &&
                    fragment.fragment().charFormat().fontWeight() >= QFont::Bold)
                    bold = true;
    }
    EXPECT_TRUE(answerText.contains(QStringLiteral("Fotosynthese")));
    // These marks were in the source, so their absence here comes from the rendering.
    EXPECT_FALSE(answerText.contains(QStringLiteral("##")));
    EXPECT_FALSE(answerText.contains(QStringLiteral("**")));
    EXPECT_TRUE(bold) << "the bold word is set in bold";

    // The code block is its own widget, on screen: its text painted inside its frame.
    const auto blocks = rows[1]->answerView()->findChildren<CodeBlockView*>();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0]->language(), QStringLiteral("python"));
    EXPECT_TRUE(blocks[0]->code().contains(QStringLiteral("def glucose")));
    ASSERT_TRUE(blocks[0]->isVisible());
    // Cut to the picture, because the lower end of the block may lie below the window's edge.
    const auto code = rowRect(blocks[0]).intersected(image.rect());
    ASSERT_FALSE(code.isEmpty()) << "the code block is on screen";
    // The colour of the page beside the block, on the same line as its middle.
    const QRgb page = image.pixel(rowRect(screen).left() + 4, code.center().y());
    int frame = 0;
    // Follows the block's left edge and skips 8 points at each end for the corners. A block 116
    // high gives 100 samples, of which more than 75 must differ.
    for (int y = code.top() + 8; y < code.bottom() - 8; ++y)
        if (image.pixel(code.left(), y) != page) ++frame;
    EXPECT_GT(frame, (code.height() - 16) * 3 / 4) << "the code block's frame is drawn";
    // Four points are taken off each side, so the frame itself does not count as painted code.
    EXPECT_GT(inkCentre(image, code.adjusted(4, 4, -4, -4)), 0) << "the code is painted";

    // The composer sits under the timeline, in the chat's column.
    auto* composer = shown.composer();
    ASSERT_NE(composer, nullptr);
    // One composer serves the window and is lent to the screen that is shown, so the two pointers
    // must be equal.
    EXPECT_EQ(screen->composer(), composer);
    EXPECT_TRUE(composer->isVisible());
    // The one point of slack lets the composer begin directly at the timeline's lower edge.
    EXPECT_GE(composer->mapTo(&shown, QPoint()).y(), view.mapTo(&shown, QPoint()).y() + view.height() - 1);
    EXPECT_LE(composer->mapTo(&shown, QPoint()).y() + composer->height(), shown.height());

    EXPECT_EQ(rawKeysShown(shown), std::vector<QString>{}) << "every text on screen is translated";

    // The start screen of a new chat, too, shows texts rather than keys.
    shown.workspace().setDestination({Destination::Kind::start, {}});
    // The composer pointer taken above stays in use below: the same widget now has to stand in the
    // start view.
    ASSERT_NE(shown.startView(), nullptr);
    QApplication::processEvents();
    grab(shown, "korvane-start-screen.png");
    EXPECT_EQ(shown.window()->windowTitle().toStdString(), l10n->text("SHARED.NAVIGATION.NEW_CHAT"));
    EXPECT_TRUE(shown.startView()->isAncestorOf(composer)) << "the composer stands in the start screen's column";
    EXPECT_TRUE(composer->isVisible());
    EXPECT_GE(composer->mapTo(&shown, QPoint()).y(),
              shown.startView()->placePicker()->mapTo(&shown, QPoint()).y() + shown.startView()->placePicker()->height() - 1)
        << "the composer stays under the start screen's title and place";
    EXPECT_EQ(rawKeysShown(shown), std::vector<QString>{}) << "every text on the start screen is translated";
}

// Until its one queued task ran, the window shows nothing but its busy indicator, over its whole area
// and centred; the task makes the model and puts the workspace in the indicator's place for good, and
// running it again keeps the one model and the one workspace.
TEST_F(MainWindowScreen, TheBusyIndicatorStandsUntilTheOneModelExists)
{
    (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
    // Made by hand and not through open(), which returns only once the workspace exists; this case
    // is about the moment before.
    window = std::make_unique<MainWindow>(*session->context(), runtime.get(), workspaceServices(), *l10n);
    window->resize(900, 600);
    window->show();
    // Sets the positions at once. Processing events instead would also run the queued task and end
    // the state to be examined.
    window->layout()->activate();

    // Watched, so that its destruction later on can be told from merely being hidden.
    QPointer<QWidget> progress = window->progress();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(window->workspace(), nullptr) << "no model before the task";
    EXPECT_EQ(window->workspaceWindow(), nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->geometry(), window->rect()) << "the indicator fills the window";
    auto* bar = progress->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // Equal limits are how a QProgressBar is told to show activity without a measure.
    EXPECT_EQ(bar->minimum(), bar->maximum()) << "busy, with no measure of progress";
    // Two points of slack for the sum of both directions, as odd and even sizes do not halve
    // alike.
    const auto centre = bar->mapTo(window.get(), bar->rect().center());
    EXPECT_LE((centre - window->rect().center()).manhattanLength(), 2) << "centred";

    // Delivers only the queued calls addressed to this window, so the task runs and nothing else
    // can be the cause of what follows.
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    auto* model = window->workspace();
    auto* shown = window->workspaceWindow();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(&shown->workspace(), model);
    EXPECT_TRUE(shown->isVisible()) << "the workspace shows within the task";
    // Null already, although no deferred deletions were delivered, so the task destroys the
    // indicator directly.
    EXPECT_TRUE(progress.isNull()) << "the indicator is gone for good";
    EXPECT_EQ(AppModel::shared().workspace(), model) << "the workspace on screen publishes its model";

    // Calling the task's work a second time must find the model already there and leave everything
    // in place.
    window->createWorkspace();
    EXPECT_EQ(window->workspace(), model) << "never a second model";
    EXPECT_EQ(window->workspaceWindow(), shown);
    EXPECT_EQ(window->findChildren<WorkspaceWindow*>().size(), 1);
}

// The signed-in window is built anew for another user, tenant, role view or school, and kept
// through any other change of the sign-in (a new display name, a refreshed claim).
TEST(MainWindowIdentity, OnlyUserTenantRoleViewAndSchoolRebuildTheWindow)
{
    SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "t1";
    context.displayName = "Anna";
    // The value for the unchanged sign-in, with which every variant below is compared.
    const auto identity = MainWindow::identity(context);

    // Name and address change together here, and neither may count towards the identity.
    auto renamed = context;
    renamed.displayName = "Bea";
    renamed.email = "bea@example.org";
    EXPECT_EQ(MainWindow::identity(renamed), identity);

    // Each entry starts as a copy of the same sign-in and differs in one field, so a failure
    // points to that field.
    std::vector<std::pair<const char*, SignedInContext>> others;
    others.emplace_back("another user", context);
    others.back().second.uid = "u2";
    others.emplace_back("another tenant", context);
    others.back().second.tenant.tenant = "t2";
    others.emplace_back("another role view", context);
    others.back().second.viewAs = SignedInContext::RoleView::schoolAdmin;
    others.emplace_back("another school", context);
    others.back().second.session.schoolID = "s1";
    for (const auto& [what, changed] : others) EXPECT_NE(MainWindow::identity(changed), identity) << what;
}

} // namespace
} // namespace Korvane
