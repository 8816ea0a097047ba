// The Projecten place as the demo teacher reaches it in the signed-in window, against korvane-backend
// with the demo seed and a runtime host in the test's folder, under the offscreen platform: the
// table, a project's page with a folder no longer approved and its linked chats, the editor's
// limits and the store's refusals, grabbed in Dutch and Arabic.

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/PromptCacheApproved.h"
#include "Korvane/AssistantsPage/CloudProjectAssistantMenu.h"
#include "Korvane/History/CloudProjectMenu.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Projects/CloudProjectsView.h"
#include "Korvane/Projects/LinkChatsSheet.h"
#include "Korvane/Projects/NativeProjectDetailView.h"
#include "Korvane/Projects/ProjectChatRow.h"
#include "Korvane/Projects/ProjectDetailView.h"
#include "Korvane/Projects/ProjectPersonPicker.h"
#include "Korvane/Projects/ProjectEditorSheet.h"
#include "Korvane/Projects/ProjectsScreen.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"

#include "CloudBackend/Server/ProjectFunctions.h"
#include "DesktopCore/JSONValue.h"

#include "support/FakeOllamaServer.h"
#include "support/MirroredWindowTest.h"

#include <QAccessible>
#include <QApplication>
#include <functional>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

// The buttons of a list's current rows (a rebuilt list deletes the former rows' buttons later).
QList<QToolButton*> rowButtons(QListWidget* list, const char* name)
{
    QList<QToolButton*> buttons;
    // Goes by the rows the list holds now and looks inside each row's widget. A row without a
    // widget, or without a button of this name, is passed over, so the result can be shorter than
    // the list and its positions are not row numbers.
    for (int row = 0; row < list->count(); ++row)
        if (auto* bar = list->itemWidget(list->item(row)))
            if (auto* button = bar->findChild<QToolButton*>(QString::fromLatin1(name))) buttons << button;
    return buttons;
}

// The signed-in window with one local project that has two folders, one of them removed from disk,
// and one linked offline chat. Most tests enter through openProjects() for this computer's
// projects or openCloudProjects() for the shared ones. The backend belongs to the whole suite,
// while the window, the runtime and the project are set up for each test.
class ProjectsPlace : public TestSupport::MirroredWindowTest {
protected:
    // Set in the constructor because googletest runs it before SetUp(), where the base class puts
    // the runtime and the session together.
    ProjectsPlace() { settings.runtime = Runtime::unreachableOllama; }

    // A static function of this name hides the one of the base class, so that one is called by
    // hand, and first: the project functions are registered on the backend it starts.
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerProjectFunctions(*backend().local);
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // A failed ASSERT in the base's SetUp() returns from that function alone. Without this
        // check the lines below would go on with a runtime or session that may not be there.
        if (HasFatalFailure()) return;
        // Both folders must exist and be approved at the moment the project is saved, because the
        // store refuses a project with a folder that is not approved. The second one is taken away
        // again further down.
        for (const auto& made : {work(), gone()}) {
            std::filesystem::create_directories(made);
            ASSERT_TRUE(runtime->approveFolder(made));
        }
        // No id is passed, so the store makes a new project and returns it with its id. The first
        // path list holds both folders; the path after it names the primary one, which the table
        // shows by its short name.
        const auto stored = projects().saveProject(scope(), std::nullopt, "Jaarverslag", {work().string(), gone().string()}, work().string(),
                                                   "Schrijf kort en zakelijk.");
        ASSERT_TRUE(stored) << stored.error().description();
        project = *stored;
        // A local chat linked to the project, read from the agent's store.
        ASSERT_TRUE(DesktopAgent::OfflineChats(runtime->store())
                        .saveLocalChat(scope(), "offline-notulen", {{"titel", DesktopCore::AnyValue("Notulen van maandag")}}));
        // The chat is linked by its id in the store itself, before a window exists, so the window
        // finds the link when it first reads the projects.
        ASSERT_TRUE(projects().setChatProject(scope(), "offline-notulen", project.id));
        // A folder removed from disk loses its approval; the project keeps listing it.
        std::filesystem::remove_all(gone());
        // Makes the running host look at its approved folders again. The deletion happened behind
        // its back, and the tests that expect an approve button or a refusal need the host to know
        // of it.
        runtime->reloadRoots();
    }

    // Both paths lie in the test's own folder. After SetUp() only work() exists on disk; gone() is
    // still the path the project lists.
    std::filesystem::path work() const { return folder.path() / "jaarverslag"; }
    std::filesystem::path gone() const { return folder.path() / "oud-archief"; }
    // Built from the session the window is signed in with, so what a test writes straight into the
    // store is found by the window, and the other way round. It needs a signed-in session: the
    // context is used without a check.
    DesktopAgent::AccountScope scope() const { return {session->context()->uid, session->context()->tenant.tenant, "production"}; }
    // A new reader over the runtime's store for each call. Tests use it to see what was really
    // stored, apart from what the window's own model shows.
    DesktopAgent::LocalProjects projects() const { return DesktopAgent::LocalProjects(runtime->store()); }

    // The sidebar's "Projecten" row leads to the place with its table.
    ProjectsScreen& openProjects()
    {
        auto& shown = openWindow();
        // The sidebar's "Projecten" row: clicked as a person clicks it.
        auto* sidebarView = shown.findChild<SidebarView*>();
        // The view is looked up by type and may be missing. The failure is then recorded here and
        // the loop skipped, and the fallback below still tries to reach the place.
        auto* sidebar = sidebarView ? sidebarView->list() : nullptr;
        EXPECT_NE(sidebar, nullptr);
        if (sidebar)
            for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
                const auto index = sidebar->model()->index(row, 0);
                if (index.data().toString() != text("DESKTOP_FOLDERS.TITLE")) continue;
                // Item views take their mouse events on the viewport, and visualRect() is given in
                // the viewport's coordinates, so the click goes there and not to the list itself.
                QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(index).center());
                break;
            }
        // A failed click is reported as a failure, but the test goes on by setting the destination
        // directly. One broken sidebar row so fails with its own message, and the checks of the
        // place itself still run.
        if (shown.workspace().destination().kind != Destination::Kind::projects) {
            ADD_FAILURE() << "the sidebar's row did not lead to the projects";
            shown.workspace().setDestination({Destination::Kind::projects, {}});
        }
        QApplication::processEvents();
        auto* screen = shown.projectsScreen();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns something.
        EXPECT_NE(screen, nullptr);
        return *screen;
    }

    // Kennisbank's Projecten page, once its projects have loaded; null, with the failure, otherwise.
    CloudProjectsView* openCloudProjects(WorkspaceWindow& shown)
    {
        shown.workspace().setDestination({Destination::Kind::knowledge, {}});
        QApplication::processEvents();
        // The screen takes its model once it is shown.
        SessionTesting::spinUntil([&] { return shown.knowledgeContent() != nullptr; });
        auto* knowledge = shown.knowledgeContent();
        if (!knowledge) {
            ADD_FAILURE() << "the window shows no Kennisbank";
            return nullptr;
        }
        // The request for the projects view is repeated on each round of the wait, not made once:
        // a call before the hub's first load has ended does not take effect. The wait is over when
        // the view is the chosen one and its page exists.
        if (!spinUntil([&] {
                knowledge->showView(KnowledgeView::projects);
                // The hub shows its views once its first load has ended.
                return knowledge->view() == KnowledgeView::projects && knowledge->projectsPage();
            })) {
            ADD_FAILURE() << "Kennisbank lists Projecten";
            return nullptr;
        }
        auto* cloud = qobject_cast<CloudProjectsView*>(knowledge->projectsPage());
        if (!cloud) {
            ADD_FAILURE() << "the projects view is the cloud projects' page";
            return nullptr;
        }
        // Waits for a row besides the loaded state, so an overview that comes back empty also ends
        // as a failure here. Callers may read item 0 of the list without asking for the count.
        if (!spinUntil([&] { return cloud->model().loaded() && cloud->list()->count() > 0; })) {
            ADD_FAILURE() << "the cloud projects load: " << cloud->model().error().value_or("");
            return nullptr;
        }
        return cloud;
    }

    // The project as SetUp() saved it. It is a copy: later changes to the store do not reach it,
    // so tests use it for its id, its name and its instructions, not for the current links.
    DesktopAgent::DesktopProject project;
};

// Beside the bold chats header, its check box and link button stand one size smaller than a regular
// control of the same text: the font, the check box's indicator and the button's height.
TEST_F(ProjectsPlace, TheChatsHeadersControlsAreInTheSmallControlSize)
{
    auto& screen = openProjects();
    screen.open(project);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    auto* box = detail->archivedBox();
    auto* link = detail->linkButton();
    // The yardstick is made on the spot, with the same text and the same parent as the control it
    // is compared with, so both inherit the same font and style and differ in the control size
    // alone.
    auto* regularBox = new QCheckBox(box->text(), box->parentWidget());
    auto* regularButton = new QPushButton(link->text(), link->parentWidget());
    EXPECT_LT(box->font().pointSizeF(), regularBox->font().pointSizeF());
    EXPECT_LT(link->font().pointSizeF(), regularButton->font().pointSizeF());
    EXPECT_LT(link->sizeHint().height(), regularButton->sizeHint().height());
    // A check box does not tell the size of its indicator. The style does, when asked with an
    // option filled from the box, so the font and the size set on the widget are taken into
    // account.
    const auto indicator = [](QCheckBox* checkBox) {
        QStyleOptionButton option;
        option.initFrom(checkBox);
        return checkBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, checkBox).size();
    };
    EXPECT_LT(indicator(box).height(), indicator(regularBox).height());
    EXPECT_LT(indicator(box).width(), indicator(regularBox).width());
    // Children of the page, but made for the comparison only; they go before the page is used any
    // further.
    delete regularBox;
    delete regularButton;
}

// Walks one window through the whole visit: the table and its columns, a double click to the page,
// the row of a chat, the page in a wide window, unlinking the chat and at last starting a new one.
// The parts build on each other: the double click needs the columns put back, and the last check
// of the folder rows needs the list without chats.
TEST_F(ProjectsPlace, TheTableListsTheProjectAndItsPageShowsTheUnapprovedFolderAndTheLinkedChat)
{
    auto& screen = openProjects();
    auto* table = screen.list()->table();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), "Jaarverslag");
    EXPECT_EQ(table->item(0, 1)->text(), "jaarverslag") << "the primary folder by its short name";
    EXPECT_EQ(table->item(0, 1)->toolTip().toStdString(), work().string());
    // Two, though one of the folders is gone from disk: the project keeps listing a folder that
    // lost its approval.
    EXPECT_EQ(table->item(0, 2)->text(), text("DESKTOP_PROJECTS.FOLDER_COUNT", {{"count", "2"}}));
    EXPECT_EQ(table->item(0, 3)->text(), text("DESKTOP_PROJECTS.CHAT_COUNT", {{"count", "1"}}));
    // The list is titled by its key, on its page and in the heading it shows.
    auto* heading = screen.findChild<QLabel*>(QStringLiteral("projectsTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), text("DESKTOP_FOLDERS.TITLE"));
    EXPECT_EQ(heading->parentWidget()->windowTitle(), text("DESKTOP_FOLDERS.TITLE"));
    auto* intro = screen.findChild<QLabel*>(QStringLiteral("projectsIntro"));
    ASSERT_NE(intro, nullptr);
    EXPECT_LT(intro->font().pointSizeF(), table->font().pointSizeF()) << "the intro is in the callout size";
    // A column narrowed by hand stops at its own minimum.
    const struct {
        int column;
        int minimum;
    } minimums[] = {{0, 160}, {1, 120}, {2, 70}, {3, 70}};
    for (const auto& [column, minimum] : minimums) {
        // Asks for 20, well under each minimum, so the width read back is the limit and not the
        // request.
        table->horizontalHeader()->resizeSection(column, 20);
        EXPECT_EQ(table->columnWidth(column), minimum) << column;
    }
    // Puts workable widths back after the squeeze, before the window is grabbed and the name's
    // cell is searched for ink.
    for (const auto& [column, width] : std::vector<std::pair<int, int>>{{0, 240}, {1, 200}, {2, 90}, {3, 90}})
        table->setColumnWidth(column, width);
    EXPECT_FALSE(screen.list()->editButton()->isEnabled()) << "nothing selected yet";
    EXPECT_TRUE(screen.list()->newButton()->isEnabled());
    const auto list = grab(*window, "projects-table.png");
    // The cell's rectangle is in the viewport's coordinates and the picture in the window's, so it
    // is moved by the viewport's place in the window before the pixels are counted.
    const auto nameCell = table->visualItemRect(table->item(0, 0)).translated(table->viewport()->mapTo(window.get(), QPoint()));
    EXPECT_GT(TestSupport::inkPixels(list, nameCell), 0) << "the name is painted";
    table->selectRow(0);
    EXPECT_TRUE(screen.list()->editButton()->isEnabled());

    // A double click opens the project's page.
    const auto cellCentre = table->visualItemRect(table->item(0, 0)).center();
    // A single click comes first, as it does when a person double-clicks; it selects the row that
    // the double click then opens.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cellCentre);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->title()->text(), "Jaarverslag");
    const auto approve = detail->approveButtons();
    // Of the two folders only the removed one asks for approval. The exact count also proves that
    // the approved folder has no such button.
    ASSERT_EQ(approve.size(), 1u) << "only the removed folder asks for approval";
    EXPECT_TRUE(approve.front()->isVisible());
    // The page reads its chats after it has opened, so the row is waited for; everything checked
    // above was there at once.
    ASSERT_TRUE(spinUntil([&] { return detail->chatList()->count() == 1; }));
    EXPECT_EQ(detail->chatList()->item(0)->data(Qt::AccessibleTextRole).toString(), "Notulen van maandag");
    {
        // A row's time follows the locale's clock: in American English a quarter past three in the afternoon is 3:15 PM.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ChatSummary afternoon;
        afternoon.id = "offline-middag";
        afternoon.titel = "Middag";
        // The time is built from a local date and clock time and shown in local time again, so it
        // reads 15:15 whatever time zone the machine is in.
        afternoon.lastModified = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(QDateTime(QDate(2026, 3, 4), QTime(15, 15)).toMSecsSinceEpoch()));
        const ProjectChatRow row(afternoon, std::nullopt, *l10n);
        // The default locale is global to the process, so it goes back as soon as the row is made.
        // The row must therefore have formatted its time in its constructor, which is what the
        // checks below read.
        QLocale::setDefault(before);
        auto* stamp = row.findChild<QLabel*>("projectChatModified");
        ASSERT_NE(stamp, nullptr);
        EXPECT_TRUE(stamp->text().contains("3:15") && stamp->text().contains("PM")) << stamp->text().toStdString();
        // The date keeps its order of day, month and year in American English too; just the clock
        // follows the locale.
        EXPECT_TRUE(stamp->text().startsWith("4 Mar 26")) << stamp->text().toStdString();

        // A run's state is the sidebar's badge: orange dot, accent dot, red circle; each with its state's text.
        struct Case {
            RunTracker::State state;
            std::function<bool(const QColor&)> ink;
        };
        // Taken from the window's palette and not written out, so the dot of a finished run is
        // compared with the accent in use. The three colour channels may differ by less than 40
        // taken together.
        const auto accent = window->palette().color(QPalette::Highlight);
        const Case cases[] = {
            {RunTracker::State::waiting, [](const QColor& c) { return c.red() > 200 && c.green() > 110 && c.green() < 180 && c.blue() < 60; }},
            {RunTracker::State::done, [&](const QColor& c) { return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 40; }},
            {RunTracker::State::error, [](const QColor& c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; }},
        };
        for (const auto& test : cases) {
            ProjectChatRow running(afternoon, test.state, *l10n);
            // The row stands alone, in no list and no layout, so it gets its size by hand before
            // it is grabbed.
            running.resize(360, running.sizeHint().height());
            auto* badge = running.findChild<QWidget*>("projectChatRun");
            ASSERT_NE(badge, nullptr);
            const auto name = std::string(RunTracker::rawValue(test.state));
            EXPECT_EQ(badge->toolTip(), text("DESKTOP_PROJECTS.RUNS.STATUS." + name)) << name;
            const auto picture = grab(running, "project-chat-row-" + name + ".png");
            // Searches only the badge's own rectangle for its colour. More than six matching
            // pixels are asked for, which leaves out a stray pixel of a blended edge.
            EXPECT_GT(TestSupport::countPixels(picture, QRect(badge->mapTo(&running, QPoint()), badge->size()), test.ink), 6) << name;
        }
    }
    const auto page = grab(*window, "projects-detail.png");
    // Measured after the page was grabbed and in the window's coordinates, so the rectangle fits
    // the picture.
    const auto button = QRect(approve.front()->mapTo(window.get(), QPoint()), approve.front()->size());
    EXPECT_GT(TestSupport::inkPixels(page, button), 0) << "the approve button is painted";
    auto* warning = detail->findChild<QLabel*>("projectFolderNotApproved");
    ASSERT_NE(warning, nullptr);
    EXPECT_GT(TestSupport::countPixels(page, QRect(warning->mapTo(window.get(), QPoint()), warning->size()),
                                       [](const QColor& colour) { return colour.red() > 180 && colour.blue() < 90; }),
              0)
        << "the warning is orange";
    // In a wide window the sections keep a reading width in the middle instead of stretching across it.
    window->resize(1280, 800);
    // The new size has to be laid out before the grab and before the widths below are read.
    TestSupport::settle();
    grab(*window, "projects-detail-1280.png");
    auto* sections = detail->findChild<QWidget*>(QStringLiteral("projectSections"));
    ASSERT_NE(sections, nullptr);
    EXPECT_LE(sections->width(), 760);
    // Left and right are the free space on both sides within the page. With a page of 1000 and
    // sections of 760 that begin at 120, the right side is 1000 - (120 + 760) = 120 as well; a
    // difference of up to 40 passes.
    const int left = sections->mapTo(detail, QPoint()).x();
    const int right = detail->width() - (left + sections->width());
    EXPECT_LE(std::abs(left - right), 40) << "centred: " << left << " and " << right;

    // Unlinking the chat empties the list once the projects are read again.
    detail->unlinkChat("offline-notulen");
    ASSERT_TRUE(spinUntil([&] { return detail->chatList()->count() == 0; }));
    // The table behind the page follows too: its count drops to 0 after the projects are read
    // again.
    EXPECT_EQ(table->item(0, 3)->text(), text("DESKTOP_PROJECTS.CHAT_COUNT", {{"count", "0"}}));
    // Without chats the folder rows keep their own height in a tall window.
    window->resize(1280, 900);
    TestSupport::settle();
    grab(*window, "projects-detail-no-chats.png");
    // With the chat list empty there is height to spare in a window of 900. Each folder row may
    // grow by at most 4 over its own size hint, so the spare height must go elsewhere.
    for (auto* row : detail->findChildren<QWidget*>(QStringLiteral("projectFolder")))
        EXPECT_LE(row->height(), row->sizeHint().height() + 4) << row->toolTip().toStdString();

    // A new chat in the project leaves the place for the start page working in the project.
    detail->startChatInProject();
    EXPECT_EQ(window->workspaceWindow()->workspace().destination().kind, Destination::Kind::start);
    // The workspace now remembers the project as the place of the next chat, by the project's id.
    EXPECT_EQ(window->workspaceWindow()->workspace().place(), ChatPlace::project(project.id));
}

