// The model's operation for a school or subject write, and the school selection with the store's refusal texts.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include <functional>
#include <memory>
#include <string>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The model's own operation for a save or deletion: the write, then the schools again after a
// change to a school (keeping the chosen school while it is still listed), then the notice.
NativeAdminModel::Work organisationWrite(std::shared_ptr<const AdminScope> scope, bool schools,
                                         std::function<AdminResult<void>()> write, std::string notice);

// The model's school selection with the words of the refusals the store makes, looked up here on
// the main thread.
OrganisationSelection organisationSelection(const NativeAdminModel& model, const L10n& l10n);

} // namespace Korvane::Admin
