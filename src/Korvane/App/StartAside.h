// The start's work that needs no window, begun on threads of its own while the application is made.

#pragma once

#include <thread>

namespace Korvane {

// Made first in the program's run, before the application object: fontconfig's configuration and font
// caches (read by the first widget that measures a text, on the main thread, a sixth of a start's
// instructions) and the Dutch catalogue every text is looked up in, then the collation rules every
// language's sorting builds on, are read beside the platform's setup, which needs none of them.
// Destroying it waits for both threads.
class StartAside {
public:
    StartAside();
    ~StartAside();
    StartAside(const StartAside&) = delete;
    StartAside& operator=(const StartAside&) = delete;

    // Waits for both threads; the program may then end without unwinding (std::exit).
    void wait();

private:
    std::thread catalogue_;
};

// Made once the application object exists, and gone before it: Qt's font database (its thread-safe
// functions) is filled from the configuration on a thread, beside the session's setup; the first text
// a widget measures waits for it under the database's own lock. Destroying it waits for the thread.
class FontDatabaseAside {
public:
    FontDatabaseAside();
    ~FontDatabaseAside();
    FontDatabaseAside(const FontDatabaseAside&) = delete;
    FontDatabaseAside& operator=(const FontDatabaseAside&) = delete;

    void wait();

private:
    std::thread filling_;
};

// Waits until the fonts' configuration begun by StartAside is read; nothing when none is being read.
// Called before the first widget is made: a font asked for while the thread still reads would have the
// main thread read the whole configuration a second time.
void awaitFontConfiguration();

} // namespace Korvane
