// The advanced tab from the running main window: the connection chain checked against
// korvane-backend, its failure against a stopped server on an injected clock, the tools and the
// exports.

#include "Korvane/Edition/ApplicationVersion.h"
#include "Korvane/GitHub/GitHubConnectionModel.h"
#include "Korvane/GitHub/GitHubConnectionPanel.h"
#include "Korvane/Settings/AdvancedSettingsTab.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/GitHubSettingsTab.h"
#include "Korvane/Settings/SettingsTabScreen.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NoticeBanner.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "support/ManualClock.h"
#include "support/SymbolInk.h"

#include "CloudBackend/Rest/RestBackend.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Korvane {
namespace {

using TestSupport::grab;

// Adds nothing to its base; the separate type gives these tests a suite name of their own, because
// TEST_F takes the name from the fixture class.
class AdvancedTabScreen : public SettingsTabScreen {};

// Expected texts go through the same translations the tab is given, so the tests name keys and do
// not depend on the wording.
QString text(const L10n& l10n, std::string_view key)
{
    return QString::fromStdString(l10n.text(key));
}

// A port that accepts connections and never answers.
class SilentListener {
public:
    // listen() without accept() is enough: the system completes the handshake and queues the
    // connection, so a client connects, sends its request and waits. The zeroed address asks for
    // port 0, which lets the system pick a free one.
    SilentListener()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 16);
        // The chosen port is known only after bind, so it is read back into the same address. It
        // arrives in network byte order and is turned round before it goes into the URL.
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket also ends the connections still queued on it, so a client that is meant
    // to hang needs this object alive.
    ~SilentListener() { ::close(socket_); }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int socket_ = -1;
    int port_ = 0;
};

