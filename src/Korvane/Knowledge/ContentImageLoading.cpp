// Which address a content card's picture loads: its own, else its media reference resolved within its item.

#include "Korvane/Knowledge/ContentImageLoading.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Widgets/ContentImage.h"

#include <QPointer>

namespace Korvane {

void loadImage(ContentImage& picture, const std::optional<NativeContentItem>& item, const std::optional<std::string>& imageID,
               const std::optional<QUrl>& directURL, std::shared_ptr<NativeContentMedia> media)
{
    if (directURL) {
        picture.setAddress(*directURL);
        return;
    }
    if (!imageID) {
        picture.setAddress(std::nullopt);
        return;
    }
    // A reference that cannot be looked up here keeps the progress, as a picture still to come.
    picture.setResolving();
    if (!item || !media) return;
    // Resolved off the main thread; the card may be gone by then.
    inBackground([guard = QPointer<ContentImage>(&picture), media = std::move(media), reference = *imageID, item = *item] {
        auto address = media->resolveURL(reference, item);
        onMainThread(guard, [url = address ? std::optional<QUrl>(*address) : std::nullopt](ContentImage& shown) { shown.setAddress(url); });
    });
}

} // namespace Korvane
