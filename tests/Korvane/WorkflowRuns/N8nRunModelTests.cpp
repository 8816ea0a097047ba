// The run view's model: which message gets the approval card, what resume and recover send, when
// the reply field empties, and how errors come and go.

#include "Korvane/WorkflowRuns/N8nRunModel.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Builds one message for the approval cases. A resume of nullopt makes a message without a resume
// id, and approval = false leaves awaitingApproval off, so a case can set awaitingWorkflowInput by
// itself.
ChatMessage waiting(std::string id, std::optional<std::string> resume, std::vector<NativeWorkflowChoice> choices,
                    bool approval = true)
{
    ChatMessage message;
    message.id = std::move(id);
    message.awaitingApproval = approval;
    message.editN8nResumeID() = std::move(resume);
    message.editN8nChoices() = std::move(choices);
    return message;
}

// The workflow id and dispatch state stay fixed, so the status alone decides what a test can do:
// running can be recovered, waiting_for_approval can be resumed, completed allows no recovery.
AnyValue::Map chatWith(const char* status)
{
    return {{"chatType", "n8n-workflow"},
            {"n8nRun", AnyValue::map({{"status", status}, {"workflowId", "wf-1"}, {"dispatchState", "prepared"}})}};
}

// One call the model made. The reply callback is kept instead of run, so the call stays open until
// the test invokes done with a result or an error.
struct Sent {
    std::string name;
    std::string payload;
    std::optional<double> timeout;
    std::function<void(N8nRunModel::Reply)> done;
};

class RunModel : public ::testing::Test {
protected:
    // The translate function puts the key between guillemets, which tells translated text from
    // text shown as it came. The call function writes to sent, which is declared after the model,
    // so it may only run once the fixture is complete.
    N8nRunModel model{"run-1", {"demoschool",
                                [this](std::string name, AnyValue::Map payload, std::optional<double> timeout,
                                       std::function<void(N8nRunModel::Reply)> done) {
                                    sent.push_back({std::move(name), DesktopCore::JSONValue::fromAny(AnyValue(payload)).jsonString(),
                                                    timeout, std::move(done)});
                                },
                                [](std::string_view key) { return "«" + std::string(key) + "»"; }}};
    std::vector<Sent> sent;
    const NativeWorkflowChoice approve{"approve", "Goedkeuren"};
    const NativeWorkflowChoice reject{"reject", "Afwijzen"};
};

TEST_F(RunModel, OnlyTheLastMessageWithChoicesForThisRunGetsTheApprovalCard)
{
    struct Case {
        const char* what;
        const char* status;
        std::vector<ChatMessage> messages;
        std::optional<std::string> shown;
    };
    // The model belongs to run-1. In the first case d drops out for its empty choices and c for
    // its other resume id; of a and b the later one wins.
    const std::vector<Case> cases{
        {"two waiting: the last", "waiting_for_approval",
         {waiting("a", "run-1", {approve}), waiting("b", "run-1", {approve, reject}), waiting("c", "other", {approve}),
          waiting("d", "run-1", {})},
         "b"},
        {"input instead of approval", "waiting_for_approval",
         {[&] { auto m = waiting("a", "run-1", {approve}, false); m.awaitingWorkflowInput = true; return m; }()}, "a"},
        {"neither flag", "waiting_for_approval", {waiting("a", "run-1", {approve}, false)}, std::nullopt},
        {"no resume id", "waiting_for_approval", {waiting("a", std::nullopt, {approve})}, std::nullopt},
        {"run not waiting", "running", {waiting("a", "run-1", {approve})}, std::nullopt},
    };
    for (const auto& c : cases) {
        // One model goes through all cases, so each update must replace the card of the one
        // before: the third case follows one that showed a and must show none.
        model.update(chatWith(c.status), c.messages, true);
        EXPECT_EQ(model.showsApproval() ? std::optional(model.approvalMessage()->id) : std::nullopt, c.shown) << c.what;
    }
}

TEST_F(RunModel, ResumeSendsTheFiveEntriesOnceAndEmptiesOnlyAnUnchangedDraft)
{
    model.update(chatWith("waiting_for_approval"), {waiting("m", "run-1", {approve, reject})}, true);
    // A draft of only whitespace counts as empty, so the label of the choice goes out as the text:
    // Afwijzen in the payload below.
    model.setDraft("   \n ");
    // The value approve is offered, but with another label; both have to match.
    EXPECT_FALSE(model.resume({"approve", "Anders"})) << "a choice that is not offered";
    ASSERT_TRUE(model.resume(reject));
    EXPECT_FALSE(model.resume(approve)) << "a second tap while the call runs";
    EXPECT_FALSE(model.recover());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "resumeN8nWorkflow");
    EXPECT_EQ(sent[0].payload,
              R"({"decision":"reject","locale":"demoschool","nativeOnlyOwner":true,"runId":"run-1","text":"Afwijzen"})");
    EXPECT_FALSE(sent[0].timeout);
    // An empty map is a successful reply. The run's status has not changed, so the next resume is
    // accepted without a new update.
    sent[0].done(AnyValue::Map{});
    EXPECT_FALSE(model.busy());

    // The text is trimmed for sending, yet the draft with its spaces still counts as unchanged and
    // is emptied.
    model.setDraft("  Graag korter ");
    ASSERT_TRUE(model.resume(approve));
    EXPECT_NE(sent[1].payload.find(R"("text":"Graag korter")"), std::string::npos) << sent[1].payload;
    sent[1].done(AnyValue::Map{});
    EXPECT_EQ(model.draft(), "") << "the sent text leaves the field";

    model.setDraft("Eerste");
    ASSERT_TRUE(model.resume(approve));
    // The draft no longer equals what it was when the call left, so the reply must not wipe the
    // new text.
    model.setDraft("Tweede, onderweg getypt");
    sent[2].done(AnyValue::Map{});
    EXPECT_EQ(model.draft(), "Tweede, onderweg getypt");
}

