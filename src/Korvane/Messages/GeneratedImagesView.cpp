// How an answer's generated image tiles are laid out, loaded, previewed and saved.

#include "Korvane/Messages/GeneratedImagesView.h"

#include "Korvane/Messages/FileCopySaving.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace Korvane {

namespace {

// Shows pictures as tiles in a grid, each tile fetching its own through the loader given to the
// view. Setting the references creates, keeps or deletes tiles, and a new tile asks for its
// picture in its constructor. When the answer arrives, the tile stores a picture or a failure and
// requests a new layout from the view, because its height depends on that state. Painting, clicks,
// the menu and accessibility read the same state.
QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

// Steps of the busy mark's turn; one every 80 ms.
constexpr int spinnerSteps = 12;

// A tile is loaded once `m_image` holds a picture, failed when `m_failed` is set without one, and
// loading otherwise. It must have a parent, which the loader's answer uses without a check.
class GeneratedImageTile : public QWidget {
public:
    GeneratedImageTile(const QString& reference, const GeneratedImageLoader& loader,
                       std::function<void(const QString&)> preview, QWidget* parent)
        : QWidget(parent), m_reference(reference), m_preview(std::move(preview))
    {
        // The timer is created before the loader is called because the answer stops it, even if
        // that answer comes during the call. It is started only when the tile is shown.
        m_spinner = new QTimer(this);
        m_spinner->setObjectName(QStringLiteral("busyMark"));
        m_spinner->setInterval(80);
        connect(m_spinner, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % spinnerSteps;
            update();
        });
        // The answer may come after the tile has been deleted; the guarded pointer then reads as
        // null and the answer is dropped.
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
            // No path and a file that does not decode both count as failure. In the second case
            // the path is still kept, so a non-empty `m_file` alone does not mean there is a
            // picture.
            self->m_failed = image.isNull();
            if (path) self->m_file = *path;
            if (!image.isNull()) {
                self->m_image = image;
                self->setToolTip(translated("MESSAGE.CLICK_TO_VIEW_IMAGE"));
            }
            self->m_spinner->stop();
            // The new height matters twice: this call tells the layout around the view that its
            // size hint changed, and the posted request makes the view place its own tiles again.
            self->parentWidget()->updateGeometry();
            QCoreApplication::postEvent(self->parentWidget(), new QEvent(QEvent::LayoutRequest));
            self->update();
        });
    }

    const QString& reference() const { return m_reference; }
    bool loaded() const { return !m_image.isNull(); }
    bool failed() const { return !loaded() && m_failed; }

    // A picture keeps its proportions: 1024 × 512 at width 360 gives 180. Integer limits of at
    // least 1 keep very flat pictures visible. While loading, a fixed height holds the place.
    int heightFor(int width) const
    {
        if (!m_image.isNull())
            return std::max(1, int(double(width) * m_image.height() / std::max(1, m_image.width())));
        if (m_failed) {
            // The failure's text wraps beside its symbol.
            const int textWidth = std::max(1, width - fontMetrics().height() - 6);
            // The width left of the symbol and its gap of 6 must match what paintEvent leaves for
            // the text, and the 8 added below covers its margins of 4 above and 4 below. Otherwise
            // the text would wrap differently and be cut off.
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
            // The picture is stretched to the whole tile, which keeps its proportions because the
            // tile's height came from heightFor.
            painter.drawImage(QRectF(rect()), m_image);
            return;
        }
        if (m_failed) {
            // The failure's symbol, then its text, in the secondary colour.
            const QColor secondary = Appearance::secondaryInk(palette());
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
        // The busy mark in the middle, turning while the image is fetched.
        QPen ring(palette().color(QPalette::WindowText), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Each phase
        // takes off 480, which is 30 degrees, so the mark turns clockwise from the top and
        // completes a turn in 12 steps, or 960 ms.
        const int start = 90 * 16 - m_phase * (360 * 16 / spinnerSteps);
        painter.drawArc(QRectF(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18), start, 270 * 16);
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // A tile whose answer came while it was hidden has nothing left to wait for, so its mark
        // stays still.
        if (!loaded() && !m_failed) m_spinner->start();
    }

    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        // No timer runs for a hidden tile; showing it again resumes from the same phase if it is
        // still loading.
        m_spinner->stop();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a loaded picture opens: a failed tile's file is no image to show.
        if (event->button() == Qt::LeftButton && !m_image.isNull() && !m_file.isEmpty())
            m_preview(m_file);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // All three actions need a picture, and having one implies that `m_file` is set.
        if (m_image.isNull())
            return;
        QMenu menu(this);
        menu.addAction(translated("MESSAGE.CLICK_TO_VIEW_IMAGE"), this, [this] { m_preview(m_file); });
        menu.addAction(translated("DOCUMENT_PREVIEW.DOWNLOAD"), this, [this] { saveFileCopy(m_file, this); });
        menu.addAction(translated("MESSAGE.COPY"), this, [this] { QApplication::clipboard()->setImage(m_image); });
        menu.exec(event->globalPos());
    }

private:
    QString m_reference;
    std::function<void(const QString&)> m_preview;
    QString m_file;
    QImage m_image;
    bool m_failed = false;
    QTimer* m_spinner = nullptr;
    int m_phase = 0;
};

