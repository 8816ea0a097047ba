// How pictures, PDF documents, text and any other file are shown in the file preview.

#include "Korvane/Inspector/QuickLookPreview.h"

#include "Korvane/Inspector/FilePreviewPane.h"
#include "Korvane/Localisation/L10n.h"
#include "PDFViews/PDFViews.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// The symbol of the file's type, large in the middle: what a quick preview shows of a file it cannot draw.
QWidget* typeSymbol(const QString& filePath, QWidget* parent)
{
    auto* symbol = new QLabel(parent);
    symbol->setObjectName(QStringLiteral("fileTypeSymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(QFileIconProvider().icon(QFileInfo(filePath)).pixmap(128, 128));
    return symbol;
}

} // namespace

QuickLookPreview::QuickLookPreview(const std::string& path, L10n& l10n, QWidget* parent) : QWidget(parent)
{
    using Kind = FilePreviewPane::Kind;
    const QString filePath = QString::fromStdString(path);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    switch (FilePreviewPane::kindOf(path)) {
    case Kind::image: {
        QImageReader reader(filePath);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            layout->addWidget(typeSymbol(filePath, this));
            break;
        }
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(QPixmap::fromImage(image.width() > 1600 ? image.scaledToWidth(1600, Qt::SmoothTransformation)
                                                                 : image));
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(label);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        break;
    }
    case Kind::pdf: {
        // Without the PDF module there is no view to show the pages in: say so.
        const auto* viewer = PDFViews::viewerOrNone("Inspector");
        if (!viewer) {
            auto* none = new QLabel(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.NO_PREVIEW")), this);
            none->setAlignment(Qt::AlignCenter);
            layout->addWidget(none);
            break;
        }
        // A file that does not load leaves the view empty, as a document without pages.
        auto* view = viewer->view(this);
        viewer->load(view, filePath);
        layout->addWidget(view);
        break;
    }
    case Kind::text: {
        QFile file(filePath);
        QString text;
        if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.read(textLimit));
        auto* view = new QPlainTextEdit(text, this);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        layout->addWidget(view);
        break;
    }
    case Kind::office:
    case Kind::table:
    case Kind::other:
        layout->addWidget(typeSymbol(filePath, this));
        break;
    }
}

} // namespace Korvane
