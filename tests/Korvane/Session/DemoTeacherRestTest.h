#pragma once

// korvane-backend with the demo seed, served once for a suite, and per test the demo teacher
// signed in as the demo school's tenant over a REST client whose listeners poll every 50 ms.

#include "Korvane/KorvaneTests.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Server/ChatFunctions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace Korvane::SessionTesting {

class DemoTeacherRestTest : public ::testing::Test {
protected:
    // The suite's backend with the chat functions; a suite that needs others starts its own.
    static void SetUpTestSuite()
    {
        KorvaneTests::coreApplication();
        backend = new ServedBackend;
        ASSERT_TRUE(backend->start());
        CloudBackend::registerChatFunctions(*backend->local);
    }
    static void TearDownTestSuite()
    {
        delete backend;
        backend = nullptr;
    }

    void SetUp() override
    {
        rest = backend->restClient(std::chrono::milliseconds(50));
        rest->auth()->setTenantID("demoschool-tenant");
        const auto user = rest->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024");
        ASSERT_TRUE(user.has_value()) << user.error().description();
        uid = user->uid;
    }

    static inline ServedBackend* backend = nullptr;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    std::string uid;
};

} // namespace Korvane::SessionTesting