// Works the list through its accessible interface alone, as a screen reader does: find a row by
// name, read which actions it offers, unlink one chat and open the other.
TEST_F(ProjectsPlace, AScreenReaderOpensAChatRowByItsPressAndUnlinksItByName)
{
    ASSERT_TRUE(DesktopAgent::OfflineChats(runtime->store())
                    .saveLocalChat(scope(), "offline-agenda", {{"titel", DesktopCore::AnyValue("Agenda")}}));
    ASSERT_TRUE(projects().setChatProject(scope(), "offline-agenda", project.id));
    auto& screen = openProjects();
    const auto cellCentre = screen.list()->table()->visualItemRect(screen.list()->table()->item(0, 0)).center();
    QTest::mouseClick(screen.list()->table()->viewport(), Qt::LeftButton, {}, cellCentre);
    QTest::mouseDClick(screen.list()->table()->viewport(), Qt::LeftButton, {}, cellCentre);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(spinUntil([&] { return detail->chatList()->count() == 2; }));
    // Looks the row up again for each use. Unlinking makes the list anew, so an interface kept
    // from before could belong to a row that is gone. Without a matching name the result is null,
    // which the loop below checks before it uses the actions.
    const auto row = [&](const QString& title) -> QAccessibleActionInterface* {
        auto* rows = QAccessible::queryAccessibleInterface(detail->chatList());
        for (int at = 0; rows && at < rows->childCount(); ++at)
            if (auto* child = rows->child(at); child && child->text(QAccessible::Name) == title) return child->actionInterface();
        return nullptr;
    };
    const QString unlink = text("NATIVE.HISTORY.UNLINK");
    for (const auto* title : {"Agenda", "Notulen van maandag"}) {
        auto* actions = row(QString::fromUtf8(title));
        ASSERT_NE(actions, nullptr) << title;
        // Press comes first and the unlink action carries its translated text, so both the order
        // and the words are part of what is checked.
        EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), unlink})) << title;
    }

    row("Agenda")->doAction(unlink);
    ASSERT_TRUE(spinUntil([&] { return detail->chatList()->count() == 1; }));
    // Two questions in one value: whether the store could be read, and which project the chat is
    // in. The read must succeed before the empty inner value means that the chat is in no project.
    const auto stored = projects().projectForChat("offline-agenda", scope());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(*stored) << "the chat is in no project";

    row("Notulen van maandag")->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window->workspaceWindow()->workspace().destination(), Destination::chat("offline-notulen"));
}

// One editor goes through its limits, its list of approved folders, a refusal and in the end a
// successful save. What is typed at the start stays in the form all the way, so the final save
// also shows that a refused one lost nothing.
TEST_F(ProjectsPlace, TheEditorKeepsTheLimitsAndShowsTheStoresRefusals)
{
    auto& screen = openProjects();
    // Ctrl+Alt+N opens the editor for a new project.
    QApplication::setActiveWindow(window.get());
    // The shortcut is pressed on the table, so the table takes the focus in the window that was
    // just made active.
    screen.list()->table()->setFocus();
    QTest::keyClick(screen.list()->table(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    auto* editor = screen.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), text("DESKTOP_FOLDERS.NEW"));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "an empty form";
    // Typed key by key, one more than fits: the field holds 120 and the last key has no effect.
    QTest::keyClicks(editor->nameField(), QString(121, QLatin1Char('n')));
    EXPECT_EQ(editor->nameField()->text().size(), 120) << "a 121st character is not taken";
    editor->instructionsField()->setPlainText(QString(20001, QLatin1Char('i')));
    // Here the text is put in at once and not typed, and the limit holds all the same: 20001
    // characters go in, 20000 stay.
    EXPECT_EQ(editor->instructionsField()->toPlainText().size(), 20000);
    EXPECT_EQ(editor->counter()->text(), "20000 / 20000");
    {
        // The counter's digits are all one width, so typing does not make it shift.
        const QFontMetrics metrics(editor->counter()->font());
        EXPECT_TRUE(QFontInfo(editor->counter()->font()).fixedPitch()) << editor->counter()->font().family().toStdString();
        // Compares the digits 1 to 9 with the 0; if all are as wide as the 0, they are as wide as
        // each other.
        for (const auto digit : QStringLiteral("123456789"))
            EXPECT_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('0'))) << QString(digit).toStdString();
    }
    // Name and instructions are filled in by now, so the missing folder is the one thing that
    // still keeps the button off.
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no folder yet";
    ASSERT_FALSE(editor->approvedMenu()->isHidden()) << "the approved folder is offered";
    std::filesystem::create_directories(work().parent_path() / "R&D");
    // The approval returns the path as the host stores it. That form, not the path asked for, is
    // what the menu is searched for further down.
    const auto ampersand = runtime->approveFolder(work().parent_path() / "R&D");
    ASSERT_TRUE(ampersand);
    editor->addApproved(work().string());
    {
        // A menu title takes a lone "&" for a shortcut mark and shows "&&" as "&": the path must be shown whole.
        const auto shown = [](const QString& title) {
            // Turns a menu title into what a person reads. "R&&D" gives R, then one "&" as the
            // second mark is stepped over, then D: "R&D". A title with a lone mark, "R&D", gives
            // "RD", so a path put in the menu without doubling its mark would not be found.
            QString out;
            for (qsizetype i = 0; i < title.size(); ++i)
                if (title[i] != QLatin1Char('&'))
                    out += title[i];
                else if (i + 1 < title.size() && title[i + 1] == QLatin1Char('&'))
                    out += title[i++];
            return out;
        };
        QStringList offered;
        for (const auto* action : editor->approvedMenu()->menu()->actions())
            offered << shown(action->text());
        EXPECT_TRUE(offered.contains(QString::fromStdString(*ampersand))) << offered.join(", ").toStdString();
    }
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // The name typed before the folder was chosen is still complete: adding a folder does not
    // reset the form.
    EXPECT_EQ(editor->nameField()->text().size(), 120) << "the input is kept";
    grab(*editor, "projects-editor.png");

    // A folder inside another is refused before anything is stored.
    std::filesystem::create_directories(work() / "hoofdstuk");
    // The inner folder is approved as well, so the refusal that follows is about the nesting and
    // not about a missing approval.
    const auto nested = runtime->approveFolder(work() / "hoofdstuk");
    ASSERT_TRUE(nested);
    EXPECT_EQ(editor->nestedFolderError(), std::nullopt) << "one folder alone";
    editor->addApproved(*nested);
    // The form knows of the nesting before it saves. The text is compared with the catalogue's,
    // the same that save() then shows on the error line.
    EXPECT_EQ(editor->nestedFolderError(), std::optional(text("NATIVE.HISTORY.PROJECT_NESTED_FOLDERS").toStdString()));
    editor->save();
    EXPECT_TRUE(editor->errorLine()->isVisible());
    EXPECT_TRUE(editor->errorLine()->text().contains(text("NATIVE.HISTORY.PROJECT_NESTED_FOLDERS")));
    // U+26A0 is the warning sign as a character. The symbol is drawn beside the text, as the pixel
    // check below confirms.
    EXPECT_FALSE(editor->errorLine()->text().contains(QChar(0x26A0))) << "the warning is a symbol, not a glyph of the text";
    EXPECT_EQ(editor->errorLine()->palette().color(editor->errorLine()->foregroundRole()),
              Appearance::tone(Appearance::Tone::error, editor->errorLine()->palette()))
        << "the message in the appearance's error tone";
    {
        // The warning symbol before the message is red, and the primary folder's badge stands on a faint accent capsule.
        const auto picture = grab(*editor, "projects-editor-error.png");
        auto* line = editor->errorLine()->parentWidget();
        const QRect lineArea(line->mapTo(editor, QPoint()), line->size());
        // The line holds the symbol and then the message. From the line's left edge to where the
        // message begins there is only the symbol, so red pixels there cannot come from the text.
        const QRect symbolArea(lineArea.topLeft(), QSize(editor->errorLine()->x(), lineArea.height()));
        EXPECT_GT(TestSupport::countPixels(picture, symbolArea, [](const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }), 12);
        // The badge shown: a row replaced by the list's refresh is only deleted later.
        QLabel* badge = nullptr;
        // More than one badge can be found here, since replaced rows live on for a while; the
        // visible one belongs to the current list.
        for (auto* shown : editor->findChildren<QLabel*>(QStringLiteral("projectPrimaryBadge")))
            if (shown->isVisible()) badge = shown;
        ASSERT_NE(badge, nullptr);
        auto faint = editor->palette().color(QPalette::Highlight);
        // Three pixels to the left of the badge, at half its height: the bare background that its
        // capsule is laid over.
        const QPoint beside = badge->mapTo(editor, QPoint(-3, badge->height() / 2));
        const auto ground = picture.pixelColor(beside);
        // The colour expected for the accent at 15 percent over that background, channel by
        // channel. A background of 1.0 and an accent of 0.0 give 1.0 + (0.0 - 1.0) * 0.15 = 0.85.
        faint.setRgbF(ground.redF() + (faint.redF() - ground.redF()) * 0.15, ground.greenF() + (faint.greenF() - ground.greenF()) * 0.15,
                      ground.blueF() + (faint.blueF() - ground.blueF()) * 0.15);
        // Over 40 percent of the badge must be near that colour; the text on the badge takes up
        // part of the rest.
        EXPECT_GT(TestSupport::shareNear(picture, QRect(badge->mapTo(editor, QPoint()), badge->size()), faint), 0.4);
    }
    // Read from the store: the refused save left the one project of the fixture and nothing beside
    // it.
    EXPECT_EQ(projects().projects(scope())->size(), 1u);

    // "/" is refused by the store in its own words.
    const auto root = runtime->approveFolder("/");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message, "Kies een map, niet de hele schijf.");

    // Saved: the new project's page opens.
    editor->removeFolder(*nested);
    editor->save();
    // A successful save leads to the new project's page, which is waited for before the table and
    // the selection are read.
    ASSERT_TRUE(spinUntil([&] { return screen.detailView() != nullptr; }));
    EXPECT_EQ(screen.list()->table()->rowCount(), 2);
    EXPECT_EQ(screen.selection(), screen.detailView()->projectId());
}

// The rows of `area` that hold ink: how tall its text is drawn, from its highest to its lowest dark pixel.
std::pair<int, int> inkRows(const QImage& image, const QRect& area)
{
    // Both stay at -1 when the area holds no ink at all. Callers check the first value before they
    // use the pair as a height.
    int top = -1;
    int bottom = -1;
    // The last row is included, as QRect::bottom() is the last row inside the rectangle: an area
    // with top 10 and height 5 runs from 10 to 14.
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (TestSupport::inkPixels(image, QRect(area.left(), y, area.width(), 1)) > 0) {
            if (top < 0) top = y;
            bottom = y;
        }
    return {top, bottom};
}

// The grey level of the darkest pixel of `area`: black text gives about 0, grey text its grey.
int darkestGrey(const QImage& image, const QRect& area)
{
    // Starts at white, so an area without pixels gives 255.
    int darkest = 255;
    // Uses the pixel counter just to visit the pixels. The function returns false each time, so
    // the count is of no interest, while the darkest grey is kept on the side.
    TestSupport::countPixels(image, area, [&](const QColor& colour) {
        darkest = std::min(darkest, qGray(colour.rgb()));
        return false;
    });
    return darkest;
}

// What a person sees of the editor, new or changed: its title a headline over a form of three framed
// sections, the folders' and the instructions' footers small and grey under their frames, the counter
// on the hint's first baseline.
TEST_F(ProjectsPlace, TheEditorIsAGroupedFormUnderAHeadlineWithItsFootersInTheCalloutSize)
{
    // Runs the same checks on the sheet for a new project and for an existing one; the title's
    // key, the picture's name and the counter's text are what differ.
    auto& screen = openProjects();
    const struct {
        bool editing;
        const char* title;
        const char* picture;
    } cases[] = {
        {false, "DESKTOP_FOLDERS.NEW", "projects-editor-new-form.png"},
        {true, "DESKTOP_FOLDERS.EDIT", "projects-editor-edit-form.png"},
    };
    for (const auto& shown : cases) {
        SCOPED_TRACE(shown.title);
        if (shown.editing)
            screen.edit(project);
        else
            screen.create();
        // A guarded pointer, because the sheet is closed at the end of each round and may be
        // deleted then.
        QPointer<ProjectEditorSheet> editor = screen.editor();
        ASSERT_NE(editor, nullptr);
        const auto picture = grab(*editor, shown.picture);
        // A widget's rectangle in the sheet's own coordinates, which are those of the picture as
        // well.
        const auto area = [&](const QWidget* widget) { return QRect(widget->mapTo(editor, QPoint()), widget->size()); };

        auto* title = editor->findChild<QLabel*>(QStringLiteral("projectEditorTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), text(shown.title));
        EXPECT_EQ(title->font().toString(), headlineFont(editor->font()).toString()) << "the title is a headline";
        // Measures the title as it is painted, not as its label is laid out. The height is
        // compared with the section headers further down.
        const auto [titleTop, titleBottom] = inkRows(picture, area(title));
        ASSERT_GE(titleTop, 0) << "the title is painted";
        // The title's darkest pixel is the black that the grey footers are held against.
        const int titleDarkest = darkestGrey(picture, area(title));
        EXPECT_GE(titleTop, 20) << "20 points above the title";
        // The strip is as tall as the title's ink and covers the columns 0 to 19. Not a single
        // dark pixel may be in it.
        EXPECT_EQ(TestSupport::inkPixels(picture, QRect(0, titleTop, 20, titleBottom - titleTop + 1)), 0)
            << "20 points before the title";

        // Three framed sections, top to bottom: the nameless one with the name, the folders, the instructions.
        const QStringList sections{"projectNameSection", "projectFoldersSection", "projectInstructionsSection"};
        const QStringList headers{QString(), text("DESKTOP_PROJECTS.DIALOG.FOLDERS"),
                                  text("DESKTOP_FOLDERS.INSTRUCTIONS")};
        // The three lists run in step: the section at an index, its header and a control that must
        // stand inside it. A section added to one has to be added to the others too.
        const QList<QWidget*> contents{editor->nameField(), editor->addButton(), editor->instructionsField()};
        // The lower edge of what came last, first the title and then each section, so the loop
        // checks the order and the absence of overlap in one comparison.
        int above = area(title).bottom();
        for (int index = 0; index < sections.size(); ++index) {
            SCOPED_TRACE(sections[index].toStdString());
            auto* box = editor->findChild<QGroupBox*>(sections[index]);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->title(), headers[index]);
            EXPECT_TRUE(box->isAncestorOf(contents[index]));
            EXPECT_GT(area(box).top(), above) << "in order, under the title";
            above = area(box).bottom();
            // The frame is drawn: its left edge stands out from the sheet beside it along the middle half of the box.
            const auto boxArea = area(box);
            // A pixel 4 to the left of the box at half its height: the bare sheet, against which
            // the frame must stand out.
            const auto ground = qGray(picture.pixel(boxArea.left() - 4, boxArea.center().y()));
            const int rows = boxArea.height() / 2;
            int drawn = 0;
            // The style decides in which column the line falls, so the first four are tried and
            // the best one counts. That column must differ from the sheet by at least 12 grey
            // levels in each row of the middle half: for a box 100 high that is 50 rows, starting
            // 25 below its top. A gap in the line leaves the count short.
            for (int x = boxArea.left(); x <= boxArea.left() + 3; ++x)
                drawn = std::max(
                    drawn, TestSupport::countPixels(
                               picture, QRect(x, boxArea.top() + boxArea.height() / 4, 1, rows),
                               [&](const QColor& colour) { return std::abs(qGray(colour.rgb()) - ground) >= 12; }));
            EXPECT_EQ(drawn, rows) << "the section's frame";
            // The header is painted by the group box itself and has no label of its own. The style
            // gives its rectangle, provided the option holds the text and the parts that are
            // shown.
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (!headers[index].isEmpty()) {
                const auto label = box->style()
                                       ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box)
                                       .translated(boxArea.topLeft());
                const auto [headerTop, headerBottom] = inkRows(picture, label);
                ASSERT_GE(headerTop, 0) << "the header is painted";
                // Compares ink with ink: the rows from the highest to the lowest dark pixel of the
                // title against those of the header.
                EXPECT_GT(titleBottom - titleTop, headerBottom - headerTop)
                    << "the title is drawn larger than a section's header";
            }
        }

        // The footers: in the callout size and the secondary colour, under their section's frame.
        const auto callout = calloutFont(editor->font()).pointSizeF();
        // Each footer with the section it belongs to and the text it has in a new project. The
        // counter's text is replaced below when an existing project is edited.
        const struct {
            const char* name;
            const char* section;
            QString text;
        } footers[] = {
            {"projectFoldersFooter", "projectFoldersSection", text("DESKTOP_PROJECTS.DIALOG.FOLDERS_HINT")},
            {"projectInstructionsHint", "projectInstructionsSection", text("DESKTOP_FOLDERS.INSTRUCTIONS_HINT")},
            {"projectInstructionsCounter", "projectInstructionsSection", QStringLiteral("0 / 20000")},
        };
        for (const auto& footer : footers) {
            SCOPED_TRACE(footer.name);
            auto* label = editor->findChild<QLabel*>(QString::fromLatin1(footer.name));
            auto* box = editor->findChild<QGroupBox*>(QString::fromLatin1(footer.section));
            ASSERT_NE(label, nullptr);
            ASSERT_NE(box, nullptr);
            // The fixture's instructions are 25 characters, so the counter of the edited project
            // reads "25 / 20000". size() counts bytes, which is the same here because the text is
            // plain ASCII.
            if (shown.editing && std::string_view(footer.name) == "projectInstructionsCounter")
                EXPECT_EQ(label->text(), QStringLiteral("%1 / 20000").arg(project.instructions.size()));
            else
                EXPECT_EQ(label->text(), footer.text);
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(), callout) << "the callout size";
            EXPECT_EQ(label->foregroundRole(), QPalette::PlaceholderText) << "the secondary style";
            EXPECT_FALSE(box->isAncestorOf(label)) << "a footer stands outside its frame";
            // Outside the box by ownership, checked above, and also below it on the sheet, so the
            // footer is not merely drawn over the frame.
            EXPECT_GE(area(label).top(), area(box).bottom()) << "under the frame";
            // Painted, and in grey: its darkest pixel well lighter than the title's black.
            const auto window = qGray(editor->palette().color(QPalette::Window).rgb());
            // The darkest pixel must lie between two bounds: at least 41 levels darker than the
            // sheet, or the text is not painted, and at least 41 lighter than the title's, or it
            // is not grey.
            const int darkest = darkestGrey(picture, area(label));
            EXPECT_LT(darkest, window - 40) << "painted";
            EXPECT_GT(darkest, titleDarkest + 40) << "in the secondary colour";
        }

        // The counter stands on the hint's first baseline.
        auto* hint = editor->findChild<QLabel*>(QStringLiteral("projectInstructionsHint"));
        // The baseline lies the font's ascent below the top of the text area. With a top at 300
        // and an ascent of 11 it is at 311. Both labels must agree on this value, whatever their
        // heights are.
        const auto baseline = [&](const QLabel* label) {
            return label->mapTo(editor, label->contentsRect().topLeft()).y() + QFontMetrics(label->font()).ascent();
        };
        EXPECT_EQ(baseline(editor->counter()), baseline(hint));
        EXPECT_GT(editor->counter()->x(), hint->x()) << "after the hint";
        editor->reject();
        // The next round asks the screen for its editor, which must not be the sheet of this round
        // any more.
        ASSERT_TRUE(spinUntil([&] { return screen.editor() == nullptr; }));
    }
}

