// The assistants library as people reach it from the sidebar of the signed-in window, against
// korvane-backend with the demo seed, offscreen: the teacher's library with drafts, collections and
// the detail pane, a hidden assistant's notice, the empty state, the lessons tab, a chat started by
// double-click, the employee and the pupil (advanced view), and the mirrored Arabic page.

#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/Assistants/Library/AssistantCodeSheet.h"
#include "Korvane/Assistants/Library/AssistantCopySheet.h"
#include "Korvane/Assistants/Library/AssistantShareSheet.h"
#include "Korvane/Assistants/Library/CollectionNameSheet.h"
#include "Korvane/Assistants/Library/FileLibrarySheet.h"
#include "Korvane/Assistants/Library/WorkflowInfoSheet.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Assistants/AssistantChatIntro.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/Assistants/Library/AssistantCodeSheet.h"
#include "Korvane/Assistants/Library/AssistantCopySheet.h"
#include "Korvane/Assistants/Library/AssistantShareSheet.h"
#include "Korvane/Assistants/Library/CollectionNameSheet.h"
#include "Korvane/Assistants/Library/FileLibrarySheet.h"
#include "Korvane/Assistants/Library/WorkflowInfoSheet.h"
#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/PromptCacheApproved.h"
#include "Korvane/Files/AdminFileImportButton.h"
#include "Korvane/Forms/NativeTemplateFields.h"
#include "Korvane/Records/AssistantTabs.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/WorkflowEditor/WorkflowIntakeSheet.h"
#include "Korvane/WorkflowRuns/N8nIntakeSheet.h"
#include "Korvane/WorkflowRuns/N8nRunView.h"
#include "DesktopCore/JSONValue.h"
#include "support/ManualClock.h"
#include "Korvane/App/AppMenuBar.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/ProjectFunctions.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"

#include "AssistantsPageTest.h"
#include "support/MirroredWindowTest.h"
#include "support/SymbolInk.h"
#include "support/WidgetApplication.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QDialog>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QDropEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

#include <QMimeData>

#include <type_traits>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

// The three parts are the login name, the password and the tenant that signIn takes. A test passes
// this account to signIn before it opens the library; the tests here that sign nobody in expect
// the teacher's library.
constexpr TestSupport::DemoAccount demoEmployee{"medewerker@demoschool.test", "demo-medewerker-2024", "demoschool"};

// The stages build on one another: the list, the filter menu, the detail pane, its item menu and
// last the project. The filter has to be back on all before the assistant is selected, and the
// notice left by copying the code has to be cleared before the project entry is triggered. A stage
// moved or removed has to leave the same state behind for the next.
TEST_F(AssistantsPage, TheTeachersLibraryHasDraftsCollectionsAndADetailPaneWithTheFavouriteStar)
{
    auto& screen = openLibrary();
    const auto list = rows(screen);
    // Kept as a std::string because it is streamed into the failure messages; with it a failing
    // check prints the whole list on one line instead of the one row that differed.
    const auto joined = list.join(" | ").toStdString();
    // An assertion and not an expectation: the rows 0, 1 and 2 are read by index below, so a
    // shorter list has to end the test here.
    ASSERT_GE(list.size(), 8) << joined;
    EXPECT_EQ(list[0], "# " + text("ASSISTANTS.SUBTITLE_TEACHER")) << "the list's own header: " << joined;
    // The expected count is taken from the model while the test runs, with the filter all and no
    // search text, so a seed that gains an assistant does not break the check. The draft of
    // Quizmaker has a row in the list yet is not part of this number.
    EXPECT_EQ(screen.rows().rows().front().description,
              QString::fromStdString(l10n->countText(
                  "ASSISTANTS.FILTERS.RESULT_COUNT",
                  static_cast<std::int64_t>(screen.model()->visibleAssistants(AssistantFilter::all, "").size()))))
        << "it counts the visible items, not the drafts";
    EXPECT_EQ(list[1], "# " + text("ASSISTANTS.DRAFT")) << joined;
    EXPECT_EQ(list[2], "Quizmaker (concept)") << joined;
    EXPECT_TRUE(list.contains("# Schrijven")) << "the teacher's collection heads its items: " << joined;
    // The row after the header is the first item of the collection. If the header were not there,
    // indexOf would give -1 and the sum 0, which is the list's own header, so the comparison fails
    // with the list printed.
    EXPECT_EQ(list[list.indexOf("# Schrijven") + 1], "Betoogcoach") << joined;
    EXPECT_FALSE(list.contains("Standaardassistent")) << "system assistants never show";
    EXPECT_LT(list.indexOf("Nederlands 1A: leesmaatje"), list.indexOf("Lesideeën-generator")) << "favourites first: " << joined;
    EXPECT_TRUE(list.contains("Mentor")) << "the personal role";
    EXPECT_EQ(screen.availableTabs(),
              (std::vector{AssistantTab::assistants, AssistantTab::lessons, AssistantTab::workflows}))
        << "a teacher of the school edition has lessons";
    // The bar carries the raw text of its tab as data, so tab i is compared with the raw value of
    // the i-th available tab. The count is asserted first, because the loop runs over exactly
    // three positions.
    ASSERT_EQ(screen.tabPicker()->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(screen.tabPicker()->tabData(i).toString().toStdString(),
                  rawValue(screen.availableTabs()[static_cast<std::size_t>(i)]));
    EXPECT_TRUE(screen.filterMenu()->isVisible());
    EXPECT_EQ(screen.searchField()->placeholderText(), text("ASSISTANTS.SEARCH_ASSISTANTS"));
    // The filter menu: the five options in the menu itself, the label the current filter's title beside
    // the funnel, outlined for all and filled for any narrower filter.
    const auto looksLike = [](const QIcon& icon, const char* symbol) { return icon.pixmap(16).toImage() == symbolIcon(symbol).pixmap(16).toImage(); };
    // The object names are gathered in the order the menu holds its actions. Comparing the whole
    // list at once finds an option that is gone, added or moved, which looking up single names
    // would not.
    QStringList options;
    for (auto* option : screen.filterPicker()->actions())
        options << option->objectName();
    EXPECT_EQ(options, (QStringList{"assistantFilter:all", "assistantFilter:favorites", "assistantFilter:mine", "assistantFilter:shared",
                                    "assistantFilter:organization"}));
    EXPECT_EQ(screen.filterMenu()->text(), text("ASSISTANTS.FILTERS.ALL"));
    // QIcon has no comparison of its own, so looksLike renders both icons at 16 and compares the
    // resulting images. The plain and the .fill symbol are told apart by their pixels in this way,
    // here and after the filter has changed.
    EXPECT_TRUE(looksLike(screen.filterMenu()->icon(), "line.3.horizontal.decrease.circle"));
    auto* shared = screen.filterPicker()->findChild<QAction*>("assistantFilter:shared");
    ASSERT_NE(shared, nullptr);
    // Triggering the action runs what a click on it would run, without popping up the menu, which
    // would start an event loop of its own. The screen is read after the events have settled.
    shared->trigger();
    TestSupport::settle();
    EXPECT_EQ(screen.filter(), AssistantFilter::shared);
    EXPECT_TRUE(shared->isChecked());
    EXPECT_EQ(screen.filterMenu()->text(), text("ASSISTANTS.FILTERS.SHARED_WITH_ME"));
    EXPECT_EQ(screen.filterMenu()->accessibleName(),
              text("ASSISTANTS.FILTER_BY") + ": " + text("ASSISTANTS.FILTERS.SHARED_WITH_ME"));
    EXPECT_TRUE(looksLike(screen.filterMenu()->icon(), "line.3.horizontal.decrease.circle.fill"));
    // The rows are read afresh from the screen here. The earlier list is a snapshot from before
    // the filter changed and would still hold the draft header.
    EXPECT_FALSE(rows(screen).contains("# " + text("ASSISTANTS.DRAFT"))) << "drafts only for all and mine";
    // Back to the unfiltered list for the stages that follow. Changing the filter to and fro
    // selects nothing by itself, which the empty detail pane below confirms.
    screen.filterPicker()->findChild<QAction*>("assistantFilter:all")->trigger();
    TestSupport::settle();
    EXPECT_EQ(screen.filter(), AssistantFilter::all);
    EXPECT_EQ(screen.detailView(), nullptr);

    // An item is addressed by its kind and its record id with a colon between them. The same form
    // is used for rows, for selections and for the payload of a drag.
    screen.select("assistant:nederlands-1a");
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    TestSupport::settle();
    // The width belongs to the widget that holds the pane, not to the pane itself, so the parent
    // is measured. No width is stored in this test; the test of the stored width covers the other
    // values.
    EXPECT_EQ(detail->parentWidget()->width(), AssistantsContent::detailWidth);
    EXPECT_TRUE(detail->favoriteButton()->isChecked());
    EXPECT_EQ(detail->startButton()->text(), text("ASSISTANTS.CHAT"));
    EXPECT_TRUE(detail->startButton()->isEnabled());
    EXPECT_TRUE(detail->editButton()->isVisible()) << "his own assistant";
    // A fact's value label is found by a prefix and the localisation key of its caption. A fact
    // the pane does not show gives the text (none) instead of a null pointer, so that its absence
    // can be compared like a value, as is done for the steps below.
    const auto fact = [&](const char* key) {
        auto* value = detail->findChild<QLabel*>(QStringLiteral("assistantFact:") + key);
        return value ? value->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(fact("ASSISTANTS.CREATED_BY"), text("ASSISTANTS.DETAILS.YOU"));
    EXPECT_EQ(fact("ASSISTANTS.OWNERSHIP.LABEL"), text("ASSISTANTS.OWNERSHIP.PERSONAL"));
    EXPECT_EQ(fact("NATIVE.ASSISTANTS.STEPS"), "(none)") << "steps are a workflow's fact";
    // Its sections in the pane's order; an assistant has its sharing and the user's chats.
    QStringList sections;
    // The prefix up to and including the colon is 17 characters long, so mid(17) leaves the
    // localisation key: assistantSection:FILES.TITLE becomes FILES.TITLE. The comparison that
    // follows therefore checks both which sections there are and their order.
    for (const auto* heading : detail->findChildren<QLabel*>(QRegularExpression("^assistantSection:"))) sections << heading->objectName().mid(17);
    EXPECT_EQ(sections, (QStringList{"ASSISTANTS.DETAILS.MENU", "FILES.TITLE", "ASSISTANTS.DETAILS.SHARING", "NATIVE.ASSISTANTS.MY_CHATS",
                                     "ASSISTANTS.INSTRUCTIONS"}))
        << sections.join(", ").toStdString();
    // The chats are the last thing the pane reads, after the share code and the creator's name.
    // Once they are in, the code is there as well, which is why the checks on the code need no
    // wait of their own.
    ASSERT_TRUE(spinUntil([&] { return detail->chatsLoaded(); }));
    EXPECT_EQ(detail->code().size(), 6u) << "this hour's share code";
    EXPECT_NE(detail->findChild<QWidget*>("assistantShareCodeRow"), nullptr) << "his own published assistant";
    // Copying the code says so; the pane rebuilt by that notice survives the click that caused it.
    detail->findChild<QToolButton*>("assistantCopyCode")->click();
    // The click changes the notice, and the notice makes the pane rebuild its contents. Settling
    // lets that happen now, so that the lines below look at the rebuilt pane.
    TestSupport::settle();
    EXPECT_EQ(screen.model()->notice(), l10n->text("ASSISTANT_SHARE.LINK_COPIED"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), detail->code());
    // The rest of the test keeps using this pointer. Should a notice ever replace the pane object
    // instead of its contents, the test has to stop here and not read a pane that is gone.
    ASSERT_EQ(screen.detailView(), detail);
    // Its files by name, documents before the picture; a tool switched off is not listed.
    const auto fileRow = [&](const char* name) { return detail->findChild<QWidget*>(QStringLiteral("assistantDetailFile:") + name); };
    ASSERT_NE(fileRow("Leesstrategieen 1A.pdf"), nullptr);
    ASSERT_NE(fileRow("Leesplan.png"), nullptr);
    // Both rows have the same parent, so their y values can be compared directly. By name alone
    // Leesplan.png would come before Woordenlijst; the picture stands lower because documents go
    // first.
    EXPECT_LT(fileRow("Woordenlijst hoofdstuk 3.docx")->y(), fileRow("Leesplan.png")->y());
    EXPECT_TRUE(detail->findChildren<QWidget*>(QRegularExpression("^assistantDetailTool:")).isEmpty());
    const auto image = grab(*window, "assistants-teacher.png");
    // The grabbed image shows the whole window, so the position of the star is translated from the
    // button's own coordinates to the window's before the image is searched.
    const auto star = detail->favoriteButton()->mapTo(window.get(), QPoint());
    // A pixel counts as gold with red above 180, green above 120 and blue under 80: (255, 190, 0)
    // counts, while a grey or white pixel cannot, because its blue is as high as its red. More
    // than ten are asked for, so that a few blended edge pixels do not decide the check.
    EXPECT_GT(TestSupport::countPixels(image, QRect(star, detail->favoriteButton()->size()),
                                       [](const QColor& colour) { return colour.red() > 180 && colour.green() > 120 && colour.blue() < 80; }),
              10)
        << "the star is painted gold";

    // The menu offers what this teacher may do with his own assistant, under its kind's labels.
    auto* menu = detail->manageMenu();
    ASSERT_NE(menu->findChild<QAction*>("assistantDelete"), nullptr);
    EXPECT_EQ(menu->findChild<QAction*>("assistantDelete")->text(), text("ASSISTANTS.DELETE_ASSISTANT_TOOLTIP"));
    {
        // Delete is the destructive entry: its bin is drawn in the error colour, unlike the other entries.
        const auto inkOf = [](const QAction& action) {
            const auto image = action.icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
            // The most opaque pixel of the icon is taken as its ink, since the pixels along an
            // edge are partly transparent. The comparison is strict, so among equally opaque
            // pixels the first one in reading order is kept.
            QColor ink(Qt::transparent);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > ink.alpha()) ink = image.pixelColor(x, y);
            return ink.rgb();
        };
        const auto red = Appearance::tone(Appearance::Tone::error, menu->palette()).rgb();
        EXPECT_EQ(inkOf(*menu->findChild<QAction*>("assistantDelete")), red);
        // The edit entry is the counterpart: without it the check above would also pass if the
        // icons of the menu were drawn in the error colour altogether.
        EXPECT_NE(inkOf(*menu->findChild<QAction*>("assistantEdit")), red);
    }
    EXPECT_EQ(menu->findChild<QAction*>("assistantEdit")->text(), text("ASSISTANTS.EDIT_ASSISTANT_TOOLTIP"));
    EXPECT_EQ(menu->findChild<QAction*>("assistantToggleFavorite")->text(), text("ASSISTANTS.REMOVE_FAVORITE_TOOLTIP"));
    EXPECT_EQ(menu->findChildren<QAction*>("assistantEdit").size(), 1) << "one edit entry";
    // Hiding is for what somebody else shared. The entry is found on the colleague's assistant in
    // the next-but-one test, and its absence here shows that one's own assistant is deleted, not
    // hidden.
    EXPECT_EQ(menu->findChild<QAction*>("assistantHide"), nullptr);

    // An assistant joins one of the teacher's projects from its menu, and the library says so.
    auto& projects = window->workspaceWindow()->workspace().cloudProjects();
    // The wait ends on a failed load too, so that a failure shows at once in the following line as
    // an empty list of projects and not after the full waiting time.
    ASSERT_TRUE(spinUntil([&] { return projects.loaded() || projects.loadFailed(); }));
    ASSERT_FALSE(projects.projects().empty()) << "the demo teacher has a project";
    // The menu follows the projects by itself, including an overview that came after it was filled.
    auto* addTo = menu->findChild<QMenu*>("assistantAddToProject");
    ASSERT_NE(addTo, nullptr);
    const auto& project = projects.projects().front();
    // The entry's object name ends in the project's id, not in its name, so two projects with the
    // same name would still have separate entries.
    auto* entry = addTo->findChild<QAction*>(QString::fromStdString("assistantAddToProject:" + project.id));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QString::fromStdString(project.name));
    // The notice about the copied code may still be standing on the model. The wait below ends as
    // soon as there is a notice, so an old one would end it before the project had answered.
    screen.model()->setNotice(std::nullopt);
    entry->trigger();
    // An error of the projects ends the wait as well as a notice does. In that case the notice
    // check in the next line reports the difference instead of the test running into its time
    // limit.
    ASSERT_TRUE(spinUntil([&] { return screen.model()->notice() || projects.error(); })) << projects.error().value_or("");
    EXPECT_EQ(screen.model()->notice(), l10n->text("PROJECTS.ASSISTANTS.ADDED", {{"name", project.name}}));
    // The project now holds the assistant: its entry carries the checkmark and cannot be used again.
    addTo = menu->findChild<QMenu*>("assistantAddToProject");
    ASSERT_NE(addTo, nullptr);
    // Refilling the menu replaces its entries, so both the submenu and the entry are looked up
    // again. The pointers taken before the trigger must not be used past this point.
    entry = addTo->findChild<QAction*>(QString::fromStdString("assistantAddToProject:" + project.id));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_FALSE(entry->icon().isNull()) << "the checkmark";
    EXPECT_EQ(menu->findChildren<QMenu*>("assistantMoveMenu").size(), 1) << "a refilled menu keeps one collection submenu";
}

// Two kinds of time run side by side here. The four seconds that a notice stays are counted on the
// clock the test moves by hand; the sliding and fading go on while that clock stands still, which
// is why they are awaited with spinUntil.
TEST_F(AssistantsPage, ANoticeStaysFourSecondsFromItsOwnTextOnTheScreensClock)
{
    using namespace std::chrono_literals;
    auto& screen = openLibrary();
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    // The clock is exchanged before the first notice is set, so that the wait of that notice
    // already sleeps on the manual clock.
    screen.setClock(clock);
    auto* model = screen.model();
    // Moving the clock wakes whoever slept until then, but what they post still has to be
    // delivered. Settling after the step makes sure that the next check sees the effect of the
    // step.
    const auto advance = [&](DesktopCore::Clock::Duration by) {
        clock->advance(by);
        TestSupport::settle();
    };

    // It comes in from the bottom edge, fading in, and rests 18 above it.
    auto* toast = screen.noticeToast();
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    model->setNotice("first");
    // Read directly after the notice was set, before the event loop has run, so the animation
    // still stands at its first frame. One pixel of slack is given on the position and 0.05 on the
    // opacity.
    EXPECT_GE(toast->y(), screen.height() - 1) << "starts at the bottom edge";
    EXPECT_LT(fade->opacity(), 0.05) << "starts transparent";
    // The resting place is the height of the screen less the height of the toast less 18: on a
    // screen 700 high a toast of 36 rests at y 646. Position and opacity are awaited together,
    // since both belong to the same entrance.
    ASSERT_TRUE(spinUntil([&] { return toast->y() == screen.height() - toast->height() - 18 && fade->opacity() == 1.0; }))
        << toast->y() << " " << fade->opacity();
    EXPECT_TRUE(toast->isVisible());
    // The clock may move only after the notice's wait is asleep on it. Time that passes before the
    // sleep has begun would not count towards the four seconds, and the limits checked below would
    // shift.
    ASSERT_TRUE(clock->waitForSleepers(1));
    advance(3s);
    // Replaced 3 seconds in: the second text gets four seconds of its own from the change.
    model->setNotice("second");
    ASSERT_TRUE(spinUntil([&] { return screen.noticeToast()->text() == "second"; }));
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The clock now stands at 4 seconds, when the wait of the first text ends. The second text was
    // set at 3 seconds, so it has to survive this moment, still stand at 6.9 seconds after the
    // next step, and go at 7.0 seconds with the last 100 milliseconds.
    advance(1s);
    EXPECT_EQ(model->notice(), std::optional<std::string>("second")) << "the first text's wait ends without clearing its successor";
    advance(2900ms);
    EXPECT_EQ(model->notice(), std::optional<std::string>("second"));
    EXPECT_TRUE(screen.noticeToast()->isVisible());
    advance(100ms);
    // It leaves the same way: down to the edge, faded out, then hidden.
    ASSERT_TRUE(spinUntil([&] { return !model->notice(); }));
    // The toast becomes invisible at the end of its way out, so waiting for that also waits for
    // the animation. The position and the opacity checked below are those it ended with.
    EXPECT_TRUE(spinUntil([&] { return !toast->isVisible(); }));
    EXPECT_GE(toast->y(), screen.height() - 1);
    EXPECT_LT(fade->opacity(), 0.05);

    // A page that goes away while its notice shows clears it: the shared model does not show it again.
    {
        // A second page on the same model, made without a parent because the test deletes it
        // itself. It gets no services of its own, as a notice needs nothing but the model and the
        // clock.
        auto* page = new AssistantsContent(*model, {}, *l10n);
        // Nobody moves the clock from here on, so the notice cannot run out by itself. If it is
        // gone after the delete, the page going away is what cleared it.
        page->setClock(clock);
        page->resize(640, 480);
        page->show();
        model->setNotice("left behind");
        ASSERT_TRUE(spinUntil([&] { return page->noticeToast()->isVisible(); }));
        // The page is deleted with its wait still asleep on the clock. Waiting for a sleeper makes
        // that the situation under test and not a matter of timing.
        ASSERT_TRUE(clock->waitForSleepers(1));
        delete page;
    }
    EXPECT_TRUE(spinUntil([&] { return !model->notice(); })) << "cleared when its page went away";
}

