// The inspector beside a running chat in the signed-in window: signed in against korvane-backend
// with the demo user, the local model a fake Ollama server whose answers call the agent's tools,
// the window grabbed to a picture under the offscreen platform.

#include "Korvane/App/AppMenuBar.h"
#include "Korvane/Browser/BrowserPanelController.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Inspector/BrowserPanel.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/InspectorResizeHandle.h"
#include "Korvane/Inspector/ProgressPanel.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/ChangesPanelHost.h"
#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Review/CommandsPanel.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/DesktopModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"

#include "support/FakeOllamaServer.h"
#include "support/SignedInWindow.h"
#include "support/WebEngineSanitizer.h"
#include "support/WidgetApplication.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <unistd.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;

using TestSupport::answer;
using TestSupport::toolCall;
using TestSupport::toolResults;

// The tests share one web engine profile and get a window, a work folder and a fake model of their
// own. They script the model's replies, start a chat with startChat, then compare three things:
// the inspector's model, its widgets, and pixels from a picture of the window.
class InspectorWindow : public TestSupport::SignedInWindowTest {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the base's SetUp already
    // finds the choice.
    InspectorWindow() { settings.runtime = Runtime::fakeOllama; }

    static void SetUpTestSuite()
    {
        // A fatal failure in the base would not stop this function by itself; the macro makes it
        // return before the chat runs are served.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        serveChatRuns();
        // Without a storage name the profile is off the record, so cookies and cache are not kept
        // on disk. It is made once for the suite and handed to each window by open().
        profile = new QWebEngineProfile();
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The folder is made first, so that the approval is asked for one that exists.
        std::filesystem::create_directories(work());
        ASSERT_TRUE(runtime->approveFolder(work()));
    }

    std::filesystem::path work() const { return folder.path() / "werkmap"; }

    // The window is wide enough for chat and inspector side by side: one test asks for at least
    // 380 pixels of chat and more than 300 of web page.
    WorkspaceWindow& open()
    {
        auto services = workspaceServices();
        services.browserProfile = profile;
        return openWindow(std::move(services), {.size = {1400, 820}});
    }

    // A new chat in the work folder on the local model, opened in the window.
    std::string startChat(WorkspaceWindow& shown, const std::string& prompt)
    {
        // Stays empty until the coordinator reports the chat. This function returns a value, so it
        // can't use ASSERT; on failure it returns an empty string, and the callers stop on that.
        std::optional<std::string> chatId;
        const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
        shown.coordinator()->startNewChat({prompt, {}, {}}, local, work().string(), [&](std::optional<std::string> id) {
            chatId = id;
            if (id) shown.workspace().setDestination(Destination::chat(*id));
        });
        EXPECT_TRUE(spinUntil([&] { return chatId && shown.chatScreen(); })) << shown.coordinator()->lastError().value_or("");
        return chatId.value_or("");
    }

    // Waits up to three times as long as spinUntil, but ends with the first round that succeeds,
    // so a quick machine loses no time. The condition is called many times and has to give a right
    // answer on each call.
    static bool spinLonger(const std::function<bool()>& condition)
    {
        // Starting the web engine and the page's process takes longer than a plain widget.
        for (int round = 0; round < 3; ++round)
            if (spinUntil(condition)) return true;
        return false;
    }

    // Adds up the differences in red, green and blue and leaves transparency out. Differences of
    // 6, 8 and 6 make 20 and count as the same colour; 9, 8 and 7 make 24 and do not. The margin
    // leaves room for small differences in blending.
    static bool near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    }

    // The divider as the window shows it beside a panel: the column's pixel next to the chat is a line
    // in the separator colour, and it is one pixel wide, the panel drawing no second line beside it.
    static void expectDivider(WorkspaceWindow& shown, const QImage& image, const char* beside)
    {
        // The same checks run for several panels, so a failure has to say beside which one it
        // happened.
        SCOPED_TRACE(beside);
        auto* column = shown.inspector().column();
        auto* handle = column->handle();
        // These assertions end this function but not the test that called it.
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(handle->isVisible());
        // A pointer affordance only: assistive technology skips it.
        auto* accessible = QAccessible::queryAccessibleInterface(handle);
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().invisible);
        EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
        // The column's left edge in window coordinates, which are also the picture's coordinates.
        const int line = column->mapTo(&shown, QPoint()).x();
        const QColor separator = handle->palette().color(QPalette::Mid);
        // Two heights are sampled, so a line that runs along just part of the column is noticed.
        // For a column 820 high they lie 273 and 546 pixels below its top.
        for (const int y : {column->mapTo(&shown, QPoint()).y() + column->height() / 3,
                            column->mapTo(&shown, QPoint()).y() + column->height() * 2 / 3}) {
            EXPECT_TRUE(near(image.pixelColor(line, y), separator)) << image.pixelColor(line, y).name().toStdString();
            EXPECT_FALSE(near(image.pixelColor(line - 1, y), separator)) << "the chat column's edge, not the line";
            EXPECT_FALSE(near(image.pixelColor(line + 1, y), separator)) << "the inspector's edge, not a second line";
        }
    }

    // Inline, so the class itself defines the member and no separate definition is needed.
    static inline QWebEngineProfile* profile = nullptr;
};

