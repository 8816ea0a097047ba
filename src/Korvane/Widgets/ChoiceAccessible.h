// How a screen reader meets a drawn choice row: a button named by its title, selected while it is the chosen one.

#pragma once

#include <QAccessibleWidget>

#include <functional>

namespace Korvane {

class ChoiceAccessible final : public QAccessibleWidget {
public:
    struct Reading {
        std::function<QString()> title;
        std::function<bool()> selected;
        // Pressing the row, the chosen one too; nothing when absent.
        std::function<void()> press;
    };

    ChoiceAccessible(QWidget* row, Reading reading);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    Reading reading_;
};

} // namespace Korvane
