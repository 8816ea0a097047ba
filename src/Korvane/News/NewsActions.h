// What a news card's button does, in the news place and in the knowledge hub alike.

#pragma once

#include "Korvane/News/NewsModel.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace Korvane {

class L10n;
class NewsCard;
class WorkspaceModel;

// A text made identifiable, the item of a sheet shown for a string: asked for again, the sheet
// stays; another string rebuilds it.
struct IdentifiedString {
    std::string value;

    const std::string& id() const { return value; }
    bool operator==(const IdentifiedString&) const = default;
};

// What a card's button does wherever the card stands (the news place, the knowledge hub): a video
// or web sheet over its host, an address outside, or a link into the application. What it cannot
// open it leaves alone, without a message.
class NewsActions : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The cards' pictures resolve through it.
        std::shared_ptr<NativeContentMedia> media;
        // The video sheet's resolver, asked for as a sheet opens: the account's knowledge hub's
        // (its inspiration feed's). None: the cards' own.
        std::function<std::shared_ptr<NativeContentMedia>()> videoMedia;
        // The document `videoID` of "videos" in the default database, whatever database the record's
        // reference names; none when it does not exist. Blocks, off the main thread.
        std::function<std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError>(const std::string& videoID)>
            videoDocument;
        // Opens an address outside the application.
        std::function<void(const QUrl&)> openURL;
    };

    NewsActions(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* host);

    const Services& services() const { return services_; }
    // A card of `item` whose button and links act here and whose picture loads through the media.
    NewsCard* card(const NativeContentItem& item, bool imageLeading, QWidget* parent);
    void performAction(const NativeContentItem& item);
    // The sheet a button opened (video or web page); none while closed.
    QDialog* sheet() const { return sheet_; }

private:
    void openVideo(const NativeContentItem& item);

    // Whether `item` is what the open sheet shows; otherwise that sheet closes and `item` is taken.
    bool keepsShownSheet(std::optional<IdentifiedString>& shown, IdentifiedString item);

    Services services_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    QWidget* host_;
    QPointer<QDialog> sheet_;
    // The items of the two sheets: the video's document id, the web page's address as text.
    std::optional<IdentifiedString> video_;
    std::optional<IdentifiedString> web_;
};

} // namespace Korvane