TEST_F(AssistantsPage, HidingASharedAssistantShowsTheNoticeAndASearchWithoutResultsTheEmptyState)
{
    auto& screen = openLibrary();
    // This assistant belongs to a colleague, which makes hiding available in its menu. Its title
    // in the list is the Lesideeën-generator that the confirmation has to name.
    screen.select("assistant:collega-tip");
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    auto* hide = detail->manageMenu()->findChild<QAction*>("assistantHide");
    ASSERT_NE(hide, nullptr) << "shared with the teacher by a colleague";
    hide->trigger();
    auto* confirmation = screen.confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(confirmation->text().contains("Lesideeën-generator"));
    // A starting value that the loop below replaces with the button whose text is the remove
    // action. The button is chosen by its text, so its place among the buttons of the box does not
    // matter.
    auto* confirm = confirmation->buttons().front();
    EXPECT_EQ(confirmation->windowTitle(), text("SHARED.ASSISTANTS.DIALOGS.UNSHARE_CONFIRMATION.TITLE"));
    EXPECT_TRUE(confirmation->text().contains(text("ASSISTANTS.OWNERSHIP.RESTORE"))) << "names the way back";
    for (auto* button : confirmation->buttons())
        if (button->text() == text("SHARED.ASSISTANTS.REMOVE_FROM_MY_LIST_TOOLTIP")) confirm = button;
    confirm->click();
    ASSERT_TRUE(spinUntil([&] { return screen.noticeToast()->isVisible(); }));
    EXPECT_EQ(screen.noticeToast()->text(), text("SHARED.ASSISTANTS.MESSAGES.ASSISTANT_REMOVED"));
    EXPECT_FALSE(rows(screen).contains("Lesideeën-generator"));
    // The pane showed the item that has just left the list. It has to close with it, since its
    // menu would otherwise go on offering actions on a row that is no longer there.
    EXPECT_EQ(screen.detailView(), nullptr) << "the hidden item's pane closes";
    // Once it has come in.
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<QGraphicsOpacityEffect*>(screen.noticeToast()->graphicsEffect())->opacity() == 1.0; }));
    // Taken after the fade has reached full opacity. Half faded, the toast would be blended with
    // the list behind it and the exact colour comparisons below would fail.
    const auto image = grab(*window, "assistants-toast.png");
    // The toast's rectangle in window coordinates, which is what the picture of the whole window
    // is measured in. The pixel probes below start from its top left corner.
    const QRect toastArea(screen.noticeToast()->mapTo(window.get(), QPoint()), screen.noticeToast()->size());
    EXPECT_GT(TestSupport::inkPixels(image, toastArea), 20);
    // A capsule: the material fills the middle of its rounded end, not the corner of its box.
    const auto ratio = image.devicePixelRatio();
    const auto fill = screen.noticeToast()->palette().color(QPalette::Window).rgb();
    // The first probe lies half a height in from the left and three pixels down, under the top of
    // the rounded end. For a toast 36 high the round end has its centre at (18, 18) and radius 18:
    // the point (18, 3) lies 15 away and is filled, the point (1, 1) lies about 24 away and is
    // not.
    EXPECT_EQ(image.pixelColor((toastArea.topLeft() + QPoint(toastArea.height() / 2, 3)) * ratio).rgb(), fill);
    EXPECT_NE(image.pixelColor((toastArea.topLeft() + QPoint(1, 1)) * ratio).rgb(), fill) << "the corner shows what lies behind";

    QTest::keyClicks(screen.searchField(), "zzzz");
    TestSupport::settle();
    EXPECT_TRUE(screen.emptyState()->isVisible());
    // The label holds its text as rich text, so the phrase is searched for in its escaped form.
    // Without the escaping a translation with an ampersand or a quotation mark in it would not be
    // found.
    EXPECT_TRUE(screen.emptyState()->text().contains(text("ASSISTANTS.FILTERS.NO_RESULTS").toHtmlEscaped())) << "items exist, none matches";
    EXPECT_EQ(screen.emptySymbol()->property("symbol").toString(), "sparkles.rectangle.stack");
    // The list keeps its header, counting none, above the empty state; the collections fold away with the search.
    ASSERT_TRUE(screen.list()->isVisible());
    // Exactly one row is left, the header of the list. Collection headers, drafts and items are
    // gone with the search, and the size is asserted before the header's fields are read.
    ASSERT_EQ(rows(screen).size(), 1) << rows(screen).join(", ").toStdString();
    EXPECT_TRUE(screen.rows().rows().front().listHeader);
    EXPECT_EQ(screen.rows().rows().front().description, QString::fromStdString(l10n->countText("ASSISTANTS.FILTERS.RESULT_COUNT", 0)));
    // Both are compared within the same pane: the list shrinks to its header and leaves the
    // remaining height to the empty state. A list that kept its full height would push the message
    // out of sight.
    EXPECT_LT(screen.list()->height(), screen.emptyState()->parentWidget()->height()) << "the empty state fills the pane";
    const auto empty = grab(*window, "assistants-empty.png");
    EXPECT_GT(TestSupport::inkPixels(empty, QRect(screen.emptyState()->mapTo(window.get(), QPoint()), screen.emptyState()->size())), 20);

    // The "+" menu brings the hidden assistants back.
    screen.searchField()->clear();
    TestSupport::settle();
    // The entry is looked up in the button's present menu, because it exists only while something
    // is hidden. The last line of the test looks again and finds nothing once the assistant is
    // back.
    auto* restore = screen.newItemButton()->menu()->findChild<QAction*>("assistantRestoreHidden");
    ASSERT_NE(restore, nullptr);
    restore->trigger();
    ASSERT_TRUE(spinUntil([&] { return rows(screen).contains("Lesideeën-generator"); }));
    EXPECT_EQ(screen.newItemButton()->menu()->findChild<QAction*>("assistantRestoreHidden"), nullptr) << "nothing hidden any more";
}

TEST_F(AssistantsPage, TheLessonsTabAndADoubleClickStartsAChatWithTheItem)
{
    // The test goes from the lessons to the assistants and ends in a chat. Each tab change or
    // selection gives another detail pane, so the pane is asked from the screen again and not kept
    // in a variable.
    auto& screen = openLibrary();
    screen.setTab(AssistantTab::lessons);
    // The row of the lesson is what is waited for, not the tab change itself, because the lessons
    // need not be loaded at the moment their tab is chosen.
    ASSERT_TRUE(spinUntil([&] { return rows(screen).contains("Een betoog opbouwen"); })) << rows(screen).join("|").toStdString();
    EXPECT_TRUE(rows(screen).contains("Breuken vereenvoudigen (werkblad)"));
    EXPECT_FALSE(screen.filterMenu()->isVisible()) << "only the assistants are filtered";
    EXPECT_EQ(screen.searchField()->placeholderText(), text("COMMON.SEARCH"));
    grab(*window, "assistants-lessons.png");

    // A worksheet-only lesson cannot be tried out: its start is off, in the pane and in the menu, and says why.
    screen.select("lesson:les-breuken-werkblad");
    ASSERT_NE(screen.detailView(), nullptr);
    TestSupport::settle();
    EXPECT_EQ(screen.detailView()->startButton()->text(), text("LESSONS.TEST_ACTION"));
    EXPECT_FALSE(screen.detailView()->startButton()->isEnabled());
    auto* failure = screen.detailView()->findChild<QLabel*>("assistantStartFailureText");
    ASSERT_NE(failure, nullptr);
    // isVisibleTo asks whether the label would show inside the pane, whatever the state of the
    // widgets around the pane. It thus tells a label that was hidden on purpose from one that is
    // merely scrolled out of sight.
    EXPECT_TRUE(failure->isVisibleTo(screen.detailView()));
    // The expected text goes through failureKey, the same mapping from a failure to its text that
    // a refused start uses, so the reason in the pane and the error of a start cannot drift apart
    // unnoticed.
    EXPECT_EQ(failure->text(), QString::fromStdString(l10n->text(AssistantChats::failureKey(AssistantChats::StartFailure::worksheetOnly))));
    EXPECT_FALSE(screen.detailView()->manageMenu()->findChild<QAction*>("assistantStart")->isEnabled());
    // The shortcut is sent to the pane itself. A disabled button is not enough here: the shortcut
    // is another way to the same start and has to respect the same condition.
    QTest::keyClick(screen.detailView(), Qt::Key_Return, Qt::ControlModifier);
    TestSupport::settle();
    EXPECT_NE(window->workspaceWindow()->workspace().destination().kind, Destination::Kind::chat) << "Ctrl+Return starts nothing while the start is off";
    EXPECT_EQ(screen.detailView()->findChild<QLabel*>("assistantFact:LESSONS.BUILDER.FORMAT")->text(), text("LESSONS.WORKSHEET.CHIP_ONLY"));
    grab(*window, "assistants-lesson-worksheet-only.png");

    screen.setTab(AssistantTab::assistants);
    // The pane names the tools that are on, in the order of their identifiers.
    screen.select("assistant:betoog-coach");
    ASSERT_NE(screen.detailView(), nullptr);
    const auto tools = screen.detailView()->findChildren<QWidget*>(QRegularExpression("^assistantDetailTool:"));
    QStringList toolNames;
    for (const auto* tool : tools) toolNames << tool->objectName();
    // The list is compared in full, so a tool that is switched off but listed would show up as an
    // extra entry. The identifiers sort generate_quiz before wikipedia_search.
    EXPECT_EQ(toolNames, (QStringList{"assistantDetailTool:generate_quiz", "assistantDetailTool:wikipedia_search"}));
    EXPECT_EQ(tools.front()->findChild<QLabel*>("assistantDetailRowText")->text(), text("SETTINGS.TOOLS.NAMES.generate_quiz"));
    TestSupport::settle();
    grab(*window, "assistants-tools.png");
    // The row is passed as a function that looks it up by its tag, so the helper gets the index at
    // the moment it asks and not one that was taken before the list had settled.
    ASSERT_TRUE(TestSupport::doubleClickRow(*screen.list(), [&] { return screen.rows().index(screen.rows().rowOf("assistant:betoog-coach")); }));
    // An error of the model ends the wait too. The assertion after it tells the two outcomes apart
    // and prints the error's text.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().destination().kind == Destination::Kind::chat || screen.model()->error(); }))
        << "neither a chat nor an error";
    ASSERT_EQ(window->workspaceWindow()->workspace().destination().kind, Destination::Kind::chat) << screen.model()->error().value_or("");
    const auto chatId = *window->workspaceWindow()->workspace().destination().value;
    // The chat is read straight from the tenant's database and not through the window, so it
    // proves what was stored and not what the screen holds in memory.
    const auto stored = backend().local->firestore("demoschool")->document("chats/" + chatId).get();
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_EQ(*stored->get("assistentId"), DesktopCore::AnyValue("betoog-coach"));
    EXPECT_EQ(*stored->get("assistantUsageScope"), DesktopCore::AnyValue("person"));
    ASSERT_NE(window->workspaceWindow()->chatScreen(), nullptr) << "the window shows the new chat";

    // The empty chat is headed by the item's introduction: name, description, first question, documents.
    auto* intro = window->workspaceWindow()->chatScreen()->findChild<AssistantChatIntro*>();
    ASSERT_NE(intro, nullptr);
    // The introduction is visible only if the host around it is as well, and the two may appear in
    // different turns of the event loop. Waiting for both keeps the checks on the labels from
    // coming too early.
    ASSERT_TRUE(spinUntil([&] { return intro->isVisible() && window->workspaceWindow()->chatScreen()->introHost()->isVisible(); }));
    EXPECT_EQ(intro->findChild<QLabel*>("assistantChatIntroTitle")->text(), "Betoogcoach");
    EXPECT_TRUE(intro->findChild<QLabel*>("assistantChatIntroSummary")->text().startsWith("Geeft feedback"));
    auto* suggestion = intro->findChild<QLabel*>("assistantChatIntroSuggestionText");
    ASSERT_NE(suggestion, nullptr);
    EXPECT_TRUE(suggestion->text().startsWith("Plak je betoog"));
    EXPECT_FALSE(suggestion->text().contains(QChar(0x2026))) << "the whole question, over as many lines as it needs";
    EXPECT_TRUE(suggestion->wordWrap());
    EXPECT_EQ(intro->findChild<QLabel*>("assistantChatIntroDocuments")->text(), text("ASSISTANTS.NUMBER_OF_DOCUMENTS") + ": 1");
    EXPECT_EQ(intro->findChild<QLabel*>("assistantChatIntroDocumentsSymbol")->property("symbol").toString(), "doc.on.doc");
    TestSupport::settle();
    const auto picture = grab(*window, "assistants-chat-intro.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(intro->mapTo(window.get(), QPoint()), intro->size())), 50);

    // Choosing the first question puts it in the composer, in place of what was there, without sending it.
    window->workspaceWindow()->composer()->model().setText("Iets anders");
    // The click goes to the suggestion's button as a mouse press and release. The composer already
    // holds another text, so the check below can tell replacing from appending: appended, the text
    // would still start with the old words.
    QTest::mouseClick(intro->suggestionButton(), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_TRUE(QString::fromStdString(window->workspaceWindow()->composer()->model().text()).startsWith("Plak je betoog"))
        << window->workspaceWindow()->composer()->model().text();
    // There may be no coordinator as long as no turn has been started. That case counts as not
    // busy, and the test on the pointer keeps it from being dereferenced.
    EXPECT_FALSE(window->workspaceWindow()->coordinator() && window->workspaceWindow()->coordinator()->isBusy(chatId)) << "nothing is sent";
    EXPECT_TRUE(window->workspaceWindow()->chatScreen()->store().messages().empty());
}

// A collection's header menu renames it through the name sheet, which refuses a taken name until
// the next keystroke, and deletes it after its own confirmation; the list's context menu is the
// item menu; a drag in the unassigned section stores the new order; a failure is an alert whose
// Close clears it.
TEST_F(AssistantsPage, CollectionsAreRenamedDeletedAndReorderedAndAnErrorIsAClosableAlert)
{
    auto& screen = openLibrary();
    // The id the demo seed gives the collection Schrijven. Headers are named after the id and not
    // after the title, so the header is found again after the collection has been renamed.
    const auto collectionID = std::string("5b0e8f3c-2a41-4d7e-9b6c-1f2e3d4c5b6a");
    auto* header = screen.list()->findChild<QWidget*>(QString::fromStdString("assistantCollectionHeader:" + collectionID));
    ASSERT_NE(header, nullptr) << "the collection's header is a row with its menu";
    auto* menu = header->findChild<QToolButton*>("assistantCollectionManage")->menu();
    EXPECT_EQ(header->findChild<QToolButton*>("assistantCollectionManage")->accessibleName(), text("COMMON.MANAGE"));
    // This second collection serves twice: its name is the one the rename below collides with, and
    // later, having no items, it shows the text for an empty collection.
    ASSERT_TRUE(screen.model()->createCollection("Rekenen", false, std::nullopt));
    TestSupport::settle();

    menu->findChild<QAction*>("assistantRenameCollection")->trigger();
    auto* sheet = qobject_cast<CollectionNameSheet*>(screen.sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), text("ASSISTANTS.COLLECTIONS.RENAME"));
    EXPECT_EQ(sheet->nameField()->text(), "Schrijven") << "the current name";
    // setText is used for the blanks and the long name because the field's rules have to hold for
    // a text that is set or pasted, not just for one typed letter by letter.
    sheet->nameField()->setText(" \t ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "blanks are no name";
    sheet->nameField()->setText(QString(61, QLatin1Char('x')));
    // 61 characters went in and 60 remain: the field cuts the text at its limit instead of
    // refusing it or reporting a conflict.
    EXPECT_EQ(sheet->nameField()->text().size(), 60);
    // Written in lower case on purpose. The taken name is Rekenen, so the conflict shows that
    // names are compared without regard to upper and lower case.
    sheet->nameField()->setText("rekenen");
    sheet->saveButton()->click();
    EXPECT_TRUE(sheet->isVisible()) << "a taken name keeps the sheet open";
    EXPECT_TRUE(sheet->conflict()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->conflict()->text(), text("ASSISTANTS.COLLECTIONS.NAME_EXISTS"));
    grab(*sheet, "assistants-collection-rename.png");
    // One more letter makes the text rekenens. The conflict goes away on the edit itself; whether
    // the new name is free is decided at the next press of Save.
    QTest::keyClicks(sheet->nameField(), "s");
    EXPECT_FALSE(sheet->conflict()->isVisibleTo(sheet)) << "the next keystroke hides the conflict";
    sheet->nameField()->setText("Schrijven en lezen");
    sheet->saveButton()->click();
    TestSupport::settle();
    // A free name closes the sheet, and the screen then no longer holds one. The new header in the
    // list below shows that the name reached the collection and not just the sheet.
    EXPECT_EQ(screen.sheet(), nullptr);
    EXPECT_TRUE(rows(screen).contains("# Schrijven en lezen")) << rows(screen).join("|").toStdString();

    // Deleting asks with the collection's name; its items become unassigned.
    header = screen.list()->findChild<QWidget*>(QString::fromStdString("assistantCollectionHeader:" + collectionID));
    // The renaming rebuilt the list, and the header with it. The header and its menu are therefore
    // fetched anew, and the pointers from before the rename are left alone.
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(screen.list()->findChildren<QWidget*>(QString::fromStdString("assistantCollectionHeader:" + collectionID)).size(), 1)
        << "a rebuilt list keeps one header per collection";
    header->findChild<QToolButton*>("assistantCollectionManage")->menu()->findChild<QAction*>("assistantDeleteCollection")->trigger();
    auto* confirmation = screen.confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle(), text("ASSISTANTS.COLLECTIONS.DELETE_TITLE"));
    // The expected text is made with the new name, so this also checks that the confirmation reads
    // the collection as it is now and not as it was when the list was first built.
    EXPECT_EQ(confirmation->text(), QString::fromStdString(l10n->text("ASSISTANTS.COLLECTIONS.DELETE_MESSAGE", {{"name", "Schrijven en lezen"}})));
    grab(*confirmation, "assistants-collection-delete.png");
    confirmation->findChild<QPushButton*>("confirm")->click();
    TestSupport::settle();
    EXPECT_FALSE(rows(screen).contains("# Schrijven en lezen"));
    // The assistant itself stays and merely has no collection any more. A collection id left
    // behind here would point to a collection that no longer exists.
    EXPECT_FALSE(screen.model()->collectionID(AssistantItem::Kind::assistant, "betoog-coach"));
    const auto afterDelete = rows(screen);
    ASSERT_TRUE(afterDelete.contains("# Rekenen")) << afterDelete.join("|").toStdString();
    // The text for an empty collection stands in a row without an item, which is why it carries
    // the same mark as a header in the list of rows. The row index is asserted to exist in the
    // line above.
    EXPECT_EQ(afterDelete[afterDelete.indexOf("# Rekenen") + 1], "# " + text("ASSISTANTS.COLLECTIONS.EMPTY")) << "an empty collection says so";
    EXPECT_TRUE(afterDelete.contains("# " + text("ASSISTANTS.COLLECTIONS.UNASSIGNED")));

    // A drag within the unassigned assistants stores their new order, the dragged one first.
    std::vector<std::string> unassigned;
    // The first and the last are row numbers of the list, headers included, while the vector
    // beside them holds record ids. Both start at -1, so the loop can recognise the first movable
    // row it meets.
    int first = -1;
    int last = -1;
    for (int row = 0; row < screen.rows().rowCount(); ++row)
        if (const auto& entry = screen.rows().rows()[static_cast<std::size_t>(row)]; entry.item && entry.movable) {
            // Headers have no item and drafts or other fixed rows are not movable, so the
            // condition leaves the rows a person could drag. The ids are collected in the order
            // shown, which makes the last of them the dragged one.
            unassigned.push_back(entry.item->recordID);
            if (first < 0) first = row;
            last = row;
        }
    // With fewer than two rows a move would change nothing, and the check on the first stored id
    // would pass without a move having happened.
    ASSERT_GE(unassigned.size(), 2u);
    QMimeData dragged;
    // A drag carries the item's id as plain text, with its kind. The list finds the row again from
    // this text, so the test needs no mouse and no drag started by the view.
    dragged.setText(QString::fromStdString(screen.rows().rows()[static_cast<std::size_t>(last)].item->id()));
    // Whether the drop is allowed is asked before it is made, as a view does while the pointer
    // hovers. Dropping at the row number of the first item means inserting in front of it.
    ASSERT_TRUE(screen.rows().canDropMimeData(&dragged, Qt::MoveAction, first, 0, {}));
    screen.rows().dropMimeData(&dragged, Qt::MoveAction, first, 0, {});
    // The order is kept in the account as a list of record ids. The key may be absent as long as
    // nothing was moved, so it is looked up before it is read; an absent key gives a null pointer,
    // which the next line reports.
    const auto* order = screen.model()->account().find("assistentVolgordeIds") != screen.model()->account().end()
                            ? screen.model()->account().at("assistentVolgordeIds").arrayValue()
                            : nullptr;
    ASSERT_NE(order, nullptr);
    // The stored ids come without their kind, unlike the text of the drag. Of three unassigned
    // assistants A, B and C the test drags C in front of A, so the stored order begins with C.
    EXPECT_EQ(*order->front().stringValue(), unassigned.back());
    QMimeData header2;
    // A well-formed id of which the list has no row. It has to be refused already when hovering,
    // so that a drag from elsewhere cannot write an unknown id into the stored order.
    header2.setText("assistant:nederlands-1a-not-listed");
    EXPECT_FALSE(screen.rows().canDropMimeData(&header2, Qt::MoveAction, first, 0, {})) << "only listed rows move";

    // The row's context menu is the item menu.
    const int row = screen.rows().rowOf("assistant:betoog-coach");
    ASSERT_GE(row, 0);
    // The rectangle of a row is measured in the visible part of the list, so the row is scrolled
    // into view first. Otherwise the centre of its rectangle could lie outside the list.
    screen.list()->scrollTo(screen.rows().index(row));
    TestSupport::settle();
    // The signal is sent by hand in place of a right-click. Its point is given in the coordinates
    // of the list's viewport, which are those that visualRect uses, and the screen finds the item
    // from the point.
    Q_EMIT screen.list()->customContextMenuRequested(screen.list()->visualRect(screen.rows().index(row)).center());
    ASSERT_NE(screen.contextMenu(), nullptr);
    EXPECT_EQ(screen.contextMenu()->findChild<QAction*>("assistantStart")->text(), text("ASSISTANTS.CHAT"));
    // The menu is closed before the test goes on, so that it does not take the key presses and
    // clicks meant for the alert that follows.
    screen.contextMenu()->close();
    TestSupport::settle();

    // The model's error is an alert; Close clears it, and the same text raises it again.
    screen.model()->setError("Mislukt");
    TestSupport::settle();
    ASSERT_NE(screen.errorAlert(), nullptr);
    EXPECT_EQ(screen.errorAlert()->windowTitle(), text("DOCUMENTATIE.ERROR_OCCURRED"));
    EXPECT_EQ(screen.errorAlert()->text(), "Mislukt");
    ASSERT_EQ(screen.errorAlert()->buttons().size(), 1);
    EXPECT_EQ(screen.errorAlert()->buttons().front()->text(), text("COMMON.CLOSE"));
    grab(*screen.errorAlert(), "assistants-error-alert.png");
    screen.errorAlert()->buttons().front()->click();
    TestSupport::settle();
    EXPECT_FALSE(screen.model()->error());
    // The text is the same as before, but the error was cleared in between, so setting it is a
    // change again. An alert that compared with the last text it showed would stay away here.
    screen.model()->setError("Mislukt");
    TestSupport::settle();
    ASSERT_NE(screen.errorAlert(), nullptr);
    // A message box with a single button treats Escape as that button. The error therefore has to
    // be cleared on either way of closing, or the model would keep it and a repetition would go
    // unseen.
    QTest::keyClick(screen.errorAlert(), Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_FALSE(screen.model()->error()) << "Escape clears it as well";
}

// Each kind asks before deletion with its own title and message, naming the item where it should.
TEST_F(AssistantsPage, EachKindAsksBeforeDeletionInItsOwnWords)
{
    // The first part asks the screen for the wording alone and opens nothing; the second opens a
    // real confirmation and turns it down.
    auto& screen = openLibrary();
    // The record consists of a name and nothing else. The wording is made from the kind and these
    // fields, so no stored item is needed for it.
    const AssistantItem::Map named{{"naam", DesktopCore::AnyValue("Plan")}};
    struct Case {
        AssistantItem::Kind kind;
        std::string title;
        std::string message;
    };
    // The placeholder for the name is called name in two of the texts and naam in the workflow's.
    // Each text has to be filled under its own placeholder, or the name would be lost from the
    // sentence.
    const Case cases[] = {
        {AssistantItem::Kind::assistant, l10n->text("ASSISTANTS.DELETE_CONFIRMATION.TITLE"), l10n->text("ASSISTANTS.DELETE_CONFIRMATION.MESSAGE")},
        {AssistantItem::Kind::role, l10n->text("DASHBOARD.LINKS.ROLE_DELETE_TITLE"), l10n->text("DASHBOARD.LINKS.ROLE_DELETE_MESSAGE", {{"name", "Plan"}})},
        {AssistantItem::Kind::lesson, l10n->text("ASSISTANTS.DELETE_CONFIRMATION.TITLE"),
         l10n->text("NATIVE.ASSISTANTS.DELETE_LESSON_MESSAGE", {{"name", "Plan"}})},
        {AssistantItem::Kind::workflow, l10n->text("SHARED.WORKFLOW.DELETE_TITLE"), l10n->text("SHARED.WORKFLOW.DELETE_MESSAGE", {{"naam", "Plan"}})},
    };
    for (const auto& c : cases) {
        const auto title = screen.deleteTitle(c.kind);
        const auto message = screen.deleteMessage(c.kind, "x", named);
        EXPECT_EQ(title, c.title) << AssistantItem::rawValue(c.kind);
        EXPECT_EQ(message, c.message) << AssistantItem::rawValue(c.kind);
        // The assistant's message is the one that does not name the item. For the other kinds the
        // name is looked for separately, since comparing with the expected text alone would not
        // show a placeholder that was filled on neither side.
        if (c.kind != AssistantItem::Kind::assistant) {
            EXPECT_NE(message.find("Plan"), std::string::npos) << AssistantItem::rawValue(c.kind);
        }
    }
    // Cancel deletes nothing.
    screen.select("assistant:nederlands-1a");
    screen.detailView()->manageMenu()->findChild<QAction*>("assistantDelete")->trigger();
    ASSERT_NE(screen.confirmation(), nullptr);
    EXPECT_EQ(screen.confirmation()->windowTitle(), text("ASSISTANTS.DELETE_CONFIRMATION.TITLE"));
    // Rejecting is what both Cancel and Escape come down to. The row and the open pane are checked
    // afterwards, since a deletion would have taken both away.
    screen.confirmation()->reject();
    TestSupport::settle();
    EXPECT_NE(screen.detailView(), nullptr);
    EXPECT_TRUE(rows(screen).contains("Nederlands 1A: leesmaatje"));
}

// The window with its runtime host, so that its chats run.
class AssistantsChatPage : public AssistantsPage {
protected:
    // Set in the constructor because a fixture is constructed before its SetUp and before the body
    // of the test, so the setting is in place when the window is made.
    AssistantsChatPage() { settings.runtime = Runtime::fakeOllama; }
};

// The chat is started, the knowledge of its item thrown away, the chat opened again and a prompt
// sent before that item can have been read. What is checked is the first stored message: it has to
// carry the item's document.
TEST_F(AssistantsChatPage, AfterARestartAPromptSentAtOnceWaitsForTheItemAndListsItsDocumentsFirst)
{
    // The reply is a single line that is marked as done, so the turn ends with it. What it says
    // does not matter to this test.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream({R"({"message":{"role":"assistant","content":"Goed."},"done":true})"});
    });
    auto& screen = openLibrary();
    // Two layers: the optional is empty until the callback has run, and the expected inside holds
    // either the chat's id or the failure. The id therefore takes two dereferences below, one for
    // each layer.
    std::optional<std::expected<std::string, AssistantChats::Failure>> started;
    // The library's own start is not used, so nothing takes the window to the chat by itself. The
    // callback writes into a local variable, which is why the test waits for it before going on.
    AssistantChats::startChat(*screen.model()->itemForTag("assistant:betoog-coach"), window->workspaceWindow()->workspace(), workspaceServices().databases,
                              [&](auto result) { started = result; });
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started) << friendlyErrorMessage(started->error(), L10n::shared());
    const auto chatId = **started;

    // A restart: nothing is known of the chat's item until it is read again.
    AssistantChatContext::clear();
    // Leaving for the library and coming back makes the window open the chat anew while the item
    // is unknown, as after a start of the program. Going straight to the chat's destination would
    // not rebuild anything if it were shown already.
    window->workspaceWindow()->workspace().setDestination({Destination::Kind::assistants, {}});
    QApplication::processEvents();
    window->workspaceWindow()->workspace().setDestination(Destination::chat(chatId));
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->chatScreen() != nullptr; }));
    auto* editor = window->workspaceWindow()->composer()->view().editor();
    editor->setFocus();
    // Typed and sent as soon as the chat screen exists, without waiting for the item. This is the
    // point of the test, so no settling belongs between the screen's appearance and the Return
    // key.
    QTest::keyClicks(editor, "Hier is mijn betoog.");
    QTest::keyClick(editor, Qt::Key_Return);
    // Checked without a wait: the composer empties as the prompt is handed over, although the turn
    // itself is still held back until the item has been read.
    EXPECT_TRUE(editor->toPlainText().isEmpty()) << "the composer gave the prompt up";
    ASSERT_TRUE(spinUntil([&] { return !window->workspaceWindow()->chatScreen()->store().messages().empty(); }))
        << (window->workspaceWindow()->coordinator() ? window->workspaceWindow()->coordinator()->lastError().value_or("") : "no coordinator");
    // The message as the store of the chat screen holds it. Its file names are the evidence: a
    // turn that had not waited would have been stored with the prompt and without the document.
    const auto& sent = window->workspaceWindow()->chatScreen()->store().messages().front();
    EXPECT_EQ(sent.prompt, "Hier is mijn betoog.");
    ASSERT_FALSE(sent.fileNames().empty()) << "the turn waited for the item";
    // The item's document comes first among the files of the message. The file name belongs to the
    // seeded assistant, so nothing has to be attached in the test.
    EXPECT_EQ(sent.fileNames().front(), "Beoordelingsmodel betoog.pdf");
}

