/*
 * Runs real child processes through OfficeProcess and checks what comes back: the status, the
 * joined output with its size cap, and how a time-out or a cancellation ends the child. A program
 * that cannot start gives an error, whereas a killed child still gives a result. The other tests
 * cover the message for a failed conversion, the folders a program gets read access to, and the
 * making and removal of a run's own folder. The stream test looks into /proc, so it needs a system
 * that has it.
 */
#include "ToolsOffice/OfficeProcess.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace ToolsOffice;
namespace fs = std::filesystem;

namespace {

// The shell finds head and tr through this PATH; the programs under test are themselves given by
// absolute path.
const DesktopAgent::ProcessEnvironment plainEnvironment{{"PATH", "/usr/bin:/bin"}};

} // namespace

TEST(OfficeProcessTests, OutputIsCappedAndTheRunEndsNormally)
{
    // Five million bytes on standard error: the first 4,194,304 are kept, the child still ends well.
    auto result = OfficeProcess::run("/bin/sh", {"-c", "head -c 5000000 /dev/zero | tr '\\0' x >&2; echo klaar"},
                                     plainEnvironment, "/", 60);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 0);
    EXPECT_FALSE(result->timedOut);
    // Of the five million bytes, 5,000,000 − 4,194,304 = 805,696 are read and dropped. If reading
    // stopped at the cap, the pipe would fill up and the child would hang on its write until the
    // time-out.
    EXPECT_EQ(result->output.size(), OfficeProcess::outputCap);
    // The word "klaar" is written after the cap has been reached, so it must be absent here.
    EXPECT_EQ(result->output.find_first_not_of('x'), std::string::npos);
}

// Standard output and standard error are one pipe, so a message written to both in turns reads
// back in the order it was written.
TEST(OfficeProcessTests, BothStreamsArriveInTheOrderWritten)
{
    // The -ef test compares what descriptors 1 and 2 refer to. It prints "one" only if both are
    // the same pipe, which rules out two pipes that happened to be read in the right order.
    auto result = OfficeProcess::run(
        "/bin/sh",
        {"-c", "for i in 1 2 3 4 5 6; do printf \"out$i \"; printf \"err$i \" >&2; done;"
               " if [ /proc/self/fd/1 -ef /proc/self/fd/2 ]; then printf one; else printf two; fi"},
        plainEnvironment, "/", 60);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(result->output, "out1 err1 out2 err2 out3 err3 out4 err4 out5 err5 out6 err6 one");
}

TEST(OfficeProcessTests, TimeOutAndCancellationKillTheChild)
{
    auto late = OfficeProcess::run("/bin/sleep", {"30"}, plainEnvironment, "/", 0.2);
    ASSERT_TRUE(late) << late.error().message;
    EXPECT_TRUE(late->timedOut);
    // After a kill the status holds the signal number, so timedOut is what separates this run from
    // the cancelled one below.
    EXPECT_EQ(late->status, SIGKILL);

    // A cancelled caller kills the child at once, long before its time-out, and that is no time-out.
    DesktopCore::CancellationToken token;
    // The token is cancelled before the run begins, and the caller still gets a result with a
    // status, not an error.
    token.cancel();
    auto cancelled = OfficeProcess::run("/bin/sleep", {"30"}, plainEnvironment, "/", 60, token);
    ASSERT_TRUE(cancelled) << cancelled.error().message;
    EXPECT_FALSE(cancelled->timedOut);
    EXPECT_EQ(cancelled->status, SIGKILL);

    EXPECT_FALSE(OfficeProcess::run("/bestaat/niet", {}, plainEnvironment, "/", 5));
}

TEST(OfficeProcessTests, ConversionFailuresGetTheirMessages)
{
    const std::string cannotOpen = "LibreOffice kan dit bestand niet openen: het is beschadigd of geen geldig Office-bestand. Dat gebeurt "
                                   "vaak als een script de XML in het bestand herschreef. Repareer het niet: maak het opnieuw vanuit de bron "
                                   "of het sjabloon.";
    // Fontconfig warnings and blank lines are dropped first. If nothing is left, the time-out flag
    // picks between the two fixed texts. The load error is recognised in any letter case, and
    // other output is returned with its own spaces, cut to 500 characters. The last case shows
    // that remaining output goes before the time-out message.
    const struct {
        std::string output;
        bool timedOut;
        std::string message;
    } cases[] = {
        {"Fontconfig warning: iets\n  \n", true, "LibreOffice reageerde niet binnen 120 seconden."},
        // Lines of no-break or ideographic spaces are blank too.
        {"\u00A0\u00A0\n\u3000\n", false, "LibreOffice kon het document niet omzetten."},
        {"", false, "LibreOffice kon het document niet omzetten."},
        {"Fontconfig warning: x\nError: source file COULD NOT BE LOADED\n", false, cannotOpen},
        {"  eerste\nFontconfig warning: x\ntweede  \n", false, "  eerste\ntweede  "},
        {std::string(600, 'a'), true, std::string(500, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(OfficeProcess::conversionFailureMessage(c.output, c.timedOut), c.message) << c.output;
}

TEST(OfficeProcessTests, ReadRootsAreTheWholeInstallation)
{
    // Two levels above the program, so an interpreter in ".../python/bin" can read ".../python/lib".
    TestSupport::TemporaryFolder temporary{"office-read-roots"};
    // Resolved first, because a temporary folder reached through a symbolic link would otherwise
    // differ as text from a resolved root.
    const std::string root = fs::canonical(temporary.path()).string();
    fs::create_directories(root + "/runtime/python/bin");
    std::ofstream(root + "/runtime/python/bin/python3") << "";
    EXPECT_EQ(OfficeSandbox::readRoots(root + "/runtime/python/bin/python3"), (std::vector<std::string>{root + "/runtime/python"}));
    // Two levels above this program is Contents, yet the expected root is the whole .app folder,
    // one level higher.
    fs::create_directories(root + "/LibreOffice.app/Contents/MacOS");
    std::ofstream(root + "/LibreOffice.app/Contents/MacOS/soffice") << "";
    EXPECT_EQ(OfficeSandbox::readRoots(root + "/LibreOffice.app/Contents/MacOS/soffice"),
              (std::vector<std::string>{root + "/LibreOffice.app"}));
    // A folder of one component, or the home folder itself, is too broad to grant.
    EXPECT_EQ(OfficeSandbox::readRoots("/usr/bin/soffice-die-er-niet-is"), std::vector<std::string>{});
    const std::string home = OfficeProcess::canonicalPath(DesktopAgent::ProtectedPaths::homeDirectory());
    EXPECT_EQ(OfficeSandbox::readRoots(home + "/bin/soffice"), std::vector<std::string>{});
}

TEST(OfficeProcessTests, RunFoldersAreFreshAndRemoved)
{
    auto folder = OfficeProcess::makeRunFolder();
    ASSERT_TRUE(folder) << folder.error().message;
    // Resolving the path again changes nothing, so it can be compared as text with other resolved
    // paths.
    EXPECT_EQ(*folder, OfficeProcess::canonicalPath(*folder));
    EXPECT_TRUE(fs::path(*folder).filename().string().starts_with("velmora-office-"));
    EXPECT_EQ(fs::path(*folder).filename().string().size(), std::string("velmora-office-").size() + 36);
    // With a file inside, the folder can only be removed together with its contents.
    std::ofstream(*folder + "/profiel") << "x";
    OfficeProcess::removeRunFolder(*folder);
    EXPECT_FALSE(fs::exists(*folder));
}
