// The agent's git tools in the signed-in window: a local model (a fake Ollama server) looks at a
// real repository in an approved folder, saves a version and puts it online; the push waits on its
// card in the chat until the person allows it.

#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/FakeOllamaServer.h"
#include "support/LocalModelWindowTest.h"
#include "support/SignedInWindow.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;
using DesktopCore::JSONValue;
using TestSupport::answer;
using TestSupport::toolCall;
using TestSupport::toolResults;

// Runs git in `folder` with a clean environment; its standard output, trimmed.
std::string git(const std::filesystem::path& folder, const QStringList& arguments)
{
    // The three variables set below are all the environment git gets, since the object starts
    // empty instead of as a copy of the test's own. Configuration on the developer's machine, such
    // as commit signing or another default branch, therefore can't change the outcome.
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", QString::fromStdString(folder.string()));
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    process.setProcessEnvironment(environment);
    process.start("/usr/bin/git", arguments);
    process.waitForFinished(30000);
    // A failing command marks the test as failed but doesn't stop it: the function still returns
    // whatever git printed. The error output is read just for that failure message.
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
    // Trimming drops git's closing newline, so "Eerste les\n" compares equal to "Eerste les".
    return process.readAllStandardOutput().trimmed().toStdString();
}

// Each test starts from the same history: a commit that is already online, then one changed and
// one new file that are not yet committed. The agent therefore has something to see in the status,
// to commit and to push.
class GitRunWindow : public TestSupport::LocalModelWindowTest {
protected:
    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // An ASSERT that fails inside the base SetUp returns from that function alone, so this one
        // has to check before it goes on. The skip on the next line also keeps the test body from
        // running.
        if (HasFatalFailure()) return;
        if (!std::filesystem::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
        // A project with one saved version, online in a bare repository, and two changes since.
        std::filesystem::create_directories(project());
        // Runs in the parent folder because the repository's own folder doesn't exist until init
        // makes it. Naming the branch here and in the project keeps both on main whatever git's
        // default is.
        git(folder.path(), {"init", "--bare", "-b", "main", QString::fromStdString(remote().string())});
        git(project(), {"init", "-b", "main"});
        // The identity goes into the project's own config, where any git working in this
        // repository finds it. The agent's commit needs it as much as the helper's commit below.
        git(project(), {"config", "user.name", "Juf Anna"});
        git(project(), {"config", "user.email", "anna@demoschool.test"});
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // git add reads it.
        std::ofstream(project() / "les.txt") << "Les 1: breuken\n";
        git(project(), {"add", "les.txt"});
        git(project(), {"commit", "-m", "Eerste les"});
        git(project(), {"remote", "add", "origin", QString::fromStdString("file://" + remote().string())});
        // From here the remote's main stands at "Eerste les"; the test reads that subject again to
        // show that nothing was pushed early.
        git(project(), {"push", "origin", "main"});
        // Appending changes a tracked file, and the next line adds an untracked one, so the saved
        // version has to cover both kinds.
        std::ofstream(project() / "les.txt", std::ios::app) << "Les 2: procenten\n";
        std::ofstream(project() / "vragen.txt") << "Wat is 1/2 + 1/4?\n";
        ASSERT_TRUE(runtime->approveFolder(project()));
    }

    std::filesystem::path project() const { return folder.path() / "rekenproject"; }
    std::filesystem::path remote() const { return folder.path() / "online.git"; }
};

