// The JSON forms and hashes of account and chat scopes.

#include "DesktopAgent/Run/ChatScope.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

JSONValue AccountScope::toJSON() const { return JSONValue::object({{"uid", uid}, {"locale", locale}, {"env", env}}); }

JSONValue ChatScope::toJSON() const { return JSONValue::object({{"account", account.toJSON()}, {"chatId", chatId}}); }

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::AccountScope>::operator()(const DesktopAgent::AccountScope& scope) const noexcept
{
    return DesktopAgent::Hashing::all(scope.uid, scope.locale, scope.env);
}

std::size_t std::hash<DesktopAgent::ChatScope>::operator()(const DesktopAgent::ChatScope& scope) const noexcept
{
    return DesktopAgent::Hashing::all(scope.account.uid, scope.account.locale, scope.account.env, scope.chatId);
}
