// One running copy of the application per user and edition, and the messages later copies hand it.

#include "Korvane/App/SingleInstanceService.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {

namespace {

constexpr int connectWaitMilliseconds = 1000;
constexpr int writeWaitMilliseconds = 2000;

QString text(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

std::optional<std::filesystem::path> SingleInstanceService::runtimeFolder()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || !*value) return std::nullopt;
    std::filesystem::path folder(value);
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

std::expected<std::filesystem::path, SingleInstanceError>
SingleInstanceService::endpoint(const std::filesystem::path& runtimeFolder, const std::string& folderName)
{
    if (folderName.empty() || folderName.find('/') != std::string::npos || folderName == "." || folderName == "..")
        return std::unexpected(SingleInstanceError{fmt::format("not a folder name: \"{}\"", folderName)});
    const auto folder = runtimeFolder / folderName;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(SingleInstanceError{fmt::format("{}: {}", folder.string(), std::strerror(errno))});
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(SingleInstanceError{fmt::format("{}: {}", folder.string(), std::strerror(errno))});
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(SingleInstanceError{fmt::format("{}: not a folder", folder.string())});
    if (info.st_uid != ::geteuid())
        return std::unexpected(SingleInstanceError{fmt::format("{}: owned by another user", folder.string())});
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

    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(text(endpoint_))) {
        // Another copy may have started listening since the first attempt; else the socket is a
        // leftover of a copy that ended without removing it.
        if (forward(messages)) {
            server_.reset();
            return Role::forwarded;
        }
        QLocalServer::removeServer(text(endpoint_));
        if (!server_->listen(text(endpoint_))) {
            auto error = SingleInstanceError{fmt::format("{}: {}", endpoint_.string(), server_->errorString().toStdString())};
            server_.reset();
            return std::unexpected(std::move(error));
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstanceService::acceptConnections);
    return Role::primary;
}

bool SingleInstanceService::forward(const QStringList& messages) const
{
    QLocalSocket socket;
    socket.connectToServer(text(endpoint_));
    if (!socket.waitForConnected(connectWaitMilliseconds)) return false;
    QByteArray payload;
    for (const auto& message : messages) {
        // One message a line: a line break inside one would split it.
        auto line = message;
        line.remove(QLatin1Char('\n'));
        line.remove(QLatin1Char('\r'));
        payload += line.toUtf8() + '\n';
    }
    socket.write(payload);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(writeWaitMilliseconds)) return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(writeWaitMilliseconds);
    return true;
}

void SingleInstanceService::acceptConnections()
{
    while (auto* socket = server_ ? server_->nextPendingConnection() : nullptr) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
            const auto room = messageLimit - buffer->size();
            if (room > 0) buffer->append(socket->read(room));
            socket->readAll();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            const auto room = messageLimit - buffer->size();
            if (room > 0) buffer->append(socket->read(room));
            socket->deleteLater();
            for (const auto& line : buffer->split('\n')) {
                if (!line.isEmpty()) Q_EMIT messageReceived(QString::fromUtf8(line));
            }
        });
    }
}

void SingleInstanceService::release()
{
    if (!server_) return;
    server_->close();
    server_.reset();
    QLocalServer::removeServer(text(endpoint_));
}

bool SingleInstanceService::isListening() const
{
    return server_ && server_->isListening();
}

} // namespace Korvane
