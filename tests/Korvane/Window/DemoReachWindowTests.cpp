// What the demo accounts reach under the run command's set-up, korvane-backend serving the demo seed
// and a fake Ollama server for the model: the teacher switches offline mode on and a local chat is
// answered and titled, a staff member's local chat is offered the Microsoft tools her connection
// allows, and the teacher answers the quiz of a demo chat (without a model, nothing is sent).

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Messages/QuizView.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/ChatListStore.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/IntegrationFunctions.h"
#include "CloudBackend/Server/OAuthFunctions.h"
#include "DesktopCore/JSONValue.h"

#include "support/FakeOllamaServer.h"
#include "support/LocalModelWindowTest.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;
using DesktopCore::JSONValue;
using TestSupport::answer;

// The names of the tools a request to the model offers.
std::vector<std::string> offeredTools(const std::string& body)
{
    std::vector<std::string> names;
    const auto parsed = JSONValue::parse(body);
    const auto* tools = parsed ? (*parsed)["tools"] : nullptr;
    if (!tools || !tools->arrayValue()) return names;
    for (const auto& tool : *tools->arrayValue())
        if (const auto* function = tool["function"]; function && (*function)["name"] && (*function)["name"]->stringValue())
            names.push_back(*(*function)["name"]->stringValue());
    return names;
}

bool asksForTitle(const TestSupport::FakeOllamaRequest& request)
{
    return request.body.find("Give a short title") != std::string::npos;
}

class DemoReachWindow : public TestSupport::LocalModelWindowTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(LocalModelWindowTest::SetUpTestSuite());
        CloudBackend::registerIntegrationFunctions(*backend().local);
        CloudBackend::registerOAuthFunctions(*backend().local, std::make_shared<CloudBackend::OAuthFlows>(std::nullopt));
    }

    // The fake server lists one local model that calls tools; chat requests are kept in `bodies`, a
    // title request answered with `title` and every other with `reply`.
    void serveLocalModel(std::string title, std::string reply)
    {
        ollama().script("api/version", TestSupport::FakeOllamaReply::json(R"({"version":"0.9.0"})"));
        ollama().script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b"}]})"));
        ollama().script("api/show", TestSupport::FakeOllamaReply::json(
                                        R"({"capabilities":["completion","tools"],"model_info":{"qwen3.context_length":32768}})"));
        ollama().respond("api/chat", [this, title = std::move(title), reply = std::move(reply)](const TestSupport::FakeOllamaRequest& request) {
            if (asksForTitle(request)) return TestSupport::FakeOllamaReply::stream({answer(title)});
            const std::lock_guard guard(lock);
            bodies.push_back(request.body);
            return TestSupport::FakeOllamaReply::stream({answer(reply)});
        });
    }

    // The start screen's chat on the local model: the prompt typed and sent, its page once it opens.
    ChatScreen* sendOnLocalModel(WorkspaceWindow& shown, const char* prompt)
    {
        shown.workspace().refreshLocalModels();
        EXPECT_TRUE(spinUntil([&] { return !shown.workspace().localModels().empty(); })) << "the local server's model is listed";
        if (shown.workspace().localModels().empty()) return nullptr;
        shown.workspace().setModelChoice(shown.workspace().localModels().front(), std::nullopt);
        auto* editor = shown.composer()->view().editor();
        editor->setFocus();
        QTest::keyClicks(editor, prompt);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
        return shown.chatScreen();
    }

    static bool answered(ChatScreen& screen, const std::string& text)
    {
        const auto& messages = screen.store().messages();
        return !messages.empty() && messages.back().status == "afgerond" && messages.back().response == text;
    }

    std::mutex lock;
    std::vector<std::string> bodies;
};

