// Whether the web engine would refuse to start in this process.

#include "Korvane/Browser/WebEngineSandbox.h"

#include <QCoreApplication>

#include <unistd.h>

namespace Korvane::WebEngineSandbox {

bool refusesToStart(unsigned userID, const QString& disableSandbox, const QString& chromiumFlags, const QStringList& arguments)
{
    if (userID != 0) return false;
    // Unset, blank and "0" all leave the sandbox on; any other value, even "false", counts as
    // switching it off.
    const auto trimmed = disableSandbox.trimmed();
    if (!trimmed.isEmpty() && trimmed != QStringLiteral("0")) return false;
    const auto noSandbox = QStringLiteral("--no-sandbox");
    // Compared flag by flag, so a longer flag that merely begins with this text does not count.
    if (chromiumFlags.split(u' ', Qt::SkipEmptyParts).contains(noSandbox)) return false;
    return !arguments.contains(noSandbox);
}

bool refusesToStart()
{
    // Before the application object exists the command line counts as empty.
    return refusesToStart(::geteuid(), qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX"),
                          qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"),
                          QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{});
}

} // namespace Korvane::WebEngineSandbox
