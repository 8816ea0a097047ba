// The web views module's entry point, its profiles and its private views.

#include "WebViews/EngineViews.h"
#include "WebViews/WebViews.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace WebViews {

void refuseDownloads(QWebEngineProfile* profile, QObject* context)
{
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, context,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
}

namespace {

class QtWebEngine final : public Engine {
public:
    QWebEngineProfile* persistentProfile(const QString& storageName, QObject* owner) const override
    {
        return new QWebEngineProfile(storageName, owner);
    }

    View privateView(QObject* owner, QWidget* parent) const override
    {
        // A profile without a storage name is off the record: no cookies or cache outlive its owner.
        auto* profile = new QWebEngineProfile(owner);
        refuseDownloads(profile, profile);
        auto* view = new QWebEngineView(profile, parent);
        return {view, view};
    }

    void load(const View& view, const QUrl& address, std::chrono::milliseconds limit) const override
    {
        if (!view.engine) return;
        // One limit per view, started again with each load and ended by the load's end.
        auto* limiter = view.engine->findChild<QTimer*>(QStringLiteral("pageLoadLimit"), Qt::FindDirectChildrenOnly);
        if (!limiter) {
            limiter = new QTimer(view.engine);
            limiter->setObjectName(QStringLiteral("pageLoadLimit"));
            limiter->setSingleShot(true);
            QObject::connect(limiter, &QTimer::timeout, view.engine, &QWebEngineView::stop);
            QObject::connect(view.engine, &QWebEngineView::loadFinished, limiter, &QTimer::stop);
        }
        limiter->start(limit);
        view.engine->load(address);
    }

    QUrl url(const View& view) const override { return view.engine ? view.engine->url() : QUrl(); }

    bool isLoading(const View& view) const override
    {
        if (!view.engine) return false;
        // The engine starts a load a moment after it is asked; the load's limit runs from the asking.
        const auto* limiter =
            view.engine->findChild<QTimer*>(QStringLiteral("pageLoadLimit"), Qt::FindDirectChildrenOnly);
        return view.engine->page()->isLoading() || (limiter && limiter->isActive());
    }

    std::unique_ptr<PanelPage> panelPage(QWebEngineProfile* profile, const QString& observer,
                                         PanelEvents events) const override
    {
        return makePanelPage(profile, observer, std::move(events));
    }

    std::unique_ptr<PDFPrint> printPDF(QByteArray document, Loaded loaded) const override
    {
        return makePDFPrint(std::move(document), std::move(loaded));
    }
};

} // namespace

} // namespace WebViews

extern "C" __attribute__((visibility("default"))) void* korvaneWebViews()
{
    // What the engine's library does as it loads when the program links it, and skips when it is
    // opened after the application exists (the program shares the OpenGL contexts itself): its
    // Qt Quick views draw with OpenGL unless Vulkan was chosen.
    const auto api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGLRhi && api != QSGRendererInterface::VulkanRhi)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    WebViews::registerPrintScheme();
    static WebViews::QtWebEngine engine;
    return static_cast<WebViews::Engine*>(&engine);
}
