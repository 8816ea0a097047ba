// Local projects of approved folders with standing instructions, and the chats linked to them.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include "DesktopCore/SQLValue.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Local projects: named sets of approved folders with standing instructions, and the chats linked to
// them ("projects", "project_chats"), per account scope.
class LocalProjects {
public:
    // `language` names the collation of the listing (an ICU locale such as "sv" or "de_DE"); empty:
    // the user's language, as the environment gives it.
    explicit LocalProjects(std::shared_ptr<RuntimeStore> store, std::string language = {});

    // Sorted by name as the user's file browser sorts them.
    StoreResult<std::vector<DesktopProject>> projects(const AccountScope& scope) const;
    StoreResult<DesktopProject> saveProject(const AccountScope& scope, const std::optional<std::string>& id,
                                            std::string_view name, const std::vector<std::string>& folders,
                                            const std::string& primaryFolder, std::string_view instructions) const;
    StoreResult<bool> deleteProject(const std::string& id, const AccountScope& scope) const;
    StoreResult<void> setChatProject(const AccountScope& scope, const std::string& chatId,
                                     const std::optional<std::string>& projectId) const;
    StoreResult<std::optional<DesktopProject>> projectForChat(const std::string& chatId, const AccountScope& scope) const;

private:
    StoreResult<std::optional<DesktopProject>> projectFromRow(const DesktopCore::SQLRow& row) const;

    std::shared_ptr<RuntimeStore> store_;
    std::string language_;
};

} // namespace DesktopAgent
