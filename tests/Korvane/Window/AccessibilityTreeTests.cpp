// The application as a screen reader reads it: the sign-in screen and the signed-in window
// published by Qt's bridge on the accessibility bus, read and pressed through AT-SPI only. Runs
// through tests/support/with-accessibility-bus.sh (a virtual display and a private session bus).

#include "AtSpiClient.h"

#include "Korvane/App/RootView.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Login/LoginView.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Local/LocalBackend.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include "Korvane/Composer/PromptCacheApproved.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::AtSpiClient;
using TestSupport::AtSpiNode;
using TestSupport::AtSpiState;

// Roles that tell a screen reader nothing about what a control does.
const QStringList roleless = {QStringLiteral(""), QStringLiteral("invalid"), QStringLiteral("unknown"), QStringLiteral("filler"),
                              QStringLiteral("panel")};

// Starts each test signed out, connects a client to the accessibility bus and offers helpers that
// find, press and fill controls by role and name. The helpers read the tree through that client,
// so `app` must be set before the first of them is called.
class AccessibilityTree : public TestSupport::SignedInWindowTest {
protected:
    AccessibilityTree()
    {
        // Set in the constructor because the base class's SetUp(), which runs after it, is what
        // builds the session from these settings.
        settings.signedIn = false;
        settings.runtime = Runtime::unreachableOllama;
        settings.pollInterval = std::chrono::milliseconds(50);
    }

    static void SetUpTestSuite()
    {
        // Returns when the base set-up failed, so the chat runs are not served on top of a
        // half-built suite.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        serveChatRuns();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUp());
        // Skipping here leaves the test body out, but TearDown() still runs, with `root` and
        // `client` empty.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "no accessibility bus: run through tests/support/with-accessibility-bus.sh";
        client = AtSpiClient::connect();
        ASSERT_TRUE(client) << "the session bus starts the accessibility bus";
        (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
    }

    void TearDown() override
    {
        // The root view was given references to the session and the translations and a plain
        // pointer to the runtime. It has to go before the base class takes those down.
        root.reset();
        SignedInWindowTest::TearDown();
    }

    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }

    // The showing objects of the application, read.
    std::vector<AtSpiNode> shown()
    {
        TestSupport::settle(std::chrono::milliseconds(100));
        std::vector<AtSpiNode> nodes;
        // The walk also lets through nodes with an empty path, whether or not they show; the test
        // on the next line keeps those that do not show out of the result.
        for (auto& node : client->walk(*app, [](const AtSpiNode& n) { return n.has(AtSpiState::showing) || n.path.isEmpty(); }))
            if (node.has(AtSpiState::showing)) nodes.push_back(std::move(node));
        return nodes;
    }

    // Every control a person can reach on `screen` has a role and a name that can be spoken (not
    // only a glyph); returns how many were checked.
    int expectNamed(const char* screen)
    {
        // At least one letter or digit in any script: "Stop" passes, a lone arrow or "…" does not.
        const QRegularExpression speakable(QStringLiteral("[\\p{L}\\p{N}]"));
        int checked = 0;
        for (const auto& node : shown()) {
            if (!node.interactive()) continue;
            ++checked;
            EXPECT_FALSE(roleless.contains(node.role)) << screen << ": no role: " << node.describe().toStdString();
            // Either will do, so a field with text in it but no name passes.
            EXPECT_TRUE(node.name.contains(speakable) || node.text.contains(speakable)) << screen << ": no name: " << node.describe().toStdString();
        }
        // A walk that found nothing would otherwise pass without having checked a single control.
        EXPECT_GT(checked, 3) << screen << ": the walk reached its controls";
        return checked;
    }

    // The showing object with this name (and role, unless empty), once it appears offering `action`.
    std::optional<AtSpiNode> await(const QString& role, const QString& name, const QString& action = {})
    {
        // Stays empty when the wait runs out, which is why the result of spinUntil is dropped:
        // callers look at the optional instead.
        std::optional<AtSpiNode> found;
        (void)spinUntil([&] {
            // Reads the tree anew on every turn, since screens replace their controls. The first
            // match wins, and a control that is there but does not yet offer `action` keeps the
            // wait going.
            for (auto& node : shown())
                if (node.name == name && (role.isEmpty() || node.role == role) && (action.isEmpty() || node.actions.contains(action))) {
                    found = std::move(node);
                    return true;
                }
            return false;
        });
        return found;
    }