// The project is opened in the editor as SetUp() left it, with a folder that has lost its
// approval, and saved without a change.
TEST_F(ProjectsPlace, SavingAProjectWithAFolderNoLongerApprovedShowsTheStoresRefusalAndApprovesNothing)
{
    auto& screen = openProjects();
    screen.edit(project);
    auto* editor = screen.editor();
    ASSERT_NE(editor, nullptr);
    // The list of approved folders before the save. Comparing it afterwards shows that saving does
    // not quietly approve the missing folder again.
    const auto before = runtime->allowedRoots();
    editor->save();
    // The store's sentence is compared whole, with the path in it, so the person can see which of
    // the two folders is meant.
    EXPECT_EQ(editor->errorLine()->text().toStdString(), "De map " + gone().string() + " is niet goedgekeurd.");
    EXPECT_EQ(runtime->allowedRoots(), before) << "a save approves no folder";
    // The same sheet and not a new one: the input stays where it was.
    EXPECT_EQ(screen.editor(), editor) << "the sheet stays open";
}

// Links a second chat through the sheet, then deletes the project through its confirmation. The
// list of chats grows from one to two, and the project that is deleted still has both.
TEST_F(ProjectsPlace, TheLinkSheetLinksChosenChatsAndDeletingAsksFirst)
{
    ASSERT_TRUE(DesktopAgent::OfflineChats(runtime->store())
                    .saveLocalChat(scope(), "offline-begroting", {{"titel", DesktopCore::AnyValue("Begroting 2025")},
                                                                  {"updatedAt", DesktopCore::AnyValue(std::int64_t{1700000000000})}}));
    auto& screen = openProjects();
    // The chat was written straight to the store, so the workspace is told to read its offline
    // chats again before the sheet offers them.
    window->workspaceWindow()->workspace().reloadOfflineChats();
    screen.open(project);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    detail->openLinkSheet();
    auto* sheet = detail->linkSheet();
    ASSERT_NE(sheet, nullptr);
    // The search is in capitals and the title is not, so finding it also shows that case makes no
    // difference.
    QTest::keyClicks(sheet->searchField(), "BEGROTING");
    ASSERT_EQ(sheet->list()->count(), 1);
    sheet->list()->item(0)->setSelected(true);
    EXPECT_EQ(sheet->countLabel()->text(), text("NATIVE.HISTORY.SELECTED", {{"count", "1"}}));
    sheet->searchField()->clear();
    // Clearing the search makes the list anew with more rows. The choice is kept by the sheet
    // itself, not by the rows that were selected.
    EXPECT_EQ(sheet->selection().size(), 1u) << "the choice outlives the search";
    grab(*sheet, "projects-link-sheet.png");
    sheet->linkSelected();
    ASSERT_TRUE(spinUntil([&] { return detail->chatList()->count() == 2; }));

    // Delete asks first; confirming returns to the table without the project.
    screen.remove(project);
    auto* confirmation = screen.deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), text("DESKTOP_FOLDERS.DELETE_CONFIRM_TITLE")) << "the title is always in sight";
    EXPECT_EQ(confirmation->informativeText(), text("DESKTOP_FOLDERS.DELETE_CONFIRM_MESSAGE", {{"name", "Jaarverslag"}}));
    // Found by its object name and not by its text, so the check works in each language.
    auto* destroy = confirmation->findChild<QPushButton*>("projectsConfirmDelete");
    ASSERT_NE(destroy, nullptr);
    destroy->click();
    // Two signs together: the project's page is gone, and the table gives way to its empty panel
    // because no project is left.
    ASSERT_TRUE(spinUntil([&] { return screen.detailView() == nullptr && screen.list()->emptyPanel()->isVisible(); }));
    EXPECT_TRUE(projects().projects(scope())->empty());
    grab(*window, "projects-empty.png");
}

// A store that refuses the deletion: the alert names the failure, the project stays listed and selected.
TEST_F(ProjectsPlace, AFailedDeletionShowsTheSaveErrorAndKeepsTheProject)
{
    // A trigger in the test's own database that aborts a delete on the projects table. The refusal
    // so comes from the database itself, below the code that deletes, and not from a replaced
    // function.
    ASSERT_TRUE(runtime->store()->db().execute(
        "CREATE TRIGGER refuse_project_delete BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'read-only'); END", {}));
    auto& screen = openProjects();
    auto* table = screen.list()->table();
    ASSERT_EQ(table->rowCount(), 1);
    // The delete button works on the selected row; without a selection it would stay off.
    table->selectRow(0);
    ASSERT_TRUE(screen.list()->deleteButton()->isEnabled());
    screen.list()->deleteButton()->click();
    auto* confirmation = screen.deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    auto* destroy = confirmation->findChild<QPushButton*>("projectsConfirmDelete");
    ASSERT_NE(destroy, nullptr);
    destroy->click();
    ASSERT_TRUE(spinUntil([&] { return screen.errorAlert() != nullptr; }));
    EXPECT_EQ(screen.errorAlert()->windowTitle(), text("COMMON.ERROR"));
    // The trigger's words, "read-only", may be in the error that comes back, but the person reads
    // the catalogue's general sentence.
    EXPECT_EQ(screen.errorAlert()->text(), text("DESKTOP_PROJECTS.ERRORS.SAVE")) << "the store's own words are not shown";
    // The store, the table and the selection are each checked, so a row taken away before the
    // deletion was known to succeed would be noticed.
    ASSERT_EQ(projects().projects(scope())->size(), 1u);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(screen.list()->deleteButton()->isEnabled()) << "the selection stays";
    // Closes the alert, so no dialog is left open over the window when the fixture takes it down.
    screen.errorAlert()->reject();
}

TEST_F(ProjectsPlace, InArabicTheTableAndThePageAreMirrored)
{
    // Chosen before the window opens, so the window is built mirrored from the start instead of
    // being turned around later.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& screen = openProjects();
    auto* table = screen.list()->table();
    ASSERT_EQ(table->rowCount(), 1);
    const auto image = grab(*window, "projects-table-ar.png");
    // Asks the header which column lies 30 pixels from its right edge. In a mirrored table that is
    // column 0, the name.
    EXPECT_EQ(table->horizontalHeader()->logicalIndexAt(QPoint(table->viewport()->width() - 30, 5)), 0)
        << "the name column leads on the right";
    screen.open(project);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    const auto page = grab(*window, "projects-detail-ar.png");
    const auto title = detail->title()->mapTo(window.get(), QPoint());
    const auto detailLeft = detail->mapTo(window.get(), QPoint()).x();
    // Compares the centre of the title's ink with the middle of the page. The label may be as wide
    // as the page, so its own rectangle would not tell on which side the text stands.
    EXPECT_GT(TestSupport::inkCentre(page, QRect(title, detail->title()->size())), detailLeft + detail->width() / 2.0)
        << "the project's name starts at the right";
    (void)image;
}

// One visit to the shared projects from end to end: the list, a project's page, a shared chat, a
// shared chat that cannot be read, and the editor with its choice of people up to a stored
// project. The demo seed supplies the project, its two notes and its shared chat.
TEST_F(ProjectsPlace, KennisbankProjectenShowsTheCloudProjectWithItsNotesAndTheSharedChat)
{
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    // Compares addresses: the page uses the workspace's own model and no second one, so a change
    // made anywhere shows everywhere the model is used.
    EXPECT_EQ(&cloud->model(), &shown.workspace().cloudProjects()) << "the workspace's one model";
    EXPECT_TRUE(cloud->list()->item(0)->text().startsWith("Leesweek 2026"));
    EXPECT_TRUE(cloud->newButton()->isEnabled());
    {
        // The list's page is titled as its heading reads.
        QLabel* heading = nullptr;
        // Looked up by its text among the visible labels, as several labels may carry the same
        // words while their page is hidden.
        for (auto* label : cloud->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text("DESKTOP_PROJECTS.TITLE")) heading = label;
        ASSERT_NE(heading, nullptr);
        QWidget* page = heading->parentWidget();
        while (page && page != cloud && page->windowTitle().isEmpty()) page = page->parentWidget();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->windowTitle(), text("DESKTOP_PROJECTS.TITLE"));
    }
    grab(*window, "cloud-projects-list.png");

    cloud->openProject("leesweek-2026");
    // Notes and shared chats are waited for together, since they need not arrive at the same time.
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 2 && cloud->projectPage()->sharedChats()->count() == 1; }));
    EXPECT_EQ(cloud->projectPage()->pageTitle()->text(), "Leesweek 2026");
    EXPECT_TRUE(cloud->projectPage()->notes()->item(0)->text().startsWith("Planning")) << "the latest change first";
    EXPECT_TRUE(cloud->projectPage()->files()->item(0)->text().startsWith("Jaarplan 2026.pdf"));
    // The lists lay their rows out again a moment after they are resized, as a person sees them.
    const auto page = grab(*window, "cloud-project-page.png", std::chrono::milliseconds(300));
    const auto title = QRect(cloud->projectPage()->pageTitle()->mapTo(window.get(), QPoint()), cloud->projectPage()->pageTitle()->size());
    EXPECT_GT(TestSupport::inkPixels(page, title), 0);
    // Others' shared chats close with the section's hint under their rows.
    auto* sharedHint = cloud->findChild<QLabel*>(QStringLiteral("projects.sharedChatsHint"));
    ASSERT_NE(sharedHint, nullptr);
    EXPECT_TRUE(sharedHint->isVisible());
    EXPECT_EQ(sharedHint->text().toStdString(), l10n->text("PROJECTS.SHARED_CHATS.HINT"));
    // The lower edge of the list in window coordinates; the hint may begin there or further down.
    EXPECT_GE(sharedHint->mapTo(window.get(), QPoint()).y(),
              cloud->projectPage()->sharedChats()->mapTo(window.get(), QPoint(0, cloud->projectPage()->sharedChats()->height())).y());
    // Climbs from the hint to the window and scrolls each scroll area on the way, so the hint is
    // in the picture even if one area lies inside another.
    for (auto* scroll = sharedHint->parentWidget(); scroll; scroll = scroll->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(scroll)) area->ensureWidgetVisible(sharedHint);
    grab(*window, "cloud-project-shared-chats-hint.png", std::chrono::milliseconds(300));

    const auto* project = cloud->model().project("leesweek-2026");
    ASSERT_NE(project, nullptr);
    cloud->openSharedChat(project->sharedChats.front());
    // The two answers of the seeded conversation stand on the page, which shows that the turns
    // have been read and built.
    ASSERT_TRUE(spinUntil([&] { return cloud->sharedChatPage()->findChildren<QLabel*>("sharedChatResponse").size() == 2; }));
    grab(*window, "cloud-project-shared-chat.png");
    EXPECT_EQ(cloud->sharedChatRetryButton(), nullptr);
    EXPECT_NE(cloud->sharedChatPage()->findChild<QWidget*>("sharedChatHeader"), nullptr) << "who shared it, beside the eye";

    // A chat the backend cannot give shows its failure with a retry, which asks again; nothing of its turns.
    auto missing = project->sharedChats.front();
    missing.chatId = "bestaat-niet";
    cloud->openSharedChat(missing);
    ASSERT_TRUE(spinUntil([&] { return cloud->sharedChatRetryButton() != nullptr; }));
    EXPECT_EQ(cloud->sharedChatRetryButton()->text(), QString::fromStdString(l10n->text("DOCUMENTATIE.PERSONAL.RETRY")));
    EXPECT_TRUE(cloud->sharedChatPage()->findChildren<QLabel*>("sharedChatResponse").isEmpty());
    EXPECT_EQ(cloud->sharedChatPage()->findChild<QWidget*>("sharedChatLoading"), nullptr);
    // The number of requests sent so far, taken at rest. The retry must raise it by exactly one.
    const auto asked = cloud->model().requests();
    cloud->sharedChatRetryButton()->click();
    // The button disappears while the chat is asked for and comes back with the next failure, so
    // its return together with the new request shows a complete second attempt.
    ASSERT_TRUE(spinUntil([&] { return cloud->model().requests() == asked + 1 && cloud->sharedChatRetryButton() != nullptr; }));
    grab(*window, "cloud-project-shared-chat-failed.png");

    // The editor keeps Save off for a name of 121 units and keeps what was typed.
    cloud->showList();
    cloud->projectsList()->newProjectAction();
    auto* editor = cloud->editor();
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText(QString(121, QLatin1Char('x')));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Unlike the editor for local projects, which cuts a name off at 120, this one keeps the 121
    // characters and turns saving off.
    EXPECT_EQ(editor->nameField()->text().size(), 121);
    editor->nameField()->setText(QStringLiteral("Ouderavond"));
    editor->instructionsField()->setPlainText(QString(20001, QLatin1Char('i')));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->counter()->text(), "20001/20000");
    // The colour a widget's text really has: its palette looked up under its own foreground role.
    // A change of palette and a change of role are both noticed.
    const auto shownColour = [](QWidget* widget) { return widget->palette().color(widget->foregroundRole()); };
    EXPECT_EQ(shownColour(editor->counter()), Appearance::tone(Appearance::Tone::error, editor->counter()->palette()))
        << "past the limit in the appearance's error tone";
    editor->instructionsField()->setPlainText(QStringLiteral("Agenda en uitnodiging."));
    EXPECT_EQ(shownColour(editor->counter()), editor->palette().color(QPalette::PlaceholderText));
    // The form stands in the Part's order: name, instructions with its hint and counter, sharing, rhythm.
    const auto top = [&](QWidget* widget) { return widget->mapTo(editor, QPoint()).y(); };
    ASSERT_NE(editor->shareRow(), nullptr) << "a teacher may share";
    EXPECT_LT(top(editor->nameField()), top(editor->instructionsField()));
    EXPECT_LT(top(editor->instructionsField()), top(editor->counter()));
    EXPECT_LT(top(editor->counter()), top(editor->shareRow()));
    EXPECT_LT(top(editor->shareRow()), top(editor->rhythm()));
    EXPECT_GE(editor->instructionsField()->height(), 200);
    grab(*editor, "cloud-project-editor.png");
    // A changed draft is not thrown away by a stray Escape.
    QTest::keyClick(editor, Qt::Key_Escape);
    // Still the same sheet: the form holds a name and instructions by now, and Escape does not
    // discard them.
    EXPECT_EQ(cloud->editor(), editor);

    // Sharing is chosen on a page of its own, with a search over the names.
    EXPECT_FALSE(editor->shareSummary()->isVisible());
    editor->shareRow()->click();
    ASSERT_TRUE(editor->showsPeople());
    auto* picker = editor->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !picker->rows().empty(); })) << "colleagues and groups are offered";
    // Searches the rows the picker has at the moment of the call, since a search changes them. A
    // row from before the search should not be kept.
    const auto rowNamed = [&](const QString& name) -> ProjectChoiceRow* {
        for (auto* row : picker->rows())
            if (row->title() == name) return row;
        return nullptr;
    };
    const auto everyone = picker->rows().size();
    // Spaces around the term and capital letters are both part of the check: the class is still
    // found as "Klas 1A".
    picker->searchField()->setText(QStringLiteral("  KLAS "));
    EXPECT_LT(picker->rows().size(), everyone) << "the search keeps only names that hold the term";
    auto* group = rowNamed(QStringLiteral("Klas 1A"));
    ASSERT_NE(group, nullptr);
    // The checkmark stands at the row's trailing end; assistive technology hears the row as selected.
    const auto markInk = [&] {
        // Grabs the row alone and counts the dark pixels in its last 24 columns, where the
        // checkmark stands. The count before the click is the measure for the one after it.
        const auto image = group->grab().toImage();
        return TestSupport::inkPixels(image, QRect(image.width() - 24, 0, 24, image.height()));
    };
    // Asks the accessible interface and not the row's own selected(), so the two can be checked
    // against each other.
    const auto saysSelected = [&] { return QAccessible::queryAccessibleInterface(group)->state().selected; };
    const int unmarked = markInk();
    EXPECT_FALSE(group->selected());
    EXPECT_FALSE(saysSelected());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(group)->role(), QAccessible::Button);
    QTest::mouseClick(group, Qt::LeftButton);
    EXPECT_TRUE(group->selected());
    // At least 11 more dark pixels than before, so a slightly different shade at the edge does not
    // pass for a checkmark.
    EXPECT_GT(markInk(), unmarked + 10) << "a chosen row shows its checkmark";
    EXPECT_TRUE(saysSelected());
    EXPECT_EQ(editor->draft().groupIds.size(), 1U);
    grab(*editor, "cloud-project-editor-people.png");
    // Escape has two meanings in this sheet: on the page of people it goes one step back and keeps
    // the choice, on the form it asks to close.
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_FALSE(editor->showsPeople()) << "Escape goes back to the form";
    EXPECT_TRUE(editor->shareSummary()->isVisible());
    EXPECT_EQ(editor->shareSummary()->text(), QStringLiteral("Klas 1A"));
    editor->save();
    ASSERT_TRUE(spinUntil([&] { return cloud->editor() == nullptr; }));
    // The name was typed earlier and survived the visit to the people page; the model holds it
    // once the save has ended and the sheet has closed.
    EXPECT_TRUE(std::ranges::any_of(cloud->model().projects(), [](const Project& made) { return made.name == "Ouderavond"; }));
}

