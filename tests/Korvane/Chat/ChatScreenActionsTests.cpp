// The chat page's operations and the rules of its cards: slash commands and workflow replies on
// send, the workflow cards, passage capture and the annotation sheet, the tool switches and their
// serialised saves, the recovery card and the work log.

#include "Korvane/Chat/AnnotationSheetModel.h"
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Chat/ChatActions.h"
#include "Korvane/Chat/ChatSettingsRules.h"
#include "Korvane/Chat/ChatToolSettings.h"
#include "Korvane/Chat/PassageCapture.h"
#include "Korvane/Chat/RecoveryCardModel.h"
#include "Korvane/Chat/ToolSettingsSaver.h"
#include "Korvane/Chat/WorkLog.h"
#include "Korvane/Chat/WorkflowCards.h"

#include "Korvane/KorvaneTests.h"

#include "DesktopAgent/Run/LiveTurn.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Parameters = std::map<std::string, std::string, std::less<>>;

// Stands in for the translation lookup: it gives the key back, so the tests compare message keys
// and don't depend on translated sentences.
std::string key(std::string_view text) { return std::string(text); }
// Like key, but writes the parameters behind the key in the map's sorted order, so a count of 2
// under MESSAGE.WORK_LOG reads "MESSAGE.WORK_LOG|count=2" and a lost parameter shows up in the
// comparison.
std::string keyWith(std::string_view text, const Parameters& parameters)
{
    std::string result(text);
    for (const auto& [name, value] : parameters) result += "|" + name + "=" + value;
    return result;
}

// The coordinator, goal store and queue as the page reaches them, recording every call.
struct Page {
    // The callbacks capture this, so a Page has to stay where it was built; a copy's callbacks
    // would still write to the first object. They read hasModel and accept at the moment of the
    // call, which lets a test change them after construction.
    Page()
    {
        environment.hasModel = [this](const std::string&) { return hasModel; };
        // The request is recorded before the answer is given, so a refused one is in sent too. The
        // answer comes inside the call, so a test can check the outcome as soon as send returns,
        // without an event loop.
        environment.submit = [this](const ChatSendRequest& request, std::function<void(bool)> answered) {
            sent.push_back(request);
            if (answered) answered(accept);
        };
        environment.saveGoal = [this](const std::string& chatId, const std::string& goal) {
            // The goal is recorded even when it is refused. The limit counts bytes: 2000 pass,
            // 2001 give false.
            goals.push_back(chatId + ":" + goal);
            return goal.size() <= 2000;
        };
        environment.enterPlanMode = [this](const std::string& chatId) { planMode.push_back(chatId); };
        // Steering shares the accept flag with submit, so one switch refuses both.
        environment.steer = [this](const std::string&, const std::string&) { return accept; };
        // The counter goes up on refused calls as well. Calls that find 0 to 19 are taken; the
        // twenty-first finds 20 and is refused.
        environment.enqueue = [this](const std::string&, const std::string&) { return queued++ < 20; };
        environment.setNotice = [this](std::string text) { notices.push_back(std::move(text)); };
        environment.setLastError = [this](std::string text) { errors.push_back(std::move(text)); };
        environment.reloadOffline = [this] { ++reloads; };
        environment.text = key;
    }
    // Gives what the composer holds at the end: the draft itself when the send left it alone.
    ComposerDraft send(std::string text, const std::vector<ChatMessage>& messages = {}, AnyValue::Map chat = {})
    {
        ChatActions actions(environment);
        ComposerDraft draft;
        draft.text = std::move(text);
        // One attachment, annotation, image and video still go into the draft, so a test can tell
        // which of them a send passes on, leaves in place or gives back.
        draft.attachments = {AnyValue("file.pdf")};
        draft.annotations = {ChatTextAnnotation{"m0", "response", "", {}, "quote", 0, "", "", "comment"}};
        draft.images = {{"kat.png", "data:image/png;base64,AA"}};
        draft.videoStills = {{"les.mp4 0:01", "data:image/jpeg;base64,BB"}};
        // Without this, a second send on the same page could return a draft held from the first
        // one.
        held.clear();
        actions.submitComposer(draft, "c1", chat, messages, std::string("/home/u/map"),
                               [this](const ComposerDraft& now) { held.push_back(now); });
        // An empty list means the composer was never given new content, so the draft as typed is
        // still what it holds.
        return held.empty() ? draft : held.back();
    }

    ChatActions::Environment environment;
    // Read by the environment's hasModel for whatever chat id is asked about.
    bool hasModel = true;
    bool accept = true;
    int queued = 0;
    int reloads = 0;
    std::vector<ChatSendRequest> sent;
    // Each content the composer was given, in order.
    std::vector<ComposerDraft> held;
    std::vector<std::string> goals;
    std::vector<std::string> planMode;
    std::vector<std::string> notices;
    std::vector<std::string> errors;
};

