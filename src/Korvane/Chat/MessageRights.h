// Whether the session may delete its own chat messages, and whether the account has speech support.

#pragma once

#include "Korvane/Session/SignedInContext.h"

namespace Korvane {

// The session's permission "tenant" → "chatberichten" → "delete" → "eigenRecords": true only when
// every step is a map and the last value the Boolean true.
bool canDeleteOwnMessages(const SchoolSession& session);

// The account setting "heeftSpraakOndersteuning": true only when it is the Boolean true.
bool accountHasSpeechSupport(const Record& account);

} // namespace Korvane
