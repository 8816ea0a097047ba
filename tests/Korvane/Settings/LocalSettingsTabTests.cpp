// The local tab from the running main window: the local model server's models and failure, a
// built-in tool server added through the store after approving its exact launch, and the folders.

#include "Korvane/Settings/LocalMCPModel.h"
#include "Korvane/Settings/LocalModeSettingsTab.h"
#include "Korvane/Settings/LocalToolServerSheets.h"
#include "Korvane/Settings/SettingsTabScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarView.h"
#include "support/SymbolInk.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace Korvane {
namespace {

using TestSupport::FakeOllamaReply;
using TestSupport::grab;

// Drives the settings tab for local use through a real main window, against a scripted Ollama
// server and the test's own runtime. Tests put their starting state in place first, such as server
// replies, approved folders or the language, then call openWindow and openTab and read the widgets
// by object name. Work that finishes later is awaited by pumping events until a stated condition
// holds, because the tab only changes while the event loop runs. The fixture adds nothing to
// SettingsTabScreen except a suite name of its own.
class LocalTabScreen : public SettingsTabScreen {};

// Takes expected wording from the same translations the window uses, so a reworded string needs no
// change here. The parameters fill the placeholders of the looked-up text.
QString text(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

// One window goes through three stages in a fixed order: connected with a model, a tool server
// running, then Ollama gone. The last stage destroys the fake server, so anything that needs its
// replies has to come before it.
TEST_F(LocalTabScreen, OllamasModelsShowAndMemoryIsAddedThroughTheStoreAfterApproval)
{
    // Scripted before the window opens because the tab makes its first check unprompted; the wait
    // below clicks nothing.
    ollamaServer->script("api/version", FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    ollamaServer->script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b","size":5200000000}]})"));
    ollamaServer->script("api/show", FakeOllamaReply::json(
                                         R"({"capabilities":["completion","tools","thinking"],"model_info":{"qwen3.context_length":32768}})"));
    const auto site = folder.folder("site");
    // Approved before the tab exists, so that its first drawing already has a folder row to look
    // for.
    ASSERT_TRUE(runtime->approveFolder(site).has_value());
    openWindow();
    auto& shown = openTab("local");
    auto* tab = shown.findChild<LocalModeSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(shown.size().width(), 700);

    // The models row: name, facts joined, size in decimal units.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return tab->ollama() && !tab->checking(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(tab->ollama()->connected) << tab->ollama()->error.value_or("-");
    auto* status = tab->findChild<QLabel*>(QStringLiteral("settingsLocalOllamaStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), text(*l10n, "LOCAL.OLLAMA.CONNECTED") + QStringLiteral(" (v0.9.0)"));
    // The status symbol is green while the server answers, grey once it does not.
    const auto greenPixels = [&](const QString& name = QStringLiteral("settingsLocalOllamaSymbol")) {
        // The rows drawn before wait hidden for their deletion.
        QLabel* symbol = nullptr;
        // There is no break, so the last label that is not hidden wins. isHidden looks at the
        // label's own hiding, not at whether its window is on screen.
        for (auto* candidate : tab->findChildren<QLabel*>(name))
            if (!candidate->isHidden()) symbol = candidate;
        if (!symbol || symbol->pixmap().isNull()) return -1;
        const auto image = symbol->pixmap().toImage();
        return TestSupport::countPixels(image, image.rect(), [](const QColor& colour) {
            // Half-transparent edge pixels are left out, and green has to lead clearly: (52, 199,
            // 89) counts, since 199 is above 92 and above 109, while a grey such as (142, 142,
            // 147) does not.
            return colour.alpha() > 128 && colour.green() > colour.red() + 40 && colour.green() > colour.blue() + 20;
        });
    };
    EXPECT_GT(greenPixels(), 20);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*tab, QStringLiteral("qwen3:8b")), nullptr);
    // 32768 tokens divided by 1024 gives the 32k. The "completion" capability is scripted as well
    // but has no place in the expected line.
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*tab, QString::fromUtf8("32k context \u00B7 tools \u00B7 thinking")), nullptr);
    // In steps of 1000 the size is 5.2 GB; in steps of 1024 the number would be 4.8. Going through
    // QLocale keeps the decimal sign right for the language in use.
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*tab, QLocale().formattedDataSize(5200000000, 1, QLocale::DataSizeSIFormat)), nullptr)
        << "decimal units in the interface language";
    // Sizes are drawn with digits of one width, so they line up from row to row.
    auto* size = tab->findChild<QLabel*>(QStringLiteral("settingsLocalModelSize"));
    ASSERT_NE(size, nullptr);
    const QFontMetrics sizeMetrics(size->font());
    // Comparing 1 to 9 with 0 is enough to show that all ten digits share one width. The metrics
    // come from the label's own font, so whatever the tab set on it is included.
    for (const QChar digit : QStringLiteral("123456789"))
        EXPECT_EQ(sizeMetrics.horizontalAdvance(digit), sizeMetrics.horizontalAdvance(u'0')) << digit.toLatin1();
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*tab, QStringLiteral("site")), nullptr) << "the approved folder";
    // The line under a row's title is in the caption size, smaller than the title above it.
    const auto inCaptionSize = [&](const QString& name) {
        for (auto* label : tab->findChildren<QLabel*>(name))
            if (!label->isHidden()) return label->font().pointSizeF() < tab->font().pointSizeF();
        return false;
    };
    for (const auto* name : {"settingsLocalModelDetails", "settingsLocalFolderPath", "settingsLocalDefaultMark"})
        EXPECT_TRUE(inCaptionSize(QString::fromLatin1(name))) << name;
    EXPECT_NE(tab->findChild<QWidget*>(QStringLiteral("settingsLocalCommandForm")), nullptr) << "its command safety";

    // Add tools → the store → Memory → the approval alert → running.
    auto* add = tab->findChild<QPushButton*>(QStringLiteral("settingsLocalAddTools"));
    ASSERT_NE(add, nullptr);
    add->click();
    QApplication::processEvents();
    auto* store = tab->findChild<MCPStoreSheet*>();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->isVisible());
    grab(*store, "settings-local-store.png");
    // Each entry's badge is in the caption size and its description a little smaller than its title.
    for (const auto* name : {"mcpStoreBadge", "mcpStoreDescription"}) {
        const auto labels = store->findChildren<QLabel*>(QString::fromLatin1(name));
        EXPECT_EQ(labels.size(), 4) << name;
        for (const auto* label : labels) EXPECT_LT(label->font().pointSizeF(), store->font().pointSizeF()) << name;
    }
    // Arranged before the click, since the approval alert appears in response to it and no later
    // step of the test would press its button.
    answerDialog(QStringLiteral("mcpApprovalAlert"), QStringLiteral("mcpApprove"));
    store->button("memory")->click();
    auto& model = tab->mcp();
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] {
            // The empty check has to stand before front(), which is undefined on an empty list.
            // Waiting for busy() to clear as well means that the start has ended, not merely that
            // the server is listed.
            return model.busy().empty() && !model.servers().empty() &&
                   model.servers().front().status == ToolsIntegrations::MCPServerInfo::Status::running;
        },
        std::chrono::minutes(3)))
        << shown.notice()->text().toStdString();
    EXPECT_EQ(shown.notice()->text(), text(*l10n, "LOCAL.MCP.SERVER_STARTED"));
    EXPECT_FALSE(tab->localPreset().has_value()) << "a preset without values asks for no set-up";
    TestSupport::settle();
    auto* toggle = tab->findChild<QCheckBox*>(QStringLiteral("settingsLocalServer_memory"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    // The accessible name gives the action a click would take, here stopping, followed by the
    // server's name. The switch of a running server is therefore announced as stop rather than
    // start.
    EXPECT_EQ(toggle->accessibleName(), text(*l10n, "LOCAL.MCP.STOP") + QStringLiteral(", Memory"));
    EXPECT_GT(greenPixels(QStringLiteral("settingsLocalServerSymbol")), 20) << "a running server's symbol is green";
    EXPECT_TRUE(inCaptionSize(QStringLiteral("settingsLocalServerStatus")));
    const auto picture = grab(tabContent(shown), "settings-local.png");
    EXPECT_GT(TestSupport::inkPixels(picture, picture.rect()), 2000);

    // The local server stops: the check reports the failure.
    ollamaServer.reset();
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("settingsLocalCheckOllama")), Qt::LeftButton);
    // checking() may still be false just after the click and the old connected status is still
    // stored, so the wait asks for a status that has turned to not connected.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return tab->ollama() && !tab->ollama()->connected && !tab->checking(); },
                                                 std::chrono::seconds(20)));
    TestSupport::settle();
    // Filling in an empty error leaves just the fixed opening of the sentence. The error's own
    // wording, which depends on the system, stays out of the comparison.
    EXPECT_TRUE(shown.notice()->text().startsWith(text(*l10n, "LOCAL.OLLAMA.CONNECTION_FAILED", {{"error", ""}})))
        << shown.notice()->text().toStdString();
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*tab, text(*l10n, "OFFLINE_MODE.OLLAMA_NOT_RUNNING")), nullptr);
    EXPECT_EQ(greenPixels(), 0);
    grab(tabContent(shown), "settings-local-ollama-stopped.png");
}

