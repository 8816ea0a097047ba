// The group chats page in the signed-in window against korvane-backend with the demo seed, under
// the offscreen platform: the pupil's "Groepschats" with a reply bar and the pins popover, the
// teacher's way in from Groepen with the new-chat and AI access sheets, and the page in Arabic.

#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/GroupChats/ConversationView.h"
#include "Korvane/GroupChats/GroupChatMessageRows.h"
#include "Korvane/GroupChats/GroupChatPopovers.h"
#include "Korvane/GroupChats/GroupChatSheets.h"
#include "Korvane/GroupChats/GroupChatsScreen.h"
#include "Korvane/Groups/GroupDetailTabs.h"
#include "Korvane/Groups/GroupDetailView.h"
#include "Korvane/Groups/GroupsModel.h"
#include "Korvane/Groups/GroupsScreen.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/GroupChatFunctions.h"

#include "support/ManualClock.h"
#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

// The chat's id, not its name, which reads "Gedichten 1A". It is what a Destination carries as its
// value, and the lists store it as item data, under Qt::UserRole + 1 in the page's own list and
// under Qt::UserRole in the tab of a group's detail.
constexpr const char* poems = "1a-nederlands-gedichten";

// Signs in as the demo pupil unless a test says otherwise. The teacher's tests call signIn before
// openWindow, so that the window is built for the teacher from the start.
class GroupChatsPage : public TestSupport::MirroredWindowTest {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the account is already chosen
    // when the base class sets the session up.
    GroupChatsPage() { settings.account = TestSupport::demoPupil; }
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerGroupChatFunctions(*backend().local, {ollama().baseURL(), DesktopCore::SystemClock::shared()});
    }

    // The page with the poems chat open and read.
    GroupChatsScreen& openPoems(WorkspaceWindow* from = nullptr)
    {
        // Without a window given, one is opened and sent to the group chats with no chat named. A
        // caller that passes its own window must already be on the page. The checks in this helper
        // are EXPECT and not ASSERT, since a failing ASSERT returns void and this function returns
        // a reference.
        auto& shown = from ? *from : openWindow();
        if (!from) {
            const auto entries = shown.workspace().navigationEntries();
            EXPECT_TRUE(std::ranges::any_of(entries, [](const NavigationEntry& entry) {
                return entry.destination.kind == Destination::Kind::groupChats && entry.titleKey == "GROUP_CHAT.PANEL_TITLE";
            })) << "the pupil's sidebar offers the group chats";
            shown.workspace().setDestination({Destination::Kind::groupChats, {}});
        }
        QApplication::processEvents();
        auto* screen = shown.groupChatsScreen();
        EXPECT_NE(screen, nullptr);
        if (!from) {
            // Checked only on the helper's own way in: a window passed by the caller may already
            // have a chat open, and the title is then that chat's name.
            EXPECT_EQ(shown.window()->windowTitle(), text("GROUP_CHAT.PANEL_TITLE"))
                << "the page's title while no chat is held";
        }
        // Waits for the rows as well as for the load, because the loop below looks the chat up
        // among the rows and would select nothing in an empty list.
        EXPECT_TRUE(spinUntil([&] { return screen->model().listLoaded() && screen->chatList()->count() > 0; }));
        // A row chosen in the list becomes the window's destination; the same screen shows it.
        for (int row = 0; row < screen->chatList()->count(); ++row)
            if (screen->chatList()->item(row)->data(Qt::UserRole + 1).toString() == poems) screen->chatList()->item(row)->setSelected(true);
        // No events are processed between the selection and this check, so the row's selection
        // must reach the workspace directly. With a window that already stood on this chat the
        // destination is the same before and after.
        EXPECT_EQ(shown.workspace().destination(), (Destination{Destination::Kind::groupChats, std::string(poems)}));
        EXPECT_EQ(shown.groupChatsScreen(), screen) << "only the chat changed: the screen stays";
        // The conversation is read apart from the list, so it needs its own wait. The pause after
        // it lets the layout come to rest before callers measure scroll positions and geometry.
        EXPECT_TRUE(spinUntil([&] { return screen->model().conversation().has_value(); }));
        TestSupport::settle(std::chrono::milliseconds(100));
        return *screen;
    }
};

