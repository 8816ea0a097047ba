// How an Office file's preview draws its pages and shows them, or why it could not.

#include "Korvane/Inspector/OfficePDFPreview.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Inspector/PreviewPlaceholder.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "PDFViews/PDFViews.h"

#include <QByteArray>
#include <QPointer>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// The page view fills the space around its pages with the palette's Dark; here that space is the
// window's, in every appearance the palette later takes.
void surroundPagesWithWindow(QWidget* view)
{
    const auto match = [view] {
        QPalette palette = view->palette();
        bool changed = false;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (palette.brush(group, QPalette::Dark) == palette.brush(group, QPalette::Window)) continue;
            palette.setBrush(group, QPalette::Dark, palette.brush(group, QPalette::Window));
            changed = true;
        }
        if (changed) view->setPalette(palette);
    };
    match();
    Appearance::followPalette(view, match);
}

} // namespace

PDFKitView::PDFKitView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

PDFKitView* PDFKitView::make(const QByteArray& document, QWidget* parent)
{
    const auto* viewer = PDFViews::viewerOrNone("Inspector");
    if (!viewer) return nullptr;
    auto* host = new PDFKitView(parent);
    auto* view = viewer->view(host);
    if (viewer->load(view, document) != PDFViews::Loaded::pages) {
        delete host;
        return nullptr;
    }
    surroundPagesWithWindow(view);
    host->layout()->addWidget(view);
    return host;
}

OfficePDFPreview::OfficePDFPreview(const std::string& path, L10n& l10n, QWidget* parent)
    : QWidget(parent), path_(path), l10n_(l10n)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showContent();
}

void OfficePDFPreview::load()
{
    // The result lands on the main thread, and only while the preview still lives there.
    inBackground([guard = QPointer<OfficePDFPreview>(this), path = path_] {
        auto drawing = ToolsOffice::OfficePreview::pdfData(path);
        onMainThread(guard, [drawing = std::move(drawing)](OfficePDFPreview& preview) mutable { preview.apply(std::move(drawing)); });
    });
}

void OfficePDFPreview::apply(Drawing drawing)
{
    threw_ = !drawing;
    if (!drawing) {
        failed_ = drawing.error().message;
    } else {
        auto* fresh = *drawing ? PDFKitView::make(QByteArray::fromStdString(**drawing), this) : nullptr;
        if (document_ && document_ != content_) document_->deleteLater();
        document_ = fresh;
        failed_ = document_ ? std::nullopt : std::optional<std::string>(std::string());
    }
    showContent();
    Q_EMIT loaded();
}

void OfficePDFPreview::showContent()
{
    QWidget* fresh = nullptr;
    if (document_)
        fresh = document_;
    else if (failed_)
        fresh = previewPlaceholder("doc.questionmark", l10n_.text("DESKTOP_FILE_VIEWER.ERRORS.PREVIEW_FAILED"), *failed_, this);
    else
        fresh = previewBusyIndicator(l10n_, this);
    if (fresh == content_) return;
    content_ = replacePreviewContent(*this, content_, fresh);
}

} // namespace Korvane
