// What a drag of stored files out of the window carries: their copies, made when a receiver asks.

#pragma once

#include "Korvane/Files/CloudFileItem.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <vector>

namespace Korvane {

class FilesModel;

// text/uri-list of the dragged files' sent copies (FilesModel::sentCopy). Nothing is fetched when
// the drag starts: the first receiver that asks for the addresses waits for the copies, and every
// later one gets the same files. A file whose copy fails is left out; none left, no data.
class CloudFileMimeData final : public QMimeData {
    Q_OBJECT

public:
    CloudFileMimeData(std::weak_ptr<FilesModel> model, std::vector<CloudFileDrag> drags);
    ~CloudFileMimeData() override;

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    struct Copies;
    // Asks for the copies once and waits until every answer is in, or the model is gone.
    QList<QUrl> copies() const;

    std::weak_ptr<FilesModel> model_;
    std::vector<CloudFileDrag> drags_;
    std::shared_ptr<Copies> copies_;
};

} // namespace Korvane
