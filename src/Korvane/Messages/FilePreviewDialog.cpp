// How the preview dialog reads and shows each kind of local file.

#include "Korvane/Messages/FilePreviewDialog.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/SoundPreview.h"
#include "Korvane/Widgets/AddressOpening.h"

#include "PDFViews/PDFViews.h"
#include "ToolsOffice/OfficePreview.h"

#include <QCoreApplication>

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Picks a kind from the file's suffix and builds one content widget for it above a footer with two
// buttons. The switch in the constructor must set `content` for every kind, because the code after
// it uses the pointer unchecked. Pictures, text and PDF documents are read while the dialog is
// being built; office documents become PDF data on a pool thread and come back through the event
// queue. A picture, PDF or office document that cannot be shown gives way to a notice, while the
// footer stays the same.
constexpr qint64 largestText = 4 * 1024 * 1024;
constexpr int buttonPadding = 14;

QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

// The object name set here also keeps the constructor from renaming the notice to "previewContent"
// when it is the whole content.
QLabel* unavailableNotice(const char* key, QWidget* parent)
{
    auto* notice = new QLabel(translated(key), parent);
    notice->setObjectName(QStringLiteral("previewUnavailable"));
    notice->setAlignment(Qt::AlignCenter);
    return notice;
}

} // namespace

// Goes by the text after the last dot, in lower case, so "Report.PDF" is a pdf; the file itself is
// not opened. The order decides when several tests could match: the image formats come from Qt's
// plugins and vary by installation, so they are asked last and cannot take a suffix that a test
// above claims.
FilePreviewDialog::Kind FilePreviewDialog::kindOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"pdf")
        return Kind::pdf;
    if (ToolsOffice::OfficePreview::pdfExtensions().contains(suffix.toStdString()))
        return Kind::office;
    if (SoundPreview::handles(suffix))
        return Kind::audio;
    if (suffix == u"md" || suffix == u"markdown" || suffix == u"txt")
        return Kind::markdown;
    if (QImageReader::supportedImageFormats().contains(suffix.toLatin1()))
        return Kind::image;
    return Kind::unsupported;
}

