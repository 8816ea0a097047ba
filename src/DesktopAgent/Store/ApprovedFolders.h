// The folders an account has approved for the local agent, and its default work folder.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// The folders an account has approved for the local agent ("account_roots", and the legacy
// "allowed_roots"), and its default work folder (a setting). An approval lasts until the user
// removes it or a listing finds its folder gone.
class ApprovedFolders {
public:
    explicit ApprovedFolders(std::shared_ptr<RuntimeStore> store);

    static std::optional<std::string> canonicalFolder(std::string_view path);
    // The canonical form approveRoot would store, or its refusal; nothing is stored.
    static StoreResult<std::string> approvable(std::string_view path);
    // The approved folders in approval order; one no longer on disk loses its approval here.
    StoreResult<std::vector<std::string>> approvedRoots(const AccountScope& scope) const;
    StoreResult<std::string> approveRoot(std::string_view path, const AccountScope& scope) const;
    StoreResult<void> removeRoot(const std::string& path, const AccountScope& scope) const;
    StoreResult<std::optional<std::string>> defaultRoot(const AccountScope& scope) const;
    StoreResult<void> setDefaultRoot(const std::string& path, const AccountScope& scope) const;
    StoreResult<std::optional<std::string>> approvedRootContaining(std::string_view path, const AccountScope& scope) const;
    StoreResult<void> adoptLegacyRoots(const AccountScope& scope) const;
    StoreResult<void> adoptLegacySetting(std::string_view baseKey, const AccountScope& scope) const;

private:
    std::shared_ptr<RuntimeStore> store_;
};

} // namespace DesktopAgent
