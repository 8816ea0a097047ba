#pragma once

#include "Korvane/Workspace/WorkspaceFolders.h"

class QWidget;

namespace Korvane {

class L10n;

// The modal folder dialog behind the folder commands: folders only, one at a time, new folders allowed.
WorkspaceFolders::Chooser folderChooser(QWidget* parent, const L10n& l10n);

} // namespace Korvane
