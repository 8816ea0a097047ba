#pragma once

#include "support/TestCertificates.h"

#include "DesktopCore/HttpClient.h"

namespace CloudBackend {
class BackendServer;
class DemoAuthorizationServer;
class LocalBackend;
} // namespace CloudBackend

#include <QProcess>

#include <filesystem>
#include <string>

namespace TestSupport {

// An authorization server of the tests: npm oauth2-mock-server (installed by scripts/bootstrap)
// over HTTPS with the test's own authority, started by the script KORVANE_OAUTH_SERVER_SCRIPT
// names. Not running when Node.js, the package or the script is missing.
class AuthorizationServer {
public:
    explicit AuthorizationServer(const std::filesystem::path& folder);
    ~AuthorizationServer();
    AuthorizationServer(const AuthorizationServer&) = delete;
    AuthorizationServer& operator=(const AuthorizationServer&) = delete;

    bool running() const { return address.starts_with("https://"); }

    TestCertificates certificates;
    QProcess node;
    std::string address;
};

// Registers the OAuth functions on `local`, their flows signing in at `authorization` and coming
// back to the callback address of `server`.
void registerOAuthFunctionsAt(const AuthorizationServer& authorization, CloudBackend::LocalBackend& local,
                              const CloudBackend::BackendServer& server);

// Registers the OAuth functions on `local` as korvane-backend does without a named authorization
// server: signing in at `server`'s own demo pages served by `authorization`.
void registerDemoOAuthFunctions(CloudBackend::LocalBackend& local, const CloudBackend::BackendServer& server,
                                CloudBackend::DemoAuthorizationServer& authorization);

// The person's steps on the demo consent page `address` opens: the page is shown, and its Allow
// (`allow`) or Deny sends the browser to the address this gives back (the callback with a code or the
// refusal), or a text starting with "failed: " that says what went wrong.
std::string decideDemoConsent(DesktopCore::HttpClient& http, const std::string& address, bool allow = true);

// The browser's step: the address one redirect of `address` leads to.
std::string redirectOf(DesktopCore::HttpClient& http, const std::string& address, const std::string& authorities);

} // namespace TestSupport
