// The divider between the chat column and the inspector that sets the inspector's width.

#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace Korvane {

// The divider between the chat column and the inspector: dragging sets the inspector's width,
// a double-click returns it to the standard width, hovering or dragging highlights it.
// The widget is the 12-pixel hit area; the line it draws is centred on its `lineX()`, the one
// pixel of layout its owner keeps for it, so the highlight covers the neighbours' edges.
class InspectorResizeHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int hitWidth = 12;
    static constexpr int lineX = 5;

    explicit InspectorResizeHandle(QWidget* parent = nullptr);

    // The inspector width the handle stands for (not the widget's own width).
    double inspectorWidth() const { return width_; }
    void setInspectorWidth(double width) { width_ = width; }
    double maximum() const { return maximum_; }
    void setMaximum(double maximum) { maximum_ = maximum; }
    bool active() const { return hovering_ || start_.has_value(); }
    // How far the look has gone from resting (0) to active (1); it eases between them.
    double highlight() const { return highlight_; }

    // The drag's steps, in global coordinates, as the mouse events deliver them.
    void dragChanged(double translation);
    void endDrag();
    // The double-click's reset: the width eases out to the standard width in 0.15 s.
    void resetWidth();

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
    void setHovering(bool hovering);
    void animateActive();

    double width_ = 520;
    double maximum_ = 520;
    std::optional<double> start_;
    double pressX_ = 0;
    bool hovering_ = false;
    double highlight_ = 0;
    QPointer<QVariantAnimation> reset_;
    QVariantAnimation* look_ = nullptr;
};

} // namespace Korvane
