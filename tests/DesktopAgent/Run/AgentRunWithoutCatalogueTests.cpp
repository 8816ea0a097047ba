// A run in an installation whose resources lack the agent's catalogue: the run still answers.

#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "support/ScriptedChatModel.h"
#include "DesktopAgent/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace DesktopAgent;
using KorvaneTest::ScriptedChatModel;

namespace {

const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};

// The fixture holds what a run needs: a store, a runner, a scripted model and a token. Members are
// built in declaration order, so the store is open before the runner takes it.
class AgentRunWithoutCatalogueTest : public StoreTestSupport::StoreTest {
protected:
    std::shared_ptr<RuntimeStore> store = openStore();
    AgentRunner runner{store, std::make_shared<ActiveRuns>()};
    ScriptedChatModel model;
    DesktopCore::CancellationToken token;
    std::mutex mutex;
    std::vector<RunStatus> statuses;

    // Runs one request to its end with the chat, message id and store that the context also gets.
    // The request's language is set by hand, because a request starts out as "nl".
    AgentRunResult run()
    {
        AgentRunRequest request(chat, "m1", "hallo", "system text", {}, "t1");
        request.language = "en";
        ToolContext context(ToolContext::Setup{
            .scope = chat, .chatberichtId = request.chatberichtId, .store = store, .emit = [this](AgentEvent event) {
                // Events of other kinds are dropped. The lock covers the list, so a status may
                // arrive from another thread.
                if (const auto* status = event.as<AgentEvent::Status>()) {
                    std::lock_guard lock(mutex);
                    statuses.push_back(status->status);
                }
            }});
        return runner.run(request, model, context, token);
    }
};

TEST_F(AgentRunWithoutCatalogueTest, TheRunAnswersWithAnEmptyCatalogue)
{
    // The test's resources folder has no catalogue, so the process has the empty one.
    ASSERT_EQ(RuntimeCatalog::shared().text("TODAY_DATE", "en"), "TODAY_DATE");
    // A single scripted answer without tool calls is enough, which is why exactly one model
    // request is expected below.
    model.answer(AgentMessage::ai("Done."));

    const auto result = run();

    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.status, RunStatus::afgerond);
    EXPECT_EQ(result.response, "Done.");
    // This has to stop the test on failure, as front() on an empty vector is undefined.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), RunStatus::initialiseren);
    EXPECT_EQ(model.requests().size(), 1u);
}

} // namespace