TEST_F(ProjectsPlace, BackFromAProjectsPageTheListReadsTheOverviewAgain)
{
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    // Also waits until the model is at rest, or the count taken below could include a request that
    // was still on its way.
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 2 && !cloud->model().loading(); }));
    QToolButton* back = nullptr;
    // The way back is a tool button titled with the name of the list it leads to; only the visible
    // one is meant.
    for (auto* button : cloud->projectPage()->findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == text("DESKTOP_PROJECTS.TITLE")) back = button;
    ASSERT_NE(back, nullptr);
    const auto asked = cloud->model().requests();
    back->click();
    EXPECT_TRUE(cloud->list()->isVisible());
    // Checked straight after the click: the list shows its old rows at once and reads the overview
    // behind them.
    EXPECT_TRUE(cloud->model().loading()) << "the list asks for the overview as it comes back";
    ASSERT_TRUE(spinUntil([&] { return !cloud->model().loading(); }));
    // One request and no more: coming back must not read the overview twice.
    EXPECT_EQ(cloud->model().requests(), asked + 1);
    EXPECT_TRUE(cloud->list()->item(0)->text().startsWith("Leesweek 2026"));
}

// The editor sends the id of what it saves and the sharing lists it may send, keeps its proposed id
// across a failed save, and closes by Escape only while nothing typed would be lost.
TEST_F(ProjectsPlace, TheProjectEditorSendsItsIdsAndSharingAndClosesOnlyWhenNothingIsLost)
{
    using DesktopCore::AnyValue;
    // Guards the list of saves, which the backend's handler fills while the test reads it.
    std::mutex sent;
    std::vector<AnyValue> saves;
    std::atomic<bool> failNext = false;
    // The project function as the backend serves it. The wrapper below passes requests on to it,
    // so the saves are really carried out and the rest of the window works as usual.
    const auto real = CloudBackend::projectFunction(*backend().local);
    backend().local->functionRegistry().registerFunction(
        "projecten", [&, real](const AnyValue& request, const CloudBackend::CallContext& context,
                               const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto& payload = CloudBackend::callPayload(request);
            const auto* action = payload["action"];
            if (action && action->stringValue() && *action->stringValue() == "saveProject") {
                const std::scoped_lock lock(sent);
                // Kept before the failure is decided, so the refused attempt is in the list too
                // and can be compared with the second one.
                saves.push_back(payload);
                // Reads and clears the flag in one step: exactly one save fails, and the next goes
                // through without the test having to switch anything.
                if (failNext.exchange(false))
                    return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::failedPrecondition,
                                                                      "PROJECTS.ERRORS.STAFF_ONLY"));
            }
            return real(request, context, emit);
        });
    // The backend outlives this test, while the wrapper refers to local variables of it. The guard
    // puts the real function back on each way out, also when an ASSERT ends the test early. It is
    // declared after those variables and so runs before they go.
    const auto restore = qScopeGuard([&] { backend().local->functionRegistry().registerFunction("projecten", real); });
    const auto savesSent = [&] {
        const std::scoped_lock lock(sent);
        return saves.size();
    };
    // Returns a copy made under the lock, so it can be read at leisure afterwards. An index past
    // the last save throws instead of reading beyond the list.
    const auto save = [&](std::size_t at) {
        const std::scoped_lock lock(sent);
        return saves.at(at);
    };
    // Tells a key that is absent from one that holds an empty list. The checks of the sharing
    // lists depend on that difference.
    const auto has = [](const AnyValue& map, const char* key) { return map[key] != nullptr; };

    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);

    // An unchanged sheet closes by Escape.
    cloud->projectsList()->newProjectAction();
    // Becomes null once the sheet is deleted, which is how the test sees that it has really
    // closed. The same variable is later used for the second and the third sheet.
    QPointer<NativeProjectEditor> editor = cloud->editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !editor; })) << "nothing typed, nothing lost";

    cloud->projectsList()->newProjectAction();
    editor = cloud->editor();
    ASSERT_NE(editor, nullptr);
    // The trimmed name decides, counted in UTF-16 units.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The face is one character for the reader but two UTF-16 units. Sixty of them make 120 units
    // and may be saved; one more x makes 121 and may not. Spaces and line breaks around 120
    // letters are cut off before counting, and a name of nothing else counts as empty.
    const struct {
        QString name;
        bool savable;
    } names[] = {
        {QStringLiteral(" \n\t "), false},
        {QString(120, QLatin1Char('x')), true},
        {QStringLiteral("  ") + QString(120, QLatin1Char('x')) + QStringLiteral("\n"), true},
        {QString(121, QLatin1Char('x')), false},
        {face.repeated(60), true},
        {face.repeated(60) + QLatin1Char('x'), false},
    };
    for (const auto& [name, savable] : names) {
        editor->nameField()->setText(name);
        EXPECT_EQ(editor->saveButton()->isEnabled(), savable) << name.size();
    }
    // The spaces are there on purpose: the field must keep them as typed, while the request must
    // go out without them.
    editor->nameField()->setText(QStringLiteral("  Ouderavond \n"));
    editor->instructionsField()->setPlainText(QStringLiteral("\n Agenda en uitnodiging.  "));
    ASSERT_TRUE(editor->saveButton()->isEnabled());

    // While the save runs nothing closes the sheet; the failure stays on it with what was typed.
    failNext = true;
    // The save is refused once, so this click leads to the failure and the one further down to the
    // stored project.
    editor->saveButton()->click();
    // The model is busy from the click on, so the checks of the locked sheet can follow without
    // waiting.
    ASSERT_TRUE(cloud->model().busy());
    EXPECT_FALSE(editor->cancelButton()->isEnabled());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(editor && editor->isVisible()) << "Escape is refused while saving";
    ASSERT_TRUE(spinUntil([&] { return !cloud->model().busy(); }));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->errorLine()->isVisible());
    // The failed save has not replaced the field's text with the trimmed name it sent.
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("  Ouderavond \n"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(editor && editor->isVisible()) << "a changed draft is not thrown away";
    editor->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !editor; })) << cloud->model().error().value_or("");
    // Two requests for one project: the refused one and the repeated one.
    ASSERT_EQ(savesSent(), 2U);
    const auto first = save(0);
    const auto created = save(1);
    ASSERT_NE(created["newProjectId"], nullptr);
    // With the same id in both, a first attempt that had reached the store after all would be met
    // again by the second instead of leaving two projects.
    EXPECT_EQ(*first["newProjectId"], *created["newProjectId"]) << "a retried create proposes the same id";
    const auto newId = *created["newProjectId"]->stringValue();
    // Reads the id as a UUID and writes it out again in lower case without braces. The result
    // equals the id only if it already had that form; text that is not a UUID turns into the null
    // UUID and so differs.
    EXPECT_EQ(newId, QUuid::fromString(QString::fromStdString(newId)).toString(QUuid::WithoutBraces).toLower().toStdString());
    EXPECT_FALSE(has(created, "projectId"));
    const auto& made = *created["project"];
    EXPECT_EQ(*made["name"]->stringValue(), "Ouderavond");
    EXPECT_EQ(*made["instructions"]->stringValue(), "Agenda en uitnodiging.");
    ASSERT_TRUE(has(made, "personIds")) << "a teacher may share";
    // Present and empty: the teacher may share but chose nobody. That is a different message from
    // leaving the key out.
    EXPECT_TRUE(made["personIds"]->arrayValue() && made["personIds"]->arrayValue()->empty());
    // The page with the people was never opened, so the editor does not know the groups. It leaves
    // the key out instead of sending an empty list.
    EXPECT_FALSE(has(made, "groupIds")) << "no groups were offered";
    const auto stored = std::ranges::find_if(cloud->model().projects(), [&](const Project& project) { return project.id == newId; });
    ASSERT_NE(stored, cloud->model().projects().end()) << "the saved project is in the list without a reload";

    // Editing sends the project's id; once groups were offered, the chosen ones go too.
    editor = new NativeProjectEditor(cloud->model(), *stored, *l10n, cloud);
    // Set by hand, because this sheet is made by the test and not by the view; without it the
    // guarded pointer would not turn null on closing.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    editor->shareRow()->click();
    ASSERT_NE(editor->picker(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return editor->picker()->loaded(); }));
    // Taken once, so that the search and the comparison with end() use the same container.
    const auto rows = editor->picker()->rows();
    const auto group = std::ranges::find_if(rows, [](ProjectChoiceRow* row) { return row->title() == QStringLiteral("Klas 1A"); });
    ASSERT_NE(group, rows.end());
    (*group)->click();
    // Back from the people to the form, where the save button is.
    editor->showForm();
    editor->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !editor; })) << cloud->model().error().value_or("");
    ASSERT_EQ(savesSent(), 3U);
    const auto edited = save(2);
    ASSERT_NE(edited["projectId"], nullptr);
    EXPECT_EQ(*edited["projectId"]->stringValue(), newId);
    // A changed project goes by projectId and a new one by newProjectId; a request carries one of
    // the two.
    EXPECT_FALSE(has(edited, "newProjectId"));
    ASSERT_TRUE(has(*edited["project"], "groupIds"));
    EXPECT_EQ(edited["project"]->mapValue()->at("groupIds").arrayValue()->size(), 1U);
}

// Follows the owner's rights on one project: add a file through the picker, remove it again, take
// back a shared chat and delete a note. After each step both the model and the page are looked at,
// as the page could lag behind the model.
TEST_F(ProjectsPlace, TheOwnerAddsAndRemovesFilesUnsharesAChatAndDeletesANote)
{
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    ASSERT_NE(cloud->fileService(), nullptr) << "the view made its file service when shown";
    cloud->openProject("leesweek-2026");
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 2 && cloud->projectPage()->sharedChats()->count() == 1; }));
    // Asks the model again at each use. A change can replace the projects it holds, so a pointer
    // kept from before might no longer be good.
    const auto project = [&] { return cloud->model().project("leesweek-2026"); };
    ASSERT_TRUE(cloud->projectPage()->addFileButton()->isVisible());

    // The picker offers the library: the project's file is ticked, an unprocessed one shows its
    // status, and neither can be picked.
    cloud->projectPage()->openFilePicker();
    auto* picker = cloud->projectPage()->filePicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(spinUntil([&] { return picker->list()->count() >= 10; })) << cloud->fileService()->error().value_or("");
    // The row's text is the file's name, followed by a status on a second line for some files, so
    // the name is compared with the beginning. The result is null when no row matches.
    const auto row = [&](const QString& name) -> QListWidgetItem* {
        for (int at = 0; at < picker->list()->count(); ++at)
            if (picker->list()->item(at)->text().startsWith(name)) return picker->list()->item(at);
        return nullptr;
    };
    ASSERT_NE(row("Jaarplan 2026.pdf"), nullptr);
    EXPECT_FALSE(row("Jaarplan 2026.pdf")->flags() & Qt::ItemIsEnabled) << "already in the project";
    ASSERT_NE(row("Toetsweek planning.docx"), nullptr);
    // Name and status are two lines of one text; the status stands where a processed file has
    // none.
    EXPECT_EQ(row("Toetsweek planning.docx")->text(), "Toetsweek planning.docx\nverwerken");
    EXPECT_FALSE(row("Toetsweek planning.docx")->flags() & Qt::ItemIsEnabled) << "still being processed";
    // The page asks for "documents": the stored files are fetched and only documents listed, no
    // picture or recording; this library's files fit on one page.
    for (int at = 0; at < picker->list()->count(); ++at) {
        // Takes the first line of the row and lowers its case, so "Foto.PNG" with a status under
        // it would still be recognised by ".png".
        const QString name = picker->list()->item(at)->text().section(u'\n', 0, 0).toLower();
        for (const char* other : {".png", ".jpg", ".jpeg", ".mp3", ".m4a", ".wav"})
            EXPECT_FALSE(name.endsWith(QLatin1String(other))) << name.toStdString();
    }
    EXPECT_FALSE(picker->moreButton()->isVisible());
    EXPECT_FALSE(picker->emptyLabel()->isVisible());
    grab(*picker, "cloud-project-file-picker.png");
    // Goes past the disabled row and asks for the file directly. The picker stays open, which
    // shows that picking refuses the file by itself and does not rely on the row being disabled.
    picker->pick("demo-bestand-02");
    EXPECT_NE(cloud->projectPage()->filePicker(), nullptr) << "an unprocessed file is not picked";
    picker->pick("demo-bestand-04");
    // The model holds the file and the page lists it; the two may happen one after the other.
    ASSERT_TRUE(spinUntil([&] { return project()->files.size() == 2 && cloud->projectPage()->files()->count() == 2; })) << cloud->model().error().value_or("");
    EXPECT_EQ(project()->files.back().title, "Notulen ouderavond.docx");
    const auto page = grab(*window, "cloud-project-page-two-files.png");

    // Each file the owner may remove has its button, named with the file, painted at the row's end.
    auto removers = rowButtons(cloud->projectPage()->files(), "projects.removeFile");
    ASSERT_EQ(removers.size(), 2);
    for (auto* remover : removers) {
        const QRect drawn(remover->mapTo(window.get(), QPoint()), remover->size());
        EXPECT_GT(TestSupport::inkPixels(page, drawn), 0) << remover->accessibleName().toStdString();
        // At the trailing end means the right half of the list in a language read from left to
        // right. The Arabic test checks the left half.
        EXPECT_GT(drawn.center().x(), cloud->projectPage()->files()->mapTo(window.get(), QPoint()).x() + cloud->projectPage()->files()->width() / 2);
    }
    // Each button names its file for assistive technology. That name is used here to press the one
    // for the file just added.
    const auto last = std::ranges::find_if(removers, [](QToolButton* button) { return button->accessibleName().endsWith("Notulen ouderavond.docx"); });
    ASSERT_NE(last, removers.end());
    (*last)->click();
    ASSERT_TRUE(spinUntil([&] { return project()->files.size() == 1 && cloud->projectPage()->files()->count() == 1; }));
    // The file that was there from the start is the one left, so the button removed its own row's
    // file.
    EXPECT_EQ(project()->files.front().id, "demo-bestand-01");

    // The owner takes the employee's chat out of the shared ones.
    auto unshare = rowButtons(cloud->projectPage()->sharedChats(), "projects.unshareChat");
    ASSERT_EQ(unshare.size(), 1);
    unshare.front()->click();
    ASSERT_TRUE(spinUntil([&] { return project()->sharedChats.empty(); })) << cloud->model().error().value_or("");
    // With its last chat gone, the list itself disappears from the page.
    EXPECT_FALSE(cloud->projectPage()->sharedChats()->isVisible());

    // A deleted note leaves the list, and the backend keeps it deleted.
    const auto planning = cloud->projectPage()->notes()->item(0)->data(Qt::UserRole).toString().toStdString();
    cloud->projectPage()->deleteNote(planning, true);
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 1; }));
    // One note is left, and it is not the one that was deleted.
    EXPECT_NE(cloud->projectPage()->notes()->item(0)->data(Qt::UserRole).toString().toStdString(), planning);
    cloud->openProject("leesweek-2026");
    // Opening the project again reads the notes from the backend. Besides the count, the row must
    // hold an id, which tells a note's row from one that merely shows a text.
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 1 && cloud->projectPage()->notes()->item(0)->data(Qt::UserRole).isValid(); }));
    EXPECT_FALSE(cloud->projectPage()->pageError()->isVisible()) << cloud->projectPage()->pageError()->text().toStdString();
}