TEST_F(GroupChatsPage, ThePupilRepliesAndSeesThePins)
{
    auto& screen = openPoems();
    EXPECT_EQ(screen.title().toStdString(), "Gedichten 1A");
    EXPECT_EQ(screen.window()->windowTitle().toStdString(), "Gedichten 1A")
        << "the window's title is the open chat's name";
    EXPECT_EQ(screen.detail()->currentWidget(), screen.conversationView());
    auto* view = screen.conversationView();
    EXPECT_EQ(view->rows().rowCount(), 25);
    auto* scroll = view->messageList()->verticalScrollBar();
    EXPECT_EQ(scroll->value(), scroll->maximum()) << "opened at the newest message";
    EXPECT_FALSE(view->archivedBanner()->isVisible());
    EXPECT_TRUE(view->olderButton()->isVisible());
    EXPECT_TRUE(screen.toolbarButton("groupChatsAskAI")->isVisible()) << "allowed once";
    EXPECT_FALSE(screen.toolbarButton("groupChatsManage")->isVisible()) << "pupils manage nothing";
    EXPECT_EQ(screen.toolbarButton("groupChatsPins")->text(), text("GROUP_CHAT.PINNED") + " (2)");

    // The reply action of a bubble (its context menu) fills the reply bar.
    auto* menu = view->messageMenu(view->rows().rowCount() - 1);
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    // Separators are actions too, with no useful text, so they are left out before the entries are
    // compared in order.
    for (auto* action : menu->actions())
        if (!action->isSeparator()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{text("GROUP_CHAT.REPLY"), text("MESSAGE.COPY")})) << "no pinning for a pupil";
    // Taken before the reply action runs, since the reply bar then takes room beside the list. The
    // same value is expected further down, after the bar, the draft and the popover have all come
    // up.
    const int before = scroll->value();
    menu->actions().front()->trigger();
    // The test owns the menu it asked for and deletes it once the action has been triggered.
    delete menu;
    ASSERT_TRUE(view->replyBar()->isVisible());
    view->composer()->setPlainText("Ik ga het proberen!");
    EXPECT_TRUE(view->sendButton()->isEnabled());
    screen.openPins();
    auto* pins = screen.findChild<PinsPopover*>();
    ASSERT_NE(pins, nullptr);
    // The pinned texts wrap, so their heights are known only after the layout has run. Measuring
    // the heading earlier could read a position that still changes.
    TestSupport::settle(std::chrono::milliseconds(100));
    // The heading leads at the popover's top padding, whatever height the wrapped rows gave it.
    EXPECT_LE(pins->findChildren<QLabel*>().front()->y(), 16 + 2);
    QPixmap popover = pins->grab();
    popover.save(QString::fromStdString((std::filesystem::temp_directory_path() / "group-chats-pins.png").string()));
    // Two rows, the same number the toolbar button shows in its "(2)". The pupil sees the pins but
    // gets no button to unpin one.
    EXPECT_EQ(pins->findChildren<QWidget*>("groupChatPinRow").size(), 2);
    EXPECT_TRUE(pins->findChildren<QToolButton*>("groupChatUnpin").isEmpty());
    const auto image = grab(*window, "group-chats-pupil.png");
    EXPECT_EQ(scroll->value(), before) << "the reply bar leaves the list where it was";
    // The image is of the whole window, so the bar's corner is mapped to window coordinates first.
    // Counting drawn pixels there proves more than isVisible, which holds for a bar that paints
    // nothing too.
    const auto bar = view->replyBar()->mapTo(window.get(), QPoint());
    EXPECT_GT(TestSupport::inkPixels(image, QRect(bar, view->replyBar()->size())), 0);
    pins->close();

    // Ask AI opens the sheet on the chat's suggested help and the last message as context.
    screen.openAISheet();
    // The sheets and popovers are children of the screen and are found by type, so this also
    // proves that openAISheet made one.
    auto* ask = screen.findChild<ChatAISheet*>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->draft().help, "hint");
    EXPECT_EQ(ask->draft().contextIDs.size(), 1u);
    EXPECT_FALSE(ask->askButton()->isEnabled()) << "no question yet";
    ask->questionField()->setPlainText("Hoe begin ik de tweede strofe?");
    EXPECT_TRUE(ask->askButton()->isEnabled());
    TestSupport::settle(std::chrono::milliseconds(100));
    ask->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "group-chats-ask-ai.png").string()));
    ask->reject();

    // The AI answer's question opens the request sheet.
    const auto& messages = screen.model().conversation()->messages;
    // Both the reference and the iterator point into the model's conversation. They are used only
    // until the reply is sent below; from there on each check fetches the conversation again,
    // because a new message may change or replace what they point to.
    const auto answer = std::ranges::find_if(messages, [](const GroupChatMessage& message) { return message.isAI; });
    ASSERT_NE(answer, messages.end());
    screen.showQuestion(*answer);
    auto* request = screen.findChild<AIRequestSheet*>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->findChild<QLabel*>("groupChatRequestHelp")->text(), text("GROUP_CHAT.HELP_hint"));
    EXPECT_EQ(request->findChild<QLabel*>("groupChatRequestQuestion")->text().toStdString(), *answer->aiQuestion);
    TestSupport::settle(std::chrono::milliseconds(100));
    request->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "group-chats-ai-request.png").string()));
    request->accept();

    // Return sends; the message arrives at the end, answering the teacher.
    QTest::keyClick(view->composer(), Qt::Key_Return);
    // The draft typed before the popover and the two sheets were opened is the text sent here, so
    // it must have survived all three. Waiting for both conditions matters: the end of sending
    // alone does not show that the message has arrived as the last one.
    ASSERT_TRUE(spinUntil([&] { return !screen.model().sending() && screen.model().conversation()->messages.back().text == "Ik ga het proberen!"; }));
    EXPECT_TRUE(screen.model().conversation()->messages.back().replyAuthor.has_value());
    EXPECT_FALSE(view->replyBar()->isVisible());
    EXPECT_EQ(view->composer()->toPlainText(), "");

    // A 4,001-character draft keeps Send off and keeps the text.
    view->composer()->setPlainText(QString(4001, QLatin1Char('a')));
    // One character over the limit of 4,000. Return is the key that sent the reply a moment ago,
    // so the unchanged length of 4,001 shows that it now sends nothing and clears nothing.
    EXPECT_FALSE(view->sendButton()->isEnabled());
    QTest::keyClick(view->composer(), Qt::Key_Return);
    EXPECT_EQ(view->composer()->toPlainText().size(), 4001);
    EXPECT_EQ(view->counter()->text(), "4001 / 4000");
}

