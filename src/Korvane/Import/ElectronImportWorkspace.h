// What the import of the former application's data reads and does in the window it serves.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"

#include <optional>
#include <string>

namespace Korvane {

// What the import coordinator reads and does in the window it serves. Main thread only.
class ElectronImportWorkspace {
public:
    virtual ~ElectronImportWorkspace() = default;

    virtual bool offlineMode() const = 0;
    // The agent store lives in memory only.
    virtual bool isVolatile() const = 0;
    // The signed-in account: uid, the sign-in tenant's key and "production"; none while signed out.
    virtual std::optional<DesktopAgent::AccountScope> accountScope() const = 0;
    virtual bool showsCommandPalette() const = 0;
    virtual bool showsShortcuts() const = 0;
    virtual void reloadOfflineChats() = 0;
    virtual void reloadProjects() = 0;
    virtual void setNotice(std::optional<std::string> notice) = 0;
};

} // namespace Korvane