// The owner's delete and everyone's leave ask with the action's own button and Cancel; the page's own
// chats show their date; a page action in progress holds off opening a chat.
TEST_F(ProjectsPlace, TheProjectPageAsksWithItsOwnButtonsAndItsChatsShowTheirDate)
{
    // One chat of the teacher's own in the project, last changed on 14 December.
    using DesktopCore::AnyValue;
    const auto school = backend().local->firestore("demoschool");
    // One in the afternoon UTC on 14 December. In time zones from 12 hours behind to less than 11
    // hours ahead of UTC this is still the 14th, which the date check further down needs.
    const auto changed = DesktopCore::Timestamp::fromTimePoint(std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{13});
    ASSERT_TRUE(session && session->context());
    // Written straight into the backend's documents with the signed-in teacher as its maker, since
    // the list of my chats is about that person's chats in this project.
    ASSERT_TRUE(school->document("chats/eigen-leesweek-chat")
                    .set({{"titel", AnyValue("Mijn leesweekvragen")},
                          {"projectId", AnyValue("leesweek-2026")},
                          {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue(session->context()->uid)}, {"createdDate", AnyValue(changed)},
                                                       {"lastModifiedDate", AnyValue(changed)}, {"locale", AnyValue("demoschool")},
                                                       {"env", AnyValue("production")}, {"schema", AnyValue("chats")},
                                                       {"schemaType", AnyValue("collection")}, {"status", AnyValue("publish")}})}}));
    // Takes the document away when the test ends, also by a failed ASSERT. The backend is shared
    // by the suite, and a chat left behind would turn up in the project of later tests. It holds
    // the database itself, so it does not depend on the order in which other locals go.
    struct Removal {
        std::shared_ptr<CloudBackend::Firestore> school;
        ~Removal() { (void)school->document("chats/eigen-leesweek-chat").remove(); }
    } removal{school};
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    // Checked directly after opening, before anything has been waited for, so the page is still
    // loading. isVisibleTo() asks whether the widget would show within the view, whatever the
    // window around it does.
    EXPECT_TRUE(cloud->projectPage()->chatsLoading()->isVisibleTo(cloud)) << "the progress while my chats load";
    EXPECT_TRUE(cloud->projectPage()->notesLoading()->isVisibleTo(cloud)) << "and while the notes load";
    EXPECT_FALSE(cloud->projectPage()->myChats()->isVisibleTo(cloud));
    // The row's widget is waited for along with the count, as the date is read from a label inside
    // that widget later on. The message lists the counts and the page's error, so a timeout tells
    // which part was missing.
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 2 && cloud->projectPage()->myChats()->count() >= 1 && cloud->projectPage()->myChats()->itemWidget(cloud->projectPage()->myChats()->item(0)); }))
        << cloud->projectPage()->notes()->count() << " notes, " << cloud->projectPage()->myChats()->count() << " chats: "
        << (cloud->projectPage()->myChats()->count() ? cloud->projectPage()->myChats()->item(0)->text().toStdString() : std::string()) << cloud->projectPage()->pageError()->text().toStdString();
    const auto local = [](std::string_view key) { return QString::fromStdString(projectsLocalized(key)); };
    // The buttons' words come from the interface catalogue, in every language.
    const auto chatKey = [this](std::string_view key) {
        // Also checks that the key was translated: a missing entry would give back the key itself,
        // and then both sides of a later comparison could be wrong in the same way.
        const auto shown = text(key);
        EXPECT_NE(shown, QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()))) << "no bare key on a button";
        return shown;
    };
    QStringList items;
    for (auto* action : cloud->projectPage()->projectMenu()->menu()->actions()) items << action->text();
    // The owner's menu is these two entries in this order; leaving is for those who do not own the
    // project.
    EXPECT_EQ(items, (QStringList{local("DESKTOP_PROJECTS.EDIT"), local("DESKTOP_PROJECTS.DELETE")}));
    EXPECT_FALSE(cloud->projectPage()->chatsLoading()->isVisibleTo(cloud));
    EXPECT_FALSE(cloud->projectPage()->notesLoading()->isVisibleTo(cloud));
    EXPECT_GE(cloud->projectPage()->addFileButton()->height(), 44);

    // The instructions lead to a page of their own that shows them whole.
    const auto instructions = QString::fromStdString(cloud->model().project("leesweek-2026")->instructions);
    ASSERT_TRUE(cloud->projectPage()->instructionsLink()->isVisibleTo(cloud));
    // The link on the page and the page behind it are both searched for the complete text.
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*cloud->projectPage()->instructionsLink(), instructions), nullptr);
    QTest::mouseClick(cloud->projectPage()->instructionsLink(), Qt::LeftButton);
    ASSERT_TRUE(cloud->instructionsPage()->isVisible());
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*cloud->instructionsPage(), instructions), nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*cloud->instructionsPage(), local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS")), nullptr);
    grab(*window, "cloud-project-instructions.png");

    // Meanwhile a chat starts in the project: back on the page, which appears again, it is listed.
    const auto chatsBefore = cloud->projectPage()->myChats()->count();
    ASSERT_TRUE(school->document("chats/tweede-leesweek-chat")
                    .set({{"titel", AnyValue("Tweede leesweekchat")},
                          {"projectId", AnyValue("leesweek-2026")},
                          {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue(session->context()->uid)}, {"createdDate", AnyValue(changed)},
                                                       {"lastModifiedDate", AnyValue(changed)}, {"locale", AnyValue("demoschool")},
                                                       {"env", AnyValue("production")}, {"schema", AnyValue("chats")},
                                                       {"schemaType", AnyValue("collection")}, {"status", AnyValue("publish")}})}}));
    // The same guard for the second chat. The test removes that chat itself further on; the guard
    // covers the ways out before that point.
    struct SecondRemoval {
        std::shared_ptr<CloudBackend::Firestore> school;
        ~SecondRemoval() { (void)school->document("chats/tweede-leesweek-chat").remove(); }
    } secondRemoval{school};
    cloud->instructionsPage()->findChild<QToolButton*>()->click();
    EXPECT_TRUE(cloud->projectPage()->isVisible());
    // Compared with the count before and not with a fixed number, so other chats in the seed do
    // not matter.
    EXPECT_TRUE(spinUntil([&] { return cloud->projectPage()->myChats()->count() == chatsBefore + 1; })) << "the page reloads as it appears again";

    // The hub's refresh reads the overview and then the page's chats again.
    ASSERT_TRUE(school->document("chats/tweede-leesweek-chat").remove());
    auto* refresh = shown.knowledgeContent()->findChild<QToolButton*>(QStringLiteral("knowledgeRefresh"));
    ASSERT_NE(refresh, nullptr);
    // The refresh button is off while the hub is reading, and a click would be lost; so it is
    // waited for.
    ASSERT_TRUE(spinUntil([&] { return refresh->isEnabled(); }));
    refresh->click();
    EXPECT_TRUE(spinUntil([&] { return cloud->projectPage()->myChats()->count() == chatsBefore; })) << "a refresh lists the chats as they are";

    // Each of my chats: its title and the day and month of its last change.
    auto* row = cloud->projectPage()->myChats()->itemWidget(cloud->projectPage()->myChats()->item(0));
    auto* date = row->findChild<QLabel*>(QStringLiteral("chatDate"));
    ASSERT_NE(date, nullptr) << "a chat row shows its date";
    EXPECT_FALSE(date->text().isEmpty());
    // The day comes first, followed by a space; the month's name is left open, as it depends on
    // the language.
    EXPECT_TRUE(date->text().startsWith(QStringLiteral("14 "))) << date->text().toStdString();
    EXPECT_GE(cloud->projectPage()->myChats()->visualItemRect(cloud->projectPage()->myChats()->item(0)).height(), 44);
    grab(*window, "cloud-project-chat-dates.png");
    // A file's adder is a caption under its title, in the secondary colour: the title's line is inked, the adder's faint.
    const auto files = grab(*cloud->projectPage()->files()->viewport(), "cloud-project-files.png");
    const auto fileRow = cloud->projectPage()->files()->visualItemRect(cloud->projectPage()->files()->item(0));
    // The upper half of the first row without 40 pixels at the left and 80 at the right, where the
    // symbol and the remove button are: a width smaller by 120 that starts 40 further in.
    const QRect titleLine(fileRow.left() + 40, fileRow.top(), fileRow.width() - 120, fileRow.height() / 2);
    const QRect adderLine(fileRow.left() + 40, fileRow.center().y() + 2, fileRow.width() - 120, fileRow.height() / 2 - 2);
    EXPECT_GT(TestSupport::inkPixels(files, titleLine), 20);
    // The adder's line is in the lower half. Its grey text counts for little as ink, less than a
    // third of the title's, which is how the colour is told from the picture.
    EXPECT_LT(TestSupport::inkPixels(files, adderLine), TestSupport::inkPixels(files, titleLine) / 3);

    // The texts are sorted because a message box orders its buttons by the platform's custom, and
    // the test is about which buttons there are. Without an open confirmation the list is empty.
    const auto buttons = [&] {
        QStringList texts;
        if (!cloud->projectPage()->confirmation()) return texts;
        for (auto* button : cloud->projectPage()->confirmation()->buttons()) texts << button->text();
        texts.sort();
        return texts;
    };
    cloud->projectPage()->confirmDelete();
    ASSERT_NE(cloud->projectPage()->confirmation(), nullptr);
    QStringList expected{chatKey("COMMON.DELETE"), chatKey("COMMON.CANCEL")};
    expected.sort();
    EXPECT_EQ(buttons(), expected);
    EXPECT_EQ(cloud->projectPage()->confirmation()->text(), QString::fromStdString(projectsLocalized("PROJECTS.DELETE_CONFIRM_MESSAGE", {{"name", "Leesweek 2026"}})));
    grab(*cloud->projectPage()->confirmation(), "cloud-project-delete-confirmation.png");
    // Leaves the loop right after the click, since cancelling closes the box whose buttons are
    // being gone through.
    for (auto* button : cloud->projectPage()->confirmation()->buttons())
        if (button->text() == chatKey("COMMON.CANCEL")) {
            button->click();
            break;
        }
    TestSupport::settle();
    EXPECT_EQ(cloud->projectPage()->confirmation(), nullptr);
    EXPECT_NE(cloud->model().project("leesweek-2026"), nullptr) << "cancelling deletes nothing";

    // Deleting a note runs through the page's runner: while it runs, a chat does not open.
    const auto chatId = cloud->projectPage()->myChats()->item(0)->data(Qt::UserRole).toString().toStdString();
    cloud->projectPage()->deleteNote(cloud->projectPage()->notes()->item(0)->data(Qt::UserRole).toString().toStdString(), true);
    // The runner is occupied from the call on, so the overlay and the disabled page can be checked
    // without waiting.
    ASSERT_TRUE(cloud->projectPage()->working());
    EXPECT_TRUE(cloud->projectPage()->busyOverlay()->isVisible()) << "the progress over the page";
    EXPECT_FALSE(cloud->projectPage()->detail()->isEnabled());
    cloud->projectPage()->openChat(chatId);
    // The workspace is still in Kennisbank: the call to open the chat was dropped, not put off
    // until the note is gone.
    EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::knowledge) << "a second action while one runs is ignored";
    ASSERT_TRUE(spinUntil([&] { return !cloud->projectPage()->working() && cloud->projectPage()->notes()->count() == 1; }));
    EXPECT_FALSE(cloud->projectPage()->busyOverlay()->isVisible());
    // The same call as before, now with nothing running, does lead to the chat. The earlier
    // refusal was thus due to the running action and not to the chat.
    cloud->projectPage()->openChat(chatId);
    EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::chat);
}

// A supervised project is read only, but its menu offers leaving when the supervisor may leave; a
// project the model does not hold shows nothing of a page but the not-found view.
TEST_F(ProjectsPlace, ASupervisedProjectOffersLeavingAndAMissingProjectShowsNotFound)
{
    using DesktopCore::AnyValue;
    const auto real = CloudBackend::projectFunction(*backend().local);
    // Answers two requests differently from the seed: the notes of one supervised project, and an
    // overview to which two supervised projects are added. The rest goes to the real function. The
    // two differ in whether the supervisor may leave, which is what their menus must show.
    backend().local->functionRegistry().registerFunction(
        "projecten", [real](const AnyValue& request, const CloudBackend::CallContext& context,
                            const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto* action = CloudBackend::callPayload(request)["action"];
            const auto* projectId = CloudBackend::callPayload(request)["projectId"];
            if (action && action->stringValue() && *action->stringValue() == "notes" && projectId && projectId->stringValue() &&
                *projectId->stringValue() == "toezicht-3b")
                return AnyValue(AnyValue::Map{{"notes", AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{
                                                            {"id", AnyValue("n1")}, {"title", AnyValue("Bronnenlijst")},
                                                            {"content", AnyValue("Drie bronnen, APA-stijl.")}, {"tags", AnyValue(AnyValue::Array{})}})})}});
            auto reply = real(request, context, emit);
            // Hands the reply on as it is if it failed, if it is not an overview or if it holds no
            // map. What follows writes into the map and may not run on anything else.
            if (!reply || !action || !action->stringValue() || *action->stringValue() != "overview" || !reply->mapValue()) return reply;
            const auto supervised = [](const char* id, const char* name, bool canLeave) {
                return AnyValue(AnyValue::Map{{"id", AnyValue(id)}, {"name", AnyValue(name)}, {"owner", AnyValue("Sanne de Vries")},
                                              {"supervised", AnyValue(true)}, {"canLeave", AnyValue(canLeave)}});
            };
            (*reply->mapValue())["supervised"] =
                AnyValue(AnyValue::Array{supervised("toezicht-3b", "Werkstuk 3B", true), supervised("toezicht-4a", "Werkstuk 4A", false)});
            return reply;
        });
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    // The project comes with an overview read through the wrapper, so it is waited for before its
    // page is opened.
    ASSERT_TRUE(spinUntil([&] { return cloud->model().project("toezicht-3b") != nullptr; }));
    const auto local = [](std::string_view key) { return QString::fromStdString(projectsLocalized(key)); };

    cloud->openProject("toezicht-3b");
    TestSupport::settle();
    ASSERT_TRUE(cloud->projectPage()->projectMenu()->isVisible()) << "a supervisor who may leave has the menu";
    QStringList items;
    for (auto* action : cloud->projectPage()->projectMenu()->menu()->actions()) items << action->text();
    // A single entry: neither editing nor deleting is offered beside leaving.
    EXPECT_EQ(items, QStringList{local("PROJECTS.SHARE.LEAVE")});
    EXPECT_FALSE(cloud->projectPage()->myChats()->isVisible()) << "no chats of one's own in a supervised project";
    auto* badge = cloud->findChild<QWidget*>(QStringLiteral("projects.supervised"));
    ASSERT_NE(badge, nullptr) << "the owner and the supervisor's badge beside the eye";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*badge, QStringLiteral("Sanne de Vries · ") + local("PROJECTS.SUPERVISED.BADGE")), nullptr);
    EXPECT_EQ(cloud->findChild<QWidget*>(QStringLiteral("projects.sharedBy")), nullptr) << "a supervisor is not shared with";
    EXPECT_FALSE(cloud->findChild<QPushButton*>(QStringLiteral("projects.newChat"))->isVisible());
    grab(*window, "cloud-project-supervised.png");
    // A supervisor reads a note, and changes nothing: the reader, closed with Close.
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 1 && !cloud->projectPage()->notes()->item(0)->data(Qt::UserRole).toString().isEmpty(); }));
    EXPECT_FALSE(cloud->findChild<QPushButton*>(QStringLiteral("projects.addNote"))->isVisible());
    // A click on the row, as a person makes it, and not a call to the page, so the way from the
    // row to the reader is part of the check.
    QTest::mouseClick(cloud->projectPage()->notes()->viewport(), Qt::LeftButton, {}, cloud->projectPage()->notes()->visualItemRect(cloud->projectPage()->notes()->item(0)).center());
    ASSERT_NE(cloud->projectPage()->noteReader(), nullptr);
    EXPECT_EQ(cloud->projectPage()->noteReader()->windowTitle(), QStringLiteral("Bronnenlijst"));
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*cloud->projectPage()->noteReader(), QStringLiteral("Drie bronnen, APA-stijl.")), nullptr);
    EXPECT_GE(cloud->projectPage()->noteReader()->minimumWidth(), 520);
    grab(*cloud->projectPage()->noteReader(), "cloud-project-note-reader.png");
    auto* closeReader = TestSupport::widgetWithText<QPushButton>(*cloud->projectPage()->noteReader(), text("COMMON.CLOSE"));
    ASSERT_NE(closeReader, nullptr);
    closeReader->click();
    TestSupport::settle();
    // The page forgets the reader once it has closed; a pointer left behind would let a later
    // check find a window that is no longer open.
    EXPECT_EQ(cloud->projectPage()->noteReader(), nullptr);
    // The menu was shown above to hold one entry, so the first is the one for leaving.
    cloud->projectPage()->projectMenu()->menu()->actions().front()->trigger();
    ASSERT_NE(cloud->projectPage()->confirmation(), nullptr);
    QStringList texts;
    for (auto* button : cloud->projectPage()->confirmation()->buttons()) texts << button->text();
    texts.sort();
    QStringList expected{local("PROJECTS.SHARE.LEAVE"), text("COMMON.CANCEL")};
    expected.sort();
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(cloud->projectPage()->confirmation()->windowTitle(), local("PROJECTS.SHARE.LEAVE_CONFIRM_TITLE"));
    grab(*cloud->projectPage()->confirmation(), "cloud-project-leave-confirmation.png");
    // Answers no, so the project stays and the next step begins with both supervised projects
    // still in the model.
    cloud->projectPage()->confirmation()->reject();
    TestSupport::settle();

    cloud->openProject("toezicht-4a");
    TestSupport::settle();
    EXPECT_FALSE(cloud->projectPage()->projectMenu()->isVisible()) << "nothing to offer a supervisor who may not leave";

    // Not (or no longer) in the model: no sections, no title, no menu; the not-found view.
    cloud->openProject("bestaat-niet");
    TestSupport::settle();
    // Each part of an ordinary page is checked for being hidden, as the page before belonged to an
    // existing project and something of it could have stayed.
    EXPECT_FALSE(cloud->projectPage()->detail()->isVisible());
    EXPECT_FALSE(cloud->projectPage()->pageTitle()->isVisible());
    EXPECT_FALSE(cloud->projectPage()->projectMenu()->isVisible());
    ASSERT_TRUE(cloud->projectPage()->notFound()->isVisible());
    EXPECT_FALSE(cloud->projectPage()->pageLoading()->isVisible());
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*cloud->projectPage()->notFound(), local("PROJECTS.NOT_FOUND")), nullptr);
    const auto image = grab(*window, "cloud-project-not-found.png");
    const QRect area(cloud->projectPage()->notFound()->mapTo(window.get(), QPoint()), cloud->projectPage()->notFound()->size());
    // Enough dark pixels for a symbol and a line of text; a label that is visible but empty would
    // not come near 300.
    EXPECT_GT(TestSupport::inkPixels(image, area), 300) << "the symbol and its text are drawn";
    backend().local->functionRegistry().registerFunction("projecten", real);
}