// The menus as a person uses them on a running chat: the inspector item and a panel's item open and
// close the column beside the chat, the composer item gives the composer the keys, and the stop
// item ends the run.
TEST_F(InspectorWindow, TheMenusInspectorComposerAndStopItemsActOnTheChatOnScreen)
{
    // The model holds its answer until the test ends, so the chat stays busy until it is stopped.
    std::promise<void> release;
    // A shared future can be waited on by more than one request, for example when a title is asked
    // for besides the answer.
    const auto released = release.get_future().share();
    // The destructor sets the promise on each way out, a failed ASSERT included, so a held request
    // is let go when the test ends. Nothing else may set it, because a second set_value throws.
    struct Release {
        std::promise<void>& promise;
        ~Release() { promise.set_value(); }
    } releaseAtEnd{release};
    // The future is captured by value, so the responder has its own copy and doesn't depend on a
    // local variable of this test.
    ollama().respond("api/chat", [released](const TestSupport::FakeOllamaRequest&) {
        released.wait();
        return TestSupport::FakeOllamaReply::stream({answer("Klaar.")});
    });
    auto& shown = open();
    const auto chatId = startChat(shown, "Wacht even");
    ASSERT_FALSE(chatId.empty());
    ASSERT_TRUE(spinUntil([&] { return shown.coordinator()->isBusy(chatId); }));
    // The menu items work on the workspace that the shared app model holds, so it has to be set
    // before the bar is built. It is withdrawn at the end, because the app model outlives this
    // test's window.
    AppModel::shared().setWorkspace(&shown.workspace());
    AppMenuBar bar(*l10n);
    bar.rebuild();
    // Finds an item by its translation key and gives null when it is missing or disabled, so a
    // non-null result also proves that it can be used. The item is looked up anew for each step
    // instead of being kept across a rebuild.
    const auto item = [&bar](const char* key) -> QAction* {
        for (auto* action : bar.findChildren<QAction*>())
            if (action->objectName() == QLatin1String(key) && action->isEnabled()) return action;
        return nullptr;
    };
    // The column may not exist yet, so the pointer is tested before its visibility.
    const auto columnShown = [&] { return shown.inspector().column() && shown.inspector().column()->isVisible(); };
    ASSERT_FALSE(columnShown());

    // One menu item to trigger and the inspector state expected after it.
    struct Step {
        const char* key;
        bool open;
        InspectorPanel panel;
    };
    // The steps build on each other. The toggle opens the column on the changes, the files item
    // switches the open column, the toggle closes it while the files stay the chosen panel, and a
    // last toggle brings the files back.
    const std::vector<Step> steps{{"DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL", true, InspectorPanel::changes},
                                  {"DESKTOP_FILE_VIEWER.FILES_TAB", true, InspectorPanel::files},
                                  {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL", false, InspectorPanel::files},
                                  {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL", true, InspectorPanel::files}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        auto* action = item(step.key);
        ASSERT_NE(action, nullptr);
        action->trigger();
        // The model has to change at once, while the column gets time to slide; that is why the
        // next check waits and this one doesn't.
        EXPECT_EQ(shown.inspector().model().inspector(chatId), (InspectorState{step.panel, step.open}));
        ASSERT_TRUE(spinUntil([&] { return columnShown() == step.open; }));
        if (step.open) {
            EXPECT_TRUE(shown.inspector().toolbar()->panelSwitch(step.panel)->isChecked());
        }
        EXPECT_EQ(shown.workspace().pendingCommand(), std::nullopt) << "the menu posts nothing for the window here";
    }
    // After the column's slide, so the picture shows the files panel beside the chat.
    TestSupport::grab(shown, "korvane-menu-files-panel.png", 400ms);

    // Focus is put in the inspector first, so that the composer item really has to move it.
    shown.inspector().toolbar()->panelSwitch(InspectorPanel::files)->setFocus();
    auto* composer = shown.findChild<ComposerPanel*>();
    ASSERT_NE(composer, nullptr);
    ASSERT_NE(item("DESKTOP_COMMAND_PALETTE.SHORTCUTS.FOCUS_COMPOSER"), nullptr);
    item("DESKTOP_COMMAND_PALETTE.SHORTCUTS.FOCUS_COMPOSER")->trigger();
    // The focus lands on a widget inside the composer and not on the composer itself, hence the
    // test for an ancestor.
    ASSERT_TRUE(spinUntil([&] { return composer->isAncestorOf(shown.window()->focusWidget()); }));

    // The bar is built again while the chat is busy, so the stop item is judged on the present
    // state.
    bar.rebuild();
    auto* stop = item("DESKTOP_COMMAND_PALETTE.SHORTCUTS.STOP_TASK");
    ASSERT_NE(stop, nullptr) << "offered while the chat runs";
    stop->trigger();
    // The model's reply is still held here, so the chat can't have become idle by simply
    // finishing.
    ASSERT_TRUE(spinUntil([&] { return !shown.coordinator()->isBusy(chatId); }));
    AppModel::shared().withdraw(&shown.workspace());
}

// Follows one run through the inspector: the agent serves a folder and opens its page, the browser
// panel comes up by itself, the progress panel lists both steps, and the commands panel opens the
// page again and stops the server.
TEST_F(InspectorWindow, APageTheRunOpensShowsInTheBrowserBesideTheChat)
{
    if (TestSupport::webEngineCannotRunHere) GTEST_SKIP() << TestSupport::webEngineSkipReason;
    std::ofstream(work() / "index.html") << "<title>Blauwe pagina</title>"
                                            "<body style='margin:0;background:#1e50c8'><h1 style='color:white'>Hallo</h1></body>";
    // The model serves the folder, then opens the address the server reported, then answers.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        const auto results = toolResults(request.body);
        // The number of tool results picks the reply: 0 serves the folder, 1 opens the page, and 2
        // gives the closing text.
        if (results == 0) return TestSupport::FakeOllamaReply::stream({toolCall("serve_folder", DesktopCore::JSONValue::object({{"folder", "/"}}))});
        std::smatch found;
        // The server's port isn't known beforehand, so the address is taken from the tool result
        // inside the request. When none is found the model just answers, and the test fails at the
        // wait for the page.
        static const std::regex address(R"(http://127\.0\.0\.1:[0-9]+/?)");
        if (results == 1 && std::regex_search(request.body, found, address))
            return TestSupport::FakeOllamaReply::stream(
                {toolCall("open_in_browser", DesktopCore::JSONValue::object({{"url", found.str()}}))});
        return TestSupport::FakeOllamaReply::stream({answer("De pagina staat open.")});
    });
    auto& shown = open();
    EXPECT_FALSE(shown.inspector().hasBrowser()) << "no web engine before the browser is needed";
    const auto chatId = startChat(shown, "Laat de pagina zien");
    ASSERT_FALSE(chatId.empty());

    // hasBrowser() comes first, so browser() is not asked for before there is one. The title alone
    // isn't enough, as it can arrive while the page is still loading.
    ASSERT_TRUE(spinLonger([&] {
        return shown.inspector().hasBrowser() && shown.inspector().browser().title() == "Blauwe pagina" &&
               !shown.inspector().browser().loading();
    })) << shown.coordinator()->lastError().value_or("") << " requests " << ollama().requests("api/chat").size();
    // The page shows before the model has given its closing text, so the end of the run is awaited
    // separately.
    ASSERT_TRUE(spinLonger([&] { return !shown.coordinator()->isBusy(chatId); }));

    // The chat's inspector is open on the browser, which shows the run's page beside the chat.
    const auto state = shown.inspector().model().inspector(chatId);
    EXPECT_EQ(state.panel, InspectorPanel::browser);
    EXPECT_TRUE(state.open);
    auto* column = shown.inspector().column();
    ASSERT_TRUE(column->isVisible());
    auto* view = column->findChild<BrowserPanel*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(shown.inspector().toolbar()->panelSwitch(InspectorPanel::browser)->isChecked());
    EXPECT_TRUE(shown.inspector().browser().url().toString().startsWith("http://127.0.0.1:"));
    // Compares addresses: the workspace has to point to this very controller, not to one that
    // merely shows the same page.
    EXPECT_EQ(shown.workspace().browser(), &shown.inspector().browser()) << "the workspace reaches the window's one browser";

    // The picture: the chat on the left, the page's blue beside it in the inspector.
    ASSERT_TRUE(spinUntil([&] {
        // The picture is taken again on each round, because a page can be loaded before its
        // colours are on screen.
        const auto image = TestSupport::grab(shown, "korvane-inspector-browser.png");
        auto* web = shown.inspector().browser().webView();
        // The web view's rectangle in window coordinates, read anew each round as the column may
        // still be sliding to its full width.
        const QRect page(web->mapTo(&shown, QPoint()), web->size());
        // The top 60 pixels are left out because the white heading stands there. The colour is the
        // page's own background, #1e50c8, and more than 60 percent of the rest has to come near
        // it.
        return page.width() > 300 && TestSupport::shareNear(image, page.adjusted(0, 60, 0, 0), QColor(0x1e, 0x50, 0xc8)) > 0.6;
    })) << "the page's background fills the browser";
    expectDivider(shown, TestSupport::grab(shown, "korvane-inspector-browser.png"), "the browser");
    const QRect chat(shown.detail()->mapTo(&shown, QPoint()), shown.detail()->size());
    const QRect inspector(column->mapTo(&shown, QPoint()), column->size());
    // QRect::right() is the last column of pixels inside the rectangle, so two neighbours that
    // touch still pass.
    EXPECT_LE(chat.right(), inspector.left()) << "the inspector stands beside the chat";
    EXPECT_GE(chat.width(), 380);

    // The progress panel follows the run's steps.
    auto* toolbar = shown.inspector().toolbar();
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::progress), Qt::LeftButton);
    EXPECT_NE(column->findChild<ProgressPanel*>(), nullptr);
    std::vector<std::string> labels;
    EXPECT_TRUE(spinUntil([&] {
        // The condition runs many times, so the list starts empty on each round; otherwise the
        // labels would pile up and never equal the two expected.
        labels.clear();
        for (const auto& step : shown.inspector().model().progress(chatId).steps) labels.push_back(step.label);
        return labels == std::vector<std::string>{"serve_folder", "open_in_browser"};
    })) << "the finished run's steps, from its stored message: " << labels.size();

    // The commands panel lists the run's server; its page opens in the browser tab, and it stops.
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::commands), Qt::LeftButton);
    auto* commands = column->findChild<CommandsPanel*>();
    ASSERT_NE(commands, nullptr);
    EXPECT_NE(commands->settingsForm(), nullptr) << "the chat's folder has its command safety section";
    // Each entry starts with the key of its row. That key is kept, because it finds the same
    // command again after the panel has been left and reopened.
    const auto rows = commands->rowStates();
    ASSERT_EQ(rows.size(), 1u);
    // The row is expanded before its button is looked for, and again after the return to this
    // panel.
    commands->setExpanded(rows.front().first, true);
    auto* openPage = commands->row(rows.front().first)->findChild<QPushButton*>(QStringLiteral("open"));
    ASSERT_NE(openPage, nullptr) << "a running server offers its page";
    {
        const auto image = TestSupport::grab(shown, "korvane-inspector-commands.png");
        auto* row = commands->row(rows.front().first);
        const QRect area(row->mapTo(&shown, QPoint()), row->size());
        // The row must lie wholly inside the picture, otherwise the pixel count below would cover
        // just a part of it.
        ASSERT_TRUE(QRect(QPoint(), image.size()).contains(area)) << "the server's row is on screen";
        EXPECT_GT(TestSupport::inkPixels(image, area.adjusted(0, 0, -1, -1)), 150) << "the row paints what ran";
        expectDivider(shown, image, "the commands panel");
    }
    QTest::mouseClick(openPage, Qt::LeftButton);
    EXPECT_EQ(shown.inspector().model().inspector(chatId), (InspectorState{InspectorPanel::browser, true}));
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::commands), Qt::LeftButton);
    // The panel is looked up again, because the pointer from before the visit to the browser may
    // no longer be the one on show.
    commands = column->findChild<CommandsPanel*>();
    ASSERT_NE(commands, nullptr);
    commands->setExpanded(rows.front().first, true);
    auto* stop = commands->row(rows.front().first)->findChild<QPushButton*>(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        // Reads the coordinator's record first; the wait after this one checks that the panel
        // caught up with it.
        const auto& list = shown.coordinator()->commands(chatId)->commands();
        return list.size() == 1 && list.front().status != DesktopAgent::CommandStatus::running;
    })) << "the server stops";
    EXPECT_TRUE(spinUntil([&] {
        auto* panel = column->findChild<CommandsPanel*>();
        // The panel and its row are fetched on each round and tested for null, since the row may
        // be rebuilt when the record changes.
        auto* row = panel ? panel->row(rows.front().first) : nullptr;
        return row && !row->findChild<QPushButton*>(QStringLiteral("stop"));
    })) << "the panel follows the command's records";
}

