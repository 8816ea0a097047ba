// How the audio engines' module is opened, once, by the first capture, playback, speech or call.

#include "Korvane/Media/AudioEngines.h"

#include "ModuleLoader/ModuleLoader.h"

namespace Korvane {

std::expected<const AudioEngines*, std::string> audioEngines()
{
    static const auto opened = [] {
        auto engines = ModuleLoader::entry<AudioEngines>("korvane-audio-engines.so", "korvaneAudioEngines",
                                                         KORVANE_AUDIO_ENGINES_BUILD_FILE);
        if (engines) (*engines)->useLog({&DesktopCore::Log::minimumLevel, &DesktopCore::Log::write});
        else DesktopCore::Logger("Korvane", "Media").error("no audio engines: {}", engines.error());
        return engines;
    }();
    return opened;
}

} // namespace Korvane
