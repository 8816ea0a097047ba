// The sign-in's records: the public tenant list, the identity settled on and the signed-in account.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {
class Auth;
}

namespace Korvane {

// One entry of the backend's public tenant list: where a user can sign in, with the sign-in
// options it offers. Optional fields keep three states (absent, false, true); nothing here
// gives them defaults.
struct LoginTenant {
    std::string tenant;
    std::string tenantId;
    std::string titel;
    std::optional<std::vector<std::string>> inlogMethodes;
    std::optional<bool> emailWachtwoord;
    std::optional<std::string> microsoftId;
    std::optional<bool> anoniemeInlog;
    std::optional<bool> entreeFederatie;
    std::optional<bool> intuneAppBescherming;
    std::optional<bool> identityBroker;

    const std::string& id() const { return tenantId; }

    // The platform's own administration environment: kept out of the ordinary tenant choice
    // and never remembered as the last-used tenant.
    bool isAdminEnvironment() const;

    // Required keys must hold texts; an optional key that is null reads as absent, one holding
    // another type fails the record; unknown keys are ignored.
    static std::expected<LoginTenant, std::string> fromJSON(const DesktopCore::JSONValue& json);
    // A list fails as a whole when any entry fails.
    static std::expected<std::vector<LoginTenant>, std::string> listFromJSON(const DesktopCore::JSONValue& json);
    // Optional fields only when present, so a decoded list encodes back to an equivalent one.
    DesktopCore::JSONValue toJSON() const;
    static DesktopCore::JSONValue listToJSON(const std::vector<LoginTenant>& tenants);

    friend bool operator==(const LoginTenant&, const LoginTenant&) = default;
};

// The identity settled on at sign-in.
struct LoginIdentity {
    std::string email;
    bool requiresAccountCheck = false;
    std::string displayName;
    std::vector<std::string> roles;
    bool accountLoaded = false;
};

// The first candidate that is text with something left after trimming white space and line
// breaks, trimmed; empty text when none qualifies. Values that are not texts are skipped.
std::string firstNonEmptyString(const std::vector<const DesktopCore::AnyValue*>& candidates);

// The claim "adres", the claim "email", the account's "email", then the fallback.
std::string resolveLoginEmail(const DesktopCore::AnyValue::Map& claims, const DesktopCore::AnyValue::Map* account,
                              const std::optional<std::string>& fallback);
// The claim "naam", the claim "name", the account's "displayName", then the fallback.
std::string resolveLoginName(const DesktopCore::AnyValue::Map& claims, const DesktopCore::AnyValue::Map* account,
                             const std::optional<std::string>& fallback);

// The process-wide record of the signed-in account, guarded by one lock held only for the copy.
struct CurrentAccountRecord {
    std::string uid;
    std::string email;
    std::string displayName;
};
namespace CurrentAccount {
void set(CurrentAccountRecord record);
void clear();
std::optional<CurrentAccountRecord> get();
} // namespace CurrentAccount

// The record's field when a record is present, the uid is given and equals the record's exactly,
// and the field is not empty; otherwise the fallback, or empty text without one.
std::string currentAccountValue(const std::optional<std::string>& uid, std::string CurrentAccountRecord::*field,
                                const std::optional<std::string>& fallback);
std::string currentAccountEmail(const std::optional<std::string>& uid, const std::optional<std::string>& fallback);
std::string currentAccountName(const std::optional<std::string>& uid, const std::optional<std::string>& fallback);

// The signed-in person's e-mail and name, for feature models: the record's for the uid of the
// authentication service's current user, with that user's own value as the fallback; empty when
// nobody is signed in. Without an argument, the configured backend's authentication service.
std::string currentUserEmail();
std::string currentUserDisplayName();
std::string currentUserEmail(const CloudBackend::Auth& auth);
std::string currentUserDisplayName(const CloudBackend::Auth& auth);

} // namespace Korvane
