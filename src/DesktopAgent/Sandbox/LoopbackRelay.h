// The relay that lets a sandboxed server keep to its own loopback yet be reached on this computer's.

#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DesktopAgent::LoopbackRelay {

// A sandboxed server runs in a network namespace of its own, whose only network is its own
// loopback: it reaches nothing outside, and nothing outside reaches it. The relay joins the two
// loopbacks for the server's ports only. Inside, `serve` listens on a Unix socket in the command's
// private temporary folder (a file, which no network namespace hides); each connection names a
// port in two bytes (network order) and is joined to that port of the inner loopback. Outside, a
// `Forwarder` listens on the computer's loopback at the same port and hands each connection in.

// The socket's name inside the command's temporary folder.
inline constexpr const char* socketName = "loopback-relay.sock";

// Copies both ways until both sides have closed; a side that ends its writing is shut for writing
// on the other.
void join(int first, int second);

// Runs inside the sandbox for as long as the process lives: listens at `socketPath` and joins each
// connection to the port it names on this namespace's loopback (IPv4, then IPv6). Returns only
// when the socket cannot be made.
std::expected<void, std::string> serve(const std::string& socketPath);

// Listens on this computer's loopback at one port and joins each connection through the relay's
// socket to the same port of the sandbox's loopback. Stops listening and ends its connections when
// destroyed.
class Forwarder {
public:
    // Fails when the port is taken on this computer's loopback.
    static std::expected<std::unique_ptr<Forwarder>, std::string> open(int port, std::string socketPath);
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    int port() const { return port_; }

private:
    Forwarder(int port, std::string socketPath, std::vector<int> listeners, int wakeRead, int wakeWrite);
    void acceptLoop();
    void forward(int client);

    const int port_;
    const std::string socketPath_;
    const std::vector<int> listeners_;
    // Written once to wake the accepting thread at the end.
    const int wakeRead_;
    const int wakeWrite_;
    std::atomic<bool> stopping_ = false;
    std::mutex lock_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace DesktopAgent::LoopbackRelay
