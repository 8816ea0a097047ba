// The JSON forms and hashes of account and chat scopes.

#include "DesktopAgent/Run/ChatScope.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

JSONValue AccountScope::toJSON() const { return JSONValue::object({{"uid", uid}, {"locale", locale}, {"env", env}}); }

namespace {
std::string environment(const AccountScope& scope)
{
    return scope.env.empty() ? "production" : scope.env;
}
} // namespace

std::string AccountScope::shortHash() const
{
    std::string text = locale.empty() ? "default" : locale;
    text.push_back('\0');
    text += uid.empty() ? "anonymous" : uid;
    return DesktopCore::sha256Hex(std::string_view(text)).substr(0, 16);
}

std::string AccountScope::threadID(std::string_view chatId) const
{
    return "desktop:" + environment(*this) + ":" + shortHash() + ":" + std::string(chatId);
}

std::string AccountScope::fingerprint() const
{
    JSONValue list = JSONValue::array({uid, locale, environment(*this)});
    return DesktopCore::sha256Hex(std::string_view(list.jsonString()));
}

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
