// How an editor's rounded, separator-coloured frame is laid out and drawn.

#include "Korvane/Widgets/RoundedEditorFrame.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace Korvane {

RoundedEditorFrame::RoundedEditorFrame(QPlainTextEdit* editor, int inset, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    editor->setParent(this);
    editor->setFrameShape(QFrame::NoFrame);
    // The frame draws the background; the editor's own stays clear.
    QPalette clear = editor->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(clear);
    editor->viewport()->setAutoFillBackground(false);
    layout->addWidget(editor);
}

void RoundedEditorFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().brush(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace Korvane
