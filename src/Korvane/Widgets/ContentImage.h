// The picture of a content card, fetched from its address, with its placeholder symbol.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"

#include <QElapsedTimer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QUrl>
#include <QWidget>

class QTimer;

#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// The picture of a content card: the image at an https or local address filling its frame (aspect
// kept, cropped), a faint backdrop, and the placeholder symbol while there is none or it failed.
// Bytes are fetched and decoded on a worker, capped; a result lands only while its address is still
// the one asked for, so a late answer for an earlier address never replaces a newer one.
class ContentImage : public QWidget {
    Q_OBJECT

public:
    // More bytes than this are not read; a larger picture is decoded no larger than this many pixels.
    static constexpr qint64 maxBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxPixels = 4096LL * 4096LL;
    // The reader's limit on the full picture's memory.
    static constexpr qint64 maxAllocation = 256LL * 1024 * 1024;

    ContentImage(std::string placeholder, std::shared_ptr<DesktopCore::HttpClient> http = {}, QWidget* parent = nullptr);
    ~ContentImage() override;

    // The address shown: https or a local file; anything else, or none, shows the placeholder. The
    // image shown stays until the new one has loaded.
    void setAddress(std::optional<QUrl> address);
    // The address is still being looked up: the progress shows until setAddress gives it (or none).
    void setResolving();
    const QImage& image() const { return image_; }
    bool failed() const { return failed_; }
    bool loading() const { return loading_; }
    // The placeholder symbol's side, in the large-title size beside `body`, and its tertiary colour;
    // the loading indicator's side, a small control's.
    static int placeholderSize(const QFont& body);
    static QColor placeholderColour(const QPalette& palette);
    static constexpr int smallIndicator = 16;
    // Rounds the frame's corners; the picture, its backdrop and the placeholder are clipped to them.
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return cornerRadius_; }

    // The decoded picture of `bytes`, no larger than `maxPixels`; null when they are not an image.
    static QImage decode(const QByteArray& bytes, QSize frame);

Q_SIGNALS:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::string placeholder_;
    std::shared_ptr<DesktopCore::HttpClient> http_;
    QString key_;
    QImage image_;
    bool failed_ = false;
    bool loading_ = false;
    qreal cornerRadius_ = 0;
    DesktopCore::CancellationToken running_;
    // Turns the progress arc while it shows; stopped once a paint finds it gone.
    QTimer* ticks_ = nullptr;
    QElapsedTimer clock_;
};

} // namespace Korvane
