// The platform's media adapters.

#pragma once

#include "Korvane/Audio/MediaServices.h"

namespace Korvane {

// The platform's adapters: GStreamer capture and playback, pocketsphinx for on-device dictation,
// espeak-ng for reading aloud and Qt WebSockets for the voice relay. All but pocketsphinx's come from
// the audio engines' module, which the first of them to be used opens (AudioEngines.h).
MediaServices platformMediaServices();

} // namespace Korvane