// A loaded tile is an image named as one; a failed one reads as its failure's text; a loading one
// is a busy indicator.
class TileAccessible : public QAccessibleWidget {
public:
    explicit TileAccessible(GeneratedImageTile* tile) : QAccessibleWidget(tile) {}

    QAccessible::Role role() const override
    {
        if (tile()->loaded()) return QAccessible::Graphic;
        return tile()->failed() ? QAccessible::StaticText : QAccessible::ProgressBar;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            if (tile()->loaded()) return translated("PENDING_MESSAGE.IMAGE");
            if (tile()->failed()) return translated("MESSAGE.IMAGE_GENERATION_ERROR");
            // While loading, the name is left empty and the role alone tells the state.
            return {};
        }
        return QAccessibleWidget::text(kind);
    }

private:
    GeneratedImageTile* tile() const { return static_cast<GeneratedImageTile*>(widget()); }
};

// Qt offers every object to its factories. The tile class has no meta-object of its own, so its
// class name cannot identify it and a dynamic cast does; null leaves other objects to the
// remaining factories.
QAccessibleInterface* tileFactory(const QString&, QObject* object)
{
    if (auto* tile = dynamic_cast<GeneratedImageTile*>(object)) return new TileAccessible(tile);
    return nullptr;
}

constexpr int gap = 10;

} // namespace

GeneratedImagesView::GeneratedImagesView(const std::vector<std::string>& references, GeneratedImageLoader loader,
                                         QWidget* parent)
    : QWidget(parent), m_loader(std::move(loader))
{
    // The static makes the installation happen once per process, however many views are created.
    static const bool accessible = (QAccessible::installFactory(tileFactory), true);
    (void)accessible;
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setReferences(references);
}

void GeneratedImagesView::setReferences(const std::vector<std::string>& references)
{
    // The comparison includes order, so a mere reordering goes on and moves the tiles. An
    // identical list changes nothing and does not retry failed pictures.
    if (references == m_references) return;
    m_references = references;
    // Kept tiles hold on to the function they were built with. It looks up `m_previewer` on each
    // call, so they still follow a previewer set later.
    auto preview = [this](const QString& path) {
        if (m_previewer) {
            m_previewer(path);
            return;
        }
        auto* dialog = new FilePreviewDialog(path, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    };
    // A reference is its tile's identity: a tile whose reference stays keeps what it shows.
    QList<QWidget*> earlier = m_tiles;
    m_tiles.clear();
    for (const std::string& reference : references) {
        const QString value = QString::fromStdString(reference);
        const auto kept = std::ranges::find_if(earlier, [&](QWidget* tile) {
            return static_cast<GeneratedImageTile*>(tile)->reference() == value;
        });
        if (kept != earlier.end()) {
            m_tiles.append(*kept);
            // Each earlier tile can be claimed once, so a reference listed twice gets two tiles.
            // What remains in the list afterwards is no longer referenced and is deleted.
            earlier.erase(kept);
            continue;
        }
        auto* tile = new GeneratedImageTile(value, m_loader, preview, this);
        // Qt does not show a child added to a parent that is already visible, and without this
        // call the tile's mark would not start either.
        if (isVisible()) tile->show();
        m_tiles.append(tile);
    }
    qDeleteAll(earlier);
    updateGeometry();
    layoutTiles(width());
}

// Counts how many columns of at least 220 fit with gaps between them. The extra gap in the sum
// stands for the one the last column lacks: width 450 gives 460 / 230 = 2 columns, 449 gives 1.
int GeneratedImagesView::columnCount(int width)
{
    return std::max(1, (width + gap) / (220 + gap));
}

void GeneratedImagesView::layoutTiles(int width) const
{
    const int columns = columnCount(width);
    // The columns share what the gaps leave, up to 360 each: width 450 gives two of 220, while a
    // single column in 449 stops at 360.
    const int column = std::min(360, (width - gap * (columns - 1)) / columns);
    int y = 0;
    for (qsizetype start = 0; start < m_tiles.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min(m_tiles.size(), start + columns); ++i) {
            const int height = static_cast<GeneratedImageTile*>(m_tiles[i])->heightFor(column);
            // Columns stand from the leading edge.
            const int x = int(i - start) * (column + gap);
            m_tiles[i]->setGeometry(isRightToLeft() ? width - x - column : x, y, column, height);
            rowHeight = std::max(rowHeight, height);
        }
        y += rowHeight + gap;
    }
}

// Repeats the arithmetic of layoutTiles without moving anything, so the two must change together.
// The gap is added only between rows: five loading tiles in two columns make three rows, 3 × 200 +
// 2 × 10 = 620. Without tiles the height is 0.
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
    // Before the view has a width, 600 is assumed so that a height can be given.
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

bool GeneratedImagesView::event(QEvent* event)
{
    // This is where the request posted by a tile after loading arrives; the view's width is
    // unchanged then, so no resize would place the tiles anew.
    if (event->type() == QEvent::LayoutRequest) layoutTiles(width());
    return QWidget::event(event);
}

void GeneratedImagesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles(width());
}

} // namespace Korvane