// A check shows the server's new status while the model list is still asked for, and ends only once
// the workspace's local models have followed the server.
TEST_F(LocalTabScreen, ACheckShowsTheStatusFirstAndEndsOnceTheWorkspaceFollows)
{
    ollamaServer->script("api/version", FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    const auto oneModel = FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b","size":5200000000}]})");
    // The second model has no size, so the longer list also shows that a record without one still
    // gets its row.
    const auto twoModels = FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b","size":5200000000},{"name":"llama3.2:3b"}]})");
    // Holds the model list back while `held`; released whatever way the test ends.
    struct Gate {
        // Guards `held` and `reply`. The handler waits on a thread of the server while the test's
        // thread goes on pumping events and changes both.
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        FakeOllamaReply reply;
        // Changes both values under one lock, so a woken handler cannot pair the new `held` with
        // the old reply. `next` is taken by value, which lets a caller pass the gate's own reply.
        void set(bool hold, FakeOllamaReply next)
        {
            std::lock_guard lock(mutex);
            held = hold;
            reply = std::move(next);
            changed.notify_all();
        }
    };
    // Shared with the handler, which keeps its own reference, so the gate outlives the test body
    // for a request that is still waiting in it.
    auto gate = std::make_shared<Gate>();
    gate->set(false, oneModel);
    // The deleter opens the gate and frees nothing; the shared pointer owns the memory. It also
    // runs when an ASSERT leaves the test early, where a handler left waiting would otherwise
    // block its server thread. Being declared after `gate`, it is destroyed first, while the raw
    // pointer is still valid.
    const std::unique_ptr<Gate, void (*)(Gate*)> release(gate.get(), [](Gate* g) { g->set(false, g->reply); });
    ollamaServer->respond("api/tags", [gate](const TestSupport::FakeOllamaRequest&) {
        std::unique_lock lock(gate->mutex);
        // The reply is read only after the wait, so a request that came in while the gate was held
        // gets the reply set at its release.
        gate->changed.wait(lock, [&] { return !gate->held; });
        return gate->reply;
    });
    openWindow();
    auto& shown = openTab("local");
    auto* tab = shown.findChild<LocalModeSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return tab->ollama() && !tab->checking(); }, std::chrono::seconds(20)));
    ASSERT_EQ(tab->ollamaModels().size(), 1U);
    auto& workspace = window->workspaceWindow()->workspace();
    ASSERT_EQ(workspace.localModels().size(), 1U);

    ollamaServer->script("api/version", FakeOllamaReply::json(R"({"version":"0.9.1"})"));
    // Held before the click; otherwise the list could be answered before the test has seen the
    // state in between. The new version number is what tells this check's status from the first
    // one's.
    gate->set(true, twoModels);
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("settingsLocalCheckOllama")), Qt::LeftButton);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return tab->ollama() && tab->ollama()->version == "0.9.1"; },
                                                 std::chrono::seconds(20)))
        << "the status is stored before the model list is answered";
    EXPECT_TRUE(tab->checking());
    EXPECT_EQ(tab->ollamaModels().size(), 1U) << "the rows keep the previous list meanwhile";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*tab, text(*l10n, "LOCAL.OLLAMA.CONNECTED") + QStringLiteral(" (v0.9.1)")), nullptr);

    gate->set(false, twoModels);
    bool followed = false;
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] {
            if (tab->checking()) return false;
            // Sampled in the same pass that first sees the check ended. Looking only after the
            // wait would let a workspace that catches up late hide a check that ended too soon.
            followed = workspace.localModels().size() == 2 && workspace.ollamaConnected();
            return true;
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(followed) << "the check ends after the workspace's local models";
    EXPECT_EQ(tab->ollamaModels().size(), 2U);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*tab, QStringLiteral("llama3.2:3b")), nullptr);
    EXPECT_TRUE(shown.notice()->text().isEmpty()) << "a successful check sets no notice";
}

