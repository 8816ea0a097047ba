// How the sheets' embedded browser is made and brought back to its address as its host redraws.

#include "Korvane/Knowledge/WebView.h"

#include "Korvane/Browser/WebAddress.h"

#include <QEvent>
#include <QPaintEvent>
#include <QRegion>

namespace Korvane {
namespace {

// The engine reports a site's root with its slash ("https://school.test/"), so an address without one
// would otherwise differ from the page showing it and be loaded again at every redraw.
QUrl rooted(QUrl address)
{
    if (!address.host().isEmpty() && address.path().isEmpty()) address.setPath(QStringLiteral("/"));
    return address;
}

} // namespace

WebView::WebView(const WebViews::Engine& engine, const QUrl& url, QObject* owner, QWidget* parent, QWidget* host)
    : engine_(engine), url_(url), view_(engine.privateView(owner, parent)), host_(host)
{
    if (const auto page = validatedWebURL(url_)) engine_.load(view_, *page);
    if (host_) host_->installEventFilter(this);
}

WebView::~WebView()
{
    delete view_.widget;
}

std::optional<QUrl> WebView::addressToLoad(const QUrl& url, const QUrl& shown, bool loading)
{
    if (rooted(shown) == rooted(url) || loading) return std::nullopt;
    return validatedWebURL(url);
}

void WebView::update()
{
    if (!view_.widget) return;
    if (const auto address = addressToLoad(url_, engine_.url(view_), engine_.isLoading(view_)))
        engine_.load(view_, *address);
}

bool WebView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_ && event->type() == QEvent::Paint && view_.widget) {
        // A redraw of the page alone shows through its host; only the host's own redraws count.
        const QRect page(view_.widget->mapTo(host_.data(), QPoint()), view_.widget->size());
        if (!static_cast<QPaintEvent*>(event)->region().subtracted(QRegion(page)).isEmpty()) update();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Korvane