TEST_F(AdvancedTabScreen, TheChainReadsReadyAgainstTheLocalBackend)
{
    openWindow();
    auto& shown = openTab("advanced");
    auto* tab = shown.findChild<AdvancedSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // The wait below asks for checkedAt() as well as for running() being false, because the latter
    // alone does not show that a run took place.
    auto& diagnostics = tab->diagnostics();
    // Opening the tab runs the checks.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return diagnostics.checkedAt().has_value() && !diagnostics.running(); },
                                                 std::chrono::seconds(30)));
    for (const auto stage : DesktopDiagnostics::stages) {
        EXPECT_EQ(diagnostics.word(stage), "ready") << DesktopDiagnostics::rawValue(stage);
        // The object name is a fixed prefix followed by the stage's raw value, so renaming either
        // one makes the lookup fail and not the comparison of the text.
        auto* value = tab->findChild<QLabel*>(QStringLiteral("settingsAdvancedStage_") +
                                              QString::fromLatin1(DesktopDiagnostics::rawValue(stage).data()));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), text(*l10n, "DESKTOP_PREMIUM.CONNECTION.ready"));
    }
    // A ready stage and the running runtime carry their symbol in the success colour, as their text.
    const auto green = Appearance::tone(Appearance::Tone::success, tab->palette()).rgb();
    // The runtime's symbol comes first and one for each stage follows; all are held to the same
    // green.
    std::vector<QString> symbols{QStringLiteral("settingsAdvancedRuntimeSymbol")};
    for (const auto stage : DesktopDiagnostics::stages)
        symbols.push_back(QStringLiteral("settingsAdvancedStageSymbol_") + QString::fromLatin1(DesktopDiagnostics::rawValue(stage).data()));
    for (const auto& name : symbols) {
        // More than one label may carry the name, so hidden ones are passed over and the last
        // remaining one is taken.
        QLabel* symbol = nullptr;
        for (auto* found : tab->findChildren<QLabel*>(name))
            if (!found->isHidden()) symbol = found;
        ASSERT_NE(symbol, nullptr) << name.toStdString();
        // The colour is measured from the drawn pixmap, so a symbol painted in another tone fails
        // even when the text beside it is right. rgb() leaves the alpha out of the comparison.
        EXPECT_EQ(TestSupport::symbolInk(symbol->pixmap()).rgb(), green) << name.toStdString();
    }
    // Asserted rather than expected, because front() on the next line needs a list that is not
    // empty.
    ASSERT_EQ(diagnostics.tools().size(), 5U);
    EXPECT_EQ(diagnostics.tools().front().command, "node");
    for (const auto& tool : diagnostics.tools())
        EXPECT_NE(tab->findChild<QLabel*>(QStringLiteral("settingsAdvancedTool_") + QString::fromStdString(tool.command)), nullptr);
    // The version and build rows show what the build gave the program.
    ASSERT_FALSE(applicationBuild().empty());
    EXPECT_EQ(diagnostics.appVersion(), applicationVersion());
    EXPECT_EQ(diagnostics.appBuild(), applicationBuild());
    for (const auto& [name, value] : {std::pair{"settingsAdvancedVersion", applicationVersion()}, std::pair{"settingsAdvancedBuild", applicationBuild()}}) {
        QLabel* shownValue = nullptr;
        for (auto* found : tab->findChildren<QLabel*>(QString::fromLatin1(name)))
            if (!found->isHidden()) shownValue = found;
        ASSERT_NE(shownValue, nullptr) << name;
        EXPECT_EQ(shownValue->text().toStdString(), value) << name;
    }
    const auto picture = grab(tabContent(shown), "settings-advanced.png");
    // A rough floor rather than a comparison with a stored picture: it catches a tab that renders
    // empty.
    EXPECT_GT(TestSupport::inkPixels(picture, picture.rect()), 2000);

    // The bundle lists the tools the run found.
    const auto bundle = diagnostics.supportBundle();
    EXPECT_EQ(bundle["optionalTools"]->arrayValue()->size(), 5U);
    EXPECT_EQ(*bundle["build"]->stringValue(), applicationBuild());

    // The restart is refused while a run is active, and runs the checks again either way.
    window->workspaceWindow()->workspace().tracker().start("chat-1", "message-1", std::nullopt);
    // The run started above is not ended in this test, so the restart, its button and the export
    // all meet the same active run.
    tab->restartRuntime();
    EXPECT_EQ(shown.notice()->text(), text(*l10n, "NATIVE.SETTINGS.RUNTIME_BUSY"));
    {
        // The notice stands in the main window's passing banner: a capsule in the content ground,
        // floating over the tabs at the bottom edge, not a bar taking a row of the layout.
        auto* banner = shown.noticeBanner();
        ASSERT_NE(banner, nullptr);
        ASSERT_TRUE(banner->isVisible());
        // geometry() is given in the parent's coordinates, so the distances to the edge are taken
        // against the parent and not against the whole screen.
        const auto* over = banner->parentWidget();
        EXPECT_GT(banner->geometry().top(), over->height() / 2) << "at the bottom edge";
        // QRect::bottom() is top + height - 1, so the gap measured here is one pixel larger than
        // the visible one; the 8 leaves room for that and for the layout.
        EXPECT_LE(over->height() - banner->geometry().bottom(), NoticeBanner::bottomGap + 8);
        const auto image = grab(shown, "settings-notice.png");
        // The point lies 5 pixels inside the capsule's left end at half its height. It is mapped
        // to the settings screen because the picture is taken of that screen and not of the
        // banner.
        const QPoint inside = banner->mapTo(&shown, QPoint(banner->capsule().left() + 5, banner->capsule().center().y()));
        EXPECT_EQ(image.pixelColor(inside).rgb(), banner->palette().color(QPalette::Base).rgb()) << "the capsule's ground";
        banner->closeButton()->click();
        EXPECT_FALSE(banner->isVisible());
        // isVisibleTo() asks whether the notice would show if the screen did, so the answer does
        // not depend on the window being on display.
        EXPECT_FALSE(shown.notice()->isVisibleTo(&shown));
    }
    // A refused restart must not leave the restarting state behind.
    EXPECT_FALSE(diagnostics.restarting());
    for (auto* restart : tab->findChildren<QPushButton*>(QStringLiteral("settingsAdvancedRestart")))
        if (!restart->isHidden()) {
            EXPECT_FALSE(restart->isEnabled()) << "disabled while a run is active";
        }
    tab->exportLocalData();
    EXPECT_EQ(shown.notice()->text(), text(*l10n, "DESKTOP_PREMIUM.DATA_EXPORT_FAILED")) << "no export during a run";
}

