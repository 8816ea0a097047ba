// A plan-mode run in the signed-in window: "/plan" on the start screen, a local model (a fake Ollama
// server) that proposes a plan, the plan's card under the answer, and carrying the plan out.

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Composer/PlanCard.h"
#include "Korvane/Composer/PromptCacheApproved.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/DesktopModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Local/LocalBackend.h"

#include "support/FakeOllamaServer.h"
#include "support/LocalModelWindowTest.h"
#include "support/SignedInWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;
using DesktopCore::JSONValue;
using TestSupport::answer;
using TestSupport::toolCall;
using TestSupport::toolResults;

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

bool offers(const std::string& body, const std::string& tool)
{
    const auto names = offeredTools(body);
    return std::ranges::find(names, tool) != names.end();
}

class PlanRunWindow : public TestSupport::LocalModelWindowTest {
protected:
    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The demo teacher answered the prompt-cache question before, so OpenAI's models run at once.
        ASSERT_TRUE(ComposerTesting::approvePromptCache(*backend().local, session->context()->uid));
    }

    // "/plan" on the start screen, the proposed plan's card, and its execution, on a local model or
    // on the tenant's cloud model (whose turns the backend relays to the same fake server).
    void planAndExecute(bool local, const char* picture);
};

void PlanRunWindow::planAndExecute(bool local, const char* picture)
{
    const auto work = folder.path() / "lessen";
    std::filesystem::create_directories(work);
    ASSERT_TRUE(runtime->approveFolder(work));
    std::mutex lock;
    std::vector<std::string> bodies;
    const auto plan = JSONValue::object({{"goal", "Een les over breuken"},
                                         {"steps", JSONValue::array({"Voorkennis ophalen", "Uitleg met pizza's", "Oefenen"})},
                                         {"successCriteria", JSONValue::array({"Leerlingen tellen breuken op"})}});
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Breuken")});
        std::lock_guard guard(lock);
        bodies.push_back(request.body);
        // Planning: propose the plan. Carrying it out: answer.
        if (offers(request.body, "propose_plan") && toolResults(request.body) == 0)
            return TestSupport::FakeOllamaReply::stream({toolCall("propose_plan", plan)});
        return TestSupport::FakeOllamaReply::stream({answer("De les staat klaar.")});
    });
    // The local server lists the model, so the chat keeps running on it after its first turn.
    ollama().script("api/version", TestSupport::FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    ollama().script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b"}]})"));
    ollama().script("api/show", TestSupport::FakeOllamaReply::json(
                                    R"({"capabilities":["completion","tools"],"model_info":{"qwen3.context_length":32768}})"));
    auto& shown = openWindow(workspaceServices(), {.size = {1200, 900}});
    if (local) {
        shown.workspace().refreshLocalModels();
        ASSERT_TRUE(spinUntil([&] { return !shown.workspace().localModels().empty(); }));
        shown.workspace().setModelChoice(shown.workspace().localModels().front(), std::nullopt);
    } else {
        const auto cloud = shown.workspace().model(std::nullopt);
        ASSERT_TRUE(cloud && !cloud->isLocal);
        shown.workspace().setModelChoice(*cloud, std::nullopt);
    }

    auto* editor = shown.composer()->view().editor();
    editor->setFocus();
    QTest::keyClicks(editor, "/plan Maak een les over breuken");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    auto* screen = shown.chatScreen();
    const auto chatId = screen->chatId();
    EXPECT_TRUE(shown.coordinator()->planMode(chatId));

    // The proposed plan is stored with the answer and its card stands under it.
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond" && messages.back().plan().has_value();
    })) << shown.coordinator()->lastError().value_or("") << " / "
        << (screen->store().messages().empty() ? "" : screen->store().messages().back().status);
    EXPECT_EQ(screen->store().messages().back().plan()->goal, "Een les over breuken");
    // While the run ends the card is read-only; once the chat is idle it offers to carry the plan out.
    PlanCard* card = nullptr;
    QPushButton* execute = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        card = screen->findChild<PlanCard*>();
        execute = card && card->isVisible() ? card->findChild<QPushButton*>(QStringLiteral("execute")) : nullptr;
        return execute != nullptr;
    }));
    const auto image = TestSupport::grab(shown, picture, 100ms);
    const QRect cardRect(card->mapTo(&shown, QPoint()), card->size());
    EXPECT_GT(TestSupport::inkPixels(image, cardRect), 800) << "the plan's goal and steps are painted";
    // The second step, numbered beside its text.
    const auto* step = TestSupport::widgetWithText<QLabel>(*card, QStringLiteral("Uitleg met pizza's"));
    const auto* number = TestSupport::widgetWithText<QLabel>(*card, QStringLiteral("2."));
    ASSERT_NE(step, nullptr);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->parentWidget(), step->parentWidget());
    EXPECT_LT(number->geometry().right(), step->geometry().left());
    EXPECT_EQ(number->geometry().top(), step->geometry().top()) << "on the step's first line";

    // Executing leaves plan mode and runs the plan's steps as the chat's next turn.
    const auto before = screen->store().messages().size();
    QTest::mouseClick(execute, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return messages.size() > before && messages.back().status == "afgerond";
    })) << shown.coordinator()->lastError().value_or("");
    EXPECT_FALSE(shown.coordinator()->planMode(chatId));
    EXPECT_EQ(screen->store().messages().back().response, "De les staat klaar.");
    std::lock_guard guard(lock);
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_TRUE(offers(bodies.front(), "propose_plan")) << "the first run plans";
    EXPECT_FALSE(offers(bodies.back(), "propose_plan")) << "the plan runs outside plan mode";
    EXPECT_TRUE(offers(bodies.back(), "write_file")) << "and may change files";
    EXPECT_NE(bodies.back().find("Voorkennis ophalen"), std::string::npos) << "the run is given the plan's steps";
}

TEST_F(PlanRunWindow, ALocalModelsPlanShowsItsCardAndExecutingItRunsTheStepsOutOfPlanMode)
{
    planAndExecute(true, "korvane-plan-card.png");
}

// The backend's relay once dropped the offered tools and the model's calls: a cloud model's plan
// never reached the chat.
TEST_F(PlanRunWindow, ACloudModelsPlanReachesTheChatThroughTheBackend)
{
    planAndExecute(false, "korvane-plan-card-cloud.png");
}

} // namespace
} // namespace Korvane
