#include "DesktopCore/Log.h"

#include "support/TemporaryFolder.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace DesktopCore;
using TestSupport::LogCapture;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const fs::path& file)
{
    std::ifstream stream(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

using TestSupport::TemporaryFolder;

// Counts how often it is formatted, to show disabled levels never format their arguments.
struct Expensive {
    static inline std::atomic<int> formatted = 0;
};

} // namespace

template <>
struct fmt::formatter<Expensive> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const Expensive&, Context& context) const
    {
        ++Expensive::formatted;
        return fmt::formatter<std::string_view>::format("expensive", context);
    }
};

TEST(LogScrubber, MasksSecretsAndLeavesTheRest)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
    const std::vector<Case> cases = {
        {"Authorization: Bearer abc.def-123", "Authorization: Bearer <redacted>"},
        {"Authorization=Basic dXNlcjpwYXNz", "Authorization=Basic <redacted>"},
        {"retrying with bearer   " + jwt, "retrying with bearer   <redacted>"},
        {"password=hunter2 user=bob", "password=<redacted> user=bob"},
        {R"({"password":"hun\"ter2","name":"x"})", R"({"password":"<redacted>","name":"x"})"},
        {"passphrase = 'correct horse'", "passphrase = '<redacted>'"},
        {"GET /v1?page=2&access_token=abc123&x=2", "GET /v1?page=2&access_token=<redacted>&x=2"},
        {"client_secret: s3cr3t, retrying", "client_secret: <redacted>, retrying"},
        {"X-Api-Key: 12345", "X-Api-Key: <redacted>"},
        {"Cookie: session=abc; theme=dark", "Cookie: <redacted>; theme=dark"},
        {"id token " + jwt + " expired", "id token <redacted> expired"},
        {"using key sk-proj-abcdefghijklmnopqrstuvwx now", "using key <redacted> now"},
        {"url?key=AIzaSyA-1234567890abcdefghijklmnopqrst", "url?key=<redacted>"},
        {"cloning https://bob:hunter2@example.com/repo.git", "cloning https://bob:<redacted>@example.com/repo.git"},
        {"proxy http://proxy:8080/ and mail to a@b.c", "proxy http://proxy:8080/ and mail to a@b.c"},
        // Near misses that must stay readable.
        {"max_tokens=4096 token_count=12", "max_tokens=4096 token_count=12"},
        {"token refreshed; password is wrong", "token refreshed; password is wrong"},
        {"task-1234567890abcdefghijkl done", "task-1234567890abcdefghijkl done"},
        {"version eyJ1.2 and a bearer", "version eyJ1.2 and a bearer"},
        {"password=", "password="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Log::scrubbed(c.input), c.expected);
        EXPECT_EQ(Log::scrubbed(c.expected), c.expected) << "scrubbing twice changes nothing";
    }
}

TEST(Log, PrivateArgumentsNeverPrintTheirValue)
{
    LogCapture capture;
    Logger("DesktopCore", "Tests").notice("user {} padded [{:>12}]", Private(std::string("alice")), Private(42));

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "user <private> padded [   <private>]");
    EXPECT_EQ(records[0].subsystem, "DesktopCore");
    EXPECT_EQ(records[0].category, "Tests");
    EXPECT_EQ(records[0].level, LogLevel::notice);
}

TEST(Log, MinimumLevelFiltersWithoutFormatting)
{
    LogCapture capture(LogLevel::notice);
    const Logger log("DesktopCore", "Tests");
    Expensive::formatted = 0;
    log.debug("{}", Expensive{});
    log.info("{}", Expensive{});
    log.notice("{}", Expensive{});
    log.error("{}", Expensive{});
    log.fault("{}", Expensive{});
    EXPECT_EQ(Expensive::formatted, 3);
    std::vector<LogLevel> levels;
    for (const auto& record : capture.records()) levels.push_back(record.level);
    EXPECT_EQ(levels, (std::vector{LogLevel::notice, LogLevel::error, LogLevel::fault}));
}

