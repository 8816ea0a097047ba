// Local stream sockets served on the event loop: a listener, its connections, and a client's one send.

#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

class QSocketNotifier;

namespace Korvane {

// The two listeners of the application (the one running copy's socket, the browser sign-in's loopback
// port) need nothing more than this; Qt Network would bring its library, Kerberos's and libproxy's into
// every start for them.

// An accepted connection: non-blocking, closed when destroyed. Main thread only.
class StreamConnection : public QObject {
    Q_OBJECT

public:
    explicit StreamConnection(int descriptor, QObject* parent = nullptr);
    ~StreamConnection() override;

    // What has arrived, at most `most` bytes; whatever else has arrived (up to 64 KiB a call; the rest
    // signals readyRead again) is read and dropped, so a close afterwards ends the connection with the
    // reply sent rather than reset.
    QByteArray read(qsizetype most);
    // Sends the bytes (waiting at most `limit` in all for room), then ends the connection. False when the peer
    // did not take them in time or is gone.
    bool replyAndClose(std::string_view bytes, std::chrono::milliseconds limit);
    bool isOpen() const { return descriptor_ >= 0; }

Q_SIGNALS:
    // Bytes are there to read.
    void readyRead();
    // The peer ended the connection, or it failed; nothing more arrives.
    void closed();

private:
    void close();

    int descriptor_;
    QSocketNotifier* notifier_ = nullptr;
};

// A listening socket whose connections arrive as `accepted`, each then the receiver's to keep (parented
// to this listener until taken). Main thread only.
class StreamListener : public QObject {
    Q_OBJECT

public:
    // A Unix socket at the path, readable and writable by its owner only. The error is errno's
    // (EADDRINUSE: a socket is already there).
    static std::expected<std::unique_ptr<StreamListener>, int> listenAt(const std::filesystem::path& path);
    // TCP on 127.0.0.1 at a port the system chooses.
    static std::expected<std::unique_ptr<StreamListener>, int> listenOnLoopback();
    ~StreamListener() override;

    // The TCP port; 0 for a Unix socket.
    quint16 port() const { return port_; }

Q_SIGNALS:
    void accepted(Korvane::StreamConnection* connection);
    // Accepting failed for the listener itself, not for one connection: no descriptors left, or the
    // socket shut down (errno). Repeated at each wake while it lasts.
    void failed(int error);

private:
    StreamListener(int descriptor, quint16 port);
    void acceptAll();

    int descriptor_;
    quint16 port_;
    QSocketNotifier* notifier_ = nullptr;
};

// Connects to the Unix socket at the path, sends the bytes and ends the connection, waiting at most
// `connectLimit` for the listener to take it and `writeLimit` for the bytes to go. False when nothing
// listens there or the bytes did not all go.
bool sendToSocket(const std::filesystem::path& path, std::string_view bytes, std::chrono::milliseconds connectLimit,
                  std::chrono::milliseconds writeLimit);

} // namespace Korvane
