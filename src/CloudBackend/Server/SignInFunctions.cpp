// The local server's sign-in functions and the one-time codes that hand a browser sign-in to the desktop.

#include "CloudBackend/Server/SignInFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Server/AccountFunctions.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TextForms.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/SystemRandom.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Every refusal in these functions is built here, so a failure of the store or of the identity
// service also reaches the client as a callable's error with its own status and a fixed text.
BackendError callError(StatusCode code, std::string message)
{
    return BackendError(Service::functions, code, std::move(message));
}

// Gives nullopt alike for a payload that is no map, a missing key and a value that is not a
// string. An empty string is returned as a value, which is why some callers also test empty().
std::optional<std::string> text(const AnyValue& payload, std::string_view key)
{
    const auto* map = payload.mapValue();
    if (!map) return std::nullopt;
    const auto it = map->find(key);
    if (it == map->end() || !it->second.stringValue()) return std::nullopt;
    return *it->second.stringValue();
}

// An administrator asks the reset mail for an account of their tenant: {accountId, tenant, language}.
// Only "admin", "badmin" or "super" of that tenant (or a super administrator of "default") may; the
// account must be the tenant's. The mail goes to the account's stored address.
Reply resetForAccount(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    const auto accountID = text(payload, "accountId");
    const auto tenant = text(payload, "tenant");
    const auto language = text(payload, "language");
    // A slash in the id would make "accounts/" + id name something other than a document directly
    // in accounts.
    if (!accountID || accountID->empty() || accountID->find('/') != std::string::npos || !tenant || tenant->empty())
        return std::unexpected(callError(StatusCode::invalidArgument, "accountId and tenant are required"));
    const AnyValue claims(context.claims);
    const auto flag = [&](const char* name) {
        // Only a real boolean true counts. A missing claim, or one of another type, gives an empty
        // boolValue, which compares unequal to true.
        const auto* value = claims[name];
        return value && value->boolValue() == true;
    };
    if (!context.uid || !(flag("admin") || flag("badmin") || flag("super")))
        return std::unexpected(callError(StatusCode::permissionDenied, "only administrators may send a reset link"));
    // The result has two layers: the outer one fails when the lookup failed, the inner one is
    // empty when the caller has no known tenant. An empty tenant equals no requested tenant, so
    // the check below refuses it.
    const auto callerTenant = callerTenantKey(engine, claims);
    if (!callerTenant) return std::unexpected(callError(StatusCode::internal, "the caller could not be read"));
    // A "super" of tenant "a" may ask for accounts of "a" only; the same claim with tenant
    // "default" passes for every tenant.
    const bool rootSuper = flag("super") && *callerTenant == std::optional<std::string>("default");
    if (!rootSuper && *callerTenant != std::optional<std::string>(*tenant))
        return std::unexpected(callError(StatusCode::permissionDenied, "only administrators may send a reset link"));
    // Accounts are read from the engine's default database, not from the tenant's own; the tenant
    // an account belongs to is in its _fl_meta_.locale.
    const auto account = engine.firestore()->document("accounts/" + *accountID).get(Source::server);
    if (!account) return std::unexpected(callError(StatusCode::internal, "the account could not be read"));
    const auto* locale = account->get("_fl_meta_.locale");
    const auto* email = account->get("email");
    // An unknown account, an account of another tenant and one without a usable address get the
    // same answer as a caller who is no administrator, so the reply does not tell these cases
    // apart.
    if (!account->exists() || !locale || locale->stringValue() == nullptr || *locale->stringValue() != *tenant ||
        !email || !email->stringValue() || email->stringValue()->find('@') == std::string::npos)
        return std::unexpected(callError(StatusCode::permissionDenied, "only administrators may send a reset link"));
    auto request = AnyValue::Map{{"email", AnyValue(*email->stringValue())}, {"tenantId", AnyValue(*tenant)}};
    if (language) request.emplace("language", AnyValue(*language));
    if (!recordMailRequest(engine, "passwordReset", AnyValue(std::move(request))))
        return std::unexpected(callError(StatusCode::internal, "the request could not be noted"));
    return AnyValue::map({{"success", AnyValue(true)}});
}