// Takes a written file from the run to the changes panel and a comment on it back to the model.
// With that panel filled, it then measures the divider at rest and under the pointer, closes the
// inspector, and checks the name of the chat's workplace in the toolbar.
TEST_F(InspectorWindow, AFileTheRunWritesShowsInTheChangesPanel)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // Looked for before the tool results are counted, so the feedback turn gets its own reply
        // whatever earlier results the request carries.
        if (request.body.find("Maak dit korter") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Ingekort.")});
        if (toolResults(request.body) == 0)
            return TestSupport::FakeOllamaReply::stream({toolCall(
                "write_file", DesktopCore::JSONValue::object({{"file_path", "/notities.txt"}, {"content", "eerste regel\ntweede regel\n"}}))});
        return TestSupport::FakeOllamaReply::stream({answer("Geschreven.")});
    });
    auto& shown = open();
    const auto chatId = startChat(shown, "Schrijf notities");
    ASSERT_FALSE(chatId.empty());
    // The person opens the changes panel with its switch while the run goes on.
    auto* toolbar = shown.inspector().toolbar();
    ASSERT_TRUE(toolbar->panelSwitch(InspectorPanel::changes)->isVisible());
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::changes), Qt::LeftButton);
    ASSERT_TRUE(shown.inspector().column()->isVisible());
    EXPECT_EQ(shown.inspector().model().inspector(chatId), (InspectorState{InspectorPanel::changes, true}));

    // Both parts matter: the file alone could be there while the run still goes on, and an idle
    // chat alone doesn't prove that anything was written.
    ASSERT_TRUE(spinLonger([&] { return std::filesystem::exists(work() / "notities.txt") && !shown.coordinator()->isBusy(chatId); }))
        << shown.coordinator()->lastError().value_or("");
    auto* host = shown.inspector().column()->findChild<ChangesPanelHost*>();
    ASSERT_NE(host, nullptr);
    // The host's model is asked for on each round, and its result is read once it has finished
    // loading and has one.
    ASSERT_TRUE(spinUntil([&] {
        const auto* model = host->model();
        if (!model || model->loading() || !model->result()) return false;
        const auto files = model->filteredFiles();
        return std::ranges::any_of(files, [](const auto& file) { return file.path.find("notities.txt") != std::string::npos; });
    })) << "the written file is listed once the run has ended";

    // A line comment goes back to the agent as the chat's next turn, on the chat's model.
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), chatId);
    auto* review = host->model();
    // The comment points at the second line of the file the run wrote, "tweede regel", and quotes
    // that line along with the remark.
    review->addComment({"/notities.txt", "L2", {"tweede regel"}, "Maak dit korter"});
    bool sent = false;
    review->sendFeedback([&] { sent = true; });
    // The callback tells that the feedback was sent, not that it was answered; the model's side is
    // awaited below.
    ASSERT_TRUE(spinUntil([&] { return sent; }));
    EXPECT_TRUE(review->comments().empty()) << review->message().value_or("");
    EXPECT_TRUE(spinLonger([&] {
        // An idle chat alone could be seen before the new turn has begun, so the wait also asks
        // for a request that contains the remark.
        const auto requests = ollama().requests("api/chat");
        return !shown.coordinator()->isBusy(chatId) &&
               std::ranges::any_of(requests, [](const auto& request) { return request.body.find("Maak dit korter") != std::string::npos; });
    })) << "the feedback reached the model";

    const auto image = TestSupport::grab(shown, "korvane-inspector-changes.png");
    const QRect inspector(shown.inspector().column()->mapTo(&shown, QPoint()), shown.inspector().column()->size());
    // The left 14 pixels are left out to keep the divider from counting as the panel's own paint.
    EXPECT_GT(TestSupport::inkPixels(image, inspector.adjusted(14, 0, -1, -1)), 200) << "the changes panel paints its list";

    // Hovering widens the divider to three pixels in the accent colour, centred on its line.
    expectDivider(shown, image, "the changes panel");
    {
        auto* handle = shown.inspector().column()->handle();
        ASSERT_NE(handle, nullptr);
        // Two thirds down the column, one of the heights that expectDivider samples as well.
        const int y = inspector.top() + inspector.height() * 2 / 3;
        const QColor accent = handle->palette().color(QPalette::Highlight);
        // The pointer rests on the handle, so the window's own enter and leave events agree with the hover.
        QCursor::setPos(handle->mapToGlobal(QPoint(5, 100)));
        // The enter event is sent by hand, so the hover doesn't depend on the platform turning a
        // cursor move into one.
        QEnterEvent enter(QPointF(5, 100), QPointF(5, 100), handle->mapToGlobal(QPointF(5, 100)));
        QApplication::sendEvent(handle, &enter);
        // The highlight runs from 0 to 1; its colour is compared at the full value, not halfway
        // through the change.
        ASSERT_TRUE(spinUntil([&] { return handle->highlight() == 1; }));
        const auto hovered = TestSupport::grab(shown, "korvane-inspector-divider-hover.png");
        ASSERT_TRUE(handle->active() && handle->highlight() == 1) << "still hovered when grabbed";
        // Where the column stands now: the panel may have been laid out again since the first picture.
        const int line = shown.inspector().column()->mapTo(&shown, QPoint()).x();
        // The centred line covers the pixels at -1, 0 and +1 from the column's edge. The two
        // checks after the loop look at -2 and +2, where the accent has to be gone.
        for (int x = line - 1; x <= line + 1; ++x)
            EXPECT_TRUE(near(hovered.pixelColor(x, y), accent)) << x - line << " " << hovered.pixelColor(x, y).name().toStdString();
        EXPECT_FALSE(near(hovered.pixelColor(line - 2, y), accent)) << "three pixels wide";
        EXPECT_FALSE(near(hovered.pixelColor(line + 2, y), accent)) << "three pixels wide";
        // The cursor moves off the handle before the leave event is sent, so that the two agree.
        // The highlight must be back at 0 before the next panels are checked for a thin line.
        QCursor::setPos(shown.mapToGlobal(QPoint(10, 10)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(handle, &leave);
        ASSERT_TRUE(spinUntil([&] { return handle->highlight() == 0; }));
    }
    // Beside the files and the progress panels the divider is one line as well.
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::files), Qt::LeftButton);
    expectDivider(shown, TestSupport::grab(shown, "korvane-inspector-files.png"), "the files panel");
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::progress), Qt::LeftButton);
    expectDivider(shown, TestSupport::grab(shown, "korvane-inspector-progress.png"), "the progress panel");
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::changes), Qt::LeftButton);
    // The inspector has to be open on the changes here, because a click on the switch of a panel
    // that isn't showing would open that panel instead of closing the column.
    ASSERT_EQ(shown.inspector().model().inspector(chatId), (InspectorState{InspectorPanel::changes, true}));

    // The same switch again closes the inspector.
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::changes), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !shown.inspector().column()->isVisible(); })) << "it slides out";

    // The toolbar names where the chat works: its folder, or the local project it belongs to.
    EXPECT_EQ(toolbar->workspaceLabel()->text(), "werkmap");
    // Built from the signed-in session, so that the project is saved under the same user and
    // tenant as the window's own.
    const DesktopAgent::AccountScope account{session->context()->uid, session->context()->tenant.tenant, "production"};
    const DesktopAgent::LocalProjects projects(runtime->store());
    // Passing nullopt for the id makes a new project; the id it was given comes back in the result
    // and links the chat below.
    const auto project = projects.saveProject(account, std::nullopt, "Website", {work().string()}, work().string(), "");
    ASSERT_TRUE(project);
    ASSERT_TRUE(projects.setChatProject(account, chatId, project->id));
    // The project and its link were written straight to the store, so the workspace has to be told
    // to read them again.
    shown.workspace().reloadProjects();
    EXPECT_EQ(toolbar->workspaceLabel()->text(), "Website") << "the link shows while the chat stays open";
    // An empty destination leaves the chat, and the chat's label has to go with it. Going back
    // afterwards shows that the project's name was kept and not just left standing.
    shown.workspace().setDestination(Destination{});
    EXPECT_FALSE(toolbar->workspaceLabel()->isVisible()) << "no chat, no workspace label";
    shown.workspace().setDestination(Destination::chat(chatId));
    ASSERT_TRUE(spinUntil([&] { return toolbar->workspaceLabel()->text() == "Website"; })) << toolbar->workspaceLabel()->text().toStdString();
    EXPECT_EQ(toolbar->workspaceLabel()->toolTip().toStdString(),
              l10n->text("LOCAL.WORKSPACE.TITLE") + ": Website — " + work().string());
}