// A workflow started from the library runs its turns in korvane-backend's runner: the model's
// summary, the approval card, and after "yes" the end card; Arabic mirrors the card.
TEST_F(AssistantsChatPage, AStartedWorkflowRunsToItsApprovalCardAndOnToItsEnd)
{
    // The text of this reply is looked for again in the first message, which shows that the
    // workflow's answer came from the model step and was not composed on the way.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream(
            {R"({"message":{"role":"assistant","content":"De tekst gaat over de zee."},"done":true})"});
    });
    // The teacher answered the prompt-cache question before, so the workflow's OpenAI model runs at once.
    ASSERT_TRUE(ComposerTesting::approvePromptCache(*backend().local, session->context()->uid));
    auto& screen = openLibrary();
    screen.setTab(AssistantTab::workflows);
    std::optional<std::expected<std::string, AssistantChats::Failure>> started;
    // The callback reports the id of the new chat and the test goes there itself, two lines
    // further on. For a workflow started this way the first prompt still has to be typed; starting
    // alone runs no step.
    AssistantChats::startChat(*screen.model()->itemForTag("workflow:wf-leesopdracht-1a"), window->workspaceWindow()->workspace(),
                              workspaceServices().databases, [&](auto result) { started = result; });
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started) << friendlyErrorMessage(started->error(), L10n::shared());
    window->workspaceWindow()->workspace().setDestination(Destination::chat(**started));
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->chatScreen() != nullptr; }));
    auto* editor = window->workspaceWindow()->composer()->view().editor();
    editor->setFocus();
    QTest::keyClicks(editor, "Vat de tekst samen.");
    QTest::keyClick(editor, Qt::Key_Return);

    // More than one message may have a card of the same name, and cards may exist hidden. The
    // first visible one is returned, or null when none is shown, which the test also uses to see
    // that a card has gone.
    const auto card = [&](const char* name) {
        const auto found = window->workspaceWindow()->chatScreen()->findChildren<QWidget*>(name);
        for (auto* widget : found)
            if (widget->isVisible()) return widget;
        return static_cast<QWidget*>(nullptr);
    };
    // Text for a failing wait: the last error of the coordinator and, for each message, its
    // status, its answer and its number of steps. It tells whether the run failed, stalled or
    // never began.
    const auto state = [&] {
        std::string out = window->workspaceWindow()->coordinator() ? window->workspaceWindow()->coordinator()->lastError().value_or("") : "no coordinator";
        for (const auto& m : window->workspaceWindow()->chatScreen()->store().messages())
            out += " | " + m.status + ": " + m.response + " (" + std::to_string(m.workflowSteps().size()) + " steps)";
        return out;
    };
    // The streamed text is evaluated only if the assertion fails, so the state is collected at the
    // end of an unsuccessful wait and costs nothing otherwise.
    ASSERT_TRUE(spinUntil([&] { return card("workflowApprovalCard") != nullptr; })) << state();
    const auto& first = window->workspaceWindow()->chatScreen()->store().messages().front();
    EXPECT_EQ(first.response, "De tekst gaat over de zee.") << "the answer is the model's";
    // Counted while the run waits for its approval, so three steps are on the message before the
    // answer has been given.
    ASSERT_EQ(first.workflowSteps().size(), 3u);
    auto* yes = card("workflowApprovalCard")->findChild<QPushButton*>("workflow-yes");
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(yes->text(), text("SHARED.WORKFLOW.APPROVAL_YES"));
    TestSupport::settle();
    grab(*window, "workflow-chat-approval.png");

    yes->click();
    ASSERT_TRUE(spinUntil([&] { return card("workflowEndCard") != nullptr; })) << state();
    // The end card and the approval card are never to be visible together: an approval that stayed
    // on the screen could be answered a second time.
    EXPECT_EQ(card("workflowApprovalCard"), nullptr) << "the answered approval asks no more";
    TestSupport::settle();
    grab(*window, "workflow-chat-end.png");

    language->choose("ar");
    TestSupport::settle();
    // The card is looked up again, because the change of language may have rebuilt the messages.
    // The layout direction is read from the card found now.
    auto* end = card("workflowEndCard");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->layoutDirection(), Qt::RightToLeft);
    grab(*window, "workflow-chat-end-ar.png");
}

// An automation-service run started with its intake's answers: its chat shows the run view in place
// of the timeline, waiting for approval with the offered choices; the answer runs it to completion
// with its result file, which opens in the application's preview; Arabic mirrors the view.
TEST_F(AssistantsChatPage, AnAutomationRunShowsItsRunViewThroughApprovalToItsOutput)
{
    // This sentence is the run's answer and becomes the content of its result file. The preview
    // near the middle of the test is recognised by its beginning.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream(
            {R"({"message":{"role":"assistant","content":"De opbouw is helder; de conclusie mag scherper."},"done":true})"});
    });
    // The window is opened without the library, since the run is started by a call to the backend
    // and the test is about the chat that results.
    auto& shown = openWindow();
    const auto uid = session->context()->uid;
    // The record of the file the form refers to. It is owned by the signed-in user and has to
    // exist before the start, because the payload names it by its id.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("bestanden/verslag-ann").set(
        {{"ownerUid", uid}, {"naam", "verslag.pdf"}, {"file", "verslag.pdf"}, {"storagePath", "x/"}}));
    // The same kind of request the intake sheet makes. The answers go under formData by question
    // name; a file is listed apart, as the id of its record together with the name of the question
    // it belongs to.
    const auto payload = DesktopCore::AnyValue::map(
        {{"action", "start"}, {"workflowId", "wf-verslag-intake"}, {"locale", "demoschool"}, {"nativeRequestId", "req-window"},
         {"formData", DesktopCore::AnyValue::map({{"onderwerp", "Slinger"}, {"niveau", "vwo"}})},
         {"files", DesktopCore::AnyValue::array({DesktopCore::AnyValue::map({{"id", "verslag-ann"}, {"field", "verslag"}})})}});
    const auto started = BackendCallable(workspaceServices().functions, "triggerCustomN8nWorkflow", 60.0).call(payload);
    ASSERT_TRUE(started.has_value()) << started.error().description();
    // The index gives a pointer to the field and stringValue a pointer to its text, so the id is
    // copied out here. It serves as the destination and as the document path for the rest of the
    // test.
    const auto chatId = *(*started)["chatId"]->stringValue();

    shown.workspace().setDestination(Destination::chat(chatId));
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() && shown.chatScreen()->findChild<N8nRunView*>(); }));
    // The view as the window shows it now: a rebuilt chat screen brings a new one.
    const auto current = [&] { return shown.chatScreen() ? shown.chatScreen()->findChild<N8nRunView*>() : nullptr; };
    // A QPointer becomes null when the view is destroyed with a rebuilt chat screen, so an
    // outdated view is noticed as missing instead of being read.
    QPointer<N8nRunView> view = current();
    // Every call refreshes view as well as searching in it. Lines that use view directly depend on
    // this: they come after a call of visible or current, and a new step that uses view should do
    // the same.
    const auto visible = [&](const QString& name) {
        view = current();
        if (!view) return static_cast<QWidget*>(nullptr);
        for (auto* widget : view->findChildren<QWidget*>(name))
            if (widget->isVisible()) return widget;
        return static_cast<QWidget*>(nullptr);
    };
    // The call of visible is made for its side effect too, as it brings view up to date. The text
    // then gives the run's status and error, and for each message its label and its number of
    // choices.
    const auto state = [&] {
        if (!visible("n8nRunHeader") && !view) return std::string("no run view");
        const auto& run = view->model().run();
        std::string out = run ? run->status + " " + run->error : std::string("no run");
        out += " messages " + std::to_string(view->model().messages().size()) + (view->model().loaded() ? " loaded" : "");
        for (const auto& m : view->model().messages()) out += " | " + m.label + " " + std::to_string(m.n8nChoices().size());
        return out;
    };
    // The service gets as far as the approval by itself after the start. Nothing has to be pressed
    // before the card appears, so a failed run shows up here, with its state printed.
    ASSERT_TRUE(spinUntil([&] { return visible("n8nRunApproval") != nullptr; })) << state();
    EXPECT_FALSE(shown.chatScreen()->findChild<ChatTimelineView*>()->isVisible()) << "the run view replaces the timeline";
    EXPECT_EQ(static_cast<QLabel*>(visible("n8nRunHeadline"))->text(), text("ADMIN.SCHOOL_DOCUMENT.APPROVAL_REQUIRED"));
    auto* approve = qobject_cast<QPushButton*>(visible("n8nRunChoice:approve"));
    ASSERT_NE(approve, nullptr);
    EXPECT_EQ(approve->text(), "Goedkeuren");
    TestSupport::settle();
    grab(shown, "n8n-run-approval.png");

    auto* field = qobject_cast<QPlainTextEdit*>(visible("n8nRunDraft"));
    ASSERT_NE(field, nullptr);
    // The field is given the focus explicitly, because the checks after the next change compare
    // both the focus and the field's identity with this moment.
    field->setFocus();
    QTest::keyClicks(field, "Verstuur");
    // A change of the chat that leaves the approval as it was keeps the field, its text and its focus.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("chats/" + chatId).set({{"titel", "Verslag met intake"}}, true));
    // The write before it sets one field and merges it into the document, so the run in the same
    // document is untouched. The wait is for the store of the chat screen, which proves that the
    // change reached the window before the field is examined.
    ASSERT_TRUE(spinUntil([&] {
        const auto& chat = shown.chatScreen()->store().chat();
        const auto found = chat.find("titel");
        return found != chat.end() && found->second.stringValue() && *found->second.stringValue() == "Verslag met intake";
    }));
    TestSupport::settle();
    // The pointer is compared, not just the text. A rebuilt field with the same text would lose
    // the cursor and the focus in the middle of typing.
    EXPECT_EQ(visible("n8nRunDraft"), field) << "the same field";
    EXPECT_EQ(shown.focusWidget(), field) << "still where the user types";
    EXPECT_EQ(field->toPlainText(), "Verstuur");
    // Typed on without setting the focus again. The model's draft then reads Verstuur maar, both
    // parts in order, which would not be so if the change of title had reset the draft or moved
    // the cursor.
    QTest::keyClicks(field, " maar");
    EXPECT_EQ(view->model().draft(), "Verstuur maar");
    // Found again: a snapshot that arrives while the window settles rebuilds the choices.
    approve = qobject_cast<QPushButton*>(visible("n8nRunChoice:approve"));
    ASSERT_NE(approve, nullptr);
    approve->click();
    // The output list and the completed status can arrive in different updates, so both are waited
    // for. The headline and the vanished approval are checked after that.
    ASSERT_TRUE(spinUntil([&] { return visible("n8nRunOutputs") != nullptr && view->model().run() && view->model().run()->status == "completed"; }))
        << state();
    EXPECT_EQ(static_cast<QLabel*>(visible("n8nRunHeadline"))->text(), text("ADMIN.SCHOOL_DOCUMENT.COMPLETED"));
    EXPECT_EQ(visible("n8nRunApproval"), nullptr);
    EXPECT_EQ(view->model().draft(), "") << "the sent reply leaves the field";
    ASSERT_EQ(view->findChildren<QPushButton*>(QRegularExpression("^n8nRunOutput:")).size(), 1);
    TestSupport::settle();
    grab(shown, "n8n-run-completed.png");
    // The completed run's green mark follows the appearance switched while the run stays open.
    for (const char* scheme : {"dark", "light"}) {
        SystemColourScheme::shared().follow(scheme);
        // The grab is given a short time of its own for the new appearance to be painted. The
        // symbol is looked up after it, in the view as it is then.
        grab(shown, std::string("n8n-run-completed-") + scheme + ".png", std::chrono::milliseconds(50));
        auto* mark = qobject_cast<QLabel*>(visible("n8nRunSymbol"));
        ASSERT_NE(mark, nullptr);
        // The colour is compared with the success tone of the application's palette as it is after
        // the switch. A mark that had kept its old picture would still have the tone of the
        // previous appearance and fail in the second round.
        EXPECT_EQ(TestSupport::symbolInk(mark->pixmap()).rgb(), Appearance::tone(Appearance::Tone::success, QApplication::palette()).rgb())
            << "after " << scheme;
    }

    view = current();
    ASSERT_TRUE(view);
    const auto outputs = view->findChildren<QPushButton*>(QRegularExpression("^n8nRunOutput:"));
    ASSERT_EQ(outputs.size(), 1);
    outputs.front()->click();
    // Either outcome ends the wait: an error text, or a path that the preview was opened with. The
    // next line then separates them.
    ASSERT_TRUE(spinUntil([&] { return visible("n8nRunError") || (view && !view->previewedPath().isEmpty()); }));
    // The streamed part dereferences the error label, which is null when the check passes. That is
    // possible because gtest evaluates the message only on a failure, when the label exists.
    ASSERT_EQ(visible("n8nRunError"), nullptr) << visible("n8nRunError")->findChild<QLabel*>("text")->text().toStdString();
    // The file is opened from the path that the preview was given, so what is compared is what the
    // person sees and not another copy fetched for the test.
    QFile result(view->previewedPath());
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_TRUE(result.readAll().startsWith("De opbouw is helder")) << "the preview shows the run's answer";
    auto* preview = view->findChild<QDialog*>("n8nRunPreview");
    ASSERT_NE(preview, nullptr);
    preview->close();

    // An output the file service cannot resolve says so in its words: no such record, or a record
    // that names the user as its owner but was made by someone else (the same stored file).
    const auto producedID = outputs.front()->objectName().section(QLatin1Char(':'), 1).toStdString();
    // The name of an output button ends in the id of its file record, after the colon. The record
    // is read here so that the copy made below is complete and differs in its maker alone.
    auto produced = backend().local->firestore("demoschool")->document("bestanden/" + producedID).get();
    ASSERT_TRUE(produced && produced->exists());
    auto foreign = produced->data();
    // The nested map is copied, changed and put back, since the record holds it as a value. The
    // owner named at the top of the record stays the user, so the refusal has to come from the
    // maker in the nested map.
    auto meta = *foreign.at("_fl_meta_").mapValue();
    meta.insert_or_assign("createdBy", DesktopCore::AnyValue("iemand-anders"));
    foreign.insert_or_assign("_fl_meta_", DesktopCore::AnyValue(meta));
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("bestanden/van-een-ander").set(foreign));
    for (const char* unresolved : {"bestaat-niet", "van-een-ander"}) {
        SCOPED_TRACE(unresolved);
        // The run's output is pointed at the record under test by a merging write. The run stays
        // completed and the list of files is replaced by one entry with the given id.
        ASSERT_TRUE(backend().local->firestore("demoschool")->document("chats/" + chatId).set(
            {{"n8nRun", DesktopCore::AnyValue::map({{"workflowId", "wf-verslag-intake"}, {"status", "completed"},
                                                    {"output", DesktopCore::AnyValue::map({{"files", DesktopCore::AnyValue::array({
                                                        DesktopCore::AnyValue::map({{"id", unresolved}, {"name", "weg.md"}})})}})}})}},
            true));
        const auto button = QStringLiteral("n8nRunOutput:") + QString::fromLatin1(unresolved);
        // The view is refreshed inside the wait, and the button is searched by the new id, so the
        // click below cannot hit the button of the previous output.
        ASSERT_TRUE(spinUntil([&] {
            view = current();
            return view && view->findChild<QPushButton*>(button) != nullptr;
        }));
        view->findChild<QPushButton*>(button)->click();
        // A preview would end the wait too. The assertion after it would then fail at once, with
        // the reason that something was previewed, instead of waiting for an error that is not
        // coming.
        ASSERT_TRUE(spinUntil([&] { return visible("n8nRunError") != nullptr || view->findChild<QDialog*>("n8nRunPreview"); }));
        ASSERT_NE(visible("n8nRunError"), nullptr) << "nothing is previewed";
        auto* said = visible("n8nRunError")->findChild<QLabel*>("text");
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->text(), text("FILE.UNAVAILABLE"));
        TestSupport::settle();
        grab(shown, "n8n-run-output-unresolved.png");
    }

    // A run whose start never got through offers to start it again.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("chats/" + chatId).set(
        {{"n8nRun", DesktopCore::AnyValue::map({{"workflowId", "wf-verslag-intake"}, {"status", "running"},
                                                {"dispatchState", "prepared"}, {"currentStep", "verslag_beoordelen"}})}},
        true));
    // The run is marked as running while its dispatch state is still prepared, meaning that the
    // start was written down but not sent. That combination is what brings the offer to recover.
    ASSERT_TRUE(spinUntil([&] { return visible("n8nRunRecover") != nullptr; }));
    EXPECT_NE(visible("n8nRunProgress"), nullptr) << "a running run shows progress";
    // The step's technical name verslag_beoordelen is shown as words: the underscore becomes a
    // space and the first letter a capital.
    EXPECT_EQ(static_cast<QLabel*>(visible("n8nRunStep"))->text(), "Verslag beoordelen");
    TestSupport::settle();
    grab(shown, "n8n-run-running.png");

    language->choose("ar");
    // The language is changed first and the run completed after it, so the finished state is drawn
    // by a view that is already mirrored.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("chats/" + chatId).set(
        {{"n8nRun", DesktopCore::AnyValue::map({{"workflowId", "wf-verslag-intake"}, {"status", "completed"},
                                                {"output", DesktopCore::AnyValue::map({{"answer", "x"}})}})}},
        true));
    // The language change may rebuild the chat screen and its view.
    ASSERT_TRUE(spinUntil([&] { return visible("n8nRunDetailsToggle") != nullptr && visible("n8nRunSymbol") != nullptr; }));
    TestSupport::settle();
    EXPECT_EQ(view->layoutDirection(), Qt::RightToLeft);
    // Both positions are translated to the window before they are compared. In a mirrored layout
    // the leading side is the right, so the symbol has to have the greater x.
    EXPECT_GT(visible("n8nRunSymbol")->mapTo(&shown, QPoint()).x(), visible("n8nRunHeadline")->mapTo(&shown, QPoint()).x())
        << "the status symbol leads on the right";
    grab(shown, "n8n-run-completed-ar.png");
}

