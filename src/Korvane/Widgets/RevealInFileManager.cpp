// How paths are shown selected in the desktop's file manager over the session bus.

#include "Korvane/Widgets/RevealInFileManager.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <filesystem>

namespace Korvane {

// Turns the paths that exist into file URLs and hands them to the file manager in a single
// ShowItems call. The first path's parent folder is kept as the fallback: it is opened at once
// when the bus is not connected, or from the reply handler when the call ends in an error.
void revealInFileManager(const std::vector<std::string>& paths)
{
    revealInFileManager(paths, QDBusConnection::sessionBus());
}

void revealInFileManager(const std::vector<std::string>& paths, const QDBusConnection& bus)
{
    QStringList urls;
    QString first;
    for (const auto& path : paths) {
        std::error_code error;
        // The error_code overload does not throw for a path that cannot be checked; such a path is
        // skipped like a missing one.
        if (!std::filesystem::exists(path, error)) continue;
        const auto shown = QString::fromStdString(path);
        if (first.isEmpty()) first = shown;
        urls << QUrl::fromLocalFile(shown).toString();
    }
    if (urls.isEmpty()) {
        QApplication::beep();
        return;
    }
    const auto parent = QUrl::fromLocalFile(QFileInfo(first).absolutePath());
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(parent);
        return;
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << urls << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    // The reply arrives after this function has returned, so the folder is captured by value. The
    // watcher has no parent and frees itself here, on success and on error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [parent](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) QDesktopServices::openUrl(parent);
        finished->deleteLater();
    });
}

} // namespace Korvane
