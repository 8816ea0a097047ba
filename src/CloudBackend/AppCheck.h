// App Check, the attestation sent with requests: its token and the debug-token mode Linux offers.

#pragma once

#include "CloudBackend/BackendError.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace CloudBackend {

struct AppCheckToken {
    // Sent as "X-Firebase-AppCheck". Never log it.
    std::string token;
    std::chrono::system_clock::time_point expiresAt;
};

// Attests that requests come from the application. Linux has no device attestation, so only a
// debug-token mode (a token given by a setting) or no App Check at all is offered.
class AppCheck {
public:
    virtual ~AppCheck() = default;
    // None when App Check is off.
    virtual std::expected<std::optional<AppCheckToken>, BackendError> token(bool forceRefresh = false) = 0;
};

// The debug-token mode: hands out the configured token (none configured: App Check off).
class DebugAppCheck final : public AppCheck {
public:
    explicit DebugAppCheck(std::optional<std::string> debugToken) : debugToken_(std::move(debugToken)) {}

    std::expected<std::optional<AppCheckToken>, BackendError> token(bool forceRefresh = false) override;

private:
    std::optional<std::string> debugToken_;
};

} // namespace CloudBackend
