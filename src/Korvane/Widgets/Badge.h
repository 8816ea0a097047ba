// A short text in its colour on a capsule of the same colour, faintly filled.

#pragma once

#include <QColor>
#include <QLabel>

namespace Korvane {

// One line of text drawn in `color`, padded 6 across and 1 down, on a capsule of `color` at 12 %.
class Badge : public QLabel {
public:
    Badge(const QString& text, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace Korvane