// The run's states and its steps by their symbols, never by characters of a font.
TEST(N8nRunSymbols, EachStatusAndStepHasItsSymbol)
{
    // Several states share a picture on purpose: failed and rejected both show the stop sign, and
    // started, starting, running and resuming the clock.
    const std::pair<const char*, const char*> statuses[] = {
        {"completed", "checkmark.circle.fill"}, {"failed", "xmark.octagon.fill"}, {"rejected", "xmark.octagon.fill"},
        {"waiting_for_approval", "hand.raised.fill"}, {"unknown", "questionmark.circle"}, {"started", "clock"},
        {"starting", "clock"}, {"running", "clock"}, {"resuming", "clock"},
    };
    for (const auto& [status, symbol] : statuses) {
        EXPECT_EQ(N8nRunView::statusSymbol(status), symbol) << status;
        // Having a name is not enough. The symbol must also be known to the icon theme's table, or
        // the label would stay empty although the name is right.
        EXPECT_FALSE(symbolThemeName(symbol).empty()) << symbol << " has a picture";
    }
    // One message is changed step by step and keeps its earlier values. With neither a resume id
    // nor an error it counts as done.
    ChatMessage step;
    EXPECT_EQ(N8nRunView::messageSymbol(step), "checkmark.circle");
    step.editN8nResumeID() = "run";
    EXPECT_EQ(N8nRunView::messageSymbol(step), "hand.raised");
    // The resume id set above is still there, so this case has both marks. The error is the one
    // that has to show, since a failed step can no longer be approved.
    step.status = "error";
    EXPECT_EQ(N8nRunView::messageSymbol(step), "exclamationmark.circle") << "an error wins";
    const QPalette palette;
    EXPECT_NE(N8nRunView::statusTint("completed", palette), N8nRunView::statusTint("failed", palette));
    // A run in progress is drawn in the quiet colour of placeholder text, which leaves the
    // striking tones to the states that have ended.
    EXPECT_EQ(N8nRunView::statusTint("running", palette), palette.color(QPalette::PlaceholderText));
}

// Starting the automation-service workflow from the library opens its intake sheet over the window:
// the described form's fields, Start off until the answers and the named file are there; Start
// opens the run's chat with its run view. The start step's designer refuses bad JSON; Arabic mirrors both.
TEST_F(AssistantsChatPage, AnAutomationWorkflowStartsFromItsIntakeSheet)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream({R"({"message":{"role":"assistant","content":"Helder verslag."},"done":true})"});
    });
    auto& screen = openLibrary();
    const auto uid = session->context()->uid;
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("bestanden/verslag-intake").set(
        {{"ownerUid", uid}, {"naam", "verslag.pdf"}, {"file", "verslag.pdf"}, {"storagePath", "tenantDocs/demoschool/userDocs/" + uid + "/"},
         {"_fl_meta_", DesktopCore::AnyValue::map({{"createdBy", uid}, {"locale", "demoschool"}})}}));
    const auto item = screen.model()->itemForTag("workflow:wf-verslag-intake");
    ASSERT_TRUE(item.has_value());
    screen.start(*item);
    // Declared outside the wait so that it holds the sheet found last, both for the lines below
    // and for the failure text. It is null as long as no sheet has opened.
    N8nIntakeSheet* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The sheet is searched under the window and not asked from the screen. It counts as ready
        // when it is visible, has stopped loading and has a survey; before that its fields do not
        // exist.
        sheet = window->findChild<N8nIntakeSheet*>();
        return sheet && sheet->isVisible() && !sheet->model().loading() && sheet->model().survey();
    })) << (sheet && sheet->model().error() ? *sheet->model().error() : std::string("no sheet"));
    const auto& fields = sheet->model().survey()->fields;
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.name + ":" + field.type);
    // Name and type are joined with a colon, so one comparison covers the number of fields, their
    // order and their types.
    EXPECT_EQ(names, (std::vector<std::string>{"onderwerp:text", "niveau:dropdown", "aandachtspunten:ranking", "verslag:file"}));
    EXPECT_TRUE(sheet->fields()->isVisible());

    // The ranking as a person builds it: two choices added at the end, the second moved to the top.
    const auto press = [&](const QString& label) {
        // The buttons are searched anew for each press, because an answer changes the form. The
        // function returns straight after the click, since the list it was walking through may by
        // then hold buttons that are gone.
        for (auto* button : sheet->fields()->findChildren<QPushButton*>())
            if (button->text() == label && button->isVisible()) {
                button->click();
                TestSupport::settle();
                return true;
            }
        return false;
    };
    // The answer as JSON text, or an empty text while there is none. Comparing the text shows the
    // order of the choices as well as their values.
    const auto ranking = [&] {
        const auto& values = sheet->model().values();
        const auto found = values.find("aandachtspunten");
        return found == values.end() ? std::string() : DesktopCore::JSONValue::fromAny(found->second).jsonString();
    };
    ASSERT_TRUE(press(QStringLiteral("Inhoud")));
    // The buttons are found by their labels and the answer holds the values: Inhoud is stored as
    // inhoud, and Taalgebruik, added next, as taal.
    ASSERT_TRUE(spinUntil([&] { return ranking() == R"(["inhoud"])"; })) << ranking();
    ASSERT_TRUE(press(QStringLiteral("Taalgebruik")));
    ASSERT_TRUE(spinUntil([&] { return ranking() == R"(["inhoud","taal"])"; })) << ranking();
    // Here the function is expected to find nothing. A chosen entry has left the choices and
    // exists now as a row of the ranking.
    EXPECT_FALSE(press(QStringLiteral("Inhoud"))) << "a ranked choice is not offered again";
    // Collected after both entries were added. The buttons are recognised by their accessible
    // name, as they show a symbol and no text.
    std::vector<QToolButton*> ups;
    for (auto* tool : sheet->fields()->findChildren<QToolButton*>())
        if (tool->accessibleName() == text("COMMON.MOVE_UP") && tool->isVisible()) ups.push_back(tool);
    ASSERT_EQ(ups.size(), 2u);
    // Two rows give two buttons, and just one of them is enabled: the one of the second row.
    // Pressing it swaps the rows, so the order becomes taal, inhoud.
    EXPECT_EQ(std::ranges::count_if(ups, [](QToolButton* up) { return up->isEnabled(); }), 1) << "the first row moves no higher";
    (*std::ranges::find_if(ups, [](QToolButton* up) { return up->isEnabled(); }))->click();
    ASSERT_TRUE(spinUntil([&] { return ranking() == R"(["taal","inhoud"])"; })) << ranking();
    TestSupport::settle();
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*sheet->fields(), QStringLiteral("1. Taalgebruik")), nullptr);
    grab(*sheet, "n8n-intake-ranking.png");
    // The file field has its import button, and the sheet its own one under all the fields.
    auto* sheetImport = sheet->findChild<AdminFileImportButton*>(QStringLiteral("n8nIntakeImport"));
    // Found by name among the whole sheet, then shown to lie outside the fields. The other import
    // button, inside the fields, belongs to the file question.
    ASSERT_NE(sheetImport, nullptr);
    EXPECT_TRUE(sheetImport->isVisible());
    EXPECT_EQ(sheet->fields()->findChildren<AdminFileImportButton*>().size(), 1);
    EXPECT_FALSE(sheet->fields()->isAncestorOf(sheetImport));
    // The top of the sheet's button is compared with the bottom edge of the fields, both in the
    // coordinates of the sheet, so the button stands below the last question and not over it.
    EXPECT_GE(sheetImport->mapTo(sheet, QPoint(0, 0)).y(), sheet->fields()->mapTo(sheet, QPoint(0, sheet->fields()->height())).y());
    EXPECT_FALSE(sheet->startButton()->isEnabled()) << "the required answers are missing";
    TestSupport::settle();
    grab(*sheet, "n8n-intake.png");

    // The answers and the stored file as the form gives them; Start sends them and opens the run's chat.
    QTemporaryDir folder;
    const auto picked = folder.filePath("verslag.pdf");
    {
        // The file lives in a block of its own. The end of the block closes it, which writes out
        // what was still buffered, before the sheet is asked to read it.
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 verslag");
    }
    sheet->model().files()->importFiles({picked.toStdString()});
    // Importing runs on after the call has returned. The file counts as there once it is among the
    // selected ones, and an error of the import is printed if it does not get that far.
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().files()->selected().empty(); }))
        << sheet->model().files()->error().value_or("no attachment");
    // The answer to the file question refers to the attachment by its name. The attachment
    // therefore has to be selected before, or the name would belong to nothing.
    sheet->model().setValues({{"onderwerp", DesktopCore::AnyValue("Slinger")}, {"niveau", DesktopCore::AnyValue("vwo")},
                              {"verslag", DesktopCore::AnyValue::array({DesktopCore::AnyValue::map({{"name", "verslag.pdf"}})})}});
    ASSERT_TRUE(spinUntil([&] { return sheet->startButton()->isEnabled(); })) << (sheet->model().error().value_or("not valid"));
    // Read now, because the sheet closes after a successful start and takes its model with it. The
    // id is looked for in the stored chat further down.
    const auto sheetFileId = sheet->model().files()->selected().front().fileId;
    // The language is switched while the sheet is open and filled in, then back again. The start
    // below follows on the same sheet, so the answers have to survive both changes.
    language->choose("ar");
    TestSupport::settle();
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    grab(*sheet, "n8n-intake-ar.png");
    language->choose("nl");
    // The request's id is kept for the end of the test, where the same request is sent a second
    // time.
    const auto requestId = sheet->model().requestId();
    sheet->startButton()->click();
    // While the run is being started, Start shows a spinner for its label and the form waits.
    ASSERT_TRUE(sheet->model().starting());
    EXPECT_TRUE(sheet->startBusy()->isVisible());
    EXPECT_TRUE(sheet->startButton()->text().isEmpty());
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("n8nIntakeFields"))->isEnabled());
    EXPECT_FALSE(sheetImport->isEnabled()) << "no file is picked while the run is being started";
    // Grabbed at once: letting events run could deliver the reply and close the sheet.
    sheet->grab().toImage().save(QString::fromStdString((std::filesystem::temp_directory_path() / "n8n-intake-starting.png").string()));
    // The chat being shown and the sheet being gone are two events, so both are waited for. Should
    // the sheet stay, its error explains why.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().destination().kind == Destination::Kind::chat && !window->findChild<N8nIntakeSheet*>(); }))
        << (window->findChild<N8nIntakeSheet*>() ? window->findChild<N8nIntakeSheet*>()->model().error().value_or("no error") : "");
    EXPECT_FALSE(window->workspaceWindow()->workspace().n8nIntake().has_value()) << "the closed sheet clears the intake";
    const auto chatId = *window->workspaceWindow()->workspace().destination().value;
    const auto chat = backend().local->firestore("demoschool")->document("chats/" + chatId).get();
    ASSERT_TRUE(chat && chat->exists());
    EXPECT_EQ(*chat->get("chatType"), DesktopCore::AnyValue("n8n-workflow"));
    // What was sent is read back from the chat document. The files are turned into JSON text, so
    // that the question's name and the file's id can be looked for without walking through the
    // nested maps.
    const auto* input = chat->get("n8nInput");
    ASSERT_NE(input, nullptr);
    const auto sentFiles = DesktopCore::JSONValue::fromAny(*(*input)["files"]).jsonString();
    EXPECT_NE(sentFiles.find(R"("field":"verslag")"), std::string::npos) << sentFiles;
    EXPECT_NE(sentFiles.find(sheetFileId), std::string::npos) << sentFiles;
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->chatScreen() && window->workspaceWindow()->chatScreen()->findChild<N8nRunView*>(); }));
    // The call repeats the id of the first request with no answers in it. The backend recognises
    // the request by its id and gives back the chat it already made, so a start repeated after a
    // lost reply does not run twice.
    const auto again = BackendCallable(workspaceServices().functions, "triggerCustomN8nWorkflow", 60.0)
                           .call(DesktopCore::AnyValue::map({{"workflowId", "wf-verslag-intake"}, {"locale", "demoschool"},
                                                             {"nativeRequestId", requestId}, {"nativeRevision", "0"},
                                                             {"data", DesktopCore::AnyValue::Map{}}}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*(*again)["chatId"]->stringValue(), chatId) << "the same request opens no second chat";

    // The designer of a start step, as the step sheet opens it.
    WorkflowIntakeSheet designer(std::nullopt, {}, *l10n, window.get());
    designer.show();
    // Two questions are added and the second, index 1, is given the name the first one already
    // has. That makes the duplicate the designer is expected to accept.
    designer.design().addQuestion();
    designer.design().addQuestion();
    designer.design().setLocalizedValue(1, "name", "vraag1");
    // Over to the JSON and back again: the form is written as text and read in again, and Save has
    // to be enabled after that round trip as well.
    designer.setShowsJSON(true);
    designer.setShowsJSON(false);
    EXPECT_TRUE(designer.saveButton()->isEnabled()) << "names are not checked: two questions named vraag1 may be saved";
    {
        // Filled by the sheet's save callback. It is still empty if saving was refused, so having
        // a value is itself the first check.
        std::optional<DesktopCore::AnyValue::Map> saved;
        WorkflowIntakeSheet twice(std::nullopt, [&saved](DesktopCore::AnyValue::Map form) { saved = std::move(form); }, *l10n, window.get());
        twice.show();
        twice.design().addQuestion();
        twice.design().addQuestion();
        twice.design().setLocalizedValue(1, "name", "vraag1");
        // An empty title is put beside the duplicate names, so that one save covers both things
        // that are left unchecked.
        twice.design().setLocalizedValue(0, "title", "");
        twice.saveForm();
        ASSERT_TRUE(saved.has_value()) << "saved as it stands";
        // The saved form is read by a new design and not by the sheet that wrote it, so the names
        // are those that were stored.
        const WorkflowIntakeDesign stored(saved, "nl");
        ASSERT_EQ(stored.questions().size(), 2u);
        EXPECT_EQ(stored.localizedValue(0, "name"), "vraag1");
        EXPECT_EQ(stored.localizedValue(1, "name"), "vraag1");
        EXPECT_FALSE(twice.isVisible());
    }
    TestSupport::settle();
    grab(designer, "workflow-intake-designer.png");
    designer.setShowsJSON(true);
    designer.jsonEditor()->setPlainText("{\"pages\": [");
    // The switch back returns false when the text cannot be read as JSON, and the sheet stays on
    // the text. The person's input is kept for mending instead of being replaced by the last
    // readable form.
    EXPECT_FALSE(designer.setShowsJSON(false));
    auto* error = designer.findChild<QLabel*>("workflowIntakeJSONError");
    EXPECT_TRUE(error->isVisible());
    // The message contains a placeholder for the parser's own explanation. section takes the part
    // before the opening braces, which is the fixed beginning, so the test does not depend on the
    // parser's wording.
    EXPECT_TRUE(error->text().startsWith(text("SHARED.WORKFLOW.JSON_INVALID").section("{{", 0, 0)));
    ASSERT_TRUE(designer.jsonError().has_value());
    EXPECT_EQ(QString::fromStdString(*designer.jsonError()), error->text());
    EXPECT_EQ(designer.questionTypeLabel("radiogroup"), text("NATIVE.ASSISTANTS.INTAKE_TYPE_RADIOGROUP"));
    EXPECT_EQ(designer.questionTypeLabel("matrix"), QStringLiteral("matrix")) << "a type not offered is shown as it is";
    EXPECT_TRUE(designer.isVisible()) << "Save with bad JSON keeps the sheet";
    // Saving is called directly, past the button. It has to refuse unreadable text by itself, and
    // the sheet being still open shows that it did.
    designer.saveForm();
    EXPECT_TRUE(designer.isVisible());
    language->choose("ar");
    TestSupport::settle();
    EXPECT_EQ(designer.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(designer.design().language(), "ar") << "the open designer follows the chosen language";
    grab(designer, "workflow-intake-json-error-ar.png");
}

// Six files in the report field: the evaluation has nothing against them, so Start is on; pressing
// it refuses with the file-too-large text and nothing reaches the backend; with one taken away it starts.
TEST_F(AssistantsChatPage, SixFilesInOneIntakeFieldAreRefusedWhenStarting)
{
    auto& screen = openLibrary();
    screen.start(*screen.model()->itemForTag("workflow:wf-verslag-intake"));
    N8nIntakeSheet* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        sheet = window->findChild<N8nIntakeSheet*>();
        return sheet && sheet->isVisible() && !sheet->model().loading() && sheet->model().survey();
    }));
    QTemporaryDir folder;
    std::vector<std::filesystem::path> paths;
    // Six small files, one more than the field takes. Each QFile ends with its turn of the loop
    // and is closed by that, so the files are complete before the import.
    for (int n = 1; n <= 6; ++n) {
        const auto name = QStringLiteral("deel%1.pdf").arg(n);
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 deel");
        paths.push_back(file.fileName().toStdString());
    }
    auto& files = *sheet->model().files();
    files.importFiles(paths);
    // The number alone is not enough: the sixth file may be listed while its import is still being
    // finished. The form is filled in only when nothing is being imported any more.
    ASSERT_TRUE(spinUntil([&] { return files.selected().size() == 6 && !files.importing(); })) << files.error().value_or("not all attached");
    // The answers as a person gives them: the subject typed, a level chosen, all six files ticked.
    ASSERT_TRUE(spinUntil([&] { return sheet->fields()->findChildren<QCheckBox*>().size() >= 6; }));
    ASSERT_FALSE(sheet->fields()->findChildren<QLineEdit*>().isEmpty());
    // The first text field is the subject, as the text question is the first of this form. It is
    // typed by key presses, so that the form evaluates itself as it does for a person.
    QTest::keyClicks(sheet->fields()->findChildren<QLineEdit*>().front(), "Slinger");
    TestSupport::settle();
    ASSERT_FALSE(sheet->fields()->findChildren<QComboBox*>().isEmpty());
    auto* level = sheet->fields()->findChildren<QComboBox*>().front();
    // The last entry of the list is taken, however many levels the form offers.
    level->setCurrentIndex(level->count() - 1);
    TestSupport::settle();
    // The form is rebuilt as its answers change, so each box is looked up afresh.
    const auto tick = [&](const QString& name) {
        // A click turns a box over, so the same function serves to tick a file and later to take
        // the tick away. It returns right after the click, because the list of boxes may be
        // outdated by then.
        for (auto* box : sheet->fields()->findChildren<QCheckBox*>())
            if (box->text() == name) {
                box->click();
                TestSupport::settle();
                return true;
            }
        return false;
    };
    for (int n = 1; n <= 6; ++n) ASSERT_TRUE(tick(QStringLiteral("deel%1.pdf").arg(n))) << n;
    auto* error = sheet->findChild<QLabel*>("n8nIntakeError");
    ASSERT_NE(error, nullptr);
    // Start being enabled shows that the form's own evaluation accepts six files. Only then is the
    // refusal below known to come from the start and not from the form.
    ASSERT_TRUE(spinUntil([&] { return sheet->startButton()->isEnabled(); })) << sheet->model().error().value_or("not valid");
    EXPECT_FALSE(error->isVisible()) << "nothing is said before Start is pressed";
    const auto runs = [&] {
        const auto found = backend().local->firestore("demoschool")->collection("chats")
                               .where("chatType", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue("n8n-workflow")).get();
        // A read that fails gives 1000 instead of a count. If one of the two reads fails, the
        // comparison of before and after does not come out equal by accident, as it would with 0
        // on an empty collection.
        return found ? found->size() : std::size_t{1000};
    };
    const auto before = runs();
    sheet->startButton()->click();
    // The message alone could come while the start is still under way. Waiting for the end of the
    // start as well makes the following count of runs final.
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().starting() && error->isVisible(); })) << "no message";
    EXPECT_EQ(error->text(), text("FILE.TOO_LARGE"));
    // The warning and the workflow are pictures beside the texts, never characters in them.
    EXPECT_FALSE(error->text().contains(QChar(0x26A0))) << error->text().toStdString();
    for (const char* symbol : {"n8nIntakeErrorSymbol", "n8nIntakeSymbol"}) {
        auto* picture = sheet->findChild<QLabel*>(symbol);
        ASSERT_NE(picture, nullptr) << symbol;
        EXPECT_TRUE(picture->isVisible() && !picture->pixmap().isNull()) << symbol;
    }
    EXPECT_EQ(runs(), before) << "nothing was sent";
    // The same sheet as before, compared by its pointer. A new sheet with empty fields would look
    // the same to a search by type.
    EXPECT_TRUE(window->findChild<N8nIntakeSheet*>() == sheet && sheet->isVisible()) << "the sheet and its answers stay";
    if (auto* scroll = sheet->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(error);
    grab(*sheet, "n8n-intake-six-files.png");

    // Five files: the next evaluation clears the message and Start is on.
    ASSERT_TRUE(tick(QStringLiteral("deel6.pdf")));
    // The box was ticked, so the click before this line takes the sixth file out of the answer.
    // The message is expected to go without another press of Start.
    ASSERT_TRUE(spinUntil([&] { return sheet->startButton()->isEnabled() && !error->isVisible(); }))
        << sheet->model().error().value_or("not valid");
}

