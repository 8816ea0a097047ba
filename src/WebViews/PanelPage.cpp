// The browser panel's page: its navigation policy, its observer and the engine's signals as events.

#include "WebViews/EngineViews.h"

#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace WebViews {

namespace {

// The agent's scripts run in a world of their own, apart from the page's scripts.
constexpr quint32 agentWorld = QWebEngineScript::ApplicationWorld + 7;

// The parameter hides this function's name inside the body, which is why the caller names its own
// parameter messageLevel.
ConsoleLevel level(QWebEnginePage::JavaScriptConsoleMessageLevel level)
{
    switch (level) {
    case QWebEnginePage::InfoMessageLevel: return ConsoleLevel::info;
    case QWebEnginePage::WarningMessageLevel: return ConsoleLevel::warning;
    case QWebEnginePage::ErrorMessageLevel: return ConsoleLevel::error;
    }
    // Reached for a value that is none of the three enumerators: such a message is kept, as plain
    // information.
    return ConsoleLevel::info;
}

Loading::Status status(QWebEngineLoadingInfo::LoadStatus status)
{
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus: return Loading::Status::started;
    case QWebEngineLoadingInfo::LoadSucceededStatus: return Loading::Status::succeeded;
    case QWebEngineLoadingInfo::LoadStoppedStatus: return Loading::Status::stopped;
    case QWebEngineLoadingInfo::LoadFailedStatus: return Loading::Status::failed;
    }
    // A status outside the four known ones counts as a failed load, so it is not taken for one
    // that worked or is still running.
    return Loading::Status::failed;
}

// The engine calls both overrides itself. They are virtual functions rather than signals, so they
// need this subclass, while the other events are connected in EnginePanelPage.
class Page final : public QWebEnginePage {
public:
    // Holds a reference to its owner's events, not a copy, so the owner can silence the page by
    // clearing them. The page gets a profile but no parent, so its owner has to delete it.
    Page(QWebEngineProfile* profile, const PanelEvents& events) : QWebEnginePage(profile), events_(events) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        const QString scheme = url.scheme().toLower();
        if (scheme == u"http" || scheme == u"https") return true;
        // A frame may show about:blank, but the same address in the main frame is refused. A
        // scheme in neither list, such as file, is refused in both.
        return !isMainFrame && (scheme == u"about" || scheme == u"data" || scheme == u"blob");
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel messageLevel, const QString& message, int,
                                  const QString&) override
    {
        // An empty std::function throws when called, so each event is tested before use.
        if (events_.console) events_.console(level(messageLevel), message);
    }

private:
    const PanelEvents& events_;
};

class EnginePanelPage final : public PanelPage {
public:
    // Members are initialised in the order they are declared: events_ takes the callbacks first,
    // then the page binds to that member. The parameter has been moved from by then and must not
    // be used.
    EnginePanelPage(QWebEngineProfile* profile, const QString& observerSource, PanelEvents events)
        : events_(std::move(events)), view_(std::make_unique<QWebEngineView>()), page_(new Page(profile, events_))
    {
        // With the page as context the refusal ends when the page is deleted, even if the profile
        // lives on.
        refuseDownloads(profile, page_);
        view_->setPage(page_);
        page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        // Scripts may call window.open without a click; the request then arrives at
        // newWindowRequested below.
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

        QWebEngineScript observer;
        observer.setName(QStringLiteral("velmora-observer"));
        // At document creation the observer runs before the page's own scripts, so it also catches
        // what they log or throw first.
        observer.setInjectionPoint(QWebEngineScript::DocumentCreation);
        observer.setRunsOnSubFrames(false);
        // In the page's own world: it replaces the page's console functions and reads the errors and
        // rejection reasons that world throws, which another world is not given.
        observer.setWorldId(QWebEngineScript::MainWorld);
        observer.setSourceCode(observerSource);
        // Inserted before the first load, since a script in the collection runs only in documents
        // created afterwards.
        page_->scripts().insert(observer);

        QObject::connect(page_, &QWebEnginePage::loadingChanged, page_, [this](const QWebEngineLoadingInfo& info) {
            if (!events_.loading) return;
            // With the HTTP domain a missing page gives httpStatus true and code 404; in another
            // domain the code is the engine's own number and httpStatus is false.
            events_.loading(Loading{status(info.status()), info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain,
                                    info.errorCode(), info.errorString(), info.url()});
        });
        QObject::connect(page_, &QWebEnginePage::urlChanged, page_, [this] {
            if (events_.urlChanged) events_.urlChanged();
        });
        QObject::connect(page_, &QWebEnginePage::titleChanged, page_, [this] {
            if (events_.titleChanged) events_.titleChanged();
        });
        QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_, [this] {
            if (events_.contentProcessEnded) events_.contentProcessEnded();
        });
        // The request is never opened in a page here, so the engine makes no window. Only the
        // address is passed on, and the receiver decides what to do with it.
        QObject::connect(page_, &QWebEnginePage::newWindowRequested, page_, [this](QWebEngineNewWindowRequest& request) {
            if (events_.newWindow) events_.newWindow(request.requestedUrl());
        });
    }

    ~EnginePanelPage() override
    {
        // What the page reports as it goes reaches nobody: its owner is going too.
        events_ = {};
        // The view does not own the page, which has no parent, so resetting it leaves the page for
        // the delete below.
        view_.reset();
        // The page goes before its profile, which its owner releases after this.
        delete page_;
    }

    // Both pointers are lent and stay valid only as long as this object.
    View view() const override { return {view_.get(), view_.get()}; }
    QUrl url() const override { return page_->url(); }
    QString title() const override { return page_->title(); }
    bool canGoBack() const override { return page_->history()->canGoBack(); }
    bool canGoForward() const override { return page_->history()->canGoForward(); }
    double zoomFactor() const override { return page_->zoomFactor(); }
    void load(const QUrl& address) override { page_->load(address); }
    void back() override { view_->back(); }
    void forward() override { view_->forward(); }
    void stop() override { page_->triggerAction(QWebEnginePage::Stop); }
    void reload() override { view_->reload(); }

    void runScript(const QString& source, std::function<void(const QVariant&)> done) override
    {
        // Scripts in this world see the same DOM as the page but not its JavaScript variables, and
        // the page does not see theirs.
        page_->runJavaScript(source, agentWorld, std::move(done));
    }

private:
    // Must stay declared before page_, which is built with a reference to it.
    PanelEvents events_;
    std::unique_ptr<QWebEngineView> view_;
    Page* page_;
};

} // namespace

std::unique_ptr<PanelPage> makePanelPage(QWebEngineProfile* profile, const QString& observer, PanelEvents events)
{
    return std::make_unique<EnginePanelPage>(profile, observer, std::move(events));
}

} // namespace WebViews
