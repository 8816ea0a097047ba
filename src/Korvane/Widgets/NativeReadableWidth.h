// The rule that keeps a list's or form's scrolling content at a readable width.

#pragma once

#include <QObject>

class QAbstractScrollArea;
class QBoxLayout;
class QVBoxLayout;

namespace Korvane {

// Keeps the scrolling content of a list or a form at a readable width: on a wide window the content
// gets equal margins left and right, so its column is never wider than `maxWidth`, while the scroll
// area itself, and its scroll bar, keep the full width. Not for tables, whose headers use the same
// margins.
class NativeReadableWidth : public QObject {
public:
    // What every screen that keeps a readable width passes.
    static constexpr int readableWidth = 760;

    // From now on, and again whenever the area's width changes; owned by the area.
    static NativeReadableWidth& apply(QAbstractScrollArea& area, int maxWidth = readableWidth);
    // A column as wide as the content, centred in `screen`, for what stands above or below the
    // scrolling content (a title, a search field, a button); returns the column's own layout.
    static QVBoxLayout* column(QBoxLayout& screen, QWidget* parent, int maxWidth = readableWidth);
    // Each side's margin for an area `width` wide: (width - maxWidth) / 2, none when that is negative.
    static int margin(int width, int maxWidth);

    int maxWidth() const { return maxWidth_; }
    // The area's width as last measured; 0 before the first measurement.
    int width() const { return width_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NativeReadableWidth(QAbstractScrollArea& area, int maxWidth);
    void measure();

    QAbstractScrollArea& area_;
    int maxWidth_;
    int width_ = 0;
};

} // namespace Korvane
