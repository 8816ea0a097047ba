// How a news card's button opens a video or web sheet, an outside address or a link into the application.

#include "Korvane/News/NewsActions.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Knowledge/ContentImageLoading.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeSheets.h"
#include "Korvane/Knowledge/VideoSource.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/News/NewsCard.h"
#include "Korvane/News/NewsLinks.h"
#include "Korvane/Widgets/ContentImage.h"

#include <QWidget>
#include "NewsParts.h"

namespace Korvane {

NewsActions::NewsActions(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* host)
    : QObject(host), services_(std::move(services)), workspace_(workspace), l10n_(l10n), host_(host)
{
}

NewsCard* NewsActions::card(const NativeContentItem& item, bool imageLeading, QWidget* parent)
{
    auto* card = new NewsCard(item, imageLeading, l10n_, parent);
    connect(card, &NewsCard::actionRequested, this, &NewsActions::performAction);
    connect(card, &NewsCard::linkRequested, this, [this](const QUrl& url) {
        if (services_.openURL) services_.openURL(url);
    });
    if (const auto reference = item.imagePath()) loadImage(*card->picture(), item, reference, std::nullopt, services_.media);
    return card;
}

void NewsActions::performAction(const NativeContentItem& item)
{
    const auto action = newsAction(item);
    const auto title = qt(item.localizedText("titel"));
    switch (action.kind) {
    case NewsAction::Kind::none:
        return;
    case NewsAction::Kind::video:
        openVideo(item);
        return;
    case NewsAction::Kind::web:
        // Where the sandboxed web engine cannot start on this system, the page opens in the
        // browser instead: a sheet that never loads would leave the button doing nothing.
        if (WebEngineSandbox::refusesToStart()) {
            if (services_.openURL) services_.openURL(action.url);
            return;
        }
        if (keepsShownSheet(web_, {action.url.toString(QUrl::FullyEncoded).toStdString()})) return;
        sheet_ = new WebSheet(title, action.url, l10n_, host_);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
        return;
    case NewsAction::Kind::external:
        if (services_.openURL) services_.openURL(action.url);
        return;
    case NewsAction::Kind::appLink:
        openAppLink(action.link, workspace_, services_.openURL);
        return;
    }
}

bool NewsActions::keepsShownSheet(std::optional<IdentifiedString>& shown, IdentifiedString item)
{
    if (sheet_ && shown == item) return true;
    if (sheet_) sheet_->close();
    video_.reset();
    web_.reset();
    shown = std::move(item);
    return false;
}

void NewsActions::openVideo(const NativeContentItem& item)
{
    const auto link = NewsLink::of(item);
    if (!link.videoDocumentID || !services_.videoDocument) return;
    if (keepsShownSheet(video_, {*link.videoDocumentID})) return;
    // The sheet opens at once, its progress in the video area while the document is read.
    sheet_ = videoSheetLoading(
        qt(item.localizedText("titel")), *link.videoDocumentID,
        [read = services_.videoDocument, id = *link.videoDocumentID] { return read(id); }, item.language,
        services_.videoMedia ? services_.videoMedia() : services_.media, l10n_, host_, services_.openURL);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

} // namespace Korvane