// A chat of a local project works in the project's primary folder, not in the folder its document
// names: the files panel shows that folder and a prompt typed in the composer lists its files.
TEST_F(InspectorWindow, AProjectChatWorksInTheProjectsPrimaryFolder)
{
    // A second folder beside the work folder, with a file of its own name in each, so that a
    // listing tells which of the two the agent looked at.
    const auto project = folder.path() / "projectmap";
    std::filesystem::create_directories(project);
    ASSERT_TRUE(runtime->approveFolder(project));
    std::ofstream(project / "uit-het-project.txt") << "project\n";
    std::ofstream(work() / "uit-de-werkmap.txt") << "werkmap\n";
    std::mutex mutex;
    std::vector<std::string> listings;
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        // Everything but the question about the files gets a plain greeting. A title request may
        // quote the question, so it is sorted out here and can't be taken for the question itself.
        if (request.body.find("Welke bestanden") == std::string::npos ||
            request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Hallo.")});
        // The tool asks for "/", which stands for the folder the agent works in. The files named
        // in the result therefore show which folder that was.
        if (toolResults(request.body) == 0)
            return TestSupport::FakeOllamaReply::stream(
                {toolCall("ls", DesktopCore::JSONValue::object({{"path", "/"}}))});
        const std::scoped_lock lock(mutex);
        // Recorded once the listing has come back, so the stored request holds the names of the
        // files.
        listings.push_back(request.body);
        return TestSupport::FakeOllamaReply::stream({answer("Gezien.")});
    });
    auto& shown = open();
    const auto chatId = startChat(shown, "Hallo");
    ASSERT_FALSE(chatId.empty());
    // The first turn has to end before the chat is moved to the project, so that it falls wholly
    // under the chat's own folder.
    ASSERT_TRUE(spinUntil([&] { return !shown.coordinator()->isBusy(chatId); }));
    ASSERT_EQ(shown.chatScreen()->folder(), work().string()) << "without a project, the chat's own folder";

    const DesktopAgent::AccountScope account{session->context()->uid, session->context()->tenant.tenant, "production"};
    const DesktopAgent::LocalProjects projects(runtime->store());
    const auto saved = projects.saveProject(account, std::nullopt, "Website", {project.string()}, project.string(), "");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(projects.setChatProject(account, chatId, saved->id));
    shown.workspace().reloadProjects();
    // The chat is left and opened again, so that its screen is set up with the project already
    // linked.
    shown.workspace().setDestination(Destination{});
    shown.workspace().setDestination(Destination::chat(chatId));
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() && shown.chatScreen()->chatId() == chatId; }));

    QTest::mouseClick(shown.inspector().toolbar()->panelSwitch(InspectorPanel::files), Qt::LeftButton);
    QLabel* place = nullptr;
    // The label is looked up on each round, as the files panel may not have been built yet right
    // after the click.
    ASSERT_TRUE(spinUntil([&] {
        place = shown.inspector().column()->findChild<QLabel*>(QStringLiteral("folderPath"));
        return place && place->isVisible();
    }));
    // The tooltip holds the full path, which tells the project's folder from another with a
    // similar name.
    EXPECT_EQ(place->toolTip().toStdString(), project.string());

    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), chatId);
    auto* editor = shown.composer()->view().editor();
    editor->setFocus();
    // Typed as key presses and sent with Return, so the prompt goes through the composer and not
    // straight to the coordinator as in startChat.
    QTest::keyClicks(editor, "Welke bestanden zijn er?");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinLonger([&] {
        // The responder fills the list while this wait reads it, so each look takes the lock and
        // gives it up again before the next round.
        const std::scoped_lock lock(mutex);
        return !listings.empty();
    })) << shown.coordinator()->lastError().value_or("")
        << " / " << shown.workspace().notice().value_or("");
    ASSERT_TRUE(spinUntil([&] { return !shown.coordinator()->isBusy(chatId); }));
    const std::scoped_lock lock(mutex);
    // Both checks are needed: a listing that held the two folders' files together would pass the
    // first one alone.
    EXPECT_NE(listings.front().find("uit-het-project.txt"), std::string::npos);
    EXPECT_EQ(listings.front().find("uit-de-werkmap.txt"), std::string::npos);
}

