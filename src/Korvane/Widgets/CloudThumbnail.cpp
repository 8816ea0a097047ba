// How a stored image is loaded into its small square thumbnail and drawn there.

#include "Korvane/Widgets/CloudThumbnail.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace Korvane {

namespace {

// Fetches a stored image once the widget is shown, decodes it off the main thread and paints it
// cropped to a rounded square, or a symbol while there is none. Each load takes a new number from
// m_load, and a result is kept only if its number is still the current one.
constexpr qreal cornerRadius = 4;

} // namespace

CloudThumbnail::CloudThumbnail(QString storagePath, int size, Fetch fetch, QWidget* parent)
    : QWidget(parent), m_storagePath(std::move(storagePath)), m_size(size), m_fetch(std::move(fetch))
{
    setFixedSize(size, size);
}

void CloudThumbnail::setStoragePath(QString storagePath)
{
    if (storagePath == m_storagePath) return;
    m_storagePath = std::move(storagePath);
    m_loaded = false;
    // Outdates a running load even while the widget is hidden, when no new load starts until
    // showEvent.
    ++m_load;
    if (isVisible()) load();
}

void CloudThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded) load();
}

void CloudThumbnail::load()
{
    // Set at the start, not on success: showing the widget again neither doubles a running fetch
    // nor repeats a failed one.
    m_loaded = true;
    if (!m_fetch || m_storagePath.isEmpty()) return;
    const int load = ++m_load;
    QPointer<CloudThumbnail> guard(this);
    m_fetch(m_storagePath, [guard, load](std::expected<QString, QString> local) {
        if (!local || !guard || guard->m_load != load) return;
        inBackground([guard, load, path = *local] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            QImage image = reader.read();
            onMainThread(guard, [load, image = std::move(image)](CloudThumbnail& thumbnail) mutable {
                // Checked a second time, as the path may have changed during decoding.
                if (thumbnail.m_load != load) return;
                thumbnail.m_image = std::move(image);
                thumbnail.update();
                Q_EMIT thumbnail.imageChanged();
            });
        });
    });
}

void CloudThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    QPainterPath clip;
    clip.addRoundedRect(square, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    if (!m_image.isNull()) {
        // Scaled to fill: the shorter side spans the square and the longer one is cut off evenly.
        const QSizeF filled = QSizeF(m_image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        // A 400 by 200 image in a 40 square becomes 80 by 40 and starts 20 left of the square; the
        // clip cuts both sides.
        const QRectF target(square.center().x() - filled.width() / 2, square.center().y() - filled.height() / 2, filled.width(),
                            filled.height());
        painter.drawImage(target, m_image);
        return;
    }
    // A size of 40 gives a symbol of 30; a size of 1 would round down to 0, hence the minimum.
    const int side = std::max(1, m_size * 3 / 4);
    const QPixmap symbol = symbolPixmap("photo", side, palette().color(QPalette::PlaceholderText), devicePixelRatioF());
    painter.drawPixmap(QPointF(square.center().x() - side / 2.0, square.center().y() - side / 2.0), symbol);
}

} // namespace Korvane
