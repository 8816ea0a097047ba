// The sheet that plays a video of the content system under its title.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Knowledge/VideoSource.h"
#include "Korvane/Knowledge/WebView.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QMediaPlayer;

namespace MediaPlayers {
class Players;
}
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QWebEngineView;

namespace Korvane {

class NativeContentMedia;
class L10n;
class MarkdownView;

// The media file of a video record for the interface language, else the Dutch one.
std::optional<std::string> videoFileReference(const NativeContentItem& item, std::string_view language);

// A video of the content system in the black 16:9 area under its title: the YouTube player or the
// record's web page in a private browser profile (nothing stored, nothing downloaded), or its media
// file, resolved off the main thread, then played at once; closing pauses it. Without a source the
// area shows its error. The description, Markdown, stands below.
class VideoSheet : public QDialog {
    Q_OBJECT

public:
    VideoSheet(const QString& title, const NativeContentItem& item, const VideoSource& source,
               std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent = nullptr);
    // The sheet before its video is known: the white progress in the video area until loadVideo or
    // showFailure.
    VideoSheet(const QString& title, std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent = nullptr);
    // Shows the description of `item` and plays it from `source`; once per sheet.
    void loadVideo(const NativeContentItem& item, const VideoSource& source);
    // Neither the video nor a failure is known yet.
    bool reading() const { return reading_; }
    ~VideoSheet() override;
    QMediaPlayer* player() const { return player_; }
    // The embedded browser of a YouTube video or a web page; none for a media file.
    QWebEngineView* webView() const;
    // The black area the video shows in, 16:9.
    QWidget* videoArea() const { return area_; }
    // The description's Markdown; none when the record has none.
    MarkdownView* description() const { return description_; }
    QPushButton* closeButton() const { return close_; }
    // Shown while the source is being found.
    QProgressBar* progress() const { return busy_; }
    // The failure shown in place of the video; empty while none.
    QString error() const;
    // A load that failed before a source was chosen: its text in place of the video.
    void showFailure(const QString& text) { fail(text); }

protected:
    void done(int result) override;

private:
    void play(const QUrl& address);
    void fail(const QString& text);

    std::shared_ptr<NativeContentMedia> media_;
    L10n& l10n_;
    QWidget* area_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    // Qt Multimedia's picture; a plain black area without its module.
    QWidget* video_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* busy_ = nullptr;
    // None without Qt Multimedia's module (MediaPlayers.h).
    const MediaPlayers::Players* players_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QWidget* controls_ = nullptr;
    // Its private profile is a child of the sheet.
    std::unique_ptr<WebView> web_;
    MarkdownView* description_ = nullptr;
    QPushButton* close_ = nullptr;
    bool failed_ = false;
    bool reading_ = true;
};

} // namespace Korvane
