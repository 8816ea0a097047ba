// Which address a content card's picture loads: its own, else its media reference resolved within its item.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class ContentImage;
class NativeContentMedia;

// Loads a content card's picture: `directURL` when set, else `imageID` resolved within `item`
// (the placeholder when that fails, the progress while it runs or when there is no item); with
// neither, the placeholder at once.
void loadImage(ContentImage& picture, const std::optional<NativeContentItem>& item, const std::optional<std::string>& imageID,
               const std::optional<QUrl>& directURL, std::shared_ptr<NativeContentMedia> media);

} // namespace Korvane