// The run stops at its command until the card in the panel is clicked. The command writes a file,
// so its effect can be read from disk besides its status.
TEST_F(InspectorWindow, ACommandWaitingForApprovalIsDecidedInTheCommandsPanel)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (toolResults(request.body) == 0)
            return TestSupport::FakeOllamaReply::stream({toolCall(
                "run_local_command",
                DesktopCore::JSONValue::object({{"command", "echo goedgekeurd > akkoord.txt"}, {"purpose", "Een bestand maken."}}))});
        return TestSupport::FakeOllamaReply::stream({answer("Gedaan.")});
    });
    auto& shown = open();
    const auto chatId = startChat(shown, "Maak een bestand met een opdracht");
    ASSERT_FALSE(chatId.empty());
    QTest::mouseClick(shown.inspector().toolbar()->panelSwitch(InspectorPanel::commands), Qt::LeftButton);

    // The waiting command's card is in the panel; its primary button lets it run.
    CommandApprovalCard* card = nullptr;
    // Panel and card are looked up on each round, because the card comes when the model's request
    // for the command has reached the window.
    ASSERT_TRUE(spinLonger([&] {
        auto* panel = shown.inspector().column()->findChild<CommandsPanel*>();
        card = panel ? panel->findChild<CommandApprovalCard*>() : nullptr;
        return card && card->isVisible();
    })) << shown.coordinator()->lastError().value_or("");
    (void)TestSupport::grab(shown, "korvane-inspector-approval.png");
    // This click is the approval; until then the chat stays busy, and the wait below would run out
    // without it.
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinLonger([&] { return !shown.coordinator()->isBusy(chatId); }));
    const auto& commands = shown.coordinator()->commands(chatId)->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.front().status, DesktopAgent::CommandStatus::completed) << commands.front().output;
    // The command names its file without a folder, so finding it here also shows that the command
    // ran in the chat's folder.
    EXPECT_TRUE(std::filesystem::exists(work() / "akkoord.txt"));
    EXPECT_EQ(shown.inspector().column()->findChild<CommandApprovalCard*>(), nullptr) << "a decided command holds no card";

    // The organisation switches commands off: the panel's safety form follows at once.
    auto* form = shown.inspector().column()->findChild<CommandsPanel*>()->settingsForm();
    ASSERT_NE(form, nullptr);
    // isVisibleTo asks whether the label would show if its form did, so the answer doesn't depend
    // on the form being on screen.
    EXPECT_FALSE(form->noticeLabel()->isVisibleTo(form));
    shown.workspace().setCommandPolicy(DesktopAgent::CommandAdminPolicy::lockedDown());
    // Checked without waiting, so the form has to follow within the call that sets the policy.
    EXPECT_TRUE(form->noticeLabel()->isVisibleTo(form));
}

