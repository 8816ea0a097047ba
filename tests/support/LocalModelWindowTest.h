#pragma once

#include "support/SignedInWindow.h"

#include <chrono>

namespace TestSupport {

// The signed-in window whose chats run on its runtime host against ollama(), the backend serving
// the chat runs; listeners poll the stored messages closely, as the live stream would.
class LocalModelWindowTest : public SignedInWindowTest {
protected:
    LocalModelWindowTest()
    {
        settings.runtime = Runtime::fakeOllama;
        settings.pollInterval = std::chrono::milliseconds(50);
    }

    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        serveChatRuns();
    }
};

} // namespace TestSupport
