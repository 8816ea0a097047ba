// Making PDFs from HTML over Qt WebEngine with the network closed.

#pragma once

#include "Korvane/Pdf/PDFRenderer.h"

#include <QObject>
#include <QUrl>

#include <memory>

class QWebEngineProfile;
class QWebEnginePage;

namespace Korvane {

class ClosedNetworkInterceptor;
class DocumentSchemeHandler;

// PDFRenderer over Qt WebEngine. Each render has its own off-the-record profile with JavaScript
// off and every load blocked except "data:" and "about:"; the document itself is served once
// through a scheme of ours (loading HTML text directly is limited to 2 MB), and every navigation
// after that first one is refused. The page is printed on A4, portrait, with 28-point margins and
// its backgrounds.
class HTMLPDFRenderer final : public QObject, public PDFRenderer {
    Q_OBJECT

public:
    static constexpr const char* documentScheme = "korvane-pdf";

    // Registers the document scheme. Must run before the QApplication is made; creates no
    // WebEngine object.
    static void registerScheme();

    explicit HTMLPDFRenderer(QObject* parent = nullptr);
    ~HTMLPDFRenderer() override;

    void render(std::string html, Completion done) override;

    // Requests the closed network refused during the render so far.
    int blockedRequests() const;

private:
    void finish(Result result);

    std::unique_ptr<ClosedNetworkInterceptor> interceptor_;
    std::unique_ptr<DocumentSchemeHandler> documentHandler_;
    // The profile outlives its page: destroyed in reverse order of declaration.
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<QWebEnginePage> page_;
    Completion done_;
    bool started_ = false;
    bool loaded_ = false;
};

} // namespace Korvane
