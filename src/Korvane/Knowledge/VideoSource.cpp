// Chooses where a video of the content system plays and opens its sheet, for every screen that shows one.

#include "Korvane/Knowledge/VideoSource.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"

#include "CloudBackend/Firestore.h"

#include <QPointer>

namespace Korvane {

// The id is a view without a terminating zero, hence the explicit length. An id "abc123" ends the
// address as "abc123?rel=0".
QUrl youtubeEmbedAddress(std::string_view id)
{
    return QUrl(QStringLiteral("https://www.youtube-nocookie.com/embed/") +
                QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())) + QStringLiteral("?rel=0"));
}

// The order is the priority: a record with both a YouTube id and a link plays the embed, and its
// link is not looked at.
VideoSource videoSourceOf(const NativeContentItem& item, std::string_view language)
{
    if (const auto id = item.youtubeID()) return {VideoSource::Kind::youtube, youtubeEmbedAddress(*id), {}};
    if (auto file = videoFileReference(item, language)) return {VideoSource::Kind::mediaFile, {}, std::move(*file)};
    // A link that is not a valid web address does not stop the choice with an error; it falls
    // through to a source of kind none.
    if (const auto* link = textMember(item.data, "link"))
        if (auto page = validatedWebURLFromText(QString::fromStdString(*link)))
            return {VideoSource::Kind::webPage, std::move(*page), {}};
    return {};
}

// Keeps three outcomes apart: a map for a found document, an empty optional for one that does not
// exist, and an error when the database could not answer.
VideoDocument readVideoDocument(const std::function<std::shared_ptr<CloudBackend::Firestore>(std::optional<std::string_view>)>& databases,
                                const std::string& id)
{
    // A slash would change the depth of the path: "videos/a/b" has three segments and no longer
    // names a document, and one more would reach into a subcollection.
    if (id.empty() || id.find('/') != std::string::npos) return std::optional<DesktopCore::AnyValue::Map>();
    auto database = databases ? databases(std::nullopt) : nullptr;
    // An error rather than an empty optional, so that a database that cannot be reached is not
    // taken for a video that does not exist.
    if (!database)
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
    auto snapshot = database->document("videos/" + id).get();
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!snapshot->exists()) return std::optional<DesktopCore::AnyValue::Map>();
    return std::optional(snapshot->data());
}

QDialog* videoSheetFor(const QString& title, const NativeContentItem& item, std::string_view language,
                       std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent,
                       const std::function<void(const QUrl&)>& openExternally)
{
    auto source = videoSourceOf(item, language);
    // Where the web engine cannot start (as root, sandboxed), the desktop's browser shows the page.
    if ((source.kind == VideoSource::Kind::youtube || source.kind == VideoSource::Kind::webPage) && WebEngineSandbox::refusesToStart()) {
        if (openExternally) openExternally(source.address);
        // The caller has to expect null here: there is no sheet to open, even when
        // `openExternally` is empty.
        return nullptr;
    }
    // Without a source the sheet shows its error in place of the video, the description below it.
    return new VideoSheet(title, item, source, std::move(media), l10n, parent);
}

// Returns before the read has finished. The read runs in the background, and its result is handled
// on the main thread, where widgets may be touched.
QDialog* videoSheetLoading(const QString& title, const std::string& videoID, std::function<VideoDocument()> read,
                           std::string_view language, std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent,
                           std::function<void(const QUrl&)> openExternally)
{
    auto* sheet = new VideoSheet(title, std::move(media), l10n, parent);
    // The language is copied into a string because the view's characters may be gone when the task
    // runs. `l10n` is only referenced, so it has to outlive the read.
    inBackground([guard = QPointer<VideoSheet>(sheet), read = std::move(read), videoID, language = std::string(language), &l10n,
                  openExternally = std::move(openExternally)] {
        // Without a reader the result is that of a missing document, so the sheet ends with its
        // error instead of waiting on.
        auto document = read ? read() : VideoDocument(std::optional<DesktopCore::AnyValue::Map>());
        onMainThread(guard, [document = std::move(document), videoID, language, &l10n, openExternally](VideoSheet& shown) {
            if (!document) return shown.showFailure(QString::fromStdString(friendlyErrorMessage(document.error(), l10n)));
            // Nothing to play: an empty record has no source and no description.
            if (!*document) return shown.showFailure(QString::fromStdString(l10n.text("DOCUMENTATIE.ERROR_OCCURRED")));
            // The document carries no id of its own here, so the item takes the requested one.
            const NativeContentItem item{videoID, "default", NativeContentItem::Kind::video, **document, language};
            const auto source = videoSourceOf(item, language);
            // Where the web engine cannot start (as root, sandboxed), the desktop's browser shows the page.
            if ((source.kind == VideoSource::Kind::youtube || source.kind == VideoSource::Kind::webPage) && WebEngineSandbox::refusesToStart()) {
                if (openExternally) openExternally(source.address);
                // The sheet already exists in this path, unlike in videoSheetFor, so it is closed;
                // the return keeps loadVideo from starting the web engine after all.
                shown.close();
                return;
            }
            shown.loadVideo(item, source);
        });
    });
    return sheet;
}

} // namespace Korvane
