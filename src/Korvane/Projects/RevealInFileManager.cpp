/*
 * Filters the given paths down to those that exist, sends them as file URLs in one D-Bus call, and
 * lets the kind of reply decide whether the fallback through QDesktopServices runs.
 */
#include "Korvane/Projects/RevealInFileManager.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <filesystem>

namespace Korvane {

void revealInFileManager(const std::vector<std::string>& paths)
{
    QStringList urls;
    QString first;
    for (const auto& path : paths) {
        std::error_code error;
        // The error_code overload does not throw; a path that cannot be checked counts as missing.
        if (!std::filesystem::exists(path, error)) continue;
        const auto shown = QString::fromStdString(path);
        if (first.isEmpty()) first = shown;
        urls << QUrl::fromLocalFile(shown).toString();
    }
    if (urls.isEmpty()) {
        QApplication::beep();
        return;
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << urls << QString();
    // Blocks the caller for at most 3000 ms; a failed or timed-out call comes back as an error
    // message, which selects the fallback.
    const auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(first).absolutePath()));
}

} // namespace Korvane
