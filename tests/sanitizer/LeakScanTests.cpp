// The sanitizer tree's leak scan while many threads hold dynamic thread-local blocks of a module
// opened at run time: it ends, reports nothing while every allocation is held, and still reports a
// lost one.

#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using Keep = void (*)(std::size_t);
using Release = void (*)();

struct Threads {
    Keep keep = nullptr;
    Release release = nullptr;
    pthread_barrier_t kept {};
    pthread_barrier_t scanned {};
};

void* keepAndWait(void* argument)
{
    auto* threads = static_cast<Threads*>(argument);
    threads->keep(24);
    pthread_barrier_wait(&threads->kept);
    pthread_barrier_wait(&threads->scanned);
    threads->release();
    return nullptr;
}

// Lost while it is held only as this, which is no pointer; made on a thread of its own that has ended
// by the scan, so no stack or register of a live thread still holds the address.
volatile std::uintptr_t hiddenLoss = 0;
constexpr std::uintptr_t hidingMask = 0x5a5a5a5a5a5a5a5a;

void* loseOne(void*)
{
    hiddenLoss = reinterpret_cast<std::uintptr_t>(std::malloc(40)) ^ hidingMask;
    return nullptr;
}

TEST(LeakScan, EndsOverThreadLocalBlocksOfAnOpenedModuleAndStillReportsALoss)
{
    const char* probe = std::getenv("KORVANE_THREAD_LOCAL_PROBE");
    ASSERT_NE(probe, nullptr) << "KORVANE_THREAD_LOCAL_PROBE names the module; ctest sets it";
    void* module = ::dlopen(probe, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    Threads threads;
    threads.keep = reinterpret_cast<Keep>(::dlsym(module, "korvaneKeepInThread"));
    threads.release = reinterpret_cast<Release>(::dlsym(module, "korvaneReleaseInThread"));
    ASSERT_NE(threads.keep, nullptr);
    ASSERT_NE(threads.release, nullptr);

    // Enough threads that some block lands where the runtime's guess of an old header went wrong.
    constexpr unsigned count = 400;
    pthread_barrier_init(&threads.kept, nullptr, count + 1);
    pthread_barrier_init(&threads.scanned, nullptr, count + 1);
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 1 << 16);
    std::vector<pthread_t> started(count);
    for (auto& thread : started) {
        // A thread missing would hold the others at their barrier for good.
        if (pthread_create(&thread, &small, keepAndWait, &threads) != 0) std::abort();
    }
    pthread_barrier_wait(&threads.kept);

    // Every block each thread keeps is reached through its thread-local slot: no leak.
    const int whileKept = __lsan_do_recoverable_leak_check();
    pthread_t losing;
    if (pthread_create(&losing, &small, loseOne, nullptr) != 0) std::abort();
    pthread_join(losing, nullptr);
    const int withALoss = __lsan_do_recoverable_leak_check();
    std::free(reinterpret_cast<void*>(hiddenLoss ^ hidingMask));

    pthread_barrier_wait(&threads.scanned);
    for (auto thread : started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&small);
    pthread_barrier_destroy(&threads.kept);
    pthread_barrier_destroy(&threads.scanned);
    EXPECT_EQ(whileKept, 0);
    EXPECT_EQ(withALoss, 1);
}

} // namespace