TEST_F(GroupChatsPage, TheTeacherComesFromGroepenToCreateAndGrantAccess)
{
    ASSERT_TRUE(signIn(TestSupport::demoTeacher));
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::groups, {}});
    QApplication::processEvents();
    auto* groups = shown.groupsScreen()->content();
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(groups->findChild<QToolButton*>("allGroupChats"), nullptr) << "the toolbar's way in";
    // The lesson group's own way in: its detail's chats tab, which names the group by its path.
    ASSERT_TRUE(spinUntil([&] { return groups->model() && groups->model()->loaded(); }));
    // The selection names the group by its id, so the groups have to be loaded first. The detail
    // view, and then the chats in it, come later still, hence a wait for each step.
    groups->select({"lesgroep:1a-nederlands"});
    ASSERT_TRUE(spinUntil([&] { return groups->detailView() != nullptr; }));
    auto* detail = groups->detailView();
    EXPECT_EQ(detail->findChild<QToolButton*>("newGroupChatOfGroup"), nullptr) << "no way in beside the tabs";
    ASSERT_TRUE(spinUntil([&] {
        return std::ranges::any_of(detail->model().chats(), [](const GroupChatRow& chat) { return chat.id == poems; });
    })) << "the group's chats listed under lesgroepen/1a-nederlands";
    detail->openTab(GroupDetailView::Tab::chats);
    // The cast gives null when the open tab is of another type, and the ASSERT below then stops
    // the test before the tab is used.
    auto* tab = qobject_cast<GroupChatsTab*>(detail->currentTabContent());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->createButton()->isVisible()) << "the group is one a new chat may be made for";
    grab(*window, "group-chats-from-groepen.png");
    QListWidgetItem* poemsRow = nullptr;
    for (int row = 0; row < tab->list()->count(); ++row)
        if (tab->list()->item(row)->data(Qt::UserRole).toString() == poems) poemsRow = tab->list()->item(row);
    ASSERT_NE(poemsRow, nullptr);
    // visualItemRect answers in the viewport's coordinates, so the click is sent to the viewport
    // and not to the list widget around it.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->visualItemRect(poemsRow).center());
    QApplication::processEvents();
    EXPECT_EQ(shown.workspace().destination(), (Destination{Destination::Kind::groupChats, std::string(poems)}));
    ASSERT_NE(shown.groupChatsScreen(), nullptr);
    // The click has already brought the window to the page, so the helper gets this window and
    // skips the navigation and the title check.
    auto& screen = openPoems(&shown);
    EXPECT_NE(screen.toolbarButton("groupChatsBack"), nullptr) << "a teacher goes back to Groepen";
    ASSERT_TRUE(screen.toolbarButton("groupChatsManage")->isVisible());

    screen.openManagementSheet();
    auto* access = screen.findChild<ChatManagementSheet*>();
    ASSERT_NE(access, nullptr);
    ASSERT_EQ(access->accessPickers().size(), 1u);
    EXPECT_EQ(access->accessPickers().front()->currentText(), text("GROUP_CHAT.ONCE"));
    TestSupport::settle(std::chrono::milliseconds(100));
    access->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "group-chats-access.png").string()));
    // Setting the index from code makes a combo box emit currentIndexChanged but not activated,
    // which Qt keeps for a choice made by the user. The test therefore emits activated itself,
    // with the same index. Index 2 is the entry for constant access, as the model's state and the
    // picker's text then confirm.
    access->accessPickers().front()->setCurrentIndex(2);
    Q_EMIT access->accessPickers().front()->activated(2);
    ASSERT_TRUE(spinUntil([&] {
        // The sheet is read again only when the change is no longer under way and the conversation
        // itself carries the new access, so the text below cannot be just the index set by hand
        // above.
        return !screen.model().managing() &&
               screen.model().conversation()->students.front().access == GroupChatStudent::Access::always;
    }));
    EXPECT_EQ(access->accessPickers().front()->currentText(), text("GROUP_CHAT.ALWAYS"));
    access->close();

    screen.openCreateSheet();
    auto* setup = screen.findChild<ChatSetupSheet*>();
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->createButton()->isEnabled());
    // A name of 101 characters goes in first and a group is ticked after it. With a group chosen,
    // the length is what still holds the button off, and the shorter name alone then turns it on.
    setup->nameField()->setText(QString(101, QLatin1Char('n')));
    ASSERT_FALSE(setup->groupBoxes().empty());
    setup->groupBoxes().front()->setChecked(true);
    EXPECT_FALSE(setup->createButton()->isEnabled()) << "101 characters";
    setup->nameField()->setText("  Spelling oefenen  ");
    EXPECT_TRUE(setup->createButton()->isEnabled());
    TestSupport::settle(std::chrono::milliseconds(100));
    setup->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "group-chats-new.png").string()));
    grab(*window, "group-chats-teacher.png");
    setup->submit();
    // The destination already has a value, the poems chat, so waiting for any value would end at
    // once. It has to differ from poems, which means the new chat's id has arrived. The
    // conversation then bears the name without the two spaces typed at each end.
    ASSERT_TRUE(spinUntil([&] { return shown.workspace().destination().value && *shown.workspace().destination().value != poems; }));
    ASSERT_TRUE(spinUntil([&] { return screen.model().conversation() && screen.model().conversation()->chat.name == "Spelling oefenen"; }));
    EXPECT_EQ(shown.groupChatsScreen(), &screen);
}

