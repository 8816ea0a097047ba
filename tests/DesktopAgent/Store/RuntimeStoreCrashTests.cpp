// A process killed while it writes checkpoints must leave a sound database in which every
// checkpoint it reported as saved can be read.
#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopAgent/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace DesktopAgent;
using namespace StoreTestSupport;

namespace {

const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};
const std::string threadID = "crash-thread";

ThreadState stateOfSize(std::size_t bytes, int round)
{
    ThreadState state;
    state.files["/large_tool_results/out.txt"] = std::string(bytes, static_cast<char>('a' + round % 26));
    state.summarizedCount = round;
    return state;
}

// The child: saves checkpoints until it is killed, reporting each id once it is committed.
[[noreturn]] void writeCheckpoints(const std::filesystem::path& folder, int reportFd, int round)
{
    auto store = RuntimeStore::open(folder, testProtection());
    if (!store) ::_exit(2);
    const ThreadStore threads(*store);
    if (!threads.touchThread(threadID, chat, ThreadExpiry::keep(), std::nullopt)) ::_exit(3);
    std::optional<std::string> parent;
    for (int i = 0;; ++i) {
        auto id = threads.saveCheckpoint(threadID, parent, stateOfSize(4096 + static_cast<std::size_t>(i % 7) * 9000, round));
        if (!id) ::_exit(4);
        const std::string line = *id + "\n";
        if (::write(reportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(5);
        parent = *id;
        // Keep the table bounded; pinning runs in a transaction, another moment to be killed in.
        if (i % 10 == 9 && !threads.pinCheckpoints(threadID, {}, std::nullopt, parent)) ::_exit(6);
    }
}

// Reads reports until `lines` of them arrived or the writer closed its end (it died).
void readReports(int fd, std::string& text, std::size_t lines)
{
    char buffer[4096];
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Every complete report in the text.
std::vector<std::string> reportedIDs(const std::string& text)
{
    std::vector<std::string> ids;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ids.push_back(text.substr(start, end - start));
    }
    return ids;
}

TEST(RuntimeStoreCrashTest, KilledWritersLeaveASoundDatabase)
{
    TemporaryFolder folder;
    std::mt19937 random(20261217);
    // The kill comes after this many reports, while the child is busy with the saves after them.
    std::uniform_int_distribution<std::size_t> reportsBeforeKill(3, 40);
    constexpr int rounds = 60;
    int killedWhileWriting = 0;
    std::size_t totalReported = 0;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            writeCheckpoints(folder.path(), fds[1], round);
        }
        ::close(fds[1]);
        // The child never stops on its own, so a kill after its reports lands among its saves.
        const std::size_t awaited = reportsBeforeKill(random);
        std::string text;
        readReports(fds[0], text, awaited);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the writer stopped by itself with status " << WEXITSTATUS(status);
        ++killedWhileWriting;
        readReports(fds[0], text, SIZE_MAX);
        ::close(fds[0]);
        const auto reported = reportedIDs(text);
        ASSERT_GE(reported.size(), awaited) << "round " << round;
        totalReported += reported.size();

        auto store = RuntimeStore::open(folder.path(), testProtection());
        ASSERT_TRUE(store.has_value()) << "round " << round;
        const ThreadStore threads(*store);
        auto integrity = (*store)->db().query("PRAGMA integrity_check");
        ASSERT_TRUE(integrity.has_value());
        ASSERT_EQ(integrity->size(), 1u);
        ASSERT_EQ((*integrity)[0].string("integrity_check"), "ok") << "round " << round;
        // Every tenth save is pinned and the others pruned, so what survives for sure is the last
        // save that may have been pinned and everything after it.
        const std::size_t firstUnpruned = reported.size() >= 10 ? reported.size() / 10 * 10 - 1 : 0;
        for (std::size_t i = firstUnpruned; i < reported.size(); ++i) {
            auto checkpoint = threads.checkpoint(threadID, reported[i]);
            ASSERT_TRUE(checkpoint.has_value()) << checkpoint.error().description();
            ASSERT_TRUE(checkpoint->has_value()) << "round " << round << ": lost " << reported[i];
            EXPECT_EQ((*checkpoint)->state.summarizedCount, round);
        }
        if (!reported.empty()) {
            auto latest = threads.checkpoint(threadID);
            ASSERT_TRUE(latest.has_value() && latest->has_value());
            // A save may have committed after its report was lost with the process, never before.
            if ((*latest)->id != reported.back()) {
                EXPECT_EQ((*latest)->parentID, reported.back());
            }
        }
    }
    EXPECT_GE(killedWhileWriting, 50);
    // The kills must land among saves, not before the first one.
    EXPECT_GT(totalReported, static_cast<std::size_t>(rounds) * 2) << totalReported;
}

} // namespace
