// Connecting the application to a GitHub account with the OAuth device flow.

#pragma once

#include "ToolsGit/GitHubAuthState.h"
#include "ToolsGit/GitHubCredentialStore.h"
#include "ToolsGit/GitRecords.h"
#include "ToolsGit/GitToolOptions.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ToolsGit {

// Where the device flow talks to; settings so that tests point them at a local fake.
struct GitHubEndpoints {
    std::string web = "https://github.com";     // device code and token endpoints
    std::string api = "https://api.github.com"; // the user endpoint
    std::string webHost = "github.com";          // the only host a verification address may name
};

// Connects the application to a GitHub account with the OAuth device flow: a device code, the
// user's code entered on GitHub's page, polling for the token, the account's login from the REST
// interface, and the credential in the Secret Service. Thread-safe: every field is read and written
// under one mutex; the polling runs on a thread of its own and never holds it while waiting.
class GitHubDeviceFlow {
public:
    using Endpoints = GitHubEndpoints;

    static constexpr std::string_view builtInClientID = "Ov23liKorvaneDesktop";
    static constexpr std::string_view clientIDVariable = "VELMORA_GITHUB_CLIENT_ID";

    // The client identifier, or "" when it is not usable.
    static std::string resolveClientID(const std::optional<std::string>& explicitValue,
                                       const std::map<std::string, std::string>& environment, bool lookupOff);

    // The kept credential: {"id"?, "login", "scopes", "token", "version": 1}, keys sorted.
    struct Stored {
        std::int64_t version = 1;
        std::string token;
        std::string login;
        std::optional<std::int64_t> id;
        std::string scopes;

        std::string jsonText() const;
        // None for anything but a version-1 record with a token and a login, at most 16384 bytes.
        static std::optional<Stored> decode(const DesktopCore::Bytes& data);

        friend bool operator==(const Stored&, const Stored&) = default;
    };

    using OpenURL = std::function<void(const std::string&)>;
    using OnState = std::function<void(const GitHubAuthState&)>;

    GitHubDeviceFlow(std::string clientID, std::shared_ptr<GitHubCredentialStore> store, OpenURL openURL, OnState onState,
                     GitHubSend transport, std::shared_ptr<const DesktopCore::Clock> clock, Endpoints endpoints = GitHubEndpoints());
    ~GitHubDeviceFlow();
    GitHubDeviceFlow(const GitHubDeviceFlow&) = delete;
    GitHubDeviceFlow& operator=(const GitHubDeviceFlow&) = delete;

    // For one signed-in account: its own Secret Service item, into which a credential of the shared
    // item of earlier versions moves now, whether or not the flow is ever used. The move runs on a
    // thread of its own, so making a window never waits for the Secret Service; the flow's first
    // use of the item, and its destruction, wait for the move.
    static std::unique_ptr<GitHubDeviceFlow> make(std::string clientID, std::string service, const DesktopAgent::AccountScope& scope,
                                                  std::shared_ptr<DesktopCore::SecretStore> secrets, OpenURL openURL, OnState onState,
                                                  GitHubSend transport, std::shared_ptr<const DesktopCore::Clock> clock,
                                                  Endpoints endpoints = GitHubEndpoints());

    GitHubAuthState state();
    std::expected<GitHubAuthState, GitHubAuthError> connect(const DesktopCore::CancellationToken& token = {});
    GitHubAuthState cancel();
    GitHubAuthState disconnect();
    std::optional<GitHubAccount> account();
    // Returns once the polling thread (if any) has ended.
    void waitForCompletion();

private:
    struct Flow {
        std::string id;
        std::string deviceCode;
        std::string userCode;
        std::string verificationURI;
        std::int64_t interval = 5;
        DesktopCore::Clock::WallTime expiresAt;
    };
    struct Poller {
        DesktopCore::CancellationToken token;
        std::thread thread;
    };

    GitHubAuthState stateLocked(std::unique_lock<std::mutex>& guard);
    // Both with lock_ held. The item is read once per flow; later answers come from the cache.
    std::optional<Stored> loadStored();
    // Writes the credential and, only once it is written, caches it.
    std::expected<void, GitHubAuthError> persist(const Stored& stored);
    std::expected<DesktopCore::JSONValue, GitHubAuthError> postForm(const std::string& url,
                                                                    const std::map<std::string, std::string>& fields,
                                                                    const DesktopCore::CancellationToken& token,
                                                                    bool* cancelled);
    std::expected<std::optional<Stored>, GitHubAuthError> pollForToken(const Flow& flow,
                                                                                        const DesktopCore::CancellationToken& token,
                                                                                        bool* cancelled);
    void runPoller(Flow flow, DesktopCore::CancellationToken token);
    bool superseded(const std::string& id);
    void stopPoller(std::unique_lock<std::mutex>& guard);
    void publish(const GitHubAuthState& state);

    const std::string clientID_;
    const std::shared_ptr<GitHubCredentialStore> store_;
    const OpenURL openURL_;
    const OnState onState_;
    const GitHubSend transport_;
    const std::shared_ptr<const DesktopCore::Clock> clock_;
    const Endpoints endpoints_;

    std::mutex lock_;
    bool loaded_ = false;
    std::optional<Stored> stored_;
    std::optional<Flow> flow_;
    std::vector<std::unique_ptr<Poller>> pollers_; // the current one last; ended ones are joined later
    bool connecting_ = false;
    std::optional<GitHubAuthError> lastError_;
};

} // namespace ToolsGit