TEST(Log, LevelNamesParseInAnyCase)
{
    struct Case {
        const char* name;
        std::optional<LogLevel> level;
    };
    const std::vector<Case> cases = {{"debug", LogLevel::debug}, {"INFO", LogLevel::info},   {"Notice", LogLevel::notice},
                                     {"error", LogLevel::error}, {"fault", LogLevel::fault}, {"warning", std::nullopt},
                                     {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parseLogLevel(c.name), c.level) << c.name;
}

// The level is read once from the environment, so this runs in a fresh child process.
TEST(LogDeathTest, EnvironmentSetsTheMinimumLevel)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KORVANE_LOG_LEVEL", "ERROR", 1);
    EXPECT_EXIT(std::_Exit(Log::minimumLevel() == LogLevel::error ? 0 : 1), testing::ExitedWithCode(0), "");
    setenv("KORVANE_LOG_LEVEL", "chatty", 1);
    EXPECT_EXIT(std::_Exit(Log::minimumLevel() == LogLevel::info ? 0 : 1), testing::ExitedWithCode(0), "");
    unsetenv("KORVANE_LOG_LEVEL");
}

TEST(Log, EachRecordIsOneLineWithTimeLevelSubsystemAndCategory)
{
    LogCapture capture;
    Logger("Sub", "Cat").error("first\nsecond\r\n\x1b[31mred\x7f\ttab \xFF");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "first\\nsecond\\r\\n\\x1b[31mred\\x7f\ttab \xEF\xBF\xBD");
    const auto line = records[0].line();
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} error \[Sub:Cat\] first\\n[^\n]*\n)")))
        << line;
}

TEST(Log, FileSinkAppendsPrivatelyAndRotates)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "test.log";
    auto sink = FileLogSink::open(file, 400);
    ASSERT_TRUE(sink) << sink.error().message();
    LogCapture capture;
    Log::setSinks({*sink});
    const Logger log("Sub", "Cat");
    for (int i = 0; i < 12; ++i) log.info("record {:02}", i);

    struct stat info{};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto current = linesOf(file);
    auto rotated = file;
    rotated += ".1";
    const auto previous = linesOf(rotated);
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(previous.empty());
    EXPECT_LE(fs::file_size(file), 400u);
    EXPECT_THAT(current.back(), testing::EndsWith("[Sub:Cat] record 11"));
    // The rotated file ends right where the current one starts.
    const auto last = std::stoi(previous.back().substr(previous.back().size() - 2));
    const auto first = std::stoi(current.front().substr(current.front().size() - 2));
    EXPECT_EQ(first, last + 1);
}

TEST(Log, ConcurrentWritersProduceWholeLines)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "threads.log";
    auto sink = FileLogSink::open(file);
    ASSERT_TRUE(sink);
    LogCapture capture;
    Log::setSinks({*sink, capture.sink()});
    constexpr int threads = 8;
    constexpr int perThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            const Logger log("Sub", fmt::format("T{}", t));
            for (int i = 0; i < perThread; ++i) log.info("{} {} password={}", t, i, "hunter2");
        });
    for (auto& writer : writers) writer.join();

    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    const std::regex whole(R"(.* info \[Sub:T(\d)\] \1 \d+ password=<redacted>)");
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(capture.records().size(), lines.size());
}

TEST(Log, FileSinkLivesInTheDataFolder)
{
    TemporaryFolder folder;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    {
        LogCapture capture;
        const auto path = Log::addFileSink("velmora-mac");
        ASSERT_TRUE(path) << path.error().message();
        EXPECT_EQ(*path, folder.path() / "velmora-mac" / "logs" / "korvane.log");
        Logger("Sub", "Cat").notice("to the file");
        EXPECT_EQ(Log::sinks().size(), 2u);
        EXPECT_THAT(linesOf(*path), testing::ElementsAre(testing::EndsWith("notice [Sub:Cat] to the file")));
    }
    if (previous)
        setenv("XDG_DATA_HOME", previous->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(Log, CaptureRestoresTheSinksAndLevel)
{
    const auto sinks = Log::sinks();
    const auto level = Log::minimumLevel();
    {
        LogCapture capture(LogLevel::fault);
        EXPECT_EQ(Log::sinks().size(), 1u);
        EXPECT_EQ(Log::minimumLevel(), LogLevel::fault);
    }
    EXPECT_EQ(Log::sinks(), sinks);
    EXPECT_EQ(Log::minimumLevel(), level);
}
