// Random bytes from getrandom(2): the kernel's generator, with no library to load or seed.

#include "DesktopCore/SystemRandom.h"

#include "DesktopCore/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <sys/types.h>

namespace DesktopCore {

namespace {

const Logger logger("DesktopCore", "Random");

} // namespace

bool fillRandom(std::span<std::uint8_t> out)
{
    std::uint8_t* data = out.data();
    std::size_t left = out.size();
    // Requests over 256 bytes may come back short when a signal arrives, so read until all are filled.
    while (left > 0) {
        const ssize_t got = ::getrandom(data, left, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            logger.error("the kernel gave no random bytes: {}", std::strerror(error));
            return false;
        }
        data += got;
        left -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace DesktopCore
