#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace TestSupport {

// Serves an HTTP test server on 127.0.0.1 at a free port, on a thread of its own, until destroyed (stop, then join).
// Start it once the handlers are registered, and destroy it before anything the handlers use.
class ServingThread {
public:
    explicit ServingThread(httplib::Server& server) : server_(server)
    {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("the test server found no free port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the accept loop runs would be lost, and the join would never end.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ServingThread()
    {
        server_.stop();
        thread_.join();
    }
    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;

    int port() const { return port_; }

private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace TestSupport
