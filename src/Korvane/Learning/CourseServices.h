// The course's hooks over the application's backend and signed-in user.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Functions.h"

#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// A course's hooks over the application's databases, callables and signed-in user: reads from the
// server, the account's progress in a transaction, the certificate request. Without `languageOverride`
// the content speaks the account's preferred language.
CourseServices courseServicesOver(const SignedInContext& context, FlamelinkStore::DatabaseProvider databases,
                                  std::shared_ptr<CloudBackend::Functions> functions, std::shared_ptr<CloudBackend::Auth> auth,
                                  std::optional<std::string> languageOverride);

} // namespace Korvane