TEST_F(AssistantsPage, TheEmployeeSeesWhatWasSharedWithHerAndNoLessons)
{
    // The account has to change before the window exists, because the library that openLibrary
    // shows is that of whoever is signed in.
    ASSERT_TRUE(signIn(demoEmployee));
    auto& screen = openLibrary();
    const auto list = rows(screen);
    EXPECT_TRUE(list.contains("Lesideeën-generator")) << list.join("|").toStdString();
    EXPECT_TRUE(list.contains("Schrijfhulp Demoschool"));
    // The teacher's own assistant, which nobody shared with her. Together with the two rows found
    // above it shows that the list follows the sharing and not just the school.
    EXPECT_FALSE(list.contains("Betoogcoach"));
    EXPECT_EQ(screen.availableTabs(), (std::vector{AssistantTab::assistants, AssistantTab::workflows}))
        << "no lessons without being a teacher";
    EXPECT_EQ(screen.tabPicker()->count(), 2);
    grab(*window, "assistants-employee.png");
}

// The detail pane's width is a stored choice; a width no pane could take keeps 380 points.
TEST_F(AssistantsPage, TheDetailPaneTakesItsStoredWidth)
{
    // A usable number, a number below zero and a value that is no number. The two unusable ones
    // both have to end at the default width, whatever kind of value was stored.
    for (const auto& [stored, shown] : std::vector<std::pair<DesktopCore::JSONValue, int>>{
             {DesktopCore::JSONValue(460), 460}, {DesktopCore::JSONValue(-5), AssistantsContent::detailWidth},
             {DesktopCore::JSONValue("wide"), AssistantsContent::detailWidth}}) {
        SCOPED_TRACE(shown);
        // Stored before the library is opened, so that the page meets the value the first time it
        // lays itself out.
        ASSERT_TRUE(defaults.defaults()->set("native.assistants.detailWidth", stored));
        auto& screen = openLibrary();
        screen.select("assistant:nederlands-1a");
        ASSERT_NE(screen.detailView(), nullptr);
        TestSupport::settle();
        EXPECT_EQ(screen.detailView()->parentWidget()->width(), shown);
        // The next round needs a window that reads the stored width afresh. The shared models are
        // thrown away too, since a model kept for the account would otherwise pass from one window
        // to the next.
        window.reset();
        AssistantsModel::discardAllForTesting();
    }
    (void)defaults.defaults()->remove("native.assistants.detailWidth");
}

// The tab and the filter are the stored raw texts, "assistants" and "all" until one is stored; a
// text of no tab or filter shows the first one and stays stored.
TEST_F(AssistantsPage, TheStoredTabAndFilterValuesAreReadByTheirRawText)
{
    auto& screen = openLibrary();
    // A guard made of a shared_ptr that points to nothing: its deleter runs when the variable goes
    // out of scope, also when an assertion leaves the test early. It removes both stored values,
    // so that they do not reach a later test.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        (void)defaults.defaults()->remove("native.assistants.tab");
        (void)defaults.defaults()->remove("native.assistants.filter");
    });
    // Tab and filter are held twice each: the raw text as stored and the value it is read as. They
    // differ when the stored text is not one of the known names.
    struct Case {
        std::optional<std::string> stored;
        std::string tabValue;
        AssistantTab tab;
        std::string filterValue;
        AssistantFilter filter;
        // The filter menu's label: a text of no filter reads as all, with the outlined funnel.
        const char* labelKey;
        const char* labelSymbol;
    };
    constexpr auto outlined = "line.3.horizontal.decrease.circle";
    constexpr auto filled = "line.3.horizontal.decrease.circle.fill";
    // Each text is stored under both keys, so a case tests a name against both lists. The text
    // lessons is a tab but no filter, so the filter reads as all; shared is a filter but no tab,
    // so the tab reads as assistants.
    const Case cases[] = {
        {std::nullopt, "assistants", AssistantTab::assistants, "all", AssistantFilter::all, "ASSISTANTS.FILTERS.ALL",
         outlined},
        {"lessons", "lessons", AssistantTab::lessons, "lessons", AssistantFilter::all, "ASSISTANTS.FILTERS.ALL",
         outlined},
        {"shared", "shared", AssistantTab::assistants, "shared", AssistantFilter::shared,
         "ASSISTANTS.FILTERS.SHARED_WITH_ME", filled},
        {"workflows", "workflows", AssistantTab::workflows, "workflows", AssistantFilter::all, "ASSISTANTS.FILTERS.ALL",
         outlined},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.stored.value_or("(none)"));
        // The first case removes both keys instead of storing something, which is how a computer
        // looks on which nobody has chosen yet.
        for (const char* key : {"native.assistants.tab", "native.assistants.filter"}) {
            if (entry.stored) {
                ASSERT_TRUE(defaults.defaults()->set(key, DesktopCore::JSONValue(*entry.stored)));
            } else {
                (void)defaults.defaults()->remove(key);
            }
        }
        // The screen stays the same through all cases, so its answers have to be read from the
        // store at each call. A value remembered from the opening would fail from the second case
        // on.
        EXPECT_EQ(screen.tabValue(), entry.tabValue);
        EXPECT_EQ(screen.tab(), entry.tab);
        // The raw value is handed out unchanged even if it names no filter. The stored text is
        // thus left in place and not overwritten with the value shown instead.
        EXPECT_EQ(screen.filterValue(), entry.filterValue);
        EXPECT_EQ(screen.filter(), entry.filter);
        EXPECT_EQ(screen.filterMenuLabel().title, text(entry.labelKey));
        EXPECT_EQ(screen.filterMenuLabel().symbol, entry.labelSymbol);
    }
    // The filter menu writes the value it offers.
    screen.filterPicker()->findChild<QAction*>("assistantFilter:mine")->trigger();
    // Read from the store itself and then from the screen, which shows that the menu writes the
    // value and that the screen takes it from there.
    EXPECT_EQ(defaults.defaults()->string("native.assistants.filter"), std::optional<std::string>("mine"));
    EXPECT_EQ(screen.filterValue(), "mine");
}

// The page has no model until it first appears and shows only a centred busy indicator meanwhile;
// from then on it keeps the account's shared model, which listens only while the page is seen.
TEST_F(AssistantsPage, ThePageTakesTheSharedModelWhenItFirstAppearsAndListensOnlyWhileSeen)
{
    auto& shown = openWindow();
    // The page is reached through the sidebar's entries, which may come in after the window has
    // opened. Going to the page before its entry exists is not what this test is about.
    ASSERT_TRUE(spinUntil([&] {
        const auto entries = shown.workspace().navigationEntries();
        return std::ranges::any_of(entries, [](const NavigationEntry& entry) { return entry.destination.kind == Destination::Kind::assistants; });
    }));
    auto* top = shown.window();
    // Hidden before the destination changes: the page is then built without ever being shown,
    // which is the one way to see the time before its first appearance.
    top->hide();
    shown.workspace().setDestination({Destination::Kind::assistants, {}});
    ASSERT_TRUE(spinUntil([&] { return shown.assistantsScreen() != nullptr; }));
    auto* screen = shown.assistantsScreen();
    // Both the model and the content are asked for, since the page creates them together. Until
    // then the indicator is the one thing in its layout.
    EXPECT_EQ(screen->model(), nullptr) << "no model before the page appears";
    EXPECT_EQ(screen->content(), nullptr);
    auto* preparing = screen->preparingIndicator();
    ASSERT_NE(preparing, nullptr);
    // A progress bar whose minimum and maximum are both 0 shows a busy state without a percentage
    // in Qt, so these two values together are the check.
    EXPECT_EQ(preparing->minimum(), 0);
    EXPECT_EQ(preparing->maximum(), 0) << "indeterminate";
    ASSERT_EQ(screen->layout()->count(), 1) << "nothing but the indicator";
    EXPECT_EQ(screen->layout()->itemAt(0)->alignment(), Qt::AlignCenter) << "centred in the whole page";

    top->show();
    // Showing the window is what makes the page take its model. From here on the page must no
    // longer be in its preparing state, which the indicator being gone confirms.
    ASSERT_TRUE(spinUntil([&] { return screen->content() != nullptr; }));
    EXPECT_EQ(top->windowTitle(), text("SHARED.NAVIGATION.ASSISTENTEN")) << "the page titles the window";
    auto* model = screen->model();
    ASSERT_NE(model, nullptr);
    // The page and its content have to work on the same object. Two models for one account would
    // each have their own notices, errors and lists.
    EXPECT_EQ(screen->content()->model(), model);
    EXPECT_EQ(screen->preparingIndicator(), nullptr);
    EXPECT_TRUE(screen->content()->isVisible());
    EXPECT_TRUE(model->isListening());
    // Waited for before the page is hidden, so that the last check can tell lists that were kept
    // from lists that had never been loaded.
    ASSERT_TRUE(spinUntil([&] { return model->loaded(); }));

    top->hide();
    // Checked without a wait, as the listening has to end with the hiding itself. If it ended
    // later, the lists would go on being updated for a page nobody sees.
    EXPECT_FALSE(model->isListening()) << "hidden, the page stops the listeners and the poll";
    top->show();
    // The pointer is the one from the first appearance. Hiding and showing stops and resumes the
    // listening and does not exchange the model.
    EXPECT_EQ(screen->model(), model) << "the model is kept for the page's life";
    EXPECT_TRUE(model->isListening());
    EXPECT_TRUE(model->loaded()) << "the lists kept their content";
}

// The tab is stored for the computer: a colleague's Workflows must not open the board administrator's
// library on an empty tab while she has assistants; a tab she picks herself stays, empty or not.
// The stored tab is shown whenever it is allowed, also when its list is empty for this account.
TEST_F(AssistantsPage, AStoredAllowedTabHoldsEvenWhenItsListIsEmpty)
{
    // Stored before anyone signs in and before the window exists, as a choice left on the computer
    // by the person who used it before.
    ASSERT_TRUE(defaults.defaults()->set("native.assistants.tab", DesktopCore::JSONValue("workflows")));
    ASSERT_TRUE(signIn({"bestuur@demoschool.test", "demo-bestuur-2024", "demoschool"}));
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::assistants, {}});
    // The screen, its model and the loaded lists come one after the other, so the condition tests
    // them in that order and does not touch a pointer that is still null.
    ASSERT_TRUE(spinUntil([&] { return shown.assistantsScreen() && shown.assistantsScreen()->model() && shown.assistantsScreen()->model()->loaded(); }));
    TestSupport::settle();
    auto& screen = *shown.assistantsScreen()->content();
    // This line and the next are preconditions on the seed. If she were given a workflow, or lost
    // her assistants, the test would pass or fail for another reason, so it stops here.
    ASSERT_TRUE(screen.model()->visibleWorkflows({}).empty()) << "the fixture: she has no workflows";
    ASSERT_FALSE(screen.model()->visibleAssistants(AssistantFilter::all, {}).empty()) << "the fixture: she has assistants";
    EXPECT_EQ(screen.tabPicker()->tabData(screen.tabPicker()->currentIndex()).toString(), QStringLiteral("workflows"));
    // The bar's current tab and the screen's own value are checked separately: the picker could
    // show one tab while the list is filled for another.
    EXPECT_EQ(screen.tab(), AssistantTab::workflows);
    EXPECT_FALSE(rows(screen).contains("Schrijfhulp Demoschool"));
    grab(*window, "assistants-board-first-view.png");
}

TEST_F(AssistantsPage, ThePupilInTheAdvancedViewSeesTheLessonGroupAssistant)
{
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    // The argument asks the fixture for the advanced view, in which the pupil has the library.
    auto& screen = openLibrary(true);
    // The whole list is compared and consists of two rows, so an assistant of another lesson
    // group, a draft or a collection would be noticed as an extra row.
    EXPECT_EQ(rows(screen), (QStringList{"# " + text("ASSISTANTS.SUBTITLE_STUDENT"), "Nederlands 1A: leesmaatje"})) << "a pupil's heading";
    screen.select("assistant:nederlands-1a");
    ASSERT_NE(screen.detailView(), nullptr);
    EXPECT_FALSE(screen.detailView()->manageMenu()->findChild<QAction*>("assistantDelete")) << "not the pupil's to delete";
    TestSupport::settle();
    grab(*window, "assistants-pupil.png");
}

TEST_F(AssistantsPage, InArabicTheListLeadsOnTheRightAndThePaneOnTheLeft)
{
    // Chosen before the window is built, so the page is laid out from right to left from the
    // start. Switching while something is open is covered by the tests of the editor, the sheets
    // and the runs.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& screen = openLibrary();
    screen.select("assistant:betoog-coach");
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    TestSupport::settle();
    const auto image = grab(*window, "assistants-ar.png");
    // The list and the pane have different parents, so both left edges are translated to the
    // window. Mirrored, the list has the greater x.
    const auto listLeft = screen.list()->mapTo(window.get(), QPoint()).x();
    const auto paneLeft = detail->mapTo(window.get(), QPoint()).x();
    EXPECT_GT(listLeft, paneLeft) << "the list leads on the right";
    EXPECT_EQ(screen.tabPicker()->tabText(0), text("SHARED.NAVIGATION.ASSISTENTEN"));
    // The rectangle of a row is measured in the list's viewport. It is therefore translated from
    // the viewport, not from the list, in the next line.
    const auto row = screen.list()->visualRect(screen.rows().index(screen.rows().rowOf("assistant:betoog-coach")));
    const QRect rowArea(screen.list()->viewport()->mapTo(window.get(), row.topLeft()), row.size());
    // Moving the left edge by half the width leaves the right half: of a row 600 wide the part
    // from 300 to 600. Ink found there means that the name itself is painted from the right and
    // not just that the widgets changed places.
    EXPECT_GT(TestSupport::inkCentre(image, rowArea.adjusted(rowArea.width() / 2, 0, 0, 0)), 0) << "the name is painted at the right";
}

// The "+" menu's new assistant: the editor over the library, its footer's hint until the needed
// fields hold text, the voice toggle taking the model and permission sections away, and the save
// that lists the new assistant in the library.
TEST_F(AssistantsPage, TheNewItemMenuOpensTheEditorAndASavedAssistantIsListed)
{
    auto& screen = openLibrary();
    // The permission to create comes from the backend after the page has loaded. Before that the
    // menu has no entry for a new assistant.
    ASSERT_TRUE(spinUntil([&] { return screen.model()->canCreate(); }));
    TestSupport::settle();
    auto* plus = screen.newItemButton();
    ASSERT_TRUE(plus && plus->isVisible());
    ASSERT_NE(newItemAction(screen, "assistantNewRole"), nullptr);
    auto* sheet = openEditor(screen, newItemAction(screen, "assistantCreateManually"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), text("SHARED.NAVIGATION.NIEUWE_ASSISTENT"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->statusLabel()->text(), text("DIALOGS.CHATBOT_FORM.MISSING_FIELDS"));
    EXPECT_FALSE(sheet->modelPicker()->currentText().isEmpty()) << "a default model is chosen";
    EXPECT_EQ(sheet->ownershipPicker()->count(), 1);
    EXPECT_EQ(sheet->aiEditContent(), nullptr) << "a new assistant has nothing to edit with AI";
    // An AI edit works on a stored item, and a new assistant has none. The callback still has to
    // run, so that a caller waiting for it is not left hanging, and it runs before the call
    // returns.
    bool asked = false;
    sheet->runAiEdit([&] { asked = true; });
    EXPECT_TRUE(asked) << "ends at once without a stored item";
    EXPECT_FALSE(sheet->model().aiBusy());
    EXPECT_TRUE(sheet->model().aiHistory().empty());

    // Three fields are filled in: name, summary and instructions. Together they are what the hint
    // in the footer was asking for, so the hint goes and Save is enabled.
    QTest::keyClicks(sheet->nameField(), "Spellingcoach");
    QTest::keyClicks(sheet->summaryField(), "Oefent spelling");
    QTest::keyClicks(sheet->promptField(), "Je helpt met spelling.");
    TestSupport::settle();
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->statusLabel()->text().isEmpty());
    EXPECT_FALSE(sheet->visibilityPart()->isHidden()) << "a teacher's personal assistant may be public or personal";
    auto* search = sheet->findChild<QCheckBox*>("assistantEditorTool:generate_quiz");
    ASSERT_NE(search, nullptr);
    // Each tool with its symbol and, as its tooltip, the edition's explanation.
    EXPECT_FALSE(search->icon().isNull());
    // The tooltip is compared with what the shared function gives for the edition in use. The two
    // lines after it name an edition explicitly and show that an edition without a text yields no
    // explanation at all.
    EXPECT_EQ(search->toolTip(), QString::fromStdString(AssistantTools::explanation("generate_quiz", *l10n).value_or("(none)")));
    EXPECT_EQ(AssistantTools::explanation("generate_quiz", *l10n, "school"), l10n->text("SETTINGS.TOOLS.EXPLANATIONS.school.generate_quiz"));
    EXPECT_EQ(AssistantTools::explanation("generate_quiz", *l10n, "corporate"), std::nullopt) << "an edition without an explanation has none";
    EXPECT_EQ(sheet->promptField()->placeholderText().isEmpty(), false) << "the edition's example instructions";
    // A group's header stands above its tools, semibold and smaller than the tool's own text.
    auto* createGroup = sheet->findChild<QLabel*>("assistantEditorToolGroup:create");
    ASSERT_NE(createGroup, nullptr);
    EXPECT_EQ(createGroup->text(), text("DIALOGS.CHATBOT_FORM.TOOL_GROUP_CREATE"));
    EXPECT_EQ(createGroup->font().weight(), QFont::DemiBold);
    EXPECT_LT(createGroup->font().pointSizeF(), search->font().pointSizeF()) << "the subheadline size, under the body's";
    search->click();
    // A tool that is switched on is stored under its identifier with the value auto. The draft is
    // read and not the check box, since the draft is what Save writes.
    EXPECT_EQ(sheet->model().draft().fields().tools.at("generate_quiz"), "auto");
    grab(*sheet, "assistant-editor.png");
    grab(*sheet->toolsSection(), "assistant-editor-tools.png");

    sheet->voiceToggle()->click();
    TestSupport::settle();
    // The sections' footers share one object name, so the text is looked for among all of them. It
    // has to be visible within the sheet, because a footer can also exist hidden.
    const auto footers = sheet->findChildren<QLabel*>("assistantEditorSectionFooter");
    EXPECT_TRUE(std::ranges::any_of(footers, [&](const QLabel* footer) {
        return footer->isVisibleTo(sheet) && footer->text() == text("DIALOGS.CHATBOT_FORM.VOICE_OPTIONS_INTRO");
    })) << "the options explain the voice assistant's";
    EXPECT_FALSE(sheet->modelSection()->isVisible());
    EXPECT_FALSE(sheet->permissionsSection()->isVisible());
    // The number shown depends on the chosen voice model: three pickers for the default, and four
    // after the change below.
    EXPECT_EQ(sheet->shownVoicePickers().size(), 3u) << "voice model, language and voice";
    auto* voiceModel = sheet->findChild<QComboBox*>("assistantEditorVoiceModel");
    ASSERT_NE(voiceModel, nullptr);
    voiceModel->setCurrentIndex(voiceModel->findData("gemini-live"));
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user. The editor listens to that signal, so the test sends it after the index is set.
    Q_EMIT voiceModel->activated(voiceModel->currentIndex());
    TestSupport::settle();
    EXPECT_EQ(sheet->model().draft().fields().voiceModel, "gemini-live");
    EXPECT_EQ(sheet->shownVoicePickers().size(), 4u) << "Gemini's voice and language replace the voice";
    grab(*sheet, "assistant-editor-voice.png");
    // Switched back off before saving, so that what is stored and listed is an ordinary assistant
    // with its model and permissions.
    sheet->voiceToggle()->click();

    // The editor is deleted once it has saved, so the plain pointer may not be used for the wait.
    // The QPointer turns null with the deletion and can be asked at any time.
    const QPointer<AssistantEditorView> guard(sheet);
    sheet->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); })) << "the editor closes once saved";
    ASSERT_TRUE(spinUntil([&] { return rows(screen).contains("Spellingcoach"); }));
    // The notice may already be taken off the model when the list has the new row. The toast keeps
    // its last text, so either of the two is accepted.
    EXPECT_TRUE(spinUntil([&] { return screen.model()->notice() == l10n->text("MESSAGES.ASSISTANT_CREATED"); }) ||
                screen.noticeToast()->text() == text("MESSAGES.ASSISTANT_CREATED"));
}

// Edit in the item menu of one's own assistant opens the editor with the stored record.
TEST_F(AssistantsPage, EditInTheItemMenuOpensTheStoredAssistantAndArabicMirrorsIt)
{
    // The language comes first here, so that the editor is built mirrored and is not turned round
    // afterwards.
    language->choose("ar");
    auto& screen = openLibrary();
    screen.select("assistant:betoog-coach");
    TestSupport::settle();
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    auto* sheet = openEditor(screen, detail->findChild<QAction*>("assistantEdit"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), text("SHARED.NAVIGATION.BEWERK_ASSISTENT"));
    EXPECT_FALSE(sheet->nameField()->text().isEmpty());
    // A stored record is opened with its revision, which a new one does not have. It shows that
    // the editor holds the record from the database and not a copy of its fields alone.
    EXPECT_TRUE(sheet->model().revision().has_value());
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    const auto image = grab(*sheet, "assistant-editor-ar.png");
    const auto field = sheet->nameField()->mapTo(sheet, QPoint());
    // The centre of the name field has to lie left of three quarters of the width: in a sheet 800
    // wide, left of 600. In a mirrored form the label takes the right edge, so the field cannot
    // reach that far.
    EXPECT_LT(field.x() + sheet->nameField()->width() / 2, sheet->width() * 3 / 4) << "labels lead on the right, fields on the left";
    (void)image;
    sheet->reject();
}

