// How the file table's larger picture of a thumbnail is placed beside it.

#include "Korvane/Files/ThumbnailPopover.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

ThumbnailPopover::ThumbnailPopover(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("thumbnailPopover"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_);
}

void ThumbnailPopover::showBeside(const QPixmap& picture, const QRect& anchor, Qt::LayoutDirection direction)
{
    // Fitted into the square either way: a reduced copy grows to it, a larger one shrinks.
    const QPixmap fitted = picture.isNull() ? picture : picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture_->setPixmap(fitted);
    adjustSize();
    const QSize size = sizeHint();
    resize(size);
    QPoint place(direction == Qt::RightToLeft ? anchor.left() - size.width() : anchor.right() + 1,
                 anchor.center().y() - size.height() / 2);
    // Kept on the anchor's screen: flipped to the other side when the trailing one has no room.
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        if (place.x() + size.width() > area.right() + 1) place.setX(anchor.left() - size.width());
        if (place.x() < area.left()) place.setX(anchor.right() + 1);
        place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    move(place);
    show();
    raise();
}

} // namespace Korvane
