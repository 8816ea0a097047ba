// How the browser sign-in's loopback listener checks its one callback and finishes.

#include "Korvane/Session/BrowserLoginServer.h"

#include "DesktopCore/Digest.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/StreamSockets.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QVariant>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <cctype>

namespace Korvane {

namespace {

// A reply is a few hundred bytes, which a fresh connection takes at once; a peer that reads nothing is not waited for long.
constexpr std::chrono::milliseconds replyWait{2000};

std::string base64URL(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Checks the shape only: 43 characters of the base64url alphabet, as randomToken also makes them.
// Whether the code is still valid is not decided here.
bool isWellFormedCode(const QString& code)
{
    if (code.size() != 43) return false;
    return std::all_of(code.begin(), code.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
    });
}

// With a repeated name the first value wins: "state=a&state=b" gives "a". An absent name gives
// nullopt, a name without a value an empty text.
std::optional<QString> firstItem(const QUrlQuery& query, const QString& name)
{
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key == name) return value;
    return std::nullopt;
}

std::string trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

std::string BrowserLoginServer::message(Failure failure)
{
    // A refused web address is a fault of the installation, told in its one fixed sentence; a listener or
    // a browser that fails ends the attempt as an expired one.
    if (failure == Failure::invalidOrigin) return "Ongeldig webadres voor inloggen via de browser.";
    return L10n::shared().text("LOGIN.DESKTOP.ERRORS.EXPIRED");
}

BrowserLoginServer::BrowserLoginServer(BrowserOpener opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener))
{
    // One shot per attempt; start arms it again and stop disarms it.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { finish(Outcome{Outcome::Kind::timeout, {}, {}}); });
}

BrowserLoginServer::~BrowserLoginServer()
{
    // A waiting caller is never left hanging: its attempt ends as cancelled.
    cancel();
}

quint16 BrowserLoginServer::port() const
{
    return listener_ ? listener_->port() : 0;
}

std::optional<std::string> BrowserLoginServer::normalizedOrigin(std::string_view webOrigin)
{
    const QUrl url(QString::fromUtf8(webOrigin.data(), static_cast<qsizetype>(webOrigin.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    const std::string scheme = lowered(url.scheme().toStdString());
    const std::string host = lowered(url.host().toStdString());
    const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "::1";
    if (scheme != "https" && !(scheme == "http" && loopback)) return std::nullopt;
    std::string origin = scheme + "://" + url.host(QUrl::FullyEncoded).toStdString();
    if (url.port() != -1) origin += ":" + std::to_string(url.port());
    return origin;
}

std::string BrowserLoginServer::randomToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64URL(QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)));
}

std::string BrowserLoginServer::challenge(std::string_view verifier)
{
    // The hash is taken over the verifier's 43 text characters, not over the 32 bytes they encode,
    // as S256 defines it.
    const auto digest = DesktopCore::sha256(verifier);
    return base64URL(QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size())));
}

bool BrowserLoginServer::constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.empty() || b.empty() || a.size() != b.size()) return false;
    // Differences gather over the full length, so the time taken does not tell where the first
    // wrong character stands. Leaving early on length gives nothing away, since a real state
    // always has 43 characters.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

void BrowserLoginServer::start(std::string_view webOrigin, const std::optional<std::string>& tenant,
                               std::function<void(Result)> done)
{
    // The earlier caller gets its `cancelled` here, inside this call and before the origin, state
    // and verifier of its attempt are overwritten.
    cancel();
    const auto origin = normalizedOrigin(webOrigin);
    if (!origin) {
        // done_ is not set yet, so finish would drop this result; the callback is called directly,
        // before start returns.
        done(std::unexpected(Failure::invalidOrigin));
        return;
    }
    origin_ = *origin;
    // The state travels through the browser and must come back with the callback. The verifier
    // stays here: only its hash goes along, and the verifier itself is handed out with the code at
    // the end.
    verifier_ = randomToken();
    state_ = randomToken();

    auto listener = listenerFactory_ ? listenerFactory_() : StreamListener::listenOnLoopback();
    if (!listener) {
        done(std::unexpected(std::error_code(listener.error(), std::system_category())));
        return;
    }
    listener_ = std::move(*listener);
    // Must be stored before the listener is connected and the browser opened, because finish
    // ignores any result while done_ is empty.
    done_ = std::move(done);
    connect(listener_.get(), &StreamListener::accepted, this, &BrowserLoginServer::accept);
    connect(listener_.get(), &StreamListener::failed, this, [this] { handleListenerState(ListenerState::failed); });
    timer_.start(limit_);
    // The listener listens from the moment it is made.
    handleListenerState(ListenerState::ready, tenant);
}

