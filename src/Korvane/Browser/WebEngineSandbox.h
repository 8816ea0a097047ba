// Whether the web engine would refuse to start in this process.

#pragma once

#include <QString>
#include <QStringList>

namespace Korvane {

// Whether the web engine would refuse to start in a process: as root its sandbox cannot run, and the
// engine then ends the whole process unless the sandbox was switched off (QTWEBENGINE_DISABLE_SANDBOX,
// or --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS or on the command line).
namespace WebEngineSandbox {

bool refusesToStart(unsigned userID, const QString& disableSandbox, const QString& chromiumFlags, const QStringList& arguments);
// For this process.
bool refusesToStart();

} // namespace WebEngineSandbox

} // namespace Korvane
