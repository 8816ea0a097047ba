#pragma once

#include "support/OwnedApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace KorvaneTests {

// Writes a file, making its folder first.
inline std::filesystem::path writeFile(const std::filesystem::path& file, std::string_view text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// The process's QCoreApplication, made on first use, for models that post to the event loop.
inline QCoreApplication& coreApplication()
{
    static int argc = 1;
    static char name[] = "korvane-tests";
    static char* argv[] = {name, nullptr};
    // Owned: destroyed after the last test, so what it ends (the model catalog's engine) is not left as a leak.
    static QCoreApplication* application = QCoreApplication::instance()
                                               ? QCoreApplication::instance()
                                               : TestSupport::ownedApplication<QCoreApplication>(argc, argv);
    return *application;
}

// Runs the event loop until the condition holds. The limit only ends a test whose code is broken;
// passing tests never come near it.
template <typename Condition>
[[nodiscard]] bool processEventsUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace KorvaneTests
