#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace Korvane {

// The divider between the chat column and the inspector: dragging sets the inspector's width,
// a double-click returns it to the standard width, hovering or dragging highlights it.
class InspectorResizeHandle : public QWidget {
    Q_OBJECT

public:
    explicit InspectorResizeHandle(QWidget* parent = nullptr);

    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    double maximum() const { return maximum_; }
    void setMaximum(double maximum) { maximum_ = maximum; }
    bool active() const { return hovering_ || start_.has_value(); }

    // The drag's steps, in global coordinates, as the mouse events deliver them.
    void dragTo(double translation);
    void endDrag();
    void resetWidth();
    // The double-click's reset: the width eases out to the standard width in 0.15 s.
    void animateReset();

Q_SIGNALS:
    void widthChanged(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void write(double width);

    double width_ = 520;
    double maximum_ = 520;
    std::optional<double> start_;
    double pressX_ = 0;
    bool hovering_ = false;
    QPointer<QVariantAnimation> reset_;
};

} // namespace Korvane