// The teacher opens a group's chat from Groepen: the page comes up onto that chat, and the list
// beside it fills from the page's own first load, not from the poll a quarter of a minute later.
TEST_F(GroupChatsPage, OpenedOntoAChatTheListFillsFromItsFirstLoad)
{
    ASSERT_TRUE(signIn(TestSupport::demoTeacher));
    auto& shown = openWindow();
    // The polls' waits never end here: whatever fills the list comes without a poll.
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    // The screen is built by hand in a plain host widget and not by the window, because that
    // allows a clock of the test's own. The session, the functions and the workspace are those of
    // the signed-in window.
    GroupChatsScreen::Services services;
    services.context = *session->context();
    services.functions = workspaceServices().functions;
    services.defaults = defaults.defaults();
    services.clock = clock;
    QWidget host;
    host.resize(1100, 700);
    auto* screen = new GroupChatsScreen(std::move(services), shown.workspace(), *l10n, &host);
    // The host has no layout, so the screen has to be given its size here; the spinner's position
    // is measured against it.
    screen->resize(host.size());
    host.show();
    // As the window does it: the page shown, then the chat its destination names.
    screen->show();
    screen->setChatID(std::string(poems));
    // Until the list has loaded, a spinner sits over the list's centre.
    auto* loading = screen->findChild<QProgressBar*>("groupChatsListLoading");
    ASSERT_NE(loading, nullptr);
    // Checked before the test waits for anything, while the list's answer is still outstanding.
    // Once events are spun the load may finish and the spinner would be gone.
    ASSERT_FALSE(screen->model().listLoaded());
    EXPECT_TRUE(loading->isVisible());
    // Both rectangles are mapped to the host so that they can be compared. The centres may differ
    // by up to 2 pixels, which leaves room for the rounding of odd sizes.
    const auto list = QRect(screen->chatList()->mapTo(&host, QPoint()), screen->chatList()->size());
    const auto spinner = QRect(loading->mapTo(&host, QPoint()), loading->size());
    EXPECT_TRUE(list.contains(spinner)) << "over the list";
    EXPECT_LE(std::abs(spinner.center().x() - list.center().x()), 2);
    EXPECT_LE(std::abs(spinner.center().y() - list.center().y()), 2);
    ASSERT_TRUE(spinUntil([&] { return screen->model().conversation().has_value(); }));
    // The manual clock is never advanced, so no poll can have filled the list by the time this
    // holds.
    ASSERT_TRUE(spinUntil([&] { return screen->model().listLoaded(); })) << "the list came with the chat";
    EXPECT_FALSE(loading->isVisible());
    EXPECT_GE(screen->chatList()->count(), 2);
    TestSupport::settle(std::chrono::milliseconds(100));
    grab(host, "group-chats-opened-onto-a-chat.png");
    // The screen is a child of the host. Deleting it here takes it out of the host's children, so
    // the host does not delete it a second time at the end of the scope.
    delete screen;
}

