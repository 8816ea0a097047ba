// How the attachment chips are painted, given thumbnails and opened.

#include "Korvane/Messages/PromptAttachmentsView.h"

#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/FileRules/FileKinds.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/ContinuousRoundedRect.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace Korvane {

namespace {

// Shows a prompt's attachments as a row of clickable chips and opens the one pressed. Each chip
// places its own icon, ring or thumbnail by iconRect, so painting, resizing and mirroring agree on
// one spot. A press runs open, which marks the chip as busy and asks the fetch service or the
// assistant service for a local copy. Both routes end in finishOpen, which clears the marks and
// then shows the file or passes on the error. The answers may come late, so the callbacks hold the
// view through a QPointer.
constexpr int thumbnailSide = 28;
constexpr int nameWidth = 160;
constexpr qreal chipCornerRadius = 8;
constexpr qreal chipFillOpacity = 0.10 * 0.6;
// Steps of the busy ring's turn per second.
constexpr int spinSteps = 8;

QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

} // namespace

AttachmentChip::AttachmentChip(PromptAttachment attachment, CloudThumbnail::Fetch fetch, QWidget* parent)
    : QAbstractButton(parent), m_attachment(std::move(attachment))
{
    // Without a stored path there is nothing to fetch a picture from, so such an image gets the
    // symbol of its file kind instead.
    if (m_attachment.isImage && m_attachment.storagePath) {
        m_thumbnail = new CloudThumbnail(QString::fromStdString(*m_attachment.storagePath), thumbnailSide, std::move(fetch), this);
        // The chip takes the press wherever it lands.
        m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The text has to be set before the accessible name, which is read back from it; the size
    // hints and the painting use it too.
    setText(QString::fromStdString(m_attachment.name));
    setCursor(Qt::PointingHandCursor);
    setToolTip(translated(m_attachment.isImage ? "MESSAGE.CLICK_TO_VIEW_IMAGE" : "MESSAGE.CLICK_TO_VIEW_FILE"));
    setAccessibleName(text());
    setAccessibleDescription(toolTip());
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    setFont(small);
    // 1000 / 8 gives a tick each 125 ms, so the ring takes one second for a full turn.
    m_spin.setInterval(1000 / spinSteps);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_turn = (m_turn + 1) % spinSteps;
        update(iconRect());
    });
}

// Starting again sets the ring back to its first step; the timer runs only between
// setLoading(true) and setLoading(false), so idle chips cause no repaints.
void AttachmentChip::setLoading(bool loading)
{
    m_loading = loading;
    // The ring turns for as long as the fetch runs, so a slow one does not look stalled.
    if (loading) {
        m_turn = 0;
        m_spin.start();
    } else {
        m_spin.stop();
    }
    // The busy ring stands where the thumbnail is.
    if (m_thumbnail) m_thumbnail->setVisible(!loading);
    update();
}

// The square for the icon, centred in height and 8 from the leading edge. In a chip 200 wide with
// a 28 thumbnail, x is 8, or 200 - 8 - 28 = 164 when mirrored.
QRect AttachmentChip::iconRect() const
{
    const bool picture = m_attachment.isImage && m_attachment.storagePath;
    const int iconSide = picture ? thumbnailSide : QFontMetrics(font()).height() + 2;
    // The icon on the leading side: the right one in a right-to-left layout.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    return {mirrored ? width() - 8 - iconSide : 8, (height() - iconSide) / 2, iconSide, iconSide};
}

// The thumbnail is a child widget outside any layout, so it has to be moved by hand whenever the
// size changes its centre or the mirrored edge.
void AttachmentChip::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (m_thumbnail) m_thumbnail->move(iconRect().topLeft());
}

// A change of direction swaps the icon's side without necessarily changing the size, so
// resizeEvent alone would leave the thumbnail on the old side.
void AttachmentChip::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (m_thumbnail && event->type() == QEvent::LayoutDirectionChange) m_thumbnail->move(iconRect().topLeft());
}

// Margin, icon, gap, name, 2 spare and margin: a stored picture with a name of 160 or more asks
// for 8 + 28 + 6 + 160 + 2 + 8 = 212. These figures go together with the label's place in
// paintEvent.
QSize AttachmentChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int name = std::min(metrics.horizontalAdvance(text()), nameWidth);
    const bool picture = m_attachment.isImage && m_attachment.storagePath;
    const int icon = picture ? thumbnailSide : metrics.height() + 2;
    return {8 + icon + 6 + name + 2 + 8, std::max(icon, metrics.height()) + 8};
}

// Lets the layout squeeze the name to about 24, so the width can fall to 8 + 28 + 6 + 24 + 8 = 74,
// while a chip with a shorter name keeps its full width as the minimum.
QSize AttachmentChip::minimumSizeHint() const
{
    const QSize full = sizeHint();
    return {std::min(full.width(), 8 + thumbnailSide + 6 + 24 + 8), full.height()};
}

void AttachmentChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The quaternary shade of the text colour (10 %) at 60 %, the same under the pointer and pressed.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(chipFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(continuousRoundedRect(QRectF(rect()), chipCornerRadius));

    const QFontMetrics metrics(font());
    const QRect icon = iconRect();
    const int iconSide = icon.width();
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    if (m_loading) {
        // A small ring with a gap, the busy mark of the chip being fetched.
        QPen pen(palette().color(QPalette::Highlight), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRect ring = icon.adjusted(iconSide / 4, iconSide / 4, -iconSide / 4, -iconSide / 4);
        // drawArc counts in sixteenths of a degree and anticlockwise. The arc starts at twelve
        // o'clock and each step takes off 45 degrees, which turns it clockwise; a span of 270
        // leaves a quarter open.
        painter.drawArc(ring, (90 - m_turn * 360 / spinSteps) * 16, 270 * 16);
    } else if (!m_thumbnail) {
        // A chip with a thumbnail paints no symbol here, since the child widget draws itself over
        // the same square.
        const QIcon symbol = symbolIcon(fileKindSymbol(m_attachment.name), style());
        symbol.paint(&painter, icon, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const int labelWidth = width() - iconSide - 8 - 7 - 8;
    // QRect::right() is x + width - 1, so adding 7 leaves 6 free after the icon. At a width of 212
    // with a 28 icon the label starts at 42 and is 161 wide, enough for a name of 160.
    const QRect label(mirrored ? 8 : icon.right() + 7, 0, labelWidth, height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeading, metrics.elidedText(text(), Qt::ElideMiddle, label.width()));
}

PromptAttachmentsView::PromptAttachmentsView(std::vector<PromptAttachment> attachments, std::string chatId,
                                             DesktopCore::AnyValue::Map chat, Services services, QWidget* parent)
    : QWidget(parent), m_attachments(std::move(attachments)), m_chatId(std::move(chatId)), m_chat(std::move(chat)),
      m_services(std::move(services))
{
    // One row on the prompt's side; with little room the chips give up name before icon.
    auto* flow = new QHBoxLayout(this);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(6);
    // The stretch comes before the chips and takes the spare width, which pushes them to the
    // trailing end of the row.
    flow->addStretch(1);
    for (const auto& attachment : m_attachments) {
        auto* chip = new AttachmentChip(attachment, m_services.fetch, this);
        // A chip can be pressed only when there is a way to get its file: a stored path, or an
        // assistant service together with a chat and file name that allow it.
        chip->setEnabled(attachment.storagePath ||
                         (m_services.assistantFile && assistantDownloadAllowed(m_chatId, m_chat, attachment)));
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { open(chip->attachment()); });
        flow->addWidget(chip);
        if (auto* thumbnail = chip->thumbnail())
            connect(thumbnail, &CloudThumbnail::imageChanged, this, [this, thumbnail, id = QString::fromStdString(attachment.id)] {
                // The signal is held back while the image is null, so listeners hear of a
                // thumbnail only once there is a picture.
                if (!thumbnail->image().isNull()) Q_EMIT thumbnailShown(id);
            });
    }
}

// Looks the chips up among the direct children instead of keeping a second list that would have to
// match them.
std::vector<AttachmentChip*> PromptAttachmentsView::chips() const
{
    std::vector<AttachmentChip*> result;
    for (auto* chip : findChildren<AttachmentChip*>(Qt::FindDirectChildrenOnly)) result.push_back(chip);
    return result;
}

// Marks the chips by id, so two attachments with the same id would both show the ring. A stored
// path is tried first, the assistant second, and each path through here has to reach finishOpen,
// or the ring would keep turning.
void PromptAttachmentsView::open(const PromptAttachment& attachment)
{
    const QString id = QString::fromStdString(attachment.id);
    m_loading = id;
    for (auto* chip : chips()) chip->setLoading(QString::fromStdString(chip->attachment().id) == id);
    QPointer<PromptAttachmentsView> view(this);
    const bool fallback = m_services.assistantFile && assistantDownloadAllowed(m_chatId, m_chat, attachment);
    // Uses the view without checking it, so it may be called only where the view is known to be
    // alive: directly from open, or after the check in the fetch callback. Its own callback checks
    // again.
    const auto fromAssistant = [view, attachment] {
        view->m_services.assistantFile(attachment, [view](Fetched result) {
            if (view) view->finishOpen(result);
        });
    };
    if (!attachment.storagePath || !m_services.fetch) {
        if (fallback) return fromAssistant();
        return finishOpen(std::unexpected(QString::fromStdString(localizedDescription(FileFailure::unavailable))));
    }
    m_services.fetch(QString::fromStdString(*attachment.storagePath), [view, fallback, fromAssistant](Fetched result) {
        if (!view) return;
        // A stored copy that cannot be had is asked of the backend once, when it may hand it out.
        if (!result && fallback) return fromAssistant();
        view->finishOpen(result);
    });
}

// The marks are cleared before the result is looked at, so a failure also leaves the row ready for
// the next press.
void PromptAttachmentsView::finishOpen(const Fetched& result)
{
    // One chip is fetched at a time as far as the row shows: any fetch's end clears the mark.
    m_loading.reset();
    for (auto* chip : chips()) chip->setLoading(false);
    if (!result) {
        if (m_services.notice) m_services.notice(result.error());
        return;
    }
    // A preview service replaces the built-in dialog entirely.
    if (m_services.preview) return m_services.preview(*result);
    auto* dialog = new FilePreviewDialog(*result, this);
    // open() returns at once, so the dialog has to delete itself on closing; as a child of the
    // view it also goes when the view does.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOpener([this](const QUrl& url) { Korvane::openAddress(url, this, L10n::shared()); });
    dialog->open();
}

} // namespace Korvane
