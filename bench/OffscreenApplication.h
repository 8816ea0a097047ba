#pragma once

#include <QApplication>

#include <cstdlib>

namespace Bench {

// The run's one application for the benches that build screens: offscreen unless the run names a
// platform itself (QT_QPA_PLATFORM=xcb under xvfb-run measures what X11 adds).
inline QApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "korvane-bench";
    static char* argv[] = {name, nullptr};
    static auto* application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *application;
}

} // namespace Bench