TEST_F(GroupChatsPage, AnAIRequestShowsTheBannerAndItsAnswerOpensTheRequest)
{
    ollama().script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models": [{"name": "demo"}]})"));
    auto answer = TestSupport::FakeOllamaReply::json(TestSupport::answer("Begin met wat je ziet als de mist optrekt."));
    // The delay keeps the request open for 800 ms, long enough for the banner to be seen and the
    // picture to be taken. An immediate reply could end the request before the first check.
    answer.delay = std::chrono::milliseconds(800);
    ollama().script("api/chat", answer);
    ASSERT_TRUE(signIn(TestSupport::demoTeacher));
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::groupChats, std::string(poems)});
    QApplication::processEvents();
    auto& screen = *shown.groupChatsScreen();
    ASSERT_TRUE(spinUntil([&] { return screen.model().conversation().has_value(); }));
    ASSERT_TRUE(screen.toolbarButton("groupChatsAskAI")->isEnabled());
    screen.openAISheet();
    auto* ask = screen.findChild<ChatAISheet*>();
    ASSERT_NE(ask, nullptr);
    ask->questionField()->setPlainText("Hoe begin ik de tweede strofe?");
    ask->askButton()->click();
    auto* view = screen.conversationView();
    ASSERT_TRUE(spinUntil([&] { return view->aiBanner()->isVisible(); }));
    EXPECT_EQ(view->aiBannerText()->text(), text("GROUP_CHAT.AI_BUSY"));
    grab(*window, "group-chats-ai-busy.png");
    // The answer comes with a later read of the chat.
    ASSERT_TRUE(spinUntil([&] {
        // The condition does work of its own: as long as the last message is not the AI's, it asks
        // for a new read and gives it 100 ms to arrive before looking again.
        if (!screen.model().conversation()->messages.back().isAI) {
            screen.refreshNow();
            TestSupport::settle(std::chrono::milliseconds(100));
        }
        return screen.model().conversation()->messages.back().isAI;
    }));
    // A copy, not a reference, since a further read may replace the conversation while the reply
    // is still needed for the request sheet.
    const auto reply = screen.model().conversation()->messages.back();
    EXPECT_EQ(reply.text, "Begin met wat je ziet als de mist optrekt.");
    EXPECT_EQ(reply.aiQuestion, "Hoe begin ik de tweede strofe?");
    EXPECT_FALSE(view->aiBanner()->isVisible());
    grab(*window, "group-chats-ai-answer.png");
    screen.showQuestion(reply);
    auto* request = screen.findChild<AIRequestSheet*>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->findChild<QLabel*>("groupChatRequestQuestion")->text(), "Hoe begin ik de tweede strofe?");
}

