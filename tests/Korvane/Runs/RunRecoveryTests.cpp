#include "Korvane/Runs/RunRecovery.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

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
    const auto job = RunRecovery::recoveryJob("c1", message, {"llama3.2", "Llama", "ollama", true}, "/home/u/werk",
                                              {"call-1", "call-2", "call-1"}, RunRecovery::storedSubmission(message));
    EXPECT_EQ(job.chatId, "c1");
    EXPECT_EQ(job.messageId, "m1") << "the same message, not a new one";
    EXPECT_TRUE(job.recover);
    EXPECT_FALSE(job.resume);
    EXPECT_EQ(job.inputCheckpointId, "cp-in") << "the run goes on from where the interrupted attempt started";
    EXPECT_EQ(job.acceptUncertain, (std::set<std::string>{"call-1", "call-2"}));
    EXPECT_EQ(job.recoveryResponse, "Half antwoord") << "kept should the recovery fail";
    ASSERT_TRUE(job.recovery);
    EXPECT_EQ(job.recovery->toolUse(), message.toolUse()) << "what the interrupted attempt did is kept";
    EXPECT_EQ(job.prompt, ChatRunCoordinator::promptOf(job.submission));
    EXPECT_EQ(job.submission.fileNames, message.fileNames());
    EXPECT_EQ(job.folder, "/home/u/werk");
    EXPECT_FALSE(job.offline);

    const auto unanswered = RunRecovery::recoveryJob("offline-c1", interrupted(""), {}, std::nullopt, {},
                                                     RunRecovery::storedSubmission(interrupted("")));
    EXPECT_EQ(unanswered.recoveryResponse, std::nullopt) << "no answer yet, nothing to keep";
    EXPECT_TRUE(unanswered.offline);
}

TEST(RunRecovery, AStoredSubmissionKeepsOnlyAttachmentsThatAreRecords)
{
    auto message = interrupted("");
    message.editAttachments() = {DesktopCore::JSONValue::object({{"fileName", "a.pdf"}}), DesktopCore::JSONValue("los")};
    const auto submission = RunRecovery::storedSubmission(message);
    EXPECT_EQ(submission.text, "Ruim de map op");
    ASSERT_EQ(submission.attachments.size(), 1u);
    EXPECT_EQ(submission.attachments.front(), AnyValue(AnyValue::Map{{"fileName", "a.pdf"}}));
    EXPECT_TRUE(submission.images.empty()) << "the stored pictures are fetched apart";
}

} // namespace
} // namespace Korvane