TEST_F(RunModel, AFailedCallLeavesAFriendlyErrorUntilTheRunMoves)
{
    model.update(chatWith("running"), {}, true);
    ASSERT_TRUE(model.recover());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, R"({"action":"recover-run","locale":"demoschool","runId":"run-1","workflowId":"wf-1"})");
    EXPECT_EQ(sent[0].timeout, std::optional(120.0));
    model.setDraft("blijft");
    // The status code picks the text: unavailable becomes the offline key, and the raw message is
    // not shown.
    sent[0].done(std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down")));
    EXPECT_EQ(model.error(), std::optional<std::string>("«ERRORS.FRIENDLY.OFFLINE»"));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.draft(), "blijft");
    model.update(chatWith("running"), {}, true);
    EXPECT_TRUE(model.error()) << "the same state keeps the error";
    model.update(chatWith("completed"), {}, true);
    EXPECT_FALSE(model.error());
    // The dispatch state is still prepared here; the completed status alone blocks the call.
    EXPECT_FALSE(model.recover()) << "a completed run is never sent again";
}

TEST_F(RunModel, AnOutputWithNothingToShowTakesTheLineFromAnEarlierFailureUntilTheRunMoves)
{
    model.update(chatWith("running"), {}, true);
    ASSERT_TRUE(model.recover());
    ASSERT_EQ(sent.size(), 1u);
    sent[0].done(std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down")));
    ASSERT_EQ(model.error(), std::optional<std::string>("«ERRORS.FRIENDLY.OFFLINE»"));
    int changes = 0;
    // Connected after the failed call, so the count holds only the signal from setError.
    QObject::connect(&model, &N8nRunModel::changed, [&] { ++changes; });
    model.setError("Downloaden mislukt");
    EXPECT_EQ(model.error(), std::optional<std::string>("Downloaden mislukt")) << "the newest failure is the one shown";
    EXPECT_EQ(changes, 1) << "the line is drawn again";
    model.update(chatWith("running"), {}, true);
    EXPECT_TRUE(model.error()) << "the same state keeps it";
    model.update(chatWith("completed"), {}, true);
    EXPECT_FALSE(model.error()) << "a new state of the run clears it like any other failure";
}

TEST_F(RunModel, TheMessageLineAndPrivateLinks)
{
    auto chat = chatWith("unknown");
    chat["n8nRun"].mapValue()->insert_or_assign("message", "NATIVE.N8N.START_UNCONFIRMED");
    model.update(chat, {}, true);
    EXPECT_EQ(model.runMessage(), "") << "the headline already says it";
    // With unknown the headline uses this same key, which is why the message was empty. With
    // running the headline differs, so the message is shown, translated.
    chat["n8nRun"].mapValue()->insert_or_assign("status", "running");
    model.update(chat, {}, true);
    EXPECT_EQ(model.runMessage(), "«NATIVE.N8N.START_UNCONFIRMED»");
    // A chat without the n8nRun map clears the run instead of keeping the last one.
    model.update({{"chatType", "n8n-workflow"}}, {}, true);
    EXPECT_FALSE(model.run());

    struct Case {
        const char* in;
        const char* out;
    };
    // A private link shrinks to its label when the id is made of letters, digits, underscores or
    // hyphens, as in ab_C-9; the dot in ab.c leaves the link as it is. So does an empty label,
    // which would leave nothing to read.
    for (const auto& c : std::vector<Case>{
             {"Zie [Verslag](/__private-file__/ab_C-9).", "Zie Verslag."},
             {"[A](/__private-file__/x) en [B](/__private-file__/y)", "A en B"},
             {"[Verslag](/__private-file__/ab.c)", "[Verslag](/__private-file__/ab.c)"},
             {"[Site](https://example.org)", "[Site](https://example.org)"},
             {"[](/__private-file__/x)", "[](/__private-file__/x)"},
         })
        EXPECT_EQ(N8nRunModel::withoutPrivateLinks(c.in), c.out) << c.in;
}

} // namespace
} // namespace Korvane