// While offline mode is on the tab shows the offline card: the local server without a model names
// the model to install and offers a retry, which checks again and finds the model installed since.
TEST_F(LocalTabScreen, TheOfflineCardSaysWhatTheLocalServerLacksAndItsRetryChecksAgain)
{
    ollamaServer->script("api/version", FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    ollamaServer->script("api/tags", FakeOllamaReply::json(R"({"models":[]})"));
    openWindow();
    // Switched on before the tab is opened, so the card has to pick up a mode that was already
    // active rather than a change.
    window->workspaceWindow()->workspace().setOfflineMode(true);
    ASSERT_TRUE(window->workspaceWindow()->workspace().offlineMode());
    auto& shown = openTab("local");
    auto* tab = shown.findChild<LocalModeSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    auto* card = tab->findChild<QWidget*>(QStringLiteral("offlineCard"));
    ASSERT_NE(card, nullptr);
    auto* line = card->findChild<QLabel*>(QStringLiteral("offlineLine"));
    auto* retry = card->findChild<QPushButton*>(QStringLiteral("offlineRetry"));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(retry, nullptr);
    const auto noModel = text(*l10n, "OFFLINE_MODE.OLLAMA_NO_MODEL", {{"model", "qwen3-vl:4b-instruct"}});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return line->text() == noModel; }, std::chrono::seconds(20)))
        << line->text().toStdString();
    // The expected text comes from the same lookup as the shown one, so both could carry an
    // unfilled placeholder and still be equal. This catches that case.
    EXPECT_FALSE(line->text().contains(QStringLiteral("{{"))) << "the model is named";
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("offlineSymbol")) != nullptr, true);
    grab(tabContent(shown), "settings-local-offline.png");

    // The model now listed is not the one the card named. The card still turns to its active text,
    // so the named model is a suggestion and not a condition.
    ollamaServer->script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b","size":5200000000}]})"));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return line->text() == text(*l10n, "OFFLINE_MODE.ACTIVE_DESCRIPTION"); },
                                                 std::chrono::seconds(20)))
        << line->text().toStdString();
    EXPECT_FALSE(retry->isVisible()) << "nothing left to retry";
    window->workspaceWindow()->workspace().setOfflineMode(false);
    // Read without pumping events, so the card has to hide within the call that leaves offline
    // mode.
    EXPECT_FALSE(card->isVisible());
}

