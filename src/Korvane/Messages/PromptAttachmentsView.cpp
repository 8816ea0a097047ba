// How the attachment chips are painted, given thumbnails and opened.

#include "Korvane/Messages/PromptAttachmentsView.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/FileRules/FileKinds.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace Korvane {

namespace {

constexpr int thumbnailSide = 28;
constexpr int nameWidth = 160;

QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

// The picture scaled to fill a square of twice the thumbnail's side (sharp on dense screens),
// its middle kept.
QImage squareThumbnail(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const int side = thumbnailSide * 2;
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        const QSize scaled = size.scaled(side, side, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() != image.height() || image.width() > side) {
        image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    }
    return image;
}

} // namespace

AttachmentChip::AttachmentChip(PromptAttachment attachment, QWidget* parent)
    : QAbstractButton(parent), m_attachment(std::move(attachment))
{
    setText(QString::fromStdString(m_attachment.name));
    setCursor(Qt::PointingHandCursor);
    setToolTip(translated(m_attachment.isImage ? "MESSAGE.CLICK_TO_VIEW_IMAGE" : "MESSAGE.CLICK_TO_VIEW_FILE"));
    setAccessibleName(text());
    setAccessibleDescription(toolTip());
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    setFont(small);
}

void AttachmentChip::setThumbnail(const QImage& image)
{
    m_thumbnail = image;
    update();
}

void AttachmentChip::setLoading(bool loading)
{
    m_loading = loading;
    update();
}

QSize AttachmentChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int name = std::min(metrics.horizontalAdvance(text()), nameWidth);
    const bool picture = m_attachment.isImage && m_attachment.storagePath;
    const int icon = picture ? thumbnailSide : metrics.height() + 2;
    return {8 + icon + 6 + name + 2 + 8, std::max(icon, metrics.height()) + 8};
}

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
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(isDown() ? 0.16 : underMouse() ? 0.12 : 0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);

    const QFontMetrics metrics(font());
    const bool picture = m_attachment.isImage && m_attachment.storagePath;
    const int iconSide = picture ? thumbnailSide : metrics.height() + 2;
    // The icon on the leading side: the right one in a right-to-left layout.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const QRect icon(mirrored ? width() - 8 - iconSide : 8, (height() - iconSide) / 2, iconSide, iconSide);
    if (m_loading) {
        // A small ring with a gap, the busy mark of the chip being fetched.
        QPen pen(palette().color(QPalette::Highlight), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRect ring = icon.adjusted(iconSide / 4, iconSide / 4, -iconSide / 4, -iconSide / 4);
        painter.drawArc(ring, 90 * 16, 270 * 16);
    } else if (!m_thumbnail.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(icon), 4, 4);
        painter.setClipPath(clip);
        painter.drawImage(icon, m_thumbnail);
        painter.setClipping(false);
    } else {
        const QIcon symbol = symbolIcon(picture ? std::string_view("photo") : fileKindSymbol(m_attachment.name), style());
        symbol.paint(&painter, icon, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const int labelWidth = width() - iconSide - 8 - 7 - 8;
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
    flow->addStretch(1);
    for (const auto& attachment : m_attachments) {
        auto* chip = new AttachmentChip(attachment, this);
        chip->setEnabled(attachment.storagePath ||
                         (m_services.assistantFile && assistantDownloadAllowed(m_chatId, m_chat, attachment)));
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { open(chip->attachment()); });
        flow->addWidget(chip);
        if (attachment.isImage && attachment.storagePath) loadThumbnail(chip);
    }
}

std::vector<AttachmentChip*> PromptAttachmentsView::chips() const
{
    std::vector<AttachmentChip*> result;
    for (auto* chip : findChildren<AttachmentChip*>(Qt::FindDirectChildrenOnly)) result.push_back(chip);
    return result;
}

void PromptAttachmentsView::loadThumbnail(AttachmentChip* chip)
{
    if (!m_services.fetch) return;
    QPointer<AttachmentChip> guard(chip);
    QPointer<PromptAttachmentsView> view(this);
    const QString id = QString::fromStdString(chip->attachment().id);
    m_services.fetch(QString::fromStdString(*chip->attachment().storagePath), [guard, view, id](Fetched local) {
        // A failed download keeps the picture symbol; nothing is reported.
        if (!local || !guard) return;
        inBackground([guard, view, id, path = *local] {
            QImage image = squareThumbnail(path);
            onMainThread(guard, [view, id, image = std::move(image)](AttachmentChip& chip) {
                if (image.isNull()) return;
                chip.setThumbnail(image);
                if (view) Q_EMIT view->thumbnailShown(id);
            });
        });
    });
}

void PromptAttachmentsView::open(const PromptAttachment& attachment)
{
    const QString id = QString::fromStdString(attachment.id);
    m_loading = id;
    for (auto* chip : chips()) chip->setLoading(QString::fromStdString(chip->attachment().id) == id);
    QPointer<PromptAttachmentsView> view(this);
    const bool fallback = m_services.assistantFile && assistantDownloadAllowed(m_chatId, m_chat, attachment);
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

void PromptAttachmentsView::finishOpen(const Fetched& result)
{
    // One chip is fetched at a time as far as the row shows: any fetch's end clears the mark.
    m_loading.reset();
    for (auto* chip : chips()) chip->setLoading(false);
    if (!result) {
        if (m_services.notice) m_services.notice(result.error());
        return;
    }
    if (m_services.preview) return m_services.preview(*result);
    auto* dialog = new FilePreviewDialog(*result, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOpener([this](const QUrl& url) { Korvane::openAddress(url, this, L10n::shared()); });
    dialog->open();
}

} // namespace Korvane
