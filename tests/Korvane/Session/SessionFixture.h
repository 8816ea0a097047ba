#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/AccountFunctions.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/DemoAuthorizationServer.h"
#include "CloudBackend/Server/DesktopLinkPage.h"
#include "CloudBackend/Server/KnowledgeFunctions.h"
#include "CloudBackend/Server/TakenFunctions.h"
#include "CloudBackend/Server/SignInFunctions.h"
#include "Korvane/Session/DesktopSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane::SessionTesting {

// Runs the event loop until the condition holds or ten seconds pass.
inline bool spinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    // The deadline only bounds a failure: on a loaded machine a state can take long to arrive.
    while (!condition() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

// Runs an asynchronous session operation to its end.
inline bool finish(const std::function<void(std::function<void()>)>& operation)
{
    // Shared with the callback: an operation that ends after the wait gave up must not write into this frame.
    auto done = std::make_shared<bool>(false);
    operation([done] { *done = true; });
    return spinUntil([&] { return *done; });
}

// One raw HTTP exchange with a loopback listener, as a browser makes it (a GET, or a form's POST
// of `form`); the reply's bytes.
inline std::string browserRequest(quint16 port, const std::string& target, const std::optional<std::string>& form = std::nullopt)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return "<no connection>";
    if (form)
        socket.write(QByteArray::fromStdString("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                               std::to_string(form->size()) + "\r\n\r\n" + *form));
    else
        socket.write(QByteArray::fromStdString("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    QByteArray reply;
    spinUntil([&] {
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    reply += socket.readAll();
    return reply.toStdString();
}

// A user-defaults file of its own per test, removed afterwards.
class DefaultsFile {
public:
    DefaultsFile()
        : path_(std::filesystem::temp_directory_path() /
                ("desktop-session-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json"))
    {
        std::filesystem::remove(path_);
        defaults_ = std::make_shared<DesktopCore::UserDefaults>(path_);
    }
    ~DefaultsFile() { std::filesystem::remove(path_); }
    const std::shared_ptr<DesktopCore::UserDefaults>& defaults() const { return defaults_; }

private:
    std::filesystem::path path_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
};

// The demo seed folder the application's run command serves.
inline std::filesystem::path demoSeed()
{
    const char* path = std::getenv("KORVANE_DEMO_SEED");
    EXPECT_NE(path, nullptr) << "KORVANE_DEMO_SEED names the demo seed";
    return path ? std::filesystem::path(path) : std::filesystem::path();
}

// korvane-backend in this process on 127.0.0.1, serving the demo seed and the sign-in functions
// with the test hook.
struct ServedBackend {
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    // Taken when the server starts (a request log, say).
    CloudBackend::BackendServerOptions serverOptions;
    // The demo providers' authorization pages korvane-backend serves without a named server; the OAuth
    // functions are a test's to register (TestSupport::registerDemoOAuthFunctions).
    std::shared_ptr<CloudBackend::DemoAuthorizationServer> authorization;
    // The day the seed's dates are moved to, as korvane-backend's --today; none keeps them as
    // written, which is what the tests that name a seeded date read.
    CloudBackend::SeedOptions seedOptions;

    bool start()
    {
        CloudBackend::LocalBackendOptions options;
        options.passwordIterations = 100'000;
        auto opened = CloudBackend::LocalBackend::open(options);
        if (!opened) return false;
        local = *opened;
        const auto seeded = CloudBackend::applySeedFile(*local, demoSeed(), seedOptions);
        EXPECT_TRUE(seeded.has_value()) << (seeded ? "" : seeded.error().description());
        if (!seeded) return false;
        auto codes = std::make_shared<CloudBackend::DesktopLoginCodes>(std::make_shared<DesktopCore::SystemClock>());
        CloudBackend::registerSignInFunctions(local, codes, true);
        // As korvane-backend does: the browser sign-in's page.
        serverOptions.pages.emplace(CloudBackend::desktopLinkPath, CloudBackend::desktopLinkPage(local, codes));
        authorization = std::make_shared<CloudBackend::DemoAuthorizationServer>(std::make_shared<DesktopCore::SystemClock>());
        authorization->addPages(serverOptions.pages);
        CloudBackend::registerAccountFunctions(local);
        CloudBackend::registerKnowledgeFunctions(local);
        CloudBackend::registerTakenFunctions(local);
        auto started = CloudBackend::BackendServer::start(local, serverOptions);
        if (!started) return false;
        server = std::move(*started);
        // As korvane-backend does: the seed's links to its objects point at this server.
        const auto linked = CloudBackend::linkSeededStorage(*local, *seeded, [this](std::string_view objectPath) {
            return server->downloadURL(objectPath);
        });
        EXPECT_TRUE(linked.has_value()) << (linked ? "" : linked.error().description());
        return linked.has_value();
    }
    std::string tenantListURL() const
    {
        return server->functionsBase() + "/" + local->options().projectID + "/europe-west1/listPublicLoginTenants?env=production";
    }
    // The REST client the application would use against this server; listeners poll every
    // `pollInterval` when given.
    std::shared_ptr<CloudBackend::RestBackend> restClient(std::optional<std::chrono::milliseconds> pollInterval = std::nullopt) const
    {
        auto settings = CloudBackend::RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                                   local->options().storageBucket);
        if (pollInterval) settings.pollInterval = *pollInterval;
        return CloudBackend::RestBackend::create(settings);
    }
    // A school edition's desktop session services over `rest`, as the application passes them.
    DesktopSession::Services sessionServices(const std::shared_ptr<CloudBackend::RestBackend>& rest,
                                             std::shared_ptr<DesktopCore::UserDefaults> defaults) const
    {
        DesktopSession::Services services;
        services.auth = rest->auth();
        services.databases = [rest](std::optional<std::string> name) { return name ? rest->firestore(*name) : rest->firestore(); };
        services.functions = rest->functions("europe-west1");
        services.http = std::make_shared<DesktopCore::HttpClient>();
        services.defaults = std::move(defaults);
        services.tenantListURL = tenantListURL();
        services.webOrigin = "http://127.0.0.1:9";
        services.edition = NativeBrand::school;
        return services;
    }
};

} // namespace Korvane::SessionTesting