TEST_F(AdvancedTabScreen, AStoppedServerReadsTimeoutOrUnavailableWithinTheLimit)
{
    openWindow();
    const auto& context = *session->context();
    const auto database = [&](const std::string& address) {
        return CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(address, "velmora-test", "bucket"))->firestore();
    };
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    DesktopDiagnostics::Environment environment;
    environment.auth = session->services().auth;
    environment.clock = clock;

    // Nothing answers: the limit on the injected clock ends the wait.
    SilentListener silent;
    environment.database = database(silent.address());
    DesktopDiagnostics hanging(environment);
    bool done = false;
    hanging.run(context, [&done] { done = true; });
    // The environment stage is already in the chain while the database read is pending, so this
    // wait shows that stages are reported one by one and not at the end of the run.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return hanging.chain().contains(DesktopDiagnostics::Stage::environment); }));
    // The clock may move only after the probe sleeps on it. Advanced earlier, the limit would be
    // counted from the later time and the wait would not end.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Advancing by exactly the limit is enough to end the wait.
    clock->advance(DesktopDiagnostics::probeLimit);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }, std::chrono::seconds(5)));
    EXPECT_EQ(hanging.word(DesktopDiagnostics::Stage::cloud), "timeout");
    EXPECT_EQ(hanging.word(DesktopDiagnostics::Stage::appCheck), "unavailable") << "no App Check configured";
    // The login stage uses the real session's authentication, so it stays ready while the database
    // hangs: one failing stage does not pull down the others.
    EXPECT_EQ(hanging.word(DesktopDiagnostics::Stage::login), "ready");

    // The server is gone: the read fails at once.
    environment.database = database(TestSupport::FakeOllamaServer::refusingBaseURL());
    DesktopDiagnostics refused(environment);
    done = false;
    refused.run(context, [&done] { done = true; });
    // The clock is not advanced in this second run, so it has to end through the refused
    // connection. That is why the word is "unavailable" and not "timeout".
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }, std::chrono::seconds(9)));
    EXPECT_EQ(refused.word(DesktopDiagnostics::Stage::cloud), "unavailable");
}

// What the tab shows of a stage or warning: its text, symbol and colour (none: the secondary colour).
struct Shown {
    QString text;
    std::string symbol;
    std::optional<Appearance::Tone> tone;
};

// Reads back what the labels show instead of asking the model. The tone is found by comparing the
// text colour with each candidate. A label in the placeholder role is excluded, so secondary text
// has no tone even if its palette holds a matching colour. The loop does not stop at a match, so
// of two tones with the same colour the later one would be reported.
std::optional<Shown> shownLabel(const QWidget& tab, QLabel* value, QLabel* symbol)
{
    // Either label missing counts as nothing shown, which is how a case without a warning is
    // expressed.
    if (!value || !symbol) return std::nullopt;
    std::optional<Appearance::Tone> tone;
    for (const auto candidate : {Appearance::Tone::success, Appearance::Tone::warning, Appearance::Tone::error})
        if (value->palette().color(QPalette::WindowText) == Appearance::tone(candidate, tab.palette()) &&
            value->foregroundRole() != QPalette::PlaceholderText)
            tone = candidate;
    // A pixmap cannot tell which symbol it was drawn from, so the name comes from a property on
    // the label. A label without that property gives an empty name, which fails the comparison.
    return Shown{value->text(), symbol->property("shownSymbol").toByteArray().toStdString(), tone};
}

// Uses isHidden() and not isVisible(): it looks at the label's own state, so it also works for a
// tab that has not been put on screen. Of several labels with the name, the last one not hidden
// wins.
QLabel* lastVisible(const QWidget& tab, const QString& name)
{
    QLabel* found = nullptr;
    for (auto* candidate : tab.findChildren<QLabel*>(name))
        if (!candidate->isHidden()) found = candidate;
    return found;
}