// A project's assistant starts a chat in the project: offline it says it cannot, and an assistant the
// library will not hand over through the project says so (this backend serves no library).
TEST_F(ProjectsPlace, WhenAProjectsChatsAndNotesBothFailTheNotesFailureStands)
{
    using DesktopCore::AnyValue;
    const auto real = CloudBackend::projectFunction(*backend().local);
    // The notes are refused on each request, whatever the project, while other actions reach the
    // real function. The chats are made to fail by a hook further down, so the order of the two
    // failures is in the test's hands.
    backend().local->functionRegistry().registerFunction(
        "projecten", [real](const AnyValue& request, const CloudBackend::CallContext& context,
                            const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto* action = CloudBackend::callPayload(request)["action"];
            if (action && action->stringValue() && *action->stringValue() == "notes")
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::failedPrecondition,
                                                                  "PROJECTS.ERRORS.STAFF_ONLY"));
            return real(request, context, emit);
        });
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    ASSERT_TRUE(spinUntil([&] { return cloud->model().project("leesweek-2026") != nullptr; }));
    // The chats answer only when the test says so, after the notes would have answered.
    std::function<void(NativeProjectsModel::Result<std::vector<NativeChatSummary>>)> answerChats;
    ProjectChatActions actions;
    // Keeps the callback instead of answering, so the chats are still loading until the test calls
    // it.
    actions.chats = [&](const std::string&, auto done) { answerChats = std::move(done); };
    // The page stands on its own: given the model and the hooks, it loads its project.
    NativeProjectDetailView page(cloud->model(), {}, actions, *l10n);
    page.showProject("leesweek-2026");
    page.load();
    ASSERT_TRUE(spinUntil([&] { return static_cast<bool>(answerChats); }));
    // Gives the notes time to fail first. Only then do the chats fail, so theirs is the later of
    // the two messages.
    TestSupport::settle();
    answerChats(std::unexpected(ProjectsError::unavailable()));
    const auto notesFailure = QString::fromStdString(projectsLocalized("PROJECTS.ERRORS.STAFF_ONLY"));
    // The text must be that of the notes although the other failure came last: the chats' message
    // does not take its place.
    ASSERT_TRUE(spinUntil([&] { return page.pageError()->text() == notesFailure; })) << page.pageError()->text().toStdString();
}

// A page opened while the overview is being read, for a project only that overview brings, does not
// wait on the load: it shows the progress, and once the project arrives it loads its chats and notes.
TEST_F(ProjectsPlace, APageOpenedWhileTheOverviewIsReadLoadsOnceItsProjectArrives)
{
    using DesktopCore::AnyValue;
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    ASSERT_TRUE(session && session->context());
    const auto school = backend().local->firestore("demoschool");
    // Written after the window has read its overview, so the backend knows the project and the
    // model does not yet. That gap is what the rest of the test works in.
    ASSERT_TRUE(school->document("projecten/later-erbij")
                    .set({{"name", AnyValue("Later erbij")}, {"ownerUid", AnyValue(session->context()->uid)}}));
    // The next overview answers only when the test lets it.
    const auto real = CloudBackend::projectFunction(*backend().local);
    std::promise<void> release;
    const auto released = release.get_future().share();
    // Shared between the test and the handler, which holds a copy of the pointer and so can still
    // read the flag when the test's variables are gone.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    bool answered = false;
    // Can be called twice, once by the test and again by the guard at the end. A promise may be
    // fulfilled only once and throws the second time, which the answered flag prevents. Clearing
    // hold first keeps a later overview from waiting.
    const auto answer = [&] {
        hold->store(false);
        if (!std::exchange(answered, true)) release.set_value();
    };
    backend().local->functionRegistry().registerFunction(
        "projecten",
        [real, released,
         hold](const AnyValue& request, const CloudBackend::CallContext& context,
               const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto* action = CloudBackend::callPayload(request)["action"];
            // Takes the flag down as it reads it: the first overview waits until it is released,
            // and those after it go straight through.
            if (action && action->stringValue() && *action->stringValue() == "overview" && hold->exchange(false))
                released.wait();
            return real(request, context, emit);
        });
    // Releases the waiting request before anything else, because a test that ends early would
    // otherwise leave the handler blocked. Then the real function comes back and the project's
    // document goes.
    const auto restore = qScopeGuard([&] {
        answer();
        backend().local->functionRegistry().registerFunction("projecten", real);
        (void)school->document("projecten/later-erbij").remove();
    });
    std::vector<std::string> asked;
    ProjectChatActions actions;
    actions.chats = [&](const std::string& projectId, auto done) {
        asked.push_back(projectId);
        done(std::vector<NativeChatSummary>{});
    };
    NativeProjectDetailView page(cloud->model(), {}, actions, *l10n);
    // Starts the overview that will be held. The page is opened after this, so it finds the model
    // loading and the project unknown.
    cloud->model().load();
    ASSERT_TRUE(cloud->model().loading());
    page.showProject("later-erbij");
    page.load();
    TestSupport::settle();
    // Without the project there is nothing to ask chats for. The hook records each project id it
    // is called with, so an empty list means that the page waited.
    EXPECT_TRUE(asked.empty()) << "nothing of a project the model does not hold yet";
    EXPECT_FALSE(page.pageLoading()->isHidden()) << "the progress while the overview is read";
    // Not yet in the model is not the same as not found: as long as the overview is being read the
    // page may not say that the project does not exist.
    EXPECT_TRUE(page.notFound()->isHidden());

    answer();
    ASSERT_TRUE(spinUntil([&] { return !asked.empty(); })) << "the project's arrival loads the page";
    // Asked once and for this project; a page that also loaded on opening would have two entries
    // here.
    EXPECT_EQ(asked, std::vector<std::string>{"later-erbij"});
    EXPECT_FALSE(page.detail()->isHidden());
    EXPECT_TRUE(page.pageLoading()->isHidden());
}

// The page runs one action at a time; each clears the page's error when it starts and shows its
// own failure, if any, when it ends.
TEST_F(ProjectsPlace, APageActionRunsAloneAndEndsWithItsFailureShown)
{
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->detail()->isVisibleTo(cloud); }));
    // The order of the two cases matters: the second one begins with the failure of the first on
    // the page and shows that it goes.
    const struct {
        const char* name;
        std::optional<std::string> failure;
    } cases[] = {
        {"a failing action", "Mislukt"},
        {"a succeeding one clears the earlier failure", std::nullopt},
    };
    for (const auto& c : cases) {
        NativeProjectDetailView::Finished finish;
        // The action does nothing but hand over its finish function. The page therefore counts as
        // working until the test calls it, as it would during a slow request.
        cloud->projectPage()->run([&](NativeProjectDetailView::Finished finished) { finish = std::move(finished); });
        ASSERT_TRUE(finish) << c.name;
        EXPECT_TRUE(cloud->projectPage()->working()) << c.name;
        EXPECT_FALSE(cloud->projectPage()->pageError()->isVisibleTo(cloud)) << "a start clears the error: " << c.name;
        bool second = false;
        // The second action is dropped and never gets to run; its flag stays down even after the
        // first one has ended.
        cloud->projectPage()->run([&](NativeProjectDetailView::Finished) { second = true; });
        EXPECT_FALSE(second) << "nothing else runs meanwhile: " << c.name;
        finish(c.failure);
        EXPECT_FALSE(cloud->projectPage()->working()) << c.name;
        // With a failure the error shows, and without one it stays hidden: the optional's state is
        // the expected visibility.
        EXPECT_EQ(cloud->projectPage()->pageError()->isVisibleTo(cloud), c.failure.has_value()) << c.name;
        if (c.failure) {
            EXPECT_EQ(cloud->projectPage()->pageError()->text().toStdString(), *c.failure);
        }
    }

    // An action still running when another project is opened ends without touching that page.
    NativeProjectDetailView::Finished late;
    // Started on the first project and finished only after the page has moved on to another.
    cloud->projectPage()->run([&](NativeProjectDetailView::Finished finished) { late = std::move(finished); });
    ASSERT_TRUE(late);
    cloud->showList();
    cloud->openProject("toezicht-3b");
    EXPECT_FALSE(cloud->projectPage()->working()) << "the page opened anew is free";
    // The finish function outlives the page it was made for. Calling it now may neither put its
    // message on the other project nor end an action there.
    late(std::string("Mislukt bij het vorige project"));
    EXPECT_FALSE(cloud->projectPage()->working());
    EXPECT_FALSE(cloud->projectPage()->pageError()->isVisibleTo(cloud)) << "the earlier project's failure stays out";
}

// The own chats are plain chats for an owner working alone, the user's own chats once others are in
// the project.
TEST_F(ProjectsPlace, TheMyChatsTitleSaysOwnChatsOnceOthersAreInTheProject)
{
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    // A draft with a name and nothing else, so the project has no others in it and its owner works
    // alone.
    ProjectDraft alone;
    alone.name = "Alleen ik";
    const std::string aloneId = "4f9d3c2a-0000-4000-8000-0000000000a1";
    // The outer value is set when the callback has come, the inner one when there is a project. A
    // save that ended without a project is so told apart from one that is still running.
    std::optional<std::optional<Project>> saved;
    // No existing id and a proposed one: the project is created under an id the test knows and can
    // open afterwards.
    cloud->model().saveProject(std::nullopt, aloneId, alone, false, [&](std::optional<Project> project) { saved = project; });
    ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(*saved) << cloud->model().error().value_or("");
    const struct {
        std::string project;
        const char* title;
        const char* other;
    } cases[] = {
        {aloneId, "DESKTOP_PROJECTS.CHATS", "PROJECTS.MY_CHATS"},
        {"leesweek-2026", "PROJECTS.MY_CHATS", "DESKTOP_PROJECTS.CHATS"},
    };
    for (const auto& c : cases) {
        cloud->openProject(c.project);
        ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->detail()->isVisibleTo(cloud) && cloud->projectPage()->myChats()->isVisibleTo(cloud); })) << c.project;
        const auto* title = TestSupport::widgetWithText<QLabel>(*cloud->projectPage(), text(c.title));
        ASSERT_NE(title, nullptr) << c.project;
        EXPECT_TRUE(title->isVisibleTo(cloud)) << c.project;
        // The other title may not be on the page at all, not even hidden. The first case leaves
        // its title behind on the shared page, so the second also shows that the text was changed.
        EXPECT_EQ(TestSupport::widgetWithText<QLabel>(*cloud->projectPage(), text(c.other)), nullptr) << c.project;
        cloud->showList();
    }
}

// The page's new chat asks the window to start one in the project; offline the window refuses and
// the page says it could not start, staying where it is.
TEST_F(ProjectsPlace, TheProjectsNewChatStartsOneOrSaysItCouldNot)
{
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->detail()->isVisibleTo(cloud); }));
    EXPECT_FALSE(cloud->projectPage()->pageError()->isVisibleTo(cloud));
    // In offline mode the window refuses to start the chat; the refusal comes back within the
    // call, so the error is there right after it.
    shown.workspace().setOfflineMode(true);
    cloud->projectPage()->startChat();
    EXPECT_TRUE(cloud->projectPage()->pageError()->isVisibleTo(cloud));
    EXPECT_EQ(cloud->projectPage()->pageError()->text(), text("DESKTOP_PROJECTS.ERRORS.START_CHAT"));
    EXPECT_NE(shown.workspace().destination().kind, Destination::Kind::start) << "nothing started";
    EXPECT_FALSE(cloud->projectPage()->working()) << "a start does not go through the runner";
    shown.workspace().setOfflineMode(false);
    // Back online the same call works on the same page, with the earlier error still showing when
    // it begins.
    cloud->projectPage()->startChat();
    EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::start);
    // The workspace carries the project along to the start page, where the next chat is to be made
    // in it.
    ASSERT_TRUE(shown.workspace().cloudProject());
    EXPECT_EQ(shown.workspace().cloudProject()->id, "leesweek-2026");
}

// Presses the same button twice and gets two different refusals: offline the general one about
// starting a chat, and online the one about access, because the assistant cannot be had from this
// backend. Neither may leave the page.
TEST_F(ProjectsPlace, AProjectsAssistantStartsAChatOrSaysWhyNot)
{
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    ASSERT_TRUE(spinUntil([&] { return !rowButtons(cloud->projectPage()->assistants(), "projects.assistantChat").empty(); }))
        << "the demo project holds an assistant";
    EXPECT_FALSE(cloud->projectPage()->pageError()->isVisibleTo(cloud));
    // Looks the button up for each press, as the row may have been made again since. An ASSERT in
    // here ends the lambda and not the test, which then fails at the wait that follows.
    const auto press = [&] {
        const auto buttons = rowButtons(cloud->projectPage()->assistants(), "projects.assistantChat");
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_TRUE(buttons.front()->accessibleName().startsWith(text("DESKTOP_PROJECTS.NEW_CHAT")));
        buttons.front()->click();
    };
    shown.workspace().setOfflineMode(true);
    press();
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->pageError()->isVisibleTo(cloud); }));
    EXPECT_EQ(cloud->projectPage()->pageError()->text(), text("DESKTOP_PROJECTS.ERRORS.START_CHAT"));
    shown.workspace().setOfflineMode(false);
    press();
    // Waits for the text and not for visibility: the error of the first press is still on the page
    // and would satisfy a check for any error at once.
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->pageError()->text() == text("PROJECTS.ASSISTANTS.NO_ACCESS"); }));
    EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::knowledge) << "no chat was started";
}

TEST_F(ProjectsPlace, InArabicACloudProjectsPageIsMirroredWithItsRowButtonsOnTheLeft)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->notes()->count() == 2 && cloud->projectPage()->sharedChats()->count() == 1; }));
    const auto page = grab(*window, "cloud-project-page-ar.png", std::chrono::milliseconds(300));
    const QRect title(cloud->projectPage()->pageTitle()->mapTo(window.get(), QPoint()), cloud->projectPage()->pageTitle()->size());
    const auto pageLeft = cloud->projectPage()->mapTo(window.get(), QPoint()).x();
    // The ink of the title lies beyond the middle of the page, counted from the page's own left
    // edge and not from that of the window, as the sidebar takes up part of it.
    EXPECT_GT(TestSupport::inkCentre(page, title), pageLeft + cloud->projectPage()->width() / 2.0) << "the name starts at the right";
    const auto removers = rowButtons(cloud->projectPage()->files(), "projects.removeFile");
    ASSERT_EQ(removers.size(), 1);
    const QRect remover(removers.front()->mapTo(window.get(), QPoint()), removers.front()->size());
    EXPECT_GT(TestSupport::inkPixels(page, remover), 0);
    // The mirror image of the check in the file test: the button's centre is in the left half of
    // the list.
    EXPECT_LT(remover.center().x(), cloud->projectPage()->files()->mapTo(window.get(), QPoint()).x() + cloud->projectPage()->files()->width() / 2)
        << "the row's button trails on the left";

    // A member's question in a shared chat stands at the trailing side, here the left.
    cloud->openSharedChat(cloud->model().project("leesweek-2026")->sharedChats.front());
    ASSERT_TRUE(spinUntil([&] { return cloud->sharedChatPage()->findChildren<QLabel*>("sharedChatPrompt").size() == 2; }));
    const auto chat = grab(*window, "cloud-project-shared-chat-ar.png", std::chrono::milliseconds(300));
    auto* prompt = cloud->sharedChatPage()->findChildren<QLabel*>("sharedChatPrompt").front();
    const QRect bubble(prompt->mapTo(window.get(), QPoint()), prompt->size());
    // The bubble is told from the page by its saturation: over half of its pixels must be strongly
    // coloured, whatever the accent's hue is. White text and the page around it do not count.
    EXPECT_GT(TestSupport::countPixels(chat, bubble, [](const QColor& colour) { return colour.hsvSaturation() > 100; }), bubble.width() * bubble.height() / 2)
        << "the question on its accent-coloured bubble";
    EXPECT_LT(bubble.center().x(), cloud->sharedChatPage()->mapTo(window.get(), QPoint()).x() + cloud->sharedChatPage()->width() / 2);
}

