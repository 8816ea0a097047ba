// The embedded browser of the web and video sheets, which keeps coming back to its address.

#pragma once

#include "WebViews/WebViews.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QWebEngineView;

namespace Korvane {

// A page in an off-the-record profile of its own (nothing stored, nothing downloaded) showing `url`
// when that is a web page over http or https; any other address leaves it blank. Each redraw of the
// hosting view brings it back to `url` once the page has moved elsewhere and nothing loads; the
// page's own redraws do not count. Main thread only.
class WebView : public QObject {
public:
    // The view inside `parent`, hosted by `host` (the sheet, which may be `parent`); its profile is a
    // child of `owner`, which must outlive this.
    WebView(const WebViews::Engine& engine, const QUrl& url, QObject* owner, QWidget* parent, QWidget* host);
    // The page goes before its profile.
    ~WebView() override;

    const QUrl& url() const { return url_; }
    QWidget* widget() const { return view_.widget; }
    QWebEngineView* engineView() const { return view_.engine; }

    // What a redraw loads: `url` when the view shows another address, nothing is loading and `url` is a
    // web page; none otherwise.
    static std::optional<QUrl> addressToLoad(const QUrl& url, const QUrl& shown, bool loading);
    // Runs the rule above against the view as it stands.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const WebViews::Engine& engine_;
    QUrl url_;
    WebViews::View view_;
    QPointer<QWidget> host_;
};

} // namespace Korvane
