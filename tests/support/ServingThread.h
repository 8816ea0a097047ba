#pragma once

#include <future>
#include <thread>

namespace httplib {
class Server;
}

namespace TestSupport {

// Serves an HTTP test server on 127.0.0.1 at a free port, on a thread of its own, until destroyed (stop, then join).
// Start it once the handlers are registered, and destroy it before anything the handlers use. A server that cannot
// bind or listen fails the test (listening() is then false) instead of leaving it waiting. Given a port, it serves
// there when the port is free; a port some other program holds leaves listening() false without failing the test.
class ServingThread {
public:
    explicit ServingThread(httplib::Server& server, int port = 0);
    ~ServingThread();
    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;

    int port() const { return port_; }
    bool listening() const { return listening_; }

private:
    httplib::Server& server_;
    int port_ = 0;
    bool listening_ = false;
    std::thread thread_;
    // Ready once the accept loop has ended (or never started).
    std::future<void> ended_;
};

} // namespace TestSupport
