// How a host takes the stored web view in when it is shown and hands it back when it goes.

#include "Korvane/Inspector/WebViewHost.h"

#include <QVBoxLayout>

namespace Korvane {

WebViewHost::WebViewHost(QWidget* webView, QWidget* parent) : QWidget(parent), webView_(webView)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebViewHost::~WebViewHost()
{
    // The web view belongs to its owner: it leaves with the host, and lives on.
    if (webView_ && webView_->parentWidget() == this) {
        webView_->hide();
        webView_->setParent(nullptr);
    }
}

void WebViewHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!webView_) return;
    if (webView_->parentWidget() != this) layout()->addWidget(webView_);
    webView_->show();
}

} // namespace Korvane