// Edit with AI in the stored assistant's editor: the proposal lands in the form, its explanation
// beside Generate; a voice assistant has no such section.
TEST_F(AssistantsPage, EditWithAiWritesTheProposalIntoTheFormAndIsHiddenForAVoiceAssistant)
{
    // The reply is JSON whose content is itself JSON written as text, which is why its quotation
    // marks are escaped once more. It has two parts: the proposed fields, which go into the form,
    // and the explanation, which is shown and not stored in a field.
    ollama().script("api/chat", TestSupport::FakeOllamaReply::json(
                                    R"({"message":{"role":"assistant","content":"{\"proposed\":{\"naam\":\"Betoogtrainer\",\"systeemPrompt\":\"Je traint betogen, kort en duidelijk.\"},\"explanation\":\"Een kortere naam en een duidelijkere opdracht.\"}"},"done":true})"));
    auto& screen = openLibrary();
    screen.select("assistant:betoog-coach");
    TestSupport::settle();
    auto* sheet = openEditor(screen, itemAction(screen, "assistantEdit"));
    ASSERT_NE(sheet, nullptr);
    // Present for a stored assistant, while the editor of a new one has no content for it. The
    // pointer is asserted before the section is looked at.
    ASSERT_NE(sheet->aiSection(), nullptr);
    EXPECT_TRUE(sheet->aiSection()->isVisible());
    EXPECT_EQ(sheet->aiSection()->title(), text("ASSISTANTS.AI_EDIT.TITLE"));
    {
        // The header leads with the wand: beside a plain section of the same title and size, its
        // title line differs where the symbol is drawn.
        auto* section = dynamic_cast<SymbolGroupBox*>(sheet->aiSection());
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->symbol(), "wand.and.stars");
        // A plain box with the same title, font, palette and size is drawn as a reference.
        // Whatever differs in the title line can then be put down to the symbol.
        QGroupBox plain(section->title());
        plain.setFont(section->font());
        plain.setPalette(section->palette());
        plain.resize(section->size());
        // The strip with the title: the full width and one line of text high, with four pixels to
        // spare. The content below it is different in the two boxes and has to stay out of the
        // comparison.
        const QRect line(0, 0, section->width(), section->fontMetrics().height() + 4);
        const auto drawn = section->grab(line).toImage().convertToFormat(QImage::Format_RGB32);
        const auto bare = plain.grab(line).toImage().convertToFormat(QImage::Format_RGB32);
        // The loop reads both images at the same coordinates, so their sizes have to agree before
        // it starts. Both were converted to one format, which makes their pixel values comparable.
        ASSERT_EQ(drawn.size(), bare.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != bare.pixel(x, y)) ++differing;
        // More pixels have to differ than the text is high, so with a font height of 16 more than
        // 16. That is more than a single shifted column and less than a drawn symbol.
        EXPECT_GT(differing, section->fontMetrics().height()) << "a symbol stands in the header";
    }
    {
        // The opening message grows from one to three lines and explains itself in its tooltip.
        auto* first = sheet->findChild<QTextEdit*>("assistantEditorFirstPrompt");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->toolTip(), text("DIALOGS.CHATBOT_FORM.ASSISTANT_START_QUESTION_HINT"));
        const int line = first->fontMetrics().lineSpacing();
        // The upper limit is two lines plus the frame on both sides and 12 to spare: with a line
        // of 17 and a frame of 1 it is 48, so the field may have room around its single line but
        // not for a second and third.
        EXPECT_LT(first->height(), line * 2 + 2 * first->frameWidth() + 12) << "one line while it holds one";
        // Five lines are more than the field grows to. With a line of 17 its height has to be at
        // least 51, and under 82, which leaves no room for the fifth line.
        first->setPlainText(QStringLiteral("een\ntwee\ndrie\nvier\nvijf"));
        TestSupport::settle();
        EXPECT_GE(first->height(), line * 3) << "three lines at most, then it scrolls";
        EXPECT_LT(first->height(), line * 4 + 2 * first->frameWidth() + 12);
        // The height is limited, the text is not: all five lines reach the draft with their line
        // breaks.
        EXPECT_EQ(sheet->model().draft().fields().firstPrompt, "een\ntwee\ndrie\nvier\nvijf");
    }
    {
        // The section's content: the request field over the row that ends in Generate; under it the hint.
        auto* content = sheet->aiEditContent();
        auto* hint = sheet->aiEditHint();
        ASSERT_NE(content, nullptr);
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(sheet->aiEditContent(), content) << "built once";
        EXPECT_EQ(content->parentWidget(), sheet->aiSection());
        EXPECT_TRUE(content->isAncestorOf(sheet->aiRequestField()));
        EXPECT_TRUE(content->isAncestorOf(sheet->aiGenerateButton()));
        // The bottom of the request field is compared with the top of the button, in the
        // coordinates of the content that holds both. They may touch but not overlap.
        EXPECT_LE(sheet->aiRequestField()->mapTo(content, QPoint(0, sheet->aiRequestField()->height())).y(),
                  sheet->aiGenerateButton()->mapTo(content, QPoint()).y());
        EXPECT_EQ(hint->text(), text("ASSISTANTS.AI_EDIT.HINT"));
        EXPECT_EQ(hint->parentWidget(), sheet->aiSection());
        // The hint is placed below the content within the same section, so their geometry has one
        // parent and needs no translation.
        EXPECT_GE(hint->y(), content->geometry().bottom());
    }
    EXPECT_LT(sheet->aiGenerateButton()->width(), sheet->aiSection()->width() / 2) << "Generate keeps its own width";
    EXPECT_FALSE(sheet->aiGenerateButton()->isEnabled()) << "nothing asked yet";
    sheet->aiRequestField()->setFocus();
    QTest::keyClicks(sheet->aiRequestField(), "Maak de naam korter");
    EXPECT_TRUE(sheet->aiGenerateButton()->isEnabled());
    sheet->aiGenerateButton()->click();
    // The click only notes the request and lets the event loop start it. The model already holds
    // the typed text, while the busy state follows once the loop runs.
    EXPECT_FALSE(sheet->model().aiBusy()) << "the press returns before the request starts";
    EXPECT_EQ(sheet->model().aiRequest(), "Maak de naam korter");
    // Not being busy is also true before the request has started, so that alone would end the wait
    // at once. The request field is emptied when the proposal has arrived, and both together mean
    // that the exchange is over.
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().aiBusy() && sheet->aiRequestField()->toPlainText().isEmpty(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->nameField()->text(), "Betoogtrainer");
    EXPECT_EQ(sheet->promptField()->toPlainText(), "Je traint betogen, kort en duidelijk.");
    EXPECT_TRUE(sheet->aiExplanationLabel()->isVisible());
    EXPECT_EQ(sheet->aiExplanationLabel()->text(), "Een kortere naam en een duidelijkere opdracht.");
    EXPECT_TRUE(sheet->statusLabel()->text().isEmpty()) << "no failure in the footer";
    // The section is scrolled into view for the picture. The checks before this line do not depend
    // on what is visible.
    sheet->findChild<QScrollArea*>()->ensureWidgetVisible(sheet->aiSection());
    TestSupport::settle();
    const auto image = grab(*sheet, "assistant-editor-ai.png");
    (void)image;
    // The request itself starts as it is called, and the exchange joins the history.
    QTest::keyClicks(sheet->aiRequestField(), "Nog korter");
    bool ended = false;
    // Called directly instead of through the button, so the request starts within the call. The
    // busy state can therefore be checked in the next line without a wait.
    sheet->runAiEdit([&] { ended = true; });
    EXPECT_TRUE(sheet->model().aiBusy());
    EXPECT_FALSE(sheet->aiGenerateButton()->isEnabled()) << "one request at a time";
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_FALSE(sheet->model().aiBusy());
    // Each exchange adds two entries, the request and its answer. After two exchanges there are
    // four, and the entry at index 2 is the second request.
    ASSERT_EQ(sheet->model().aiHistory().size(), 4u);
    EXPECT_EQ(sheet->model().aiHistory()[2].text, "Nog korter");
    sheet->voiceToggle()->click();
    TestSupport::settle();
    EXPECT_FALSE(sheet->aiSection()->isVisible()) << "not for a voice assistant";
    sheet->reject();
}

// A personal role from the "+" menu: no voice toggle, permissions or ownership; saved into the
// account's roles and listed.
TEST_F(AssistantsPage, APersonalRoleFromTheNewItemMenuIsSavedIntoTheAccount)
{
    auto& screen = openLibrary();
    auto* sheet = openEditor(screen, newItemAction(screen, "assistantNewRole"));
    ASSERT_NE(sheet, nullptr);
    // For a role these parts are not built at all, so null is expected and not a hidden widget.
    // Code that works on the editor of both kinds has to ask for them before using them.
    EXPECT_EQ(sheet->voiceToggle(), nullptr);
    EXPECT_EQ(sheet->permissionsSection(), nullptr);
    EXPECT_EQ(sheet->ownershipPicker(), nullptr);
    EXPECT_EQ(sheet->saveButton()->text(), text("COMMON.SAVE"));
    QTest::keyClicks(sheet->nameField(), "Kritische lezer");
    QTest::keyClicks(sheet->summaryField(), "Leest mee en stelt vragen");
    QTest::keyClicks(sheet->promptField(), "Stel kritische vragen.");
    TestSupport::settle();
    grab(*sheet, "assistant-role-editor.png");
    const QPointer<AssistantEditorView> guard(sheet);
    sheet->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }));
    // The editor closing does not mean that the role is in the list yet. The roles of the model
    // come with the account, so the new one is waited for there.
    ASSERT_TRUE(spinUntil([&] {
        return std::ranges::any_of(screen.model()->roles(), [](const AssistantItem& item) { return item.name() == "Kritische lezer"; });
    })) << "the account listener delivers the role";
}

// The code sheet from the "+" menu keeps six letters and digits as they are typed and redeems this
// hour's code; the copy sheet from the item menu makes a personal copy.
TEST_F(AssistantsPage, TheCodeSheetRedeemsThisHoursCodeAndTheCopySheetMakesAPersonalCopy)
{
    auto& screen = openLibrary();
    auto* code = openSheet<AssistantCodeSheet>(screen, newItemAction(screen, "assistantEnterCode"));
    ASSERT_NE(code, nullptr);
    QTest::keyClicks(code->codeField(), "AB 12");
    // Typed with capitals and a space, the code is kept in small letters without the space: AB 12
    // becomes ab12. Four characters are not a whole code, so adding is still off.
    EXPECT_EQ(code->codeField()->text(), "ab12");
    EXPECT_FALSE(code->addButton()->isEnabled());
    QTest::keyClicks(code->codeField(), " cd 34");
    // The second part adds c and d and makes six. The space is dropped, and 3 and 4 find no room,
    // so typing on does not change a complete code.
    EXPECT_EQ(code->codeField()->text(), "ab12cd");
    EXPECT_TRUE(code->addButton()->isEnabled());
    TestSupport::settle();
    grab(*code, "assistant-code-sheet.png");
    // The code is worked out from the record's id, the current time and the time zone, by the same
    // function the program uses. It replaces the typed example, which fits the form but belongs to
    // no item.
    code->codeField()->setText(QString::fromStdString(AssistantChats::itemCode("school-schrijfhulp", QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone())));
    // The sheet closes and is deleted after a successful answer. The wait therefore goes by a
    // guarded pointer and prints the model's error if the sheet stays open.
    const QPointer<QDialog> codeGuard(code);
    code->addButton()->click();
    ASSERT_TRUE(spinUntil([&] { return codeGuard.isNull(); })) << screen.model()->error().value_or("");

    screen.select("assistant:betoog-coach");
    TestSupport::settle();
    auto* sheet = openSheet<AssistantCopySheet>(screen, itemAction(screen, "assistantCopy"));
    ASSERT_NE(sheet, nullptr);
    // The public choice is selected when the sheet opens, so its hint is shown without a click.
    // Choosing the personal one has to exchange the hint and not add a second.
    EXPECT_EQ(sheet->hint()->text(), text("ASSISTANTS.VISIBILITY.PUBLIC_HINT"));
    sheet->personalOption()->click();
    EXPECT_EQ(sheet->hint()->text(), text("ASSISTANTS.VISIBILITY.PERSONAL_HINT"));
    TestSupport::settle();
    grab(*sheet, "assistant-copy-sheet.png");
    const QPointer<QDialog> copyGuard(sheet);
    sheet->copyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return copyGuard.isNull(); })) << screen.model()->error().value_or("");
    // The copy is given the name of its source with an addition in brackets. It appears when the
    // library has taken up the new record, which may be after the sheet has closed.
    ASSERT_TRUE(spinUntil([&] { return rows(screen).contains("Betoogcoach (kopie)"); })) << rows(screen).join(", ").toStdString();
}

// Share in the item menu: the stored lesson group stays chosen, a colleague is switched on and
// the sheet closes once saved.
TEST_F(AssistantsPage, TheShareSheetKeepsTheStoredGroupAndAddsAColleague)
{
    auto& screen = openLibrary();
    screen.select("assistant:nederlands-1a");
    TestSupport::settle();
    auto* sheet = openSheet<AssistantShareSheet>(screen, itemAction(screen, "assistantShare"));
    ASSERT_NE(sheet, nullptr);
    // The people come from the backend, so a row exists only after loading. A row is found by the
    // collection and the id of the record, joined with a slash.
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().loading() && sheet->row("medewerkers/medewerker"); }));
    EXPECT_EQ(sheet->row("medewerkers/docent"), nullptr) << "never one's own record";
    EXPECT_EQ(sheet->boardWideSwitch(), nullptr) << "a teacher is no board administrator";
    // The click switches this colleague on. Save is pressed afterwards on the same sheet, so the
    // change is stored together with what was chosen before.
    sheet->row("medewerkers/medewerker")->click();
    TestSupport::settle();
    grab(*sheet, "assistant-share-sheet.png");
    const QPointer<QDialog> guard(sheet);
    sheet->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); })) << screen.model()->error().value_or("");
    // The notice is set when the sharing has been stored. It is waited for on its own, as the
    // sheet being gone says nothing about what the library tells the user.
    EXPECT_TRUE(spinUntil([&] { return screen.model()->notice() == l10n->text("ASSISTANT_SHARE.SAVED"); }));
}

// The editor's file list opens the file library with the teacher's own documents; eleven picked
// keep Save disabled, a picked document joins the list.
TEST_F(AssistantsPage, TheFileLibraryAddsAtMostTenDocumentsToTheEditor)
{
    auto& screen = openLibrary();
    ASSERT_TRUE(spinUntil([&] { return screen.model()->canCreate(); }));
    TestSupport::settle();
    auto* editor = openEditor(screen, newItemAction(screen, "assistantCreateManually"));
    ASSERT_NE(editor, nullptr);
    editor->pickButton(false)->click();
    auto* sheet = qobject_cast<FileLibrarySheet*>(editor->fileLibrary());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().loading(); }));
    TestSupport::settle();
    // Eleven rows are the least the test needs, one more than may be added at a time. Fewer
    // documents in the seed would leave the limit untested, so this is an assertion.
    ASSERT_GE(sheet->table()->rowCount(), 11);
    // In this table selecting a row adds it to the selection, so the loop ends with eleven chosen
    // rows and not with the last one. The number in the model below confirms it.
    for (int row = 0; row < 11; ++row) sheet->table()->selectRow(row);
    TestSupport::settle();
    EXPECT_EQ(sheet->model().chosen().size(), 11u);
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "at most ten at a time";
    grab(*sheet, "assistant-file-library.png");
    // Cleared first, because selecting row 0 would otherwise be applied to the eleven rows that
    // are still chosen.
    sheet->table()->clearSelection();
    sheet->table()->selectRow(0);
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    // The name is copied before Save, since the sheet and its model may be gone afterwards. The
    // first file of the model is the one shown in row 0.
    const auto picked = sheet->model().files().front().name;
    sheet->saveButton()->click();
    TestSupport::settle();
    EXPECT_EQ(editor->model().draft().fields().files, std::vector<std::string>{picked});
    EXPECT_NE(editor->findChild<QLabel*>(QString::fromStdString("assistantEditorAttachment:" + picked)), nullptr);
    editor->reject();
}

// The pane loads its code, then the creator's name, then the chats, one after the other: while the
// creator's account is being read no chat read has begun, and the chats follow a read that finds
// no name as they follow one that does.
TEST(AssistantDetailLoading, TheChatsAreReadOnlyOnceTheCreatorsAccountReadHasEnded)
{
    // Widgets need an application object, and a plain TEST has no fixture that would have made
    // one.
    TestSupport::application();
    const auto engine = *CloudBackend::LocalBackend::open({});
    using DesktopCore::AnyValue;
    // The two fields of the record's metadata that matter here: who made it, and its status. The
    // same function serves the chat, whose maker is the user, and the assistant, whose maker is
    // the colleague.
    const auto meta = [](const char* creator) {
        return AnyValue(AnyValue::Map{{"createdBy", AnyValue(creator)}, {"status", AnyValue("publish")}});
    };
    // The display name is empty on purpose. The pane has to pass over it and take the other name,
    // which is the one the first case expects.
    ASSERT_TRUE(engine->firestore()->document("accounts/collega").set({{"displayName", AnyValue("")}, {"naam", AnyValue("Els de Vries")}}));
    ASSERT_TRUE(engine->firestore("demoschool")
                    ->document("chats/c1")
                    .set({{"assistentId", AnyValue("a1")}, {"titel", AnyValue("Eerste")}, {"_fl_meta_", meta("docent")}}));
    // The first text names the case, the second is the maker's id in the item, and the third the
    // name the pane has to end with.
    struct Case {
        const char* name;
        const char* creator;
        const char* shownCreator;
    };
    const Case cases[] = {
        {"a colleague's account with a name", "collega", "Els de Vries"},
        {"no account: the stored name stays", "onbekend", "Opgeslagen naam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The account read waits in the pool until the test lets it go.
        std::promise<void> release;
        // Shared because the function that waits on it may be called more than once, and a plain
        // future can be waited for and read by one owner only.
        const auto released = release.get_future().share();
        // Written on a thread of the pool and read on the test's own thread, so it has to be
        // atomic.
        std::atomic<bool> accountAsked = false;
        bool let = false;
        // A promise can be fulfilled once and throws on the second time. The flag makes the
        // function harmless to call again, since it is called in the test and once more by the
        // guard at the end.
        const auto letGo = [&] {
            if (!std::exchange(let, true)) release.set_value();
        };
        // Runs when the round ends, also after a failed assertion. It releases the waiting read
        // and then waits for the pool, so that no thread is left using the local variables above.
        // They are declared before the guard and so still exist while it runs.
        const std::shared_ptr<void> atEnd(nullptr, [&](void*) {
            letGo();
            QThreadPool::globalInstance()->waitForDone();
        });
        AssistantsModel::Environment environment;
        environment.context.uid = "docent";
        environment.context.tenant.tenant = "demoschool";
        // A call with a name asks for the tenant's database, where the chats are; one without asks
        // for the default database with the accounts. Only the second is held up, so a chat read
        // that started too early would get through and be noticed.
        environment.databases = [&, engine](std::optional<std::string_view> name) {
            if (name) return engine->firestore(*name);
            accountAsked = true;
            released.wait();
            return engine->firestore();
        };
        AssistantsModel model(std::move(environment));
        const AssistantItem item{AssistantItem::Kind::assistant, "a1",
                                 {{"gemaaktDoor", AnyValue("Opgeslagen naam")}, {"_fl_meta_", meta(c.creator)}}};
        AssistantDetailView pane(model, item, AssistantActions{}, nullptr, L10n::shared());
        // The account was asked for and one thread of the pool is at work, the one that waits. A
        // chat read running beside it would make the number two.
        ASSERT_TRUE(spinUntil([&] { return accountAsked.load() && QThreadPool::globalInstance()->activeThreadCount() == 1; }));
        // Gives anything that is already posted the chance to arrive, so that the next line does
        // not pass merely because the events had not been delivered.
        QCoreApplication::processEvents();
        EXPECT_FALSE(pane.chatsLoaded()) << "no chat read before the creator's name";
        EXPECT_EQ(pane.creatorName(), std::optional<std::string>("Opgeslagen naam")) << "the stored name at once";
        EXPECT_NE(pane.findChild<QProgressBar*>("assistantChatsLoading"), nullptr);
        letGo();
        // After the release the account read ends, and the chats follow. In the second case no
        // account is found and the stored name stays, yet the chats still have to come.
        ASSERT_TRUE(spinUntil([&] { return pane.chatsLoaded(); }));
        EXPECT_EQ(pane.creatorName(), std::optional<std::string>(c.shownCreator));
        EXPECT_NE(pane.findChild<QPushButton*>("assistantChat:c1"), nullptr);
    }
}

// Backend replies for the "+" menu's cases: the creation permissions, nothing else.
class CapabilityFunctions final : public CloudBackend::Functions {
public:
    CapabilityFunctions(bool create, bool withAi) : create_(create), withAi_(withAi) {}
    std::string region() const override { return "europe-west1"; }
    // The answer is there at once and is the same for every call; the timeout and the cancellation
    // token have no effect. The two keys are those the model reads its creation permissions from.
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> call(std::string_view, const DesktopCore::AnyValue&, std::chrono::milliseconds,
                                                                         const DesktopCore::CancellationToken&) override
    {
        return DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"canCreate", DesktopCore::AnyValue(create_)}, {"canCreateWithAi", DesktopCore::AnyValue(withAi_)}});
    }
    // The answer is passed on as the final result and the message handler is not called, so a
    // caller of stream sees a stream without messages.
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> stream(std::string_view name, const DesktopCore::AnyValue& payload,
                                                                           std::chrono::milliseconds timeout, const CloudBackend::StreamMessageHandler&,
                                                                           const DesktopCore::CancellationToken& token) override
    {
        return call(name, payload, timeout, token);
    }

private:
    bool create_;
    bool withAi_;
};

