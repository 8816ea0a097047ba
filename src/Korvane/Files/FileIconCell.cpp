// How a file table row's first cell draws its picture and says its type.

#include "Korvane/Files/FileIconCell.h"

#include "Korvane/Files/FilesModel.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace Korvane {

namespace {

// An image's cell: its thumbnail filling 40 x 30 (centred, the overflow cut off) in a rounded
// frame, or while there is none a faint frame with the photo symbol.
QPixmap imageCell(const QPixmap* thumbnail)
{
    const QSizeF size(40, 30);
    // Without an application object there is no screen scale to ask for, so one pixel per point is
    // assumed.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels while painting stays in 40 x 30 units: at a ratio of 2
    // it holds 80 x 60 pixels.
    QPixmap cell((size * ratio).toSize());
    cell.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, and the corners outside the rounded frame are never
    // painted, so they need clearing first.
    cell.fill(Qt::transparent);
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(QPointF(), size), 4, 4);
    painter.setClipPath(frame);
    if (thumbnail && !thumbnail->isNull()) {
        // Expanding covers the frame and may overshoot it on one axis: a 100 x 100 thumbnail
        // becomes 40 x 40, is drawn from y = -5, and the clip path cuts 5 off top and bottom.
        const QSizeF filled = thumbnail->size().toSizeF().scaled(size, Qt::KeepAspectRatioByExpanding);
        painter.drawPixmap(QRectF(QPointF((size.width() - filled.width()) / 2, (size.height() - filled.height()) / 2), filled),
                           *thumbnail, QRectF(thumbnail->rect()));
        return cell;
    }
    const QPalette palette = QGuiApplication::palette();
    QColor faint = palette.color(QPalette::Text);
    faint.setAlphaF(0.1);
    painter.fillPath(frame, faint);
    const QPixmap symbol = symbolPixmap("photo", 16, palette.color(QPalette::PlaceholderText), ratio);
    painter.drawPixmap(QPointF((size.width() - 16) / 2, (size.height() - 16) / 2), symbol);
    return cell;
}

} // namespace

QIcon fileIcon(const CloudFileItem& item)
{
    static const QMimeDatabase types;
    const auto extension = lowerCaseExtension(item.file);
    // Matching by extension alone never opens a file, so a made-up name such as "file.pdf" is
    // enough.
    const auto type = types.mimeTypeForFile(QStringLiteral("file.") + qt(extension), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    return icon.isNull() ? symbolIcon("doc") : icon;
}


std::optional<QPixmap> FileIconCell::thumbnail() const
{
    if (item_.type != "images") return std::nullopt;
    const auto* bytes = model_.thumbnail(item_);
    QPixmap picture;
    // Bytes that do not decode count as no thumbnail, so picture() falls back to the placeholder
    // frame for them too.
    if (!bytes || !picture.loadFromData(*bytes)) return std::nullopt;
    return picture;
}

QPixmap FileIconCell::picture() const
{
    if (item_.type == "images") {
        const auto loaded = thumbnail();
        return imageCell(loaded ? &*loaded : nullptr);
    }
    return fileIcon(item_).pixmap(QSize(24, 24), qApp ? qApp->devicePixelRatio() : 1.0);
}

QString FileIconCell::accessibleLabel() const
{
    return qt(lowerCaseExtension(item_.file)).toUpper();
}

} // namespace Korvane
