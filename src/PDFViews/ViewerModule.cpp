// The PDF views module's entry point, the one symbol the programs look up in it: Qt Pdf's view.

#include "PDFViews/PDFViews.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>

namespace {

PDFViews::Loaded loaded(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return PDFViews::Loaded::pages;
    case QPdfDocument::Error::IncorrectPassword:
        return PDFViews::Loaded::passwordProtected;
    default:
        return PDFViews::Loaded::unreadable;
    }
}

// The view with its own document. The document lets go of the view before it goes: closed as a child
// of the view, it would tell a view already half destroyed of its closing.
class PagesView final : public QPdfView {
public:
    explicit PagesView(QWidget* parent) : QPdfView(parent)
    {
        setDocument(&document_);
        setPageMode(PageMode::MultiPage);
        setZoomMode(ZoomMode::FitToWidth);
    }
    ~PagesView() override { setDocument(nullptr); }

private:
    QPdfDocument document_;
};

class QtViewer final : public PDFViews::Viewer {
public:
    QWidget* view(QWidget* parent) const override { return new PagesView(parent); }

    PDFViews::Loaded load(QWidget* view, const QString& path) const override
    {
        auto* document = documentOf(view);
        return document ? loaded(document->load(path)) : PDFViews::Loaded::unreadable;
    }

    PDFViews::Loaded load(QWidget* view, const QByteArray& bytes) const override
    {
        auto* document = documentOf(view);
        if (!document) return PDFViews::Loaded::unreadable;
        // The document reads from its device for as long as it is open: the device is its child.
        auto* buffer = document->findChild<QBuffer*>(QString(), Qt::FindDirectChildrenOnly);
        if (!buffer) buffer = new QBuffer(document);
        document->close();
        buffer->close();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        // A device whose whole content is there loads before this returns.
        document->load(buffer);
        if (document->status() != QPdfDocument::Status::Error) return PDFViews::Loaded::pages;
        const auto why = loaded(document->error());
        return why == PDFViews::Loaded::pages ? PDFViews::Loaded::unreadable : why;
    }

private:
    static QPdfDocument* documentOf(QWidget* view)
    {
        auto* pages = qobject_cast<QPdfView*>(view);
        return pages ? pages->document() : nullptr;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvanePDFViews()
{
    static QtViewer viewer;
    return static_cast<PDFViews::Viewer*>(&viewer);
}
