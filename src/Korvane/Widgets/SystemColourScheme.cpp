// How the desktop's colour scheme is read from the settings portal, followed and applied.

#include "Korvane/Widgets/SystemColourScheme.h"

#include "Korvane/Widgets/DesktopPortalSetting.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QStyle>
#include <QWidget>

namespace Korvane {

namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colourSchemeKey = QStringLiteral("color-scheme");

} // namespace

SystemColourScheme& SystemColourScheme::shared()
{
    static auto* instance = new SystemColourScheme(qApp);
    return *instance;
}

SystemColourScheme::SystemColourScheme(QObject* parent) : QObject(parent)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(DesktopPortal::service(), DesktopPortal::path(), DesktopPortal::settingsInterface(),
                QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    DesktopPortal::readSetting(appearanceGroup, colourSchemeKey, this,
                               [this](const QVariant& value) { setScheme(fromPortal(value)); });
}

Appearance::Scheme SystemColourScheme::fromPortal(const QVariant& value)
{
    bool ok = false;
    const uint preference = DesktopPortal::unwrapped(value).toUInt(&ok);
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
    if (scheme == scheme_) return;
    scheme_ = scheme;
    apply();
    Q_EMIT schemeChanged();
}

void SystemColourScheme::apply() const
{
    QApplication::setPalette(Appearance::palette(Appearance::scheme(stored_).value_or(scheme_)));
    // A widget under a style sheet keeps the palette it was polished with; polishing it again
    // lets it take the new one.
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->style()->inherits("QStyleSheetStyle")) widget->style()->polish(widget);
}

} // namespace Korvane
