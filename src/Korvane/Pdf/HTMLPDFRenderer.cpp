// How an HTML text is printed to PDF in a closed web engine page.

#include "Korvane/Pdf/HTMLPDFRenderer.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace Korvane {

namespace {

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

} // namespace

void HTMLPDFRenderer::registerScheme()
{
    (void)WebViews::engine();
}

HTMLPDFRenderer::HTMLPDFRenderer(QObject* parent) : QObject(parent) {}

HTMLPDFRenderer::HTMLPDFRenderer(const WebViews::Engine& engine, QObject* parent) : QObject(parent), engine_(&engine) {}

HTMLPDFRenderer::~HTMLPDFRenderer() = default;

int HTMLPDFRenderer::blockedRequests() const
{
    return print_ ? print_->blockedRequests() : 0;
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
    if (!engine_) {
        const auto engine = WebViews::engine();
        if (!engine) {
            finish(std::unexpected(PDFRenderError{engine.error().toStdString()}));
            return;
        }
        engine_ = *engine;
    }
    print_ = engine_->printPDF(withClosedPolicy(html), [this](std::expected<void, QString> loaded) {
        if (!loaded)
            finish(std::unexpected(PDFRenderError{loaded.error().toStdString()}));
        else
            print_->printPages([this](QByteArray pdf) { printed(std::move(pdf)); });
    });
}

// A print job that failed is no failure by itself: the page's own whole-page PDF stands in.
void HTMLPDFRenderer::printed(QByteArray pdf)
{
    if (!pdf.isEmpty()) {
        finish(DesktopCore::Bytes(pdf.begin(), pdf.end()));
        return;
    }
    print_->printWholePage([this](std::expected<QByteArray, QString> whole) {
        if (whole)
            finish(DesktopCore::Bytes(whole->begin(), whole->end()));
        else
            finish(std::unexpected(PDFRenderError{whole.error().toStdString()}));
    });
}

void HTMLPDFRenderer::finish(Result result)
{
    if (!done_) return;
    // Handed over from the event loop, so the caller may delete this renderer in `done`.
    QTimer::singleShot(
        0, this, [done = std::exchange(done_, {}), result = std::move(result)]() mutable { done(std::move(result)); });
}

} // namespace Korvane
