/*
 * Exercises the lookup and creation of per-user folders against a real file system. The fixture
 * moves HOME and the XDG variables into a temporary folder, so the functions under test read a
 * controlled environment and the user's own folders stay untouched. The tests then check which
 * base wins, the modes of new and existing folders, the error for a blocked path, and which old
 * entries a cleanup removes.
 */
#include "DesktopCore/AppFolders.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DesktopCore;
namespace fs = std::filesystem;

namespace {

// Points HOME and the XDG variables at a fresh temporary folder and restores them afterwards.
class AppFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = temporary_.path();
        fs::create_directories(root_ / "home");
        // All four variables are cleared, even where no test sets them, so that a value from the
        // user's session cannot change a result.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, since the pointer from getenv may not outlive
            // it. An empty optional means the variable was unset, which differs from set but
            // empty.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        setenv("HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a variable left changed would leak into
        // tests that run later.
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    static unsigned mode(const fs::path& path)
    {
        struct stat info{};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
        // sticky bits, so 0700 can be compared directly.
        return info.st_mode & 07777;
    }

    TestSupport::TemporaryFolder temporary_{"app-folders"};
    fs::path root_;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

using FolderFunction = std::function<std::expected<fs::path, PathError>(std::string_view)>;

struct BaseCase {
    const char* variable;
    const char* homeFallback;
    FolderFunction folder;
};

// One row per folder kind: the variable that names its base, the path below HOME used without it,
// and the function to call.
const std::vector<BaseCase> baseCases = {
    {"XDG_DATA_HOME", ".local/share", AppFolders::data},
    {"XDG_CONFIG_HOME", ".config", AppFolders::config},
};

} // namespace

TEST_F(AppFoldersTest, VariableWinsWhenAbsoluteAndHomeFallbackOtherwise)
{
    for (const auto& c : baseCases) {
        SCOPED_TRACE(c.variable);
        struct Setting {
            std::optional<std::string> value;
            fs::path expectedBase;
        };
        // An empty or relative value counts as unset. The last two rows resolve to the folder that
        // the second row created, so they also cover a repeated call.
        const std::vector<Setting> settings = {
            {(root_ / "xdg" / c.variable).string(), root_ / "xdg" / c.variable},
            {std::nullopt, root_ / "home" / c.homeFallback},
            {"", root_ / "home" / c.homeFallback},
            {"relative/path", root_ / "home" / c.homeFallback},
        };
        for (const auto& setting : settings) {
            SCOPED_TRACE(setting.value.value_or("(unset)"));
            if (setting.value)
                setenv(c.variable, setting.value->c_str(), 1);
            else
                unsetenv(c.variable);
            const auto folder = c.folder("velmora-mac");
            ASSERT_TRUE(folder) << folder.error().message();
            EXPECT_EQ(*folder, setting.expectedBase / "velmora-mac");
            EXPECT_TRUE(fs::is_directory(*folder));
            // Every folder made on the way is private, not just the last one.
            EXPECT_EQ(mode(*folder), 0700u);
            EXPECT_EQ(mode(folder->parent_path()), 0700u);
        }
    }
}

TEST_F(AppFoldersTest, ExistingFolderKeepsItsModeAndContents)
{
    const auto base = root_ / "data";
    fs::create_directories(base / "velmora-mac");
    // The mode is set explicitly because create_directories depends on the umask. 0755 differs
    // from the 0700 of a new folder, so an unwanted chmod would show.
    chmod((base / "velmora-mac").c_str(), 0755);
    std::ofstream(base / "velmora-mac" / "keep.txt") << "x";
    setenv("XDG_DATA_HOME", base.c_str(), 1);

    const auto folder = AppFolders::data("velmora-mac");
    ASSERT_TRUE(folder);
    EXPECT_EQ(mode(*folder), 0755u);
    EXPECT_TRUE(fs::exists(*folder / "keep.txt"));
}

TEST_F(AppFoldersTest, FileInTheWayIsAnErrorNamingThePath)
{
    const auto base = root_ / "config";
    fs::create_directories(base);
    std::ofstream(base / "velmora-mac") << "not a folder";
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);

    const auto folder = AppFolders::config("velmora-mac");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().errorNumber, ENOTDIR);
    // The path in the error is the blocking file itself, not its parent, so the message tells the
    // user what to move away.
    EXPECT_EQ(folder.error().path, base / "velmora-mac");
    EXPECT_EQ(folder.error().message(), (base / "velmora-mac").string() + ": Not a directory");
}

TEST_F(AppFoldersTest, HomeFallsBackToTheUserDatabase)
{
    EXPECT_EQ(AppFolders::home().value(), root_ / "home");

    unsetenv("HOME");
    // Asks the same database directly for the expected value. The entry may be missing, for
    // example for a bare user id in a container, and then there is nothing to compare with.
    const passwd* entry = getpwuid(getuid());
    if (!entry) GTEST_SKIP() << "this user has no entry in the user database";
    const auto home = AppFolders::home();
    ASSERT_TRUE(home) << home.error().message();
    EXPECT_EQ(*home, fs::path(entry->pw_dir));
}

// A per-user folder is shared by every running instance: only what an earlier run left (written over a day ago)
// goes, and only what the caller owns; a folder goes with what it holds.
TEST_F(AppFoldersTest, LeftoversAreTheOwnEntriesWrittenOverADayAgo)
{
    const auto folder = root_ / "shared";
    fs::create_directories(folder / "m-old");
    std::ofstream(folder / "m-old" / "picture.png") << "old";
    fs::create_directories(folder / "m-new");
    std::ofstream(folder / "notes.txt") << "not ours";
    const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // The time is set after picture.png is written, because adding a file renews the folder's own
    // time. The picture stays new, so it is the age of the top entry that counts, not that of its
    // contents.
    fs::last_write_time(folder / "m-old", twoDaysAgo);
    fs::last_write_time(folder / "notes.txt", twoDaysAgo);

    AppFolders::removeLeftovers(folder, [](const fs::directory_entry& entry) {
        return entry.path().filename().string().starts_with("m-");
    });
    EXPECT_FALSE(fs::exists(folder / "m-old")) << "an earlier run's folder goes with its files";
    EXPECT_TRUE(fs::exists(folder / "m-new")) << "what another instance wrote just now stays";
    EXPECT_TRUE(fs::exists(folder / "notes.txt")) << "what the caller does not own stays, however old";

    // A folder that does not exist must be tolerated; an exception here would fail the test.
    AppFolders::removeLeftovers(root_ / "missing", [](const fs::directory_entry&) { return true; });
}
