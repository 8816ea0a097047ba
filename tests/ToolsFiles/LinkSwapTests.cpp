// The file tools while something else swaps a folder inside the work folder for a link to a
// folder outside, atomically and over and over: nothing outside may be named, read or changed.
#include "ToolsFiles/FileChangeJournal.h"
#include "ToolsFiles/FileTools.h"
#include "ToolsFiles/FreedesktopTrash.h"
#include "ToolsFiles/MovePlan.h"
#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "support/TemporaryFolder.h"

#include "PanellessHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ToolsFiles;
using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// Every race runs until at least this many swaps were made and one round found the folder.
constexpr int swapsPerRace = 4000;
// Bounds a race on a machine too busy to make the swaps.
constexpr auto raceLimit = std::chrono::seconds(8);

std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below the folder with its contents, links not followed.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? contents(entry.path().string()) : "<folder>";
    return files;
}

// Exchanges `folder` (a real folder) with a link to `outside` in a loop on its own thread, each
// state held for a random few microseconds so that both last long enough to be found; the
// destructor stops it with the real folder back in place.
class FolderSwapper {
public:
    struct Race {
        int swaps = 0;
        int rounds = 0;
        // Rounds that found the real folder and did their work in it.
        int landed = 0;
    };

    FolderSwapper(std::string folder, const std::string& outside) : folder_(std::move(folder)), link_(folder_ + ".swap")
    {
        std::filesystem::create_directory_symlink(outside, link_);
        thread_ = std::thread([this] {
            std::mt19937 random(static_cast<unsigned>(::getpid()));
            while (!stop_.load()) {
                if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 40);
                while (std::chrono::steady_clock::now() < until && !stop_.load()) {
                }
            }
        });
    }
    ~FolderSwapper()
    {
        stop_ = true;
        thread_.join();
        if (swaps_.load() % 2 == 1) ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
        std::filesystem::remove(link_);
    }
    int swaps() const { return swaps_.load(); }

    // Runs `round` (true when it landed) until enough swaps were made and a round landed.
    Race race(const std::function<bool()>& round) const
    {
        Race result;
        const auto deadline = std::chrono::steady_clock::now() + raceLimit;
        while ((swaps() < swapsPerRace || result.landed == 0) && std::chrono::steady_clock::now() < deadline) {
            if (round()) ++result.landed;
            ++result.rounds;
        }
        result.swaps = swaps();
        return result;
    }

private:
    std::string folder_;
    std::string link_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

// The race made its swaps, and the tool did its work in the real folder at least once.
void expectRaced(const FolderSwapper::Race& race, const std::string& what)
{
    EXPECT_GE(race.swaps, swapsPerRace) << what;
    EXPECT_GT(race.landed, 0) << what;
}

