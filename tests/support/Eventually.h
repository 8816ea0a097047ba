#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace TestSupport {

// Whether `condition` came true before the deadline, polled every millisecond; for what another
// thread does in its own time. Only a fault runs into the deadline, and the failure then says what
// was awaited: ASSERT_TRUE(eventually(...)).
template <class Condition>
::testing::AssertionResult eventually(Condition&& condition, std::string_view what,
                                      std::chrono::steady_clock::duration within = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure()
                   << "still not so after "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(within).count() << " ms: " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionSuccess();
}

} // namespace TestSupport
