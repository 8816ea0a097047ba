// The model's operation for a school or subject write, and the school selection with the store's refusal texts.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The model's own operation for a save: the write, then the schools again after a
// change to a school (keeping the chosen school while it is still listed), then the notice.
NativeAdminModel::Work organisationWrite(std::shared_ptr<const AdminScope> scope, bool schools,
                                         std::function<AdminResult<void>()> write, std::string notice);

// The model's operation for a deletion: the write, then the organisation data marked stale and the notice.
NativeAdminModel::Work organisationDeletion(std::function<AdminResult<void>()> write, std::string notice);

// The organisation data read again (keeping the chosen school while it is still listed); `notice`, the
// change's own, is shown again once the reload, which clears it as it starts, has ended.
NativeAdminModel::Work organisationReload(std::shared_ptr<const AdminScope> scope, std::optional<std::string> notice);

// The model's school selection with the words of the refusals the store makes, looked up here on
// the main thread.
OrganisationSelection organisationSelection(const NativeAdminModel& model, const L10n& l10n);

} // namespace Korvane::Admin