// A pupil whose chats are all archived reads the two empty lines right under the Active header,
// where the rows would be, not at the foot of the column.
TEST_F(GroupChatsPage, APupilWithoutActiveChatsReadsTheEmptyTextUnderTheHeader)
{
    const auto school = backend().local->firestore("demoschool");
    const auto chats = school->collection("groepschats").get();
    // An empty collection would leave the loop below with nothing to archive, and the empty page
    // would then prove nothing.
    ASSERT_TRUE(chats && !chats->empty());
    // Archives every chat of the demo school, not just the pupil's, and does so before the window
    // opens, so that the page's first load already finds them archived.
    for (const auto& chat : chats->documents)
        ASSERT_TRUE(school->document(chat.path).update(
            DesktopCore::AnyValue::Map{{"gearchiveerd", DesktopCore::AnyValue(true)}}));
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::groupChats, {}});
    QApplication::processEvents();
    auto* screen = shown.groupChatsScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model().listLoaded(); }));
    TestSupport::settle();
    const auto image = grab(*window, "group-chats-pupil-empty.png");
    auto* empty = screen->findChild<QLabel*>("groupChatsEmpty");
    auto* header = screen->findChild<QLabel*>("groupChatsSection");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(empty->isVisible());
    EXPECT_EQ(screen->chatList()->count(), 0);
    // The label holds rich text, so the translated texts are escaped in the same way before they
    // are looked for in it.
    EXPECT_TRUE(empty->text().contains(text("DASHBOARD.EMPTY_GROUP_CHATS.TITLE").toHtmlEscaped()));
    EXPECT_TRUE(empty->text().contains(text("DASHBOARD.EMPTY_GROUP_CHATS.DESCRIPTION").toHtmlEscaped()));
    const int headerBottom = header->mapTo(screen, QPoint(0, header->height())).y();
    const int emptyTop = empty->mapTo(screen, QPoint()).y();
    // The text may start from 1 pixel above the header's lower edge to 8 below it. A text centred
    // in the column or at its foot would fall outside that band.
    EXPECT_GE(emptyTop, headerBottom - 1);
    EXPECT_LE(emptyTop, headerBottom + 8) << "the empty text follows the header";
    // And the text is drawn there: pixels unlike the column's background in the band under the header.
    const QRect band(empty->mapTo(window.get(), QPoint()), empty->size());
    // The background is sampled 2 pixels in from the label's lower right corner, so the check
    // relies on no glyph reaching that spot.
    const QColor background = image.pixelColor(band.right() - 2, band.bottom() - 2);
    // A pixel counts when its three channel differences add up to more than 90: 30 in each channel
    // makes exactly 90 and is left out, 31 in each makes 93 and counts. More than 20 such pixels
    // are needed.
    EXPECT_GT(TestSupport::countPixels(image, band,
                                       [&](const QColor& c) {
                                           return std::abs(c.red() - background.red()) +
                                                      std::abs(c.green() - background.green()) +
                                                      std::abs(c.blue() - background.blue()) >
                                                  90;
                                       }),
              20);
}

