// The account and the chat that local rows belong to.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// The owner of account-scoped local rows.
struct AccountScope {
    std::string uid;
    // The key of the signed-in tenant.
    std::string locale;
    // The backend environment; callers pass "production".
    std::string env;

    // {"uid", "locale", "env"}.
    DesktopCore::JSONValue toJSON() const;

    // 16 hexadecimal digits naming the account inside thread identifiers.
    std::string shortHash() const;
    // "desktop:<env or production>:<shortHash>:<chatId>"; the empty chat id gives the scope's prefix.
    std::string threadID(std::string_view chatId) const;
    // 64 hexadecimal digits naming the account in settings keys and other stored keys.
    std::string fingerprint() const;

    friend bool operator==(const AccountScope&, const AccountScope&) = default;
};

// One chat of an account.
struct ChatScope {
    AccountScope account;
    std::string chatId;

    // {"account": {...}, "chatId"}.
    DesktopCore::JSONValue toJSON() const;

    friend bool operator==(const ChatScope&, const ChatScope&) = default;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::AccountScope> {
    std::size_t operator()(const DesktopAgent::AccountScope& scope) const noexcept;
};
template <> struct std::hash<DesktopAgent::ChatScope> {
    std::size_t operator()(const DesktopAgent::ChatScope& scope) const noexcept;
};
