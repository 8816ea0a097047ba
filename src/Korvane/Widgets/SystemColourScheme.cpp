// How the desktop's colour scheme is read from the settings portal, followed and applied.

#include "Korvane/Widgets/SystemColourScheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>
#include <QWidget>

namespace Korvane {

namespace {

// Asks the settings portal over the session bus for the colour scheme and listens for its changes;
// both routes go through fromPortal and setScheme. setScheme keeps the desktop's latest answer in
// scheme_, follow keeps the user's choice in stored_, and apply turns the two into one application
// palette. A stored choice that names a scheme wins over the desktop's.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colourSchemeKey = QStringLiteral("color-scheme");

} // namespace

// The application must exist before the first call: qApp becomes the parent and deletes the object
// with itself.
SystemColourScheme& SystemColourScheme::shared()
{
    static auto* instance = new SystemColourScheme(qApp);
    return *instance;
}

SystemColourScheme::SystemColourScheme(QObject* parent) : QObject(parent)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the first read is sent, so a change made while that read is under way
    // still arrives.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << colourSchemeKey;
    // Asynchronous with a limit of two seconds, so a slow portal does not hold up the caller;
    // after an error scheme_ keeps the value it has.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QVariant> reply = *finished;
        if (!reply.isError()) setScheme(fromPortal(reply.value()));
    });
}

Appearance::Scheme SystemColourScheme::fromPortal(const QVariant& value)
{
    QVariant inner = value;
    // Read answers a variant inside a variant; unwrap a bounded number of levels.
    for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint preference = inner.toUInt(&ok);
    return ok && preference == 1 ? Appearance::Scheme::dark : Appearance::Scheme::light;
}

void SystemColourScheme::follow(const std::string& stored)
{
    stored_ = stored;
    apply();
}

void SystemColourScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == appearanceGroup && key == colourSchemeKey) setScheme(fromPortal(value.variant()));
}

void SystemColourScheme::setScheme(Appearance::Scheme scheme)
{
    // A repeated value stops here, so widgets are not polished again for nothing.
    if (scheme == scheme_) return;
    scheme_ = scheme;
    apply();
    Q_EMIT schemeChanged();
}

void SystemColourScheme::apply() const
{
    // With "dark" stored, a desktop change to light still updates scheme_ and comes here, but the
    // palette stays dark.
    QApplication::setPalette(Appearance::palette(Appearance::scheme(stored_).value_or(scheme_)));
    // A widget under a style sheet keeps the palette it was polished with; polishing it again
    // lets it take the new one.
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->style()->inherits("QStyleSheetStyle")) widget->style()->polish(widget);
}

} // namespace Korvane
