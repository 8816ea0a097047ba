// The model's selection that the people stores' work takes, with the words of their refusals and notices.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class NativeAdminModel;

// The selection of the model with the words of the people stores' refusals and notices.
OrganisationSelection peopleSelection(const NativeAdminModel& model, const L10n& l10n);

} // namespace Korvane::Admin
