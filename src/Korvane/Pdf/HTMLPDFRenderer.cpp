// How an HTML text is printed to PDF in a closed web engine page.

#include "Korvane/Pdf/HTMLPDFRenderer.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace Korvane {

namespace {

constexpr double pageMargin = 28.0;

// The engine applies this in the page itself, before it fetches or connects: the interceptor refuses
// a request only once it exists, and by then the engine may have opened a socket for it.
constexpr std::string_view closedPolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline' data:; font-src data:; media-src data:\">";

// The document with the closed policy as its first element, after the doctype if it has one:
// anything before a doctype would switch the page to quirks mode.
QByteArray withClosedPolicy(const std::string& html)
{
    std::size_t at = html.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < html.size() && std::isspace(static_cast<unsigned char>(html[at]))) ++at;
    constexpr std::string_view doctype = "<!doctype";
    const bool declared =
        html.size() - at >= doctype.size() &&
        std::equal(doctype.begin(), doctype.end(), html.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    std::size_t insert = 0;
    if (declared) {
        const auto end = html.find('>', at);
        insert = end == std::string::npos ? html.size() : end + 1;
    }
    QByteArray document;
    document.reserve(static_cast<qsizetype>(html.size() + closedPolicy.size()));
    document.append(html.data(), static_cast<qsizetype>(insert));
    document.append(closedPolicy.data(), static_cast<qsizetype>(closedPolicy.size()));
    document.append(html.data() + insert, static_cast<qsizetype>(html.size() - insert));
    return document;
}

bool isDocumentLoad(const QUrl& url, const QUrl& document)
{
    return url == document;
}

// Refuses every navigation but the first, which is the document's own load.
class ClosedPage final : public QWebEnginePage {
public:
    ClosedPage(QWebEngineProfile* profile, QUrl document) : QWebEnginePage(profile), document_(std::move(document)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (navigated_ || !isMainFrame || !isDocumentLoad(url, document_)) return false;
        navigated_ = true;
        return true;
    }

private:
    const QUrl document_;
    bool navigated_ = false;
};

} // namespace

// Lets through only "data:" and "about:" loads and the document's own main-frame request.
class ClosedNetworkInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    explicit ClosedNetworkInterceptor(QUrl document) : document_(std::move(document)) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const auto scheme = info.requestUrl().scheme().toLower();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("about")) return;
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
            isDocumentLoad(info.requestUrl(), document_))
            return;
        ++blocked_;
        info.block(true);
    }

    int blocked() const { return blocked_; }

private:
    const QUrl document_;
    int blocked_ = 0;
};

// Serves the document once; any other request of the scheme fails.
class DocumentSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    DocumentSchemeHandler(QUrl document, QByteArray html) : document_(std::move(document)), html_(std::move(html)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (served_ || !isDocumentLoad(job->requestUrl(), document_)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        served_ = true;
        auto* buffer = new QBuffer(job);
        buffer->setData(std::exchange(html_, {}));
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
    }

private:
    const QUrl document_;
    QByteArray html_;
    bool served_ = false;
};

void HTMLPDFRenderer::registerScheme()
{
    QWebEngineUrlScheme scheme(documentScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Local and without access: the document reaches neither remote nor local content by itself.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

HTMLPDFRenderer::HTMLPDFRenderer(QObject* parent) : QObject(parent) {}

HTMLPDFRenderer::~HTMLPDFRenderer()
{
    page_.reset();
    profile_.reset();
}

int HTMLPDFRenderer::blockedRequests() const
{
    return interceptor_ ? interceptor_->blocked() : 0;
}

void HTMLPDFRenderer::render(std::string html, Completion done)
{
    if (started_) {
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done(std::unexpected(PDFRenderError{"a renderer renders one document"}));
        });
        return;
    }
    started_ = true;
    done_ = std::move(done);

    const QUrl document(QStringLiteral("%1:document-%2")
                            .arg(QLatin1String(documentScheme), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    interceptor_ = std::make_unique<ClosedNetworkInterceptor>(document);
    documentHandler_ =
        std::make_unique<DocumentSchemeHandler>(document, withClosedPolicy(html));

    // A profile without a storage name is off the record: nothing is kept or shared.
    profile_ = std::make_unique<QWebEngineProfile>();
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    profile_->installUrlSchemeHandler(documentScheme, documentHandler_.get());

    auto* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    page_ = std::make_unique<ClosedPage>(profile_.get(), document);
    // Only the document's own load counts: a refused navigation later reports a failed load too.
    connect(page_.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!done_ || loaded_) return;
        loaded_ = true;
        if (!ok) {
            finish(std::unexpected(PDFRenderError{"the document could not be loaded"}));
            return;
        }
        const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                 QMarginsF(pageMargin, pageMargin, pageMargin, pageMargin), QPageLayout::Point);
        page_->printToPdf(
            [guard = QPointer<HTMLPDFRenderer>(this)](const QByteArray& pdf) {
                if (!guard) return;
                if (pdf.isEmpty()) {
                    guard->finish(std::unexpected(PDFRenderError{"the web engine produced no PDF"}));
                    return;
                }
                guard->finish(DesktopCore::Bytes(pdf.begin(), pdf.end()));
            },
            layout);
    });
    page_->load(document);
}

void HTMLPDFRenderer::finish(Result result)
{
    if (!done_) return;
    // Handed over from the event loop, so the caller may delete this renderer in `done`.
    QTimer::singleShot(
        0, this, [done = std::exchange(done_, {}), result = std::move(result)]() mutable { done(std::move(result)); });
}

} // namespace Korvane
