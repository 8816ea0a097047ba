/*
 * Checks a settings store kept in a JSON file by writing through one instance and looking at the
 * result through a second instance, the raw text, the file mode or the inode. The fixture supplies
 * the paths and the helpers for these direct looks at the disk. Besides the normal round trip, the
 * tests cover failed writes, values JSON cannot hold, damaged files, several threads writing at
 * once and the shared instance in the user's config folder.
 */
#include "DesktopCore/UserDefaults.h"

#include "DesktopCore/Log.h"

#include "support/TemporaryFolder.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace DesktopCore;
using TestSupport::LogCapture;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named but not created, so the store has to create it on its first write.
        folder_ = temporary_.path() / "velmora-mac";
        file_ = folder_ / "defaults.json";
    }

    // Creates the missing parent folders first, since SetUp leaves them out and opening the stream
    // would not make them.
    void writeRaw(const fs::path& path, const std::string& text) const
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readRaw(const fs::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), {}};
    }
    // Lists every name in the folder, so a leftover temporary file shows up whatever it is called.
    // The iterator throws if the folder does not exist yet.
    std::set<std::string> folderContents() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
        return names;
    }
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file with st_mode 0100600 gives 0600.
    static unsigned mode(const fs::path& path)
    {
        struct stat info{};
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Tells a replaced file from an untouched one: renaming a new file over the path changes the
    // inode, while writing in place keeps it.
    static ino_t inode(const fs::path& path)
    {
        struct stat info{};
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        return info.st_ino;
    }

    TestSupport::TemporaryFolder temporary_{"user-defaults"};
    fs::path folder_;
    fs::path file_;
};

} // namespace

TEST_F(UserDefaultsTest, ValuesSurviveIntoTheNextInstance)
{
    {
        // The inner scope ends this instance before the next one opens the file, so the values
        // below have to come from disk.
        UserDefaults defaults(file_);
        EXPECT_FALSE(fs::exists(file_)) << "reading alone writes nothing";
        ASSERT_TRUE(defaults.set("theme", "dark"));
        ASSERT_TRUE(defaults.set("sidebar.visible", true));
        ASSERT_TRUE(defaults.set("window.width", 1280.5));
        ASSERT_TRUE(defaults.set("launches", 42));
        ASSERT_TRUE(defaults.set("recent", JSONValue::array({"a", "b"})));
        ASSERT_TRUE(defaults.set("nested", JSONValue::object({{"x", nullptr}})));
        ASSERT_TRUE(defaults.set("removed", "soon"));
        ASSERT_TRUE(defaults.remove("removed"));
        // Removing a key that does not exist counts as success.
        ASSERT_TRUE(defaults.remove("never there"));
    }
    const UserDefaults defaults(file_);
    EXPECT_EQ(defaults.string("theme"), "dark");
    EXPECT_TRUE(defaults.boolean("sidebar.visible"));
    EXPECT_EQ(defaults.number("window.width"), 1280.5);
    EXPECT_EQ(defaults.value("launches"), JSONValue(42));
    EXPECT_EQ(defaults.value("recent"), JSONValue::array({"a", "b"}));
    EXPECT_EQ(defaults.value("nested"), JSONValue::object({{"x", nullptr}}));
    EXPECT_FALSE(defaults.value("removed").has_value());
    EXPECT_FALSE(defaults.value("removed"));

    // Typed reads answer only for their own kind.
    EXPECT_FALSE(defaults.string("launches"));
    EXPECT_FALSE(defaults.number("theme"));
    // A value of another kind gives the caller's fallback, just as a missing key does; without an
    // argument the fallback is false.
    EXPECT_TRUE(defaults.boolean("theme", true));
    EXPECT_FALSE(defaults.boolean("missing"));
    EXPECT_TRUE(defaults.boolean("missing", true));
}

TEST_F(UserDefaultsTest, WritesAreAtomicAndPrivate)
{
    UserDefaults defaults(file_);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(defaults.set("counter", i));
    EXPECT_EQ(folderContents(), std::set<std::string>{"defaults.json"}) << "no temporary file is left";
    EXPECT_EQ(mode(file_), 0600u);
    const auto stored = JSONValue::parse(readRaw(file_));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, JSONValue::object({{"counter", 19}}));

    // An unchanged value is not written again.
    const auto before = inode(file_);
    ASSERT_TRUE(defaults.set("counter", 19));
    EXPECT_EQ(inode(file_), before);
    ASSERT_TRUE(defaults.set("counter", 20));
    // The new file exists beside the old one until it takes its place, so the two cannot share an
    // inode number.
    EXPECT_NE(inode(file_), before);
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValueAndReportsThePath)
{
    // A file where the folder should be makes every write fail.
    writeRaw(folder_.parent_path() / "blocked", "x");
    // A path below a regular file cannot be created even by root, whereas taking away write
    // permission would not stop root.
    const auto blockedFile = folder_.parent_path() / "blocked" / "defaults.json";
    // Set up before the store so that it is listening when the failed write is logged.
    LogCapture capture;
    UserDefaults defaults(blockedFile);
    const auto written = defaults.set("theme", "dark");
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().message(), testing::HasSubstr("blocked"));
    // A failed save is reported but not rolled back: the value stays available in memory.
    EXPECT_EQ(defaults.string("theme"), "dark");
    EXPECT_THAT(capture.text(), testing::HasSubstr("could not save defaults.json"));
}

