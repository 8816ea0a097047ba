/*
 * Runs real programs, mostly small /bin/sh scripts, to check how ChildProcess reports exit codes,
 * output, time-outs and failures to start, and what it leaves behind. Some tests use run, which
 * does everything in one call; others use start with an output callback and then waitForExit, so
 * they can signal, wait twice or measure the wait. Scripts that leave background processes write
 * the process ids to files in a temporary folder, and the tests follow those ids through /proc.
 * UTF8StreamDecoder, which turns output chunks into text, is tested first without any process.
 */
#include "DesktopAgent/Processes/ChildProcess.h"

#include "DesktopAgent/ProcessTestSupport.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace DesktopAgent {
namespace {

using Testing::TemporaryFolder;

// Gives the scripts a known search path for tools such as sleep and setsid, whatever the
// environment of the test run.
const ProcessEnvironment plainEnvironment{{"PATH", "/usr/bin:/bin"}};

// The span points into the given text without copying it, so the text must outlive the use of the
// span.
std::span<const std::uint8_t> bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the process is gone or only a zombie waiting for its new parent.
bool finished(int pid)
{
    const std::string stat = Testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    // An empty read means the /proc entry is gone, so the process has ended and been reaped.
    if (stat.empty()) return true;
    // The state letter follows the program name in parentheses, and that name may itself contain a
    // parenthesis, so the last one is searched. In "123 (sh) Z 1" it is at index 7 and the state
    // at index 9.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

TEST(UTF8StreamDecoder, KeepsCharactersWholeAcrossChunks)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> expected; // one result per chunk
    };
    // In the first case E2 announces three bytes but the chunk ends after two, so only "a" comes
    // out and the two bytes are held. The next chunk brings AC, and the whole character appears
    // before " b". A byte that cannot begin or continue a character is not held but becomes EF BF
    // BD, the replacement character, in the same call.
    const std::vector<Case> cases = {
        {"three-byte character split after two bytes", {"a\xE2\x82", "\xAC b"}, {"a", "\xE2\x82\xAC b"}},
        {"four-byte character over three chunks", {"\xF0\x9F", "\x98", "\x80!"}, {"", "", "\xF0\x9F\x98\x80!"}},
        {"lead byte alone at the end", {"x\xC3", "\xA9"}, {"x", "\xC3\xA9"}},
        {"lone continuation byte is replaced at once", {"a\x80", "b"}, {"a\xEF\xBF\xBD", "b"}},
        {"four trailing continuation bytes are decoded at once",
         {"\x80\x80\x80\x80"},
         {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"invalid lead then text", {"\xFF" "ok"}, {"\xEF\xBF\xBDok"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Held bytes carry over from chunk to chunk, so each case needs a decoder of its own.
        UTF8StreamDecoder decoder;
        for (std::size_t index = 0; index < testCase.chunks.size(); ++index)
            EXPECT_EQ(decoder.decode(bytes(testCase.chunks[index])), testCase.expected[index]) << "chunk " << index;
    }
}

TEST(UTF8StreamDecoder, FinishReplacesAnUnfinishedCharacterOnce)
{
    struct Case {
        const char* name;
        std::string chunk;
        std::string decoded;
        std::string finished;
    };
    // The held bytes of one unfinished character become one replacement character together: E2 82
    // gives a single EF BF BD, not two.
    const std::vector<Case> cases = {
        {"nothing held", "abc", "abc", ""},
        {"two of three bytes held", "a\xE2\x82", "a", "\xEF\xBF\xBD"},
        {"lead byte alone held", "\xF0", "", "\xEF\xBF\xBD"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        UTF8StreamDecoder decoder;
        EXPECT_EQ(decoder.decode(bytes(testCase.chunk)), testCase.decoded);
        EXPECT_EQ(decoder.finish(), testCase.finished);
        EXPECT_EQ(decoder.finish(), "") << "the held bytes are given only once";
        // After finish the decoder can be used again, and nothing of the old character leaks into
        // the new text.
        EXPECT_EQ(decoder.decode(bytes("z")), "z");
    }
}

TEST(ChildProcess, ReportsExitCodesAndNoCodeForSignals)
{
    struct Case {
        const char* script;
        // Empty means the process did not end by exiting, which is different from exit code 0.
        std::optional<int> exitCode;
        std::string stdoutText;
        std::string stderrText;
    };
    const std::vector<Case> cases = {
        {"true", 0, "", ""},
        {"printf out; printf err >&2; exit 3", 3, "out", "err"},
        // Death by a signal must not look like success.
        {"kill -KILL $$", std::nullopt, "", ""},
        {"kill -TERM $$", std::nullopt, "", ""},
        {"exit 255", 255, "", ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        // The 30 seconds are only a guard against hanging; these scripts end at once.
        const auto output = ChildProcess::run("/bin/sh", {"-c", testCase.script}, plainEnvironment, std::nullopt, 30);
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(output->exitCode, testCase.exitCode);
        EXPECT_EQ(output->stdoutText, testCase.stdoutText);
        EXPECT_EQ(output->stderrText, testCase.stderrText);
        // A time-out also gives no exit code, so this flag is what tells it from a death by
        // signal.
        EXPECT_FALSE(output->timedOut);
    }
}

TEST(ChildProcess, PassesOnlyTheGivenEnvironmentAndFolder)
{
    TemporaryFolder folder;
    // PATH is not passed either, so the shell finds env and sort through its own default path.
    // Sorting makes the order of the variables fixed.
    const auto output = ChildProcess::run("/bin/sh", {"-c", "pwd; env | sort"}, {{"ONLY", "this"}},
                                          folder.path().string(), 30);
    ASSERT_TRUE(output);
    // dash adds PWD itself; nothing comes from the test's own environment.
    EXPECT_EQ(output->stdoutText, folder.path().string() + "\nONLY=this\nPWD=" + folder.path().string() + "\n");
}

TEST(ChildProcess, GrandchildHoldingTheOutputDoesNotHangTheWait)
{
    TemporaryFolder folder;
    // The escaped shell writes its own id and then replaces itself with sleep through exec, so the
    // id in this file is that of the sleeper. The main script waits until the file has content
    // before it prints and exits, so the escape has happened by then.
    const std::string escaped = folder / "escaped.pid";
    const std::string grouped = folder / "grouped.pid";
    // One grandchild stays in the group (killed with it); the other escapes into a session of its
    // own and keeps standard output open, so only the drain limit ends the wait.
    const std::string script = "sleep 60 & echo $! > " + grouped + "; setsid sh -c 'echo $$ > " + escaped +
                               "; exec sleep 60' & while [ ! -s " + escaped + " ]; do sleep 0.01; done; echo started";
    // Output arrives through the callback while the test thread goes on, so appending is guarded.
    std::mutex lock;
    std::string collected;
    auto child = ChildProcess::start("/bin/sh", {"-c", script}, plainEnvironment, std::nullopt,
                                     [&](ChildProcess::Stream, std::span<const std::uint8_t> chunk) {
                                         std::lock_guard guard(lock);
                                         collected.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                                     });
    ASSERT_TRUE(child) << child.error().message;
    const auto begin = std::chrono::steady_clock::now();
    // The argument limits how long output is still read once the shell has exited. Without such a
    // limit the wait would last until the escaped sleeper closes the pipe, after 60 seconds.
    const auto exitCode = (*child)->waitForExit(0.2);
    const auto waited = std::chrono::steady_clock::now() - begin;
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(collected, "started\n");
    // Not a speed target: far below the grandchild's 60 seconds is all that matters.
    EXPECT_LT(waited, std::chrono::seconds(20));

    // The escaped sleeper is outside the group and survives its killing, so the test has to end it
    // itself.
    const int escapedPid = std::stoi(Testing::readFile(escaped));
    ::kill(escapedPid, SIGKILL);
    const int groupedPid = std::stoi(Testing::readFile(grouped));
    // The sleeper is a grandchild, so the test cannot wait for it with waitpid and polls instead,
    // for at most 100 times 20 milliseconds, or two seconds.
    for (int attempt = 0; attempt < 100 && !finished(groupedPid); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(finished(groupedPid)) << "the group's background process survived";
}

TEST(ChildProcess, MissingProgramFailsClearlyAndLeaksNothing)
{
    TemporaryFolder folder;
    const std::string notExecutable = folder / "data.txt";
    // The file is written without execute permission, which makes starting it fail with
    // "Permission denied" even though it exists.
    Testing::writeFile(notExecutable, "text");
    // Warm up lazily created descriptors and threads of the runtime before counting.
    ASSERT_TRUE(ChildProcess::run("/bin/true", {}, plainEnvironment, std::nullopt, 30));
    // A run joins its readers and closes its pipes before it returns, so the counts hold at once.
    const int threads = Testing::countEntries("/proc/self/task");
    const int descriptors = Testing::countEntries("/proc/self/fd");

    struct Case {
        std::string executable;
        std::optional<std::string> folder;
        std::string message;
    };
    // Three causes of a failed start: no such program, a file that may not be executed, and a
    // missing working folder. The last message names the program although it is the folder that
    // does not exist.
    const std::vector<Case> cases = {
        {"/nonexistent/program", std::nullopt, "spawn /nonexistent/program failed: No such file or directory"},
        {notExecutable, std::nullopt, "spawn " + notExecutable + " failed: Permission denied"},
        {"/bin/true", "/nonexistent/folder", "spawn /bin/true failed: No such file or directory"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.executable);
        const auto output = ChildProcess::run(testCase.executable, {}, plainEnvironment, testCase.folder, 30);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().message, testCase.message);
    }
    // A joined thread can stay listed for a moment: the kernel wakes the joiner before it releases the
    // task. That holds for the warm-up run too, so the first count may include its last readers; a leak
    // shows as more threads than that, never fewer.
    EXPECT_TRUE(TestSupport::eventually([&] { return Testing::countEntries("/proc/self/task") <= threads; },
                                        "the reader threads to leave /proc/self/task"));
    // Closing a descriptor takes effect at once, so this count must be equal right away, unlike
    // the thread count.
    EXPECT_EQ(Testing::countEntries("/proc/self/fd"), descriptors);
    // Nor does a run that starts, with output on both streams.
    const auto output = ChildProcess::run("/bin/sh", {"-c", "echo out; echo err >&2"}, plainEnvironment, std::nullopt, 30);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->stdoutText, "out\n");
    // As above: the first count may still have held the warm-up's last readers.
    EXPECT_TRUE(TestSupport::eventually([&] { return Testing::countEntries("/proc/self/task") <= threads; },
                                        "the reader threads to leave /proc/self/task"));
    EXPECT_EQ(Testing::countEntries("/proc/self/fd"), descriptors);
}

TEST(ChildProcess, DoesNotPassOnTheParentsDescriptors)
{
    TemporaryFolder folder;
    const int open = ::open((folder / "held").c_str(), O_CREAT | O_WRONLY, 0600); // no close-on-exec
    ASSERT_GE(open, 0);
    // /proc/self refers to ls itself, so the listing shows what the child inherited. The file held
    // open here would appear as an extra number.
    const auto output = ChildProcess::run("/bin/ls", {"/proc/self/fd"}, plainEnvironment, std::nullopt, 30);
    ::close(open);
    ASSERT_TRUE(output);
    // 0, 1, 2 and the descriptor ls opens to list the folder.
    EXPECT_EQ(output->stdoutText, "0\n1\n2\n3\n");
}

TEST(ChildProcess, TimeOutKillsTheWholeGroup)
{
    TemporaryFolder folder;
    const std::string grouped = folder / "grouped.pid";
    // Both the background sleeper and the shell's own foreground sleep last far longer than the
    // 0.3 seconds allowed, so the run can end this soon only by killing them.
    const auto output = ChildProcess::run(
        "/bin/sh", {"-c", "sleep 60 & echo $! > " + grouped + "; printf before; sleep 60"}, plainEnvironment,
        std::nullopt, 0.3);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->timedOut);
    EXPECT_EQ(output->exitCode, std::nullopt);
    // Output written before the time-out is kept and returned.
    EXPECT_EQ(output->stdoutText, "before");
    const int groupedPid = std::stoi(Testing::readFile(grouped));
    for (int attempt = 0; attempt < 100 && !finished(groupedPid); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(finished(groupedPid));
}

TEST(ChildProcess, FailedWaitIsAnErrorNotExitCodeZero)
{
    // With SIGCHLD ignored the kernel reaps children itself, so waitpid fails with ECHILD.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGCHLD, &ignore, &previous);
    // The child starts after SIGCHLD is ignored, so its exit status is discarded by the kernel
    // however soon it ends.
    auto child = ChildProcess::start("/bin/true", {}, plainEnvironment, std::nullopt,
                                     [](ChildProcess::Stream, std::span<const std::uint8_t>) {});
    ASSERT_TRUE(child);
    // The result has two layers: the outer one tells whether the wait worked, the inner one
    // whether the process ended with an exit code. Mixing them up would turn a failed wait into a
    // process without a code.
    const auto exitCode = (*child)->waitForExit(1.0);
    ::sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_FALSE(exitCode) << "read as exit code " << (exitCode->has_value() ? std::to_string(**exitCode) : "none");
    EXPECT_NE(exitCode.error().message.find("No child processes"), std::string::npos) << exitCode.error().message;
}

TEST(ChildProcess, ASecondWaitIsAnErrorAndSignalsNothing)
{
    auto child = ChildProcess::start("/bin/sh", {"-c", "exit 3"}, plainEnvironment, std::nullopt,
                                     [](ChildProcess::Stream, std::span<const std::uint8_t>) {});
    ASSERT_TRUE(child);
    const auto first = (*child)->waitForExit(1.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 3);
    // The first wait has reaped the process, after which the system may give its id to another
    // one. The object still knows the old id and uses it in the message.
    const auto second = (*child)->waitForExit(1.0);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "process " + std::to_string((*child)->pid()) + " was already waited for");
}

TEST(ChildProcess, SignalsItsGroupOnlyUntilTheLeaderIsReaped)
{
    auto child = ChildProcess::start("/bin/sh", {"-c", "sleep 60"}, plainEnvironment, std::nullopt,
                                     [](ChildProcess::Stream, std::span<const std::uint8_t>) {});
    ASSERT_TRUE(child) << child.error().message;
    // The shell and its sleep are in one group, so a single signal reaches both, whether the shell
    // forks for the command or replaces itself with it.
    EXPECT_TRUE((*child)->signalGroup(SIGTERM));
    const auto exitCode = (*child)->waitForExit(1.0);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, std::nullopt) << "ended by the signal";
    EXPECT_FALSE((*child)->signalGroup(SIGKILL)) << "a reaped leader's id may belong to someone else";
}

} // namespace
} // namespace DesktopAgent
