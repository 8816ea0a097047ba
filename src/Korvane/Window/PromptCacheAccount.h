// Where an account's prompt-cache answer lives in its accounts document.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Workspace/PromptCacheConsent.h"

#include <string>

namespace Korvane {

// Where the prompt-cache answer of an account lives: the member "openAiPromptCache" of its
// "accounts" document in the default database.
class PromptCacheAccount {
public:
    static constexpr std::string_view member = "openAiPromptCache";

    // The answer belongs to the account, not to one tenant: it is written under the tenant "default".
    static constexpr std::string_view tenant = "default";

    static PromptCacheConsent::Services services(std::string uid, FlamelinkStore::DatabaseProvider databases);
};

} // namespace Korvane
