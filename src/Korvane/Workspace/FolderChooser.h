// The modal folder dialog behind the folder commands.

#pragma once

#include "Korvane/Workspace/WorkspaceFolders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace Korvane {

class L10n;

// The modal folder dialog behind the folder commands: folders only, one at a time, new folders allowed,
// opened at `start` when given. `confirmKey` names its confirm button (an ellipsis in the text is
// dropped). None when the user cancels.
std::optional<std::filesystem::path> chooseFolder(QWidget* parent, const L10n& l10n,
                                                  const std::optional<std::string>& start,
                                                  std::string_view confirmKey = "DESKTOP_NEW_CHAT.ADD_FOLDER");
// `chooseFolder` over `parent` for the folder commands; nothing is shown once `parent` is gone.
WorkspaceFolders::Chooser folderChooser(QWidget* parent, const L10n& l10n, std::string confirmKey = "DESKTOP_NEW_CHAT.ADD_FOLDER");

} // namespace Korvane
