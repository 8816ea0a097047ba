// The links of news items: a card's button, what it does, and the web application's paths in the window.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Korvane {

// The fields of a news record a card's button reads, derived each time.
struct NewsLink {
    // "linkType" when a text, else empty.
    std::string linkType;
    // "link" when a non-empty text, else "externeLink" when a text (even empty), else empty.
    std::string linkTarget;
    // The id of the document "videoReference" points at.
    std::optional<std::string> videoDocumentID;
    // The whole reference, to read the video through.
    std::optional<DesktopCore::DocumentReference> videoReference;
    bool hasExternalLink = false;

    static NewsLink of(const NativeContentItem& item);
};

// The button of a card: its caption and symbol; none when the record has nothing to follow.
struct NewsButton {
    std::string caption;
    std::string symbol;
    friend bool operator==(const NewsButton&, const NewsButton&) = default;
};
std::optional<NewsButton> actionLabel(const NativeContentItem& item, std::string_view readMore);

// What pressing the button does, first match wins.
struct NewsAction {
    enum class Kind {
        // Nothing can be followed (a refused address, a "sidebar" link that is no web address).
        none,
        // The video sheet for `videoDocumentID`.
        video,
        // The web sheet on `url`.
        web,
        // The desktop's browser or mail program on `url`.
        external,
        // Into the window: `openAppLink` with `link`.
        appLink,
    };
    Kind kind = Kind::none;
    QUrl url;
    std::string link;
};
NewsAction newsAction(const NativeContentItem& item);

// The web application's paths and the window's place each leads to, in matching order.
struct AppLinkRoute {
    std::string_view prefix;
    Destination::Kind destination;
};

// Follows a path of the web application in the window: "/auth/home" and the chat path go to the
// start with the composer focused, a known prefix switches place, anything else opens that path of
// the running edition's web application through `openURL`. An address that does not parse opens
// nothing.
void openAppLink(std::string_view link, WorkspaceModel& workspace, const std::function<void(const QUrl&)>& openURL);

} // namespace Korvane
