// The desktop's colour scheme as the settings portal tells it, followed live.

#pragma once

#include "Korvane/Widgets/Appearance.h"

#include <QObject>
#include <QVariant>

#include <string>

class QDBusVariant;

namespace Korvane {

// The desktop's colour scheme as the freedesktop settings portal tells it
// ("org.freedesktop.appearance" "color-scheme"), followed live. Light while the portal is absent or
// states no preference.
class SystemColourScheme : public QObject {
    Q_OBJECT

public:
    // Made on first use; asks the session bus once and then listens.
    static SystemColourScheme& shared();

    Appearance::Scheme scheme() const { return scheme_; }

    // The portal's value: 1 prefers dark, 2 prefers light, 0 has no preference. Anything else,
    // nested variants unwrapped, reads as light.
    static Appearance::Scheme fromPortal(const QVariant& value);

    // Applies the stored choice ("light", "dark", anything else follows the desktop) to the whole
    // application now and, for the desktop's, at every later change there.
    void follow(const std::string& stored);

Q_SIGNALS:
    void schemeChanged();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    explicit SystemColourScheme(QObject* parent = nullptr);
    void setScheme(Appearance::Scheme scheme);
    void apply() const;

    Appearance::Scheme scheme_ = Appearance::Scheme::light;
    std::string stored_ = "system";
};

} // namespace Korvane
