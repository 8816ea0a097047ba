#pragma once

#include <string>

namespace Korvane {

// Initialises GStreamer once for the process; false (with the reason) when it cannot run.
bool ensureGStreamer(std::string* error = nullptr);

} // namespace Korvane
