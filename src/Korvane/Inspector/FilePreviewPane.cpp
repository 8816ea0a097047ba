#include "Korvane/Inspector/FilePreviewPane.h"

#include "Korvane/Localisation/L10n.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

bool looksLikeText(const QByteArray& head)
{
    if (head.contains('\0')) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(head);
    // A cut multi-byte character at the end is no reason to refuse the file.
    return !decoder.hasError() || head.size() >= 4096;
}

} // namespace

FilePreviewPane::Kind FilePreviewPane::kindOf(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    const QString suffix = info.suffix().toLower();
    if (suffix == u"pdf") return Kind::pdf;
    if (!QImageReader::imageFormat(info.filePath()).isEmpty()) return Kind::image;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return Kind::other;
    return looksLikeText(file.read(4096)) ? Kind::text : Kind::other;
}

FilePreviewPane::FilePreviewPane(const std::string& path, std::function<void()> onBack, L10n& l10n, QWidget* parent)
    : QWidget(parent), kind_(kindOf(path))
{
    const QString filePath = QString::fromStdString(path);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 6, 8, 6);
    auto* back = new QToolButton(this);
    back->setText(QStringLiteral("‹ ") + QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.BACK")));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    bar->addWidget(back);
    auto* name = new QLabel(QFileInfo(filePath).fileName(), this);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(name, 1);
    layout->addLayout(bar);

    switch (kind_) {
    case Kind::image: {
        QImageReader reader(filePath);
        reader.setAutoTransform(true);
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        const QImage image = reader.read();
        if (image.isNull())
            label->setText(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.NO_PREVIEW")));
        else
            label->setPixmap(QPixmap::fromImage(image.width() > 1600 ? image.scaledToWidth(1600, Qt::SmoothTransformation)
                                                                     : image));
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(label);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll, 1);
        break;
    }
    case Kind::pdf: {
        auto* document = new QPdfDocument(this);
        document->load(filePath);
        auto* view = new QPdfView(this);
        view->setDocument(document);
        view->setPageMode(QPdfView::PageMode::MultiPage);
        view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        layout->addWidget(view, 1);
        break;
    }
    case Kind::text: {
        QFile file(filePath);
        QString text;
        if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.read(textLimit));
        auto* view = new QPlainTextEdit(text, this);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        layout->addWidget(view, 1);
        break;
    }
    case Kind::other: {
        auto* none = new QLabel(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.NO_PREVIEW")), this);
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none, 1);
        auto* open = new QPushButton(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.OPEN_DEFAULT_APP")), this);
        connect(open, &QPushButton::clicked, this, [filePath] { QDesktopServices::openUrl(QUrl::fromLocalFile(filePath)); });
        layout->addWidget(open, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        break;
    }
    }
}

} // namespace Korvane
