#pragma once

#include <string>
#include <vector>

namespace Korvane {

// Shows the paths that exist, in order, selected in the desktop's file manager in one request
// (org.freedesktop.FileManager1 on the session bus), else opens the first one's parent folder; with
// none existing it only sounds the alert.
void revealInFileManager(const std::vector<std::string>& paths);

} // namespace Korvane