std::optional<Shown> stageShown(const QWidget& tab, DesktopDiagnostics::Stage stage)
{
    const auto raw = QString::fromLatin1(DesktopDiagnostics::rawValue(stage).data());
    return shownLabel(tab, lastVisible(tab, QStringLiteral("settingsAdvancedStage_") + raw),
                      lastVisible(tab, QStringLiteral("settingsAdvancedStageSymbol_") + raw));
}

// The warning row: the section's one text and its symbol.
std::optional<Shown> warningShown(const QWidget& tab)
{
    auto* section = tab.findChild<QWidget*>(QStringLiteral("settingsAdvancedWarning"));
    // No section at all means no warning, the expected outcome when the policy is valid and the
    // store is sealed.
    if (!section) return std::nullopt;
    QLabel* value = nullptr;
    QLabel* symbol = nullptr;
    // The property tells the symbol from the text. This relies on the section holding one of each;
    // with more labels the last one found would replace the earlier.
    for (auto* label : section->findChildren<QLabel*>())
        (label->property("shownSymbol").isValid() ? symbol : value) = label;
    return shownLabel(tab, value, symbol);
}

// The warning follows the policy before the store, a fresh tab shows every stage as unknown, and
// each status word has its symbol and colour: "timeout" from a run cancelled while the read waits.
TEST_F(AdvancedTabScreen, TheWarningAndEachStatusWordShowTheirSymbolAndColour)
{
    openWindow();
    using Tone = Appearance::Tone;
    using Stage = DesktopDiagnostics::Stage;
    // The first row has both faults and expects only the policy's text, which pins the order of
    // the two. The second removes the policy fault and the storage warning appears, so it was
    // merely covered.
    const struct {
        const char* name;
        bool policyInvalid;
        bool sealed;
        std::optional<Shown> warning;
    } cases[] = {
        {"invalid policy, volatile store", true, false,
         Shown{text(*l10n, "DESKTOP_PREMIUM.POLICY_INVALID"), "exclamationmark.octagon", Tone::error}},
        {"valid policy, volatile store", false, false,
         Shown{text(*l10n, "DESKTOP_PREMIUM.STORAGE_UNAVAILABLE"), "lock.trianglebadge.exclamationmark",
               Tone::warning}},
        {"invalid policy, sealed store", true, true,
         Shown{text(*l10n, "DESKTOP_PREMIUM.POLICY_INVALID"), "exclamationmark.octagon", Tone::error}},
        {"neither", false, true, std::nullopt},
    };
    // The assertion ends this lambda alone, so one mismatch does not stop the remaining cases. It
    // also guards the dereferences below: past it, a missing expectation means that nothing was
    // shown either.
    const auto expectShown = [](const std::optional<Shown>& shown, const std::optional<Shown>& expected,
                                const std::string& what) {
        ASSERT_EQ(shown.has_value(), expected.has_value()) << what;
        if (!expected) return;
        EXPECT_EQ(shown->text, expected->text) << what;
        EXPECT_EQ(shown->symbol, expected->symbol) << what;
        EXPECT_EQ(shown->tone, expected->tone) << what;
    };
    const Shown unknown{text(*l10n, "DESKTOP_PREMIUM.CONNECTION.unknown"), "circle.dotted", std::nullopt};
    SilentListener silent;
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    for (const auto& c : cases) {
        RuntimeHost::Options options;
        // A host without a given secret store turns out volatile, which is the premise of the
        // unsealed cases and is asserted once the host exists.
        if (c.sealed) options.secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
        options.keychainService = "test.korvane.advanced";
        // The case names differ, so each host gets a folder of its own and finds nothing stored by
        // an earlier case.
        options.dataDirectory = folder.path() / c.name;
        options.policy.invalid = c.policyInvalid;
        // With PATH and HOME given and the login shell not read, the host does not depend on the
        // account that runs the tests.
        options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
        options.readLoginShellPath = false;
        RuntimeHost host(std::move(options));
        ASSERT_EQ(host.isVolatile(), !c.sealed) << c.name;
        WorkspaceModel::Environment environment;
        environment.context = *session->context();
        environment.clock = clock;
        // A plain pointer: the host is declared before the workspace and so outlives it.
        environment.runtime = &host;
        WorkspaceModel workspace(std::move(environment));
        // Signed out of the authentication service, no App Check, a database that never answers.
        DesktopDiagnostics::Environment checks;
        checks.clock = clock;
        checks.database = CloudBackend::RestBackend::create(
                              CloudBackend::RestSettings::forLocalServer(silent.address(), "velmora-test", "bucket"))
                              ->firestore();
        // This tab is never shown, so no run starts and every stage still has its first word when
        // it is read.
        AdvancedSettingsTab tab(workspace, SettingsModel::shared(*session->context()), *l10n, checks, nullptr, {});
        expectShown(warningShown(tab), c.warning, c.name);
        for (const auto stage : DesktopDiagnostics::stages)
            expectShown(stageShown(tab, stage), unknown,
                        std::string(c.name) + " fresh " + std::string(DesktopDiagnostics::rawValue(stage)));
    }

    // One run: the words its stages end with, the read cut short by leaving the screen.
    AdvancedSettingsTab tab(window->workspaceWindow()->workspace(), SettingsModel::shared(*session->context()), *l10n,
                            [&] {
                                // No authentication service is set here, which is why the login
                                // stage ends as unavailable below.
                                DesktopDiagnostics::Environment checks;
                                checks.clock = clock;
                                checks.database =
                                    CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
                                                                          silent.address(), "velmora-test", "bucket"))
                                        ->firestore();
                                return checks;
                            }(),
                            nullptr, {});
    auto& diagnostics = tab.diagnostics();
    tab.show();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return diagnostics.chain().contains(Stage::environment); }));
    // The run has to be held in the read before the tab is hidden; otherwise hiding might come too
    // early and the cloud stage would not show a read cut short.
    ASSERT_TRUE(clock->waitForSleepers(1)) << "the read waits";
    EXPECT_TRUE(diagnostics.running());
    // The manual clock stands still throughout, so the run cannot end by reaching its limit;
    // hiding the tab is what ends it.
    tab.hide();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !diagnostics.running(); }, std::chrono::seconds(5)))
        << "leaving the screen ends the run without waiting for the limit";
    // A cancelled run still records when it was made.
    EXPECT_TRUE(diagnostics.checkedAt().has_value());
    // Login and App Check have nothing configured and read unavailable, while the environment
    // stage needs no server. The read that was cut short counts as a timeout and not as
    // unavailable.
    const std::pair<Stage, Shown> words[] = {
        {Stage::login,
         {text(*l10n, "DESKTOP_PREMIUM.CONNECTION.unavailable"), "exclamationmark.triangle", Tone::warning}},
        {Stage::appCheck,
         {text(*l10n, "DESKTOP_PREMIUM.CONNECTION.unavailable"), "exclamationmark.triangle", Tone::warning}},
        {Stage::environment, {text(*l10n, "DESKTOP_PREMIUM.CONNECTION.ready"), "checkmark.circle.fill", Tone::success}},
        {Stage::cloud,
         {text(*l10n, "DESKTOP_PREMIUM.CONNECTION.timeout"), "clock.badge.exclamationmark", Tone::warning}},
    };
    for (const auto& [stage, expected] : words)
        expectShown(stageShown(tab, stage), expected, std::string(DesktopDiagnostics::rawValue(stage)));

    // Coming on screen again starts afresh.
    tab.show();
    // Checked before the event loop turns, so showing the tab has to start the run within the call
    // itself.
    EXPECT_TRUE(diagnostics.running());
    // The new run clears the last one's words; its read then waits on the clock again.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        // The environment word alone could be left over from the first run. The cloud word being
        // absent shows that the chain was cleared and filled again.
        return diagnostics.chain().contains(Stage::environment) && !diagnostics.chain().contains(Stage::cloud);
    }));
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Ends the second run before the tab and the listener go out of scope.
    tab.hide();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !diagnostics.running(); }, std::chrono::seconds(5)));
}

