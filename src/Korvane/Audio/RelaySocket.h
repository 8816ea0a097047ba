// The WebSocket of a live voice conversation, and an edition's relay settings.

#pragma once

#include "DesktopCore/Bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

// One WebSocket of a live voice conversation: to the relay, or to the model service directly. The
// adapter (Qt WebSockets) lives in KorvaneMedia's audio engines module; tests hand in their own. Main thread only; after
// close() no callback runs.
class RelaySocket {
public:
    struct Callbacks {
        std::function<void()> onOpen;
        std::function<void(std::string)> onText;
        std::function<void(DesktopCore::Bytes)> onBinary;
        // The connection ended: the close code, 1006 without one (also a failed handshake or a
        // message above the limit).
        std::function<void(int code)> onClosed;
    };

    using Headers = std::vector<std::pair<std::string, std::string>>;

    virtual ~RelaySocket() = default;
    // Request headers of the next open(); they may carry credentials, so they are never logged.
    virtual void setHeaders(Headers headers) { (void)headers; }
    virtual void open(const std::string& url, const std::string& origin, std::size_t largestMessage,
                      std::chrono::milliseconds requestTimeout, Callbacks callbacks) = 0;
    virtual void sendText(const std::string& text) = 0;
    virtual void sendBinary(std::span<const std::uint8_t> bytes) = 0;
    virtual void close(int code) = 0;
};

using RelaySocketFactory = std::function<std::unique_ptr<RelaySocket>()>;

// The relay settings of an edition: the domain the relay's hosts belong to and the web
// application's origin, sent as the socket's "Origin".
struct GeminiRelaySettings {
    std::string relayDomain;
    std::string origin;
};

} // namespace Korvane
