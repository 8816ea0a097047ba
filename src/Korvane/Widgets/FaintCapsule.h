// The faint capsule a badge or chip stands on.

#pragma once

#include <QWidget>

namespace Korvane {

// A badge's or chip's ground: whatever it holds stands on a capsule of the faintest fill (the text
// colour at 8 %), so the capsule follows the light or dark scheme.
class FaintCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Korvane
