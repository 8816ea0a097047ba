// Where the REST client finds the backend and how it talks to it.

#pragma once

#include "DesktopCore/Clock.h"
#include "DesktopCore/KeychainSecrets.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend {

// Where the REST client finds the backend and how it talks to it. Every edition brings its own
// project, key and addresses: nothing is compiled in. The base addresses default to the public
// services; a local server gives its own (see forLocalServer).
struct RestSettings {
    std::string projectID;
    // The web API key sent as "?key=" to the identity services. Never log it.
    std::string apiKey;
    std::string storageBucket;

    std::string identityBase = "https://identitytoolkit.googleapis.com";
    std::string secureTokenBase = "https://securetoken.googleapis.com";
    std::string firestoreBase = "https://firestore.googleapis.com";
    std::string storageBase = "https://firebasestorage.googleapis.com";
    // A callable's address; "{project}", "{region}" and "{name}" are filled in. The local server
    // (and the emulator form) use "<base>/{project}/{region}/{name}".
    std::string functionsURLPattern = "https://{region}-{project}.cloudfunctions.net/{name}";

    // The App Check debug token sent with calls; none: App Check off.
    std::optional<std::string> appCheckDebugToken;

    // The REST interface has no push: snapshot listeners read again at this interval.
    std::chrono::milliseconds pollInterval = std::chrono::seconds(5);
    // Identity and document requests (callables take their own time-out).
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    // The largest reply body read into memory (a downloaded object has its own limit).
    std::int64_t maxResponseBytes = 64 * 1024 * 1024;
    // Token expiry, poll intervals and storage retry waits. Default: the system clock.
    std::shared_ptr<DesktopCore::Clock> clock;

    // Where the signed-in session (the refresh token and the user) is kept between runs: a secret
    // store item (service, account = projectID). None: the session lives in memory only.
    std::shared_ptr<DesktopCore::SecretStore> sessionStore;
    std::string sessionStoreService = "korvane-session";

    // Settings for a server on `address` ("http://127.0.0.1:8080") that serves every protocol
    // under one origin, as korvane-backend does.
    static RestSettings forLocalServer(std::string_view address, std::string projectID, std::string storageBucket,
                                       std::string apiKey = "local");
};

} // namespace CloudBackend