// Encodes both the codes and the digest that redeem compares with the challenge, so its alphabet
// must stay the one the desktop uses for its challenge, or no verifier would match.
std::string base64URL(std::span<const std::uint8_t> bytes)
{
    return DesktopCore::base64Encode(bytes, DesktopCore::Base64Alphabet::url);
}

// The identity service's refusals as a callable's statuses.
BackendError asCallError(const BackendError& error)
{
    // An unknown user and a wrong password share one status and text, so those two cannot be told
    // apart from the answer. Reasons without a case of their own become a plain internal error,
    // and the service's own message is not passed on.
    switch (error.authReason) {
    case AuthReason::wrongPassword:
    case AuthReason::userNotFound: return callError(StatusCode::unauthenticated, "the e-mail address or password is wrong");
    case AuthReason::invalidEmail: return callError(StatusCode::invalidArgument, "the e-mail address is not valid");
    case AuthReason::tooManyAttempts: return callError(StatusCode::resourceExhausted, "too many attempts");
    case AuthReason::userDisabled: return callError(StatusCode::permissionDenied, "the account is disabled");
    default: return callError(StatusCode::internal, "the sign-in failed");
    }
}

// Adapts a handler that takes the engine, payload and context to the registry's signature, and
// drops the stream callback, which none of these functions use.
template <typename Handler> FunctionHandler withBackend(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    // The registry lives inside the engine: holding it strongly here would keep it alive forever.
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& payload, const CallContext& context,
                                                                   const StreamMessageHandler&) -> Reply {
        // The locked pointer lives until the handler returns, so the engine cannot be destroyed in
        // the middle of a call. The handler gets a plain reference and must not keep it
        // afterwards.
        const auto strong = weak.lock();
        if (!strong) return std::unexpected(callError(StatusCode::unavailable, "the backend is shutting down"));
        return handler(*strong, payload, context);
    };
}

} // namespace

DesktopLoginCodes::DesktopLoginCodes(std::shared_ptr<DesktopCore::Clock> clock) : clock_(std::move(clock)) {}

std::string DesktopLoginCodes::mint(std::string_view challenge, Grant grant)
{
    std::array<std::uint8_t, 32> bytes{};
    // Without random bytes nothing is stored and the code is empty; callers must test for that
    // before handing it out.
    if (!DesktopCore::fillRandom({bytes.data(), bytes.size()})) return {};
    std::string code = base64URL(bytes);
    std::lock_guard lock(mutex_);
    const auto now = clock_->monotonicNow();
    // Codes that nobody redeems leave the map only here, so each mint clears those older than the
    // lifetime. Age is measured on the monotonic clock, which a change of the wall clock does not
    // move.
    std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.minted > lifetime; });
    entries_.insert_or_assign(code, Entry{std::string(challenge), std::move(grant), now});
    return code;
}

std::optional<DesktopLoginCodes::Grant> DesktopLoginCodes::redeem(std::string_view code, std::string_view verifier)
{
    // Declared outside the locked block so that the entry outlives it and the hashing below runs
    // without holding the mutex.
    std::optional<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(code);
        if (it == entries_.end()) return std::nullopt;
        // Taking the entry out under the same lock that found it means that of two simultaneous
        // calls with one code, only one gets it. Erasing after the checks would let both through.
        entry = std::move(it->second);
        entries_.erase(it);
    }
    // The sweep in mint runs only when a code is minted, so the age is tested here as well. At
    // exactly 300 seconds a code still works; past that it does not.
    if (clock_->monotonicNow() - entry->minted > lifetime) return std::nullopt;
    // The lengths are compared first because CRYPTO_memcmp reads computed.size() bytes from both
    // sides and would run past a shorter challenge. Its running time does not depend on where the
    // two differ.
    const std::string computed = base64URL(DesktopCore::sha256(verifier));
    if (verifier.empty() || computed.size() != entry->challenge.size() ||
        CRYPTO_memcmp(computed.data(), entry->challenge.data(), computed.size()) != 0)
        return std::nullopt;
    return std::move(entry->grant);
}

