// The client of one remote tool server over streamable HTTP.

#pragma once

#include "ToolsIntegrations/LegacySSE.h"
#include "ToolsIntegrations/MCPClientError.h"
#include "ToolsIntegrations/MCPToolInfo.h"
#include "ToolsIntegrations/OrderedJSON.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ToolsIntegrations {

// The client of one remote tool server over streamable HTTP: every message is one POST, answered
// with a JSON body or an event stream. Keeps the server's session id, starts a new session once
// when the server forgot it, and falls back to the legacy event-stream transport when the server
// refuses the handshake with 400, 404 or 405. Thread-safe; requests block their caller.
class RemoteMCPConnection {
public:
    template <class T> using Result = std::expected<T, MCPClientError>;

    static constexpr const char* protocolVersion = "2025-06-18";
    static constexpr double defaultTimeout = 60;
    static constexpr double toolCallTimeout = 600;
    // An answer body over this fails the request, so a server cannot exhaust memory.
    static constexpr std::int64_t answerLimit = 16 * 1024 * 1024;
    static constexpr int maximumToolPages = 50;

    RemoteMCPConnection(std::string url, std::vector<DesktopCore::HttpHeader> headers,
                        std::shared_ptr<DesktopCore::HttpClient> http = nullptr);
    ~RemoteMCPConnection();

    // The handshake; its result is the server's initialize result.
    Result<OrderedJSON> connect(double timeoutSeconds, const DesktopCore::CancellationToken& token = {});
    Result<std::vector<MCPToolInfo>> listTools(double timeoutSeconds, const DesktopCore::CancellationToken& token = {});
    Result<OrderedJSON> callTool(const std::string& name, const DesktopCore::JSONValue& arguments, double timeoutSeconds,
                                 const DesktopCore::CancellationToken& token = {});
    // Ends the session (a DELETE with its id) or the legacy stream. Never fails.
    void close();

    std::optional<std::string> sessionID() const;
    bool usesLegacyTransport() const;

    // Whether a message answers request `id`: an object without "method" whose "id" is that number
    // or its decimal text.
    static bool isResponse(const OrderedJSON& message, std::int64_t id);
    // The "result" of an answer, or its "error" as a failure.
    static Result<OrderedJSON> rpcResult(const OrderedJSON& answer);

private:
    Result<OrderedJSON> initialize(double timeoutSeconds, const DesktopCore::CancellationToken& token);
    Result<OrderedJSON> request(const std::string& method, const OrderedJSON& params, bool retried,
                                double timeoutSeconds, const DesktopCore::CancellationToken& token);
    Result<void> notify(const std::string& method, const DesktopCore::CancellationToken& token);
    // The answer message to a request (none for a notification).
    Result<std::optional<OrderedJSON>> post(const OrderedJSON& message, std::int64_t id, bool isNotification,
                                            double timeoutSeconds, const DesktopCore::CancellationToken& token);

    std::string url_;
    std::vector<DesktopCore::HttpHeader> headers_;
    std::shared_ptr<DesktopCore::HttpClient> http_;

    mutable std::mutex lock_;
    std::int64_t nextID_ = 1;
    std::optional<std::string> sessionID_;
    std::optional<std::string> negotiatedVersion_;
    std::shared_ptr<LegacySSE> legacy_;
};

} // namespace ToolsIntegrations
