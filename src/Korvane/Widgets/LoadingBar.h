// The indeterminate bar a screen shows while its content loads.

#pragma once

#include <QProgressBar>
#include <QString>

namespace Korvane {

// The indicator a screen shows while its content loads: an indeterminate bar at most 200 wide, without text.
inline QProgressBar* loadingBar(QWidget* parent, const QString& objectName = {})
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(200);
    return bar;
}

} // namespace Korvane
