// The authorization server korvane-backend plays for its demo providers when no real one is named.

#pragma once

#include "CloudBackend/Server/OAuthFunctions.h"
#include "CloudBackend/Server/WebPage.h"

#include "DesktopCore/Clock.h"

#include <memory>
#include <string>
#include <string_view>

namespace CloudBackend {

inline constexpr std::string_view demoAuthorizePath = "/oauth/authorize";
inline constexpr std::string_view demoTokenPath = "/oauth/token";

// The authorization-code steps of the connectors' and tool servers' demo providers, as pages of the
// local server itself, so their browser sign-ins finish on this machine:
//   GET  /oauth/authorize ?response_type=code&client_id=&redirect_uri=&scope=&state=
//        a consent page naming what is asked; only this backend's own callback is a redirect
//   POST /oauth/authorize  the person's decision: to the callback with a code (ten minutes, once)
//        or with error=access_denied, the state passed on
//   POST /oauth/token  grant_type=authorization_code (code, redirect_uri, client_id) or
//        refresh_token (refresh_token, client_id) → {access_token, token_type, expires_in,
//        refresh_token, scope}; a refused grant is {"error": "invalid_grant"} with 400
// Codes and tokens live in memory for the run.
class DemoAuthorizationServer {
public:
    static constexpr auto accessTokenLifetime = std::chrono::hours(1);

    DemoAuthorizationServer(std::shared_ptr<DesktopCore::Clock> clock, std::string clientID = "korvane-desktop");
    ~DemoAuthorizationServer();
    DemoAuthorizationServer(const DemoAuthorizationServer&) = delete;
    DemoAuthorizationServer& operator=(const DemoAuthorizationServer&) = delete;

    // Adds the two pages to those a server is started with.
    void addPages(WebPages& pages);
    // Once the server listens at `address` ("http://127.0.0.1:<port>"): the only redirect accepted is
    // `callback`; the settings sign in here.
    OAuthServerSettings listening(std::string_view address, std::string callback);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace CloudBackend
