// The process's way to open a page in the user's browser.

#pragma once

#include <QUrl>

#include <functional>

namespace Korvane {

// The process's way to open a page in the user's browser; the program installs the desktop's, tests
// their own. Without one nothing opens. Main thread only.
void setBrowserOpener(std::function<void(const QUrl&)> opener);
void openInBrowser(const QUrl& address);

} // namespace Korvane