    // Presses the control named `name` as a screen reader does.
    ::testing::AssertionResult press(const QString& role, const QString& name, const QString& action = QStringLiteral("Press"))
    {
        const auto node = await(role, name, action);
        if (!node) return ::testing::AssertionFailure() << "no " << role.toStdString() << " named " << name.toStdString() << " to " << action.toStdString();
        // Found but unwilling is reported apart from not found, so a failure tells whether the
        // name or the action is at fault.
        if (!client->doAction(node->object, action))
            return ::testing::AssertionFailure() << name.toStdString() << " does not " << action.toStdString();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult type(const QString& role, const QString& name, const QString& value)
    {
        // Asks for no action, because text is set directly on the object and not through one of
        // its actions.
        const auto node = await(role, name);
        if (!node) return ::testing::AssertionFailure() << "no " << role.toStdString() << " named " << name.toStdString();
        if (!client->setText(node->object, value)) return ::testing::AssertionFailure() << name.toStdString() << " takes no text";
        return ::testing::AssertionSuccess();
    }

    // Empty until SetUp() has connected.
    std::optional<AtSpiClient> client;
    // Empty until the test has shown the window and looked the application up on the bus; shown()
    // dereferences it.
    std::optional<TestSupport::AtSpiObject> app;
    std::unique_ptr<RootView> root;
};

// Goes from the sign-in screen to an answered chat and the inspector, operating controls by the
// names they publish. The fake model and the window's own stores serve to set the scene and to
// tell when a step is done. Each new screen is read in full with expectNamed() before or after it
// is used.
TEST_F(AccessibilityTree, ASignInAndAPromptByNamedControlsOnly)
{
    // Title and answer are asked for at the same address, so the request's text tells them apart.
    // The title request gets one word; any other gets a table and a code block, which puts more
    // than plain text in the timeline. Set before the root view exists, so no request can come too
    // early.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({TestSupport::answer("Fotosynthese")});
        return TestSupport::FakeOllamaReply::stream(
            {TestSupport::answer("| Stof | Formule |\n|---|---|\n| Water | H2O |\n\n```python\nprint(6 * 12)\n```\n")});
    });
    root = std::make_unique<RootView>(*session, runtime.get(), *l10n, defaults.defaults(), NativeBrand::school);
    root->resize(1200, 800);
    root->show();
    // The application is looked up on the bus after its window is up and has settled on the
    // sign-in content.
    ASSERT_TRUE(spinUntil([&] { return root->content() == RootView::Content::login; }));
    app = client->application(QCoreApplication::applicationName());
    ASSERT_TRUE(app) << "the application is registered on the accessibility bus";

    // The sign-in screen: find the school, then the e-mail form.
    expectNamed("sign-in");
    ASSERT_TRUE(type(QStringLiteral("text"), text("LOGIN.SELECT_ENVIRONMENT"), QStringLiteral("Demo")));
    // The school appears in the list after the search text is set; press() waits for it, so no
    // separate wait is needed here.
    ASSERT_TRUE(press(QStringLiteral("list item"), QStringLiteral("Demoschool")));
    ASSERT_TRUE(press(QStringLiteral("push button"), text("LOGIN.LOGIN_WITH_EMAIL_PASSWORD")));
    expectNamed("sign-in with e-mail");
    ASSERT_TRUE(type(QStringLiteral("text"), text("LOGIN.EMAIL"), QString::fromLatin1(settings.account.email)));
    ASSERT_TRUE(type(QStringLiteral("text"), text("LOGIN.PASSWORD"), QString::fromLatin1(settings.account.password)));
    ASSERT_TRUE(press(QStringLiteral("push button"), text("LOGIN.LOGIN_WITH_PASSWORD")));
    // The main window, its workspace window and the chats come into being one after another after
    // signing in. Each is tested before the next is reached through it.
    ASSERT_TRUE(spinUntil([&] { return root->mainWindow() && root->mainWindow()->workspaceWindow() && root->mainWindow()->workspaceWindow()->workspace().chats().loaded(); }))
        << session->errorMessage().value_or("");
    // Belongs to the root view, so the reference holds for the rest of the test.
    auto& window = *root->mainWindow()->workspaceWindow();
    // The demo teacher answered the prompt-cache question before, so the model runs at once.
    ASSERT_TRUE(ComposerTesting::approvePromptCache(*backend().local, session->context()->uid));

    // The window and its composer: a prompt typed and sent.
    expectNamed("window");
    // The empty role accepts any, so the composer is found by its label alone.
    ASSERT_TRUE(type(QString(), text("CHAT.INPUT.LABEL"), QStringLiteral("Laat een tabel en code zien")));
    ASSERT_TRUE(press(QStringLiteral("push button"), text("CHAT.SEND_PROMPT")));
    // The chat screen is fetched again on every turn, as it can be null before the prompt has
    // opened a chat. back() is reached only after the list is known not to be empty.
    ASSERT_TRUE(spinUntil([&] {
        auto* screen = window.chatScreen();
        return screen && !screen->store().messages().empty() && screen->store().messages().back().status == "afgerond";
    })) << window.workspace().notice().value_or("") << " screen " << (window.chatScreen() != nullptr) << " "
        << (window.chatScreen() && !window.chatScreen()->store().messages().empty() ? window.chatScreen()->store().messages().back().status : std::string("-"))
        << " " << (window.coordinator() ? window.coordinator()->lastError().value_or("") : std::string("no coordinator"));
    EXPECT_EQ(window.chatScreen()->store().messages().back().prompt, "Laat een tabel en code zien");
    auto* screen = window.chatScreen();
    // A finished message in the store need not be in the timeline yet, so a refresh is asked for
    // and the rows are waited for separately.
    screen->refreshNow();
    ASSERT_TRUE(spinUntil([&] {
        auto& model = screen->timelineModel();
        // The row count comes first because row(0) needs a row. One prompt makes one row, which
        // counts as done when it no longer streams and has a response.
        return model.rowCount() == 1 && !model.row(0).streaming && !model.row(0).message().response.empty();
    })) << "the answer is on screen";
    TestSupport::grab(*root, "korvane-accessible-chat.png");
    expectNamed("chat with an answer");

    // The inspector beside the chat, opened by its switch in the toolbar.
    ASSERT_TRUE(press(QString(), text("AGENT_PROGRESS.TITLE"), QStringLiteral("Toggle")));
    TestSupport::grab(*root, "korvane-accessible-inspector.png", std::chrono::milliseconds(300));
    ASSERT_TRUE(spinUntil([&] { return window.inspector().column() && window.inspector().column()->isVisible(); }));
    // Reads the whole window again, so the inspector's controls are checked together with those
    // already on screen.
    expectNamed("inspector");
}

} // namespace
} // namespace Korvane
