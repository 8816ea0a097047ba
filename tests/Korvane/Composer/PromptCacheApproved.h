#pragma once

// The account record of a person who answered the OpenAI prompt-cache question with yes before,
// so that a run on an OpenAI model starts at once instead of asking.

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <string>

namespace Korvane::ComposerTesting {

inline bool approvePromptCache(CloudBackend::LocalBackend& local, const std::string& uid)
{
    return local.firestore(CloudBackend::defaultDatabaseName)
        ->collection("accounts")
        .document(uid)
        .set({{"openAiPromptCache", DesktopCore::AnyValue::map({{"status", DesktopCore::AnyValue("approved")},
                                                                 {"version", DesktopCore::AnyValue(std::int64_t{1})}})}},
             true)
        .has_value();
}

} // namespace Korvane::ComposerTesting