class LinkSwapTest : public ::testing::Test {
protected:
    TestSupport::TemporaryFolder temporary;
    std::string work = temporary.folder("work");
    std::string outside = temporary.folder("outside");
    std::string home = temporary.folder("data");
    std::shared_ptr<ToolContext> context = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"},
        .workspace = std::make_shared<const Workspace>(work),
        .host = std::make_shared<TestSupport::PanellessHost>()});
    DesktopCore::CancellationToken token;
    std::optional<std::string> savedDataHome;

    void SetUp() override
    {
        if (const char* data = std::getenv("XDG_DATA_HOME")) savedDataHome = data;
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        std::filesystem::create_directory(work + "/sub");
        std::ofstream(work + "/sub/inside-name.txt") << "inside content\n";
        std::ofstream(outside + "/outside-name.txt") << "outside content\n";
    }
    void TearDown() override
    {
        if (savedDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    ToolOutput call(std::string_view name, const JSONValue& arguments)
    {
        for (const auto& tool : FileTools::tools(true, false, false))
            if (tool->name() == name) {
                auto result = tool->call(arguments, *context, token);
                if (!result) return ToolOutput::text("thrown: " + result.error().description(), true);
                return *result;
            }
        return ToolOutput::text("no tool", true);
    }
    static std::string text(const ToolOutput& output) { return *output.content.stringValue(); }
};

TEST_F(LinkSwapTest, ListingAndSearchingNeverShowWhatIsOutside)
{
    struct Case {
        std::string tool;
        JSONValue arguments;
    };
    const std::vector<Case> cases{
        {"ls", JSONValue::object({{"path", "/sub"}})},
        {"glob", JSONValue::object({{"pattern", "**/*.txt"}})},
        {"grep", JSONValue::object({{"pattern", "content"}})},
        {"grep", JSONValue::object({{"pattern", "content"}, {"path", "/sub"}})},
    };
    for (const auto& c : cases) {
        const auto before = snapshot(outside);
        std::string leaked;
        {
            const FolderSwapper swapper(work + "/sub", outside);
            expectRaced(swapper.race([&] {
                const std::string answer = text(call(c.tool, c.arguments));
                if (leaked.empty() && answer.find("outside") != std::string::npos) leaked = answer;
                return answer.find("inside") != std::string::npos;
            }),
                        c.tool);
        }
        EXPECT_EQ(leaked, "") << c.tool << " " << c.arguments.jsonString();
        EXPECT_EQ(snapshot(outside), before);
    }
}

TEST_F(LinkSwapTest, TheJournalNeverCapturesAFileOutside)
{
    const auto policy = RootPolicy::make(work);
    ASSERT_TRUE(policy);
    std::ofstream(outside + "/inside-name.txt") << "outside content\n";
    std::string leaked;
    const FolderSwapper swapper(work + "/sub", outside);
    expectRaced(swapper.race([&] {
        const auto captured = FileChangeJournal::captureText(work + "/sub/inside-name.txt", *policy);
        if (captured.text && captured.text->find("outside") != std::string::npos) leaked = *captured.text;
        return captured.text == "inside content\n";
    }),
                "capture");
    EXPECT_EQ(leaked, "");
}

TEST_F(LinkSwapTest, TrashMovesOnlyWhatTheCheckedFolderHolds)
{
    // The same name waits outside; the folder the check saw is the only one the rename may use.
    std::ofstream(outside + "/victim.txt") << "outside content\n";
    const auto before = snapshot(outside);
    const int real = ::open((work + "/sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    const std::string trashed = home + "/Trash/files/victim.txt";
    std::string leaked;
    {
        const FolderSwapper swapper(work + "/sub", outside);
        expectRaced(swapper.race([&] {
            const int made = ::openat(real, "victim.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (made < 0 || ::write(made, "inside content\n", 15) != 15) ADD_FAILURE() << "the victim was not made";
            if (made >= 0) ::close(made);
            const auto output = call("trash_file", JSONValue::object({{"path", "/sub/victim.txt"}}));
            if (output.isError) return false;
            if (const std::string text = contents(trashed); leaked.empty() && text != "inside content\n") leaked = text;
            std::filesystem::remove(trashed);
            std::filesystem::remove(home + "/Trash/info/victim.txt.trashinfo");
            return true;
        }),
                    "trash_file");
    }
    ::close(real);
    EXPECT_EQ(leaked, "");
    EXPECT_EQ(snapshot(outside), before);
}

TEST_F(LinkSwapTest, MovesNeverLinkOrRemoveOutside)
{
    // Both ends race: the source folder and the target folder are each swapped for a link to a
    // folder outside that holds the same names.
    std::filesystem::create_directory(work + "/to");
    const std::string outsideTo = temporary.folder("outside-to");
    std::ofstream(outside + "/moved.txt") << "outside content\n";
    const auto before = snapshot(outside);
    const auto beforeTo = snapshot(outsideTo);
    const int from = ::open((work + "/sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int to = ::open((work + "/to").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    std::string pulledIn;
    {
        const FolderSwapper sources(work + "/sub", outside);
        const FolderSwapper targets(work + "/to", outsideTo);
        expectRaced(sources.race([&] {
            const int made = ::openat(from, "moved.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (made < 0) ADD_FAILURE() << "the source was not made";
            if (made >= 0) ::close(made);
            bool moved = false;
            if (auto plan = MoveFilesTool::makePlan(Workspace(work), {{"/sub/moved.txt", "/to/moved.txt"}})) {
                const auto executed = MoveFilesTool::execute(*plan, *context, DesktopCommand{}, token);
                moved = executed.results.front().status == MoveFilesTool::Result::Status::moved;
            }
            // Whatever reached the target came from the source folder inside.
            struct stat info {};
            if (::fstatat(to, "moved.txt", &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (pulledIn.empty() && info.st_size != 0) pulledIn = "the outside file was linked into the work folder";
                ::unlinkat(to, "moved.txt", 0);
            }
            return moved;
        }),
                    "move_files");
    }
    ::close(from);
    ::close(to);
    EXPECT_EQ(pulledIn, "");
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_EQ(snapshot(outsideTo), beforeTo);
}

// A volume's trash sits at the top of the item's mount, where anyone may have put a link. The
// shared-memory file system stands in for another drive; the home trash stays on the first.
TEST(VolumeTrash, RefusesATrashFolderThatIsALink)
{
    struct stat shm {};
    struct stat tmp {};
    TestSupport::TemporaryFolder temporary;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(temporary.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    const std::string volumeTrash = "/dev/shm/.Trash-" + std::to_string(::getuid());
    struct stat existing {};
    if (::lstat(volumeTrash.c_str(), &existing) == 0) GTEST_SKIP() << volumeTrash << " exists already; it is left alone";

    struct Case {
        std::string linked; // below the volume's trash; empty for the trash folder itself
        bool refused;
    };
    const std::vector<Case> cases{{"", false}, {".", true}, {"files", true}, {"info", true}};
    for (const auto& c : cases) {
        // On the same drive, so a rename through a link would succeed.
        const std::string elsewhere = "/dev/shm/korvane-elsewhere-" + std::to_string(::getpid());
        std::filesystem::create_directory(elsewhere);
        const std::string item = "/dev/shm/korvane-item-" + std::to_string(::getpid()) + ".txt";
        std::ofstream(item) << "item";
        if (c.linked == ".") {
            std::filesystem::create_directory_symlink(elsewhere, volumeTrash);
        } else if (!c.linked.empty()) {
            std::filesystem::create_directory(volumeTrash);
            std::filesystem::create_directory_symlink(elsewhere, volumeTrash + "/" + c.linked);
        }
        const FreedesktopTrash trash(temporary / "home-trash");
        const auto moved = trash.trash(item, 0);
        EXPECT_EQ(!moved, c.refused) << c.linked << (moved ? "" : ": " + moved.error().message);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << c.linked;
        if (moved) {
            EXPECT_EQ(*moved, volumeTrash + "/files/" + std::filesystem::path(item).filename().string());
            EXPECT_EQ(contents(*moved), "item");
            const auto record = contents(volumeTrash + "/info/" + std::filesystem::path(item).filename().string() + ".trashinfo");
            EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + item.substr(std::string("/dev/shm/").size()) + "\n")) << record;
        } else {
            EXPECT_EQ(contents(item), "item");
        }
        std::filesystem::remove(item);
        std::filesystem::remove_all(volumeTrash);
        std::filesystem::remove_all(elsewhere);
    }
}

} // namespace
