// How the GitHub device flow signs in, polls for the token and keeps the credential.

#include "ToolsGit/GitHubDeviceFlow.h"

#include "ToolsGit/URLParts.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include "DesktopCore/PercentEncoding.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

namespace ToolsGit {

using DesktopCore::JSONValue;

namespace {

// The account's own credential item, used only once a credential of the shared item of earlier
// versions has moved into it. The move is under way from the store's making on, on a thread of its
// own: a window is made without waiting for the Secret Service, and still takes the credential over
// when nothing in it ever asks for GitHub.
class AccountGitHubStore final : public GitHubCredentialStore {
public:
    AccountGitHubStore(std::shared_ptr<DesktopCore::SecretStore> secrets, std::string service, std::string account)
        : store_(secrets, service, account),
          moved_(std::async(std::launch::async, [secrets = std::move(secrets), service = std::move(service),
                                                 account = std::move(account)] {
                     KeychainGitHubCredentialStore::moveLegacyItem(*secrets, service, account);
                 }).share())
    {
    }
    ~AccountGitHubStore() override { moved_.wait(); }
    AccountGitHubStore(const AccountGitHubStore&) = delete;
    AccountGitHubStore& operator=(const AccountGitHubStore&) = delete;

    std::optional<DesktopCore::Bytes> load() override
    {
        moved_.wait();
        return store_.load();
    }
    bool save(const DesktopCore::Bytes& data) override
    {
        moved_.wait();
        return store_.save(data);
    }
    void remove() override
    {
        moved_.wait();
        store_.remove();
    }

private:
    KeychainGitHubCredentialStore store_;
    std::shared_future<void> moved_;
};

std::string trimmedExceptLineBreaks(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Letters, marks and digits of any script, "-", ".", "_" and "*" as they are; every other
// character as the percent escapes of its UTF-8 bytes.
std::string formEncoded(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    static const RE2 alphanumeric(R"([\p{L}\p{M}\p{N}])");
    const auto escape = [&](std::string& out, std::string_view bytes) {
        for (unsigned char c : bytes) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '*')
                out.push_back(static_cast<char>(c));
            else
                escape(out, text.substr(i, 1));
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const std::string_view character = text.substr(i, std::min(length, text.size() - i));
        if (character.size() == length && length > 1 && RE2::FullMatch(character, alphanumeric))
            out.append(character);
        else
            escape(out, character);
        i += character.size();
    }
    return out;
}

// A JSON number's integer part or a decimal text; 0 counts as nothing.
std::optional<std::int64_t> wholeNumber(const JSONValue* value)
{
    if (value == nullptr) return std::nullopt;
    std::optional<std::int64_t> number;
    if (const auto real = value->doubleValue(); real && std::isfinite(*real) && std::fabs(*real) < 9e15) {
        number = static_cast<std::int64_t>(std::trunc(*real));
    } else if (const std::string* text = value->stringValue()) {
        static const RE2 decimal("^[+-]?[0-9]{1,15}$");
        if (RE2::FullMatch(*text, decimal)) number = std::stoll(*text);
    }
    if (number == 0) return std::nullopt;
    return number;
}

} // namespace

std::string GitHubDeviceFlow::resolveClientID(const std::optional<std::string>& explicitValue,
                                              const std::map<std::string, std::string>& environment, bool lookupOff)
{
    const std::string given = explicitValue ? trimmedExceptLineBreaks(*explicitValue) : std::string();
    std::string fromEnvironment;
    if (!lookupOff && !environment.empty()) {
        if (auto found = environment.find(std::string(clientIDVariable)); found != environment.end())
            fromEnvironment = trimmedExceptLineBreaks(found->second);
    }
    const std::string chosen = !fromEnvironment.empty() ? fromEnvironment : !given.empty() ? given : std::string(builtInClientID);
    static const RE2 pattern("^[A-Za-z0-9._-]{8,64}$");
    return RE2::FullMatch(chosen, pattern) ? chosen : std::string();
}

GitHubDeviceFlow::GitHubDeviceFlow(std::string clientID, std::shared_ptr<GitHubCredentialStore> store, OpenURL openURL,
                                   OnState onState, GitHubSend transport, std::shared_ptr<const DesktopCore::Clock> clock,
                                   Endpoints endpoints)
    : clientID_(std::move(clientID)), store_(std::move(store)), openURL_(std::move(openURL)), onState_(std::move(onState)),
      transport_(std::move(transport)), clock_(std::move(clock)), endpoints_(std::move(endpoints))
{
}

GitHubDeviceFlow::~GitHubDeviceFlow()
{
    std::vector<std::unique_ptr<Poller>> pollers;
    {
        std::lock_guard guard(lock_);
        flow_.reset();
        pollers = std::move(pollers_);
    }
    for (auto& poller : pollers) {
        poller->token.cancel();
        if (poller->thread.joinable()) poller->thread.join();
    }
}

std::unique_ptr<GitHubDeviceFlow> GitHubDeviceFlow::make(std::string clientID, std::string service,
                                                         const DesktopAgent::AccountScope& scope,
                                                         std::shared_ptr<DesktopCore::SecretStore> secrets, OpenURL openURL,
                                                         OnState onState, GitHubSend transport,
                                                         std::shared_ptr<const DesktopCore::Clock> clock, Endpoints endpoints)
{
    auto store = std::make_shared<AccountGitHubStore>(std::move(secrets), std::move(service),
                                                      KeychainGitHubCredentialStore::accountName(scope));
    return std::make_unique<GitHubDeviceFlow>(std::move(clientID), std::move(store), std::move(openURL), std::move(onState),
                                              std::move(transport), std::move(clock), std::move(endpoints));
}

std::string GitHubDeviceFlow::Stored::jsonText() const
{
    JSONValue::Object object{{"login", login}, {"scopes", scopes}, {"token", token}, {"version", version}};
    if (id) object.insertOrAssign("id", *id);
    return JSONValue(std::move(object)).jsonString();
}

std::optional<GitHubDeviceFlow::Stored> GitHubDeviceFlow::Stored::decode(const DesktopCore::Bytes& data)
{
    if (data.empty() || data.size() > 16384) return std::nullopt;
    const auto parsed = JSONValue::parse(data);
    if (!parsed || parsed->objectValue() == nullptr) return std::nullopt;
    const auto text = [&](std::string_view key) -> const std::string* {
        const JSONValue* value = (*parsed)[key];
        return value != nullptr ? value->stringValue() : nullptr;
    };
    const JSONValue* version = (*parsed)["version"];
    const std::string* token = text("token");
    const std::string* login = text("login");
    const std::string* scopes = text("scopes");
    if (version == nullptr || !version->intValue() || token == nullptr || login == nullptr || scopes == nullptr) return std::nullopt;
    Stored stored{*version->intValue(), *token, *login, std::nullopt, *scopes};
    if (const JSONValue* id = (*parsed)["id"]; id != nullptr && !id->isNull()) {
        if (!id->intValue()) return std::nullopt;
        stored.id = *id->intValue();
    }
    if (stored.version != 1 || stored.token.empty() || stored.login.empty()) return std::nullopt;
    return stored;
}

std::optional<GitHubDeviceFlow::Stored> GitHubDeviceFlow::loadStored()
{
    if (!loaded_) {
        const auto data = store_->load();
        stored_ = data ? Stored::decode(*data) : std::nullopt;
        loaded_ = true;
    }
    return stored_;
}

std::expected<void, GitHubAuthError> GitHubDeviceFlow::persist(const Stored& stored)
{
    if (!store_->save(DesktopCore::bytesOf(stored.jsonText()))) return std::unexpected(GitHubAuthError::storageUnavailable);
    stored_ = stored;
    loaded_ = true;
    return {};
}

GitHubAuthState GitHubDeviceFlow::stateLocked(std::unique_lock<std::mutex>&)
{
    if (clientID_.empty()) return {GitHubAuthState::NotConfigured{}};
    if (const auto stored = loadStored()) return {GitHubAuthState::Connected{stored->login}};
    if (flow_) return {GitHubAuthState::Pending{flow_->userCode, flow_->verificationURI, flow_->expiresAt}};
    return {GitHubAuthState::Disconnected{lastError_}};
}

GitHubAuthState GitHubDeviceFlow::state()
{
    std::unique_lock guard(lock_);
    return stateLocked(guard);
}

void GitHubDeviceFlow::publish(const GitHubAuthState& state)
{
    if (onState_) onState_(state);
}

std::optional<GitHubAccount> GitHubDeviceFlow::account()
{
    if (clientID_.empty()) return std::nullopt;
    std::lock_guard guard(lock_);
    const auto stored = loadStored();
    if (!stored) return std::nullopt;
    return GitHubAccount{stored->token, stored->login, stored->id};
}

std::expected<JSONValue, GitHubAuthError> GitHubDeviceFlow::postForm(const std::string& url,
                                                                     const std::map<std::string, std::string>& fields,
                                                                     const DesktopCore::CancellationToken& token, bool* cancelled)
{
    DesktopCore::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    // A map iterates in key order, which is the order the body needs.
    for (const auto& [key, value] : fields) {
        if (!request.body.empty()) request.body += "&";
        request.body += formEncoded(key) + "=" + formEncoded(value);
    }
    const auto response = transport_(request, token);
    if (!response) {
        if (cancelled != nullptr) *cancelled = response.error().failure == DesktopCore::HttpFailure::cancelled;
        return std::unexpected(GitHubAuthError::failed);
    }
    JSONValue reply = JSONValue::object({});
    if (auto parsed = JSONValue::parse(response->body); parsed && parsed->objectValue() != nullptr) reply = std::move(*parsed);
    if (response->isSuccess() || reply["error"] != nullptr) return reply;
    return std::unexpected(GitHubAuthError::failed);
}

std::expected<GitHubAuthState, GitHubAuthError> GitHubDeviceFlow::connect(const DesktopCore::CancellationToken& token)
{
    {
        std::unique_lock guard(lock_);
        if (clientID_.empty()) return std::unexpected(GitHubAuthError::notConfigured);
        if (flow_ || connecting_) return stateLocked(guard);
        connecting_ = true;
        lastError_.reset();
    }
    const auto endConnecting = [&](GitHubAuthError error) -> std::expected<GitHubAuthState, GitHubAuthError> {
        std::lock_guard guard(lock_);
        connecting_ = false;
        return std::unexpected(error);
    };
    const auto reply = postForm(endpoints_.web + "/login/device/code", {{"client_id", clientID_}, {"scope", "repo"}}, token, nullptr);
    if (!reply) return endConnecting(GitHubAuthError::failed);
    const JSONValue* deviceCode = (*reply)["device_code"];
    const JSONValue* userCode = (*reply)["user_code"];
    const JSONValue* verification = (*reply)["verification_uri"];
    bool verified = false;
    if (verification != nullptr && verification->stringValue() != nullptr) {
        const auto parts = URLParts::parse(*verification->stringValue());
        verified = parts && parts->scheme == "https" && parts->host == endpoints_.webHost && !parts->user && !parts->password;
    }
    if (deviceCode == nullptr || deviceCode->stringValue() == nullptr || userCode == nullptr || userCode->stringValue() == nullptr ||
        !verified) {
        const JSONValue* error = (*reply)["error"];
        const bool disabled = error != nullptr && error->stringValue() != nullptr && *error->stringValue() == "device_flow_disabled";
        return endConnecting(disabled ? GitHubAuthError::notConfigured : GitHubAuthError::failed);
    }
    const std::int64_t interval = std::max<std::int64_t>(5, wholeNumber((*reply)["interval"]).value_or(5));
    const std::int64_t lifetime = std::max<std::int64_t>(60, wholeNumber((*reply)["expires_in"]).value_or(900));

    Flow flow{DesktopAgent::newUUIDString(), *deviceCode->stringValue(), *userCode->stringValue(),
              *verification->stringValue(), interval, clock_->wallNow() + std::chrono::seconds(lifetime)};
    GitHubAuthState published;
    {
        std::unique_lock guard(lock_);
        flow_ = flow;
        published = stateLocked(guard);
        auto poller = std::make_unique<Poller>();
        Poller* started = poller.get();
        pollers_.push_back(std::move(poller));
        started->thread = std::thread([this, flow, pollerToken = started->token] { runPoller(flow, pollerToken); });
    }
    publish(published);
    if (openURL_) openURL_(flow.verificationURI);
    std::unique_lock guard(lock_);
    connecting_ = false;
    return stateLocked(guard);
}

bool GitHubDeviceFlow::superseded(const std::string& id)
{
    std::lock_guard guard(lock_);
    return !flow_ || flow_->id != id;
}

std::expected<std::optional<GitHubDeviceFlow::Stored>, GitHubAuthError>
GitHubDeviceFlow::pollForToken(const Flow& flow, const DesktopCore::CancellationToken& token, bool* cancelled)
{
    std::int64_t interval = flow.interval;
    int failures = 0;
    while (true) {
        if (superseded(flow.id)) return std::optional<Stored>();
        if (!clock_->sleepFor(std::chrono::seconds(interval), token) || token.isCancelled()) {
            *cancelled = true;
            return std::unexpected(GitHubAuthError::failed);
        }
        if (superseded(flow.id)) return std::optional<Stored>();
        if (clock_->wallNow() >= flow.expiresAt) return std::unexpected(GitHubAuthError::expired);
        const auto reply = postForm(endpoints_.web + "/login/oauth/access_token",
                                    {{"client_id", clientID_},
                                     {"device_code", flow.deviceCode},
                                     {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}},
                                    token, nullptr);
        if (!reply) {
            if (token.isCancelled()) {
                *cancelled = true;
                return std::unexpected(GitHubAuthError::failed);
            }
            if (failures < 5) {
                ++failures;
                continue;
            }
            return std::unexpected(GitHubAuthError::failed);
        }
        if (const JSONValue* error = (*reply)["error"]; error != nullptr && error->stringValue() != nullptr) {
            const std::string& code = *error->stringValue();
            if (code == "authorization_pending") {
                failures = 0;
                continue;
            }
            if (code == "slow_down") {
                interval = wholeNumber((*reply)["interval"]).value_or(interval + 5);
                failures = 0;
                continue;
            }
            if (code == "expired_token") return std::unexpected(GitHubAuthError::expired);
            if (code == "access_denied") return std::unexpected(GitHubAuthError::denied);
            return std::unexpected(GitHubAuthError::failed);
        }
        const JSONValue* accessToken = (*reply)["access_token"];
        if (accessToken == nullptr || accessToken->stringValue() == nullptr || accessToken->stringValue()->empty())
            return std::unexpected(GitHubAuthError::failed);
        DesktopCore::HttpRequest request;
        request.url = endpoints_.api + "/user";
        request.timeout = std::chrono::seconds(60);
        request.headers = {{"Accept", "application/vnd.github+json"},
                           {"Authorization", "Bearer " + *accessToken->stringValue()},
                           {"X-GitHub-Api-Version", "2022-11-28"}};
        const auto user = transport_(request, token);
        if (!user) {
            *cancelled = token.isCancelled();
            return std::unexpected(GitHubAuthError::failed);
        }
        JSONValue answer = JSONValue::object({});
        if (auto parsed = JSONValue::parse(user->body); parsed && parsed->objectValue() != nullptr) answer = std::move(*parsed);
        const JSONValue* login = answer["login"];
        if (!user->isSuccess() || login == nullptr || login->stringValue() == nullptr) return std::unexpected(GitHubAuthError::failed);
        Stored stored{1, *accessToken->stringValue(), *login->stringValue(), std::nullopt, ""};
        if (const JSONValue* id = answer["id"]; id != nullptr) {
            if (const auto number = id->doubleValue(); number && std::trunc(*number) == *number && std::fabs(*number) < 9e15)
                stored.id = static_cast<std::int64_t>(*number);
        }
        if (const JSONValue* scope = (*reply)["scope"]; scope != nullptr && scope->stringValue() != nullptr) stored.scopes = *scope->stringValue();
        return std::optional<Stored>(std::move(stored));
    }
}

void GitHubDeviceFlow::runPoller(Flow flow, DesktopCore::CancellationToken token)
{
    bool cancelled = false;
    const auto result = pollForToken(flow, token, &cancelled);
    cancelled = cancelled || token.isCancelled();
    std::optional<GitHubAuthState> published;
    {
        std::unique_lock guard(lock_);
        const bool current = flow_ && flow_->id == flow.id;
        if (!cancelled && current) {
            if (result && *result) {
                if (const auto persisted = persist(**result); !persisted) lastError_ = persisted.error();
            } else if (!result) {
                lastError_ = result.error();
            }
        }
        if (current) flow_.reset();
        if (!cancelled) published = stateLocked(guard);
    }
    if (published) publish(*published);
}

void GitHubDeviceFlow::stopPoller(std::unique_lock<std::mutex>&)
{
    // The thread ends at its next sleep or check; it is joined later, never under the lock.
    if (!pollers_.empty()) pollers_.back()->token.cancel();
}

GitHubAuthState GitHubDeviceFlow::cancel()
{
    GitHubAuthState state;
    bool changed = false;
    {
        std::unique_lock guard(lock_);
        if (flow_) {
            stopPoller(guard);
            flow_.reset();
            changed = true;
        }
        state = stateLocked(guard);
    }
    if (changed) publish(state);
    return state;
}

GitHubAuthState GitHubDeviceFlow::disconnect()
{
    GitHubAuthState state;
    {
        std::unique_lock guard(lock_);
        stopPoller(guard);
        flow_.reset();
        store_->remove();
        stored_.reset();
        loaded_ = true;
        lastError_.reset();
        state = stateLocked(guard);
    }
    publish(state);
    return state;
}

void GitHubDeviceFlow::waitForCompletion()
{
    std::vector<std::unique_ptr<Poller>> pollers;
    {
        std::lock_guard guard(lock_);
        pollers = std::move(pollers_);
        pollers_.clear();
    }
    for (auto& poller : pollers) {
        if (poller->thread.joinable()) poller->thread.join();
    }
}

} // namespace ToolsGit