// Needs no window or session, since the width is worked out by a static function from the stored
// defaults alone. A stored 0 is a valid width and stays 0, while -40 is refused and falls back to
// 260, the same as nothing stored. 1e12 is capped at QWIDGETSIZE_MAX, the largest size Qt allows a
// widget.
TEST(GroupChatsContentWidth, TheListColumnIsTheStoredWidth)
{
    struct Case {
        const char* what;
        // Optional, so that "nothing stored" stays apart from a stored 0; the two give different
        // widths.
        std::optional<double> stored;
        int width;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, 260},
        {"a narrow column", 120, 120},
        {"a wide column", 12000, 12000},
        {"no column", 0, 0},
        {"not a width", -40, 260},
        {"beyond any widget", 1e12, QWIDGETSIZE_MAX},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps one case's stored width out of the next. It is
        // declared before the defaults, so it outlives them and is removed last.
        QTemporaryDir folder;
        DesktopCore::UserDefaults defaults(std::filesystem::path(folder.path().toStdString()) / "defaults.json");
        if (c.stored) {
            ASSERT_TRUE(defaults.set("native.groupChats.listWidth", DesktopCore::JSONValue(*c.stored)));
        }
        EXPECT_EQ(GroupChatsContent::listColumnWidth(&defaults), c.width) << c.what;
    }
    EXPECT_EQ(GroupChatsContent::listColumnWidth(nullptr), 260);
}

TEST_F(GroupChatsPage, OfflineThePageRestsAndOnlineBothPollsStartAgain)
{
    auto& screen = openPoems();
    ASSERT_NE(screen.polling(), nullptr);
    EXPECT_TRUE(screen.polling()->active());
    screen.openPins();
    QApplication::processEvents();
    ASSERT_NE(screen.findChild<PinsPopover*>(), nullptr);
    // A QPointer turns null when its object is deleted, so it can tell that the content is gone,
    // where a plain pointer could not be looked at any more.
    const QPointer<GroupChatsContent> before = screen.content();
    window->workspaceWindow()->workspace().setOfflineMode(true);
    QApplication::processEvents();
    EXPECT_TRUE(before.isNull()) << "offline the content, its polls and its popover end";
    EXPECT_EQ(screen.polling(), nullptr);
    EXPECT_EQ(screen.findChild<PinsPopover*>(), nullptr);
    auto* offline = screen.findChild<UnavailableView*>("groupChatsOffline");
    ASSERT_NE(offline, nullptr);
    EXPECT_TRUE(offline->isVisible());
    EXPECT_EQ(offline->description()->text(), text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    window->workspaceWindow()->workspace().setOfflineMode(false);
    QApplication::processEvents();
    ASSERT_NE(screen.polling(), nullptr) << "back online the content is built anew";
    EXPECT_TRUE(screen.polling()->active());
    // The content and its polls are new, but the model outlives them. The chat is therefore shown
    // again without being chosen a second time.
    EXPECT_TRUE(screen.conversationView()->isVisible()) << "the same model still holds the chat";
    // Leaving the page ends the screen and its polls.
    window->workspaceWindow()->workspace().setDestination({Destination::Kind::knowledge, {}});
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceWindow()->groupChatsScreen(), nullptr);
}

