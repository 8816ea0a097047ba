// A text editor on the text background inside a thin separator-coloured line with rounded corners.

#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace Korvane {

// Takes `editor` in, drops its own frame and background, and draws both itself: the text background
// in a rounded rectangle (radius 6) outlined in the separator colour, the text `inset` from the edge.
class RoundedEditorFrame final : public QWidget {
public:
    static constexpr qreal radius = 6;

    RoundedEditorFrame(QPlainTextEdit* editor, int inset, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Korvane
