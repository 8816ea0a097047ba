// The platform's media adapters.

#pragma once

#include "Korvane/Audio/MediaServices.h"

namespace Korvane {

// The platform's adapters: GStreamer capture and playback, pocketsphinx for on-device dictation and
// espeak-ng for reading aloud.
MediaServices platformMediaServices();

} // namespace Korvane