void BrowserLoginServer::handleListenerState(ListenerState state, const std::optional<std::string>& tenant)
{
    if (state == ListenerState::failed) {
        finish(std::unexpected(Failure::listenerFailed));
        return;
    }
    const quint16 listening = port();
    if (listening == 0) {
        finish(std::unexpected(Failure::listenerFailed));
        return;
    }
    // Each value percent-encoded as a query value; state and challenge are base64url already.
    QByteArray query = "port=" + QByteArray::number(listening) + "&state=" + QByteArray::fromStdString(state_) +
                       "&challenge=" + QByteArray::fromStdString(challenge(verifier_));
    if (tenant) {
        const std::string trimmed = trimSpacesAndTabs(*tenant);
        if (!trimmed.empty()) query += "&tenant=" + QUrl::toPercentEncoding(QString::fromStdString(trimmed));
    }
    QUrl page(QString::fromStdString(origin_ + "/desktop-koppelen"));
    page.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    // A missing opener counts as a refusal. In both cases `done` runs before start has returned.
    if (!opener_ || !opener_(page)) finish(std::unexpected(Failure::browserFailed));
}

void BrowserLoginServer::cancel()
{
    finish(Outcome{Outcome::Kind::cancelled, {}, {}});
}

void BrowserLoginServer::finish(Result result)
{
    // Callback, time-out, cancel and failure all come through here. The first one takes done_ and
    // the rest find it empty, which keeps the promise of a single call and lets cancel be called
    // at any time.
    if (!done_) return;
    // Taken out and cleared before the call, since the callback may start a new attempt whose own
    // done_ must survive. For the same reason stop comes first and the call last.
    auto done = std::move(done_);
    done_ = nullptr;
    stop();
    done(std::move(result));
}

void BrowserLoginServer::stop()
{
    timer_.stop();
    if (listener_) {
        // Connections already accepted keep their own parent; the listener goes after this turn.
        listener_.release()->deleteLater();
    }
}

void BrowserLoginServer::accept(StreamConnection* socket)
{
    socket->setParent(this);
    QPointer<BrowserLoginServer> self(this);
    connect(socket, &StreamConnection::closed, socket, &QObject::deleteLater);
    // The request is judged on one read of at most 16,384 bytes.
    connect(socket, &StreamConnection::readyRead, this, [self, socket] {
        // readyRead can fire again for the same connection; the property makes sure that only the
        // first read is judged.
        if (socket->property("judged").toBool()) {
            (void)socket->read(0);
            return;
        }
        socket->setProperty("judged", true);
        const QByteArray bytes = socket->read(maximumRequestBytes);
        if (!self) return;
        self->handleRequest(socket, bytes);
    });
}

void BrowserLoginServer::handleRequest(StreamConnection* socket, const QByteArray& bytes)
{
    // Bytes that are no UTF-8, a sequence cut short included, count as no request at all.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) text.clear();
    // Without a line break indexOf gives -1, and left(-1) returns the whole text, so such a
    // request is judged as one line.
    const QString firstLine = text.left(text.indexOf(QStringLiteral("\r\n")));
    const QStringList pieces = firstLine.split(' ', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces[0] != QStringLiteral("GET")) {
        respond(socket, "404 Not Found");
        return;
    }
    // The request line holds only a path and query, as in "GET /callback?state=...&code=...
    // HTTP/1.1". The fixed host just makes it a complete address to parse.
    const QUrl url(QStringLiteral("http://127.0.0.1") + pieces[1], QUrl::StrictMode);
    if (!url.isValid() || url.path(QUrl::FullyDecoded) != QStringLiteral("/callback")) {
        respond(socket, "404 Not Found");
        return;
    }
    const QUrlQuery query(url);
    const std::string returnedState = firstItem(query, QStringLiteral("state")).value_or(QString()).toStdString();
    // state_ keeps its value after an attempt, so done_ tells whether one is still waiting. A
    // missing state arrives as an empty text and never matches. A wrong state leaves the attempt
    // running, so the real callback can still come.
    if (!done_ || !constantTimeEquals(returnedState, state_)) {
        respond(socket, "400 Bad Request");
        return;
    }
    const QString code = firstItem(query, QStringLiteral("code")).value_or(QString());
    const bool wellFormed = isWellFormedCode(code);
    // The browser is answered before finish, whose callback may start another attempt and so
    // change origin_. With the right state but no well-formed code the attempt ends as cancelled,
    // and the page is told the same.
    respond(socket, "302 Found", origin_ + "/desktop-koppelen?status=" + (wellFormed ? "done" : "cancelled"));
    if (activator_) activator_();
    finish(wellFormed ? Outcome::withCode(code.toStdString(), verifier_) : Outcome{Outcome::Kind::cancelled, {}, {}});
}

void BrowserLoginServer::respond(StreamConnection* socket, std::string_view status, const std::string& location)
{
    std::string reply = "HTTP/1.1 " + std::string(status) +
                        "\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n";
    if (!location.empty()) reply += "Location: " + location + "\r\n";
    reply += "\r\n";
    socket->replyAndClose(reply, replyWait);
    socket->deleteLater();
}

} // namespace Korvane
