#include "DesktopAgent/Run/ChatScope.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

JSONValue AccountScope::toJSON() const { return JSONValue::object({{"uid", uid}, {"locale", locale}, {"env", env}}); }

std::expected<AccountScope, CodingError> AccountScope::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "an account scope"));
    AccountScope scope;
    scope.uid = TRY(Coding::requiredString(*object, "uid"));
    scope.locale = TRY(Coding::requiredString(*object, "locale"));
    scope.env = TRY(Coding::requiredString(*object, "env"));
    return scope;
}

JSONValue ChatScope::toJSON() const { return JSONValue::object({{"account", account.toJSON()}, {"chatId", chatId}}); }

std::expected<ChatScope, CodingError> ChatScope::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a chat scope"));
    ChatScope scope;
    const JSONValue* account = TRY(Coding::required(*object, "account"));
    scope.account = TRY(AccountScope::fromJSON(*account));
    scope.chatId = TRY(Coding::requiredString(*object, "chatId"));
    return scope;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::AccountScope>::operator()(const DesktopAgent::AccountScope& scope) const noexcept
{
    return DesktopAgent::Hashing::all(scope.uid, scope.locale, scope.env);
}

std::size_t std::hash<DesktopAgent::ChatScope>::operator()(const DesktopAgent::ChatScope& scope) const noexcept
{
    return DesktopAgent::Hashing::all(scope.account.uid, scope.account.locale, scope.account.env, scope.chatId);
}