// The fake model picks its next tool from the number of tool results in the request, so the run
// moves from status to commit to push by itself. It stops at the push until the click on the card;
// repository, card and stored message are checked before and after that click.
TEST_F(GitRunWindow, ARunLooksSavesAndPushesAfterThePersonAllowsItOnTheCard)
{
    // The responder fills bodies under this lock while the window runs, and the checks at the end
    // of the test take the same lock to read it.
    std::mutex lock;
    std::vector<std::string> bodies;
    // Status, then a saved version, then the push; the answer once the push is done.
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        // Title requests are answered before anything is recorded. If they were stored too, the
        // indexes used at the end, such as bodies[3] for the push's result, would shift.
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Rekenproject")});
        {
            std::lock_guard guard(lock);
            bodies.push_back(request.body);
        }
        // The request itself tells how far the run is, so no counter is needed and a repeated
        // request gets the same reply. With 0 results the model asks for the status, with 1 for
        // the commit, with 2 for the push, and with 3 it gives its closing text.
        switch (toolResults(request.body)) {
        case 0: return TestSupport::FakeOllamaReply::stream({toolCall("git_status", JSONValue::object({}))});
        case 1:
            return TestSupport::FakeOllamaReply::stream(
                {toolCall("git_commit", JSONValue::object({{"message", "Les 2 en vragen toegevoegd"}}))});
        case 2:
            return TestSupport::FakeOllamaReply::stream(
                {toolCall("git_push", JSONValue::object({{"purpose", "De nieuwe les online zetten"}}))});
        default: return TestSupport::FakeOllamaReply::stream({answer("Opgeslagen en online gezet.")});
        }
    });
    auto services = workspaceServices();
    // The bare repository is reached over the file protocol, which only tests allow.
    services.git.allowFileRemotes = true;
    // The same folder that the git() helper uses as HOME, so the app's git and the helper's git
    // look for personal configuration in one place. It must be set before services is moved into
    // the window.
    services.git.homeDirectory = folder.path().string();
    auto& shown = openWindow(std::move(services), {.size = {1200, 900}});
    ASSERT_NE(shown.inspector().host(), nullptr);
    EXPECT_NE(shown.inspector().host()->github(), nullptr) << "the window's host keeps its GitHub sign-in";

    // Filled by the callback below. When no id comes, the destination stays as it was, the wait
    // times out and the coordinator's last error is printed.
    std::optional<std::string> chatId;
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    shown.coordinator()->startNewChat({"Sla de nieuwe les op en zet hem online", {}, {}}, local, project().string(),
                                      [&](std::optional<std::string> id) {
                                          chatId = id;
                                          if (id) shown.workspace().setDestination(Destination::chat(*id));
                                      });
    ASSERT_TRUE(spinUntil([&] { return chatId && shown.chatScreen(); })) << shown.coordinator()->lastError().value_or("");
    auto* screen = shown.chatScreen();

    // The push waits on the chat's command card, after the status and the saved version.
    ASSERT_TRUE(spinUntil([&] { return screen->approvalCards().size() == 1; }))
        << shown.coordinator()->lastError().value_or("") << " / requests " << bodies.size();
    auto* card = screen->approvalCards().front();
    // The card spells out the remote's address where the project's config has the name origin, so
    // the person sees where the version goes.
    EXPECT_EQ(card->commandLabel()->text().toStdString(), "git push file://" + remote().string() + " main");
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("commandSymbol"))->property("symbol").toString(),
              QStringLiteral("point.3.connected.trianglepath.dotted"));
    EXPECT_EQ(card->chipLabel()->text().toStdString(),
              l10n->text("DESKTOP_COMMAND_SAFETY.CHIP.BUILTIN") + " \u00b7 " + l10n->text("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_ON"))
        << "the chips follow the record, whose network is on";
    EXPECT_EQ(card->primaryButton()->text().toStdString(), l10n->text("LOCAL_COMMANDS.RUN"));
    EXPECT_NE(card->findChild<QPushButton*>(QStringLiteral("commandPanelLink")), nullptr) << "the link to the commands panel";
    // Read together with the next check: the commit went through without a card while the push
    // still waits. Both have to run before the click further down.
    EXPECT_EQ(git(project(), {"log", "-1", "--format=%s"}), "Les 2 en vragen toegevoegd") << "the version is saved";
    EXPECT_EQ(git(remote(), {"log", "-1", "--format=%s", "main"}), "Eerste les") << "nothing is online before the answer";
    EXPECT_TRUE(shown.coordinator()->isBusy(*chatId)) << "the run waits for the card";

    const auto image = TestSupport::grab(shown, "korvane-git-push-card.png", 100ms);
    // The card's corner is mapped into window coordinates because the picture is of the whole
    // window.
    const QRect cardRect(card->mapTo(&shown, QPoint()), card->size());
    EXPECT_TRUE(image.rect().contains(cardRect)) << "the card is on screen";
    // QRect::bottom() is the last row inside the rectangle: a card at y 500 with height 200 ends
    // at 699, so a composer starting at 700 passes.
    EXPECT_LE(cardRect.bottom(), shown.composer()->mapTo(&shown, QPoint()).y()) << "the card stands above the composer";
    EXPECT_GT(TestSupport::inkPixels(image, cardRect), 600) << "the card's texts are painted";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*card, QString::fromStdString(l10n->text("LOCAL_COMMANDS.ACCESS_GIT"))), nullptr);

    // Allowed through the run coordinator: at every change of the chat's commands the bar holds a
    // card exactly while the action waits for approval, so it goes once the action is queued.
    std::vector<std::pair<DesktopAgent::CommandStatus, std::size_t>> seen;
    // Connected before the click, so the change to queued is not missed. Slots run in the order
    // they were connected, which puts this one after those made earlier. With the screen as
    // context, the connection ends when the screen does.
    QObject::connect(shown.coordinator(), &ChatRunCoordinator::commandsChanged, screen, [&](const QString& changed) {
        const auto* commands = shown.coordinator()->commands(*chatId);
        // Changes of other chats are left out, and an empty list has to return here because back()
        // is read next.
        if (changed.toStdString() != *chatId || !commands || commands->commands().empty()) return;
        seen.emplace_back(commands->commands().back().status, screen->approvalCards().size());
    });
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << shown.coordinator()->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().response, "Opgeslagen en online gezet.");
    // Comparing commit hashes proves it is the same commit, where equal subject lines would not.
    EXPECT_EQ(git(remote(), {"rev-parse", "main"}), git(project(), {"rev-parse", "HEAD"})) << "the saved version is online";
    EXPECT_TRUE(screen->approvalCards().empty());
    // Without a recorded change the loop below would pass without checking anything.
    ASSERT_FALSE(seen.empty());
    for (const auto& [status, cards] : seen)
        EXPECT_EQ(cards, status == DesktopAgent::CommandStatus::approval ? 1u : 0u) << DesktopAgent::rawValue(status);
    // The loop alone would also pass if the waiting state were all that was recorded, so at least
    // one later state is required.
    EXPECT_TRUE(std::ranges::any_of(seen, [](const auto& entry) { return entry.first != DesktopAgent::CommandStatus::approval; }))
        << "the action was seen past its approval, without its card";

    std::lock_guard guard(lock);
    // The checks below read up to index 3, one request for each count of tool results from 0 to 3.
    ASSERT_GE(bodies.size(), 4u);
    // This request went out before any tool had run, so the name comes from the tools on offer and
    // not from an earlier call.
    EXPECT_NE(bodies[0].find("\"git_push\""), std::string::npos) << "the run is offered the git tools";
    EXPECT_NE(bodies[1].find("vragen.txt"), std::string::npos) << "the status names the new file";
    EXPECT_NE(bodies[3].find("completed"), std::string::npos) << "the model reads the push's result";
}

} // namespace
} // namespace Korvane
