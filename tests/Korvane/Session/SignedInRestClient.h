#pragma once

// A REST client of korvane-backend served in this process, signed in as a user the test makes:
// for suites that start a backend of their own, without the demo seed.

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace Korvane::SessionTesting {

// The REST client the application would use against `server` of `local`; its listeners poll every
// `pollInterval`.
inline std::shared_ptr<CloudBackend::RestBackend> restClientOf(const CloudBackend::BackendServer& server,
                                                               const CloudBackend::LocalBackend& local,
                                                               std::chrono::milliseconds pollInterval)
{
    auto settings = CloudBackend::RestSettings::forLocalServer(server.address(), local.options().projectID,
                                                               local.options().storageBucket);
    settings.pollInterval = pollInterval;
    return CloudBackend::RestBackend::create(settings);
}

// Makes the user `uid` in `local` and signs it in on `rest` with its password.
inline ::testing::AssertionResult signInNewUser(CloudBackend::LocalBackend& local, CloudBackend::RestBackend& rest,
                                                const std::string& uid, const std::string& email, const std::string& password)
{
    CloudBackend::NewUser user;
    user.uid = uid;
    user.email = email;
    user.password = password;
    if (!local.identity().createUser(user)) return ::testing::AssertionFailure() << "the user " << uid << " is not made";
    if (!rest.auth()->signInWithPassword(email, password)) return ::testing::AssertionFailure() << email << " does not sign in";
    return ::testing::AssertionSuccess();
}

} // namespace Korvane::SessionTesting
