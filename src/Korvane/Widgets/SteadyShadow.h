// A drop shadow that blurs only when the shape of what it lies under changes.

#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>

namespace Korvane {

// A drop shadow that looks exactly as QGraphicsDropShadowEffect's, but blurs only when the shape of
// what it lies under changes. Qt's effect blurs again on every repaint of anything inside it, so a
// text cursor blinking in a shadowed box cost a blur of the whole box twice a second, the only
// work an idle window did. The shadow comes from the alpha channel alone, which a cursor, typed
// text or a hovered button leave as they are.
class SteadyShadow : public QGraphicsEffect {
public:
    SteadyShadow(QColor colour, qreal blurRadius, QPointF offset, QObject* parent = nullptr);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    QColor colour_;
    qreal radius_;
    QPointF offset_;
    // The source the shadow was made from (its alpha is what counts), and the shadow.
    QImage shape_;
    QImage shadow_;
};

} // namespace Korvane
