// The spinning indicator a confirming button of the tasks screens shows while its work runs.

#pragma once

#include <QString>

class QPushButton;

namespace Korvane {

// A confirming button shows a spinning indicator instead of its text while its work runs.
void takenShowBusy(QPushButton* button, bool busy, const QString& label);

} // namespace Korvane
