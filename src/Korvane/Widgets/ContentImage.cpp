// How a content card's picture is fetched, decoded and drawn in its frame.

#include "Korvane/Widgets/ContentImage.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Backend/WebAddress.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>
#include <QPointer>

namespace Korvane {

int ContentImage::placeholderSize(const QFont& body)
{
    // The large title stands twice the body text's size.
    QFont title(body);
    title.setPointSizeF(body.pointSizeF() * 2);
    return QFontInfo(title).pixelSize();
}

QColor ContentImage::placeholderColour(const QPalette& palette)
{
    // The third level of foreground: the text colour at a quarter of its strength.
    auto colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.26F);
    return colour;
}

ContentImage::ContentImage(std::string placeholder, std::shared_ptr<DesktopCore::HttpClient> http, QWidget* parent)
    : QWidget(parent), placeholder_(std::move(placeholder)), http_(std::move(http))
{
    setObjectName(QStringLiteral("contentImage"));
    if (!http_) http_ = std::make_shared<DesktopCore::HttpClient>();
    clock_.start();
    ticks_ = new QTimer(this);
    ticks_->setInterval(80);
    connect(ticks_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

ContentImage::~ContentImage() { running_.cancel(); }

QImage ContentImage::decode(const QByteArray& bytes, QSize frame)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The whole picture must fit the reader's limit even when it is decoded smaller: a 50-megapixel
    // photograph does, a forged size of a billion pixels does not.
    reader.setAllocationLimit(static_cast<int>(maxAllocation / (1024 * 1024)));
    auto size = reader.size();
    if (!size.isValid()) return {};
    // A huge photograph is decoded at about twice the frame, never past the pixel cap.
    const auto target = frame.isValid() && !frame.isEmpty() ? frame * 2 : QSize(1024, 1024);
    if (size.width() > target.width() || size.height() > target.height())
        size = size.scaled(target, Qt::KeepAspectRatioByExpanding);
    if (static_cast<qint64>(size.width()) * size.height() > maxPixels) size = size.scaled(4096, 4096, Qt::KeepAspectRatio);
    reader.setScaledSize(size);
    return reader.read();
}

void ContentImage::setAddress(std::optional<QUrl> address)
{
    const auto key = address ? address->toString() : QString();
    if (key == key_ && (loading_ || !image_.isNull() || failed_)) return;
    key_ = key;
    running_.cancel();
    running_ = DesktopCore::CancellationToken();
    const bool local = address && address->isLocalFile();
    // https, or the local edition's storage on this computer.
    const auto parsed = address ? WebAddress::parse(address->toString(QUrl::FullyEncoded).toStdString()) : std::nullopt;
    const bool secure = parsed && !parsed->host.empty() && parsed->isStorageScheme(storageHost());
    if (!local && !secure) {
        loading_ = false;
        if (image_.isNull()) failed_ = true;
        update();
        return;
    }
    loading_ = true;
    update();
    inBackground([guard = QPointer<ContentImage>(this), http = http_, token = running_, address = *address, key, frame = size(), local] {
        QByteArray bytes;
        bool ok = false;
        if (local) {
            QFile file(address.toLocalFile());
            if (file.open(QIODevice::ReadOnly) && file.size() <= maxBytes) {
                bytes = file.read(maxBytes);
                ok = true;
            }
        } else {
            DesktopCore::HttpRequest request;
            request.url = address.toString(QUrl::FullyEncoded).toStdString();
            request.maxResponseBytes = maxBytes;
            request.timeout = std::chrono::seconds(30);
            // Whatever the status, the body is what decodes or not: an error page falls to the placeholder.
            const auto reply = http->send(request, token);
            if (reply) {
                bytes = QByteArray::fromStdString(reply->body);
                ok = true;
            }
        }
        auto image = ok && !token.isCancelled() ? decode(bytes, frame) : QImage();
        onMainThread(guard, [image = std::move(image), key](ContentImage& view) mutable {
            // An answer for an address no longer asked for is dropped.
            if (view.key_ != key) return;
            view.loading_ = false;
            view.failed_ = image.isNull();
            view.image_ = std::move(image);
            view.update();
            Q_EMIT view.imageChanged();
        });
    });
}

void ContentImage::setResolving()
{
    running_.cancel();
    running_ = DesktopCore::CancellationToken();
    // No address spells this key, so the address that follows always loads.
    key_ = QStringLiteral(" resolving");
    loading_ = true;
    update();
}

void ContentImage::setCornerRadius(qreal radius)
{
    cornerRadius_ = std::max<qreal>(0, radius);
    update();
}

void ContentImage::hideEvent(QHideEvent* event)
{
    // Out of sight nothing is drawn; the next paint starts the arc again.
    ticks_->stop();
    QWidget::hideEvent(event);
}

void ContentImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (cornerRadius_ > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.setClipPath(frame);
    }
    auto backdrop = palette().color(QPalette::PlaceholderText);
    backdrop.setAlphaF(0.15F);
    painter.fillRect(rect(), backdrop);
    if (!image_.isNull()) {
        // Fill the frame, aspect kept; what overflows is cut off.
        const auto scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        if (cornerRadius_ <= 0) painter.setClipRect(rect());
        painter.drawImage(target, image_);
        ticks_->stop();
        return;
    }
    if (loading_) {
        // A small control's indicator: a three-quarter arc turning once a second while the picture is on its way.
        if (!ticks_->isActive()) ticks_->start();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 2));
        const QRect spinner((width() - smallIndicator) / 2, (height() - smallIndicator) / 2, smallIndicator, smallIndicator);
        const int turned = -int(clock_.elapsed() % 1000 * 360 / 1000) * 16;
        painter.drawArc(spinner.adjusted(2, 2, -2, -2), turned, 270 * 16);
        return;
    }
    ticks_->stop();
    const int side = placeholderSize(font());
    const QRect centre((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawPixmap(centre, symbolPixmap(placeholder_, side, placeholderColour(palette()), devicePixelRatioF()));
}

} // namespace Korvane
