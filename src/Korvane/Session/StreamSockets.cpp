// How local stream sockets listen, accept, read, reply and send without Qt Network.

#include "Korvane/Session/StreamSockets.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Korvane {

namespace {

// Waits for the descriptor to be ready for `events`, at most `limit`; false on time-out or failure.
bool waitFor(int descriptor, short events, std::chrono::milliseconds limit)
{
    pollfd watched{descriptor, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (events | POLLERR | POLLHUP)) != 0 && (watched.revents & POLLNVAL) == 0;
}

// Sends every byte, waiting for room at most `limit` in all: a peer that takes a byte now and then
// does not hold the caller longer than one that takes none.
bool writeAll(int descriptor, std::string_view bytes, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty()) {
        const auto written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left.count() > 0 &&
            waitFor(descriptor, POLLOUT, left))
            continue;
        return false;
    }
    return true;
}

// Buffers one read() takes at most; four of 16 KiB hold the largest message the listeners accept.
constexpr int drainRounds = 4;

// What accept reports of one pending connection (Linux passes its network errors on): the next may do.
bool endsOneConnection(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPERM:
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
    }
}

std::optional<sockaddr_un> unixAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

} // namespace

StreamConnection::StreamConnection(int descriptor, QObject* parent) : QObject(parent), descriptor_(descriptor)
{
    notifier_ = new QSocketNotifier(static_cast<qintptr>(descriptor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char probe = 0;
        const auto peeked = ::recv(descriptor_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) {
            Q_EMIT readyRead();
            return;
        }
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        close();
        Q_EMIT closed();
    });
}

StreamConnection::~StreamConnection()
{
    close();
}

QByteArray StreamConnection::read(qsizetype most)
{
    QByteArray bytes;
    if (descriptor_ < 0) return bytes;
    char buffer[16384];
    // A peer that keeps sending is drained a few buffers at a time; the notifier brings the rest, so the
    // event loop is never held by one connection.
    for (int round = 0; round < drainRounds; ++round) {
        const auto got = ::recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const auto room = most - bytes.size();
        if (room > 0) bytes.append(buffer, std::min<qsizetype>(room, got));
    }
    return bytes;
}

bool StreamConnection::replyAndClose(std::string_view bytes, std::chrono::milliseconds limit)
{
    if (descriptor_ < 0) return false;
    const bool sent = writeAll(descriptor_, bytes, limit);
    ::shutdown(descriptor_, SHUT_WR);
    close();
    return sent;
}

void StreamConnection::close()
{
    if (descriptor_ < 0) return;
    if (notifier_) notifier_->setEnabled(false);
    ::close(descriptor_);
    descriptor_ = -1;
}

StreamListener::StreamListener(int descriptor, quint16 port) : descriptor_(descriptor), port_(port)
{
    notifier_ = new QSocketNotifier(static_cast<qintptr>(descriptor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StreamListener::acceptAll);
}

StreamListener::~StreamListener()
{
    notifier_->setEnabled(false);
    ::close(descriptor_);
}

std::expected<std::unique_ptr<StreamListener>, int> StreamListener::listenAt(const std::filesystem::path& path)
{
    const auto address = unixAddress(path);
    if (!address) return std::unexpected(ENAMETOOLONG);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return std::unexpected(errno);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(descriptor, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(descriptor);
        return std::unexpected(error);
    }
    return std::unique_ptr<StreamListener>(new StreamListener(descriptor, 0));
}

std::expected<std::unique_ptr<StreamListener>, int> StreamListener::listenOnLoopback()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return std::unexpected(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const int error = errno;
        ::close(descriptor);
        return std::unexpected(error);
    }
    return std::unique_ptr<StreamListener>(new StreamListener(descriptor, ntohs(address.sin_port)));
}

void StreamListener::acceptAll()
{
    for (;;) {
        const int accepted = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            if (endsOneConnection(error)) continue;
            Q_EMIT failed(error);
            return;
        }
        Q_EMIT this->accepted(new StreamConnection(accepted, this));
    }
}

bool sendToSocket(const std::filesystem::path& path, std::string_view bytes, std::chrono::milliseconds connectLimit,
                  std::chrono::milliseconds writeLimit)
{
    const auto address = unixAddress(path);
    if (!address) return false;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return false;
    bool sent = false;
    int connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    // A listener whose queue is full leaves a non-blocking Unix connect waiting (EAGAIN): it is tried
    // again until the limit.
    const auto deadline = std::chrono::steady_clock::now() + connectLimit;
    while (connected != 0 && (errno == EAGAIN || errno == EINTR) && std::chrono::steady_clock::now() < deadline) {
        ::usleep(10'000);
        connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    }
    if (connected == 0) sent = writeAll(descriptor, bytes, writeLimit);
    ::close(descriptor);
    return sent;
}

} // namespace Korvane
