/*
 * Plays a model server over HTTP: a test scripts a reply or a function for each path, and the
 * requests are recorded in order. A request goes through route(), which finds the responder, and
 * then answer(), which applies the delay and sends a plain body or a stream of lines. mutex_
 * guards the requests, responders, counters and stop flag; it is never held while a responder runs
 * or a reply is written. Delays and hangs wait on stopping_, so the destructor can cut them short.
 */
#include "support/FakeOllamaServer.h"

#include "support/ServingThread.h"

#include "DesktopCore/JSONValue.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace TestSupport {

using namespace std::chrono_literals;

FakeOllamaServer::FakeOllamaServer(int port) : server_(std::make_unique<httplib::Server>())
{
    // Enough workers for a full set of concurrent inspections beside kept-alive connections.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // An idle connection holds a worker thread, and this gives it back after one second.
    server_->set_keep_alive_timeout(1);
    const auto route = [this](const std::string& method) {
        return [this, method](const httplib::Request& request, httplib::Response& response) {
            // The leading slash is dropped, so "/api/show" is recorded as "api/show", and script()
            // and respond() must be given paths in that form.
            FakeOllamaRequest recorded{method, request.path.substr(1), request.body,
                                       request.get_header_value("Content-Type")};
            Responder responder;
            {
                // The responder is copied out under the lock and called after it is released. It
                // may therefore call script() or requests() itself, which would deadlock if the
                // lock were still held.
                const std::lock_guard lock(mutex_);
                requests_.push_back(recorded);
                if (const auto found = responders_.find(recorded.path); found != responders_.end())
                    responder = found->second;
            }
            // A path nobody scripted gets a 404 with an empty body.
            FakeOllamaReply reply = responder ? responder(recorded) : FakeOllamaReply::json("", 404);
            answer(recorded, std::move(reply), &response);
        };
    };
    // Every model the fake is asked about is installed and can call tools, unless scripted otherwise.
    script("api/show", FakeOllamaReply::json(R"({"capabilities":["completion","tools"]})"));
    server_->Get(R"(/.*)", route("GET"));
    server_->Post(R"(/.*)", route("POST"));
    serving_ = std::make_unique<ServingThread>(*server_, port);
}

FakeOllamaServer::~FakeOllamaServer()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so that a waiter between its check of the flag and its sleep cannot
        // miss the wake-up. This must come before serving_.reset(), or handlers in a long delay or
        // a hang would go on waiting.
        stopped_ = true;
    }
    stopping_.notify_all();
    serving_.reset();
}

int FakeOllamaServer::port() const { return serving_->port(); }

bool FakeOllamaServer::listening() const { return serving_->listening(); }

std::string FakeOllamaServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port()); }

void FakeOllamaServer::script(const std::string& path, FakeOllamaReply reply)
{
    // The reply is copied for each request, so one script() call serves the path until another
    // replaces it.
    respond(path, [reply = std::move(reply)](const FakeOllamaRequest&) { return reply; });
}

void FakeOllamaServer::respond(const std::string& path, Responder responder)
{
    const std::lock_guard lock(mutex_);
    responders_[path] = std::move(responder);
}

std::vector<FakeOllamaRequest> FakeOllamaServer::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeOllamaRequest> FakeOllamaServer::requests(const std::string& path) const
{
    std::vector<FakeOllamaRequest> matching;
    // requests() takes the lock and returns a copy, so moving out of it leaves the recorded
    // requests intact. Holding the lock here as well would deadlock.
    for (auto& request : requests())
        if (request.path == path) matching.push_back(std::move(request));
    return matching;
}

std::size_t FakeOllamaServer::maximumConcurrentShows() const
{
    const std::lock_guard lock(mutex_);
    return maximumShows_;
}

std::string FakeOllamaServer::refusingBaseURL()
{
    // Bound but never listening: the kernel refuses connections to it while the socket lives, and
    // the port is not handed out again before the test ends in practice.
    static const int socketHandle = [] {
        const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, which getsockname reads back below.
        address.sin_port = 0;
        ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return handle;
    }();
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(socketHandle, reinterpret_cast<sockaddr*>(&bound), &length);
    return "http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
}

// True when the whole time passed with the server still running, false as soon as it is being
// destroyed. A zero duration only reads the flag.
bool FakeOllamaServer::waitWhileRunning(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    if (duration.count() == 0) return !stopped_;
    return !stopping_.wait_for(lock, duration, [this] { return stopped_; });
}

