// The place in a view where a web view owned elsewhere is shown.

#pragma once

#include <QWidget>

namespace Korvane {

// Shows a web view that its owner keeps alive, the same object every time, so that its page, history
// and scroll position survive the host. The view moves into the host when the host comes on screen
// (a host made before the last one is gone takes it over) and is handed back, unparented and
// hidden, when the host that holds it goes.
class WebViewHost final : public QWidget {
    Q_OBJECT

public:
    explicit WebViewHost(QWidget* webView, QWidget* parent = nullptr);
    ~WebViewHost() override;

    QWidget* webView() const { return webView_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* webView_;
};

} // namespace Korvane