// The "+" menu's entries by tab, roles, creation permissions and edition: each entry by name, "-"
// for a separator, a submenu as "name[entries]", a disabled entry marked "(off)".
TEST(AssistantNewItemMenu, EntriesFollowTheTabTheRolesThePermissionsAndTheEdition)
{
    TestSupport::application();
    const auto engine = *CloudBackend::LocalBackend::open({});
    // Holds one file of stored settings for each case. The directory and its files are removed
    // when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // From the roles to the tab the fields are what goes in; the list at the end is the whole menu
    // that has to come out. The flag hidden says whether the account has a hidden assistant.
    struct Case {
        const char* name;
        std::vector<std::string> roles;
        bool create;
        bool withAi;
        bool hidden;
        NativeBrand edition;
        AssistantTab tab;
        QStringList entries;
    };
    // Adjacent string literals are joined by the compiler, so the submenu with its two templates
    // is one entry of the list. The text has the form in which the function below writes a
    // submenu.
    const QStringList staffWorkflows{"assistantNewWorkflowWithAi", "assistantNewWorkflow",
                                     "assistantWorkflowTemplates[assistantWorkflowTemplate:lesvoorbereiding, "
                                     "assistantWorkflowTemplate:onderzoek-met-controle]",
                                     "-", "assistantPresetLesson", "assistantPresetResearch"};
    // The cases show the rules by pairs. Outside the school edition the lesson preset is off and
    // the lesson template gone. Staff without permission to create get an empty workflows menu,
    // while a pupil without it still has the presets. Entering a code and making a collection are
    // open to a pupil as well.
    const Case cases[] = {
        {"a pupil's workflows: the two presets", {"leerling"}, true, false, false, NativeBrand::school, AssistantTab::workflows,
         {"assistantPresetLesson", "assistantPresetResearch"}},
        {"a pupil's workflows outside school", {"leerling"}, false, false, false, NativeBrand::corporate, AssistantTab::workflows,
         {"assistantPresetLesson(off)", "assistantPresetResearch"}},
        {"a teacher's workflows", {"medewerker"}, true, true, false, NativeBrand::school, AssistantTab::workflows, staffWorkflows},
        {"an employee's workflows outside school", {"medewerker"}, true, true, false, NativeBrand::corporate, AssistantTab::workflows,
         {"assistantNewWorkflowWithAi", "assistantNewWorkflow", "assistantWorkflowTemplates[assistantWorkflowTemplate:onderzoek-met-controle]", "-",
          "assistantPresetLesson(off)", "assistantPresetResearch"}},
        {"staff who may not create", {"medewerker"}, false, false, false, NativeBrand::school, AssistantTab::workflows, {}},
        {"neither pupil nor staff", {"ouder"}, true, true, false, NativeBrand::school, AssistantTab::workflows, {}},
        {"a teacher's assistants with hidden ones", {"medewerker"}, true, true, true, NativeBrand::school, AssistantTab::assistants,
         {"assistantCreateManually", "assistantCreateWithAi", "assistantNewRole", "assistantEnterCode", "-", "assistantNewCollectionFromMenu",
          "assistantRestoreHidden"}},
        {"a pupil's assistants", {"leerling"}, false, false, false, NativeBrand::school, AssistantTab::assistants,
         {"assistantEnterCode", "-", "assistantNewCollectionFromMenu"}},
    };
    // A std::function, because it calls itself for a submenu and a plain lambda has no name to do
    // so. A separator and a submenu are recognised first; what is left is an ordinary entry,
    // marked if it is disabled.
    const std::function<QStringList(const QMenu&)> entries = [&](const QMenu& menu) {
        QStringList out;
        for (auto* action : menu.actions()) {
            if (action->isSeparator()) out << "-";
            else if (action->menu()) out << action->menu()->objectName() + "[" + entries(*action->menu()).join(", ") + "]";
            else out << action->objectName() + (action->isEnabled() ? "" : "(off)");
        }
        return out;
    };
    // The engine is captured by value, so it lives as long as a model that still holds this
    // function. Without a name the default database is meant.
    const FlamelinkStore::DatabaseProvider databases = [engine](std::optional<std::string_view> name) {
        return name ? engine->firestore(*name) : engine->firestore();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto functions = std::make_shared<CapabilityFunctions>(c.create, c.withAi);
        AssistantsModel::Environment environment;
        environment.context.uid = "gebruiker";
        environment.context.tenant.tenant = "demoschool";
        environment.context.realRoles = c.roles;
        environment.databases = databases;
        environment.functions = functions;
        environment.edition = c.edition;
        AssistantsModel model(std::move(environment));
        bool loaded = false;
        // The menu depends on the permissions, so they are loaded before the screen is made. The
        // callback marks the end of the load, also for a case in which both permissions are
        // denied.
        model.loadCreationCapabilities([&] { loaded = true; });
        ASSERT_TRUE(spinUntil([&] { return loaded; }));
        if (c.hidden) model.setAccount({{"verborgenAssistentIds", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue("a1")})}});
        // Each case has a file of its own, named after the case. The tab is a stored choice, so
        // with a common file the tab of one case would be the starting tab of the next.
        const auto defaults = std::make_shared<DesktopCore::UserDefaults>(std::filesystem::path(folder.filePath(c.name).toStdString()));
        // Neither a workspace nor a storage is given: filling the menu needs the model, the
        // databases, the functions and the settings. An entry is not triggered here, as that could
        // need the rest.
        AssistantsContent screen(model, {.workspace = nullptr, .databases = databases, .defaults = defaults, .favouriteModel = {}, .functions = functions, .storage = nullptr},
                                 L10n::shared());
        screen.setTab(c.tab);
        EXPECT_EQ(screen.tab(), c.tab);
        // Both sides are joined to one text, so that a difference is printed as two readable lines
        // instead of two lists of strings.
        EXPECT_EQ(entries(*screen.newItemButton()->menu()).join(" | ").toStdString(), c.entries.join(" | ").toStdString());
    }
}

// One item's menu by kind, status, ownership and lesson form, for a teacher who may create: each
// entry by name, "-" for a separator, a submenu as "name[entries]", a disabled entry marked "(off)";
// and the labels that follow the kind and the favourite family.
TEST(AssistantItemMenu, EntriesFollowTheKindTheStatusAndWhatTheTeacherMay)
{
    TestSupport::application();
    const auto engine = *CloudBackend::LocalBackend::open({});
    using DesktopCore::AnyValue;
    using Kind = AssistantItem::Kind;
    // The status is publish unless a case gives another. The maker decides what the teacher may
    // do: docent is the user of the model below, collega somebody else.
    const auto made = [](const char* creator, const char* status = "publish") {
        return AnyValue(AnyValue::Map{{"createdBy", AnyValue(creator)}, {"status", AnyValue(status)}});
    };
    const auto collection = [](const char* id, const char* name) {
        return AnyValue(AnyValue::Map{{"id", AnyValue(id)}, {"naam", AnyValue(name)}});
    };
    // The labels are pairs of an entry's name and the localisation key of its text. A case without
    // labels checks the entries alone.
    struct Case {
        const char* name;
        AssistantItem item;
        QStringList entries;
        std::vector<std::pair<const char*, std::string_view>> labels;
    };
    // The submenu for an assistant that is in no collection, shared by several cases: taking it
    // out is off, and both collections can be chosen. For an assistant in c1 it is the other way
    // round, with c1 off.
    const QString assistantMove =
        "assistantMoveMenu[assistantUnassign(off), assistantMoveTo:c1, assistantMoveTo:c2, -, assistantNewCollection]";
    // Some cases are pairs. The role and the workflow share the id r1, which is a favourite among
    // the assistants, so the role can be removed from the favourites and the workflow still added.
    // A workflow without a version cannot start unless its kind is n8n. An assignment to a
    // collection that does not exist counts as none.
    const Case cases[] = {
        {"the teacher's own assistant, in a collection",
         {Kind::assistant, "a1", {{"_fl_meta_", made("docent")}}},
         {"assistantStart", "assistantToggleFavorite", "-", "assistantEdit", "assistantShare", "assistantCopy",
          "assistantConvert",
          "assistantMoveMenu[assistantUnassign, assistantMoveTo:c1(off), assistantMoveTo:c2, -, "
          "assistantNewCollection]",
          "-", "assistantDelete"},
         {{"assistantStart", "ASSISTANTS.CHAT"},
          {"assistantToggleFavorite", "ASSISTANTS.ADD_FAVORITE_TOOLTIP"},
          {"assistantEdit", "ASSISTANTS.EDIT_ASSISTANT_TOOLTIP"},
          {"assistantShare", "ASSISTANTS.SHARE_ASSISTANT_TOOLTIP"},
          {"assistantDelete", "ASSISTANTS.DELETE_ASSISTANT_TOOLTIP"}}},
        {"the teacher's assistant under review",
         {Kind::assistant, "a3", {{"_fl_meta_", made("docent", "review")}}},
         {"assistantStart", "-", "assistantEdit", "assistantConvert", assistantMove, "-", "assistantDelete"},
         {}},
        {"a colleague's assistant assigned to a collection that is gone",
         {Kind::assistant, "a2", {{"_fl_meta_", made("collega")}}},
         {"assistantStart", "assistantToggleFavorite", "-", "assistantCopy", assistantMove, "-"},
         {}},
        {"a role, a favourite among the assistants",
         {Kind::role, "r1", {}},
         {"assistantStart", "assistantToggleFavorite", "-", "assistantEdit", assistantMove, "-", "assistantDelete"},
         {{"assistantToggleFavorite", "ASSISTANTS.REMOVE_FAVORITE_TOOLTIP"},
          {"assistantEdit", "DASHBOARD.ROLLEN.EDIT_TOOLTIP"},
          {"assistantDelete", "DASHBOARD.ROLLEN.DELETE_TOOLTIP"}}},
        {"an unpublished workflow, whose id is an assistant favourite too",
         {Kind::workflow, "r1", {{"_fl_meta_", made("docent")}}},
         {"assistantStart(off)", "assistantToggleFavorite", "-", "assistantEdit", "assistantShare", "-",
          "assistantDelete"},
         {{"assistantToggleFavorite", "ASSISTANTS.ADD_FAVORITE_TOOLTIP"},
          {"assistantEdit", "SHARED.WORKFLOW.EDIT"},
          {"assistantShare", "ASSISTANTS.SHARE_ASSISTANT_TOOLTIP"},
          {"assistantDelete", "SHARED.WORKFLOW.DELETE"}}},
        {"an automation workflow without a version",
         {Kind::workflow, "w2", {{"workflowKind", AnyValue("n8n")}, {"_fl_meta_", made("docent")}}},
         {"assistantStart", "assistantToggleFavorite", "-", "assistantEdit", "assistantShare", "-", "assistantDelete"},
         {}},
        {"the teacher's worksheet-only lesson",
         {Kind::lesson,
          "l9",
          {{"lesvorm", AnyValue(AnyValue::Map{{"digitaal", AnyValue(false)}, {"werkblad", AnyValue(true)}})},
           {"_fl_meta_", made("docent")}}},
         {"assistantStart(off)", "assistantToggleFavorite", "-", "assistantEdit", "assistantShare",
          "assistantOpenWorksheet", "assistantDownloadWorksheet", "assistantDownloadAnswers",
          "assistantMoveMenu[assistantUnassign(off), assistantMoveTo:b1, -, assistantNewCollection]", "-",
          "assistantDelete"},
         {{"assistantStart", "LESSONS.TEST_ACTION"},
          {"assistantEdit", "LESSONS.EDIT_ACTION"},
          {"assistantShare", "LESSONS.SHARE"},
          {"assistantOpenWorksheet", "LESSONS.WORKSHEET.OPEN"},
          {"assistantDownloadWorksheet", "LESSONS.WORKSHEET.DOWNLOAD"},
          {"assistantDownloadAnswers", "LESSONS.WORKSHEET.DOWNLOAD_ANSWERS"},
          {"assistantDelete", "LESSONS.DELETE"}}},
        {"a colleague's lesson with a worksheet",
         {Kind::lesson,
          "l8",
          {{"lesvorm", AnyValue(AnyValue::Map{{"digitaal", AnyValue(true)}, {"werkblad", AnyValue(true)}})},
           {"_fl_meta_", made("collega")}}},
         {"assistantStart", "assistantToggleFavorite", "-",
          "assistantMoveMenu[assistantUnassign(off), assistantMoveTo:b1, -, assistantNewCollection]", "-"},
         {}},
    };
    const std::function<QStringList(const QMenu&)> entries = [&](const QMenu& menu) {
        QStringList out;
        for (auto* action : menu.actions()) {
            if (action->isSeparator())
                out << "-";
            else if (action->menu())
                out << action->menu()->objectName() + "[" + entries(*action->menu()).join(", ") + "]";
            else
                out << action->objectName() + (action->isEnabled() ? "" : "(off)");
        }
        return out;
    };
    // The teacher may create but not with AI. The item menu is the same for all cases in this
    // respect, so one model serves the whole table.
    const auto functions = std::make_shared<CapabilityFunctions>(true, false);
    AssistantsModel::Environment environment;
    environment.context.uid = "docent";
    environment.context.tenant.tenant = "demoschool";
    environment.context.realRoles = {"medewerker"};
    environment.databases = [engine](std::optional<std::string_view> name) {
        return name ? engine->firestore(*name) : engine->firestore();
    };
    environment.functions = functions;
    AssistantsModel model(std::move(environment));
    bool loaded = false;
    model.loadCreationCapabilities([&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    // Everything the cases refer to is in this account: two collections for assistants and one for
    // lessons, the assignment of a1 to c1 and of a2 to a collection that is not in the list, and
    // r1 as a favourite assistant.
    model.setAccount(
        {{"assistentCollecties", AnyValue(AnyValue::Array{collection("c1", "Rekenen"), collection("c2", "Taal")})},
         {"assistentCollectieToewijzingen", AnyValue(AnyValue::Map{{"a1", AnyValue("c1")}, {"a2", AnyValue("weg")}})},
         {"lesCollecties", AnyValue(AnyValue::Array{collection("b1", "Blok 1")})},
         {"favorietAssistentIds", AnyValue(AnyValue::Array{AnyValue("r1")})}});
    const auto& l10n = L10n::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new menu for each case, so entries cannot be carried over from the case before. What a
        // second fill of the same menu does is checked separately below.
        QMenu menu;
        // The actions are empty and the third part is null, since the entries and their texts are
        // compared and none of them is triggered.
        const ItemMenu itemMenu{model, c.item, AssistantActions{}, nullptr};
        itemMenu.fill(menu, l10n);
        EXPECT_EQ(entries(menu).join(" | ").toStdString(), c.entries.join(" | ").toStdString());
        for (const auto& [name, key] : c.labels) {
            auto* entry = menu.findChild<QAction*>(QString::fromLatin1(name));
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->text().toStdString(), l10n.text(key)) << name;
        }
        // A fill again replaces the entries instead of adding to them.
        itemMenu.fill(menu, l10n);
        // The same list as after the first fill. If the old entries were kept, each would appear
        // twice, and findChild could return one that is out of date.
        EXPECT_EQ(entries(menu).join(" | ").toStdString(), c.entries.join(" | ").toStdString());
    }
    // The collection entries are titled with the collections' own names.
    QMenu menu;
    ItemMenu{model, cases[0].item, AssistantActions{}, nullptr}.fill(menu, l10n);
    auto* taal = menu.findChild<QAction*>(QStringLiteral("assistantMoveTo:c2"));
    ASSERT_NE(taal, nullptr);
    // The entry is named by the collection's id and titled with its name, so a renamed collection
    // keeps its entry under the same object name.
    EXPECT_EQ(taal->text(), QStringLiteral("Taal"));
}

// The detail pane acts on the screen only through the record it was made with: its buttons, its
// menu and its chat rows each reach their own callback with the pane's item.
TEST_F(AssistantsPage, TheDetailPaneActsThroughTheActionsItIsGiven)
{
    // One chat of the teacher's with the assistant, for a chat row.
    const auto chats = backend().local->firestore("demoschool")->collection("chats");
    // Made by the signed-in teacher and published, since the pane lists the user's own chats with
    // the assistant. It is written before the library opens, and its id is the one the chat row is
    // named after.
    ASSERT_TRUE(chats.document("detail-pane-chat")
                    .set({{"assistentId", DesktopCore::AnyValue("nederlands-1a")},
                          {"titel", DesktopCore::AnyValue("Leesdossier")},
                          {"_fl_meta_", DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"createdBy", DesktopCore::AnyValue("demo-docent")},
                                                                                          {"status", DesktopCore::AnyValue("publish")}})}}));
    // The deleter of this empty shared_ptr removes the chat when the test ends, on whichever way
    // it ends.
    const std::shared_ptr<void> removeChat(nullptr, [&](void*) { (void)chats.document("detail-pane-chat").remove(); });
    auto& screen = openLibrary();
    const auto item = screen.model()->itemForTag(std::string("assistant:nederlands-1a"));
    ASSERT_TRUE(item);
    std::vector<std::string> calls;
    // Makes a callback that writes its own name and the id of the item it was given. The name is
    // captured by value, because the parameter is gone when the callback runs; the list is
    // captured by reference, so all callbacks write into the same one.
    const auto record = [&](const char* name) {
        return [&calls, name](const AssistantItem& reached) { calls.push_back(std::string(name) + " " + reached.id()); };
    };
    AssistantActions actions;
    actions.start = record("start");
    actions.edit = record("edit");
    actions.worksheet = record("worksheet");
    // The one callback with a second argument. It records nothing, as no lesson is shown here.
    actions.downloadLessonWorksheet = [](const AssistantItem&, bool) {};
    actions.share = record("share");
    actions.copy = record("copy");
    actions.remove = record("delete");
    actions.hide = record("hide");
    actions.newCollection = record("newCollection");
    actions.convert = record("convert");
    actions.openChat = [&calls](const std::string& chatID) { calls.push_back("openChat " + chatID); };
    // A pane of its own beside the screen's, on the same model but with the recording callbacks.
    // The screen keeps its own actions, so a call that went to the screen would open one of its
    // sheets.
    AssistantDetailView pane(*screen.model(), *item, actions, nullptr, *l10n);
    pane.resize(380, 900);
    pane.show();
    ASSERT_TRUE(spinUntil([&] { return pane.chatsLoaded(); }));
    TestSupport::settle();

    const std::string tag = "assistant:nederlands-1a";
    // Grown step by step beside the presses. Comparing the two lists at the end checks the order,
    // that each press arrived exactly once, and that no other callback was reached.
    std::vector<std::string> expected;
    pane.startButton()->click();
    expected.push_back("start " + tag);
    pane.editButton()->click();
    expected.push_back("edit " + tag);
    // The name of the menu entry and the name its callback records. They are not derived from one
    // another: the delete entry reaches the callback called remove, which records itself as
    // delete.
    const std::pair<const char*, const char*> entries[] = {
        {"assistantShare", "share"}, {"assistantCopy", "copy"}, {"assistantConvert", "convert"}, {"assistantDelete", "delete"}};
    for (const auto& [name, call] : entries) {
        auto* entry = pane.manageMenu()->findChild<QAction*>(name);
        ASSERT_NE(entry, nullptr) << name;
        entry->trigger();
        expected.push_back(std::string(call) + " " + tag);
    }
    auto* chat = pane.findChild<QPushButton*>("assistantChat:detail-pane-chat");
    ASSERT_NE(chat, nullptr) << "the teacher's chat with the assistant";
    chat->click();
    expected.push_back("openChat detail-pane-chat");
    EXPECT_EQ(calls, expected);
    // Edit, share, copy and delete would each open a sheet if they had gone through the screen's
    // own actions. None is shown, so the pane used what it was given.
    EXPECT_FALSE(screen.shownSheetID()) << "the screen's own record was not reached";
}

// A refused conversion is busy until the backend answers, then shows its failure in the error
// alert; the tab, the selection and the sheets stay as they were and nothing is announced.
TEST_F(AssistantsPage, ARefusedConversionShowsItsFailureAndChangesNothingElse)
{
    auto& screen = openLibrary();
    const std::string tag = "assistant:school-schrijfhulp";
    screen.select(tag);
    ASSERT_NE(screen.detailView(), nullptr);
    const auto item = screen.model()->itemForTag(tag);
    ASSERT_TRUE(item);
    // A precondition: the teacher may not convert this assistant. If the seed gave him the right
    // to, the conversion would succeed and the rest of the test would be about something else.
    EXPECT_FALSE(screen.model()->canConvertToWorkflow(*item)) << "the fixture: the school's, not his";
    // The action is called directly, past the item's menu, so that the refusal of the backend is
    // met and not a menu without the entry.
    screen.actions().convert(*item);
    // Checked at once, as the busy state has to begin with the call. The wait after it ends when
    // the backend has answered.
    EXPECT_TRUE(screen.model()->busy());
    ASSERT_TRUE(spinUntil([&] { return !screen.model()->busy(); }));
    EXPECT_EQ(screen.model()->error(), text("ASSISTANTS.OWNERSHIP.ERROR").toStdString());
    TestSupport::settle();
    ASSERT_NE(screen.errorAlert(), nullptr);
    EXPECT_EQ(screen.errorAlert()->text(), text("ASSISTANTS.OWNERSHIP.ERROR"));
    EXPECT_EQ(screen.tab(), AssistantTab::assistants);
    EXPECT_EQ(screen.tabValue(), "assistants");
    ASSERT_NE(screen.detailView(), nullptr);
    // The same item is still selected, by its id. A successful conversion would lead on to
    // something new, so the unchanged tab, selection and sheets show that nothing was begun
    // halfway.
    EXPECT_EQ(screen.detailView()->item().id(), tag);
    EXPECT_FALSE(screen.shownSheetID());
    EXPECT_FALSE(screen.model()->notice());
    // The alert is closed, so that the screen is not torn down with a dialog still open above it.
    screen.errorAlert()->reject();
}

// A chat's date reads as a relative phrase in its named form where the language has one.
TEST_F(AssistantsPage, AChatsDateUsesTheNamedRelativeForm)
{
    // The expected phrases are Dutch, so the test stops here if the fixture ever starts in another
    // language.
    ASSERT_EQ(l10n->language()->value(), "nl");
    struct Case {
        const char* id;
        std::chrono::hours ago;
        QString phrase;
    };
    // 26 hours are counted as one day, for which Dutch has a word of its own. 72 hours are three
    // days, for which the phrase keeps its number.
    const Case cases[] = {{"chat-yesterday", std::chrono::hours{26}, QStringLiteral("gisteren")},
                          {"chat-three-days", std::chrono::hours{72}, QStringLiteral("3 dagen geleden")}};
    const auto chats = backend().local->firestore("demoschool")->collection("chats");
    // Taken once, so both chats are dated from the same moment.
    const auto now = std::chrono::system_clock::now();
    for (const auto& test : cases) {
        // The database stores a time as whole seconds since 1970 and a remainder, so the moment is
        // cut to seconds and the remainder set to 0.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>((now - test.ago).time_since_epoch()).count();
        ASSERT_TRUE(chats.document(test.id).set(
            {{"assistentId", DesktopCore::AnyValue("nederlands-1a")},
             {"titel", DesktopCore::AnyValue(test.id)},
             {"_fl_meta_", DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"createdBy", DesktopCore::AnyValue("demo-docent")},
                                                                             {"status", DesktopCore::AnyValue("publish")},
                                                                             {"lastModifiedDate", DesktopCore::AnyValue(DesktopCore::Timestamp{seconds, 0})}})}}));
    }
    // Removes both chats at the end of the test, also after a failed assertion, since the other
    // tests of this page look at the same assistant.
    const std::shared_ptr<void> removeChats(nullptr, [&](void*) {
        for (const auto& test : cases) (void)chats.document(test.id).remove();
    });
    auto& screen = openLibrary();
    const auto item = screen.model()->itemForTag(std::string("assistant:nederlands-1a"));
    ASSERT_TRUE(item);
    AssistantDetailView pane(*screen.model(), *item, AssistantActions{}, nullptr, *l10n);
    pane.show();
    ASSERT_TRUE(spinUntil([&] { return pane.chatsLoaded(); }));
    for (const auto& test : cases) {
        auto* row = pane.findChild<QPushButton*>(QStringLiteral("assistantChat:") + test.id);
        ASSERT_NE(row, nullptr) << test.id;
        // The title and the date are labels of the same row. The texts are collected and searched
        // for the phrase, so the test does not depend on the place of the date within the row.
        QStringList texts;
        for (const auto* label : row->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(test.phrase)) << test.id << ": " << texts.join(" | ").toStdString();
    }
}

