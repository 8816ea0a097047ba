/*
 * Starts a Node.js authorization server for tests and plays the browser's part in OAuth sign-ins.
 * The constructor writes a key and certificate, runs the script and takes the first line it prints
 * as the address, which registerOAuthFunctionsAt then turns into the endpoints of the flows. The
 * demo variant uses pages served by the backend itself and needs no Node.js process. The last two
 * functions stop at a redirect and return its target as text, so a test can inspect or follow each
 * step itself.
 */
#include "support/AuthorizationServer.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/DemoAuthorizationServer.h"
#include "CloudBackend/Server/OAuthFunctions.h"
#include "support/NpmCache.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>

namespace TestSupport {

// Each early return leaves `address` empty, so running() is false and a test can tell that the
// server is not there.
AuthorizationServer::AuthorizationServer(const std::filesystem::path& folder) : certificates((folder / "authority.pem").string())
{
    const auto modules = npmCacheFolder("authorization-server") / "node_modules";
    if (!std::filesystem::exists(modules / "oauth2-mock-server" / "package.json")) return;
    const auto key = folder / "server-key.pem";
    const auto certificate = folder / "server-cert.pem";
    if (FILE* file = std::fopen(key.c_str(), "w")) {
        // No cipher and no passphrase are given, so the key is written unencrypted and the script
        // can load it without a prompt.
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
    // The wait before this ends with a full line or with the end of the process. A process that
    // ended without printing gives an empty line, hence an empty address.
    address = QString::fromUtf8(node.readLine()).trimmed().toStdString();
}

AuthorizationServer::~AuthorizationServer()
{
    // The process first sees its standard input close and gets five seconds to end by itself;
    // kill() comes after that, and the last wait reaps it.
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
    // The callback is built from the server's functions base and the project of `local`, so both
    // arguments must belong to the same backend.
    flows->setCallbackAddress(CloudBackend::oauthCallbackAddress(server.functionsBase(), local.options().projectID));
    CloudBackend::registerOAuthFunctions(local, flows);
}

void registerDemoOAuthFunctions(CloudBackend::LocalBackend& local, const CloudBackend::BackendServer& server,
                                CloudBackend::DemoAuthorizationServer& authorization)
{
    const auto callback = CloudBackend::oauthCallbackAddress(server.functionsBase(), local.options().projectID);
    // No endpoints are given here; setServer() below supplies them, and it needs the callback as
    // well as the server's address.
    auto flows = std::make_shared<CloudBackend::OAuthFlows>(std::nullopt);
    flows->setCallbackAddress(callback);
    flows->setServer(authorization.listening(server.address(), callback));
    CloudBackend::registerOAuthFunctions(local, flows);
}

// Fetches the page, checks that it offers the Allow choice, then posts the decision as the form
// would. The Location of the reply is the result.
std::string decideDemoConsent(DesktopCore::HttpClient& http, const std::string& address, bool allow)
{
    DesktopCore::HttpRequest shown;
    shown.url = address;
    // The redirect itself is what the caller wants, so the client must hand it back and not follow
    // it.
    shown.returnRedirects = true;
    const auto page = http.send(shown);
    if (!page) return "failed: " + page.error().message;
    const std::string& body = page->body;
    if (page->status != 200 || body.find("value=\"allow\"") == std::string::npos)
        return "failed: no consent page (" + std::to_string(page->status) + "): " + body;
    // The form posts the request's own fields back with the decision.
    const QUrl url(QString::fromStdString(address));
    QUrlQuery form;
    for (const auto* name : {"client_id", "redirect_uri", "scope", "state"}) {
        const QUrlQuery asked(url);
        // A field missing from the address is still posted, with an empty value.
        form.addQueryItem(QString::fromLatin1(name), asked.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded));
    }
    form.addQueryItem(QStringLiteral("decision"), allow ? QStringLiteral("allow") : QStringLiteral("deny"));
    DesktopCore::HttpRequest decided;
    decided.method = "POST";
    decided.url = url.adjusted(QUrl::RemoveQuery).toString().toStdString();
    decided.returnRedirects = true;
    decided.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // QUrlQuery leaves a plus sign as it is, but a form decoder reads it as a space: a state of
    // "a+b" would arrive as "a b" unless sent as "a%2Bb".
    const auto encoded = form.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%2B")).toStdString();
    decided.body = encoded;
    const auto reply = http.send(decided);
    if (!reply) return "failed: " + reply.error().message;
    return std::string(reply->header("Location").value_or("failed: no redirect"));
}

std::string redirectOf(DesktopCore::HttpClient& http, const std::string& address, const std::string& authorities)
{
    DesktopCore::HttpRequest request;
    request.url = address;
    request.returnRedirects = true;
    // The test server's certificate comes from the test's own authority, so the client has to be
    // told to accept that one.
    request.certificateAuthorities = authorities;
    const auto reply = http.send(request);
    if (!reply) return "failed: " + reply.error().message;
    // Unlike decideDemoConsent, a reply without Location gives "no redirect" here, with no
    // "failed: " in front.
    return std::string(reply->header("Location").value_or("no redirect"));
}

} // namespace TestSupport
