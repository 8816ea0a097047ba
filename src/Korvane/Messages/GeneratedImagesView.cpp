// How an answer's generated image tiles are laid out, loaded, previewed and saved.

#include "Korvane/Messages/GeneratedImagesView.h"

#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace Korvane {

namespace {

QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

class GeneratedImageTile : public QWidget {
public:
    GeneratedImageTile(const QString& reference, const GeneratedImageLoader& loader,
                       std::function<void(const QString&)> preview, QWidget* parent)
        : QWidget(parent), m_preview(std::move(preview))
    {
        setAccessibleName(translated("PENDING_MESSAGE.IMAGE"));
        QPointer<GeneratedImageTile> self(this);
        if (!loader) {
            m_failed = true;
            return;
        }
        loader(reference, [self](std::optional<QString> path) {
            if (!self)
                return;
            QImageReader reader(path.value_or(QString()));
            reader.setAutoTransform(true);
            const QImage image = path ? reader.read() : QImage();
            self->m_failed = image.isNull();
            if (path) self->m_file = *path;
            if (!image.isNull()) {
                self->m_image = image;
                self->setToolTip(translated("MESSAGE.CLICK_TO_VIEW_IMAGE"));
            }
            self->parentWidget()->updateGeometry();
            QCoreApplication::postEvent(self->parentWidget(), new QEvent(QEvent::LayoutRequest));
            self->update();
        });
    }

    int heightFor(int width) const
    {
        if (!m_image.isNull())
            return std::max(1, int(double(width) * m_image.height() / std::max(1, m_image.width())));
        if (m_failed) {
            // The failure's text wraps beside its symbol.
            const int textWidth = std::max(1, width - fontMetrics().height() - 6);
            const QRect text = fontMetrics().boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                                          translated("MESSAGE.IMAGE_GENERATION_ERROR"));
            return text.height() + 8;
        }
        return 200;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        if (!m_image.isNull()) {
            painter.setClipPath(shape);
            painter.drawImage(QRectF(rect()), m_image);
            return;
        }
        if (m_failed) {
            // The failure's symbol, then its text, in the secondary colour.
            QColor secondary = palette().color(QPalette::WindowText);
            secondary.setAlphaF(0.62);
            const int side = fontMetrics().height();
            const bool mirrored = layoutDirection() == Qt::RightToLeft;
            const QRect symbol(mirrored ? width() - side : 0, 4, side, side);
            painter.drawPixmap(symbol, symbolPixmap("photo.badge.exclamationmark", side, secondary, devicePixelRatioF()));
            painter.setPen(secondary);
            painter.drawText(rect().adjusted(mirrored ? 0 : side + 6, 4, mirrored ? -(side + 6) : 0, -4),
                             Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap,
                             translated("MESSAGE.IMAGE_GENERATION_ERROR"));
            return;
        }
        QColor fill = palette().color(QPalette::Mid);
        fill.setAlphaF(0.25);
        painter.fillPath(shape, fill);
        // The busy mark in the middle while the image is fetched.
        QPen ring(palette().color(QPalette::WindowText), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18), 90 * 16, 270 * 16);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a loaded picture opens: a failed tile's file is no image to show.
        if (event->button() == Qt::LeftButton && !m_image.isNull() && !m_file.isEmpty())
            m_preview(m_file);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (m_image.isNull())
            return;
        QMenu menu(this);
        menu.addAction(translated("MESSAGE.CLICK_TO_VIEW_IMAGE"), this, [this] { m_preview(m_file); });
        menu.addAction(translated("DOCUMENT_PREVIEW.DOWNLOAD"), this, [this] {
            const QString target = QFileDialog::getSaveFileName(this, QString(), saveDialogFolder() + u'/' + QFileInfo(m_file).fileName());
            if (!target.isEmpty() && !saveFileCopy(m_file, target))
                QApplication::beep();
        });
        menu.addAction(translated("MESSAGE.COPY"), this, [this] { QApplication::clipboard()->setImage(m_image); });
        menu.exec(event->globalPos());
    }

private:
    std::function<void(const QString&)> m_preview;
    QString m_file;
    QImage m_image;
    bool m_failed = false;
};

constexpr int gap = 10;

} // namespace

GeneratedImagesView::GeneratedImagesView(const std::vector<std::string>& references, GeneratedImageLoader loader,
                                         QWidget* parent)
    : QWidget(parent), m_references(references)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto preview = [this](const QString& path) {
        if (m_previewer) {
            m_previewer(path);
            return;
        }
        auto* dialog = new FilePreviewDialog(path, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    };
    for (const std::string& reference : references)
        m_tiles.append(new GeneratedImageTile(QString::fromStdString(reference), loader, preview, this));
}

int GeneratedImagesView::columnCount(int width)
{
    return std::max(1, (width + gap) / (220 + gap));
}

void GeneratedImagesView::layoutTiles(int width) const
{
    const int columns = columnCount(width);
    const int column = std::min(360, (width - gap * (columns - 1)) / columns);
    int y = 0;
    for (qsizetype start = 0; start < m_tiles.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min(m_tiles.size(), start + columns); ++i) {
            const int height = static_cast<GeneratedImageTile*>(m_tiles[i])->heightFor(column);
            m_tiles[i]->setGeometry(int(i - start) * (column + gap), y, column, height);
            rowHeight = std::max(rowHeight, height);
        }
        y += rowHeight + gap;
    }
}

int GeneratedImagesView::heightForWidth(int width) const
{
    const int columns = columnCount(width);
    const int column = std::min(360, (width - gap * (columns - 1)) / columns);
    int y = 0;
    for (qsizetype start = 0; start < m_tiles.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min(m_tiles.size(), start + columns); ++i)
            rowHeight = std::max(rowHeight, static_cast<GeneratedImageTile*>(m_tiles[i])->heightFor(column));
        y += rowHeight + (start + columns < m_tiles.size() ? gap : 0);
    }
    return y;
}

QSize GeneratedImagesView::sizeHint() const
{
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

bool GeneratedImagesView::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) layoutTiles(width());
    return QWidget::event(event);
}

void GeneratedImagesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles(width());
}

} // namespace Korvane