// Each row types one text on a fresh page and checks the plan mode, the saved goals, the notices,
// the text left behind and, where a run is expected, the request that went out.
TEST(ChatActions, SlashCommandsOnSend)
{
    struct Case {
        std::string typed;
        // The text without its command and without the blanks around it: "  /PLAN   outline the
        // report" becomes "outline the report".
        std::optional<std::string> sentText; // none: no run
        bool plan;
        std::vector<std::string> goals;
        std::vector<std::string> notices;
        // Only a bare "/goal" stays in the composer, so the user can type the goal after it; a
        // bare "/plan" has done its work and is removed.
        std::string composerAfter;
    };
    // The rows fix how a command is recognised: leading blanks and capitals don't matter, but the
    // word must be complete, so "/planning ahead" is sent as plain text. A goal may span several
    // lines, and the same text is both saved and sent.
    const std::vector<Case> cases{
        {"  /PLAN   outline the report", "outline the report", true, {}, {}, ""},
        {"/plan", std::nullopt, true, {}, {}, ""},
        {"/goal", std::nullopt, false, {}, {"DESKTOP_PLAN_GOAL.GOAL_COMMAND_HINT"}, "/goal"},
        {"/goal finish chapter two\nwith sources", "finish chapter two\nwith sources", false,
         {"c1:finish chapter two\nwith sources"}, {"DESKTOP_PLAN_GOAL.GOAL_SET"}, ""},
        // A goal the store refuses still runs, without the notice.
        {"/goal " + std::string(2001, 'x'), std::string(2001, 'x'), false, {"c1:" + std::string(2001, 'x')}, {}, ""},
        {"/planning ahead", "/planning ahead", false, {}, {}, ""},
        {"  plain question  ", "plain question", false, {}, {}, ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.typed);
        Page page;
        // The number under "bad" is no state name; it is there to show that the send neither
        // filters nor converts the chat's settings.
        const auto after = page.send(entry.typed, {}, {{"toolSettings", AnyValue::map({{"internet_search", "enabled"}, {"bad", 3}})}});
        EXPECT_EQ(page.planMode, entry.plan ? std::vector<std::string>{"c1"} : std::vector<std::string>{});
        EXPECT_EQ(page.goals, entry.goals);
        EXPECT_EQ(page.notices, entry.notices);
        EXPECT_EQ(after.text, entry.composerAfter);
        if (!entry.sentText) {
            EXPECT_TRUE(page.sent.empty());
            // Rows without a run end here, because the checks below read sent[0].
            continue;
        }
        ASSERT_EQ(page.sent.size(), 1u);
        EXPECT_EQ(page.sent[0].text, *entry.sentText);
        EXPECT_EQ(page.sent[0].folder, "/home/u/map");
        EXPECT_EQ(page.sent[0].toolSettings, (AnyValue::Map{{"internet_search", AnyValue("enabled")}, {"bad", AnyValue(3)}}))
            << "the chat's map goes as it is";
        EXPECT_EQ(page.sent[0].attachments.size(), 1u);
        EXPECT_EQ(page.sent[0].images, (std::vector<DesktopAgent::AttachedImage>{{"kat.png", "data:image/png;base64,AA"}}));
        EXPECT_EQ(page.sent[0].videoStills,
                  (std::vector<DesktopAgent::AttachedImage>{{"les.mp4 0:01", "data:image/jpeg;base64,BB"}}));
        EXPECT_TRUE(after.attachments.empty()) << "the composer empties once the prompt is taken";
    }
}

// A bare "/plan" sends nothing, so the attachment has to wait in the composer for the request that
// follows. Only the command text goes.
TEST(ChatActions, APlanCommandWithoutRequestKeepsTheFiles)
{
    Page page;
    const auto after = page.send("/plan");
    EXPECT_EQ(after.text, "");
    EXPECT_EQ(after.attachments.size(), 1u);
}

// Covers two ways a send can fail. A refusal comes after the composer was emptied, so content has
// to be put back; a missing model is noticed earlier, and the text and attachment simply stay.
TEST(ChatActions, ARefusedSendGivesBackTheRequestAndTheAnnotations)
{
    Page page;
    page.accept = false;
    const auto after = page.send("/plan outline the report");
    EXPECT_EQ(after.text, "outline the report") << "the request goes back without the command";
    EXPECT_EQ(after.annotations.size(), 1u);
    EXPECT_TRUE(after.attachments.empty());
    // Two contents were given to the composer: first the empty draft, then the one restored after
    // the refusal. The size is asserted first because front() on an empty vector is undefined.
    ASSERT_EQ(page.held.size(), 2u);
    EXPECT_EQ(page.held.front(), ComposerDraft{}) << "the composer empties before the coordinator answers";
    // The offline chat is reloaded once even though the run was refused.
    EXPECT_EQ(page.reloads, 1);

    // With no model, submit is not reached: the error is set and the request list stays empty.
    Page noModel;
    noModel.hasModel = false;
    const auto kept = noModel.send("hallo");
    EXPECT_EQ(kept.text, "hallo");
    EXPECT_EQ(kept.attachments.size(), 1u);
    EXPECT_EQ(noModel.errors, std::vector<std::string>{"CHAT.MODEL_MISSING"});
    EXPECT_TRUE(noModel.sent.empty());
}

// Builds a finished message whose single step waits for a person. Pass no kind to make the step's
// type decide which card shows; tests that need another type change the step afterwards.
ChatMessage waitingWorkflow(std::optional<std::string> interruptKind)
{
    ChatMessage message;
    message.id = "w1";
    // The pause is stored under the finished status. With a running status the same step shows no
    // card, as the card tests check.
    message.status = "afgerond";
    message.editWorkflowId() = "wf";
    WorkflowStepInfo step;
    step.id = "3-ask";
    step.type = "input";
    step.isHitl = true;
    step.interruptKind = std::move(interruptKind);
    message.editWorkflowSteps() = {step};
    return message;
}

