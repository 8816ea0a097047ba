// One setting of the desktop's settings portal (org.freedesktop.portal.Settings), read without waiting.

#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class QObject;

namespace Korvane::DesktopPortal {

inline QString service() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
inline QString path() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
inline QString settingsInterface() { return QStringLiteral("org.freedesktop.portal.Settings"); }

// Asks the portal once for `group`'s `key`; `answered` gets the value (unwrapped) on `receiver`'s
// thread when it comes. Without a session bus, a portal or an answer within two seconds, nothing.
void readSetting(const QString& group, const QString& key, QObject* receiver,
                 std::function<void(const QVariant&)> answered);

// The value inside the variants the portal wraps it in, a bounded number of levels deep.
QVariant unwrapped(const QVariant& value);

} // namespace Korvane::DesktopPortal
