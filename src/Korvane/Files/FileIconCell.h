// The file table's first column: an image's thumbnail or its placeholder, any other file's type icon.

#pragma once

#include "Korvane/Files/CloudFileItem.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace Korvane {

class FilesModel;

// One row's first cell. An image shows its thumbnail filling 40 x 30 in a rounded frame, or while
// the model has none a faint frame with the photo symbol; any other file its type's icon at 24 x 24.
class FileIconCell {
public:
    FileIconCell(const CloudFileItem& item, FilesModel& model) : item_(item), model_(model) {}

    // What the cell draws; asking for an image's thumbnail may start its load in the model.
    QPixmap picture() const;
    // An image's loaded thumbnail at its own size, which resting on the cell shows larger; none for
    // the placeholder or another file.
    std::optional<QPixmap> thumbnail() const;
    // Read out as the type: the last extension in capitals ("PDF"), nothing without one.
    QString accessibleLabel() const;

private:
    const CloudFileItem& item_;
    FilesModel& model_;
};

// The desktop's icon for the file's type, looked up by its lower-cased extension; a generic
// document's when no type matches. The model layer has no pictures, so this stands beside the cell.
QIcon fileIcon(const CloudFileItem& item);

} // namespace Korvane
