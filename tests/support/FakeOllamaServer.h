#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace DesktopCore {
class JSONValue;
}

namespace httplib {
class Server;
}

namespace TestSupport {

class ServingThread;

// What the fake answers on one path.
struct FakeOllamaReply {
    int status = 200;
    // Sent as it is when `lines` is empty.
    std::string body;
    // Streamed (chunked), each followed by "\n".
    std::vector<std::string> lines;
    // Pause before each streamed line.
    std::chrono::milliseconds lineDelay{0};
    // Drop the connection after this many lines, without ending the answer.
    std::optional<std::size_t> closeAfterLines;
    // After the last line keep the connection open and silent until the server stops.
    bool hangAtEnd = false;
    // Pause before answering at all.
    std::chrono::milliseconds delay{0};
    // Streamed (chunked) as it is, in large pieces, instead of `lines`; shared so that a large
    // answer is not copied per request.
    std::shared_ptr<const std::string> rawStream;

    static FakeOllamaReply json(std::string body, int status = 200)
    {
        FakeOllamaReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    static FakeOllamaReply stream(std::vector<std::string> lines)
    {
        FakeOllamaReply reply;
        reply.lines = std::move(lines);
        return reply;
    }
};

struct FakeOllamaRequest {
    std::string method;
    // Without the leading "/": "api/chat".
    std::string path;
    std::string body;
    std::string contentType;
};

// A fake Ollama server on 127.0.0.1 and a random port, for one test. Every path answers as scripted
// (404 with an empty body when unscripted; "api/show" tells of a model that can call tools until a
// test scripts it); every request is recorded. Starts in the constructor,
// stops in the destructor. Given a port, it serves there if the port is free (listening() says so).
class FakeOllamaServer {
public:
    using Responder = std::function<FakeOllamaReply(const FakeOllamaRequest& request)>;

    explicit FakeOllamaServer(int port = 0);
    ~FakeOllamaServer();
    FakeOllamaServer(const FakeOllamaServer&) = delete;
    FakeOllamaServer& operator=(const FakeOllamaServer&) = delete;

    // "http://127.0.0.1:<port>".
    std::string baseURL() const;
    int port() const;
    bool listening() const;

    void script(const std::string& path, FakeOllamaReply reply);
    void respond(const std::string& path, Responder responder);

    std::vector<FakeOllamaRequest> requests() const;
    std::vector<FakeOllamaRequest> requests(const std::string& path) const;
    // The most "api/show" requests that were being answered at the same time.
    std::size_t maximumConcurrentShows() const;

    // An address where nothing listens: connections are refused.
    static std::string refusingBaseURL();

private:
    struct Stream;
    void answer(const FakeOllamaRequest& request, FakeOllamaReply reply, void* response);
    bool waitWhileRunning(std::chrono::milliseconds duration);

    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<ServingThread> serving_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::string, Responder> responders_;
    std::vector<FakeOllamaRequest> requests_;
    std::size_t activeShows_ = 0;
    std::size_t maximumShows_ = 0;
};

// Stream lines of a chat answer as the server writes them: one tool call, or a final answer.
std::string toolCall(std::string_view name, const DesktopCore::JSONValue& arguments);
std::string answer(std::string_view content);
// How many tool results a conversation sent to the model holds.
std::size_t toolResults(const std::string& body);

} // namespace TestSupport
