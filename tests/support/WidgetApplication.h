// The process's one QApplication for widget tests: the one already made, or one made on first use and destroyed
// after the last test.

#pragma once

#include "support/OwnedApplication.h"

#include <QApplication>

namespace TestSupport {

// As the program does before its application exists: the web engine, opened with the first page,
// asks for it when it is loaded after the application.
inline void shareOpenGLContexts()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// Header-only, so the test support's library stays free of Qt for the tests that have none.
inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-tests";
    static char* argv[] = {name, nullptr};
    static auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())
                            ? qobject_cast<QApplication*>(QCoreApplication::instance())
                            : (shareOpenGLContexts(), ownedApplication<QApplication>(argc, argv));
    return *made;
}

} // namespace TestSupport
