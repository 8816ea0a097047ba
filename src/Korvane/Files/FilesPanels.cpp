#include "Korvane/Files/FilesPanels.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Korvane {

UnavailableView::UnavailableView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol_, 0, Qt::AlignCenter);
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title_->setFont(bold);
    layout->addWidget(title_);
    description_ = new QLabel(this);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setTextFormat(Qt::PlainText);
    description_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description_);
    layout->addStretch(1);
}

void UnavailableView::show(std::string_view symbol, const QString& title, const QString& description)
{
    showSymbol(symbol_, symbol, 48, QPalette::PlaceholderText);
    title_->setText(title);
    description_->setText(description);
    description_->setVisible(!description.isEmpty());
}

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
