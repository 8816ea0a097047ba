// How a confirming button trades its text for a spinning indicator while its work runs and back.

#include "Korvane/Tasks/TakenBusyButton.h"

#include <QProgressBar>
#include <QPushButton>

namespace Korvane {

void takenShowBusy(QPushButton* button, bool busy, const QString& label)
{
    auto* spinner = button->findChild<QProgressBar*>(QStringLiteral("takenBusy"), Qt::FindDirectChildrenOnly);
    if (!spinner && busy) {
        // Placed by hand, not by a layout: a layout inside the button would widen it in its row.
        spinner = new QProgressBar(button);
        spinner->setObjectName(QStringLiteral("takenBusy"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
    }
    if (busy && !button->text().isEmpty()) {
        // Keeps its width, so the button does not jump while it spins.
        button->setFixedWidth(button->width());
        button->setText(QString());
        spinner->setGeometry(button->rect().adjusted(10, 0, -10, 0).adjusted(0, button->height() / 2 - 4, 0, -(button->height() / 2 - 4)));
    } else if (!busy && button->text() != label) {
        button->setText(label);
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (spinner) spinner->setVisible(busy);
}

} // namespace Korvane
