// One running copy of the application per user and edition, and the messages later copies hand it.

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class StreamListener;

struct SingleInstanceError {
    std::string message;
};

// One running copy of the application per user and edition. The first copy listens on a socket in
// the user's run-time folder ($XDG_RUNTIME_DIR, in a 0700 folder of ours); a later copy hands its
// messages ("reopen", or "open <address>") to it and ends. Without a run-time folder every copy
// runs alone: a socket in a shared folder such as /tmp could be taken or read by another user.
class SingleInstanceService : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, forwarded };

    // The most one connection may send; the rest is dropped.
    static constexpr qint64 messageLimit = 64 * 1024;

    // The socket's path: "<runtime>/<folderName>/instance". The folder is made 0700; one of another
    // owner, or open to others, is refused.
    static std::expected<std::filesystem::path, SingleInstanceError> endpoint(const std::filesystem::path& runtimeFolder,
                                                                             const std::string& folderName);
    // The run-time folder from the environment; none when $XDG_RUNTIME_DIR is unset or not absolute.
    static std::optional<std::filesystem::path> runtimeFolder();

    // The address of an "open <address>" message; none for any other message or an empty address.
    static std::optional<QString> openedAddress(const QString& message);

    explicit SingleInstanceService(std::filesystem::path endpoint, QObject* parent = nullptr);
    ~SingleInstanceService() override;

    // Hands the messages to a running copy (forwarded), or becomes the one that listens (primary).
    std::expected<Role, SingleInstanceError> start(const QStringList& messages);
    // Stops listening and removes the socket, so a new copy started next becomes the primary.
    void release();
    bool isListening() const;
    const std::filesystem::path& path() const { return endpoint_; }

Q_SIGNALS:
    void messageReceived(const QString& message);

private:
    bool forward(const QStringList& messages) const;

    std::filesystem::path endpoint_;
    std::unique_ptr<StreamListener> server_;
};

} // namespace Korvane
