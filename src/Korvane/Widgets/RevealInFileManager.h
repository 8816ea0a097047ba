// Showing files selected in the desktop's file manager.

#pragma once

#include <QDBusConnection>

#include <string>
#include <vector>

namespace Korvane {

// Shows the paths that exist, in order, selected in the desktop's file manager in one request
// (org.freedesktop.FileManager1 on the session bus), else opens the first one's parent folder; with
// none existing it only sounds the alert. The request does not block: a file manager that does not
// answer within 3 s counts as absent.
void revealInFileManager(const std::vector<std::string>& paths);
void revealInFileManager(const std::vector<std::string>& paths, const QDBusConnection& bus);

} // namespace Korvane
