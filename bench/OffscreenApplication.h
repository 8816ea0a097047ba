#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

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

// Back to the event loop, as after a real keystroke: it lays out and paints what changed, and the
// widgets given up with deleteLater go. Outside a running event loop Qt keeps deferred deletes for
// a loop that never comes, so they are sent here as the window's loop would.
inline void returnToEventLoop()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace Bench