// A chat without a run of this window, opened while its inspector shows the progress panel: the
// panel lists its latest message's to-dos and steps as soon as the messages arrive.
TEST_F(InspectorWindow, AChatOpenedOnTheProgressPanelShowsItsLatestTurnsTodosAndSteps)
{
    using DesktopCore::AnyValue;
    const auto step = [](const char* id, const char* label, const char* kind) {
        return AnyValue::map({{"id", AnyValue(id)},
                              {"label", AnyValue(label)},
                              {"status", AnyValue("completed")},
                              {"kind", AnyValue(kind)}});
    };
    const auto todo = [](const char* content, const char* status) {
        return AnyValue::map({{"content", AnyValue(content)}, {"status", AnyValue(status)}});
    };
    // Writes as the signed-in user into the same local backend, so the window later loads these
    // documents as its own. A collection without a database name falls back to the default
    // database.
    FlamelinkStore cms(session->context()->uid, session->context()->tenant.tenant,
                       [local = backend().local](std::optional<std::string_view> name) {
                           return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                       });
    const std::string earlier = "voorbereiding", planned = "lesplanning";
    // The chats are made before their messages, since each message points to its chat's document.
    for (const auto& chatId : {earlier, planned})
        ASSERT_TRUE(cms.createDocument("chats", chatId, {{"titel", AnyValue(chatId)}}));
    // Gives the reference to a chat's document, which is what a message stores in its chat field
    // instead of the bare id.
    const auto chat = [&cms](const std::string& chatId) {
        return (*cms.database("chats"))->collection("chats").document(chatId).value();
    };
    ASSERT_TRUE(cms.createDocument("chatberichten", earlier + "-m0",
                                   {{"chat", chat(earlier)},
                                    {"prompt", AnyValue("Hallo")},
                                    {"response", AnyValue("Hoi.")},
                                    {"status", AnyValue("afgerond")}}));
    // The older turn has no to-dos or steps, so a panel that read the first message instead of the
    // latest would stay empty.
    ASSERT_TRUE(cms.createDocument("chatberichten", planned + "-m0",
                                   {{"chat", chat(planned)},
                                    {"prompt", AnyValue("Eerste vraag")},
                                    {"response", AnyValue("Eerste antwoord.")},
                                    {"status", AnyValue("afgerond")}}));
    // The latest turn mixes what the panel has to handle: one finished and one open to-do, and one
    // tool step beside a note.
    ASSERT_TRUE(cms.createDocument(
        "chatberichten", planned + "-m1",
        {{"chat", chat(planned)},
         {"prompt", AnyValue("Plan de les")},
         {"response", AnyValue("De les staat klaar.")},
         {"status", AnyValue("afgerond")},
         {"agentTodos", AnyValue::array({todo("Bronnen zoeken", "completed"), todo("Werkblad maken", "pending")})},
         {"agentSteps",
          AnyValue::array({step("s1", "rooster_ophalen", "tool"), step("s2", "Plan gemaakt", "note")})}}));

    auto& shown = open();
    // The person left the planned chat on the progress panel before.
    shown.workspace().setInspector({InspectorPanel::progress, true}, planned);
    // The other chat comes first and is put on the progress panel too. The later switch then goes
    // from one chat to another with the same panel open, so the content has to change without the
    // panel being opened.
    shown.workspace().setDestination(Destination::chat(earlier));
    ASSERT_TRUE(spinUntil([&] {
        return shown.chatScreen() && shown.chatScreen()->chatId() == earlier &&
               !shown.chatScreen()->store().messages().empty();
    }));
    QTest::mouseClick(shown.inspector().toolbar()->panelSwitch(InspectorPanel::progress), Qt::LeftButton);
    ASSERT_NE(shown.inspector().column()->findChild<ProgressPanel*>(), nullptr);

    shown.workspace().setDestination(Destination::chat(planned));
    // Asserted without a wait, because the connection below has to reach this chat's own store
    // before its messages arrive.
    ASSERT_TRUE(shown.chatScreen() && shown.chatScreen()->chatId() == planned);
    // Whoever hears of the chat's messages finds the workspace's latest message already theirs.
    std::vector<std::string> latestHeard;
    QObject::connect(&shown.chatScreen()->store(), &ChatMessagesStore::messagesChanged, [&] {
        const auto last = shown.workspace().lastMessage(planned);
        // A signal that came before the workspace knew the message would be recorded as "none" and
        // show up in the comparison.
        latestHeard.push_back(last ? last->id : "none");
    });
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen()->store().messages().size() == 2; }));
    // One entry means one signal: both messages arrived together, and by then the workspace
    // already had the second as its latest. Messages that came one by one would give a longer
    // list.
    EXPECT_EQ(latestHeard, std::vector<std::string>{planned + "-m1"});
    auto* panel = shown.inspector().column()->findChild<ProgressPanel*>();
    ASSERT_NE(panel, nullptr);
    QStringList texts;
    for (const auto* label : panel->findChildren<QLabel*>())
        texts << label->text();
    // Both to-dos get a row, the finished one as well as the open one.
    EXPECT_EQ(panel->todoRows(), 2) << texts.join(" | ").toStdString();
    EXPECT_EQ(panel->stepRows(), 1) << "the note is not listed";
    for (const auto* expected : {"Bronnen zoeken", "Werkblad maken", "rooster_ophalen"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected)))
            << expected << " in " << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(QString::fromStdString(l10n->text("AGENT_PROGRESS.EMPTY"))))
        << "no placeholder beside the lists";
}

