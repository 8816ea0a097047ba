// The local server's sign-in functions and the desktop's one-time sign-in codes.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Local/LocalBackend.h"

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend {

// One-time codes that hand a browser sign-in to the desktop: each is bound to the S256 challenge
// of the desktop's verifier, redeemed at most once, within five minutes. Thread-safe.
class DesktopLoginCodes {
public:
    static constexpr std::chrono::seconds lifetime{300};

    struct Grant {
        std::string uid;
        // None: a user of the project itself.
        std::optional<std::string> tenantID;
    };

    explicit DesktopLoginCodes(std::shared_ptr<DesktopCore::Clock> clock);

    // A fresh code of 43 base64url characters for the user, bound to `challenge` (the unpadded
    // base64url SHA-256 of the verifier).
    std::string mint(std::string_view challenge, Grant grant);
    // The grant when the code is known, unused, unexpired and SHA-256(verifier) matches its
    // challenge. Any attempt uses the code up, so a wrong verifier cannot be followed by guesses.
    std::optional<Grant> redeem(std::string_view code, std::string_view verifier);

private:
    struct Entry {
        std::string challenge;
        Grant grant;
        DesktopCore::Clock::MonotonicTime minted;
    };
    std::shared_ptr<DesktopCore::Clock> clock_;
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

inline constexpr std::string_view mintDesktopLoginCodeFunction = "mintDesktopLoginCode";

// Registers the functions the desktop sign-in calls, over the engine:
//   "redeemDesktopLoginCode"      public; {code, verifier} -> {customToken, tenantId?}
//   "signInWithIdentityPassword"  public; {email, password, tenantId} -> {customToken, tenantId}
//   "sendPasswordReset"           public; {email, tenantId, language} -> {success: true}
//   "registerDesktopUse"          signed in; {tenant} -> {success: true}, noted in "desktopGebruik/<uid>"
//   "getMijnLesgroepen"           signed in; {tenantId: tenant key} -> {lesgroepIds: [...]} of the
//                                 caller's pupil record
// With `testHooks`, also the public "mintDesktopLoginCode" {challenge, uid, tenantId?} -> {code},
// which stands in for the web application's side of the browser sign-in; never on by default,
// since it signs anybody in as anybody.
void registerSignInFunctions(const std::shared_ptr<LocalBackend>& backend, std::shared_ptr<DesktopLoginCodes> codes,
                             bool testHooks);

} // namespace CloudBackend