// A shared chat reads in a column of at most 760 in the middle of the window, each question on a bubble as wide as
// its text; a long chat makes its turns as the reader scrolls down to them.
TEST_F(ProjectsPlace, ASharedChatIsACentredColumnOfFittedQuestionsBuiltAsItScrolls)
{
    using DesktopCore::AnyValue;
    const auto school = backend().local->firestore("demoschool");
    const auto chat = school->document("chats/demo-project-chat-01");
    // Far more turns than fit on one screen, so building them all at once would show in the count
    // of the labels.
    constexpr int added = 70;
    for (int turn = 0; turn < added; ++turn) {
        // One minute apart and in 2027, so the turns have a fixed order of their own.
        const auto created = DesktopCore::Timestamp::fromTimePoint(std::chrono::sys_days{std::chrono::year{2027} / 1 / 1} + std::chrono::minutes{turn});
        ASSERT_TRUE(school->document("chatberichten/lang-" + std::to_string(turn))
                        .set({{"chat", chat.value()},
                              {"prompt", AnyValue(turn % 2 ? "Waarom?" : "Kun je de hoofdpersoon van het boek in een paar zinnen beschrijven?")},
                              {"response", AnyValue("Antwoord " + std::to_string(turn))},
                              {"_fl_meta_", AnyValue::map({{"createdDate", AnyValue(created)}})}}));
    }
    auto& shown = openWindow();
    // Wide enough that the column of 760 cannot fill the window; in a narrow one its width and its
    // being centred could not be told apart.
    window->resize(1600, 900);
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    ASSERT_TRUE(spinUntil([&] { return cloud->projectPage()->sharedChats()->count() == 1; }));
    cloud->openSharedChat(cloud->model().project("leesweek-2026")->sharedChats.front());
    auto* page = cloud->sharedChatPage();
    const auto prompts = [&] { return page->findChildren<QLabel*>("sharedChatPrompt"); };
    ASSERT_TRUE(spinUntil([&] { return !prompts().isEmpty(); }));
    grab(*window, "cloud-project-shared-chat-long.png", std::chrono::milliseconds(300));
    // Compared with the number of added turns: fewer labels than that means that part of the chat
    // has not been built yet.
    EXPECT_LT(prompts().size(), added) << "only the turns near the view are made at first";

    // The page lies in the scroll area's viewport, so its parent is the viewport and the parent of
    // that is the scroll area. The cast fails, and the ASSERT with it, if another widget comes
    // between them.
    auto* scroll = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    const int viewport = scroll->viewport()->width();
    // A precondition and not a result: with less room the checks for the width and the centre
    // would pass without meaning anything.
    ASSERT_GT(viewport, 760 + 40);
    EXPECT_LE(page->width(), 760);
    // The space on the left against that on the right. In a viewport of 1200, a column of 760 at
    // 220 leaves 1200 - 220 - 760 = 220; one pixel of difference is allowed for an odd remainder.
    EXPECT_NEAR(page->x(), viewport - page->x() - page->width(), 1) << "the column is centred";

    // The short question's bubble fits its text; the long one is wider; both end at the column's trailing edge.
    QLabel* shortBubble = nullptr;
    QLabel* longBubble = nullptr;
    // Sorts the bubbles by their text: the two questions alternate in the added turns, and the
    // last one found of each kind is kept.
    for (auto* prompt : prompts())
        (prompt->text() == "Waarom?" ? shortBubble : longBubble) = prompt;
    ASSERT_TRUE(shortBubble && longBubble);
    // The width of the word itself plus less than 60 for the space around it, so a bubble
    // stretched across the column would fail.
    EXPECT_LT(shortBubble->width(), shortBubble->fontMetrics().horizontalAdvance("Waarom?") + 60);
    EXPECT_GT(longBubble->width(), shortBubble->width() * 2);
    for (auto* bubble : {shortBubble, longBubble})
        EXPECT_NEAR(bubble->mapTo(page, QPoint(bubble->width(), 0)).x(), page->width() - page->layout()->contentsMargins().right(), 1);
    const auto column = grab(*page, "cloud-project-shared-chat-column.png");
    const QRect fitted(shortBubble->mapTo(page, QPoint()), shortBubble->size());
    EXPECT_GT(TestSupport::countPixels(column, fitted, [](const QColor& colour) { return colour.hsvSaturation() > 100; }), fitted.width() * fitted.height() / 2);

    // Scrolling to the end makes the rest, down to the last turn.
    for (int step = 0; step < 50 && page->findChildren<QLabel*>("sharedChatResponse").size() < added; ++step) {
        // Going to the end makes more turns, which makes the page taller and moves the end further
        // down. So it is done again and again, at most 50 times.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        TestSupport::settle();
    }
    // The turns are numbered from 0, so the last of the 70 is "Antwoord 69".
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*page, QStringLiteral("Antwoord %1").arg(added - 1)), nullptr);
}

TEST_F(ProjectsPlace, TheHistorysProjectMenuOffersTheProjectsAndRendersNothingOfflineOrForLocalChats)
{
    auto& shown = openWindow();
    auto& workspace = shown.workspace();
    bool loaded = false;
    // The menus are made from the model's projects, so the overview is loaded first, here without
    // a page that would do it.
    workspace.cloudProjects().load([&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded && workspace.cloudProjects().loaded(); }));
    ChatSummary cloudChat;
    cloudChat.id = "demo-chat-02";
    cloudChat.canJoinCloudProject = true;
    ChatSummary localChat;
    localChat.id = "offline-notulen";
    localChat.offline = true;
    // Builds the menu for the given chats and tells what is in it: the names of the projects, with
    // " (off)" behind those that cannot be chosen. No submenu and no visible entry gives no value;
    // an entry of another kind gives a marker that matches none of the expected results.
    const auto submenu = [&](const std::vector<ChatSummary>& chats) -> std::optional<QStringList> {
        QMenu menu;
        CloudProjectMenu{chats, workspace}.addTo(menu, *l10n);
        auto* found = menu.findChild<QMenu*>("cloudProjectMenu");
        if (!found) return std::ranges::none_of(menu.actions(), &QAction::isVisible) ? std::nullopt : std::optional(QStringList{"(other entries)"});
        QStringList names;
        for (auto* action : found->actions())
            if (!action->isSeparator()) names << action->text() + (action->isEnabled() ? "" : " (off)");
        return names;
    };
    EXPECT_EQ(submenu({cloudChat}), std::optional(QStringList{"Leesweek 2026"}));
    // Goes by the chat's own offline flag, while the workspace is still online.
    EXPECT_EQ(submenu({localChat}), std::nullopt) << "a chat kept on this computer joins no cloud project";
    workspace.setOfflineMode(true);
    EXPECT_EQ(submenu({cloudChat}), std::nullopt) << "nothing offline";
}

// A move, share or addition refused because another projects action runs sets the window's notice
// to the model's error, which that action cleared: none, so no empty banner shows.
TEST_F(ProjectsPlace, AProjectActionRefusedWhileAnotherRunsLeavesNoNotice)
{
    auto& shown = openWindow();
    auto& workspace = shown.workspace();
    auto& model = workspace.cloudProjects();
    bool loaded = false;
    model.load([&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded && model.loaded(); }));
    // Two chats for two kinds of entry: one that can be moved into a project, and one that is in a
    // project already and can be shared there.
    ChatSummary joinable;
    joinable.id = "demo-chat-02";
    joinable.canJoinCloudProject = true;
    ChatSummary inProject;
    inProject.id = "demo-chat-03";
    inProject.cloudProjectId = "leesweek-2026";
    AssistantItem assistant;
    assistant.recordID = "nog-in-geen-project";
    QMenu history;
    CloudProjectMenu{{joinable}, workspace}.addTo(history, *l10n);
    QMenu single;
    CloudProjectMenu{{inProject}, workspace}.addTo(single, *l10n);
    QMenu library;
    CloudProjectAssistantMenu{assistant, {}, workspace}.addTo(library, *l10n);
    // The menus are made again as the model turns busy: each button is the one shown before that.
    const auto first = [](QMenu& host, const char* name) -> QAction* {
        // The first project of the submenu, or null if the submenu is missing or empty; the loop
        // asserts on it before pressing.
        auto* submenu = host.findChild<QMenu*>(QString::fromLatin1(name));
        return submenu && !submenu->actions().isEmpty() ? submenu->actions().front() : nullptr;
    };
    // Sharing is an entry of the menu itself and not of a submenu, and it has no name here to be
    // found by, so its text decides.
    const auto share = [&]() -> QAction* {
        for (auto* action : single.actions())
            if (action->text() == text("PROJECTS.SHARED_CHATS.SHARE")) return action;
        return nullptr;
    };
    // Holds functions and not the entries themselves, since the menus are made again between the
    // rounds and an entry fetched at the start would be gone.
    const struct {
        const char* what;
        std::function<QAction*()> action;
    } refused[] = {{"move", [&] { return first(history, "cloudProjectMenu"); }},
                   {"share", share},
                   {"add assistant", [&] { return first(library, "assistantAddToProject"); }}};
    for (const auto& action : refused) {
        SCOPED_TRACE(action.what);
        // Fetched before the model turns busy, when the entry is still enabled. Pressing it
        // afterwards is like a click that was already on its way.
        auto* button = action.action();
        ASSERT_NE(button, nullptr);
        // Starts without a notice, so one found after the press could only come from the press.
        workspace.setNotice(std::nullopt);
        std::optional<std::optional<bool>> running;
        // Any action that keeps the model busy will do. This one takes a chat out of its project
        // that is in none, and its end is recorded so that the round can wait for it.
        model.moveChat(std::nullopt, "demo-chat-02", [&](std::optional<bool> moved) { running = moved; });
        ASSERT_TRUE(model.busy());
        button->trigger();
        EXPECT_EQ(workspace.notice(), std::nullopt);
        // Lets the running action end before the next round, which needs an idle model and fresh
        // menus.
        ASSERT_TRUE(spinUntil([&] { return running.has_value(); }));
    }
}

// Both menus are made again while they are open as the projects, the busy state and the offline mode
// change: a button turned off by a running action comes back when it ends, an addition brings its
// checkmark, and going offline takes the entries away.
TEST_F(ProjectsPlace, TheOpenProjectMenusFollowTheProjectsTheBusyStateAndTheOfflineMode)
{
    auto& shown = openWindow();
    auto& workspace = shown.workspace();
    auto& model = workspace.cloudProjects();
    bool loaded = false;
    model.load([&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded && model.loaded(); }));
    ChatSummary joinable;
    joinable.id = "demo-chat-02";
    joinable.canJoinCloudProject = true;
    AssistantItem assistant;
    assistant.recordID = "concept-quizmaker";
    QMenu history;
    CloudProjectMenu{{joinable}, workspace}.addTo(history, *l10n);
    QMenu library;
    // The menu keeps its own copy of the value it was made from.
    std::vector<std::string> addedTo;
    // The menu object is a temporary and is gone after this statement, while its entries go on
    // working and following the model.
    CloudProjectAssistantMenu{assistant, [&](const Project& project) { addedTo.push_back(project.name); }, workspace}
        .addTo(library, *l10n);
    // popup() returns at once and leaves the menu open, so the test can go on changing the model
    // underneath; exec() would wait here until the menu is closed.
    library.popup(QPoint(0, 0));
    // The project buttons of the submenu there is now: name, " (off)" when disabled, " ✓" with the checkmark.
    const auto buttons = [](QMenu& host, const char* name) -> std::optional<QStringList> {
        // Finds the submenu anew on each call, because it is replaced as the state changes. No
        // submenu gives no value, which is different from a submenu without projects.
        auto* submenu = host.findChild<QMenu*>(QString::fromLatin1(name));
        if (!submenu) return std::nullopt;
        QStringList shown;
        for (auto* action : submenu->actions())
            if (!action->isSeparator())
                shown << action->text() + (action->isEnabled() ? "" : " (off)") + (action->icon().isNull() ? "" : " \u2713");
        return shown;
    };
    ASSERT_EQ(buttons(library, "assistantAddToProject"), std::optional(QStringList{"Leesweek 2026"}));

    std::optional<std::optional<bool>> running;
    model.moveChat(std::nullopt, "demo-chat-02", [&](std::optional<bool> moved) { running = moved; });
    ASSERT_TRUE(model.busy());
    // Read straight after the action began, without waiting: the menu has been made again by the
    // time moveChat() returns.
    EXPECT_EQ(buttons(library, "assistantAddToProject"), std::optional(QStringList{"Leesweek 2026 (off)"})) << "off while busy";
    ASSERT_TRUE(spinUntil([&] { return running.has_value(); }));
    EXPECT_EQ(buttons(library, "assistantAddToProject"), std::optional(QStringList{"Leesweek 2026"})) << "on again after the action";

    // The entry comes from the submenu as it is now. One kept from before the busy spell would
    // belong to a submenu that has been replaced.
    library.findChild<QMenu*>("assistantAddToProject")->actions().front()->trigger();
    ASSERT_TRUE(spinUntil([&] { return !model.busy(); })) << model.error().value_or("");
    EXPECT_EQ(model.error(), std::nullopt);
    // Off and marked at once: the project holds the assistant, so it cannot be added a second
    // time.
    EXPECT_EQ(buttons(library, "assistantAddToProject"), std::optional(QStringList{"Leesweek 2026 (off) \u2713"}))
        << "the project holds the assistant now";
    // The callback is called once, although the menu was made several times in between.
    EXPECT_EQ(addedTo, std::vector<std::string>{"Leesweek 2026"}) << "the project as the menu listed it";

    workspace.setOfflineMode(true);
    EXPECT_EQ(buttons(library, "assistantAddToProject"), std::nullopt);
    EXPECT_EQ(buttons(history, "cloudProjectMenu"), std::nullopt);
    workspace.setOfflineMode(false);
    // Coming back online restores the checkmark as well, so the entry is built from the model's
    // state and not from what the menu showed last.
    EXPECT_EQ(buttons(library, "assistantAddToProject"), std::optional(QStringList{"Leesweek 2026 (off) \u2713"}));
    EXPECT_EQ(buttons(history, "cloudProjectMenu"), std::optional(QStringList{"Leesweek 2026"}));
    // A count over the whole open menu, which would show submenus that were replaced but not taken
    // out.
    EXPECT_EQ(library.findChildren<QMenu*>("assistantAddToProject").size(), 1) << "one submenu, those made before go";
    library.close();
}

// The same place with chat runs served, answered by the fake model server.
class CloudProjectChat : public ProjectsPlace {
protected:
    static void SetUpTestSuite()
    {
        ProjectsPlace::SetUpTestSuite();
        // Comes after the backend of the suite has been started, as the chat runs are served by
        // it.
        serveChatRuns();
    }

    void SetUp() override
    {
        ProjectsPlace::SetUp();
        // As in the class above, a failed preparation must stop here: the next line uses the
        // session's context without a check.
        if (HasFatalFailure()) return;
        // The teacher answered the prompt-cache question before, so a cloud model runs at once.
        ASSERT_TRUE(ComposerTesting::approvePromptCache(*backend().local, session->context()->uid));
    }
};

// Follows a project's chat from the button on its page to the request the model receives. The
// answer is scripted, so what counts is what was sent: the chat's document must name the project,
// and the request must hold the project's instructions and the name of its file.
TEST_F(CloudProjectChat, ANewChatFromTheProjectsPageIsInTheProjectAndItsModelHearsTheInstructionsAndFiles)
{
    // One line of a streamed reply: a message with its text and whether it is the last. The reply
    // consists of a line with the answer and an empty one that ends it.
    const auto line = [](std::string_view content, bool done) {
        return DesktopCore::JSONValue::object(
                   {{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", content}})}, {"done", done}})
            .jsonString();
    };
    ollama().respond("api/chat", [line](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream({line("Eerst de leeslijst.", false), line("", true)});
    });
    auto& shown = openWindow();
    auto* cloud = openCloudProjects(shown);
    ASSERT_NE(cloud, nullptr);
    cloud->openProject("leesweek-2026");
    auto* newChat = cloud->projectPage()->findChild<QPushButton*>("projects.newChat");
    ASSERT_NE(newChat, nullptr);
    newChat->click();
    ASSERT_EQ(shown.workspace().destination().kind, Destination::Kind::start);
    ASSERT_TRUE(shown.workspace().cloudProject());
    ASSERT_EQ(shown.workspace().cloudProject()->id, "leesweek-2026") << "the project's own record is the workspace's";

    ASSERT_TRUE(shown.workspace().model(std::nullopt)) << "a new chat has a model to run on";
    // The fake server keeps the requests it has had. Their number before the question marks where
    // this chat's requests begin.
    const auto before = ollama().requests("api/chat").size();
    auto* editor = shown.composer()->view().editor();
    editor->setFocus();
    QTest::keyClicks(editor, "Waar beginnen we?");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }))
        << shown.workspace().notice().value_or("") << " / " << editor->toPlainText().toStdString();
    auto* screen = shown.chatScreen();
    ASSERT_TRUE(spinUntil([&] {
        // The answer is looked up in the chat's own store of messages; its status turns to
        // "afgerond" when the run has ended and been written.
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << "the answer is stored";
    // The choice of a project was for one chat. With it gone, the next new chat does not end up in
    // the same project unasked.
    EXPECT_FALSE(shown.workspace().cloudProject()) << "the choice went with this chat";
    // Read from the server and not from a local copy, so it is the stored document that names the
    // project.
    const auto chat = backend().local->firestore("demoschool")->document("chats/" + screen->chatId()).get(CloudBackend::Source::server);
    ASSERT_TRUE(chat && chat->exists());
    ASSERT_NE(chat->get("projectId"), nullptr);
    // The field must be there and be text before it is read; each step is an ASSERT because the
    // next one follows the pointer.
    ASSERT_NE(chat->get("projectId")->stringValue(), nullptr);
    EXPECT_EQ(*chat->get("projectId")->stringValue(), "leesweek-2026");
    const auto requests = ollama().requests("api/chat");
    ASSERT_GT(requests.size(), before);
    // Looks past the requests from before this chat. One request has to hold both the instructions
    // and the file's name; finding them in two different requests is not enough.
    const auto heard = std::ranges::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(), [](const auto& request) {
        return request.body.find("Help bij het voorbereiden van de leesweek") != std::string::npos &&
               request.body.find("Jaarplan 2026.pdf") != std::string::npos;
    });
    EXPECT_TRUE(heard) << "the model hears the project's instructions and the names of its files";
}

// The chat begins in the fixture's project and is to be moved to a second one, which is deleted
// while the sheet is open. The link is refused without a message, yet the chat has left its first
// project.
TEST_F(ProjectsPlace, LinkingToAProjectDeletedMeanwhileLeavesTheChatInNoProjectWithoutAWord)
{
    // A second project over the same folder as the first; the link sheet for it offers the chat
    // that is linked to the other.
    const auto other = projects().saveProject(scope(), std::nullopt, "Tweede", {work().string()}, work().string(), "");
    ASSERT_TRUE(other);
    auto& screen = openProjects();
    screen.open(*other);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    window->workspaceWindow()->workspace().reloadOfflineChats();
    detail->openLinkSheet();
    auto* sheet = detail->linkSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->searchField(), "notulen");
    ASSERT_EQ(sheet->list()->count(), 1);
    sheet->list()->item(0)->setSelected(true);
    // The project goes while the sheet is open.
    ASSERT_TRUE(projects().deleteProject(other->id, scope()));
    // Kept and compared afterwards, instead of expecting no notice at all, so a notice from before
    // does not disturb the check.
    const auto noticeBefore = window->workspaceWindow()->workspace().notice();
    sheet->linkSelected();
    EXPECT_EQ(window->workspaceWindow()->workspace().notice(), noticeBefore) << "a refused link is skipped without a message";
    const auto stored = projects().projectForChat("offline-notulen", scope());
    // The store must answer before its answer can be read as being in no project.
    ASSERT_TRUE(stored);
    EXPECT_FALSE(*stored) << "the chat left its former project and is in none";
}

// The open link sheet follows the project as the workspace has it: a chat linked elsewhere leaves
// its candidates, and once the project is gone the sheet shows nothing until it is dismissed.
TEST_F(ProjectsPlace, TheOpenLinkSheetFollowsTheProjectAndEmptiesWhenItIsGone)
{
    const auto other = projects().saveProject(scope(), std::nullopt, "Tweede", {work().string()}, work().string(), "");
    ASSERT_TRUE(other);
    auto& screen = openProjects();
    screen.open(*other);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    window->workspaceWindow()->workspace().reloadOfflineChats();
    detail->openLinkSheet();
    // Guarded, because the sheet belongs to the page and the test changes the project under it;
    // the check further down can then tell a hidden sheet from a deleted one.
    QPointer<LinkChatsSheet> sheet = detail->linkSheet();
    ASSERT_NE(sheet, nullptr);
    // Goes by the chat's id in the row and not by its title, and through the list as it is at the
    // moment of the call.
    const auto listed = [&](const QString& chatId) {
        for (int row = 0; row < sheet->list()->count(); ++row)
            if (sheet->list()->item(row)->data(Qt::UserRole).toString() == chatId) return true;
        return false;
    };
    ASSERT_TRUE(listed(QStringLiteral("offline-notulen")));

    // The move is made in the workspace and not in the sheet, as if the chat had been linked from
    // the sidebar. Reading the projects again is what tells the sheet.
    ASSERT_TRUE(window->workspaceWindow()->workspace().moveChat("offline-notulen", other->id));
    window->workspaceWindow()->workspace().reloadProjects();
    QApplication::processEvents();
    EXPECT_FALSE(listed(QStringLiteral("offline-notulen"))) << "a chat now in the project is no candidate";

    ASSERT_TRUE(projects().deleteProject(other->id, scope()));
    window->workspaceWindow()->workspace().reloadProjects();
    // The page has lost its project; the sheet is looked at after that, as it follows the same
    // project.
    ASSERT_TRUE(spinUntil([&] { return detail->project() == nullptr; }));
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays until it is dismissed";
    // The content is hidden while the sheet itself stays visible, so the person closes it and does
    // not see it vanish.
    EXPECT_FALSE(sheet->content()->isVisible()) << "and shows nothing for a project that is gone";
    sheet->reject();
    ASSERT_TRUE(spinUntil([&] { return detail->linkSheet() == nullptr; }));
}

// Picks `folder` in the next folder panel that opens, as a person would.
void answerFolderPanel(const std::filesystem::path& folder)
{
    // Must be called before the panel opens. A modal panel keeps the caller waiting in an event
    // loop of its own, in which this timer still fires; a call after it would not come until the
    // panel had closed.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
        // Checks every 20 milliseconds whether a file dialog is the active modal window. As long
        // as there is none, or another dialog is open, it does nothing and waits for the next
        // round.
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel) return;
        // Stopped before the panel is answered, so one call answers one panel and a later panel
        // needs a call of its own.
        poll->stop();
        poll->deleteLater();
        // Typed into the name field: the panel's folder view fills in the background.
        if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(QString::fromStdString(folder.string()));
        // Called by name through the meta-object, as accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(panel, "accept");
    });
    poll->start();
}

