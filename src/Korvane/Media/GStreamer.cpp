#include "Korvane/Media/GStreamer.h"

#include <gst/gst.h>

#include <mutex>

namespace Korvane {

bool ensureGStreamer(std::string* error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* initError = nullptr;
        if (!gst_init_check(nullptr, nullptr, &initError))
            failure = initError ? initError->message : "GStreamer did not initialise";
        if (initError) g_error_free(initError);
    });
    if (error) *error = failure;
    return failure.empty();
}

} // namespace Korvane
