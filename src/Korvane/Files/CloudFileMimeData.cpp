// How a drag's files are copied only when the receiver asks for them.

#include "Korvane/Files/CloudFileMimeData.h"

#include "Korvane/Files/FilesModel.h"

#include <QEventLoop>

#include <functional>
#include <utility>

namespace Korvane {
namespace {

const QString uriList = QStringLiteral("text/uri-list");

} // namespace

struct CloudFileMimeData::Copies {
    bool asked = false;
    std::size_t left = 0;
    QList<QUrl> urls;
    // The waits to end once every answer is in; a nested ask waits for the same answers.
    std::vector<std::function<void()>> waiting;
};

CloudFileMimeData::CloudFileMimeData(std::weak_ptr<FilesModel> model, std::vector<CloudFileDrag> drags)
    : model_(std::move(model)), drags_(std::move(drags)), copies_(std::make_shared<Copies>())
{
}

CloudFileMimeData::~CloudFileMimeData() = default;

bool CloudFileMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == uriList;
}

QStringList CloudFileMimeData::formats() const
{
    return {uriList};
}

QVariant CloudFileMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType != uriList) return QMimeData::retrieveData(mimeType, type);
    // A copy, not a reference: the drag may end and take this object with it while the copies are awaited.
    const auto urls = copies();
    if (urls.isEmpty()) return {};
    QVariantList list;
    for (const auto& url : urls)
        list.push_back(url);
    return list;
}

QList<QUrl> CloudFileMimeData::copies() const
{
    auto copies = copies_;
    const auto model = model_.lock();
    if (!copies->asked && model) {
        copies->asked = true;
        copies->left = drags_.size();
        for (const auto& drag : drags_)
            model->sentCopy(drag, [copies](std::expected<std::filesystem::path, std::string> local) {
                if (local) copies->urls.push_back(QUrl::fromLocalFile(QString::fromStdString(local->string())));
                if (--copies->left > 0) return;
                for (const auto& wake : std::exchange(copies->waiting, {}))
                    wake();
            });
    }
    if (copies->left == 0 || !model) return copies->urls;
    // The system asks from its own event handling and takes the answer when this returns, so the
    // copies are awaited here; the model, held until then, answers on the main thread, which keeps
    // running meanwhile.
    QEventLoop loop;
    copies->waiting.push_back([&loop] { loop.quit(); });
    loop.exec();
    return copies->urls;
}

} // namespace Korvane