// The offline section holds the sidebar's own row: the cloud symbol, crossed out while offline, the
// title once, and a switch enabled and explained as the sidebar's is.
TEST_F(LocalTabScreen, TheOfflineSectionShowsTheSidebarsSwitchWithItsSymbol)
{
    openWindow();
    auto& shown = openTab("local");
    auto* row = shown.findChild<QWidget*>(QStringLiteral("settingsLocalOfflineToggle"));
    ASSERT_NE(row, nullptr);
    auto* symbol = row->findChild<QLabel*>(QStringLiteral("offlineSymbol"));
    auto* title = row->findChild<QLabel*>(QStringLiteral("offlineTitle"));
    auto* toggle = row->findChild<QCheckBox*>(QStringLiteral("offlineSwitch"));
    ASSERT_NE(symbol, nullptr);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(title->text(), text(*l10n, "OFFLINE_MODE.TITLE"));
    EXPECT_TRUE(toggle->text().isEmpty()) << "the row shows its title once";
    // The sidebar's row is the reference. Its enabled state and tooltip are compared as they
    // stand, which holds the two rows together without fixing here what either value must be.
    auto* sidebarRow = window->workspaceWindow()->sidebar()->offlineRow();
    const struct {
        bool offline;
        const char* symbol;
    } cases[] = {{false, "icloud"}, {true, "icloud.slash"}};
    for (const auto& c : cases) {
        window->workspaceWindow()->workspace().setOfflineMode(c.offline);
        EXPECT_EQ(toggle->isChecked(), c.offline) << c.symbol;
        // The property tells which symbol was chosen, which pixels could hardly show; the ink
        // count below then proves that something was really drawn.
        EXPECT_EQ(symbol->property("shownSymbol").toByteArray(), QByteArray(c.symbol));
        EXPECT_EQ(row->isEnabled(), sidebarRow->isEnabled()) << c.symbol;
        EXPECT_EQ(row->toolTip(), sidebarRow->toolTip()) << c.symbol;
        const auto picture = grab(tabContent(shown), c.offline ? "settings-local-offline-row-on.png" : "settings-local-offline-row.png");
        // The picture is of the tab's content, so the symbol's corner is mapped from its own
        // coordinates into that widget's before pixels are counted.
        const QRect drawn(symbol->mapTo(&tabContent(shown), QPoint()), symbol->size());
        EXPECT_GT(TestSupport::inkPixels(picture, drawn), 6) << "the symbol is drawn";
    }
    window->workspaceWindow()->workspace().setOfflineMode(false);
}

