#pragma once

// korvane-backend with the demo seed, served for each test, and the desktop session the
// application would start over its REST client; a suite signs in as its test needs
// (signInToTenant in DemoSchoolSessions.h).

#include "Korvane/KorvaneTests.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Rest/RestBackend.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace Korvane::SessionTesting {

class DemoSchoolSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        ASSERT_TRUE(served.start());
        serveFunctions();
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
    }
    // Waits until no background work is left, then signs out; a suite drops its models first.
    void TearDown() override
    {
        EXPECT_TRUE(KorvaneTests::processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        if (session) finish([this](auto done) { session->signOut(done); });
    }
    // The suite's functions on served.local, registered before the session starts.
    virtual void serveFunctions() {}

    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
};

} // namespace Korvane::SessionTesting
