// How a logo candidate's tile fetches its picture, makes it small on the pool and shows it on white and on black.

#include "Korvane/Admin/Branding/BrandingImageTile.h"

#include "Korvane/Admin/Branding/BrandingLogoBytes.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPointer>
#include <QSvgRenderer>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Downloads one logo and shows it on a white and a black label, or an error text. The constructor
// builds the hidden labels and a busy bar and then starts load, which calls the backend and runs
// thumbnail on the pool before handing the image to the main thread. There image_ and failed_ are
// set and show picks what is visible from those two.
BrandingImageTile::BrandingImageTile(NativeAdminModel& model, L10n& l10n, NativeAiPolicyTarget target, std::string url, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), target_(std::move(target)), url_(std::move(url))
{
    setObjectName(QStringLiteral("brandingLogoTile"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    onWhite_ = new QLabel(this);
    onBlack_ = new QLabel(this);
    for (auto* side : {onWhite_, onBlack_}) {
        // Leaves 4 pixels on each side of a picture that fills the 180 by 110 box used in show.
        side->setFixedSize(188, 118);
        side->setAlignment(Qt::AlignCenter);
        side->setVisible(false);
        row->addWidget(side);
    }
    onWhite_->setObjectName(QStringLiteral("onWhite"));
    onBlack_->setObjectName(QStringLiteral("onBlack"));
    onWhite_->setStyleSheet(QStringLiteral("background: #ffffff; border-radius: 6px;"));
    onBlack_->setStyleSheet(QStringLiteral("background: #000000; border-radius: 6px;"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range makes Qt draw a busy indicator, as no progress is reported.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    row->addWidget(progress_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setVisible(false);
    row->addWidget(status_);
    row->addStretch();
    setAccessibleName(QString::fromStdString(l10n_.text("BRANDING.PREVIEW")));
    load();
}

QImage BrandingImageTile::thumbnail(const QByteArray& bytes)
{
    constexpr int longSide = 400;
    if (looksLikeSvg(bytes)) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid()) return {};
        auto size = renderer.defaultSize();
        if (size.isEmpty()) size = QSize(longSide, longSide);
        // Scales up as well as down: a drawing of 200 by 50 becomes 400 by 100. One without a size
        // of its own gets a square.
        size.scale(longSide, longSide, Qt::KeepAspectRatio);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; the transparent fill also lets the label's white or
        // black show through.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file. A quarter turn only swaps the sides, so the 400
    // limit set below still holds.
    reader.setAutoTransform(true);
    auto size = reader.size();
    // The picture itself, never a thumbnail the file may carry, made small while decoding.
    if (size.isValid() && (size.width() > longSide || size.height() > longSide)) {
        // A picture of 1200 by 300 is decoded at 400 by 100; smaller ones keep their size.
        size.scale(longSide, longSide, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    return reader.read();
}

void BrandingImageTile::load()
{
    // The work carries copies and a QPointer instead of `this`, because the tile may be destroyed
    // while the download runs.
    inBackground([scope = model_.scope(), schools = model_.schools(), target = target_, url = url_, guard = QPointer<BrandingImageTile>(this)] {
        auto reply = callBrandingFunction(*scope, schools, "downloadBrandingLogo", target, {{"url", AnyValue(url)}});
        QImage image;
        // A failed call, a reply without a usable logo and undecodable bytes all leave the image
        // null, which becomes the one failed state.
        if (reply)
            if (const auto bytes = decodedLogo(*reply)) image = thumbnail(QByteArray::fromStdString(*bytes));
        onMainThread(guard, [image = std::move(image)](BrandingImageTile& tile) {
            if (image.isNull()) tile.failed_ = true;
            else {
                tile.image_ = image;
                tile.failed_ = false;
            }
            tile.show();
        });
    });
}

void BrandingImageTile::show()
{
    // Inside this class `show()` means this function and not QWidget's slot: it refreshes the
    // children and leaves the tile's own visibility alone. An image takes precedence over a
    // failure.
    const bool shown = !image_.isNull();
    progress_->setVisible(!shown && !failed_);
    status_->setVisible(!shown && failed_);
    if (failed_ && !shown) status_->setText(QString::fromStdString(l10n_.text("BRANDING.LOGO_LOAD_ERROR")));
    if (!shown) return;
    const auto pixmap = QPixmap::fromImage(image_).scaled(180, 110, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (auto* side : {onWhite_, onBlack_}) {
        side->setPixmap(pixmap);
        side->setVisible(true);
    }
}

} // namespace Korvane::Admin