// Approving a folder from its row puts the outcome in the workspace notice: the host's own refusal,
// the cancellation without an account, or the word that another folder was approved.
TEST_F(ProjectsPlace, ApprovingAFolderFromItsRowShowsTheOutcomeAsTheNotice)
{
    auto& screen = openProjects();
    auto* table = screen.list()->table();
    ASSERT_EQ(table->rowCount(), 1);
    const auto cellCentre = table->visualItemRect(table->item(0, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cellCentre);
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    const auto other = folder.path() / "ander";
    std::filesystem::create_directories(other);
    // The order matters: the account is taken away for the last case and not given back, so a case
    // that needs one must stand before it.
    const struct {
        std::filesystem::path picked;
        bool signedIn;
        std::string notice;
    } cases[] = {
        {"/", true, "Kies een map, niet de hele schijf."},
        {other, true, text("NATIVE.PROJECTS.FOLDER_NOT_APPROVED").toStdString()},
        {other, false, text("LOCAL_COMMANDS.STATUS.cancelled").toStdString()},
    };
    for (const auto& test : cases) {
        if (!test.signedIn) runtime->clearAccount();
        // Each case starts without a notice, so a text left by the case before cannot pass for its
        // result.
        window->workspaceWindow()->workspace().setNotice(std::nullopt);
        // The answer is prepared first, since approveFolder() opens the panel and returns only
        // when that has been closed. The notice can then be read without waiting.
        answerFolderPanel(test.picked);
        detail->approveFolder(gone().string());
        // The page asks for the missing folder, while the panel is answered with another one or
        // with the whole disk. So the folder that was asked for is never approved in these cases.
        EXPECT_EQ(window->workspaceWindow()->workspace().notice().value_or("(none)"), test.notice) << test.picked.string() << " " << test.signedIn;
        EXPECT_NE(window->workspaceWindow()->workspace().notice().value_or(""), text("DESKTOP_PROJECTS.ERRORS.SAVE").toStdString());
    }
}

// The demo teacher on a first start: no project of folders on this computer yet, while the school's
// shared projects stand in Kennisbank.
class FirstStartProjects : public ProjectsPlace {
protected:
    // Leaves out the SetUp() of ProjectsPlace and calls the one below it, so neither folders nor a
    // project are made. The functions registered for the whole suite are still there, which the
    // shared projects need.
    void SetUp() override { SignedInWindowTest::SetUp(); }
};

// The sidebar's Projecten are this computer's sets of folders an agent works in; Kennisbank's are the
// platform's shared projects. The empty Projecten page says which kind it holds, whole, beside the
// shared project it does not list.
TEST_F(FirstStartProjects, TheEmptyPlaceSaysItHoldsFoldersBesideTheSharedProjectInKennisbank)
{
    // Both languages run in the same window, one after the other; the texts are of different
    // length, so the check for being shown whole is made for each.
    for (const auto* chosen : {"nl", "en"}) {
        language->choose(chosen);
        auto& screen = openProjects();
        window->resize(1280, 800);
        TestSupport::settle();
        auto* empty = screen.list()->emptyPanel();
        ASSERT_NE(empty, nullptr) << chosen;
        ASSERT_TRUE(empty->isVisible()) << chosen << ": no project on this computer";
        for (const auto* key : {"DESKTOP_FOLDERS.EMPTY_TITLE", "DESKTOP_FOLDERS.EMPTY_MESSAGE"}) {
            auto* label = TestSupport::widgetWithText<QLabel>(*empty, text(key));
            ASSERT_NE(label, nullptr) << chosen << ": " << key;
            EXPECT_TRUE(label->isVisible()) << chosen << ": " << key;
            // A wrapped label needs the height its text takes at the present width, while one on a
            // single line needs its size hint. Less than that would cut the text off.
            const auto needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << chosen << ": " << key << " is shown whole";
            // The label must have the width it asks for, but no more than the panel can give.
            EXPECT_GE(label->width(), std::min(label->sizeHint().width(), empty->width())) << chosen << ": " << key;
        }
        grab(*window, std::string("projects-first-start-h1-") + chosen + ".png");

        // The shared project is in the same window a moment after the empty page, which shows that
        // its being empty is about this computer's projects only.
        auto* cloud = openCloudProjects(*window->workspaceWindow());
        ASSERT_NE(cloud, nullptr) << chosen;
        EXPECT_TRUE(cloud->list()->item(0)->text().startsWith("Leesweek 2026")) << chosen;
        grab(*window, std::string("projects-kennisbank-h1-") + chosen + ".png");
    }
}

// A teacher without approved folders, as on a first start.
class NewProjectFolders : public TestSupport::MirroredWindowTest {
protected:
    NewProjectFolders() { settings.runtime = Runtime::unreachableOllama; }

    // The sidebar's group headers, top to bottom.
    static QStringList groupHeaders(WorkspaceWindow& shown)
    {
        // Reads the sidebar's model and not the painted rows, and keeps the rows that are marked
        // as group headers, in their order.
        QStringList headers;
        const auto* model = shown.findChild<SidebarView*>()->list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto index = model->index(row, 0);
            if (index.data(SidebarModel::KindRole).toInt() == static_cast<int>(SidebarModel::RowKind::groupHeader))
                headers << index.data().toString();
        }
        return headers;
    }

    // Opens the new-project sheet and picks `picked` through its add button.
    ProjectEditorSheet* pickInNewSheet(ProjectsScreen& screen, const std::filesystem::path& picked)
    {
        // Opens the sheet by its button, so the screen's own way of making an editor is used. If
        // that fails the result is null, which the tests assert on.
        QTest::mouseClick(screen.list()->newButton(), Qt::LeftButton);
        auto* editor = screen.editor();
        if (!editor) return nullptr;
        // Prepared before the click on the add button: the click opens the modal panel and does
        // not return until the prepared answer has closed it. Afterwards the folder is already in
        // the sheet.
        answerFolderPanel(picked);
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        return editor;
    }
};

// Approval and saving are two separate things. The folder is approved when it is picked, and
// cancelling the sheet does not take that back; picked again, it does not appear twice among the
// approved folders.
TEST_F(NewProjectFolders, APickedFolderIsApprovedAtOnceAsAProjectsFolderAndStaysSoWhenTheSheetIsCancelled)
{
    auto& shown = openWindow();
    // The groups as they are without a folder. What is expected later is derived from this list,
    // so the test does not have to know the seeded chats.
    const auto before = groupHeaders(shown);
    ASSERT_TRUE(before.contains(text("DESKTOP_SIDEBAR.NO_FOLDER"))) << before.join(", ").toStdString();
    shown.workspace().setDestination({Destination::Kind::projects, {}});
    QApplication::processEvents();
    auto* screen = shown.projectsScreen();
    ASSERT_NE(screen, nullptr);
    const auto picked = folder.path() / "werkstuk";
    std::filesystem::create_directories(picked);
    // The host and the sheet use the folder's canonical path, which can differ from the one that
    // was made, for instance by a symbolic link. All comparisons go by this form.
    const auto canonical = DesktopAgent::ApprovedFolders::canonicalFolder(picked.string());
    ASSERT_TRUE(canonical);

    auto* editor = pickInNewSheet(*screen, picked);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->draft().folders(), std::vector<std::string>{*canonical}) << "the picked folder is listed";
    EXPECT_EQ(runtime->allowedRoots(), std::vector<std::string>{*canonical}) << "approved when picked, before any save";
    grab(*editor, "projects-editor-picked.png");
    QPushButton* cancel = nullptr;
    for (auto* button : editor->findChildren<QPushButton*>())
        if (button->text() == text("COMMON.CANCEL")) cancel = button;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; }));

    // The same list as before the cancel: the folder is still approved though no project uses it.
    EXPECT_EQ(runtime->allowedRoots(), std::vector<std::string>{*canonical}) << "the approval stays";
    EXPECT_EQ(runtime->defaultRoot(), std::optional<std::string>(*canonical)) << "the first approved folder is the default";
    TestSupport::settle();
    // The chats without a folder now stand under the default folder, which leads the folders.
    QStringList underDefault = before;
    // The group for chats without a folder gives way to the default folder's group, which goes to
    // the front: a list of "no folder" and "A" becomes "werkstuk" and "A".
    underDefault.removeAll(text("DESKTOP_SIDEBAR.NO_FOLDER"));
    underDefault.prepend(QStringLiteral("werkstuk"));
    EXPECT_EQ(groupHeaders(shown).join(", ").toStdString(), underDefault.join(", ").toStdString());
    grab(shown, "projects-editor-cancelled.png");

    // Picked again, the folder is listed once more and saves with the project.
    editor = pickInNewSheet(*screen, picked);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->nameField(), QStringLiteral("Werkstuk"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->detailView() != nullptr; })) << editor->errorLine()->text().toStdString();
    // Still one entry after the folder was picked a second time and saved with a project.
    EXPECT_EQ(runtime->allowedRoots(), std::vector<std::string>{*canonical});
}

// A folder picked while the runtime host has no account is not approved: the sheet says the
// approval was cancelled, not that a save failed, and lists nothing.
TEST_F(NewProjectFolders, AFolderPickedWithoutAnAccountIsCancelledAndNotListed)
{
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::projects, {}});
    QApplication::processEvents();
    auto* screen = shown.projectsScreen();
    ASSERT_NE(screen, nullptr);
    const auto picked = folder.path() / "zonder-account";
    std::filesystem::create_directories(picked);
    QTest::mouseClick(screen->list()->newButton(), Qt::LeftButton);
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    // Taken away after the sheet is open and before the folder is picked. This is why the helper
    // that does both in one go is not used here.
    runtime->clearAccount();
    answerFolderPanel(picked);
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->errorLine()->isVisible());
    EXPECT_EQ(editor->errorLine()->text().toStdString(), text("LOCAL_COMMANDS.STATUS.cancelled").toStdString());
    // Names the message it must not be as well, as a cancelled approval and a failed save are
    // different things to the person.
    EXPECT_NE(editor->errorLine()->text().toStdString(), text("DESKTOP_PROJECTS.ERRORS.SAVE").toStdString());
    // Neither the sheet nor the host has taken the folder over.
    EXPECT_TRUE(editor->draft().folders().empty());
    EXPECT_TRUE(runtime->allowedRoots().empty()) << "nothing approved";
    grab(*editor, "projects-editor-no-account.png");
    editor->reject();
}

// A first project with a folder, and a chat started in it, as the teacher's cloud model answers.
class NewProjectChat : public NewProjectFolders {
protected:
    static void SetUpTestSuite()
    {
        NewProjectFolders::SetUpTestSuite();
        // The backend is started by the call above, and the chat runs are served on it after that.
        serveChatRuns();
    }

    void SetUp() override
    {
        NewProjectFolders::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ComposerTesting::approvePromptCache(*backend().local, session->context()->uid));
    }
};

// Goes from no folder at all to a chat in a project: picking the first folder makes it the
// default, saving makes the project's group, and the chat started from the page must stand in that
// group and in no other.
TEST_F(NewProjectChat, AProjectsFirstFolderBecomesTheDefaultAndItsNewChatStandsUnderTheProject)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        const auto line = [](std::string_view content, bool done) {
            return DesktopCore::JSONValue::object(
                       {{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", content}})}, {"done", done}})
                .jsonString();
        };
        return TestSupport::FakeOllamaReply::stream({line("Goed plan.", false), line("", true)});
    });
    auto& shown = openWindow();
    const auto before = groupHeaders(shown);
    // Makes sure that the starting point is the right one: chats without a folder have their own
    // group as long as no default folder exists.
    ASSERT_TRUE(before.contains(text("DESKTOP_SIDEBAR.NO_FOLDER"))) << before.join(", ").toStdString();
    shown.workspace().setDestination({Destination::Kind::projects, {}});
    QApplication::processEvents();
    auto* screen = shown.projectsScreen();
    ASSERT_NE(screen, nullptr);
    const auto picked = folder.path() / "werkstuk";
    std::filesystem::create_directories(picked);
    auto* editor = pickInNewSheet(*screen, picked);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->nameField(), QStringLiteral("Werkstuk"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->detailView() != nullptr; })) << editor->errorLine()->text().toStdString();

    EXPECT_EQ(runtime->defaultRoot(), DesktopAgent::ApprovedFolders::canonicalFolder(picked.string()))
        << "the first approved folder is the default";
    TestSupport::settle();
    QStringList underDefault = before;
    underDefault.removeAll(text("DESKTOP_SIDEBAR.NO_FOLDER"));
    underDefault.prepend(QStringLiteral("werkstuk"));
    // Two groups with nearly the same name: "Werkstuk" is the project and "werkstuk" the folder it
    // works in. The project's comes first, then the groups as they are after a first approval.
    EXPECT_EQ(groupHeaders(shown).join(", ").toStdString(), (QStringList{QStringLiteral("Werkstuk")} + underDefault).join(", ").toStdString())
        << "the project's group comes first; the chats without a folder stand under the default folder";
    grab(shown, "projects-saved-first.png");

    auto* newChat = screen->detailView()->findChild<QToolButton*>(QStringLiteral("projectNewChat"));
    ASSERT_NE(newChat, nullptr);
    QTest::mouseClick(newChat, Qt::LeftButton);
    auto* composer = shown.composer()->view().editor();
    composer->setFocus();
    QTest::keyClicks(composer, "Waar beginnen we?");
    QTest::keyClick(composer, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    // Known once the chat's screen is there; from here on the chat is looked for by this id.
    const auto chatId = shown.chatScreen()->chatId();
    // The chat has to be in the first group, and that has to be a project's, as its id begins with
    // "project:". The groups follow the new chat after a moment, so the check is repeated until it
    // holds.
    ASSERT_TRUE(spinUntil([&] {
        const auto groups = shown.workspace().chatGroups();
        return !groups.empty() && groups.front().id.starts_with("project:") &&
               std::ranges::any_of(groups.front().chats, [&](const ChatSummary& chat) { return chat.id == chatId; });
    })) << "the new chat stands under its project; groups: " << [&] {
        // Describes the groups, the projects' links and the current place for the failure message.
        // googletest evaluates the message only when the check has failed, so a passing run does
        // not pay for it.
        std::string shownGroups;
        for (const auto& group : shown.workspace().chatGroups()) {
            shownGroups += group.id + " [";
            for (const auto& chat : group.chats) shownGroups += chat.id + " ";
            shownGroups += "] ";
        }
        for (const auto& project : shown.workspace().projects())
            shownGroups += "project " + project.id + " links " + std::to_string(project.chatIds.size()) + "; ";
        return shownGroups + "chat " + chatId + " place " + std::to_string(static_cast<int>(shown.workspace().place().kind));
    }();
    // Goes through the groups that are not a project's and makes sure the chat is in none of them,
    // so it is not listed under the default folder a second time.
    for (const auto& group : shown.workspace().chatGroups()) {
        if (group.id.starts_with("project:")) continue;
        EXPECT_TRUE(std::ranges::none_of(group.chats, [&](const ChatSummary& chat) { return chat.id == chatId; })) << group.id;
    }
    TestSupport::settle();
    grab(shown, "projects-new-chat-under-project.png");
}

} // namespace
} // namespace Korvane