void registerSignInFunctions(const std::shared_ptr<LocalBackend>& backend, std::shared_ptr<DesktopLoginCodes> codes,
                             bool testHooks)
{
    // The handlers that mint and redeem share one codes object. A trailing true marks the
    // functions the header lists as public; those registered without it are the ones listed as
    // signed in.
    auto& registry = backend->functionRegistry();

    registry.registerFunction(
        "redeemDesktopLoginCode",
        withBackend(backend, [codes](LocalBackend& engine, const AnyValue& payload, const CallContext&) -> Reply {
            const auto code = text(payload, "code");
            const auto verifier = text(payload, "verifier");
            if (!code || !verifier) return std::unexpected(callError(StatusCode::invalidArgument, "code and verifier are required"));
            // The code is used up from here on, even if making the token fails below; the desktop
            // then needs a new one.
            const auto grant = codes->redeem(*code, *verifier);
            if (!grant) return std::unexpected(callError(StatusCode::permissionDenied, "the code is not valid"));
            // An empty tenantID stands for a user of the project itself, and the reply then has no
            // tenantId at all.
            const auto token = engine.identity().createCustomToken(grant->tenantID, grant->uid);
            if (!token) return std::unexpected(callError(StatusCode::internal, "no token could be made"));
            AnyValue::Map reply{{"customToken", AnyValue(*token)}};
            if (grant->tenantID) reply.emplace("tenantId", AnyValue(*grant->tenantID));
            return AnyValue(std::move(reply));
        }),
        true);

    registry.registerFunction(
        "signInWithIdentityPassword",
        withBackend(backend, [](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
            // The presence of accountId turns the call into an administrator's reset request. It
            // is tested first because such a payload needs no password, and resetForAccount checks
            // the caller's rights itself, since this function is public.
            if (text(payload, "accountId")) return resetForAccount(engine, payload, context);
            const auto email = text(payload, "email");
            const auto password = text(payload, "password");
            const auto tenantID = text(payload, "tenantId");
            if (!email || !password || !tenantID || tenantID->empty())
                return std::unexpected(callError(StatusCode::invalidArgument, "email, password and tenantId are required"));
            const auto grant = engine.identity().signInWithPassword(*tenantID, *email, *password);
            if (!grant) return std::unexpected(asCallError(grant.error()));
            // The password grant is used only for its uid; what the client receives is a custom
            // token for the same user.
            const auto token = engine.identity().createCustomToken(*tenantID, grant->user.uid);
            if (!token) return std::unexpected(callError(StatusCode::internal, "no token could be made"));
            return AnyValue::map({{"customToken", AnyValue(*token)}, {"tenantId", AnyValue(*tenantID)}});
        }),
        true);

    registry.registerFunction(
        "sendPasswordReset",
        withBackend(backend, [](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
            if (text(payload, "accountId")) return resetForAccount(engine, payload, context);
            const auto email = text(payload, "email");
            // "a@b" passes, "@b" and "a@" do not. The search comes first because front() and
            // back() may not be called on an empty string.
            if (!email || email->find('@') == std::string::npos || email->front() == '@' || email->back() == '@')
                return std::unexpected(callError(StatusCode::invalidArgument, "the e-mail address is not valid"));
            // No mail leaves a local backend: the request is noted instead. The answer never tells
            // whether the address exists.
            if (!recordMailRequest(engine, "passwordReset", payload))
                return std::unexpected(callError(StatusCode::internal, "the request could not be noted"));
            return AnyValue::map({{"success", AnyValue(true)}});
        }),
        true);

    registry.registerFunction(
        "registerDesktopUse",
        withBackend(backend, [](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
            const auto tenant = text(payload, "tenant");
            if (!tenant || !context.uid) return std::unexpected(callError(StatusCode::invalidArgument, "tenant is required"));
            // The uid is the document's name, so a later use updates the same record instead of
            // adding another.
            const auto written = engine.firestore()->document("desktopGebruik/" + *context.uid)
                                     .set({{"tenant", AnyValue(*tenant)}, {"laatstGebruikt", FieldValue::serverTimestamp()}},
                                          true);
            if (!written) return std::unexpected(callError(StatusCode::internal, "the use could not be noted"));
            return AnyValue::map({{"success", AnyValue(true)}});
        }));

    registry.registerFunction(
        "getMijnLesgroepen",
        withBackend(backend, [](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
            const auto tenant = text(payload, "tenantId");
            if (!tenant || tenant->empty()) return std::unexpected(callError(StatusCode::invalidArgument, "tenantId is required"));
            AnyValue::Array ids;
            // A caller without an e-mail claim has no pupil record to look for and gets an empty
            // list, not an error.
            const auto email = context.claims.find("email");
            if (email == context.claims.end() || !email->second.stringValue())
                return AnyValue::map({{"lesgroepIds", AnyValue(std::move(ids))}});
            const auto database = engine.firestore(*tenant);
            // The base of both queries below: a document must be in production, published, of the
            // schema named like its collection and of this tenant. Further conditions are added to
            // the query it returns.
            const auto published = [&](std::string_view collection) {
                return database->collection(collection)
                    .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                    .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(std::string(collection)))
                    .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                    .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(*tenant));
            };
            // Equality in the store is exact and only the claim is lowered here, so a pupil's
            // address must be stored in lower case to be found.
            const auto pupils =
                published("leerlingen").where("email", FilterOperator::equal, AnyValue(lowered(*email->second.stringValue()))).get();
            if (!pupils) return std::unexpected(callError(StatusCode::internal, "the pupil could not be read"));
            for (const auto& pupil : pupils->documents) {
                // Groups hold their pupils as document references, so the query needs a reference
                // value; the pupil's id as text would match nothing.
                const AnyValue reference(database->document(pupil.path).value());
                const auto groups = published("lesgroepen").where("leerlingen", FilterOperator::arrayContains, reference).get();
                if (!groups) return std::unexpected(callError(StatusCode::internal, "the lesson groups could not be read"));
                for (const auto& group : groups->documents) {
                    const auto* active = group.get("isActive");
                    // Only an explicit false hides a group. One without isActive, or with a value
                    // that is no boolean, is listed.
                    if (active && active->boolValue() == false) continue;
                    ids.emplace_back(std::string(group.id()));
                }
            }
            return AnyValue::map({{"lesgroepIds", AnyValue(std::move(ids))}});
        }));

    // Whatever is registered below this line exists only with the test hooks, so functions for
    // ordinary use belong above it.
    if (!testHooks) return;
    registry.registerFunction(
        std::string(mintDesktopLoginCodeFunction),
        withBackend(backend, [codes](LocalBackend&, const AnyValue& payload, const CallContext&) -> Reply {
            const auto challenge = text(payload, "challenge");
            const auto uid = text(payload, "uid");
            if (!challenge || !uid) return std::unexpected(callError(StatusCode::invalidArgument, "challenge and uid are required"));
            const auto tenantID = text(payload, "tenantId");
            const auto code = codes->mint(*challenge, {*uid, tenantID});
            if (code.empty()) return std::unexpected(callError(StatusCode::internal, "no code could be made"));
            return AnyValue::map({{"code", AnyValue(code)}});
        }),
        true);
}

} // namespace CloudBackend