// The demo school allows offline mode: the sidebar's switch is enabled, and once on, a chat runs on the
// local model only, is kept on this computer and gets the title the local model gives it.
TEST_F(DemoReachWindow, TheTeacherSwitchesOfflineModeOnAndALocalChatIsAnsweredAndTitled)
{
    serveLocalModel("Breuken oefenen", "Begin met een pizza in acht stukken.");
    auto& shown = openWindow(workspaceServices(), {.size = {1200, 900}});
    ASSERT_TRUE(spinUntil([&] { return shown.workspace().offlineModeAllowed(); })) << "the organisation's policy allows offline mode";
    auto* toggle = shown.findChild<QCheckBox*>(QStringLiteral("offlineSwitch"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(spinUntil([&] { return toggle->isEnabled(); })) << toggle->toolTip().toStdString();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() / 2, toggle->height() / 2));
    ASSERT_TRUE(spinUntil([&] { return shown.workspace().offlineMode(); })) << "the switch turns offline mode on";
    TestSupport::grab(shown, "demo-offline-on.png");

    auto* screen = sendOnLocalModel(shown, "Hoe oefen ik breuken?");
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->chatId().starts_with("offline-")) << screen->chatId() << ": an offline chat lives on this computer";
    ASSERT_TRUE(spinUntil([&] { return answered(*screen, "Begin met een pizza in acht stukken."); })) << "the local model answers";
    // The title the local model gave, in the sidebar's list of offline chats.
    ASSERT_TRUE(spinUntil([&] {
        const auto& chats = shown.workspace().chats().offlineChats();
        return std::ranges::any_of(chats, [&](const auto& chat) { return chat.id == screen->chatId() && chat.titel == "Breuken oefenen"; });
    })) << "the chat is titled by the local model: " << [&] {
        std::string titles;
        for (const auto& chat : shown.workspace().chats().offlineChats()) titles += chat.id + "=" + chat.titel + "; ";
        for (const auto& request : ollama().requests("api/chat")) titles += (asksForTitle(request) ? "T " : "A ");
        return titles;
    }();
    auto* sidebar = shown.sidebar()->list();
    ASSERT_TRUE(spinUntil([&] {
        for (int row = 0; row < sidebar->model()->rowCount(); ++row)
            if (sidebar->model()->index(row, 0).data().toString() == QStringLiteral("Breuken oefenen")) return true;
        return false;
    })) << "the sidebar lists the chat by its title";
    TestSupport::grab(shown, "demo-offline-chat.png");
}

// The start screen's offline card and its retry ask the local server through the workspace: a model
// installed after the first check is usable for the new chat as soon as the card says so.
TEST_F(DemoReachWindow, TheOfflineCardsRetryRefreshesTheWorkspacesLocalModels)
{
    serveLocalModel("Titel", "Antwoord.");
    std::atomic<bool> installed = false;
    ollama().respond("api/tags", [&](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::json(installed ? R"({"models":[{"name":"qwen3:8b"}]})" : R"({"models":[]})");
    });
    auto& shown = openWindow(workspaceServices(), {.size = {1200, 900}});
    ASSERT_TRUE(spinUntil([&] { return shown.workspace().offlineModeAllowed(); }));
    shown.workspace().setOfflineMode(true);
    ASSERT_TRUE(spinUntil([&] { return shown.startView() != nullptr && shown.startView()->offlineCard()->isVisible(); }));
    auto* card = shown.startView()->offlineCard();
    auto* line = card->findChild<QLabel*>(QStringLiteral("offlineLine"));
    auto* retry = card->findChild<QPushButton*>(QStringLiteral("offlineRetry"));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(retry, nullptr);
    const auto noModel = QString::fromStdString(l10n->text("OFFLINE_MODE.OLLAMA_NO_MODEL", {{"model", "qwen3-vl:4b-instruct"}}));
    ASSERT_TRUE(spinUntil([&] { return line->text() == noModel && shown.workspace().ollamaConnected(); }))
        << line->text().toStdString() << ": the check on showing reaches the workspace";
    EXPECT_TRUE(shown.workspace().localModels().empty());

    installed = true;
    retry->click();
    const auto usable = QString::fromStdString(l10n->text("OFFLINE_MODE.ACTIVE_DESCRIPTION"));
    ASSERT_TRUE(spinUntil([&] { return line->text() == usable; })) << line->text().toStdString();
    EXPECT_EQ(shown.workspace().localModels().size(), 1u) << "the new chat's model comes from the same refresh";
    EXPECT_FALSE(retry->isVisibleTo(card));
    TestSupport::grab(shown, "demo-offline-card-usable.png");

    // Another refresh of the workspace's models (the model picker's) shows on the card as well.
    installed = false;
    shown.workspace().refreshLocalModels({});
    ASSERT_TRUE(spinUntil([&] { return line->text() == noModel; })) << line->text().toStdString();
    EXPECT_TRUE(retry->isVisibleTo(card));
}

class MicrosoftReachWindow : public DemoReachWindow {
protected:
    MicrosoftReachWindow() { settings.account = {"medewerker@demoschool.test", "demo-medewerker-2024", "demoschool"}; }
};

