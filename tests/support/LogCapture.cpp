/*
 * Swaps the process-wide log sinks for one that keeps a copy of each record under a mutex, and
 * puts the former sinks and level back on destruction. Captures that overlap must therefore end in
 * reverse order.
 */
#include "support/LogCapture.h"

namespace TestSupport {

using DesktopCore::Log;
using DesktopCore::LogRecord;

void CaptureLogSink::write(const LogRecord& record)
{
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> CaptureLogSink::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

std::string CaptureLogSink::text() const
{
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& record : records_) {
        text += record.message;
        text += '\n';
    }
    return text;
}

LogCapture::LogCapture(std::optional<DesktopCore::LogLevel> minimumLevel)
    : sink_(std::make_shared<CaptureLogSink>()), previousSinks_(Log::sinks()), previousLevel_(Log::minimumLevel())
{
    Log::setSinks({sink_});
    if (minimumLevel) Log::setMinimumLevel(*minimumLevel);
}

LogCapture::~LogCapture()
{
    // The level is restored even when the constructor left it alone, undoing changes made
    // meanwhile.
    Log::setSinks(std::move(previousSinks_));
    Log::setMinimumLevel(previousLevel_);
}

} // namespace TestSupport
