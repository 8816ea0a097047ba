/*
 * Runs typed changes through a journal whose virtual record() can report only success or failure.
 * recordWithResult has to carry the int past that interface, hand on an error unchanged, and leave
 * the change alone when the journal refuses. A recording journal stands behind the context and
 * logs what reached it, so both the result and the order of events can be checked.
 */
#include "DesktopAgent/Tools/ToolContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace DesktopAgent;
using DesktopCore::CancellationToken;

namespace {

// Records what the tool asked for and runs the change the way the journal does.
class RecordingJournal final : public FileChangeJournaling {
public:
    std::vector<std::string> log;
    // Makes record() fail before it logs or runs anything, as if the journal could not prepare for
    // the change.
    bool failBefore = false;

    std::expected<void, ToolError> record(const ToolContext&, const std::string& fileLocation, const Workspace&,
                                          const std::string& shownPath, FileChangeOperation operation,
                                          const Change& change, const CancellationToken& token) override
    {
        if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
        if (failBefore) return std::unexpected(ToolError(ToolFailure{"The folder is gone."}));
        log.push_back(std::string(rawValue(operation)) + " " + shownPath + " " + fileLocation);
        // The request is logged before the change runs and the outcome after it, so a change that
        // runs gives two entries.
        auto result = change();
        log.push_back(result ? "succeeded" : "failed");
        return result;
    }
};

} // namespace

TEST(ToolServicesTests, AJournalledChangePassesItsValueOrFailureOn)
{
    auto journal = std::make_shared<RecordingJournal>();
    ToolContext context(ToolContext::Setup{});
    // The test keeps its own shared pointer to the journal, because it reads the log and sets
    // failBefore after handing it over.
    context.setServices({nullptr, journal});
    const Workspace workspace("/w");
    const CancellationToken running;
    auto& services = *context.services().journal;

    const auto written = services.recordWithResult<int>(
        context, "/w/a.txt", workspace, "/a.txt", FileChangeOperation::write,
        []() -> std::expected<int, ToolError> { return 42; }, running);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 42);

    const auto failed = services.recordWithResult<int>(
        context, "/w/b.txt", workspace, "/b.txt", FileChangeOperation::trash,
        []() -> std::expected<int, ToolError> { return std::unexpected(ToolError(ToolFailure{"busy"})); }, running);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "busy");
    // The lines hold the operation, the shown path and the real location, in that order. The
    // failed change is logged as well, which proves that the error passed through record().
    EXPECT_EQ(journal->log,
              (std::vector<std::string>{"write /a.txt /w/a.txt", "succeeded", "trash /b.txt /w/b.txt", "failed"}));

    // A journal that fails before the change never runs it.
    journal->failBefore = true;
    // The lambda would set this flag and return 1, so a false flag proves that the change itself
    // was skipped, not just its result.
    bool ran = false;
    const auto refused = services.recordWithResult<int>(
        context, "/w/c.txt", workspace, "/c.txt", FileChangeOperation::edit,
        [&]() -> std::expected<int, ToolError> {
            ran = true;
            return 1;
        },
        running);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "The folder is gone.");
    EXPECT_FALSE(ran);
}
