// A level meter as assistive technology reads it.

#pragma once

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QString>
#include <QVariant>

namespace Korvane {

// One progress element whose value is the text the meter gives for its reading (its percent, or
// what it shows instead), on a scale of 0 to 100. `Meter` is a QWidget with `accessibleValue()`.
template <class Meter> class AccessibleMeter final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleMeter(Meter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) return meter()->accessibleValue();
        return QAccessibleWidget::text(kind);
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return meter()->accessibleValue(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    Meter* meter() const { return static_cast<Meter*>(widget()); }
};

// Publishes every `Meter` as an AccessibleMeter; installed once with QAccessible::installFactory.
template <class Meter> QAccessibleInterface* accessibleMeterFactory(const QString&, QObject* object)
{
    if (auto* meter = qobject_cast<Meter*>(object)) return new AccessibleMeter<Meter>(meter);
    return nullptr;
}

} // namespace Korvane