// The lower sections: a former application's folder is offered, and a failed update check shows the
// updater's own error in red with the check still available.
TEST_F(AdvancedTabScreen, AFormerDataFolderIsOfferedAndAFailedUpdateCheckShowsItsErrorInRed)
{
    openWindow();
    const auto config = folder.path() / "config";
    // Made before the tab is built. The section is looked up without any event processing in
    // between, so the tab has to find this folder while it is being constructed.
    std::filesystem::create_directories(config / "velmora" / "recordings");
    DesktopDiagnostics::Environment environment;
    environment.configFolder = config;
    environment.version = "1.2.0";
    AppUpdater::Environment offline;
    offline.clock = std::make_shared<DesktopCore::ManualClock>();
    offline.runningVersion = [] { return std::string("1.2.0"); };
    // An address that answers nothing: the check fails in its own time.
    offline.updateFolder = "https://127.0.0.1:1/bucket/desktop/";
    offline.text = [this](std::string_view key, const TranslationParameters& parameters) { return l10n->text(key, parameters); };
    // Declared before the tab that receives its address, so the tab is destroyed first.
    AppUpdater updater(offline);
    AdvancedSettingsTab tab(window->workspaceWindow()->workspace(), SettingsModel::shared(*session->context()), *l10n, environment, &updater, {});
    // The pointer argument is never read; callers pass a typed null so that the compiler can
    // deduce T. As elsewhere, the last widget with the name that is not hidden is taken.
    const auto visible = [&tab]<typename T>(T*, const char* name) -> T* {
        T* found = nullptr;
        for (auto* candidate : tab.findChildren<T*>(QString::fromLatin1(name)))
            if (!candidate->isHidden()) found = candidate;
        return found;
    };

    auto* former = tab.findChild<QWidget*>(QStringLiteral("settingsAdvancedFormerData"));
    ASSERT_NE(former, nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*former, text(*l10n, "DESKTOP_PREMIUM.LEGACY_DETAIL")), nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QPushButton>(*former, text(*l10n, "COMMON.OPEN")), nullptr);

    auto* status = visible(static_cast<QLabel*>(nullptr), "settingsAdvancedUpdateStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().isEmpty()) << "nothing to say before a check";
    auto* check = visible(static_cast<QPushButton*>(nullptr), "settingsAdvancedCheckUpdates");
    ASSERT_NE(check, nullptr);
    check->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return updater.state() == AppUpdater::State::error; }, std::chrono::seconds(10)));
    TestSupport::settle();
    // Looked up again because the tab may have replaced its labels when the state changed, which
    // would leave the earlier pointer on an outdated widget. The button is fetched anew for the
    // same reason.
    status = visible(static_cast<QLabel*>(nullptr), "settingsAdvancedUpdateStatus");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(updater.error().has_value());
    // Compared with the updater's own message, so the tab has to pass the error on unchanged
    // instead of putting a general text in its place.
    EXPECT_EQ(status->text().toStdString(), *updater.error());
    EXPECT_EQ(status->palette().color(QPalette::WindowText), Appearance::tone(Appearance::Tone::error, status->palette()));
    check = visible(static_cast<QPushButton*>(nullptr), "settingsAdvancedCheckUpdates");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled()) << "the user can try again";
}

