// Compiled into every application test program. Test programs never destroy their application, so
// nothing else waits for the shared pool: background work a test left running would still be reading
// a backend or a script while the process tears down its statics. A task that never ends must not
// hang a passing program, so the wait has a limit. A program whose application a test destroyed has
// had its pool waited for by that application, and the pool is gone with it.
#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

class ThreadPoolDrain : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (QCoreApplication::instance()) QThreadPool::globalInstance()->waitForDone(10'000);
    }
};

[[maybe_unused]] ::testing::Environment* const drain = ::testing::AddGlobalTestEnvironment(new ThreadPoolDrain);

} // namespace
