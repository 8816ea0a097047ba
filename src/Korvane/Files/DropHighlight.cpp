// How the drop highlight covers its parent and draws its dashed frame around the invitation.

#include "Korvane/Files/DropHighlight.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace Korvane {

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("filesDropHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->addStretch(1);
    auto* symbol = new QLabel(this);
    showSymbol(symbol, "arrow.down.doc", 28, QPalette::Highlight);
    layout->addWidget(symbol);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("filesDropHighlightText"));
    QFont large = label_->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    label_->setFont(large);
    layout->addWidget(label_);
    layout->addStretch(1);
    hide();
    parent->installEventFilter(this);
}

bool DropHighlight::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DropHighlight::setText(const QString& text)
{
    label_->setText(text);
}

void DropHighlight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    // Drawn inside its 8-point margin, the line within the frame.
    const QRectF frame = QRectF(rect()).adjusted(8 + 1.5, 8 + 1.5, -8 - 1.5, -8 - 1.5);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    QColor fill = accent;
    fill.setAlphaF(0.06);
    painter.fillPath(path, fill);
    QPen pen(accent, 3);
    // Qt counts a dash pattern in line widths: 8 on, 5 off.
    pen.setDashPattern({8.0 / 3, 5.0 / 3});
    painter.setPen(pen);
    painter.drawPath(path);
}

} // namespace Korvane
