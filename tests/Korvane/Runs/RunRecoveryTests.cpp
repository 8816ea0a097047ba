/*
 * Checks how a stored message becomes a job again, either because its run broke off or because its
 * answer is wanted anew. Both ways rebuild the submission with storedSubmission, keep the
 * message's id and start from the checkpoint the earlier run took in. recoveryJob is given plain
 * values, while prepareRegeneration also works on the store: it files the old answer as a version
 * and empties the message before the job is used. policyPreview builds the question for the
 * organisation.
 */
#include "Korvane/Runs/RunRecovery.h"

#include "DesktopAgent/Store/OfflineChats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// A message as a broken-off run may leave it. The two checkpoints differ on purpose: cp-in is
// where the run began and cp-out what it left, so a job that takes the wrong one is noticed. An
// empty response stands for a run that broke off before it answered.
ChatMessage interrupted(std::string response)
{
    ChatMessage message;
    message.id = "m1";
    message.prompt = "Ruim de map op";
    message.response = std::move(response);
    message.editFileNames() = {"lijst.pdf"};
    message.editToolUse() = {"list_files"};
    message.editReasoning() = "Eerst kijken";
    DesktopAgent::CheckpointMetadata checkpoint;
    checkpoint.threadId = "t1";
    checkpoint.inputCheckpointId = "cp-in";
    checkpoint.outputCheckpointId = "cp-out";
    message.editDeepAgent() = checkpoint;
    return message;
}

TEST(RunRecovery, ARecoveredRunContinuesItsMessageFromTheCheckpointItsInputWas)
{
    const auto message = interrupted("Half antwoord");
    // After the message come the model, the folder, whether the chat is local, the accepted calls
    // and the submission. call-1 is passed twice: the repeat is dropped and the order of first
    // appearance kept.
    const auto job = RunRecovery::recoveryJob("c1", message, {"llama3.2", "Llama", "ollama", true}, "/home/u/werk", false,
                                              {"call-1", "call-2", "call-1"}, RunRecovery::storedSubmission(message));
    EXPECT_EQ(job.chatId, "c1");
    EXPECT_EQ(job.messageId, "m1") << "the same message, not a new one";
    // recover starts over from the message's input checkpoint, whereas resume belongs to a run
    // that goes on from its pause at the step limit. A recovery sets only the first.
    EXPECT_TRUE(job.recover);
    EXPECT_FALSE(job.resume);
    EXPECT_EQ(job.inputCheckpointId, "cp-in") << "the run goes on from where the interrupted attempt started";
    EXPECT_EQ(job.acceptUncertain, (std::vector<std::string>{"call-1", "call-2"})) << "each accepted call once";
    EXPECT_EQ(job.recoveryResponse, "Half antwoord") << "kept should the recovery fail";
    ASSERT_TRUE(job.recovery);
    EXPECT_EQ(job.recovery->toolUse(), message.toolUse()) << "what the interrupted attempt did is kept";
    // The prompt is worked out from the submission in the same way as for a new turn, not copied
    // from the message.
    EXPECT_EQ(job.prompt, ChatRunCoordinator::perDocumentPrompt(job.submission));
    EXPECT_EQ(job.submission.fileNames, message.fileNames());
    EXPECT_EQ(job.folder, "/home/u/werk");
    EXPECT_FALSE(job.offline);

    // failedFields puts a recovery response before the error text, so a run that had no answer yet
    // must give nullopt here and not an empty string.
    const auto unanswered = RunRecovery::recoveryJob("offline-c1", interrupted(""), {}, std::nullopt, true, {},
                                                     RunRecovery::storedSubmission(interrupted("")));
    EXPECT_EQ(unanswered.recoveryResponse, std::nullopt) << "no answer yet, nothing to keep";
    EXPECT_TRUE(unanswered.offline);
}

// Whether the recovered run stays on this computer is the caller's word, not read from the chat's name.
TEST(RunRecovery, ARecoveredRunIsOfflineAsTheCallerSays)
{
    // Both forms of the name with both flags. In the mixed pairs, c1 with true and offline-c1 with
    // false, a job that went by the prefix would come out wrong.
    const struct {
        const char* chatId;
        bool localChat;
    } cases[] = {{"c1", false}, {"c1", true}, {"offline-c1", true}, {"offline-c1", false}};
    const auto message = interrupted("");
    for (const auto& c : cases) {
        const auto job = RunRecovery::recoveryJob(c.chatId, message, {}, std::nullopt, c.localChat, {},
                                                  RunRecovery::storedSubmission(message));
        EXPECT_EQ(job.offline, c.localChat) << c.chatId << (c.localChat ? " local" : " cloud");
    }
}

TEST(RunRecovery, AStoredSubmissionKeepsOnlyAttachmentsThatAreRecords)
{
    auto message = interrupted("");
    // One record and one loose string: the record is kept, converted from JSONValue to AnyValue,
    // and the string is dropped without failing the rest.
    message.editAttachments() = {DesktopCore::JSONValue::object({{"fileName", "a.pdf"}}), DesktopCore::JSONValue("los")};
    const auto submission = RunRecovery::storedSubmission(message);
    EXPECT_EQ(submission.text, "Ruim de map op");
    ASSERT_EQ(submission.attachments.size(), 1u);
    EXPECT_EQ(submission.attachments.front(), AnyValue(AnyValue::Map{{"fileName", "a.pdf"}}));
    EXPECT_TRUE(submission.images.empty()) << "the stored pictures are fetched apart";
}

