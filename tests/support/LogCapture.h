#pragma once

#include "DesktopCore/Log.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// Keeps records in memory.
class CaptureLogSink final : public DesktopCore::LogSink {
public:
    void write(const DesktopCore::LogRecord& record) override;
    std::vector<DesktopCore::LogRecord> records() const;
    // Every message joined by newlines, for searching.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::vector<DesktopCore::LogRecord> records_;
};

// Replaces the process-wide sinks with one capturing sink (and optionally the minimum level) for
// its lifetime.
class LogCapture {
public:
    explicit LogCapture(std::optional<DesktopCore::LogLevel> minimumLevel = DesktopCore::LogLevel::debug);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::shared_ptr<CaptureLogSink>& sink() const { return sink_; }
    std::vector<DesktopCore::LogRecord> records() const { return sink_->records(); }
    std::string text() const { return sink_->text(); }

private:
    std::shared_ptr<CaptureLogSink> sink_;
    std::vector<std::shared_ptr<DesktopCore::LogSink>> previousSinks_;
    DesktopCore::LogLevel previousLevel_;
};

} // namespace TestSupport