// No chat, a chat that cannot be read, and no connection each show their own symbol over their texts.
TEST_F(GroupChatsPage, EachPlaceholderShowsItsSymbolOverItsTexts)
{
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::groupChats, {}});
    QApplication::processEvents();
    auto* screen = shown.groupChatsScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model().listLoaded(); }));
    struct Case {
        const char* name;
        const char* symbol;
        const char* title;
        const char* description;
        std::function<void()> reach;
    };
    // The cases run in order on one screen, each from the state the previous one left: no chat,
    // then an id that no chat has, then offline. Changing the order would change what reach starts
    // from.
    for (const auto& [name, symbol, title, description, reach] : {
             Case{"groupChatsPlaceholder", "bubble.left.and.bubble.right", "GROUP_CHAT.ALL", "NATIVE.GROUPCHAT.SELECT_CHAT", [] {}},
             Case{"groupChatsReadFailure", "exclamationmark.bubble", "GROUP_CHAT.TITLE", "GROUP_CHAT.ERROR",
                  [&] {
                      shown.workspace().setDestination({Destination::Kind::groupChats, std::string("geen-chat")});
                      EXPECT_TRUE(spinUntil([&] { return screen->model().conversationFailed(); }));
                  }},
             Case{"groupChatsOffline", "icloud.slash", "GROUP_CHAT.PANEL_TITLE", "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE",
                  [&] { shown.workspace().setOfflineMode(true); }},
         }) {
        SCOPED_TRACE(name);
        reach();
        TestSupport::settle();
        auto* view = screen->findChild<UnavailableView*>(name);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isVisible());
        // The property tells which symbol was asked for, the pixmap that an image really came of
        // it. A name that could not be drawn would pass the first check and fail the second.
        EXPECT_EQ(view->symbol()->property("shownSymbol").toByteArray(), QByteArray(symbol));
        EXPECT_FALSE(view->symbol()->pixmap().isNull());
        EXPECT_EQ(view->title()->text(), text(title));
        EXPECT_EQ(view->description()->text(), text(description));
        grab(*screen, std::string("group-chats-") + name + ".png");
    }
    shown.workspace().setOfflineMode(false);
}

// A failure that comes while the alert is open is the one the alert then tells.
TEST_F(GroupChatsPage, TheAlertTellsTheLatestFailure)
{
    auto& screen = openPoems();
    // The failure is set straight on the model, so the test needs no request that really fails.
    screen.model().setError(std::string("Eerste fout"));
    QApplication::processEvents();
    auto* alert = screen.findChild<QMessageBox*>("groupChatsAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Eerste fout"));
    screen.model().setError(std::string("Tweede fout"));
    QApplication::processEvents();
    // The second failure must not open a second box: there is still one alert, and the pointer
    // taken earlier shows the new text.
    EXPECT_EQ(screen.findChildren<QMessageBox*>("groupChatsAlert").size(), 1);
    EXPECT_EQ(alert->text(), QStringLiteral("Tweede fout"));
    alert->reject();
    QApplication::processEvents();
    EXPECT_FALSE(screen.model().error().has_value()) << "dismissing clears the failure";
}

TEST_F(GroupChatsPage, InArabicTheListLeadsOnTheRightAndOwnBubblesSitLeft)
{
    // The language is chosen before openPoems opens the window, so the page is laid out from right
    // to left from its first show.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& screen = openPoems();
    const auto image = grab(*window, "group-chats-ar.png");
    // Both left edges are mapped to the window, as x values counted from different parents could
    // not be compared. In a mirrored page the list's edge is the larger one.
    const auto list = screen.listColumn()->mapTo(window.get(), QPoint()).x();
    const auto detail = screen.detail()->mapTo(window.get(), QPoint()).x();
    EXPECT_GT(list, detail) << "the list column leads on the right";
    EXPECT_EQ(screen.toolbarButton("groupChatsPins")->text(), text("GROUP_CHAT.PINNED") + " (2)");
    EXPECT_GT(TestSupport::inkPixels(image, QRect(screen.detail()->mapTo(window.get(), QPoint()), screen.detail()->size())), 0);
}

} // namespace
} // namespace Korvane
