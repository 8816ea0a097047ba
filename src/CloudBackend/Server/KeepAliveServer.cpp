// How the local server's kept-alive connections wait for their next request in one poll.

#include "CloudBackend/Server/KeepAliveServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace CloudBackend {

namespace {

// Whether `socket` is ready for `events` (or closed, or failed) within `limit`.
bool awaitSocket(int socket, short events, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        pollfd entry{socket, events, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

std::chrono::milliseconds span(time_t seconds, time_t microseconds)
{
    // Rounded up: a wait of a few microseconds is a wait, not a poll that returns at once.
    return std::chrono::milliseconds(seconds * 1000 + (microseconds + 999) / 1000);
}

void addressOf(bool peer, int socket, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0) return;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
        const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
        if (::inet_ntop(AF_INET, &inet.sin_addr, text.data(), text.size())) ip = text.data();
        port = ntohs(inet.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& inet = reinterpret_cast<const sockaddr_in6&>(address);
        if (::inet_ntop(AF_INET6, &inet.sin6_addr, text.data(), text.size())) ip = text.data();
        port = ntohs(inet.sin6_port);
    }
}

// A connection's stream for one request, as the library's own: reads and writes wait at most their
// time-outs, and small reads go through a buffer.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int socket, std::chrono::milliseconds readLimit, std::chrono::milliseconds writeLimit)
        : socket_(socket), readLimit_(readLimit), writeLimit_(writeLimit)
    {
    }

    bool is_readable() const override { return awaitSocket(socket_, POLLIN, readLimit_); }
    bool is_writable() const override { return awaitSocket(socket_, POLLOUT, writeLimit_); }

    ssize_t read(char* data, size_t size) override
    {
        if (offset_ < filled_) {
            const auto count = std::min(size, filled_ - offset_);
            std::memcpy(data, buffer_.data() + offset_, count);
            offset_ += count;
            return static_cast<ssize_t>(count);
        }
        if (!is_readable()) return -1;
        offset_ = filled_ = 0;
        if (size >= buffer_.size()) return receive(data, size);
        const auto count = receive(buffer_.data(), buffer_.size());
        if (count <= 0) return count;
        const auto given = std::min(size, static_cast<size_t>(count));
        std::memcpy(data, buffer_.data(), given);
        offset_ = given;
        filled_ = static_cast<size_t>(count);
        return static_cast<ssize_t>(given);
    }

    ssize_t write(const char* data, size_t size) override
    {
        if (!is_writable()) return -1;
        while (true) {
            // No SIGPIPE when the client has gone: the write fails instead.
            const auto sent = ::send(socket_, data, size, MSG_NOSIGNAL);
            if (sent >= 0 || errno != EINTR) return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(true, socket_, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(false, socket_, ip, port); }
    socket_t socket() const override { return socket_; }

private:
    ssize_t receive(char* data, size_t size) const
    {
        while (true) {
            const auto count = ::recv(socket_, data, size, 0);
            if (count >= 0 || errno != EINTR) return count;
        }
    }

    int socket_;
    std::chrono::milliseconds readLimit_;
    std::chrono::milliseconds writeLimit_;
    std::array<char, 4096> buffer_{};
    size_t offset_ = 0;
    size_t filled_ = 0;
};

} // namespace

bool KeepAliveServer::process_and_close_socket(socket_t socket)
{
    bool served = false;
    for (auto count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
        // The next request, or the client's close, or the time-out: one wait, woken by what comes.
        if (!awaitSocket(socket, POLLIN, span(keep_alive_timeout_sec_, 0))) break;
        ConnectionStream stream(socket, span(read_timeout_sec_, read_timeout_usec_),
                                span(write_timeout_sec_, write_timeout_usec_));
        bool closed = false;
        served = process_request(stream, count == 1, closed, nullptr);
        if (!served || closed) break;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
}

} // namespace CloudBackend
