// The row of attachment chips under a prompt.

#pragma once

#include "Korvane/Messages/PromptAttachments.h"
#include "Korvane/Widgets/CloudThumbnail.h"

#include <QAbstractButton>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>

namespace Korvane {

// One attachment's chip: a 28-point thumbnail for a stored picture or the icon of the file's
// kind, and the name, cut in the middle past 160 points, on a faint tint with continuous corners.
class AttachmentChip : public QAbstractButton {
    Q_OBJECT
public:
    // A stored picture's thumbnail comes through `fetch`.
    AttachmentChip(PromptAttachment attachment, CloudThumbnail::Fetch fetch, QWidget* parent = nullptr);

    const PromptAttachment& attachment() const { return m_attachment; }
    CloudThumbnail* thumbnail() const { return m_thumbnail; }
    bool hasThumbnail() const { return m_thumbnail && !m_thumbnail->image().isNull(); }
    void setLoading(bool loading);
    bool loading() const { return m_loading; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect iconRect() const;

    PromptAttachment m_attachment;
    CloudThumbnail* m_thumbnail = nullptr;
    bool m_loading = false;
    QTimer m_spin;
    int m_turn = 0;
};

// The row of chips under a prompt. Pictures get thumbnails, decoded off the main thread; pressing
// a chip fetches the file and previews it inside the application.
class PromptAttachmentsView : public QWidget {
    Q_OBJECT
public:
    using Fetched = std::expected<QString, QString>;
    struct Services {
        // A local copy of a storage path (the shared cache of cloud files).
        std::function<void(const QString& storagePath, std::function<void(Fetched)> done)> fetch;
        // A local copy of a file the chat's assistant, voice chat or workflow holds; none: not offered.
        std::function<void(const PromptAttachment& attachment, std::function<void(Fetched)> done)> assistantFile;
        // Shows a fetched file; the preview dialog by default.
        std::function<void(const QString& path)> preview;
        std::function<void(const QString& text)> notice;
    };

    PromptAttachmentsView(std::vector<PromptAttachment> attachments, std::string chatId, DesktopCore::AnyValue::Map chat,
                          Services services, QWidget* parent = nullptr);

    const std::vector<PromptAttachment>& attachments() const { return m_attachments; }
    std::vector<AttachmentChip*> chips() const;
    void open(const PromptAttachment& attachment);

Q_SIGNALS:
    // A chip's thumbnail has been drawn.
    void thumbnailShown(const QString& id);

private:
    void finishOpen(const Fetched& result);

    std::vector<PromptAttachment> m_attachments;
    std::string m_chatId;
    DesktopCore::AnyValue::Map m_chat;
    Services m_services;
    std::optional<QString> m_loading;
};

} // namespace Korvane
