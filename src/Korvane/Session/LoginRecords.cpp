// Reading and writing the tenant list and the sign-in identity, and the signed-in account record.

#include "Korvane/Session/LoginRecords.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/RecordFields.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Backend.h"

#include <mutex>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Lower-cased, with every run of white space, underscores and hyphens removed.
std::string compactLowered(std::string_view text)
{
    // The length is passed along because a string_view need not end in a null character.
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString lowered = source;
    // The root locale keeps the result independent of the user's language: under Turkish rules
    // "ADMIN" would lower to a dotless i and no longer equal "admin".
    lowered.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < lowered.length();) {
        const UChar32 c = lowered.char32At(i);
        // Steps by whole code points, so a character stored as two UTF-16 units moves the index by
        // 2 and is not split.
        i += U16_LENGTH(c);
        if (c == '_' || c == '-' || u_isUWhiteSpace(c)) continue;
        kept.append(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}


// Answers in two layers: an error for a value of another type, an empty inner optional for a
// missing or null key, else the flag. Callers test the outer layer, so a stored false still counts
// as a successful read.
std::expected<std::optional<bool>, std::string> optionalBool(const JSONValue& json, std::string_view key)
{
    const JSONValue* value = json[key];
    if (!value || value->isNull()) return std::optional<bool>{};
    if (auto flag = value->boolValue()) return std::optional<bool>{*flag};
    return std::unexpected("\"" + std::string(key) + "\" is not a Boolean");
}

// Layered like optionalBool(). Empty text is a present value here, unlike a missing or null key.
std::expected<std::optional<std::string>, std::string> optionalText(const JSONValue& json, std::string_view key)
{
    const JSONValue* value = json[key];
    if (!value || value->isNull()) return std::optional<std::string>{};
    if (const std::string* text = value->stringValue()) return std::optional<std::string>{*text};
    return std::unexpected("\"" + std::string(key) + "\" is not a text");
}

// One element of another type rejects the whole list instead of being dropped. An empty list comes
// back as present with no texts, and toJSON() writes it as an empty list again; a missing or null
// key leaves nothing to write.
std::expected<std::optional<std::vector<std::string>>, std::string> optionalTexts(const JSONValue& json,
                                                                                  std::string_view key)
{
    const JSONValue* value = json[key];
    if (!value || value->isNull()) return std::optional<std::vector<std::string>>{};
    const JSONValue::Array* array = value->arrayValue();
    if (!array) return std::unexpected("\"" + std::string(key) + "\" is not a list");
    std::vector<std::string> texts;
    for (const JSONValue& element : *array) {
        const std::string* text = element.stringValue();
        if (!text) return std::unexpected("\"" + std::string(key) + "\" holds a value that is not a text");
        texts.push_back(*text);
    }
    return texts;
}

// A missing key and a value of another type give the same message. Empty text is accepted, so a
// caller can rely on the key being there but not on it having content.
std::expected<std::string, std::string> requiredText(const JSONValue& json, std::string_view key)
{
    const JSONValue* value = json[key];
    if (!value || !value->stringValue()) return std::unexpected("\"" + std::string(key) + "\" is missing or not a text");
    return *value->stringValue();
}

// Accepts a null map, so the resolvers below can pass on an absent account without testing for it.
// The returned pointer leads into the map and is valid only while that entry exists.
const AnyValue* member(const AnyValue::Map* map, std::string_view key)
{
    if (!map) return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

// The lock is built on first use, and the language guarantees that this happens once even when
// several threads arrive together.
std::mutex& currentAccountLock()
{
    static std::mutex lock;
    return lock;
}

// Takes no lock itself: the caller must hold currentAccountLock() for as long as it uses the
// returned reference.
std::optional<CurrentAccountRecord>& currentAccountSlot()
{
    static std::optional<CurrentAccountRecord> record;
    return record;
}

} // namespace

bool LoginTenant::isAdminEnvironment() const
{
    // This comparison is exact, on the one field, while the loop below is lenient on all three:
    // "Admin-Omgeving" and "admin omgeving" both compact to "adminomgeving" and match. The whole
    // text must match, so "admin2" does not.
    if (tenant == "default") return true;
    for (const std::string* field : {&tenant, &titel, &tenantId}) {
        const std::string compact = compactLowered(*field);
        if (compact == "admin" || compact == "adminomgeving") return true;
    }
    return false;
}

std::expected<LoginTenant, std::string> LoginTenant::fromJSON(const JSONValue& json)
{
    if (!json.objectValue()) return std::unexpected(std::string("a tenant entry is not an object"));
    LoginTenant result;
    auto fail = [](std::string message) { return std::unexpected(std::move(message)); };
    // The variable v stays in scope in the else branch, which is how the message reaches fail().
    // Keys are read in this order and the first failing one decides the error.
    if (auto v = requiredText(json, "tenant")) result.tenant = *v; else return fail(v.error());
    if (auto v = requiredText(json, "tenantId")) result.tenantId = *v; else return fail(v.error());
    if (auto v = requiredText(json, "titel")) result.titel = *v; else return fail(v.error());
    // From here on *v is itself an optional (except for none of the errors), so absence is carried
    // into the field as it is.
    if (auto v = optionalTexts(json, "inlogMethodes")) result.inlogMethodes = *v; else return fail(v.error());
    if (auto v = optionalBool(json, "emailWachtwoord")) result.emailWachtwoord = *v; else return fail(v.error());
    if (auto v = optionalText(json, "microsoftId")) result.microsoftId = *v; else return fail(v.error());
    if (auto v = optionalBool(json, "anoniemeInlog")) result.anoniemeInlog = *v; else return fail(v.error());
    if (auto v = optionalBool(json, "entreeFederatie")) result.entreeFederatie = *v; else return fail(v.error());
    if (auto v = optionalBool(json, "intuneAppBescherming")) result.intuneAppBescherming = *v; else return fail(v.error());
    if (auto v = optionalBool(json, "identityBroker")) result.identityBroker = *v; else return fail(v.error());
    return result;
}

std::expected<std::vector<LoginTenant>, std::string> LoginTenant::listFromJSON(const JSONValue& json)
{
    const JSONValue::Array* array = json.arrayValue();
    if (!array) return std::unexpected(std::string("the tenant list is not a list"));
    std::vector<LoginTenant> tenants;
    tenants.reserve(array->size());
    for (const JSONValue& entry : *array) {
        auto tenant = fromJSON(entry);
        // Tenants decoded before the failing entry are discarded with the local list, and the
        // entry's message is passed on unchanged.
        if (!tenant) return std::unexpected(tenant.error());
        tenants.push_back(std::move(*tenant));
    }
    return tenants;
}

JSONValue LoginTenant::toJSON() const
{
    std::vector<JSONValue::Member> members{{"tenant", tenant}, {"tenantId", tenantId}, {"titel", titel}};
    // Tests presence, not content, so a present list without methods is still written.
    if (inlogMethodes) {
        JSONValue::Array methods;
        for (const std::string& method : *inlogMethodes) methods.emplace_back(method);
        members.emplace_back("inlogMethodes", JSONValue(std::move(methods)));
    }
    auto flag = [&](const char* key, const std::optional<bool>& value) {
        // The optional is tested, not the flag in it: false is written, and only an absent field
        // is left out.
        if (value) members.emplace_back(key, JSONValue(*value));
    };
    flag("emailWachtwoord", emailWachtwoord);
    if (microsoftId) members.emplace_back("microsoftId", JSONValue(*microsoftId));
    flag("anoniemeInlog", anoniemeInlog);
    flag("entreeFederatie", entreeFederatie);
    flag("intuneAppBescherming", intuneAppBescherming);
    flag("identityBroker", identityBroker);
    return JSONValue(JSONValue::Object::fromMembers(std::move(members)));
}

JSONValue LoginTenant::listToJSON(const std::vector<LoginTenant>& tenants)
{
    JSONValue::Array array;
    array.reserve(tenants.size());
    for (const LoginTenant& tenant : tenants) array.push_back(tenant.toJSON());
    return JSONValue(std::move(array));
}

// The order of the candidates is their priority. With null, "  " and " x " the first is skipped,
// the second trims to nothing and the third gives "x". The result is a new string because the
// trimmed view points into the candidate.
std::string firstNonEmptyString(const std::vector<const AnyValue*>& candidates)
{
    for (const AnyValue* candidate : candidates) {
        if (!candidate || !candidate->stringValue()) continue;
        const std::string_view trimmed = trimmedText(*candidate->stringValue());
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return {};
}

std::string resolveLoginEmail(const AnyValue::Map& claims, const AnyValue::Map* account,
                              const std::optional<std::string>& fallback)
{
    // Kept in a local because the candidate list holds only its address; it has to live until
    // firstNonEmptyString() returns.
    const AnyValue fallbackValue = fallback ? AnyValue(*fallback) : AnyValue();
    // A claim that is missing, not a text or blank does not end the search, so an "adres" of
    // spaces gives way to "email".
    return firstNonEmptyString({member(&claims, "adres"), member(&claims, "email"), member(account, "email"),
                                fallback ? &fallbackValue : nullptr});
}

std::string resolveLoginName(const AnyValue::Map& claims, const AnyValue::Map* account,
                             const std::optional<std::string>& fallback)
{
    // Must outlive the call below, as in resolveLoginEmail().
    const AnyValue fallbackValue = fallback ? AnyValue(*fallback) : AnyValue();
    return firstNonEmptyString({member(&claims, "naam"), member(&claims, "name"), member(account, "displayName"),
                                fallback ? &fallbackValue : nullptr});
}

namespace CurrentAccount {
void set(CurrentAccountRecord record)
{
    std::lock_guard guard(currentAccountLock());
    // The record is replaced as a whole under the lock, so a reader cannot see the uid of one
    // account with the e-mail of another.
    currentAccountSlot() = std::move(record);
}
void clear()
{
    std::lock_guard guard(currentAccountLock());
    currentAccountSlot().reset();
}
std::optional<CurrentAccountRecord> get()
{
    std::lock_guard guard(currentAccountLock());
    // The copy is made before the guard is released, so the caller's record is unaffected by a
    // later set() or clear().
    return currentAccountSlot();
}
} // namespace CurrentAccount

// The member pointer picks the field, so e-mail and name share one lookup and one set of
// conditions.
std::string currentAccountValue(const std::optional<std::string>& uid, std::string CurrentAccountRecord::*field,
                                const std::optional<std::string>& fallback)
{
    {
        std::lock_guard guard(currentAccountLock());
        const auto& record = currentAccountSlot();
        // The uid test keeps a record left from one account from being shown for another: with a
        // record for "u1", a request for "u2" gets the fallback. The field is copied while the
        // lock is still held.
        if (record && uid && record->uid == *uid && !((*record).*field).empty()) return (*record).*field;
    }
    return fallback.value_or(std::string());
}

std::string currentAccountEmail(const std::optional<std::string>& uid, const std::optional<std::string>& fallback)
{
    return currentAccountValue(uid, &CurrentAccountRecord::email, fallback);
}

std::string currentAccountName(const std::optional<std::string>& uid, const std::optional<std::string>& fallback)
{
    return currentAccountValue(uid, &CurrentAccountRecord::displayName, fallback);
}

std::string currentUserEmail(const CloudBackend::Auth& auth)
{
    const auto user = auth.currentUser();
    // Without a uid the record cannot match, so the result is empty even when a record is still
    // set.
    if (!user) return currentAccountEmail(std::nullopt, std::nullopt);
    return currentAccountEmail(user->uid, user->email);
}

std::string currentUserDisplayName(const CloudBackend::Auth& auth)
{
    const auto user = auth.currentUser();
    if (!user) return currentAccountName(std::nullopt, std::nullopt);
    return currentAccountName(user->uid, user->displayName);
}

std::string currentUserEmail()
{
    const auto backend = configuredBackend();
    // Either step may yield nothing, no backend or no authentication service, and both end in
    // empty text.
    const auto auth = backend ? backend->auth() : nullptr;
    return auth ? currentUserEmail(*auth) : std::string();
}

std::string currentUserDisplayName()
{
    const auto backend = configuredBackend();
    const auto auth = backend ? backend->auth() : nullptr;
    return auth ? currentUserDisplayName(*auth) : std::string();
}

} // namespace Korvane
