// An application a test program makes on first use, destroyed after the program's last test.

#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <utility>

namespace TestSupport {

// Destroyed while Qt's globals still live, what the application ends (its post routines, such as
// the model catalog's engine) goes with it rather than stay to the process's end as leaks. Only for
// an application made on the heap: one main made on its stack is main's to destroy.
template <typename Application>
Application* ownedApplication(int& argc, char** argv)
{
    class Owner final : public ::testing::Environment {
    public:
        explicit Owner(QCoreApplication* application) : application_(application) {}

        void TearDown() override
        {
            // Destroying the application waits for the shared pool without a limit: a task that never
            // ends leaves the application in place rather than hang a passing program.
            if (!QThreadPool::globalInstance()->waitForDone(10'000)) return;
            delete std::exchange(application_, nullptr);
        }

    private:
        QCoreApplication* application_;
    };
    auto* application = new Application(argc, argv);
    ::testing::AddGlobalTestEnvironment(new Owner(application));
    return application;
}

} // namespace TestSupport