// The pane's dates are the interface language's abbreviated dates, in its own order of day, month
// and year; the last change adds the short time.
TEST_F(AssistantsPage, TheDetailPaneWritesItsDatesAsTheInterfaceLanguageAbbreviatesThem)
{
    auto& screen = openLibrary();
    // Noon UTC: the same day in every zone the machine may be set to.
    const auto noon = [](std::int64_t seconds) { return DesktopCore::AnyValue(DesktopCore::Timestamp{seconds, 0}); };
    // An item made in the test and not stored: the pane takes its dates from the record it is
    // given, so no database entry is needed.
    const AssistantItem item{AssistantItem::Kind::assistant, "gedateerd",
                             {{"naam", DesktopCore::AnyValue("Gedateerd")},
                              {"_fl_meta_", DesktopCore::AnyValue(DesktopCore::AnyValue::Map{
                                                {"createdDate", noon(1'798'977'600)},        // 3 January 2027
                                                {"lastModifiedDate", noon(1'801'828'800)}})}}}; // 5 February 2027
    struct Case {
        const char* language;
        const char* created;
        const char* modifiedDay;
    };
    // The day of the last change is written with a space behind it, so the match requires that the
    // date ends there and something follows, which is the time.
    const Case cases[] = {{"en", "Jan 3, 2027", "Feb 5, 2027 "}, {"nl", "3 jan 2027", "5 feb 2027 "}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.language);
        // The language is chosen before the pane is made, so each round has a pane that was built
        // in its language.
        language->choose(test.language);
        AssistantDetailView pane(*screen.model(), item, AssistantActions{}, nullptr, *l10n);
        const auto fact = [&](const char* key) {
            auto* value = pane.findChild<QLabel*>(QStringLiteral("assistantFact:") + key);
            return value ? value->text() : QStringLiteral("(none)");
        };
        EXPECT_EQ(fact("ASSISTANTS.CREATED_ON").toStdString(), test.created);
        // Just the beginning is compared. The time of day depends on the zone of the computer and
        // on the language's short form, so its text is left open.
        EXPECT_TRUE(fact("ASSISTANTS.LAST_MODIFIED").startsWith(QString::fromUtf8(test.modifiedDay)))
            << fact("ASSISTANTS.LAST_MODIFIED").toStdString();
    }
}

// The busy indicator and then the empty state stand over the table's rows, not beside them; the
// search field carries no prompt.
TEST_F(AssistantsPage, TheFileLibrarysBusyAndEmptyStatesStandOverItsTable)
{
    // No database to read: the read ends with no rows.
    auto* sheet = new FileLibrarySheet(std::make_unique<FileLibraryModel>("demo-docent", FileLibrarySheet::Kind::files, nullptr, LibraryFileUpload{}, l10n.get()), {},
                                       *l10n);
    // The sheet is made with new and deletes itself after it has closed. The guarded pointer lets
    // the end of the test see that it did.
    const QPointer<QDialog> guard(sheet);
    sheet->resize(640, 480);
    sheet->show();
    // Both rectangles are translated to the sheet before they are compared. The widget has to lie
    // entirely within the rows, at most 2 pixels off their middle horizontally and at most its own
    // height plus 20 vertically: a widget 20 high may be 40 off.
    const auto overTheRows = [&](QWidget* shown) {
        const QRect rows(sheet->table()->viewport()->mapTo(sheet, QPoint(0, 0)), sheet->table()->viewport()->size());
        const QRect at(shown->mapTo(sheet, QPoint(0, 0)), shown->size());
        return shown->isVisible() && rows.contains(at) && std::abs(at.center().x() - rows.center().x()) <= 2 &&
               std::abs(at.center().y() - rows.center().y()) <= at.height() + 20;
    };
    // Until the event loop runs, the read's end has not come back.
    ASSERT_TRUE(sheet->model().loading());
    // Checked before the event loop has had a turn, while the read is still open. A wait placed
    // here would let the read end and the indicator disappear.
    EXPECT_TRUE(overTheRows(sheet->loadingIndicator())) << "the busy indicator in the middle of the table";
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(sheet->loadingIndicator()->isVisible());
    EXPECT_TRUE(overTheRows(sheet->emptyState())) << "the empty state in the middle of the table";
    EXPECT_EQ(sheet->emptyState()->text(), text("NATIVE.ASSISTANTS.NO_FILES"));
    EXPECT_TRUE(sheet->searchField()->placeholderText().isEmpty()) << "no prompt text";
    grab(*sheet, "assistant-file-library-empty.png");
    // Closing is enough, as the sheet frees itself. The wait lets the deletion happen inside the
    // test and not while the fixture is being taken down.
    sheet->close();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }));
}

// A drop upload that lands in the editor's list while the file library is open stays there when
// the library's pick is saved after it.
TEST_F(AssistantsPage, TheFileLibraryAddsToTheListAsItIsAtSave)
{
    auto& screen = openLibrary();
    ASSERT_TRUE(spinUntil([&] { return screen.model()->canCreate(); }));
    TestSupport::settle();
    auto* editor = openEditor(screen, newItemAction(screen, "assistantCreateManually"));
    ASSERT_NE(editor, nullptr);
    editor->pickButton(false)->click();
    auto* sheet = qobject_cast<FileLibrarySheet*>(editor->fileLibrary());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().loading(); }));
    TestSupport::settle();
    ASSERT_GE(sheet->table()->rowCount(), 1);
    // Written into the draft directly while the library is open, which has the same effect as an
    // upload that finishes at this moment. The library was opened when the list was still empty.
    editor->model().draft().set(&AssistantDraft::Fields::files, std::vector<std::string>{"dropped-meanwhile.pdf"});
    sheet->table()->selectRow(0);
    const auto picked = sheet->model().files().front().name;
    sheet->saveButton()->click();
    TestSupport::settle();
    // Both names are there, the dropped one first. If the library had kept a copy of the list from
    // its opening, saving would have replaced the dropped file with the pick.
    EXPECT_EQ(editor->model().draft().fields().files, (std::vector<std::string>{"dropped-meanwhile.pdf", picked}));
    editor->reject();
}

// Files dropped on the editor's file list and on the file library's table are uploaded to the
// backend: a web link is passed over, a failed one is shown and the others land.
TEST_F(AssistantsPage, DroppedFilesAreUploadedAndOneFailureAmongThemIsShown)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes a small file and returns its address. The file is closed when the function returns,
    // so it is complete before it is dropped. An expectation is used because gtest's assertions
    // return without a value and cannot stand in a function that has to return one.
    const auto write = [&](const QString& name) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Leesplan voor klas 1A\n");
        return QUrl::fromLocalFile(file.fileName());
    };
    // Sends the two events of a drop in their order, first the entering and then the drop itself.
    // The events merely refer to the data, so it is deleted after both have been handled.
    const auto drop = [](QWidget* target, const QList<QUrl>& urls) {
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        EXPECT_TRUE(dropped.isAccepted()) << "a drop is always taken";
        delete mime;
    };
    auto& screen = openLibrary();
    ASSERT_TRUE(spinUntil([&] { return screen.model()->canCreate(); }));
    TestSupport::settle();
    auto* editor = openEditor(screen, newItemAction(screen, "assistantCreateManually"));
    ASSERT_NE(editor, nullptr);
    // Four addresses: two files that exist, a web link between them, and a file that was never
    // written. Each of the last two is treated differently: the link is left out without a word,
    // the absent file gives the error.
    drop(editor->attachmentList(false), {write("leesplan.txt"), QUrl("https://example.org/werkblad.pdf"),
                                         QUrl::fromLocalFile(folder.filePath("verdwenen.pdf")), write("woorden.docx")});
    // The two uploads and the failure may end in any order, so the wait asks for both names and an
    // error. Waiting for the names alone could miss an error that comes later.
    ASSERT_TRUE(spinUntil([&] { return editor->model().draft().fields().files.size() == 2 && editor->model().error(); }))
        << editor->model().draft().fields().files.size() << " " << editor->model().error().value_or("no error");
    TestSupport::settle();
    const auto files = editor->model().draft().fields().files;
    // The stored name is not the name the file came with, so just its ending is compared. The name
    // the person knows is checked on the row further down.
    EXPECT_TRUE(files[0].ends_with(".txt")) << files[0];
    EXPECT_TRUE(files[1].ends_with(".docx")) << files[1] << ": in the order dropped";
    EXPECT_FALSE(editor->statusLabel()->text().isEmpty()) << "the failure is shown in the footer";
    auto* warning = editor->findChild<QLabel*>("assistantEditorStatusSymbol");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible() && !warning->pixmap().isNull()) << "beside its warning symbol";
    // The row is found by the stored name and shows the original one. The two names have to stay
    // paired, since the draft knows the stored name alone.
    auto* row = editor->findChild<QLabel*>(QString::fromStdString("assistantEditorAttachment:" + files[0]));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), "leesplan.txt") << "shown by the name it came with";
    const auto icons = editor->attachmentList(false)->findChildren<QLabel*>("assistantEditorAttachmentIcon");
    ASSERT_GE(icons.size(), 2) << "each row carries the document symbol";
    EXPECT_FALSE(icons.front()->pixmap().isNull());
    EXPECT_FALSE(editor->statusLabel()->text().contains("verdwenen")) << "the failure's own description, without the file's name";
    EXPECT_NE(editor->statusLabel()->text().toStdString(), L10n::shared().text("CHAT.INPUT.UPLOAD_FAILED"));
    EXPECT_FALSE(editor->model().makeRecord().contains("attachmentDisplayNames")) << "the shown names stay in this editor";
    // The call without a name opens the default database, which is where the record of an upload
    // goes. The search by the stored name has to give exactly one.
    const auto stored = backend().local->firestore()->collection("bestanden").where("file", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue(files[1])).get();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u) << "the upload's record is in the default database";
    editor->findChild<QScrollArea*>()->ensureWidgetVisible(editor->attachmentList(false));
    TestSupport::settle();
    grab(*editor, "assistant-editor-dropped.png");

    editor->pickButton(false)->click();
    auto* sheet = qobject_cast<FileLibrarySheet*>(editor->fileLibrary());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().loading(); }));
    EXPECT_TRUE(sheet->uploadButton()->isEnabled());
    // The outline and the upload are checked on a table without a selection, so the row that is
    // selected after the drop was selected by the drop.
    sheet->table()->clearSelection();
    // A drag over the table outlines it until it leaves.
    auto* outline = sheet->findChild<QWidget*>("fileLibraryDropOutline");
    ASSERT_NE(outline, nullptr);
    {
        QMimeData hovering;
        hovering.setUrls({write("zweeft.txt")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &hovering, Qt::LeftButton, Qt::NoModifier);
        // Sent to the viewport, as that is the widget under the pointer in a table: the table
        // around it would not receive the event.
        QApplication::sendEvent(sheet->table()->viewport(), &enter);
        EXPECT_TRUE(outline->isVisible());
        TestSupport::settle();
        const auto picture = grab(*sheet, "assistant-file-library-drop.png");
        // A point at the left edge, four pixels in and halfway down, where the outline runs and no
        // text is painted. It is translated to the sheet, and the picture's device pixel ratio is
        // applied in the next line.
        const auto corner = sheet->table()->viewport()->mapTo(sheet, QPoint(4, sheet->table()->viewport()->height() / 2));
        EXPECT_EQ(picture.pixelColor(corner * picture.devicePixelRatio()).rgb(), sheet->palette().color(QPalette::Highlight).rgb())
            << "the accent-coloured outline";
        QDragLeaveEvent leave;
        QApplication::sendEvent(sheet->table()->viewport(), &leave);
        EXPECT_FALSE(outline->isVisible());
    }
    const auto rowsBefore = sheet->table()->rowCount();
    // One file that exists and one that does not, this time on the library's table. The link is
    // left out here, as the editor's list has covered it.
    drop(sheet->table()->viewport(), {write("toets.txt"), QUrl::fromLocalFile(folder.filePath("weg.pdf"))});
    // The number of uploads under way has to be back at 0 and the table to have exactly one more
    // row. The file that could not be read must not leave a row behind.
    ASSERT_TRUE(spinUntil([&] { return sheet->model().uploading() == 0 && sheet->table()->rowCount() == rowsBefore + 1; }));
    TestSupport::settle();
    EXPECT_EQ(sheet->table()->item(0, 0)->text(), "toets.txt") << "the upload is the top row";
    EXPECT_TRUE(sheet->table()->item(0, 0)->isSelected()) << "and chosen";
    EXPECT_FALSE(sheet->errorLabel()->text().isEmpty());
    // The failure of one file does not stand in the way of the other: the upload is chosen, so
    // Save is enabled although an error is shown.
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    grab(*sheet, "assistant-file-library-upload.png");
    sheet->saveButton()->click();
    TestSupport::settle();
    // The two files from the first drop and the one picked here. The library adds to the editor's
    // list, so the earlier two are still in it.
    EXPECT_EQ(editor->model().draft().fields().files.size(), 3u);
    editor->reject();
}

// An automation-service workflow's edit opens its information sheet: renamed as typed, saved under
// its own status, and closed once the library has reloaded; the link names the record as one path segment.
TEST_F(AssistantsPage, TheWorkflowInfoSheetRenamesAWorkflowAndShowsItsSteps)
{
    // The seeded workflow is turned into one of the automation service, which is what makes Edit
    // open the information sheet. The update changes this one field and comes before the library
    // is opened, so the list is loaded with it.
    ASSERT_TRUE(backend().local->firestore()->document("workflows/wf-verslag-feedback").update(
        CloudBackend::DocumentData{{"workflowKind", DesktopCore::AnyValue("n8n")}}));
    auto& screen = openLibrary();
    screen.setTab(AssistantTab::workflows);
    TestSupport::settle();
    screen.select("workflow:wf-verslag-feedback");
    TestSupport::settle();
    auto* edit = screen.detailView()->findChild<QAction*>("assistantEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), text("SHARED.WORKFLOW.EDIT"));
    // The label is looked up in the pane as it is at the moment of the call and may be null, which
    // the two assertions below test before anything is read from it.
    const auto fact = [&](const char* key) { return screen.detailView()->findChild<QLabel*>(QStringLiteral("assistantFact:") + key); };
    ASSERT_NE(fact("NATIVE.ASSISTANTS.VERSION"), nullptr);
    ASSERT_NE(fact("NATIVE.ASSISTANTS.STEPS"), nullptr);
    EXPECT_EQ(screen.detailView()->startButton()->text(), text("SHARED.WORKFLOW.START"));
    EXPECT_EQ(screen.detailView()->findChild<QLabel*>("assistantSection:ASSISTANTS.INSTRUCTIONS"), nullptr) << "never for a workflow";
    edit->trigger();
    auto* sheet = qobject_cast<WorkflowInfoSheet*>(screen.sheet());
    ASSERT_NE(sheet, nullptr);
    TestSupport::settle();
    EXPECT_EQ(sheet->nameField()->text(), "Feedback op practicumverslag");
    EXPECT_EQ(sheet->summaryField()->toPlainText(), "Drie stappen: structuur, inhoud, taal.");
    EXPECT_EQ(sheet->stepsLabel()->text(), "3") << "the nodes of the last version";
    grab(*sheet, "workflow-info-sheet.png");
    // A space, a tab and a no-break space. The last is not an ASCII blank, so a check for plain
    // spaces alone would take this for a name.
    sheet->nameField()->setText(QString::fromUtf8(" \t\u00a0"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "spaces and tabs only";
    // The blanks around the name are typed on purpose. They do not keep Save from being enabled,
    // and the stored name below still has them.
    sheet->nameField()->setText("  Verslagfeedback ");
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    const QPointer<QDialog> shown(sheet);
    sheet->saveButton()->click();
    // The sheet may be hidden before it is deleted, so either is accepted. The pointer is tested
    // for null first, because a deleted sheet can no longer be asked whether it is visible.
    ASSERT_TRUE(spinUntil([&] { return shown.isNull() || !shown->isVisible(); })) << "closes after the reload";
    // Read from the server and not from a local copy, so the checks are about what the save really
    // wrote.
    const auto stored = backend().local->firestore()->document("workflows/wf-verslag-feedback").get(CloudBackend::Source::server);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->get("naam")->stringValue(), "  Verslagfeedback ") << "saved as typed";
    // The dots in the name lead into the nested map. The status is the one the record had before,
    // as a save from this sheet is not meant to publish or withdraw anything.
    EXPECT_EQ(*stored->get("_fl_meta_.status")->stringValue(), "publish") << "its own status";
    EXPECT_TRUE(stored->get("workflowVersions")->arrayValue()) << "the graph stays";

    // With the edition's web application the link opens the record's editor page, mirrored in Arabic.
    // The library never makes such an item; the address still holds one segment.
    const AssistantItem item{AssistantItem::Kind::workflow, "wf/../x?y", {}};
    // Made by hand with an address for the web application, as the item is not in the library. The
    // sheet is mirrored explicitly here, without changing the language.
    auto* linked = new WorkflowInfoSheet(*screen.model(), item, "https://demoschool.web.app", *l10n, &screen);
    linked->setLayoutDirection(Qt::RightToLeft);
    linked->show();
    TestSupport::settle();
    // The slashes of the id become %2F and the question mark %3F; the dots need no encoding. As
    // one segment the id can neither step up in the path nor begin a query.
    EXPECT_EQ(linked->editorAddress(), "https://demoschool.web.app/auth/assistenten/workflow/wf%2F..%2Fx%3Fy");
    auto* open = linked->findChild<QPushButton*>("workflowInfoOpenEditor");
    ASSERT_NE(open, nullptr);
    // The record is empty, so there is no name to show and no version to count steps in. The sheet
    // falls back to the id and to 0 instead of failing.
    EXPECT_EQ(linked->nameField()->text(), "wf/../x?y") << "no name: the record id";
    EXPECT_EQ(linked->stepsLabel()->text(), "0");
    EXPECT_GT(open->mapTo(linked, QPoint()).x(), linked->width() / 2) << "the link leads on the right";
    grab(*linked, "workflow-info-sheet-ar.png");
    linked->reject();
}

// Shift+Ctrl+N makes a new assistant while the library shows; the File menu's item keeps showing the key
// and gives it up only as the page answers it.
TEST_F(AssistantsPage, ShiftControlNOpensTheNewAssistantEditorWhileTheLibraryShows)
{
    auto& screen = openLibrary();
    ASSERT_TRUE(spinUntil([&] { return screen.model()->canCreate(); }));
    TestSupport::settle();
    // This local variable hides the fixture's member of the same name, which is why the member is
    // reached through this further down. Here it is the top-level window that shortcuts belong to.
    auto* window = screen.window();
    window->activateWindow();
    // A shortcut works in the active window only. Offscreen no window manager makes the window
    // active, so the test does it by both calls.
    QApplication::setActiveWindow(window);
    TestSupport::settle();
    // The application's menu bar, as the program gives the window one.
    auto* bar = new AppMenuBar(*l10n, window);
    // The actions exist after the bar has been built, so it is rebuilt before the first of them is
    // asked for.
    bar->rebuild();
    // Shown, as the window's layout shows it: only then are its keys live.
    bar->show();
    ASSERT_NE(bar->action(AppCommands::Command::newChatInFolder), nullptr);
    EXPECT_EQ(bar->action(AppCommands::Command::newChatInFolder)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N))
        << "the File menu's entry shows its key on every page";
    // The "+" menu's entry shows the keys, without taking them from the page.
    EXPECT_EQ(newItemAction(screen, "assistantCreateManually")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    // The menu entry and the page both claim this combination. Two live shortcuts with the same
    // keys would be ambiguous to Qt and neither would run, so the editor opening shows that the
    // menu's entry stepped aside for the page.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] { return screen.assistantEditor() != nullptr; }));
    auto* editor = qobject_cast<AssistantEditorView*>(screen.assistantEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->model().isNew());
    editor->reject();
    TestSupport::settle();
    // Leaving the library takes away the page that answered the key. From here on the combination
    // belongs to the menu entry again.
    this->window->workspaceWindow()->workspace().setDestination(Destination::chat(""));
    TestSupport::settle();
    // Qt sends this kind of event before it looks for a matching shortcut, to let somebody claim
    // the key. It is sent by hand, so the moment of giving up and taking back is reached without
    // starting what the entry does.
    QKeyEvent pressed(QEvent::ShortcutOverride, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(window, &pressed);
    EXPECT_EQ(bar->action(AppCommands::Command::newChatInFolder)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)) << "and takes it back";
    // The bar was added to the fixture's window by this test, so it is removed here and not left
    // for the window's own end.
    delete bar;
}

// A preset of the workflows tab's "+" menu opens a chat with the user's new workflow at once.
TEST_F(AssistantsPage, APresetOfTheWorkflowsTabOpensAWorkflowChat)
{
    auto& screen = openLibrary();
    ASSERT_TRUE(spinUntil([&] { return screen.model()->canCreate(); }));
    screen.setTab(AssistantTab::workflows);
    TestSupport::settle();
    auto* research = screen.newItemButton()->menu()->findChild<QAction*>("assistantPresetResearch");
    ASSERT_NE(research, nullptr);
    // Triggered twice before the event loop has run, like a quick double press. A chat still has
    // to open, and without an error.
    research->trigger();
    research->trigger();
    // Going to a chat and an error both end the wait. The assertion after it prints the error's
    // text if there was one.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().destination().kind == Destination::Kind::chat || screen.model()->error(); }));
    ASSERT_EQ(window->workspaceWindow()->workspace().destination().kind, Destination::Kind::chat) << screen.model()->error().value_or("");
    const auto stored = backend().local->firestore("demoschool")->document("chats/" + *window->workspaceWindow()->workspace().destination().value).get();
    ASSERT_TRUE(stored && stored->exists());
}

// A preset start outlives the library screen: leaving the page before the backend has answered
// still opens the chat with the new workflow.
TEST_F(AssistantsPage, APresetStartedBeforeLeavingTheLibraryStillOpensItsChat)
{
    auto& screen = openLibrary();
    ASSERT_TRUE(spinUntil([&] { return screen.model()->canCreate(); }));
    screen.setTab(AssistantTab::workflows);
    TestSupport::settle();
    auto* research = screen.newItemButton()->menu()->findChild<QAction*>("assistantPresetResearch");
    ASSERT_NE(research, nullptr);
    // Turns null when the screen is deleted, which is how the test knows that the page is really
    // gone and not merely hidden.
    const QPointer<AssistantsContent> shown(&screen);
    // The model is fetched before the page goes, as the screen cannot be asked afterwards. It is
    // the account's shared model and outlives the page, so its error can still be read.
    auto* model = screen.model();
    research->trigger();
    window->workspaceWindow()->workspace().setDestination(Destination::chat(""));
    // Carries out the deletions that are waiting and delivers nothing else. Processing events in
    // general could let the backend's answer through before the screen is gone, and the test would
    // no longer cover that order.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shown) << "the library screen is gone before the backend answers";
    // The chat page was opened with an empty id, so the kind of the destination says nothing here.
    // An id that is no longer empty can only have come from the preset that was started before.
    ASSERT_TRUE(spinUntil([&] { return !window->workspaceWindow()->workspace().destination().value.value_or("").empty() || model->error(); }));
    ASSERT_FALSE(model->error()) << *model->error();
    const auto chat = backend().local->firestore("demoschool")->document("chats/" + *window->workspaceWindow()->workspace().destination().value).get();
    ASSERT_TRUE(chat && chat->exists());
    const auto data = chat->data();
    // The link to the workflow tells this chat from an ordinary new one, which the empty
    // destination could also have led to.
    const auto link = data.find("workflowId");
    ASSERT_NE(link, data.end()) << "a chat with the new workflow";
}

} // namespace
} // namespace Korvane
