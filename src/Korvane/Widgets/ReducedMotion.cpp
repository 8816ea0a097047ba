// How the desktop's wish for less motion is read with gsettings and followed through the settings portal.

#include "Korvane/Widgets/ReducedMotion.h"

#include "Korvane/Widgets/DesktopPortalSetting.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

namespace Korvane {

namespace {

// Starts from the switch as gsettings prints it, then lets each matching SettingChanged signal
// overwrite it. Both routes name the setting by the two strings below and both invert it, since
// animations off means motion reduced. The constructor stores the first reading without a signal;
// later values go through setReduced, which emits changed() only when the answer flips.
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The stored switch as gsettings tells it: it honours GSETTINGS_BACKEND, which the portal does not.
bool readReduced()
{
    const auto tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty()) return false;
    QProcess process;
    process.start(tool, {QStringLiteral("get"), interfaceGroup, animationsKey});
    // Blocks the caller of the first shared() for at most one second; a tool that is slow or fails
    // counts as no wish for less motion.
    if (!process.waitForFinished(1000) || process.exitCode() != 0) return false;
    return process.readAllStandardOutput().trimmed() == "false";
}

} // namespace

ReducedMotion& ReducedMotion::shared()
{
    static auto* instance = new ReducedMotion(qApp);
    return *instance;
}

ReducedMotion::ReducedMotion(QObject* parent) : QObject(parent), reduced_(readReduced())
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(DesktopPortal::service(), DesktopPortal::path(), DesktopPortal::settingsInterface(),
                QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
}

bool ReducedMotion::fromPortal(const QVariant& value)
{
    const auto inner = DesktopPortal::unwrapped(value);
    // Without the type check, an invalid or numeric zero value would pass through toBool() as
    // false and count as a wish for less motion.
    return inner.typeId() == QMetaType::Bool && !inner.toBool();
}

void ReducedMotion::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == interfaceGroup && key == animationsKey) setReduced(fromPortal(value.variant()));
}

void ReducedMotion::setReduced(bool reduced)
{
    if (reduced == reduced_) return;
    reduced_ = reduced;
    Q_EMIT changed();
}

} // namespace Korvane