// The staff member's Microsoft account is connected and her three Microsoft connectors are on: her
// run is offered their reading tools and the write actions the school allows (drafts, calendar
// entries), not sending mail or posting in channels.
TEST_F(MicrosoftReachWindow, AStaffMembersChatIsOfferedTheMicrosoftToolsHerSchoolAllows)
{
    serveLocalModel("Mail", "Je hebt drie nieuwe berichten.");
    auto& shown = openWindow(workspaceServices(), {.size = {1200, 900}});
    auto* screen = sendOnLocalModel(shown, "Wat staat er in mijn mail?");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return answered(*screen, "Je hebt drie nieuwe berichten."); }));
    std::vector<std::string> offered;
    {
        const std::lock_guard guard(lock);
        ASSERT_FALSE(bodies.empty());
        offered = offeredTools(bodies.front());
    }
    const auto offers = [&](const char* name) { return std::ranges::find(offered, name) != offered.end(); };
    for (const auto* name : {"outlook_list_emails", "outlook_read_email", "outlook_create_draft", "outlook_calendar_list_events",
                             "outlook_calendar_create_event", "microsoft_teams_list_chats", "microsoft_account_profile"})
        EXPECT_TRUE(offers(name)) << name;
    for (const auto* name : {"outlook_send_draft", "microsoft_teams_post_channel_message", "sharepoint_search_files"})
        EXPECT_FALSE(offers(name)) << name;
}

// A demo chat (the French test's) ends in a quiz: the teacher opens it, answers its two required questions and sends them;
// the answers come back read-only under "submitted", and the model's reply to them follows.
TEST_F(DemoReachWindow, TheTeacherAnswersTheQuizOfADemoChat)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (asksForTitle(request)) return TestSupport::FakeOllamaReply::stream({answer("Toets")});
        return TestSupport::FakeOllamaReply::stream({answer("Goed gedaan: beide antwoorden kloppen.")});
    });
    auto& shown = openWindow(workspaceServices(), {.size = {1200, 900}});
    shown.workspace().setDestination(Destination::chat("demo-chat-03"));
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr && shown.findChild<QuizView*>() != nullptr; }))
        << "the demo chat shows its quiz";
    auto* quiz = shown.findChild<QuizView*>();
    ASSERT_NE(quiz->submitButton(), nullptr);
    EXPECT_FALSE(quiz->submitButton()->isEnabled()) << "the required questions are not answered yet";
    for (const auto& choice : {QString::fromUtf8("être"), QString::fromStdString(l10n->text("NATIVE.QUIZ_YES"))}) {
        // A choice's button is named by its text, drawn beside it; a yes-or-no question's buttons carry theirs.
        QRadioButton* option = nullptr;
        for (auto* radio : quiz->findChildren<QRadioButton*>())
            if (radio->accessibleName() == choice || radio->text() == choice) option = radio;
        ASSERT_NE(option, nullptr) << choice.toStdString();
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
    }
    TestSupport::grab(shown, "demo-quiz-answered.png");
    ASSERT_TRUE(quiz->submitButton()->isEnabled());
    quiz->submitButton()->click();
    ASSERT_TRUE(spinUntil([&] {
        auto* shownQuiz = shown.findChild<QuizView*>();
        return shownQuiz && shownQuiz->findChild<QLabel*>(QStringLiteral("quizSubmittedLabel")) != nullptr;
    })) << "the sent answers show as submitted";
    auto* screen = shown.chatScreen();
    ASSERT_TRUE(spinUntil([&] { return answered(*screen, "Goed gedaan: beide antwoorden kloppen."); })) << "the model answers the quiz";
    TestSupport::grab(shown, "demo-quiz-submitted.png");
}

// Quiz answers sent while no model is there for the chat (offline, its model unknown and no local
// model listed) go nowhere and nothing is said: no notice, no coordinator error, no new turn.
TEST_F(DemoReachWindow, QuizAnswersWithoutAModelAreNotSentAndNothingIsSaid)
{
    auto& shown = openWindow(workspaceServices(), {.size = {1200, 900}});
    shown.workspace().setDestination(Destination::chat("demo-chat-03"));
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr && shown.findChild<QuizView*>() != nullptr; }));
    ollama().script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[]})"));
    bool refreshed = false;
    shown.workspace().refreshLocalModels([&] { refreshed = true; });
    ASSERT_TRUE(spinUntil([&] { return refreshed; }));
    shown.workspace().setOfflineModeAllowed(true);
    shown.workspace().setOfflineMode(true);
    TestSupport::settle();
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    // The chat's model is one the catalogue no longer knows, and no local model stands in.
    shown.workspace().setChatModelIdentifier(screen->chatId(), "onbekend-model");
    ASSERT_FALSE(shown.workspace().model(screen->chatId())) << "the fixture has no model for the chat";
    ASSERT_FALSE(screen->store().messages().empty());
    const auto turns = screen->store().messages().size();
    const ChatMessage quiz = screen->store().messages().back();
    shown.workspace().setNotice(std::nullopt);
    Q_EMIT screen->quizAnswered(quiz, QuizAnswers{});
    TestSupport::settle();
    EXPECT_EQ(shown.workspace().notice(), std::nullopt);
    ASSERT_NE(shown.coordinator(), nullptr);
    EXPECT_EQ(shown.coordinator()->lastError(), std::nullopt);
    EXPECT_EQ(screen->store().messages().size(), turns);
}

} // namespace
} // namespace Korvane