// A running command's output streams into its shown row: the person's place in the output box and the
// keyboard focus on it stay while more lines arrive.
TEST_F(InspectorWindow, StreamingOutputKeepsTheOutputBoxsScrollAndFocus)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (toolResults(request.body) == 0)
            return TestSupport::FakeOllamaReply::stream({toolCall(
                "run_local_command",
                DesktopCore::JSONValue::object({{"command", "seq 1 60; while [ ! -e verder ]; do sleep 0.05; done; echo meer; "
                                                             "while [ ! -e klaar ]; do sleep 0.05; done"},
                                                {"purpose", "Regels schrijven."}}))});
        return TestSupport::FakeOllamaReply::stream({answer("Gedaan.")});
    });
    auto& shown = open();
    const auto chatId = startChat(shown, "Schrijf regels met een opdracht");
    ASSERT_FALSE(chatId.empty());
    QTest::mouseClick(shown.inspector().toolbar()->panelSwitch(InspectorPanel::commands), Qt::LeftButton);
    CommandApprovalCard* card = nullptr;
    ASSERT_TRUE(spinLonger([&] {
        auto* panel = shown.inspector().column()->findChild<CommandsPanel*>();
        card = panel ? panel->findChild<CommandApprovalCard*>() : nullptr;
        return card && card->isVisible();
    })) << shown.coordinator()->lastError().value_or("");
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);

    // Fetched once and used for the rest of the test, as no other panel is chosen from here on.
    auto* panel = shown.inspector().column()->findChild<CommandsPanel*>();
    QPlainTextEdit* output = nullptr;
    ASSERT_TRUE(spinLonger([&] {
        // A row appears when the command has a record and its output box may come later, so both
        // are tested for null on each round.
        const auto rows = panel->rowStates();
        auto* row = rows.empty() ? nullptr : panel->row(rows.front().first);
        output = row ? row->findChild<QPlainTextEdit*>(QStringLiteral("output")) : nullptr;
        // The last number of the sequence with its line end, so all 60 lines have arrived and the
        // scroll range no longer grows before the next step.
        return output && output->toPlainText().contains(QStringLiteral("60\n"));
    })) << "the first lines reach the row";
    // There must be something to scroll; with a range of 0 the position would stay the same
    // whatever the panel did.
    ASSERT_GT(output->verticalScrollBar()->maximum(), 0);
    // Halfway, so that both a jump back to the top and a jump along to the newest line would be
    // noticed.
    output->verticalScrollBar()->setValue(output->verticalScrollBar()->maximum() / 2);
    // Read back from the bar, so the later comparison uses the position it really took.
    const int scrolled = output->verticalScrollBar()->value();
    output->setFocus();
    ASSERT_EQ(shown.focusWidget(), output);

    // The command runs in this folder and looks for the file about every 0.05 seconds, so the new
    // line follows soon.
    std::ofstream(work() / "verder").put('\n');
    ASSERT_TRUE(spinLonger([&] {
        const auto& list = shown.coordinator()->commands(chatId)->commands();
        return list.size() == 1 && list.front().output.find("meer") != std::string::npos;
    }));
    // The record can change before the panel has drawn it; this gives updates still in the queue
    // their turn before the box is read.
    QApplication::processEvents();
    const auto rows = panel->rowStates();
    ASSERT_EQ(rows.size(), 1u);
    // Scroll position and focus belong to the widget, so the row has to be updated in place. A new
    // box with the same text would lose both.
    EXPECT_EQ(panel->row(rows.front().first)->findChild<QPlainTextEdit*>(QStringLiteral("output")), output) << "the same box";
    EXPECT_TRUE(output->toPlainText().endsWith(QStringLiteral("meer\n")));
    EXPECT_EQ(output->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(shown.focusWidget(), output);
    (void)TestSupport::grab(shown, "korvane-inspector-streaming.png");

    // Lets the command end, and the wait after it keeps the run from going on beyond the test.
    std::ofstream(work() / "klaar").put('\n');
    ASSERT_TRUE(spinLonger([&] { return !shown.coordinator()->isBusy(chatId); }));
}

} // namespace
} // namespace Korvane

// The program has its own main because the platform has to be chosen and the application built
// before a test makes a widget or a web profile.
int main(int argc, char** argv)
{
    // Qt reads this when the application object is made, so it has to be set before that. The
    // pictures are then painted without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's own sandbox cannot start as root; only this harness turns it off.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    // Gives a non-zero exit code when a test failed, which is how the build's test runner learns
    // of it.
    return RUN_ALL_TESTS();
}
