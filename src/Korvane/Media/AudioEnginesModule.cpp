// The audio engines module's entry point, the one symbol the program looks up in it, and its log.

#include "Korvane/Media/AudioEngines.h"
#include "Korvane/Media/EspeakSpeechSynthesizer.h"
#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"
#include "Korvane/Media/GstRtcPeer.h"
#include "Korvane/Media/QtRelaySocket.h"

#include <atomic>

namespace {

// The program's log, set once when the program opens the module.
std::atomic<DesktopCore::LogLevel (*)()> programMinimumLevel = nullptr;
std::atomic<decltype(Korvane::AudioEngines::Log::write)> programWrite = nullptr;

class GStreamerEngines final : public Korvane::AudioEngines {
public:
    void useLog(Log log) const override
    {
        programMinimumLevel.store(log.minimumLevel);
        programWrite.store(log.write);
    }
    std::unique_ptr<Korvane::AudioCapture> capture() const override { return std::make_unique<Korvane::GstAudioCapture>(); }
    std::unique_ptr<Korvane::AudioPlayback> playback() const override
    {
        return std::make_unique<Korvane::GstAudioPlayback>();
    }
    std::unique_ptr<Korvane::SpeechSynthesizer> synthesizer(Korvane::AudioPlaybackFactory playback) const override
    {
        return std::make_unique<Korvane::EspeakSpeechSynthesizer>(std::move(playback));
    }
    std::unique_ptr<Korvane::RtcPeer> rtcPeer(Korvane::RtcPeer::Callbacks callbacks) const override
    {
        return Korvane::GstRtcPeer::create(std::move(callbacks), {});
    }
    std::unique_ptr<Korvane::RelaySocket> relaySocket(std::optional<std::filesystem::path> authorities) const override
    {
        return std::make_unique<Korvane::QtRelaySocket>(std::move(authorities));
    }
};

} // namespace

// The adapters log through DesktopCore::Logger, which calls these two. The module links no DesktopCore
// (a second copy of it would have its own sinks and level, and the records would miss the program's
// log file): they hand each record to the program's.
namespace DesktopCore {

LogLevel Log::minimumLevel()
{
    const auto minimumLevel = programMinimumLevel.load();
    return minimumLevel ? minimumLevel() : LogLevel::fault;
}

void Log::write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message)
{
    if (const auto write = programWrite.load()) write(level, subsystem, category, message);
}

} // namespace DesktopCore

extern "C" __attribute__((visibility("default"))) void* korvaneAudioEngines()
{
    static GStreamerEngines engines;
    return static_cast<Korvane::AudioEngines*>(&engines);
}
