// The edition's logo, drawn to any height.

#pragma once

#include "Korvane/Edition/NativeBrand.h"

#include <QWidget>

namespace Korvane {

// The edition's logo: a rounded mark with the product's initial beside the product name, drawn to
// any height (no image file to scale or go missing).
class BrandLogo : public QWidget {
    Q_OBJECT

public:
    BrandLogo(NativeBrand brand, int height, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont nameFont() const;

    NativeBrand brand_;
    int height_;
};

} // namespace Korvane
