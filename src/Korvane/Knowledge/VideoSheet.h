#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QMediaPlayer;
class QStackedLayout;
class QVideoWidget;

namespace Korvane {

class NativeContentMedia;
class L10n;

// The media file of a video record for the interface language, else the Dutch one.
std::optional<std::string> videoFileReference(const NativeContentItem& item, std::string_view language);

// A video of the content system played from its media file: the reference is resolved off the
// main thread, then played at once; closing pauses it. Without a reference it shows its error.
class VideoSheet : public QDialog {
    Q_OBJECT

public:
    VideoSheet(const QString& title, const NativeContentItem& item, const std::string& reference,
               std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent = nullptr);
    QMediaPlayer* player() const { return player_; }
    // The failure shown in place of the video; empty while none.
    QString error() const;

protected:
    void done(int result) override;

private:
    void play(const QUrl& address);
    void fail(const QString& text);

    std::shared_ptr<NativeContentMedia> media_;
    QStackedLayout* area_ = nullptr;
    QVideoWidget* video_ = nullptr;
    QLabel* status_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QWidget* controls_ = nullptr;
    bool failed_ = false;
};

} // namespace Korvane
