// Whether the desktop asks for less motion, followed while the program runs.

#pragma once

#include <QObject>
#include <QVariant>

class QDBusVariant;

namespace Korvane {

// Whether the desktop asks for less motion: GNOME's "enable-animations" switched off. Read once
// with the desktop's own tool, then followed through the settings portal's changes. Qt offers no
// such setting; without the tool and the portal nothing asks for less.
class ReducedMotion : public QObject {
    Q_OBJECT

public:
    // Made on first use.
    static ReducedMotion& shared();

    bool reduced() const { return reduced_; }

    // The portal's "enable-animations": false asks for less motion; anything else, nested variants
    // unwrapped, does not.
    static bool fromPortal(const QVariant& value);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    explicit ReducedMotion(QObject* parent = nullptr);
    void setReduced(bool reduced);

    bool reduced_ = false;
};

} // namespace Korvane
