#pragma once

// What the benches that read korvane-backend over loopback share: a setup step that fails ends the
// run with what failed, an engine whose sign-ins are cheap, and a REST client of the served engine.

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>

namespace Bench {

template <typename T> T orDie(std::expected<T, CloudBackend::BackendError> result, const char* what)
{
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().description().c_str());
        std::abort();
    }
    return std::move(*result);
}

// The engine with few password rounds, so signing in does not weigh on what a bench measures.
inline std::shared_ptr<CloudBackend::LocalBackend> openEngine(CloudBackend::LocalBackendOptions options = {})
{
    options.passwordIterations = 1000;
    return orDie(CloudBackend::LocalBackend::open(options), "open the engine");
}

inline void makeUser(CloudBackend::LocalBackend& local, std::string email, std::string password,
                     DesktopCore::AnyValue::Map claims, const char* what)
{
    CloudBackend::NewUser user;
    user.email = std::move(email);
    user.password = std::move(password);
    user.customClaims = std::move(claims);
    orDie(local.identity().createUser(user), what);
}

inline std::unique_ptr<CloudBackend::BackendServer> startServer(const std::shared_ptr<CloudBackend::LocalBackend>& local)
{
    return orDie(CloudBackend::BackendServer::start(local), "start the server");
}

inline std::shared_ptr<CloudBackend::RestBackend> restClient(const CloudBackend::BackendServer& server,
                                                             const CloudBackend::LocalBackend& local)
{
    return CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
        server.address(), local.options().projectID, local.options().storageBucket));
}

} // namespace Bench
