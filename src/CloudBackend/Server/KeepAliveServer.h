// The local server's HTTP server with a kept-alive connection that waits without waking.

#pragma once

#include <httplib.h>

namespace CloudBackend {

// The HTTP library's server, except that a kept-alive connection waits for its next request in one
// poll until the keep-alive time-out. The library's own wait polls every 10 ms and sleeps 1 ms in
// between, so a client that keeps its connection busy enough never to reach the time-out (listeners
// that read every few seconds) woke its worker ~90 times a second with nothing to do. Requests,
// replies, time-outs and the keep-alive count are the library's.
class KeepAliveServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t socket) override;
};

} // namespace CloudBackend
