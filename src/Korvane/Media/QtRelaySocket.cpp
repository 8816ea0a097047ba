// How the conversation's socket opens, sends and closes over Qt WebSockets.

#include "Korvane/Media/QtRelaySocket.h"

#include "DesktopCore/Log.h"

#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QWebSocket>

namespace Korvane {

// Carries one conversation over a QWebSocket and turns its signals into the callbacks handed to
// open. Headers are read once, while the request is built, so setHeaders has to come before open.
// An end that comes from the peer or from an error goes through closed, which calls onClosed at
// most once per open. An end asked for through close drops the callbacks first and so reports
// nothing.
QtRelaySocket::QtRelaySocket(std::optional<std::filesystem::path> authorities) : authorities_(std::move(authorities)) {}

QtRelaySocket::~QtRelaySocket()
{
    // The socket is a child of this object and would be destroyed with it; close detaches it
    // first, so that a closing handshake with code 1000 can still go out.
    close(1000);
}

void QtRelaySocket::open(const std::string& url, const std::string& origin, std::size_t largestMessage,
                         std::chrono::milliseconds requestTimeout, Callbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    reported_ = false;
    lost_ = false;
    socket_ = new QWebSocket(QString::fromStdString(origin), QWebSocketProtocol::VersionLatest, this);
    socket_->setMaxAllowedIncomingMessageSize(static_cast<quint64>(largestMessage));
    socket_->setMaxAllowedIncomingFrameSize(static_cast<quint64>(largestMessage));
    if (authorities_) {
        auto configuration = QSslConfiguration::defaultConfiguration();
        // Replaces the whole list of authorities, for this socket alone: the default configuration
        // is a copy.
        configuration.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(authorities_->string())));
        socket_->setSslConfiguration(configuration);
    }
    connect(socket_, &QWebSocket::connected, this, [this] {
        if (callbacks_.onOpen) callbacks_.onOpen();
    });
    connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (callbacks_.onText) callbacks_.onText(text.toStdString());
    });
    connect(socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
        if (callbacks_.onBinary) callbacks_.onBinary(DesktopCore::Bytes(bytes.begin(), bytes.end()));
    });
    connect(socket_, &QWebSocket::disconnected, this, &QtRelaySocket::closed);
    connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        // The URL carries the ticket's session: only the kind of failure is logged.
        DesktopCore::Logger("Korvane", "Voice").error("relay socket error {}", static_cast<int>(socket_ ? socket_->error() : 0));
        // Set before closed can run from here, so that the code given is 1006.
        lost_ = true;
        // An attempt that never connected may bring no disconnected signal, so the end is reported
        // here; if one does follow, reported_ stops a second report.
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) closed();
    });
    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    request.setTransferTimeout(static_cast<int>(requestTimeout.count()));
    for (const auto& [name, value] : headers_) request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    socket_->open(request);
}

void QtRelaySocket::closed()
{
    if (reported_) return;
    reported_ = true;
    // A connection lost without a closing handshake is an abnormal closure, whatever code the socket
    // keeps by default.
    const int code = socket_ && !lost_ ? static_cast<int>(socket_->closeCode()) : 1006;
    // The handler is moved out before it runs, so it may call close, which clears callbacks_,
    // without destroying itself.
    if (auto handler = std::exchange(callbacks_.onClosed, nullptr)) handler(code);
}

void QtRelaySocket::sendText(const std::string& text)
{
    // Text given before the connection is up or after it ended is dropped, not queued.
    if (socket_ && socket_->isValid()) socket_->sendTextMessage(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtRelaySocket::sendBinary(std::span<const std::uint8_t> bytes)
{
    if (socket_ && socket_->isValid())
        socket_->sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

void QtRelaySocket::close(int code)
{
    callbacks_ = {};
    reported_ = true;
    if (!socket_) return;
    auto* socket = socket_.data();
    socket_ = nullptr;
    // Cuts the signals to this object, so a late disconnected cannot reach closed.
    socket->disconnect(this);
    // The socket outlives this adapter until its close handshake has gone out.
    socket->setParent(nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::ConnectedState) socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    else {
        // Without an established connection there is no closing handshake to wait for.
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace Korvane
