// The composer's unsent drafts, per account and chat.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include <memory>
#include <optional>
#include <string>

namespace DesktopAgent {

// The composer's unsent drafts, per account and chat ("drafts"); always sealed, so a store without a
// data key refuses to save them.
class ComposerDrafts {
public:
    explicit ComposerDrafts(std::shared_ptr<RuntimeStore> store);

    static std::string draftKey(const AccountScope& scope, const std::optional<std::string>& chatId);
    StoreResult<std::optional<StoredDraft>> loadDraft(const std::string& key) const;
    StoreResult<void> saveDraft(const StoredDraft& draft, const std::string& key) const;
    StoreResult<void> pruneDrafts() const;

private:
    std::shared_ptr<RuntimeStore> store_;
};

} // namespace DesktopAgent
