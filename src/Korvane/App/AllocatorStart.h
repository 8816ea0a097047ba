// The limit on the allocator's per-thread arenas, set before any thread starts.

#pragma once

namespace Korvane {

// Before any thread starts: glibc gives every thread that allocates an arena of its own, up to eight
// per core, and memory freed in one arena serves only the threads of that arena. The window runs
// some ninety threads (listener deliveries, queues, connection pools), so over a long session the
// resident memory crept up while the heap itself barely grew. A few arenas keep allocation
// uncontended and let freed memory be used again. MALLOC_ARENA_MAX, when set, decides instead.
void limitAllocatorArenas();

} // namespace Korvane
