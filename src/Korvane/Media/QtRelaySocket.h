// The conversation's relay socket over Qt WebSockets.

#pragma once

#include "Korvane/Audio/RelaySocket.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <optional>

class QWebSocket;

namespace Korvane {

// The conversation's socket over Qt WebSockets: the "Origin" and other request headers, the largest incoming message (a larger
// one closes the socket) and the close codes the channel asks for. `authorities`: PEM certificates
// to trust instead of the system's (a private relay, a test).
class QtRelaySocket final : public QObject, public RelaySocket {
    Q_OBJECT

public:
    explicit QtRelaySocket(std::optional<std::filesystem::path> authorities = std::nullopt);
    ~QtRelaySocket() override;

    void setHeaders(Headers headers) override { headers_ = std::move(headers); }
    void open(const std::string& url, const std::string& origin, std::size_t largestMessage,
              std::chrono::milliseconds requestTimeout, Callbacks callbacks) override;
    void sendText(const std::string& text) override;
    void sendBinary(std::span<const std::uint8_t> bytes) override;
    void close(int code) override;

private:
    void closed();

    std::optional<std::filesystem::path> authorities_;
    QPointer<QWebSocket> socket_;
    Callbacks callbacks_;
    Headers headers_;
    bool reported_ = false;
    bool lost_ = false;
};

} // namespace Korvane
