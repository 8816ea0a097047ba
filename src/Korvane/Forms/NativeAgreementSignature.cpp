// How the signature pad records strokes and hands the signature on as a PNG.

#include "Korvane/Forms/NativeAgreementSignature.h"

#include "Korvane/Localisation/L10n.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

// The surface that collects mouse input and paints it. It keeps no stroke data of its own: points
// go to the owner's strokeChanged and strokeEnded, and painting reads the owner's lines_ back, so
// the owner stays the one source for both screen and PNG.
class NativeAgreementSignature::Pad : public QWidget {
public:
    explicit Pad(NativeAgreementSignature& owner) : QWidget(&owner), owner_(owner)
    {
        setFixedHeight(initialSize.height());
        setMinimumWidth(120);
        setCursor(Qt::CrossCursor);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawSignature(painter, size(), owner_.lines_);
        // The frame follows the appearance; the signature itself is always black on white.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-unit inset keeps the 1-wide pen inside the widget: at 300 by 160 the frame runs
        // from 0.5 to 299.5 across.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    void showEvent(QShowEvent*) override { owner_.measure(size()); }
    void mousePressEvent(QMouseEvent* event) override { owner_.strokeChanged(event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            owner_.strokeChanged(event->position());
    }
    void mouseReleaseEvent(QMouseEvent*) override { owner_.strokeEnded(); }

private:
    NativeAgreementSignature& owner_;
};

NativeAgreementSignature::NativeAgreementSignature(Binding binding, L10n& l10n, QWidget* parent)
    : QWidget(parent), binding_(std::move(binding))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pad_ = new Pad(*this);
    pad_->setAccessibleName(QString::fromStdString(l10n.text("NATIVE_AGREEMENT.SIGNATURE")));
    layout->addWidget(pad_);
    auto* clearButton = new QPushButton(QString::fromStdString(l10n.text("NATIVE_AGREEMENT.CLEAR_SIGNATURE")), this);
    connect(clearButton, &QPushButton::clicked, this, [this] { clear(); });
    layout->addWidget(clearButton, 0, Qt::AlignLeading);
}

void NativeAgreementSignature::measure(QSize size)
{
    // An empty size does not use up the single measurement; the first real one sticks, and later
    // shows leave the export size as it is.
    if (measured_ || size.width() <= 0 || size.height() <= 0)
        return;
    measured_ = true;
    size_ = size;
}

void NativeAgreementSignature::strokeChanged(QPointF location)
{
    // The first point after a release or a clear opens a new line, so separate strokes are not
    // joined.
    if (!drawing_) {
        lines_.emplace_back();
        drawing_ = true;
    }
    if (lines_.empty())
        lines_.emplace_back();
    lines_.back().push_back(location);
    pad_->update();
}

void NativeAgreementSignature::strokeEnded()
{
    drawing_ = false;
    // Looks at all strokes so far, not just the last: a single click after a real stroke still
    // exports, while clicks alone hand over nothing.
    const bool drawn = std::any_of(lines_.begin(), lines_.end(), [](const auto& line) { return line.size() >= 2; });
    if (!drawn) {
        binding_.set(std::nullopt);
        return;
    }
    // The new image's pixels are uninitialised; drawSignature fills the whole canvas white before
    // it draws. Stroke points are used unscaled.
    QImage image(size_, QImage::Format_RGB32);
    QPainter painter(&image);
    drawSignature(painter, size_, lines_);
    // Painting has to be finished before the writer reads the image.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image) || png.isEmpty()) {
        binding_.set(std::nullopt);
        return;
    }
    binding_.set(png);
}

void NativeAgreementSignature::clear()
{
    lines_.clear();
    // Reset together with the lines, so the next point starts a fresh one.
    drawing_ = false;
    pad_->update();
    binding_.set(std::nullopt);
}

// Shared by the pad's painting and the export, so both draw strokes alike.
void NativeAgreementSignature::drawSignature(QPainter& painter, QSize canvas, const std::vector<std::vector<QPointF>>& lines)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(QPoint(0, 0), canvas), Qt::white);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        QPainterPath path(line.front());
        for (std::size_t i = 1; i < line.size(); ++i)
            path.lineTo(line[i]);
        painter.drawPath(path);
    }
}

} // namespace Korvane