// Every footer of the tab is a secondary, wrapping text in the callout size, under its own section.
TEST_F(AdvancedTabScreen, TheFootersAreInTheCalloutSize)
{
    openWindow();
    // Built with an empty environment and no updater and never shown: the footers have to be there
    // from construction, without any check having run.
    AdvancedSettingsTab tab(window->workspaceWindow()->workspace(), SettingsModel::shared(*session->context()), *l10n, {}, nullptr, {});
    // Derived from the tab's own font, so the expected size follows the base size of the machine
    // instead of being a fixed number.
    const double callout = calloutFont(tab.font()).pointSizeF();
    const struct {
        const char* section;
        const char* key;
    } footers[] = {
        {"settingsAdvancedStatus", "DESKTOP_PREMIUM.CLOUD_DIAGNOSTIC_NOTE"},
        {"settingsAdvancedTools", "DESKTOP_PREMIUM.OPTIONAL_TOOLS"},
        {"settingsAdvancedExports", "DESKTOP_PREMIUM.DATA_EXPORT_NOTE"},
    };
    for (const auto& c : footers) {
        auto* section = tab.findChild<QWidget*>(QString::fromLatin1(c.section));
        ASSERT_NE(section, nullptr) << c.section;
        // Searched for inside its section, so a footer that ended up under another one is not
        // found and the test fails.
        auto* footer = TestSupport::widgetWithText<QLabel>(*section, text(*l10n, c.key));
        ASSERT_NE(footer, nullptr) << c.key;
        EXPECT_DOUBLE_EQ(footer->font().pointSizeF(), callout) << c.key;
        EXPECT_EQ(footer->foregroundRole(), QPalette::PlaceholderText) << c.key;
        EXPECT_TRUE(footer->wordWrap()) << c.key;
    }
}

