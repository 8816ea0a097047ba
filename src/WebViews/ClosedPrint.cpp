// How one HTML document is printed to PDF in a closed page.

#include "WebViews/EngineViews.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPointer>
#include <QSizeF>
#include <QUuid>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>
#include <cmath>

namespace WebViews {

namespace {

constexpr const char* documentScheme = printScheme;
constexpr double pageMargin = 28.0;
// A CSS pixel is 1/96 inch, a point 1/72.
constexpr double pointsPerPixel = 72.0 / 96.0;

// Refuses every navigation but the first, which is the document's own load.
class ClosedPage final : public QWebEnginePage {
public:
    ClosedPage(QWebEngineProfile* profile, QUrl document) : QWebEnginePage(profile), document_(std::move(document)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (navigated_ || !isMainFrame || url != document_) return false;
        navigated_ = true;
        return true;
    }

private:
    const QUrl document_;
    bool navigated_ = false;
};

// Lets through only "data:" and "about:" loads and the document's own main-frame request.
class ClosedNetworkInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    explicit ClosedNetworkInterceptor(QUrl document) : document_(std::move(document)) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const auto scheme = info.requestUrl().scheme().toLower();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("about")) return;
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && info.requestUrl() == document_)
            return;
        ++blocked_;
        info.block(true);
    }

    int blocked() const { return blocked_; }

private:
    const QUrl document_;
    int blocked_ = 0;
};

// Serves the document once; any other request of the scheme fails. Loading HTML text directly is
// limited to 2 MB.
class DocumentSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    DocumentSchemeHandler(QUrl document, QByteArray html) : document_(std::move(document)), html_(std::move(html)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (served_ || job->requestUrl() != document_) {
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

QPageRanges firstPageOnly()
{
    QPageRanges ranges;
    ranges.addPage(1);
    return ranges;
}

class ClosedPrint final : public PDFPrint {
public:
    ClosedPrint(QByteArray html, Engine::Loaded loaded)
        : document_(QStringLiteral("%1:document-%2")
                        .arg(QLatin1String(documentScheme), QUuid::createUuid().toString(QUuid::WithoutBraces))),
          interceptor_(document_), documentHandler_(document_, std::move(html)), loaded_(std::move(loaded))
    {
        // A profile without a storage name is off the record: nothing is kept or shared.
        profile_ = std::make_unique<QWebEngineProfile>();
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile_->setUrlRequestInterceptor(&interceptor_);
        profile_->installUrlSchemeHandler(documentScheme, &documentHandler_);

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

        page_ = std::make_unique<ClosedPage>(profile_.get(), document_);
        // Only the document's own load counts: a refused navigation later reports a failed load too.
        QObject::connect(page_.get(), &QWebEnginePage::loadingChanged, page_.get(),
                         [this](const QWebEngineLoadingInfo& info) {
                             if (!loaded_ || info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
                             auto loaded = std::exchange(loaded_, {});
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                                 loaded({});
                             else
                                 loaded(std::unexpected(info.errorString()));
                         });
        page_->load(document_);
    }

    void printPages(std::function<void(QByteArray)> done) override
    {
        const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                 QMarginsF(pageMargin, pageMargin, pageMargin, pageMargin), QPageLayout::Point);
        page_->printToPdf(
            [done = std::move(done), guard = QPointer<QWebEnginePage>(page_.get())](const QByteArray& pdf) {
                if (guard) done(pdf);
            },
            layout);
    }

    // The page is measured in a world of our own, which runs while the page's scripts are off, laid out
    // at the sheet's width: a page without a view has no width of its own.
    void printWholePage(Printed done) override
    {
        const double width = QPageSize(QPageSize::A4).sizePoints().width();
        const auto measure =
            QStringLiteral("(() => { const root = document.documentElement; const width = root.style.width;"
                           " root.style.width = '%1px';"
                           " const height = Math.max(root.scrollHeight, root.getBoundingClientRect().height);"
                           " root.style.width = width; return height; })()")
                .arg(width / pointsPerPixel);
        page_->runJavaScript(measure, QWebEngineScript::ApplicationWorld,
                             [this, width, done = std::move(done),
                              guard = QPointer<QWebEnginePage>(page_.get())](const QVariant& height) {
                                 if (!guard) return;
                                 // Page sizes are whole points, rounded up to hold the last fraction of a pixel.
                                 const QSizeF sheet(width,
                                                    std::ceil(std::max(height.toDouble(), 1.0) * pointsPerPixel));
                                 const QPageLayout layout(QPageSize(sheet, QPageSize::Point), QPageLayout::Portrait,
                                                          QMarginsF(), QPageLayout::Point);
                                 page_->printToPdf(
                                     [done, guard](const QByteArray& pdf) {
                                         if (!guard) return;
                                         if (pdf.isEmpty())
                                             done(std::unexpected(QStringLiteral("the web engine produced no PDF")));
                                         else
                                             done(pdf);
                                     },
                                     // The engine may still end a sheet that holds all the content with a blank one.
                                     layout, firstPageOnly());
                             });
    }

    ~ClosedPrint() override
    {
        page_.reset();
        profile_.reset();
    }

    int blockedRequests() const override { return interceptor_.blocked(); }

private:
    const QUrl document_;
    ClosedNetworkInterceptor interceptor_;
    DocumentSchemeHandler documentHandler_;
    Engine::Loaded loaded_;
    // The profile outlives its page; both go before the interceptor and handler they use.
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<QWebEnginePage> page_;
};

} // namespace

void registerPrintScheme()
{
    QWebEngineUrlScheme scheme(documentScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Local and without access: the document reaches neither remote nor local content by itself.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

std::unique_ptr<PDFPrint> makePDFPrint(QByteArray document, Engine::Loaded loaded)
{
    return std::make_unique<ClosedPrint>(std::move(document), std::move(loaded));
}

} // namespace WebViews
