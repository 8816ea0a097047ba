// Whether the session may delete its own chat messages.

#pragma once

#include "Korvane/Session/SignedInContext.h"

namespace Korvane {

// The session's permission "tenant" → "chatberichten" → "delete" → "eigenRecords": true only when
// every step is a map and the last value the Boolean true.
bool canDeleteOwnMessages(const SchoolSession& session);

} // namespace Korvane
