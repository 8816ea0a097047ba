// Saving a copy of a local file where the person chooses in a save dialog.

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace Korvane {

// Offers `file` in a modal save dialog under its own name; once confirmed, a copy replaces what
// stands there (never a folder), and a failed copy beeps. Cancelling does nothing.
void saveFileCopy(const QString& file, QWidget* parent);

// The types the dialog for `file` allows: the one the system knows for its extension, or none
// (any file) when it knows none.
QStringList saveFileCopyTypes(const QString& file);

} // namespace Korvane
