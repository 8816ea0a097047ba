// The client end of one local tool server speaking JSON-RPC over its standard input and output.

#pragma once

#include "ToolsIntegrations/MCPClientError.h"
#include "ToolsIntegrations/MCPToolInfo.h"
#include "ToolsIntegrations/OrderedJSON.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace DesktopAgent {
class ChildProcess;
}

namespace ToolsIntegrations {

// The client end of one local tool server: a child program that speaks JSON-RPC 2.0, one message a
// line, on its standard input and output. Requests block their caller until the answer, the time
// limit, a cancel or the program's end; any number may run at once from any threads. Everything a
// server sends is bounded: 6 MiB of output without a line feed, 8 KiB of kept error output, 1 MiB
// of tool arguments and 5 MiB of tool result.
class MCPStdioConnection {
public:
    struct Launch {
        std::string executable; // absolute path; run as it is, also the first argument
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment; // the whole environment
        std::optional<std::string> workingDirectory;
    };

    using NotificationHandler = std::function<void(const std::string& method, const std::optional<OrderedJSON>& params)>;
    using ExitHandler = std::function<void(int code)>;
    template <class T> using Result = std::expected<T, MCPClientError>;

    static constexpr std::size_t outputLimit = 6 * 1024 * 1024;
    static constexpr std::size_t stderrLimit = 8192;
    static constexpr std::size_t argumentsLimit = 1024 * 1024;
    static constexpr std::size_t resultLimit = 5 * 1024 * 1024;
    static constexpr int maximumToolPages = 50;

    explicit MCPStdioConnection(Launch launch);
    // A program still running is killed with its process group.
    ~MCPStdioConnection();
    MCPStdioConnection(const MCPStdioConnection&) = delete;
    MCPStdioConnection& operator=(const MCPStdioConnection&) = delete;

    // Called on the connection's reader and exit threads; install before initialize.
    void setNotificationHandler(NotificationHandler handler);
    void setExitHandler(ExitHandler handler);

    // Starts the program (in a process group of its own), then "initialize" and
    // "notifications/initialized". A failure leaves the program running for terminate.
    Result<OrderedJSON> initialize(double timeoutSeconds, const DesktopCore::CancellationToken& token = {});
    // All pages of "tools/list", at most 50 requests.
    Result<std::vector<MCPToolInfo>> listTools(double timeoutSeconds, const DesktopCore::CancellationToken& token = {});
    // The "result" of "tools/call" as received.
    Result<OrderedJSON> callTool(const std::string& name, const DesktopCore::JSONValue& arguments, double timeoutSeconds,
                                 const DesktopCore::CancellationToken& token = {});
    Result<OrderedJSON> request(const std::string& method, const std::optional<OrderedJSON>& params,
                                double timeoutSeconds, const DesktopCore::CancellationToken& token = {});
    Result<void> notify(const std::string& method, const std::optional<OrderedJSON>& params);

    Result<void> start();
    // Closes the program's input, SIGTERM to its group, SIGKILL after `graceSeconds`, waits for its end.
    void terminate(double graceSeconds);
    // Returns once the started program has ended.
    void waitForExit();

    // Started and not yet ended.
    bool isRunning() const;
    std::optional<std::int32_t> runningProcessID() const;
    // The last 8 KiB of standard error, invalid UTF-8 replaced.
    std::string stderrText() const;
    // The last request identifier handed out.
    std::int64_t lastRequestID() const;

    struct State; // shared with the reader and exit threads

private:
    Result<void> send(const OrderedJSON& message);

    Launch launch_;
    std::shared_ptr<State> state_;
    std::unique_ptr<DesktopAgent::ChildProcess> child_;
    std::thread exitThread_;
};

} // namespace ToolsIntegrations