FilePreviewDialog::FilePreviewDialog(const QString& path, QWidget* parent)
    : QDialog(parent), m_path(path), m_kind(kindOf(path)), m_opener([this](const QUrl& url) { Korvane::openAddress(url, this, L10n::shared()); })
{
    setWindowTitle(QFileInfo(path).fileName());
    resize(800, 640);
    auto* layout = new QVBoxLayout(this);
    QWidget* content = nullptr;
    switch (m_kind) {
    case Kind::image: {
        QImageReader reader(path);
        // Applies the orientation stored in the picture, so the width compared below is that of
        // the upright image.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        if (image.isNull())
            label->setText(translated("DOCUMENT_PREVIEW.UNAVAILABLE"));
        else
            label->setPixmap(QPixmap::fromImage(image.width() > 1600 ? image.scaledToWidth(1600, Qt::SmoothTransformation) : image));
        // With a resizable widget the label fills the area and a small picture sits centred; a
        // larger one scrolls. Pictures wider than 1600 pixels are scaled first, so 4000 × 3000
        // becomes 1600 × 1200.
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(label);
        scroll->setWidgetResizable(true);
        content = scroll;
        break;
    }
    case Kind::pdf: {
        const auto* viewer = PDFViews::viewerOrNone("Messages");
        auto* view = viewer ? viewer->view(this) : nullptr;
        // Having no viewer counts as unreadable, so one test below covers both cases, and past it
        // `view` is known to exist.
        const auto loaded = view ? viewer->load(view, path) : PDFViews::Loaded::unreadable;
        if (loaded != PDFViews::Loaded::pages) {
            // The view is already a child of the dialog, so it has to go before the notice takes
            // its place; deleting null does nothing.
            delete view;
            // Say why there is no page: a password-protected document, or one that cannot be read.
            auto* why = unavailableNotice(loaded == PDFViews::Loaded::passwordProtected ? "FILE_PROCESSING.PDF_PROTECTED"
                                                                                        : "DOCUMENT_PREVIEW.UNAVAILABLE",
                                          this);
            why->setWordWrap(true);
            content = why;
            break;
        }
        content = view;
        break;
    }
    case Kind::office: {
        // Drawn off the main thread; the page shows once its PDF is there, the notice when it fails.
        auto* pages = new QStackedWidget(this);
        const auto* viewer = PDFViews::viewerOrNone("Messages");
        auto* unavailable = unavailableNotice("DOCUMENT_PREVIEW.UNAVAILABLE", pages);
        if (!viewer) {
            pages->addWidget(unavailable);
            content = pages;
            break;
        }
        auto* view = viewer->view(pages);
        // A stacked widget shows the page added first, so the view stays in front, still empty,
        // until the worker reports back.
        pages->addWidget(view);
        pages->addWidget(unavailable);
        // The worker gets its own copy of the path, since the dialog may be closed while it runs.
        // `view` and `unavailable` are pages of the guarded stack and live as long as it does, so
        // the raw pointers may be used only after the guard has been checked.
        QThreadPool::globalInstance()->start([guard = QPointer<QStackedWidget>(pages), path, viewer, view, unavailable] {
            auto drawn = ToolsOffice::OfficePreview::pdfData(path.toStdString());
            // Posted to the application, never to the guarded view: reading the guard off the main thread
            // races with the view's destruction; the guard is read where the view lives.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, viewer, view, unavailable, drawn = std::move(drawn)] {
                    if (!guard) return;
                    // The result can be empty at two levels; both are tested before the data is
                    // read, and the order of the conditions matters.
                    if (!drawn || !*drawn || viewer->load(view, QByteArray::fromStdString(**drawn)) != PDFViews::Loaded::pages)
                        guard->setCurrentWidget(unavailable);
                },
                Qt::QueuedConnection);
        });
        content = pages;
        break;
    }
    case Kind::audio:
        content = new SoundPreview(path, this);
        break;
    case Kind::markdown: {
        // If the file cannot be opened, the view is left without a source and no notice is shown.
        QFile file(path);
        auto* view = new MarkdownView(this);
        // A preview reads at most a few megabytes; the rest stays in the file.
        if (file.open(QIODevice::ReadOnly))
            view->setSource(QString::fromUtf8(file.read(largestText)));
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(view);
        scroll->setWidgetResizable(true);
        content = scroll;
        break;
    }
    case Kind::unsupported:
        content = new QLabel(translated("DOCUMENT_PREVIEW.UNAVAILABLE"), this);
        static_cast<QLabel*>(content)->setAlignment(Qt::AlignCenter);
        break;
    }
    // Only content that has no name yet gets this one, which keeps "previewUnavailable"
    // distinguishable from a shown file.
    if (content->objectName().isEmpty()) content->setObjectName(QStringLiteral("previewContent"));
    layout->addWidget(content, 1);
    auto* footer = new QHBoxLayout;
    auto* open = new QPushButton(translated("DOCUMENT_PREVIEW.OPEN_WITH_DEFAULT_APP"), this);
    open->setObjectName(QStringLiteral("openWithDefaultApplication"));
    // The style's own margin leaves a long label touching the button's edges.
    open->setMinimumWidth(open->fontMetrics().horizontalAdvance(open->text()) + 2 * buttonPadding);
    connect(open, &QPushButton::clicked, this, &FilePreviewDialog::openWithDefaultApplication);
    footer->addWidget(open);
    footer->addStretch(1);
    auto* close = new QPushButton(translated("COMMON.CLOSE"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);
}

// The opener is read at the moment of the click, so one set after construction is used. It is
// called without a check and must hold a function.
void FilePreviewDialog::openWithDefaultApplication()
{
    m_opener(QUrl::fromLocalFile(m_path));
}

} // namespace Korvane