// The stop choice is added only when the whole answer is a stop word, in whatever capitals: "STOP"
// and "Annuleren" get it, "please stop now" does not. The text keeps the spelling as typed in each
// case.
TEST(ChatActions, ATypedAnswerToAWaitingWorkflow)
{
    struct Case {
        const char* typed;
        AnyValue::Map resume;
    };
    const std::vector<Case> cases{
        {"STOP", {{"choice", AnyValue("stop")}, {"text", AnyValue("STOP")}}},
        {"Annuleren", {{"choice", AnyValue("stop")}, {"text", AnyValue("Annuleren")}}},
        {"please stop now", {{"text", AnyValue("please stop now")}}},
        {"De klas is 4B", {{"text", AnyValue("De klas is 4B")}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.typed);
        Page page;
        // The waiting message is the last one of the chat here, being the only one.
        page.send(entry.typed, {waitingWorkflow("input")});
        ASSERT_EQ(page.sent.size(), 1u);
        EXPECT_EQ(page.sent[0].workflowResume, entry.resume);
    }
    // An approval is answered by its card, not by typing.
    Page approval;
    approval.send("stop", {waitingWorkflow("approval")});
    // The text is still sent, but as an ordinary request without resume data. at(0) throws if
    // nothing was sent, so a missing request fails the test and doesn't read past the end.
    EXPECT_FALSE(approval.sent.at(0).workflowResume);
}

// Entries are laid over the chat's one by one: internet_search is only in the chat's map and
// survives, code_interpreter is only in the given map and is added, and image_generation is in
// both.
TEST(ChatActions, ATrackedChangesSendLaysItsToolSettingsOverTheChats)
{
    const AnyValue::Map chat{{"toolSettings", AnyValue::map({{"internet_search", "enabled"}, {"image_generation", "disabled"}})}};
    // image_generation is "disabled" in the chat and "enabled" here, so the result shows which of
    // the two maps wins.
    const AnyValue::Map given{{"image_generation", "enabled"}, {"code_interpreter", "enabled"}};
    struct Case {
        const char* name;
        bool hasModel;
        AnyValue::Map chat;
        std::optional<AnyValue::Map> sent; // none: nothing sent
    };
    const Case cases[] = {
        {"the view's entries replace the chat's", true, chat,
         AnyValue::Map{{"internet_search", "enabled"}, {"image_generation", "enabled"}, {"code_interpreter", "enabled"}}},
        {"a chat without settings: the view's", true, {}, given},
        {"an entry that is an object goes as it is", true,
         AnyValue::Map{{"toolSettings", AnyValue::map({{"internet_search", AnyValue::map({{"enabled", false}})}})}},
         AnyValue::Map{{"internet_search", AnyValue::map({{"enabled", false}})}, {"image_generation", "enabled"}, {"code_interpreter", "enabled"}}},
        {"no model: nothing sent", false, chat, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Page page;
        page.hasModel = entry.hasModel;
        // The actions object is a temporary; that works because Page answers the submit before the
        // call returns.
        ChatActions(page.environment).sendTrackedChanges("c1", entry.chat, "De nieuwe versie", given, std::string("/home/u/map"));
        if (!entry.sent) {
            EXPECT_TRUE(page.sent.empty());
            EXPECT_EQ(page.errors, std::vector<std::string>{"CHAT.MODEL_MISSING"});
            continue;
        }
        ASSERT_EQ(page.sent.size(), 1u);
        EXPECT_EQ(page.sent[0].text, "De nieuwe versie");
        EXPECT_EQ(page.sent[0].toolSettings, *entry.sent);
        EXPECT_EQ(page.sent[0].folder, "/home/u/map");
        // This path gets no message list, so the request has no waiting workflow to answer.
        EXPECT_FALSE(page.sent[0].workflowResume);
        EXPECT_EQ(page.reloads, 1) << "a local chat shows what the run stored";
        EXPECT_TRUE(page.errors.empty());
    }
}

// Both calls return what should go back into the composer: an empty string once the text is taken,
// the text itself when it is not.
TEST(ChatActions, SteerAndQueueGiveTheTextBackWhenNotTaken)
{
    Page page;
    ChatActions actions(page.environment);
    EXPECT_EQ(actions.steerRun("c1", "shorter"), "");
    page.accept = false;
    EXPECT_EQ(actions.steerRun("c1", "shorter"), "shorter");
    // Queueing goes by the counter and not by accept, so these twenty are taken although steering
    // is being refused.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(actions.queueFollowUp("c1", "next " + std::to_string(i)), "") << i;
    EXPECT_EQ(actions.queueFollowUp("c1", "one too many"), "one too many");
    // One notice in total: the full queue reports itself, the refused steer does not.
    EXPECT_EQ(page.notices, std::vector<std::string>{"FOLLOW_UP_QUEUE.FULL"});
}

TEST(WorkflowCards, WhichCardAMessageShows)
{
    using WorkflowCards::Card;
    // Without an interrupt kind the step's type decides, so "approval" is enough for the approval
    // card.
    auto approvalByType = waitingWorkflow(std::nullopt);
    approvalByType.editWorkflowSteps()[0].type = "approval";
    // Kind and type disagree here, and the kind wins: "continue" gives the proceed card although
    // the type says approval.
    auto continueOnApprovalType = waitingWorkflow("continue");
    continueOnApprovalType.editWorkflowSteps()[0].type = "approval";
    // With no steps left, the flag on the message is the one sign that an approval is awaited.
    auto bare = waitingWorkflow("input");
    bare.editWorkflowSteps().clear();
    bare.awaitingApproval = true;
    auto streaming = waitingWorkflow("continue");
    streaming.status = "streaming";
    auto input = waitingWorkflow("input");
    input.awaitingWorkflowInput = true;
    struct Case {
        const char* name;
        ChatMessage message;
        bool last;
        Card card;
        // This is asked of the message alone, without its place in the chat. That is why the row
        // that is not the last message shows no card and still needs input.
        bool needsInput;
    };
    const std::vector<Case> cases{
        {"type approval without a kind", approvalByType, true, Card::approval, false},
        {"continue kind on an approval type", continueOnApprovalType, true, Card::proceed, true},
        {"awaiting approval without steps", bare, true, Card::approval, false},
        {"still streaming", streaming, true, Card::none, false},
        {"an input pause is answered by typing", input, true, Card::none, true},
        {"not the last message", continueOnApprovalType, false, Card::none, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(WorkflowCards::questionCard(entry.message, entry.last), entry.card);
        EXPECT_EQ(entry.message.needsWorkflowInput(), entry.needsInput);
    }
    // With no step to take a question from, the title falls back to a general text.
    EXPECT_EQ(WorkflowCards::approvalTitle(std::nullopt, key), "SHARED.WORKFLOW.APPROVAL_CHOOSE");
}

// The same card rules, now starting from the stored document, so the reading of the steps and
// flags is tested along with them.
TEST(WorkflowCards, CardsFromStoredMessages)
{
    using WorkflowCards::Card;
    // Builds a step in its stored form. Every step carries a question and a choice, start and end
    // steps too, so these fields alone must not bring up a card.
    const auto step = [](const char* node, const char* type, std::optional<const char*> kind, bool hitl) {
        AnyValue::Map map{{"nodeId", AnyValue(node)}, {"stepType", AnyValue(type)}, {"isHitl", AnyValue(hitl)},
                          {"stepLabel", AnyValue(std::string("Stap ") + node)},
                          {"approvalQuestion", AnyValue("Doorgaan?")},
                          {"choices", AnyValue::array({AnyValue::map({{"value", "yes"}, {"label", "Ja, verstuur"}})})}};
        // The entry is left out when there is no kind, so the reader meets a missing key and not
        // an empty text.
        if (kind) map.emplace("interruptKind", AnyValue(*kind));
        return AnyValue(std::move(map));
    };
    struct Case {
        const char* name;
        AnyValue::Map document;
        Card card;
        // The id expected for the end step. It joins the step's position and its node: node "f" is
        // second in its list, at index 1, which gives "1-f".
        std::optional<std::string> end;
    };
    const std::vector<Case> cases{
        {"an approval step by its type", {{"status", "afgerond"}, {"workflowId", "wf"},
                                          {"workflowSteps", AnyValue::array({step("a", "start", std::nullopt, false), step("b", "approval", std::nullopt, true)})}},
         Card::approval, std::nullopt},
        {"a pause to continue", {{"status", "afgerond"}, {"workflowSteps", AnyValue::array({step("c", "approval", "continue", true)})}},
         Card::proceed, std::nullopt},
        {"an input pause", {{"status", "afgerond"}, {"awaitingWorkflowInput", true},
                            {"workflowSteps", AnyValue::array({step("d", "input", "input", true)})}},
         Card::none, std::nullopt},
        {"approval flagged on the message", {{"status", "afgerond"}, {"awaitingApproval", true}}, Card::approval, std::nullopt},
        {"a finished run", {{"status", "afgerond"}, {"workflowSteps", AnyValue::array({step("e", "start", std::nullopt, false), step("f", "end", std::nullopt, false)})}},
         Card::none, "1-f"},
        {"still running", {{"status", "bezig"}, {"workflowSteps", AnyValue::array({step("g", "approval", std::nullopt, true)})}},
         Card::none, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto message = ChatMessage::fromDocument("w", entry.document);
        // The message is passed as the last one, so position plays no part in these rows.
        EXPECT_EQ(WorkflowCards::questionCard(message, true), entry.card);
        const auto end = message.workflowEndStep();
        EXPECT_EQ(end ? std::optional<std::string>(end->id) : std::nullopt, entry.end);
    }
    // Reads the first row of the table by its index, so that row has to stay first. Its last step
    // is the approval with the question and the choice.
    const auto approval = ChatMessage::fromDocument("w", cases[0].document);
    const auto answer = WorkflowCards::choose(approval.workflowSteps().back(), "yes", key);
    EXPECT_EQ(answer.text, "Ja, verstuur");
    EXPECT_EQ(WorkflowCards::approvalTitle(approval.workflowSteps().back(), key), "Doorgaan?");
}

TEST(WorkflowCards, AnswersAndEndStep)
{
    WorkflowStepInfo step;
    // The second choice has an empty label, which makes its answer fall back to the general text
    // for "no".
    step.choices = {{"yes", "Ja, publiceren"}, {"no", ""}};
    using WorkflowCards::Answer;
    // An answer holds the map that resumes the workflow, with the choice's value and its label,
    // and next to it the text to send.
    EXPECT_EQ(WorkflowCards::choose(step, "yes", key),
              (Answer{{{"choice", AnyValue("yes")}, {"text", AnyValue("Ja, publiceren")}}, "Ja, publiceren"}));
    EXPECT_EQ(WorkflowCards::choose(step, "no", key).text, "SHARED.WORKFLOW.APPROVAL_NO");
    // Free text counts as choosing "no" with a reason: the choice is "no" and the trimmed text
    // goes along. Text of blanks and breaks alone gives no answer.
    EXPECT_EQ(WorkflowCards::customAnswer("  liever morgen \n"),
              (Answer{{{"choice", AnyValue("no")}, {"text", AnyValue("liever morgen")}}, "liever morgen"}));
    EXPECT_FALSE(WorkflowCards::customAnswer(" \n\n "));

    ChatMessage finished;
    finished.status = "afgerond";
    // Two end steps with different labels show which one is taken. The general title expected
    // below belongs to the first, whose label is empty; the second is called "Tweede".
    WorkflowStepInfo first, second;
    first.type = second.type = "end";
    first.label = "";
    second.label = "Tweede";
    finished.editWorkflowSteps() = {first, second};
    ASSERT_TRUE(finished.workflowEndStep());
    EXPECT_EQ(WorkflowCards::endTitle(*finished.workflowEndStep(), key), "SHARED.WORKFLOW.NODE_END");
    // The steps are unchanged; a running status alone is enough for there to be no end step yet.
    finished.status = "bezig";
    EXPECT_FALSE(finished.workflowEndStep());
}

// The response is the caller's and the prompt is fixed, so a test can tell which of the two an
// annotation took as its source.
ChatMessage annotated(std::string response)
{
    ChatMessage message;
    message.id = "m7";
    message.prompt = "Vat samen";
    message.response = std::move(response);
    return message;
}

TEST(PassageCapture, SelectionLimitsAndContext)
{
    // Plain ASCII, so units, bytes and characters are the same number and the limits below can be
    // read directly.
    const QString plain = QString(30'000, QLatin1Char('a'));
    const auto message = annotated(plain.toStdString());
    struct Case {
        const char* name;
        qsizetype location;
        qsizetype length;
        bool captured;
    };
    // The row past the end starts within the text but needs 29,990 + 11 = 30,001 units of the
    // 30,000 there are. Such a range is refused as a whole and not shortened.
    const std::vector<Case> cases{
        {"20,000 units", 100, 20'000, true},
        {"20,001 units", 100, 20'001, false},
        {"a caret", 100, 0, false},
        {"past the end", 29'990, 11, false},
        {"a negative location", -1, 5, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(PassageCapture::capture(message, "response", plain, entry.location, entry.length).has_value(), entry.captured);
    }
    // A source over 200,000 units is never annotated.
    const auto huge = annotated(std::string(200'001, 'b'));
    // The selection is five units long, so it is the source's size that refuses it. The source
    // limit is separate from the 20,000 units a selection may have, and exactly 200,000 still
    // passes.
    EXPECT_FALSE(PassageCapture::capture(huge, "response", plain, 0, 5));
    EXPECT_TRUE(PassageCapture::capture(annotated(std::string(200'000, 'b')), "response", plain, 0, 5));

    // The quote is 7 units starting at 200. Before it stand 200 characters, of which the last 80
    // are kept as context; after it there are only 50, and all of them are kept.
    const QString shown = QString(200, QLatin1Char('x')) + QStringLiteral(" woord ") + QString(50, QLatin1Char('y'));
    const auto annotation = PassageCapture::capture(annotated("**bron**"), "response", shown, 200, 7);
    ASSERT_TRUE(annotation);
    EXPECT_EQ(annotation->text, " woord ") << "the quote keeps its spaces";
    EXPECT_EQ(annotation->prefix, std::string(80, 'x'));
    EXPECT_EQ(annotation->suffix, std::string(50, 'y'));
    EXPECT_EQ(annotation->start, 200);
    // The source is the message's own markup, not the text as shown, which here is different
    // altogether.
    EXPECT_EQ(annotation->sourceContent, "**bron**");
    EXPECT_EQ(annotation->sourceMessageId, "m7");
    EXPECT_EQ(annotation->comment, "");
    // Two units from index 1 are the space and the line break, so the range is valid but has
    // nothing visible in it.
    EXPECT_FALSE(PassageCapture::capture(annotated(""), "response", QStringLiteral("a \n b"), 1, 2)) << "blank";
}

TEST(PassageCapture, TheQuoteIsTheRangeAsGivenAndContextCountsWholeCharacters)
{
    // "a b\nc " then the quote: spaces and breaks do not count, an emoji counts once.
    const auto message = annotated("");
    // Eight units long: the emoji takes two of them, as a surrogate pair.
    const QString before = QStringLiteral("a b\nc \U0001F600");
    // Counted from the start of the quote, "quote" is units 0 to 4, the letter e is 5, its accent
    // 6, the thumb 7 and 8, and the skin tone 9 and 10. The ranges below are chosen by these
    // positions.
    const QString shown = before + QStringLiteral("quote") + QStringLiteral("e\u0301\U0001F44D\U0001F3FD end");
    auto annotation = PassageCapture::capture(message, "response", shown, before.size(), 5);
    ASSERT_TRUE(annotation);
    // Counted are a, b, c and the emoji, which makes 4, although the quote begins at unit 8.
    EXPECT_EQ(annotation->start, 4);
    EXPECT_EQ(annotation->text, "quote");
    // The context keeps the blanks and the break that the start position leaves out; at 8 units it
    // is well under its limit and is kept whole.
    EXPECT_EQ(annotation->prefix, before.toStdString());

    // Ranges that end inside a character: an accent apart from its letter is cut where the range
    // says; half a surrogate pair is never cut off from its other half.
    const struct {
        const char* name;
        qsizetype location;
        qsizetype length;
        QString quote;
    } cases[] = {
        {"an end before the accent", before.size(), 6, QStringLiteral("quotee")},
        {"a start on the accent", before.size() + 6, 1, QStringLiteral("\u0301")},
        {"an end inside the thumb", before.size(), 8, QStringLiteral("quotee\u0301\U0001F44D")},
        {"an end between the thumb and its skin tone", before.size(), 9, QStringLiteral("quotee\u0301\U0001F44D")},
        {"a start on the emoji's low half", before.size() - 1, 1, QStringLiteral("\U0001F600")},
    };
    for (const auto& c : cases) {
        annotation = PassageCapture::capture(message, "response", shown, c.location, c.length);
        ASSERT_TRUE(annotation) << c.name;
        EXPECT_EQ(QString::fromStdString(annotation->text), c.quote) << c.name;
    }

    // The limit holds for the range as given: exactly 20,000 units are taken, 20,001 are not.
    const QString limit = QString(19'999, QLatin1Char('a')) + QStringLiteral("\U0001F600");
    EXPECT_TRUE(PassageCapture::capture(message, "response", limit, 0, 20'000));
    EXPECT_TRUE(PassageCapture::capture(message, "response", limit, 0, 19'999));
    EXPECT_FALSE(PassageCapture::capture(message, "response", limit, 0, 20'001));
    // Context of 80 emoji is 80 characters, 160 units.
    QString emoji;
    for (int i = 0; i < 100; ++i) emoji += QStringLiteral("\U0001F600");
    annotation = PassageCapture::capture(message, "response", emoji + QStringLiteral("x"), emoji.size(), 1);
    ASSERT_TRUE(annotation);
    // The prefix is converted back to a QString so that size() counts UTF-16 units: 80 emoji of 2
    // units. In the UTF-8 string each emoji is four bytes.
    EXPECT_EQ(QString::fromStdString(annotation->prefix).size(), 160);
    EXPECT_EQ(annotation->start, 100);
}

TEST(AnnotationSheet, ConfirmingNeedsAPassageAndAComment)
{
    // The sheet is opened on the prompt, and the second argument is the text the selection
    // positions refer to: 4 and 5 pick "samen" out of "Vat samen".
    AnnotationSheetModel sheet({annotated("Mitochondriën leveren energie."), "prompt"}, QStringLiteral("Vat samen"));
    EXPECT_FALSE(sheet.canSubmit()) << "nothing selected yet";
    // A comment without a passage is not enough, and submitting then gives nothing.
    sheet.setComment("  klopt dit?  \n");
    EXPECT_FALSE(sheet.submit());
    sheet.select(4, 5);
    ASSERT_TRUE(sheet.capturedAnnotation());
    EXPECT_EQ(sheet.capturedAnnotation()->sourceContent, "Vat samen") << "a prompt keeps the prompt";
    ASSERT_TRUE(sheet.canSubmit());
    const auto done = sheet.submit();
    ASSERT_TRUE(done);
    // The comment is trimmed in the submitted annotation only; the sheet keeps it as typed, as
    // checked further on.
    EXPECT_EQ(done->comment, "klopt dit?");
    EXPECT_EQ(done->text, "samen");
    sheet.select(4, 0);
    EXPECT_FALSE(sheet.canSubmit()) << "a caret disables confirming again";
    EXPECT_EQ(sheet.comment(), "  klopt dit?  \n") << "the comment typed so far stays";
    sheet.select(4, 5);
    // The passage is selected again first, so it is the blank comment that blocks submitting here.
    sheet.setComment(" \n ");
    EXPECT_FALSE(sheet.canSubmit());
    // The same passage twice keeps one identity.
    sheet.setComment("een");
    // Submitting doesn't use up the selection: a second submit works without selecting again. The
    // two annotations differ only in their comment, so the id must not depend on it.
    const auto first = sheet.submit();
    sheet.setComment("twee");
    EXPECT_EQ(first->id(), sheet.submit()->id());
    // One annotation has a text of its own without a parameter; from two on the count is passed
    // along.
    EXPECT_EQ(annotationCountText(1, keyWith), "MESSAGE.ANNOTATION_COUNT_ONE");
    EXPECT_EQ(annotationCountText(2, keyWith), "MESSAGE.ANNOTATIONS_COUNT|count=2");
}

TEST(ChatToolSettings, OfferedToolsByProviderAndEdition)
{
    using namespace ChatToolSettings;
    // The provider's name is recognised in spite of its capitals, and its own tools come before
    // the general ones. The 13 tools are two more than the 11 for mistral.
    const auto azure = availableTools("Azure-OpenAI", DesktopBrand::corporate, {});
    ASSERT_GE(azure.size(), 2u);
    EXPECT_EQ(azure[0], "openai_web_search");
    EXPECT_EQ(azure[1], "openai_code_interpreter");
    EXPECT_EQ(azure.size(), 13u);
    EXPECT_EQ(availableTools("mistral", DesktopBrand::corporate, {}).size(), 11u);
    EXPECT_EQ(availableTools("", DesktopBrand::corporate, {}).front(), "generate_images");
    const auto school = availableTools("Gemini", DesktopBrand::school, {});
    // Takes the last four tools, so the check holds when tools are added earlier in the list. The
    // list must have at least four, or the iterator falls before its start.
    const std::vector<std::string> tail(school.end() - 4, school.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"wolfram_alpha", "wikiwijs_search", "slo_search", "vastlegging"}));
    EXPECT_EQ(school.front(), "google_search");
    // Hidden by the provider stays hidden; hidden by the chat is gone too.
    const Map defaults{{"internet_search", "hidden"}, {"generate_quiz", "disabled"}};
    const Map chat{{"internet_search", "enabled"}, {"get_weather", "hidden"}};
    // "hidden" in the defaults survives the merge, so a chat cannot bring such a tool back.
    const auto effective = merged(defaults, chat);
    EXPECT_EQ(effective.at("internet_search"), "hidden");
    const auto offered = availableTools("", DesktopBrand::corporate, effective);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "internet_search"), 0);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "get_weather"), 0);
    EXPECT_TRUE(editable({}));
    // Each of the three flags is enough by itself to lock the settings.
    EXPECT_FALSE(editable({.specialChat = true}));
    EXPECT_FALSE(editable({.offlineChat = true}));
    EXPECT_FALSE(editable({.localModel = true}));
}

// A tap goes from auto to enabled, to disabled and back to auto. The fourth tap shows that the
// cycle starts over.
TEST(ChatToolSettings, TapsCycleTheState)
{
    using namespace ChatToolSettings;
    const Map defaults{{"generate_quiz", "disabled"}};
    Map chat;
    std::vector<std::string> seen;
    for (int tap = 0; tap < 4; ++tap) {
        // The next state is worked out from the merged map but written into the chat's own, so the
        // result has to be kept and passed in again for the next tap.
        chat = cycled(chat, merged(defaults, chat), "wolfram_alpha");
        seen.push_back(chat.at("wolfram_alpha"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"enabled", "disabled", "auto", "enabled"}));
    // The default "disabled" is the starting point although the chat has no entry of its own, so
    // the first tap gives "auto" and not "enabled".
    EXPECT_EQ(cycled({}, merged(defaults, {}), "generate_quiz").at("generate_quiz"), "auto");
    // Enabling generate_images puts internet_search, which was enabled, back to auto.
    const auto one = cycled({{"internet_search", "enabled"}}, {{"internet_search", "enabled"}}, "generate_images");
    EXPECT_EQ(one, (Map{{"generate_images", "enabled"}, {"internet_search", "auto"}}));
    // A hidden tool reads as disabled, and a tool without a state as auto.
    EXPECT_EQ(stateLabelKey("hidden"), "SHARED.SIDENAV.TOOL_STATE_DISABLED");
    EXPECT_EQ(stateLabelKey(std::nullopt), "SHARED.SIDENAV.TOOL_STATE_AUTO");
}

TEST(ToolSettingsSaver, ALateReplyNeverLetsAnOlderMapLandLast)
{
    // The saver gets its replies through Qt's event loop, which needs an application object.
    KorvaneTests::coreApplication();
    // The backend: each write is held until the test lets its reply arrive.
    std::vector<std::function<void()>> held;
    std::vector<ChatToolSettings::Map> stored;
    ToolSettingsSaver saver([&](const ChatToolSettings::Map& map) {
        stored.push_back(map);
        // In place of a background thread: the work is stored, and the test runs it when it wants
        // the write to happen.
        return true;
    }, [&](std::function<void()> work) { held.push_back(std::move(work)); });
    // The spy is connected before the first save, so that no signal is missed.
    QSignalSpy idle(&saver, &ToolSettingsSaver::idle);
    // The first map goes out at once. The other two come while it is being written: the second
    // waits, and the third takes its place.
    saver.save({{"internet_search", "enabled"}});
    saver.save({{"internet_search", "disabled"}});
    saver.save({{"internet_search", "auto"}});
    ASSERT_EQ(held.size(), 1u) << "one write at a time";
    // This performs the write; the saver learns of it when events are processed, and only then
    // hands over the waiting map. Hence the wait for a second piece of work.
    held[0]();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return held.size() == 2; }));
    held[1]();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return idle.size() == 1; }));
    EXPECT_EQ(stored, (std::vector<ChatToolSettings::Map>{{{"internet_search", "enabled"}}, {{"internet_search", "auto"}}}))
        << "the middle map was overtaken before it was written; the newest landed last";
    EXPECT_FALSE(saver.busy());
}

// The settings popup closes, taking its saver, while the first of two taps is being written: the
// second tap's map still lands, after the first.
TEST(ToolSettingsSaver, TheLastTapIsWrittenAfterTheSaverIsGone)
{
    KorvaneTests::coreApplication();
    std::vector<std::function<void()>> held;
    std::vector<ChatToolSettings::Map> stored;
    // Held by a pointer so the test can destroy the saver halfway.
    auto saver = std::make_unique<ToolSettingsSaver>([&](const ChatToolSettings::Map& map) {
        stored.push_back(map);
        return true;
    }, [&](std::function<void()> work) { held.push_back(std::move(work)); });
    saver->save({{"internet_search", "enabled"}});
    saver->save({{"internet_search", "disabled"}});
    // The first write is still in held and the second map is waiting. What is needed to finish
    // both must therefore live outside the saver object.
    saver.reset();
    ASSERT_EQ(held.size(), 1u);
    held[0]();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return held.size() == 2; })) << "the waiting map is still written";
    held[1]();
    EXPECT_EQ(stored, (std::vector<ChatToolSettings::Map>{{{"internet_search", "enabled"}}, {{"internet_search", "disabled"}}}));
}

// The recovery card's surroundings. Busy and preparing share one set, so a started recovery makes
// its own chat busy, just as a second press would find it.
struct Recovery {
    Recovery()
    {
        environment.isBusy = [this](const std::string& chatId) { return preparing.contains(chatId); };
        // With hasModel off there is nothing to resume with, and the card has to stay away.
        environment.resumption = [this](const std::string&) -> std::optional<RecoveryCardModel::Resumption> {
            if (!hasModel) return std::nullopt;
            return RecoveryCardModel::Resumption{{"qwen3:8b", "Qwen 3", "ollama", true}, "/werk"};
        };
        environment.uncertain = [this](const std::string&) { return uncertain; };
        environment.clearUncertain = [this](const std::string&) { uncertain.clear(); };
        environment.markPreparing = [this](const std::string& chatId) { preparing.insert(chatId); };
        // Only records the run. The chat is not taken out of preparing afterwards, so it stays
        // busy for the rest of the test.
        environment.recoverRun = [this](const std::string& chatId, const ChatMessage&, bool offline,
                                        RecoveryCardModel::Resumption, std::vector<std::string> accepted) {
            runs.push_back({chatId, offline, std::move(accepted)});
        };
    }
    struct Run {
        std::string chatId;
        bool offline;
        std::vector<std::string> accepted;
    };
    RecoveryCardModel::Environment environment;
    std::set<std::string> preparing;
    bool hasModel = true;
    std::vector<DesktopAgent::UncertainToolCall> uncertain;
    std::vector<Run> runs;
};

// Builds a message with an empty checkpoint, which is enough to count as having one. A test that
// wants none resets it.
ChatMessage interrupted(std::string status, std::optional<std::string> stopReason = std::nullopt)
{
    ChatMessage message;
    message.id = "last";
    message.status = std::move(status);
    message.editStopReason() = std::move(stopReason);
    message.editDeepAgent() = DesktopAgent::CheckpointMetadata{};
    return message;
}

TEST(RecoveryCard, WhichVariantShows)
{
    using Variant = RecoveryCardModel::Variant;
    // A second message, placed before or after the tested one to decide whether that one is the
    // last.
    ChatMessage earlier;
    earlier.id = "earlier";
    auto noCheckpoint = interrupted("gestopt");
    noCheckpoint.editDeepAgent().reset();
    const DesktopAgent::UncertainToolCall call{"c1", "write_file", "notes.md"};
    struct Case {
        const char* name;
        ChatMessage message;
        bool last;
        bool busy;
        bool model;
        bool uncertain;
        Variant variant;
    };
    // Two rows show which rule goes first: without a model there is no card even when there are
    // uncertain calls, while a paused goal, which shows none otherwise, does show the uncertain
    // calls.
    const std::vector<Case> cases{
        {"stopped with a checkpoint", interrupted("gestopt"), true, false, true, false, Variant::resume},
        {"failed with a checkpoint", interrupted("error"), true, false, true, false, Variant::resume},
        {"not the last message", interrupted("gestopt"), false, false, true, false, Variant::none},
        {"no checkpoint", noCheckpoint, true, false, true, false, Variant::none},
        {"finished", interrupted("afgerond"), true, false, true, false, Variant::none},
        {"busy again", interrupted("gestopt"), true, true, true, false, Variant::none},
        {"no model", interrupted("error"), true, false, false, true, Variant::none},
        {"a paused goal", interrupted("gestopt", "goal_paused"), true, false, true, false, Variant::none},
        {"a paused goal with uncertain calls", interrupted("gestopt", "goal_paused"), true, false, true, true, Variant::uncertain},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Recovery recovery;
        recovery.hasModel = entry.model;
        // Uses the same chat id as the variant call below; another id would leave the chat free.
        if (entry.busy) recovery.preparing.insert("c1");
        if (entry.uncertain) recovery.uncertain = {call};
        RecoveryCardModel card(recovery.environment);
        const std::vector<ChatMessage> messages = entry.last ? std::vector{earlier, entry.message} : std::vector{entry.message, earlier};
        EXPECT_EQ(card.variant("c1", entry.message, messages), entry.variant);
    }
}

// The first part resumes with uncertain calls accepted, the second cancels those calls and then
// resumes normally.
TEST(RecoveryCard, ResumingStartsOneRecovery)
{
    Recovery recovery;
    recovery.uncertain = {{"a", "write_file", "x"}, {"b", "run_local_command", "ls"}, {"c", "edit_local_document", "y"}};
    RecoveryCardModel card(recovery.environment);
    const auto at = *card.resumption("offline-1");
    card.resumeAnyway("offline-1", interrupted("error"), at, {"a", "b", "c"});
    // The second press does nothing, because resumeAnyway put the chat in the preparing set before
    // it asked for the run.
    card.resume("offline-1", interrupted("error"), at);
    ASSERT_EQ(recovery.runs.size(), 1u) << "the first press made the chat busy";
    EXPECT_EQ(recovery.runs[0].accepted, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(recovery.runs[0].offline);
    // Accepting the calls also clears them, so they are not asked about again.
    EXPECT_TRUE(recovery.uncertain.empty());

    Recovery cancelled;
    cancelled.uncertain = {{"a", "write_file", "x"}};
    RecoveryCardModel other(cancelled.environment);
    const auto message = interrupted("gestopt");
    // Cancelling only clears the uncertain calls. It starts no run, as the single run counted
    // after the resume shows, and the card changes to the ordinary resume variant.
    other.cancelUncertain("c2");
    EXPECT_EQ(other.variant("c2", message, {message}), RecoveryCardModel::Variant::resume);
    other.resume("c2", message, *other.resumption("c2"));
    ASSERT_EQ(cancelled.runs.size(), 1u);
    // The cancelled call is not passed on as accepted.
    EXPECT_TRUE(cancelled.runs[0].accepted.empty());
    EXPECT_FALSE(cancelled.runs[0].offline);
}

// Steps arrive through a live turn, and the log's rows come from its notes alone. The last note is
// in progress as long as the turn runs; the earlier ones are finished.
TEST(WorkLog, NotesFromRunEvents)
{
    using Step = DesktopAgent::AgentTimelineStep;
    DesktopAgent::LiveTurn turn;
    const auto note = [](std::string id, std::string label) {
        Step step;
        step.id = std::move(id);
        step.label = std::move(label);
        step.kind = Step::Kind::note;
        return step;
    };
    // The kind is left at its default, so this step is not a note and gets no row between the two
    // notes.
    Step tool;
    tool.id = "tool:1";
    tool.label = "read_file";
    turn.apply({DesktopAgent::AgentEvent::Step{note("note-1", "Bronnen lezen")}});
    EXPECT_EQ(WorkLog::rows(WorkLog::notes(turn.steps), true), (std::vector<WorkLog::Row>{{"note-1", "Bronnen lezen", true}}));
    turn.apply({DesktopAgent::AgentEvent::Step{tool}});
    turn.apply({DesktopAgent::AgentEvent::Step{note("note-2", "Samenvatting schrijven")}});
    const auto notes = WorkLog::notes(turn.steps);
    EXPECT_EQ(WorkLog::rows(notes, true), (std::vector<WorkLog::Row>{{"note-1", "Bronnen lezen", false},
                                                                      {"note-2", "Samenvatting schrijven", true}}));
    EXPECT_EQ(WorkLog::rows(notes, false).back().inProgress, false) << "the turn ended";
    EXPECT_EQ(WorkLog::title(notes.size(), keyWith), "MESSAGE.WORK_LOG|count=2");
    // Unlike the annotation count, one note uses the same key as several.
    EXPECT_EQ(WorkLog::title(1, keyWith), "MESSAGE.WORK_LOG|count=1") << "the count goes along for its plural form";

    // A failed tool call after a note leaves the note's row as any other: checked off, the last one
    // in progress while the turn runs.
    tool.status = Step::Status::error;
    // The tool step is sent again under the same id, now failed. The rows must equal those of the
    // notes taken before it, both during the turn and after it.
    turn.apply({DesktopAgent::AgentEvent::Step{tool}});
    for (const bool running : {true, false})
        EXPECT_EQ(WorkLog::rows(WorkLog::notes(turn.steps), running), WorkLog::rows(notes, running)) << running;
}

// The id decides whether there is a binding at all; the version is an extra that may be missing.
TEST(ChatSettingsRules, WhatThePageReadsOfTheChatDocument)
{
    using ChatSettingsRules::WorkflowBinding;
    struct Case {
        const char* name;
        AnyValue::Map chat;
        std::optional<WorkflowBinding> binding;
    };
    // A fraction is cut off, not rounded: 3.7 gives 3. A number that doesn't fit an integer, or a
    // version stored as text, leaves the version out but keeps the binding. An empty id gives no
    // binding, even with a usable version.
    const std::vector<Case> cases{
        {"a fractional version", {{"workflowId", "wf"}, {"workflowVersion", 3.7}}, WorkflowBinding{"wf", 3}},
        {"a whole version", {{"workflowId", "wf"}, {"workflowVersion", 4}}, WorkflowBinding{"wf", 4}},
        {"a version too large for an integer", {{"workflowId", "wf"}, {"workflowVersion", 1e300}}, WorkflowBinding{"wf", std::nullopt}},
        {"a version as text", {{"workflowId", "wf"}, {"workflowVersion", "2"}}, WorkflowBinding{"wf", std::nullopt}},
        {"an empty id", {{"workflowId", ""}, {"workflowVersion", 2}}, std::nullopt},
        {"no id", {}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(ChatSettingsRules::workflowBinding(entry.chat), entry.binding);
    }
    EXPECT_TRUE(ChatSettingsRules::isWorkflowChat({{"chatType", "n8n-workflow"}}));
    EXPECT_FALSE(ChatSettingsRules::isWorkflowChat({{"chatType", "tekst"}}));

    // A prompt of blanks and breaks alone counts as none. One with content is returned untrimmed,
    // so the two leading breaks remain.
    EXPECT_EQ(ChatSettingsRules::systemPrompt({{"systeemPrompt", " \n\n "}}), std::nullopt);
    EXPECT_EQ(ChatSettingsRules::systemPrompt({{"systeemPrompt", "\n\nWees kort."}}), "\n\nWees kort.");
}

} // namespace
} // namespace Korvane
