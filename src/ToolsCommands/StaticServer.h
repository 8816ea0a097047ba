// The built-in static web server that serves one folder on this computer, with live reload.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ToolsCommands {

// Why a server did not start: a message, and nothing more, for the tool's result.
using ToolFailureMessage = DesktopAgent::ToolFailure;

// Serves one folder over HTTP on 127.0.0.1 at a port the system chooses: GET and HEAD of the
// files inside it, never a listing, a hidden file or anything a link leads to outside it. With
// live reload every HTML page carries a script that listens on a server-sent-events stream, and
// a change of a file in the folder (outside hidden folders and node_modules) reloads the pages.
// Each server has its own threads; any number may run side by side.
class StaticServer {
public:
    static constexpr std::string_view liveReloadPath = "/__velmora_live_reload";
    using Log = std::function<void(const std::string& line)>;

    // What one peer may hold of the server: a connection whose request head has not fully arrived
    // within the head time-out, or whose peer takes nothing of an answer for the send time-out, is
    // closed unanswered; beyond the connection limit (live-reload streams included) a new connection
    // is closed at once, so no one can take every thread and descriptor.
    struct Limits {
        std::chrono::milliseconds headTimeout{30000};
        std::chrono::milliseconds sendTimeout{30000};
        int maximumConnections = 64;
    };

    // Fails with "The folder to serve does not exist." or, when no listener can be made, the system's reason.
    static std::expected<std::unique_ptr<StaticServer>, ToolFailureMessage>
    start(const std::string& root, bool liveReload, Log log, Limits limits);
    static std::expected<std::unique_ptr<StaticServer>, ToolFailureMessage>
    start(const std::string& root, bool liveReload, Log log)
    {
        return start(root, liveReload, std::move(log), Limits{});
    }
    // Closes and waits.
    ~StaticServer();
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    // "http://127.0.0.1:<port>/".
    std::string url() const;
    int port() const;
    // Returns once the server has shut down; any number of callers.
    void wait();
    // Asks the server to shut down: new connections are refused and live-reload streams end.
    // Returns at once; later calls do nothing.
    void close();

    // The file a request path names inside the folder (a folder's index.html), as its real path;
    // none for a path that leaves the folder, names a hidden entry or does not exist.
    static std::optional<std::string> resolvePath(const std::string& root, std::string_view path);
    // Whether a changed path (relative to the folder) lies in a hidden folder or node_modules.
    static bool isIgnoredChange(std::string_view relativePath);
    // The page with the reload script before its last closing body tag, or at its end.
    static std::string injectReloadScript(std::string page);
    // The Content-Type of a file name by its extension.
    static std::string_view contentType(std::string_view fileName);

    struct State;

private:
    explicit StaticServer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace ToolsCommands
