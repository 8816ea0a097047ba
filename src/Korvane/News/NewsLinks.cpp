// How a news card's button is chosen and where pressing it leads, in the app or outside.

#include "Korvane/News/NewsLinks.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/MarkdownLinks.h"

#include <array>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Kind = Destination::Kind;

// openAppLink takes the first entry whose prefix begins the path, so a longer prefix must stand
// before a shorter one it starts with. Only the place is kept: "/auth/projecten/12" matches
// "/auth/projecten" and the "/12" is lost.
constexpr std::array<AppLinkRoute, 11> appLinkRoutes{{
    {"/auth/assistenten", Kind::assistants},
    {"/auth/lessen", Kind::assistants},
    {"/auth/documentatie", Kind::knowledge},
    {"/auth/nieuws", Kind::news},
    {"/auth/transcriptie", Kind::transcription},
    {"/auth/bestandsbeheer", Kind::files},
    {"/auth/history", Kind::history},
    {"/auth/projecten", Kind::projects},
    {"/auth/groepen", Kind::groups},
    {"/auth/account", Kind::account},
    {"/auth/admin", Kind::admin},
}};

} // namespace

NewsLink NewsLink::of(const NativeContentItem& item)
{
    NewsLink link;
    if (const auto* type = textMember(item.data, "linkType")) link.linkType = *type;
    const auto* target = textMember(item.data, "link");
    const auto* external = textMember(item.data, "externeLink");
    link.hasExternalLink = external != nullptr;
    // An empty "link" counts as absent and gives way to "externeLink". hasExternalLink only tells
    // that the second field holds a text, whichever of the two became the target.
    if (target && !target->empty()) link.linkTarget = *target;
    else if (external) link.linkTarget = *external;
    if (const auto* value = member(item.data, "videoReference"))
        if (const auto* reference = value->referenceValue()) {
            // The id is the last piece of the path: "videos/abc" gives "abc", and a path without a
            // slash is the id itself. A path ending in a slash gives an empty id, and then neither
            // video field is set, so the two are present or absent together.
            const auto slash = reference->path.rfind('/');
            auto id = slash == std::string::npos ? reference->path : reference->path.substr(slash + 1);
            if (!id.empty()) {
                link.videoDocumentID = std::move(id);
                link.videoReference = *reference;
            }
        }
    return link;
}

std::optional<NewsButton> actionLabel(const NativeContentItem& item, std::string_view readMore)
{
    const auto link = NewsLink::of(item);
    const bool video = link.linkType == "video" && link.videoDocumentID;
    // A video with an id needs no link target; any other item without a target gets no button.
    if (!video && link.linkTarget.empty()) return std::nullopt;
    NewsButton button;
    button.caption = item.localizedText("titelButton");
    if (button.caption.empty()) button.caption = readMore;
    if (link.linkType == "video") button.symbol = "play.circle";
    else if (link.linkType == "sidebar" || link.linkType == "external" || link.hasExternalLink) button.symbol = "arrow.up.forward.square";
    else button.symbol = "arrow.forward";
    return button;
}

NewsAction newsAction(const NativeContentItem& item)
{
    const auto link = NewsLink::of(item);
    NewsAction action;
    if (link.linkType == "video" && link.videoDocumentID) {
        action.kind = NewsAction::Kind::video;
        action.link = *link.videoDocumentID;
        return action;
    }
    // A sidebar link ends here even when its address is refused: the kind stays none, and it is
    // not tried as an external or app link.
    if (link.linkType == "sidebar") {
        if (const auto url = validatedWebURLFromText(qt(link.linkTarget))) {
            action.kind = NewsAction::Kind::web;
            action.url = *url;
        }
        return action;
    }
    // The scheme decides between outside and inside: a "mailto:" link has one and goes to
    // validatedLinkURL, while "/auth/nieuws" has none and falls through to the app link.
    const QUrl parsed(qt(link.linkTarget), QUrl::StrictMode);
    if (!link.linkTarget.empty() && parsed.isValid() && !parsed.scheme().isEmpty()) {
        if (const auto url = validatedLinkURL(parsed)) {
            action.kind = NewsAction::Kind::external;
            action.url = *url;
        }
        return action;
    }
    action.kind = NewsAction::Kind::appLink;
    action.link = link.linkTarget;
    return action;
}

void openAppLink(std::string_view link, WorkspaceModel& workspace, const std::function<void(const QUrl&)>& openURL)
{
    // The first non-empty piece between question marks; the link itself when there is none.
    std::string_view path = link;
    // For "?/auth/nieuws?id=3" the first pass finds an empty piece at 0 and moves start to 1; the
    // second ends at 13 and yields "/auth/nieuws". std::min turns npos into the length, so a link
    // without a question mark is one whole piece.
    for (std::size_t start = 0; start <= link.size();) {
        const auto end = std::min(link.find('?', start), link.size());
        if (end > start) {
            path = link.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    // These two match exactly, not as prefixes, so "/auth/chat/7" goes on to the web application.
    if (path == "/auth/home" || path == "/auth/chat") {
        workspace.setCloudProject(std::nullopt);
        workspace.setDestination({Kind::start, {}});
        workspace.setPendingCommand(WorkspaceCommand::focusComposer());
        return;
    }
    for (const auto& route : appLinkRoutes)
        if (path.starts_with(route.prefix)) {
            workspace.setDestination({route.destination, {}});
            return;
        }
    // A deployment without a cloud project has no web application: a bare path is no address.
    auto address = workspace.webAppURL();
    if (address.empty()) return;
    if (!path.starts_with('/')) address += '/';
    address += path;
    // An address that does not parse is dropped without a word.
    const QUrl url(qt(address), QUrl::StrictMode);
    // Calling an empty std::function throws, hence the test of openURL.
    if (url.isValid() && openURL) openURL(url);
}

} // namespace Korvane
