// How a sandboxed server's own loopback is joined to this computer's, port by port.

#include "DesktopAgent/Sandbox/LoopbackRelay.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace DesktopAgent::LoopbackRelay {

namespace {

// Carries TCP connections from this computer's loopback to a server in a network namespace of its
// own, through one Unix socket. Outside, Forwarder accepts clients on the port and gives each a
// thread, which connects to the relay's socket, sends the port as two bytes and copies data both
// ways. Inside, serve reads those two bytes in a forked child, connects to that port on its own
// loopback and copies likewise; join does the copying at both ends. Forwarder's threads share the
// open sockets under lock_, and its destructor uses stopping_, a wake-up pipe and shutdown to end
// them.
std::string failure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool unixAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero byte: on Linux sun_path has 108 bytes, so 107
    // characters fit and 108 are refused rather than cut short.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the whole process. A send may take only part: after 10000 of 16384 bytes the loop
        // goes on with the remaining 6384.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Succeeds only with the full size. A peer that closes early makes recv return 0, which counts as
// failure, so half a port number is not used.
bool readAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::recv(fd, data, size, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// A connection to the port on this namespace's loopback, IPv4 first.
int connectLoopback(int port)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    v6.sin6_addr = in6addr_loopback;
    const std::array<std::pair<const sockaddr*, socklen_t>, 2> addresses{
        std::pair{reinterpret_cast<const sockaddr*>(&v4), socklen_t(sizeof v4)},
        std::pair{reinterpret_cast<const sockaddr*>(&v6), socklen_t(sizeof v6)}};
    // A server that listens on ::1 alone is found in the second round. Each round needs a new
    // socket, because the address family is fixed when the socket is made.
    for (const auto& [address, length] : addresses) {
        const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, address, length) == 0) return fd;
        ::close(fd);
    }
    return -1;
}

// Binds to the loopback address only, so other computers cannot connect. Returns -1 on failure and
// leaves no socket open; otherwise the caller owns the socket.
int listenLoopback(int family, int port)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT; a program
    // that is listening there still makes bind fail.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Blocks until both directions have ended or one fails. It closes neither socket; that stays with
// the caller.
void join(int first, int second)
{
    std::array<pollfd, 2> ends{pollfd{first, POLLIN, 0}, pollfd{second, POLLIN, 0}};
    // Data read from ends[i] is written to other[i], so index 0 carries first to second and index
    // 1 the reverse.
    const std::array<int, 2> other{second, first};
    std::array<char, 16384> buffer{};
    int open = 2;
    while (open > 0) {
        if (::poll(ends.data(), ends.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t index = 0; index < ends.size(); ++index) {
            // A hang-up or an error also sets revents, though only POLLIN was asked for; the recv
            // below then reports what happened.
            if (ends[index].fd < 0 || ends[index].revents == 0) continue;
            const ssize_t count = ::recv(ends[index].fd, buffer.data(), buffer.size(), 0);
            if (count < 0 && errno == EINTR) continue;
            if (count > 0 && writeAll(other[index], buffer.data(), static_cast<std::size_t>(count))) continue;
            if (count != 0) return; // a read or a write failed: end both
            ::shutdown(other[index], SHUT_WR);
            // The end of one direction is passed on as a half-close while the other keeps flowing,
            // so a client that shuts its sending side after the request still gets the answer.
            // poll skips a negative descriptor, so this end is not read again.
            ends[index].fd = -1;
            --open;
        }
    }
}

// Runs until an error and has no way to return success. It ignores SIGCHLD for the whole process,
// so other code in that process cannot collect the exit status of its children.
std::expected<void, std::string> serve(const std::string& socketPath)
{
    sockaddr_un address;
    if (!unixAddress(socketPath, address)) return std::unexpected(std::string("relay socket path too long"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return std::unexpected(failure("relay socket"));
    ::unlink(socketPath.c_str());
    // bind fails if anything exists at the path, even a socket file left by an earlier run, hence
    // the unlink before it.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0)
        return std::unexpected(failure("relay listen"));
    // Each connection is served by a child of its own; none is waited for.
    ::signal(SIGCHLD, SIG_IGN);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // A client that gave up before it was accepted concerns that client alone; other
            // errors end the relay.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return std::unexpected(failure("relay accept"));
        }
        // The parent closes its copy of the client below, or the connection would stay open after
        // the child has ended. If fork fails, that same close drops this client and the loop goes
        // on.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(listener);
            std::array<char, 2> port{};
            if (readAll(client, port.data(), port.size())) {
                // The high byte comes first, as forward sends it: 0x1F and 0x90 give 8080. The
                // casts matter because 0x90 in a signed char is negative and would set all the
                // higher bits.
                const int number = (static_cast<unsigned char>(port[0]) << 8) | static_cast<unsigned char>(port[1]);
                const int server = number > 0 ? connectLoopback(number) : -1;
                if (server >= 0) join(client, server);
            }
            ::_exit(0);
        }
        ::close(client);
    }
}

