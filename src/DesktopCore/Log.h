// The application's log: its levels, records, sinks and loggers.

#pragma once

#include "DesktopCore/AppFolders.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopCore {

enum class LogLevel : std::uint8_t { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);
// "debug", "info", "notice", "error" or "fault", in any case.
std::optional<LogLevel> parseLogLevel(std::string_view name);

struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level = LogLevel::info;
    std::string subsystem;
    std::string category;
    // Already scrubbed of secrets and of line breaks and other control characters.
    std::string message;

    // "2024-05-01 14:34:56.789 +0200 notice [subsystem:category] message\n", in local time.
    std::string line() const;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called from any thread; a sink serialises its own output.
    virtual void write(const LogRecord& record) = 0;
};

// One line per record on standard error.
class StderrLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;

private:
    std::mutex mutex_;
};

// Appends one line per record to a file (mode 0600). When the file would grow past maxBytes it is
// renamed to "<file>.1", replacing the previous one, and a new file is started.
class FileLogSink final : public LogSink {
public:
    static constexpr std::uint64_t defaultMaxBytes = 8 * 1024 * 1024;

    static std::expected<std::shared_ptr<FileLogSink>, PathError> open(std::filesystem::path file,
                                                                           std::uint64_t maxBytes = defaultMaxBytes);
    ~FileLogSink() override;
    void write(const LogRecord& record) override;
    const std::filesystem::path& file() const { return file_; }

private:
    FileLogSink(std::filesystem::path file, int descriptor, std::uint64_t size, std::uint64_t maxBytes);

    std::mutex mutex_;
    std::filesystem::path file_;
    int descriptor_;
    std::uint64_t size_;
    std::uint64_t maxBytes_;
};

// Process-wide logging configuration. Defaults: standard error only; minimum level from the
// KORVANE_LOG_LEVEL environment variable when it names a level, else info.
class Log {
public:
    static LogLevel minimumLevel();
    static void setMinimumLevel(LogLevel level);
    static bool isEnabled(LogLevel level) { return level >= minimumLevel(); }

    static std::vector<std::shared_ptr<LogSink>> sinks();
    static void setSinks(std::vector<std::shared_ptr<LogSink>> sinks);
    static void addSink(std::shared_ptr<LogSink> sink);
    // Adds a file sink writing "<data folder>/logs/korvane.log" and returns that path.
    static std::expected<std::filesystem::path, PathError> addFileSink(std::string_view dataFolderName);

    // Scrubs and escapes the message, then hands one record to every sink. Prefer Logger.
    static void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message);

    // The message with secrets masked as "<redacted>": bearer credentials, values of keys such as
    // password, secret, token, api_key or authorization (key=value, key: value, "key": "value"),
    // passwords in addresses, JWT-shaped strings and common API key shapes. A safety net: Private
    // is the rule.
    static std::string scrubbed(std::string_view message);
};

// Writes records under a subsystem and category, with fmt formatting:
//   Logger log("DesktopCore", "UserDefaults");
//   log.error("could not write {}: {}", Private(path), reason);
class Logger {
public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category))
    {
    }

    template <typename... Args>
    void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const
    {
        if (!Log::isEnabled(level)) return;
        Log::write(level, subsystem_, category_, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const
    {
        log(LogLevel::debug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const
    {
        log(LogLevel::info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void notice(fmt::format_string<Args...> format, Args&&... args) const
    {
        log(LogLevel::notice, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const
    {
        log(LogLevel::error, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void fault(fmt::format_string<Args...> format, Args&&... args) const
    {
        log(LogLevel::fault, format, std::forward<Args>(args)...);
    }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

// Marks a log argument as personal data (a path, an address, a prompt): it prints "<private>".
struct Private {
    template <typename T>
    explicit Private(const T&)
    {
    }
};

} // namespace DesktopCore

template <>
struct fmt::formatter<DesktopCore::Private> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const DesktopCore::Private&, Context& context) const
    {
        return fmt::formatter<std::string_view>::format("<private>", context);
    }
};

template <>
struct fmt::formatter<DesktopCore::LogLevel> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(DesktopCore::LogLevel level, Context& context) const
    {
        return fmt::formatter<std::string_view>::format(DesktopCore::logLevelName(level), context);
    }
};
