// The limit on the allocator's per-thread arenas, set before any thread starts.

#include "Korvane/App/AllocatorStart.h"

#include <cstdlib>
#include <malloc.h>

namespace Korvane {

void limitAllocatorArenas()
{
    constexpr int arenas = 4;
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, arenas);
}

} // namespace Korvane