void FakeOllamaServer::answer(const FakeOllamaRequest& request, FakeOllamaReply reply, void* opaqueResponse)
{
    // The pointer has to be the httplib::Response of the request being handled.
    auto& response = *static_cast<httplib::Response*>(opaqueResponse);
    const bool isShow = request.path == "api/show";
    if (isShow) {
        const std::lock_guard lock(mutex_);
        // The count covers just the scripted delay, so overlap shows reliably only when the reply
        // has one: three shows held together for 50 ms raise the maximum to 3.
        ++activeShows_;
        maximumShows_ = std::max(maximumShows_, activeShows_);
    }
    // The result is ignored: when the server is stopping, the reply simply goes out early.
    if (reply.delay.count() > 0) waitWhileRunning(reply.delay);
    if (isShow) {
        const std::lock_guard lock(mutex_);
        --activeShows_;
    }

    response.status = reply.status;
    // A reply with no lines, raw stream or hang is sent whole; closeAfterLines and lineDelay have
    // no effect on it.
    if (reply.lines.empty() && !reply.rawStream && !reply.hangAtEnd) {
        response.set_content(reply.body, "application/json");
        return;
    }
    // httplib calls the provider after this function has returned, so the reply must live on in
    // the lambda.
    auto shared = std::make_shared<FakeOllamaReply>(std::move(reply));
    response.set_chunked_content_provider("application/x-ndjson", [this, shared](std::size_t, httplib::DataSink& sink) {
        const FakeOllamaReply& reply = *shared;
        if (reply.rawStream) {
            const std::string& data = *reply.rawStream;
            // Raw data goes out in pieces of at most 256 KiB, so 600 KiB is written as 256, 256
            // and 88.
            constexpr std::size_t piece = 256 * 1024;
            for (std::size_t offset = 0; offset < data.size(); offset += piece)
                if (!sink.write(data.data() + offset, std::min(piece, data.size() - offset))) return false;
        }
        for (std::size_t index = 0; index < reply.lines.size(); ++index) {
            // With a limit of 2 and five lines, indexes 0 and 1 are written and the provider
            // returns false at 2, which breaks the stream off without its closing chunk.
            if (reply.closeAfterLines && index >= *reply.closeAfterLines) return false;
            if (reply.lineDelay.count() > 0 && !waitWhileRunning(reply.lineDelay)) return false;
            const std::string line = reply.lines[index] + "\n";
            if (!sink.write(line.data(), line.size())) return false;
        }
        // Covers a limit equal to the number of lines, which the loop ends without reaching. A
        // larger limit has no effect and the stream ends normally.
        if (reply.closeAfterLines && reply.lines.size() >= *reply.closeAfterLines) return false;
        if (reply.hangAtEnd) {
            // Waiting in short steps lets the handler notice both a client that has gone and a
            // server that is stopping.
            while (sink.is_writable() && waitWhileRunning(20ms)) {
            }
            return false;
        }
        // Writes the closing chunk, by which the client knows the stream is complete.
        sink.done();
        return true;
    });
}

std::string toolCall(std::string_view name, const DesktopCore::JSONValue& arguments)
{
    using DesktopCore::JSONValue;
    const auto function = JSONValue::object({{"name", name}, {"arguments", arguments}});
    const auto message = JSONValue::object({{"role", "assistant"},
                                            {"content", ""},
                                            {"tool_calls", JSONValue::array({JSONValue::object({{"function", function}})})}});
    // Message and `done` share one line, so this alone is a finished reply when used as an entry
    // of `lines`.
    return JSONValue::object({{"message", message}, {"done", true}}).jsonString();
}

std::string answer(std::string_view content)
{
    using DesktopCore::JSONValue;
    return JSONValue::object({{"message", JSONValue::object({{"role", "assistant"}, {"content", content}})}, {"done", true}})
        .jsonString();
}

std::size_t toolResults(const std::string& body)
{
    std::size_t count = 0;
    // Compares raw text, so it counts only compact JSON without a space after the colon. The same
    // words inside a JSON string have escaped quotes and do not match.
    for (auto at = body.find(R"("role":"tool")"); at != std::string::npos; at = body.find(R"("role":"tool")", at + 1)) ++count;
    return count;
}

} // namespace TestSupport