TEST_F(AdvancedTabScreen, TheGitHubTabShowsTheWindowsOwnSignIn)
{
    openWindow();
    ASSERT_TRUE(window->workspaceWindow()->workspace().github()) << "the window's agent host keeps one";
    auto& shown = openTab("github");
    auto* tab = shown.findChild<GitHubSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // The connection state settles while events are processed, so the button and the description
    // are checked only once it reads Disconnected.
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return tab->model().state().as<ToolsGit::GitHubAuthState::Disconnected>() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_FALSE(tab->panel().connectButton()->isHidden());
    EXPECT_EQ(tab->panel().statusLabel()->text(), text(*l10n, "DESKTOP_GITHUB.DESCRIPTION"));
    grab(tabContent(shown), "settings-github-window.png");
}

// The restart with a local model server that lists one model by this name.
class AdvancedTabRestart : public SettingsTabScreen {
protected:
    // Scripting the same paths again replaces the list, so after a second call the server names
    // only the new model. The name is pasted into the JSON as it stands, giving
    // {"models":[{"name":"before-restart"}]}, and so must hold no quotes or backslashes.
    void serveModel(const char* name)
    {
        ollamaServer->script("api/version", TestSupport::FakeOllamaReply::json(R"({"version":"0.5.0"})"));
        ollamaServer->script("api/tags", TestSupport::FakeOllamaReply::json(std::string(R"({"models":[{"name":")") + name + R"("}]})"));
    }
};

// A restart is done only once the local models are read again: the checks that follow it, and
// whoever looks when it reports, see the models the server lists now.
TEST_F(AdvancedTabRestart, TheRestartReportsOnceTheLocalModelsAreReadAgain)
{
    openWindow();
    auto& shown = openTab("advanced");
    auto* tab = shown.findChild<AdvancedSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    auto& workspace = window->workspaceWindow()->workspace();
    ASSERT_NE(workspace.runtime(), nullptr);
    // Reads the workspace's list anew on every call, which lets the restart's callback take its
    // own sample.
    const auto names = [&] {
        std::vector<std::string> all;
        for (const auto& model : workspace.localModels()) all.push_back(model.identifier);
        return all;
    };
    serveModel("before-restart");
    bool read = false;
    workspace.refreshLocalModels([&read] { read = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return read; }, std::chrono::seconds(10)));
    // Fixes the starting point: the old name is really in the workspace, so its absence later
    // shows a new reading and not a list that was empty all along.
    ASSERT_EQ(names(), std::vector<std::string>{"before-restart"});

    // The server's list changes without a refresh being asked for, so the new name can reach the
    // workspace only through the restart.
    serveModel("after-restart");
    std::optional<bool> restarted;
    std::vector<std::string> seen;
    // Starts as true, so the check at the end passes only if the callback ran and found the
    // restart finished.
    bool stillRestarting = true;
    tab->diagnostics().restartRuntime(workspace, [&](bool ok) {
        restarted = ok;
        // Sampled inside the callback: looking after the wait could also pick up a reading that
        // finished later than the report.
        seen = names();
        stillRestarting = tab->diagnostics().restarting();
    });
    // The state is set before restartRuntime returns, with no turn of the event loop needed.
    EXPECT_TRUE(tab->diagnostics().restarting());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return restarted.has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(*restarted);
    EXPECT_EQ(seen, std::vector<std::string>{"after-restart"}) << "the models as the server lists them now";
    EXPECT_FALSE(stillRestarting);
}

} // namespace
} // namespace Korvane