// Both listeners are bound before the thread starts, so once this returns a client can connect at
// once and waits in the queue if need be.
std::expected<std::unique_ptr<Forwarder>, std::string> Forwarder::open(int port, std::string socketPath)
{
    if (port <= 0 || port > 0xFFFF) return std::unexpected(std::string("no port"));
    std::vector<int> listeners;
    const int v4 = listenLoopback(AF_INET, port);
    if (v4 < 0) return std::unexpected(failure("the port is taken on this computer"));
    listeners.push_back(v4);
    // IPv6 is optional: where it is turned off or its port is taken, the forwarder serves IPv4
    // alone.
    if (const int v6 = listenLoopback(AF_INET6, port); v6 >= 0) listeners.push_back(v6);
    std::array<int, 2> wake{};
    if (::pipe2(wake.data(), O_CLOEXEC) != 0) {
        // No Forwarder owns the listeners yet, so they have to be closed here.
        for (const int fd : listeners) ::close(fd);
        return std::unexpected(failure("pipe"));
    }
    return std::unique_ptr<Forwarder>(new Forwarder(port, std::move(socketPath), std::move(listeners), wake[0], wake[1]));
}

Forwarder::Forwarder(int port, std::string socketPath, std::vector<int> listeners, int wakeRead, int wakeWrite)
    : port_(port), socketPath_(std::move(socketPath)), listeners_(std::move(listeners)), wakeRead_(wakeRead),
      wakeWrite_(wakeWrite)
{
    // The thread is started in the body, when the descriptors and the path are already set,
    // because acceptLoop reads them immediately.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: the flag is set before the byte that wakes the acceptor, and the acceptor is
// joined before the connections are collected, so none can be added afterwards. The descriptors
// are closed last, when no thread uses them.
Forwarder::~Forwarder()
{
    stopping_ = true;
    const char byte = 0;
    [[maybe_unused]] const auto woken = ::write(wakeWrite_, &byte, 1);
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard guard(lock_);
        // shutdown wakes a thread blocked in recv but leaves the descriptor valid; closing it
        // remains the task of its forward call.
        for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out so that they can be joined without the lock, which each
        // forward needs for its last step; joining under it would deadlock.
        connections = std::move(connections_);
    }
    for (auto& connection : connections) connection.join();
    for (const int fd : listeners_) ::close(fd);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void Forwarder::acceptLoop()
{
    std::vector<pollfd> watched;
    for (const int fd : listeners_) watched.push_back({fd, POLLIN, 0});
    watched.push_back({wakeRead_, POLLIN, 0});
    while (!stopping_) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The last entry is the wake-up pipe, which the loop bound leaves out: with two listeners,
        // indexes 0 and 1 are accepted from and 2 only ends the poll. Its byte is left unread, as
        // the loop stops anyway.
        for (std::size_t index = 0; index + 1 < watched.size(); ++index) {
            if (watched[index].revents == 0) continue;
            const int client = ::accept4(watched[index].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const std::lock_guard guard(lock_);
            if (stopping_) {
                ::close(client);
                continue;
            }
            // Registered before its thread exists, so the destructor can shut the socket down
            // however far forward has got.
            open_.push_back(client);
            connections_.emplace_back([this, client] { forward(client); });
        }
    }
}

namespace {

// Connects to the relay's socket itself: the sandboxed command can replace that file, and a link it
// put there would be followed out here, to a socket of this computer the sandbox never showed it.
bool connectRelay(int fd, const std::string& socketPath)
{
    // With O_PATH and O_NOFOLLOW a link in the last place of the path is opened as itself, and the
    // S_ISSOCK test then rejects it.
    const int file = ::open(socketPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status {};
    sockaddr_un address;
    // Connecting through /proc/self/fd reaches the very file that was just checked, even if the
    // path has been given to another file since.
    const bool connected = ::fstat(file, &status) == 0 && S_ISSOCK(status.st_mode) &&
                           unixAddress("/proc/self/fd/" + std::to_string(file), address) &&
                           ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(file);
    return connected;
}

} // namespace

void Forwarder::forward(int client)
{
    const int relay = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 8080 is 0x1F90 and goes out as 0x1F, 0x90, the order in which serve puts it together.
    const std::array<char, 2> port{static_cast<char>((port_ >> 8) & 0xFF), static_cast<char>(port_ & 0xFF)};
    // If the relay cannot be reached, the client is simply closed below and sees its connection
    // end without data.
    if (relay >= 0 && connectRelay(relay, socketPath_) && writeAll(relay, port.data(), port.size())) {
        {
            const std::lock_guard guard(lock_);
            // Once stopping_ is set, the destructor may already have gone through open_ and would
            // miss this socket. Shutting it down here makes join end by itself.
            if (!stopping_) open_.push_back(relay);
            else ::shutdown(relay, SHUT_RDWR);
        }
        join(client, relay);
    }
    // Removing and closing happen under one lock. Otherwise the system could reuse the number in
    // between and the destructor would shut down an unrelated socket.
    const std::lock_guard guard(lock_);
    std::erase(open_, client);
    std::erase(open_, relay);
    if (relay >= 0) ::close(relay);
    ::close(client);
}

} // namespace DesktopAgent::LoopbackRelay
