// The modal folder dialog behind the folder commands.

#pragma once

#include "Korvane/Workspace/WorkspaceFolders.h"

#include <string>

class QWidget;

namespace Korvane {

class L10n;

// The modal folder dialog behind the folder commands: folders only, one at a time, new folders allowed.
// `confirmKey` names its confirm button (an ellipsis in the text is dropped).
WorkspaceFolders::Chooser folderChooser(QWidget* parent, const L10n& l10n, std::string confirmKey = "DESKTOP_NEW_CHAT.ADD_FOLDER");

} // namespace Korvane
