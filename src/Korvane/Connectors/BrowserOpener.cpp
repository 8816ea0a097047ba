// The process's way to open a page in the user's browser.

#include "Korvane/Connectors/BrowserOpener.h"

namespace Korvane {

namespace {

std::function<void(const QUrl&)>& installedOpener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

} // namespace

void setBrowserOpener(std::function<void(const QUrl&)> opener) { installedOpener() = std::move(opener); }

void openInBrowser(const QUrl& address)
{
    if (installedOpener()) installedOpener()(address);
}

} // namespace Korvane