// What the organisation is asked before a cloud chat's answer is given again: the chat's tool switches
// and the user's school, as a preview only.
TEST(RunRecovery, TheOrganisationIsAskedAboutTheChatsToolsForTheUsersSchool)
{
    RunRecovery::Regeneration regeneration;
    regeneration.chatId = "c1";
    regeneration.message = interrupted("Antwoord");
    regeneration.tenant = "t1";
    regeneration.language = "en";
    regeneration.submission.toolSettings = {{"web_search", "disabled"}};
    // A missing school is sent as an empty string, so the key is there in both rows. A new chat's
    // record does otherwise and leaves the key out.
    const struct {
        const char* what;
        std::optional<std::string> school;
        AnyValue sent;
    } cases[] = {
        {"a user of a school", "school-7", AnyValue("school-7")},
        {"a user without a school", std::nullopt, AnyValue("")},
    };
    for (const auto& c : cases) {
        regeneration.schoolId = c.school;
        // The whole map is compared, so a key added or dropped fails the test as well. The tenant
        // goes out under "locale" and the message's id under "chatberichtId"; policyPreviewOnly
        // marks the request as a question that should not start a run.
        const auto preview = RunRecovery::policyPreview(regeneration);
        EXPECT_EQ(preview, (AnyValue::Map{{"chatId", "c1"},
                                          {"chatberichtId", "m1"},
                                          {"locale", "t1"},
                                          {"env", "production"},
                                          {"language", "en"},
                                          {"schoolId", c.sent},
                                          {"toolSettings", AnyValue::map({{"web_search", "disabled"}})},
                                          {"policyPreviewOnly", true}}))
            << c.what;
    }
}

// A local chat's answer given again: the answer it replaces is kept as a version, the message waits
// for the new one, and the run starts from where the message's run began, with the chat's tools.
TEST(RunRecovery, ALocalAnswerGivenAgainStartsWhereItsRunBeganAndKeepsTheOldAnswer)
{
    const DesktopAgent::AccountScope scope{"u1", "t1", "production"};
    // The old answer came from llama3.2, as set on the message below. Choosing the same identifier
    // gives "regenerate", while qwen3:8b differs from it and gives "regenerate_with_model".
    const struct {
        const char* what;
        RunRecovery::Model model;
        const char* action;
    } cases[] = {
        {"the same model", {"llama3.2", "Llama", "ollama", true}, "regenerate"},
        {"another model", {"qwen3:8b", "Qwen 3", "ollama", true}, "regenerate_with_model"},
    };
    for (const auto& c : cases) {
        // A new store for each row, because preparing changes the stored message: in a shared one
        // the second row could find the version that the first row left.
        auto runtime = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(runtime);
        const DesktopAgent::OfflineChats chats(*runtime);
        ASSERT_TRUE(chats.saveLocalChat(scope, "offline-c1", {{"titel", "Lokaal"}}));
        // The message has to be in the store as well as in the regeneration, as it is the stored
        // record that is rewritten and read back below.
        ASSERT_TRUE(chats.saveLocalChatMessage(scope, "offline-c1", "m1",
                                               {{"id", "m1"}, {"response", "Oud antwoord"}, {"status", "afgerond"}}));
        auto message = interrupted("Oud antwoord");
        message.status = "afgerond";
        message.modelIdentifier = "llama3.2";
        RunRecovery::Regeneration regeneration;
        regeneration.runtime = *runtime;
        regeneration.account = scope;
        regeneration.local = true;
        regeneration.chatId = "offline-c1";
        regeneration.message = message;
        regeneration.model = c.model;
        regeneration.submission = RunRecovery::storedSubmission(message);
        // The caller puts the chat's tool switches on the rebuilt submission, and they must reach
        // the job unchanged.
        regeneration.submission.toolSettings = {{"web_search", "hidden"}};
        regeneration.nowMillis = 1'766'000'000'000;

        const auto prepared = RunRecovery::prepareRegeneration(regeneration);
        // The text after the assertion is evaluated only when it fails, and then error holds a
        // value, so the dereference is sound.
        ASSERT_FALSE(prepared.error) << c.what << ": " << *prepared.error;
        ASSERT_TRUE(prepared.job) << c.what;
        const auto& job = *prepared.job;
        EXPECT_EQ(job.messageId, "m1") << c.what;
        EXPECT_EQ(job.regenerateFrom, "m1") << c.what;
        EXPECT_EQ(job.action, c.action) << c.what;
        EXPECT_TRUE(job.offline) << c.what;
        EXPECT_FALSE(job.recover) << c.what;
        EXPECT_EQ(job.inputCheckpointId, "cp-in") << c.what << ": not the memory the old answer left";
        EXPECT_EQ(job.submission.toolSettings, (AnyValue::Map{{"web_search", "hidden"}})) << c.what;
        EXPECT_EQ(job.prompt, ChatRunCoordinator::perDocumentPrompt(job.submission)) << c.what;

        // Read back from the store to see what was written before any run started: status
        // streaming, an empty answer, the chosen model's identifier and "Oud antwoord" as the only
        // version. Emptying the response without filing that version would lose the old answer.
        const auto stored = chats.localChatMessages(scope, "offline-c1");
        ASSERT_TRUE(stored && stored->size() == 1u) << c.what;
        const auto& record = stored->front();
        EXPECT_EQ(record.at("status"), AnyValue("streaming")) << c.what;
        EXPECT_EQ(record.at("response"), AnyValue("")) << c.what;
        EXPECT_EQ(record.at("modelIdentifier"), AnyValue(c.model.identifier)) << c.what;
        const auto* versions = record.at("versies").arrayValue();
        ASSERT_TRUE(versions && versions->size() == 1u) << c.what;
        // A version without a response gives an empty AnyValue, so the comparison fails instead of
        // dereferencing null.
        EXPECT_EQ(versions->front()["response"] ? *versions->front()["response"] : AnyValue(), AnyValue("Oud antwoord")) << c.what;
    }
}

} // namespace
} // namespace Korvane