// Opens the sheet directly, as if Nextcloud had been picked in the store, and shows that the
// install button depends on the host's scheme as well as on filled fields.
TEST_F(LocalTabScreen, TheNextcloudSheetMasksThePasswordAndWaitsForAnHttpsHost)
{
    openWindow();
    auto& shown = openTab("local");
    auto* tab = shown.findChild<LocalModeSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    tab->chooseFromStore("nextcloud");
    QApplication::processEvents();
    auto* sheet = tab->findChild<LocalPresetSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(tab->mcp().busy().empty()) << "the sheet starts nothing";
    EXPECT_EQ(sheet->field("NEXTCLOUD_PASSWORD")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(sheet->installButton()->isEnabled());
    QTest::keyClicks(sheet->field("NEXTCLOUD_HOST"), QStringLiteral("http://cloud.example"));
    // The user name and password are filled in before the button is checked again, so the http
    // host is the only reason left for it to stay disabled.
    QTest::keyClicks(sheet->field("NEXTCLOUD_USERNAME"), QStringLiteral("ada"));
    QTest::keyClicks(sheet->field("NEXTCLOUD_PASSWORD"), QStringLiteral("secret"));
    EXPECT_FALSE(sheet->installButton()->isEnabled()) << "http is refused";
    // keyClicks types into what is already there, so without clearing, the second address would be
    // joined to the first.
    sheet->field("NEXTCLOUD_HOST")->clear();
    QTest::keyClicks(sheet->field("NEXTCLOUD_HOST"), QStringLiteral("https://cloud.example"));
    EXPECT_TRUE(sheet->installButton()->isEnabled());
    grab(*sheet, "settings-local-nextcloud.png");
    // The fields stand in the preset's order of required fields: host, user name, password.
    sheet->layout()->activate();
    EXPECT_LT(sheet->field("NEXTCLOUD_HOST")->y(), sheet->field("NEXTCLOUD_USERNAME")->y());
    EXPECT_LT(sheet->field("NEXTCLOUD_USERNAME")->y(), sheet->field("NEXTCLOUD_PASSWORD")->y());
    // In one grouped box of at least 160 points, which holds every field.
    auto* group = qobject_cast<QGroupBox*>(sheet->findChild<QWidget*>(QStringLiteral("localPresetFields")));
    ASSERT_NE(group, nullptr);
    EXPECT_GE(group->height(), 160);
    for (const char* name : {"NEXTCLOUD_HOST", "NEXTCLOUD_PASSWORD", "NEXTCLOUD_USERNAME"})
        EXPECT_TRUE(group->isAncestorOf(sheet->field(name))) << name;
}

// The removed folder is in use twice, as the workspace's place and as the chosen command folder.
// Removal has to release both, and the place goes to the default folder, not to the other approved
// one.
TEST_F(LocalTabScreen, RemovingTheCurrentPlacesFolderMovesThePlaceToTheDefault)
{
    const auto first = folder.folder("first");
    const auto second = folder.folder("second");
    ASSERT_TRUE(runtime->approveFolder(first).has_value());
    ASSERT_TRUE(runtime->approveFolder(second).has_value());
    openWindow();
    auto& shown = openTab("local");
    auto* tab = shown.findChild<LocalModeSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // Read back from the runtime, so the place, the command folder and the removal all name the
    // folder in the spelling the approved list holds.
    const auto path = runtime->allowedRoots().back();
    window->workspaceWindow()->workspace().setPlace(ChatPlace::folder(path));
    tab->chooseCommandFolder(path);
    tab->removeFolder(path);
    EXPECT_EQ(window->workspaceWindow()->workspace().place(), ChatPlace::defaultFolder());
    EXPECT_EQ(tab->chosenCommandFolder(), std::nullopt);
    EXPECT_EQ(runtime->allowedRoots().size(), 1U);
    EXPECT_EQ(shown.notice()->text(), text(*l10n, "LOCAL.FILE_TOOLS.DIRECTORY_REMOVED"));
}

// Answers the next folder panel with `chosen`, typed into its name field.
void answerFolderPanel(const std::filesystem::path& chosen)
{
    // A timer is used because opening the panel from a click does not return until the panel
    // closes; its ticks still arrive in the panel's own event loop. Call this before the click.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, chosen] {
        // With no modal widget yet, or one of another kind, the cast gives null and the next tick
        // tries again 20 ms later.
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel) return;
        // Stopped before the panel is accepted, so no further tick can answer a second panel. The
        // timer is inside its own signal here, which is why it is deleted later and not at once.
        poll->stop();
        poll->deleteLater();
        if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(QString::fromStdString(chosen.string()));
        // QFileDialog declares accept() protected, so it is called by name through the
        // meta-object. Without a name field the panel is accepted with whatever it has selected.
        QMetaObject::invokeMethod(panel, "accept");
    });
    poll->start();
}

