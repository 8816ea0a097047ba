#include "support/AuthorizationServer.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/OAuthFunctions.h"
#include "support/NpmCache.h"

#include <QString>

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>

namespace TestSupport {

AuthorizationServer::AuthorizationServer(const std::filesystem::path& folder) : certificates((folder / "authority.pem").string())
{
    const auto modules = npmCacheFolder("authorization-server") / "node_modules";
    if (!std::filesystem::exists(modules / "oauth2-mock-server" / "package.json")) return;
    const auto key = folder / "server-key.pem";
    const auto certificate = folder / "server-cert.pem";
    if (FILE* file = std::fopen(key.c_str(), "w")) {
        PEM_write_PrivateKey(file, certificates.serverKey(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
    }
    if (FILE* file = std::fopen(certificate.c_str(), "w")) {
        PEM_write_X509(file, certificates.serverCertificate());
        std::fclose(file);
    }
    const char* script = std::getenv("KORVANE_OAUTH_SERVER_SCRIPT");
    if (!script || !*script) return;
    node.start(QStringLiteral("node"), {QString::fromUtf8(script), QString::fromStdString(modules.string()),
                                       QString::fromStdString(key.string()), QString::fromStdString(certificate.string())});
    if (!node.waitForStarted(10'000)) return;
    while (node.state() == QProcess::Running && !node.canReadLine()) node.waitForReadyRead(200);
    address = QString::fromUtf8(node.readLine()).trimmed().toStdString();
}

AuthorizationServer::~AuthorizationServer()
{
    node.closeWriteChannel();
    if (!node.waitForFinished(5'000)) node.kill();
    node.waitForFinished(2'000);
}

void registerOAuthFunctionsAt(const AuthorizationServer& authorization, CloudBackend::LocalBackend& local,
                              const CloudBackend::BackendServer& server)
{
    CloudBackend::OAuthServerSettings oauth;
    oauth.authorizeEndpoint = authorization.address + "/authorize";
    oauth.tokenEndpoint = authorization.address + "/token";
    oauth.certificateAuthorities = authorization.certificates.authorityFile();
    auto flows = std::make_shared<CloudBackend::OAuthFlows>(oauth);
    flows->setCallbackAddress(CloudBackend::oauthCallbackAddress(server.functionsBase(), local.options().projectID));
    CloudBackend::registerOAuthFunctions(local, flows);
}

std::string redirectOf(DesktopCore::HttpClient& http, const std::string& address, const std::string& authorities)
{
    DesktopCore::HttpRequest request;
    request.url = address;
    request.returnRedirects = true;
    request.certificateAuthorities = authorities;
    const auto reply = http.send(request);
    if (!reply) return "failed: " + reply.error().message;
    return std::string(reply->header("Location").value_or("no redirect"));
}

} // namespace TestSupport
