#include "support/ServingThread.h"

#include "support/Eventually.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>

namespace TestSupport {

ServingThread::ServingThread(httplib::Server& server, int port) : server_(server)
{
    if (port > 0) {
        if (!server_.bind_to_port("127.0.0.1", port)) return;
        port_ = port;
    } else {
        port_ = server_.bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0) {
        ADD_FAILURE() << "the test server found no free port on 127.0.0.1";
        port_ = 0;
        return;
    }
    std::promise<void> ended;
    ended_ = ended.get_future();
    thread_ = std::thread([this, ended = std::move(ended)]() mutable {
        server_.listen_after_bind();
        ended.set_value();
    });
    // A stop() before the accept loop runs would be lost, so the loop must be seen running first.
    const auto started = eventually(
        [&] { return server_.is_running() || ended_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        "the test server's accept loop to start");
    listening_ = started && server_.is_running();
    if (!listening_) ADD_FAILURE() << "the test server on port " << port_ << " is not listening";
}

ServingThread::~ServingThread()
{
    if (!thread_.joinable()) return;
    // Repeated until the loop ends: a stop that came before the loop started does not count.
    do {
        server_.stop();
    } while (ended_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    thread_.join();
}

} // namespace TestSupport
