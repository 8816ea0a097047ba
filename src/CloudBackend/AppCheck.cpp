// The debug-token App Check, which hands out the configured token.

#include "CloudBackend/AppCheck.h"

namespace CloudBackend {

std::expected<std::optional<AppCheckToken>, BackendError> DebugAppCheck::token(bool)
{
    if (!debugToken_ || debugToken_->empty()) return std::optional<AppCheckToken>();
    // A debug token does not expire; an hour keeps callers' refresh logic exercised.
    return std::optional<AppCheckToken>(
        AppCheckToken{*debugToken_, std::chrono::system_clock::now() + std::chrono::hours(1)});
}

} // namespace CloudBackend
