// Making PDFs from HTML in the web engine with the network closed.

#pragma once

#include "Korvane/Pdf/PDFRenderer.h"

#include "WebViews/WebViews.h"

#include <QObject>

#include <memory>

namespace Korvane {

// PDFRenderer over the web engine's closed print (WebViews::Engine::printPDF). Each render has its own off-the-record
// profile with JavaScript off and every load blocked except "data:" and "about:"; the document itself is served once
// through a scheme of ours (loading HTML text directly is limited to 2 MB), and every navigation
// after that first one is refused. The page is printed on A4, portrait, with 28-point margins and
// its backgrounds; when that print gives nothing, the result is the whole page as one PDF page.
class HTMLPDFRenderer final : public QObject, public PDFRenderer {
    Q_OBJECT

public:
    static constexpr const char* documentScheme = WebViews::printScheme;

    // Opens the web engine's module, which registers the document scheme, ahead of the first render:
    // for a program that makes engine objects of its own before it.
    static void registerScheme();

    explicit HTMLPDFRenderer(QObject* parent = nullptr);
    // Renders in `engine` instead of the module's, which must outlive the render.
    explicit HTMLPDFRenderer(const WebViews::Engine& engine, QObject* parent = nullptr);
    ~HTMLPDFRenderer() override;

    void render(std::string html, Completion done) override;

    // Requests the closed network refused during the render so far.
    int blockedRequests() const;

private:
    void printed(QByteArray pdf);
    void finish(Result result);

    const WebViews::Engine* engine_ = nullptr;
    std::unique_ptr<WebViews::PDFPrint> print_;
    Completion done_;
    bool started_ = false;
};

} // namespace Korvane
