// The desktop's trash as the freedesktop.org trash specification lays it out.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include <ctime>
#include <expected>
#include <string>

namespace ToolsFiles {

// The desktop's trash as the freedesktop.org trash specification lays it out: the home trash for
// items on the home trash's file system, else the volume's own ".Trash-<uid>" at the top of the
// item's mount. The ".trashinfo" record is written before the item moves, so the file manager can
// always put it back; nothing is ever deleted.
class FreedesktopTrash {
public:
    // $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
    static std::string defaultHomeTrash();

    explicit FreedesktopTrash(std::string homeTrash = defaultHomeTrash()) : homeTrash_(std::move(homeTrash)) {}

    // Moves the item (an absolute real path) into a trash; fails with the system's text.
    std::expected<std::string, DesktopAgent::ToolFailure> trash(const std::string& item, std::time_t now = std::time(nullptr)) const;
    // Moves `name` out of the open folder `folder`, whose real path the item `item` is in: the
    // rename goes through that descriptor, so only what the folder holds can move. A volume's
    // trash, or its "files" or "info", that is a link or another user's is refused.
    std::expected<std::string, DesktopAgent::ToolFailure> trash(int folder, const std::string& name, const std::string& item,
                                                                std::time_t now = std::time(nullptr)) const;

    // Moves `item`, an absolute path inside the real folder `base`, reaching its folder from `base`
    // without following a link; a link at `item` itself moves as the link.
    std::expected<std::string, DesktopAgent::ToolFailure> trashBeneath(const std::string& base, const std::string& item,
                                                                       std::time_t now = std::time(nullptr)) const;

private:
    std::string homeTrash_;
};

} // namespace ToolsFiles
