// The sign-in screen's full-window background in the edition's colour.

#pragma once

#include "Korvane/Edition/NativeBrand.h"

#include <QColor>
#include <QWidget>

#include <string_view>

namespace Korvane {

// The full-window background of the sign-in screen: a vertical gradient from a tint of the
// edition's colour to the window colour, the tint faint in a dark scheme.
class BrandBackdrop : public QWidget {
    Q_OBJECT

public:
    // "#E3F2FD" and the like: "#" trimmed from both ends, the rest read as a base-16 number (a
    // leading sign allowed); anything else reads as 0 (black). Fully opaque.
    static QColor colorFromHex(std::string_view text);
    static std::string_view editionColor(NativeBrand brand);
    // The top colour of the gradient in a light or dark scheme.
    static QColor tint(NativeBrand brand, bool dark);
    // Whether a palette is a dark scheme: its window colour is darker than mid-grey.
    static bool isDark(const QPalette& palette);

    explicit BrandBackdrop(NativeBrand brand, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    NativeBrand brand_;
};

} // namespace Korvane
