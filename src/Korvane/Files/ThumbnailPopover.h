// The larger picture of an image's thumbnail shown while the pointer rests on it in the file table.

#pragma once

#include <QFrame>

class QLabel;
class QPixmap;

namespace Korvane {

// The larger picture of an image's thumbnail while the pointer rests on it in the file table: its
// own window beside the thumbnail (on the trailing side), at most 400 by 400, 8 points of margin.
// It never takes the focus or the pointer, so the table keeps both.
class ThumbnailPopover : public QFrame {
    Q_OBJECT

public:
    static constexpr int maxSide = 400;
    static constexpr int padding = 8;

    explicit ThumbnailPopover(QWidget* parent);

    // Shows the picture beside `anchor` (global coordinates), on the screen the anchor is on.
    void showBeside(const QPixmap& picture, const QRect& anchor, Qt::LayoutDirection direction);

private:
    QLabel* picture_;
};

} // namespace Korvane
