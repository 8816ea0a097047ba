// A module whose threads each get a block of dynamic thread-local storage and keep an allocation in
// it until they let it go.

#include <cstdlib>

namespace {
thread_local void* kept = nullptr;
}

extern "C" __attribute__((visibility("default"))) void korvaneKeepInThread(std::size_t size);
extern "C" __attribute__((visibility("default"))) void korvaneReleaseInThread();

extern "C" void korvaneKeepInThread(std::size_t size)
{
    kept = std::malloc(size);
}

extern "C" void korvaneReleaseInThread()
{
    std::free(kept);
    kept = nullptr;
}
