// Where a video of the content system plays (its YouTube embed, its media file or its web page) and the sheet that plays it.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <string>
#include <string_view>

class QDialog;
class QWidget;

namespace CloudBackend {
class Firestore;
}

namespace Korvane {

class L10n;
class NativeContentMedia;

struct VideoSource {
    enum class Kind { youtube, mediaFile, webPage, none };
    Kind kind = Kind::none;
    // The embed address for youtube, the page for webPage.
    QUrl address;
    // The media file's reference for mediaFile.
    std::string reference;
};

// The privacy-enhanced embed address of a YouTube video, without suggestions of other channels.
QUrl youtubeEmbedAddress(std::string_view id);

// The first that applies: the YouTube id, the media file for `language` (else the Dutch one), the
// record's "link" as a web page; else none, which the video sheet shows as its error.
VideoSource videoSourceOf(const NativeContentItem& item, std::string_view language);

using VideoDocument = std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError>;

// Reads the document `id` of "videos" in the default database, blocking; none when it does not
// exist. An empty id, or one holding a slash, names no video document and so reads as none.
VideoDocument readVideoDocument(const std::function<std::shared_ptr<CloudBackend::Firestore>(std::optional<std::string_view>)>& databases,
                                const std::string& id);

// The sheet that plays `item` from its source; none when the web engine cannot start here and
// `openExternally` handed the page to the desktop's browser instead.
QDialog* videoSheetFor(const QString& title, const NativeContentItem& item, std::string_view language,
                       std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent,
                       const std::function<void(const QUrl&)>& openExternally);

// The sheet for the video document `videoID`, made at once with its white progress in the video
// area while `read` runs off the main thread; then in the same sheet a read that failed shows its
// failure, a document that does not exist "DOCUMENTATIE.ERROR_OCCURRED" without a description, and
// a document its video as videoSheetFor plays it, or, where the web engine cannot start here, the page handed to
// `openExternally` and the sheet closed. The caller opens it.
QDialog* videoSheetLoading(const QString& title, const std::string& videoID, std::function<VideoDocument()> read,
                           std::string_view language, std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent,
                           std::function<void(const QUrl&)> openExternally);

} // namespace Korvane
