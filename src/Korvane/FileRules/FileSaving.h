// Saving a copy of a file where the user chose, and the folder a save dialog opens in.

#pragma once

#include <QString>

#include <expected>

namespace Korvane {

// Saves a copy of `source` at `destination`. An existing regular file there is replaced (through
// a temporary file and a rename, so a failed copy leaves it intact); a folder, or anything else
// that is not a regular file, is never removed and the save is refused.
std::expected<void, QString> saveFileCopy(const QString& source, const QString& destination);

// Where a save dialog opens: the user's documents folder, or the home folder where there is none
// (a dialog given a missing folder would open wherever the process happens to run).
QString saveDialogFolder();

} // namespace Korvane