// One unwritable value must not turn the whole file into "null".
TEST_F(UserDefaultsTest, ValuesJSONCannotHoldAreRefused)
{
    UserDefaults defaults(file_);
    ASSERT_TRUE(defaults.set("kept", 1));
    // JSON has no form for NaN, and the byte 0xFF further down cannot occur in UTF-8. Unlike a
    // value whose save failed, a refused value is not kept in memory either.
    const auto refused = defaults.set("ratio", std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), testing::HasSubstr("\"ratio\" cannot be stored"));
    EXPECT_FALSE(defaults.set("name", std::string("\xFF")));
    EXPECT_FALSE(defaults.value("ratio").has_value());
    EXPECT_FALSE(defaults.value("name").has_value());
    // Reads from disk with a new instance to show that the refusals left the stored file intact.
    EXPECT_EQ(UserDefaults(file_).value("kept"), JSONValue(1));
}

// Whatever was in the way is kept, byte for byte, and never overwritten by a later bad file.
TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideAndDefaultsStartEmpty)
{
    // Covers broken syntax, valid JSON that is not an object, an empty file, and an object whose
    // text is not valid UTF-8.
    const std::vector<std::string> badContents = {"not json", "{\"a\":", "[1,2]", "\"text\"", "", "{\"a\":\"\xFF\"}"};
    for (std::size_t i = 0; i < badContents.size(); ++i) {
        SCOPED_TRACE(i);
        writeRaw(file_, badContents[i]);
        LogCapture capture;
        UserDefaults defaults(file_);
        EXPECT_FALSE(defaults.value("a").has_value());
        // The bad file is moved rather than copied, which leaves the path free for a new one.
        EXPECT_FALSE(fs::exists(file_));
        // Copies from earlier rounds stay in the folder, so the suffix counts up: round 0 gives
        // .corrupt, round 1 gives .corrupt.1, and round 5 gives .corrupt.5.
        const auto kept = i == 0 ? folder_ / "defaults.json.corrupt" : folder_ / ("defaults.json.corrupt." + std::to_string(i));
        EXPECT_EQ(readRaw(kept), badContents[i]);
        EXPECT_THAT(capture.text(), testing::HasSubstr(kept.filename().string()));
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].level, LogLevel::error);
    }
    EXPECT_EQ(readRaw(folder_ / "defaults.json.corrupt"), badContents[0]);

    UserDefaults defaults(file_);
    ASSERT_TRUE(defaults.set("fresh", true));
    EXPECT_TRUE(UserDefaults(file_).boolean("fresh"));
}

TEST_F(UserDefaultsTest, ConcurrentSettersLoseNothing)
{
    constexpr int threads = 8;
    constexpr int perThread = 40;
    {
        UserDefaults defaults(file_);
        std::vector<std::thread> setters;
        for (int t = 0; t < threads; ++t)
            setters.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    EXPECT_TRUE(defaults.set(fmt::format("t{}.k{}", t, i), i));
                    // Every thread also overwrites one common key, mixing contention on a single
                    // value with the 8 x 40 = 320 separate keys.
                    EXPECT_TRUE(defaults.set("shared", t));
                    EXPECT_TRUE(defaults.value("shared").has_value());
                }
            });
        // The threads use the store by reference, so they must finish before the scope destroys
        // it.
        for (auto& setter : setters) setter.join();
    }
    EXPECT_EQ(folderContents(), std::set<std::string>{"defaults.json"});
    const UserDefaults reread(file_);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(reread.value(fmt::format("t{}.k{}", t, i)), JSONValue(i));
    const auto shared = reread.value("shared");
    ASSERT_TRUE(shared && shared->doubleValue());
    // Which thread wrote last is not determined, so any number from 0 to 7 is correct.
    EXPECT_GE(*shared->doubleValue(), 0);
    EXPECT_LT(*shared->doubleValue(), threads);
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheConfigFolderAndAreShared)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    // Points the config folder at the temporary one, so the standard path becomes file_ and the
    // user's real settings are not touched.
    setenv("XDG_CONFIG_HOME", folder_.parent_path().c_str(), 1);

    const auto first = UserDefaults::standard("velmora-mac");
    const auto second = UserDefaults::standard("velmora-mac");
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ((*first)->file(), file_);
    // Nothing has been set yet, so the folder must have been created by standard itself, open to
    // its owner alone.
    EXPECT_EQ(mode(folder_), 0700u);

    // An unset variable is not the same as an empty one, so the earlier absence is restored with
    // unsetenv.
    if (previous)
        setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
