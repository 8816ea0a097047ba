// The button that opens a content item's video in the web application.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"

#include <QPushButton>

#include <functional>
#include <optional>
#include <string>

class QUrl;

namespace Korvane::Admin {

// A flat button showing the video's title beside "play.circle"; pressing it opens the video's page.
class AdminVideoLink : public QPushButton {
public:
    using OpenURL = std::function<void(const QUrl&)>;

    // `webOrigin` is the edition's web application; `openURL` opens an address in the browser.
    AdminVideoLink(std::string webOrigin, OpenURL openURL, QWidget* parent);

    // The video shown: its "titel" in the item's language becomes the label.
    void setItem(const NativeContentItem& item);
    const std::optional<NativeContentItem>& item() const { return item_; }

    // Opens the web application's page of the video; without an address (no item, no web
    // application) nothing happens.
    void open();

private:
    std::string webOrigin_;
    OpenURL openURL_;
    std::optional<NativeContentItem> item_;
};

} // namespace Korvane::Admin