// The add button's outcome is the notice: signed out, the runtime's own cancellation in the
// system's words; signed in, the folder is approved and said to be added.
TEST_F(LocalTabScreen, AddingAFolderTellsItsOutcomeAsTheNotice)
{
    openWindow();
    auto& shown = openTab("local");
    auto* add = shown.findChild<QPushButton*>(QStringLiteral("settingsLocalAddFolder"));
    ASSERT_NE(add, nullptr);
    // Kept while still signed in: the first case clears the account and the second needs it to
    // switch back.
    const auto account = runtime->account();
    ASSERT_TRUE(account);
    struct Case {
        const char* what;
        bool signedIn;
        std::string notice;
        std::size_t approved;
    };
    // The order counts, as the approved numbers build on each other: the refused folder leaves 0,
    // and the same folder offered again after signing in makes 1. The cancellation's text is taken
    // from the error code because its wording differs between platforms.
    const Case cases[] = {
        {"signed out", false, std::make_error_code(std::errc::operation_canceled).message(), 0},
        {"signed in", true, l10n->text("LOCAL.FILE_TOOLS.DIRECTORY_ADDED"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signedIn)
            runtime->switchAccount(*account);
        else runtime->clearAccount();
        answerFolderPanel(folder.folder("werk"));
        add->click();
        EXPECT_EQ(shown.notice()->text().toStdString(), c.notice);
        // A refusal must not be told as if no folder had been chosen, since the panel did return
        // one.
        EXPECT_NE(shown.notice()->text().toStdString(), l10n->text("DESKTOP_COMMAND_SAFETY.NO_FOLDER"));
        EXPECT_EQ(runtime->allowedRoots().size(), c.approved);
    }
}

// A deep folder's path fits its row, shortened in the middle: its start and its name stay readable
// and the tab grows no wider than the window.
TEST_F(LocalTabScreen, ALongPathIsShortenedInTheMiddle)
{
    std::string deep = "site";
    // Each round puts a new folder in front, so number 11 ends up outermost and "site" innermost.
    // The twelve names and "site" come to 342 characters, before the test folder's own path.
    for (int i = 0; i < 12; ++i) deep = "a-rather-long-folder-name-" + std::to_string(i) + "/" + deep;
    const auto site = folder.folder(deep);
    ASSERT_TRUE(runtime->approveFolder(site).has_value());
    openWindow();
    auto& shown = openTab("local");
    auto* tab = shown.findChild<LocalModeSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    TestSupport::settle();
    auto* path = tab->findChild<QLabel*>(QStringLiteral("settingsLocalFolderPath"));
    ASSERT_NE(path, nullptr);
    const auto full = QString::fromStdString(runtime->allowedRoots().front());
    // The label's text is cut, so the accessible name carries the whole path for screen readers.
    EXPECT_EQ(path->accessibleName(), full);
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
    // U+2069 closes the isolate that U+2066 opens, so the visible path ends one character before
    // the string does. The start is compared the same way, with the opening mark and then the
    // path's first four characters.
    EXPECT_TRUE(path->text().endsWith(QStringLiteral("/site") + QChar(0x2069)));
    EXPECT_TRUE(path->text().startsWith(QChar(0x2066) + full.left(4)));
    EXPECT_LE(tab->width(), shown.width()) << "no sideways scrolling";
    grab(tabContent(shown), "settings-local-long-path.png");
}

// Checks the mirrored layout by positions and ink. Paths are the exception: they read from left to
// right in every language, so they keep their own direction inside the mirrored tab.
TEST_F(LocalTabScreen, ArabicMirrorsTheTabButKeepsPathsLeftToRight)
{
    ASSERT_TRUE(runtime->approveFolder(folder.folder("site")).has_value());
    // Chosen before the window is built, so the widgets are created in Arabic from the start.
    language->choose("ar");
    openWindow();
    auto& shown = openTab("local");
    auto* tab = shown.findChild<LocalModeSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->layoutDirection(), Qt::RightToLeft);
    const auto picture = grab(tabContent(shown), "settings-local-ar.png");
    ASSERT_NE(TestSupport::widgetWithText<QLabel>(*tab, QStringLiteral("site")), nullptr);
    QLabel* path = nullptr;
    for (auto* label : tab->findChildren<QLabel*>())
        if (label->text().endsWith(QStringLiteral("/site") + QChar(0x2069))) path = label;
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(path->text().startsWith(QChar(0x2066))) << "isolated, so the slashes stay in place";
    // The section titles start at the right edge.
    const auto box = tab->findChild<QWidget*>(QStringLiteral("settingsLocalFolders"));
    ASSERT_NE(box, nullptr);
    // The strip covers the box's full width but just its top 16 points, where the title stands, so
    // the rows below do not weigh on the centre of the ink.
    const QRect header(box->mapTo(&tabContent(shown), QPoint(0, 0)), QSize(box->width(), 16));
    EXPECT_GT(TestSupport::inkCentre(picture, header), header.center().x()) << "the header sits on the right";

    // The store mirrors too: each entry's symbol leads on the right, its button stands on the left.
    tab->findChild<QPushButton*>(QStringLiteral("settingsLocalAddTools"))->click();
    QApplication::processEvents();
    auto* store = tab->findChild<MCPStoreSheet*>();
    ASSERT_NE(store, nullptr);
    grab(*store, "settings-local-store-ar.png");
    auto* pick = store->button("memory");
    ASSERT_NE(pick, nullptr);
    const auto symbols = store->findChildren<QLabel*>(QStringLiteral("mcpStoreSymbol"));
    ASSERT_FALSE(symbols.isEmpty());
    // Both left edges are mapped into the sheet's coordinates, where a larger x lies further
    // right. In a left-to-right layout the comparison would turn round.
    EXPECT_GT(symbols.front()->mapTo(store, QPoint()).x(), pick->mapTo(store, QPoint()).x());
    // Closes the store before the next sheet is opened straight from the tab, so the two are not
    // open together.
    store->reject();
    tab->chooseFromStore("nextcloud");
    auto* sheet = tab->findChild<LocalPresetSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(tab->localPreset(), ConnectionsSettingsTab::LocalPresetChoice{"nextcloud"});
    grab(*sheet, "settings-local-nextcloud-ar.png");
    sheet->reject();
    EXPECT_FALSE(tab->localPreset().has_value()) << "closing the sheet clears the choice";
}

} // namespace
} // namespace Korvane
