// One running copy of the application per user and edition, and the messages later copies hand it.

#include "Korvane/App/SingleInstanceService.h"

#include "Korvane/Session/StreamSockets.h"

#include <QByteArray>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {

namespace {

// Decides whether this process becomes the primary or passes its messages to a copy already
// running. start tries forward first and listens on the endpoint only when that fails. In the
// primary, the bytes of a connection are gathered until it closes, then split at line breaks into
// messageReceived signals. release drops the listener and removes the socket file.
constexpr std::chrono::milliseconds connectWait{1000};
constexpr std::chrono::milliseconds writeWait{2000};

} // namespace

std::optional<std::filesystem::path> SingleInstanceService::runtimeFolder()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || !*value) return std::nullopt;
    std::filesystem::path folder(value);
    // A relative path would depend on the working directory, so two copies could look for the
    // socket in different places.
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

std::expected<std::filesystem::path, SingleInstanceError>
SingleInstanceService::endpoint(const std::filesystem::path& runtimeFolder, const std::string& folderName)
{
    // The name must be a single path component: "a/b" or ".." would lead away from a folder
    // directly under runtimeFolder.
    if (folderName.empty() || folderName.find('/') != std::string::npos || folderName == "." || folderName == "..")
        return std::unexpected(SingleInstanceError{fmt::format("not a folder name: \"{}\"", folderName)});
    const auto folder = runtimeFolder / folderName;
    // A folder left by an earlier run is fine here; mkdir does not alter its mode or owner, so the
    // checks below judge it like a new one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(SingleInstanceError{fmt::format("{}: {}", folder.string(), std::strerror(errno))});
    struct stat info {};
    // lstat looks at a symbolic link itself, so a link fails the folder test below whatever it
    // points to.
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(SingleInstanceError{fmt::format("{}: {}", folder.string(), std::strerror(errno))});
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(SingleInstanceError{fmt::format("{}: not a folder", folder.string())});
    if (info.st_uid != ::geteuid())
        return std::unexpected(SingleInstanceError{fmt::format("{}: owned by another user", folder.string())});
    // The mask covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 0050 and is
    // refused.
    if ((info.st_mode & 0077) != 0)
        return std::unexpected(SingleInstanceError{fmt::format("{}: open to other users", folder.string())});
    return folder / "instance";
}

SingleInstanceService::SingleInstanceService(std::filesystem::path endpoint, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint))
{
}

std::optional<QString> SingleInstanceService::openedAddress(const QString& message)
{
    static const QString prefix = QStringLiteral("open ");
    // "open " with nothing after it gives none, and "open x" gives "x".
    if (!message.startsWith(prefix) || message.size() == prefix.size()) return std::nullopt;
    return message.mid(prefix.size());
}

SingleInstanceService::~SingleInstanceService()
{
    release();
}

std::expected<SingleInstanceService::Role, SingleInstanceError> SingleInstanceService::start(const QStringList& messages)
{
    if (forward(messages)) return Role::forwarded;

    auto listener = StreamListener::listenAt(endpoint_);
    if (!listener && listener.error() == EADDRINUSE) {
        // Another copy may have started listening since the first attempt; else the socket is a
        // leftover of a copy that ended without removing it.
        if (forward(messages)) return Role::forwarded;
        ::unlink(endpoint_.c_str());
        listener = StreamListener::listenAt(endpoint_);
    }
    if (!listener)
        return std::unexpected(SingleInstanceError{fmt::format("{}: {}", endpoint_.string(), std::strerror(listener.error()))});
    server_ = std::move(*listener);
    connect(server_.get(), &StreamListener::accepted, this, [this](StreamConnection* socket) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &StreamConnection::readyRead, this, [socket, buffer] {
            buffer->append(socket->read(std::max<qsizetype>(0, messageLimit - buffer->size())));
        });
        // Lines are cut only at the close, since a single read may end inside a line or a UTF-8
        // character.
        connect(socket, &StreamConnection::closed, this, [this, socket, buffer] {
            socket->deleteLater();
            for (const auto& line : buffer->split('\n')) {
                // "reopen\n" splits into "reopen" and an empty piece, which is skipped.
                if (!line.isEmpty()) Q_EMIT messageReceived(QString::fromUtf8(line));
            }
        });
    });
    return Role::primary;
}

bool SingleInstanceService::forward(const QStringList& messages) const
{
    QByteArray payload;
    for (const auto& message : messages) {
        // One message a line: a line break inside one would split it.
        auto line = message;
        line.remove(QLatin1Char('\n'));
        line.remove(QLatin1Char('\r'));
        payload += line.toUtf8() + '\n';
    }
    return sendToSocket(endpoint_, std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())), connectWait,
                        writeWait);
}

void SingleInstanceService::release()
{
    // A copy that only forwarded has no listener and must leave here, or its destructor would
    // remove the primary's socket.
    if (!server_) return;
    server_.reset();
    ::unlink(endpoint_.c_str());
}

bool SingleInstanceService::isListening() const
{
    return static_cast<bool>(server_);
}

} // namespace Korvane
