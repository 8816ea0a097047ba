// How the window's browser panel keeps its page state and diagnostics and runs the agent's page operations.

#include "Korvane/Browser/BrowserPanelController.h"

#include "Korvane/Browser/BrowserPageScripts.h"
#include "Korvane/Browser/BrowserStepRun.h"
#include "Korvane/Localisation/Utf8Text.h"

#include "DesktopCore/TextMeasures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace Korvane {

using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;

namespace {

// The agent's scripts run in a world of their own, apart from the page's scripts.
constexpr quint32 agentWorld = QWebEngineScript::ApplicationWorld + 7;
// The persistent profile of the panel, shared by every window and launch of the edition.


} // namespace

// The page of the panel: navigation policy, console lines and new-window requests.
class BrowserPanelPage final : public QWebEnginePage {
public:
    BrowserPanelPage(QWebEngineProfile* profile, BrowserPanelController* controller)
        : QWebEnginePage(profile, controller), controller_(controller)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        const QString scheme = url.scheme().toLower();
        if (scheme == u"http" || scheme == u"https") return true;
        return !isMainFrame && (scheme == u"about" || scheme == u"data" || scheme == u"blob");
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                  const QString&) override
    {
        controller_->onConsoleMessage(static_cast<int>(level), message);
    }

private:
    BrowserPanelController* controller_;
};

BrowserPanelController::BrowserPanelController(QWebEngineProfile* profile, QObject* parent)
    : QObject(parent), tag_(QStringLiteral("velmora:") + QUuid::createUuid().toString(QUuid::WithoutBraces) + u':')
{
    lastActivity_.start();
    if (!profile) {
        ownedProfile_ = std::make_unique<QWebEngineProfile>(QString::fromLatin1(persistentProfileName));
        profile = ownedProfile_.get();
    }
    profile_ = profile;
    // Nothing is downloaded: a response the panel cannot show is dropped.
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });

    view_ = std::make_unique<QWebEngineView>();
    page_ = new BrowserPanelPage(profile_, this);
    view_->setPage(page_);
    page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

    QWebEngineScript observer;
    observer.setName(QStringLiteral("velmora-observer"));
    observer.setInjectionPoint(QWebEngineScript::DocumentCreation);
    observer.setRunsOnSubFrames(false);
    // The page's own console lines reach javaScriptConsoleMessage; the observer only watches DOM and
    // resource-timing events, which every world sees, and keeps its tag out of the page's reach.
    observer.setWorldId(agentWorld);
    observer.setSourceCode(BrowserPageScripts::observer(tag_));
    page_->scripts().insert(observer);

    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            ++navigationCount_;
            clearDiagnostics();
            loading_ = true;
            noteActivity();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            loading_ = false;
            noteActivity();
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            loading_ = false;
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            loading_ = false;
            // An HTTP error status still shows the page: it is a failed resource, not a failed load.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                onHttpError(info.errorCode(), info.url());
            else if (info.errorCode() != -3) // net::ERR_ABORTED: stopped or replaced by a newer load
                onLoadFailed(info.errorCode(), info.errorString(), info.url());
            // A failed load is no page activity: the agent's quiet period does not start over.
            break;
        }
        syncState();
        Q_EMIT stateChanged();
    });
    connect(page_, &QWebEnginePage::urlChanged, this, [this] {
        ++navigationCount_;
        noteActivity();
        syncState();
    });
    connect(page_, &QWebEnginePage::titleChanged, this, [this] { syncState(); });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        crashed_ = QString::fromLatin1(crashText);
        loading_ = false;
        syncState();
    });
    connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        const QString scheme = request.requestedUrl().scheme();
        if (scheme == u"http" || scheme == u"https") load(request.requestedUrl());
    });
}

BrowserPanelController::~BrowserPanelController()
{
    // Callers waiting on an operation get the answer of a panel that is gone.
    auto queued = std::move(queue_);
    if (auto done = std::exchange(current_, nullptr)) done(JSONValue::object({{"open", false}}));
    for (auto& entry : queued) entry.done(JSONValue::object({{"open", false}}));
    view_.reset();
    // The page goes before a profile of our own, which the members release before the children.
    delete page_;
    page_ = nullptr;
}

QWebEngineView* BrowserPanelController::webView() const
{
    return view_.get();
}

void BrowserPanelController::setVisible(bool visible)
{
    if (visible_ == visible) return;
    visible_ = visible;
    Q_EMIT visibleChanged(visible);
}

void BrowserPanelController::syncState()
{
    bool changed = false;
    const auto assign = [&changed](auto& field, auto value) {
        if (field == value) return;
        field = std::move(value);
        changed = true;
    };
    assign(url_, page_->url());
    assign(title_, page_->title() == page_->url().toString() ? QString() : page_->title());
    assign(canGoBack_, page_->history()->canGoBack());
    assign(canGoForward_, page_->history()->canGoForward());
    if (changed) Q_EMIT stateChanged();
}

void BrowserPanelController::noteActivity()
{
    lastActivity_.restart();
}

std::chrono::milliseconds BrowserPanelController::sinceLastActivity() const
{
    return std::chrono::milliseconds(lastActivity_.elapsed());
}

void BrowserPanelController::recordPageEvent(const JSONValue& event)
{
    if (diagnostics_.record(event)) noteActivity();
}

void BrowserPanelController::clearDiagnostics()
{
    diagnostics_.clear();
    crashed_.reset();
    loadError_.reset();
    Q_EMIT loadErrorChanged();
}

void BrowserPanelController::onConsoleMessage(int level, const QString& message)
{
    if (message.startsWith(tag_)) {
        if (auto event = JSONValue::parse(utf8(message.mid(tag_.size())))) recordPageEvent(*event);
        return;
    }
    // Chromium reports uncaught exceptions and unhandled rejections as errors beginning "Uncaught".
    if (level == QWebEnginePage::ErrorMessageLevel)
        recordPageEvent(JSONValue::object(
            {{"kind", "error"}, {"text", utf8(message)}, {"uncaught", message.startsWith(QStringLiteral("Uncaught"))}}));
    else if (level == QWebEnginePage::WarningMessageLevel)
        recordPageEvent(JSONValue::object({{"kind", "warning"}, {"text", utf8(message)}}));
}

void BrowserPanelController::onLoadFailed(int code, const QString& description, const QUrl& failingUrl)
{
    loadError_ = LoadError{code, description, failingUrl.isEmpty() ? page_->url().toString() : failingUrl.toString()};
    Q_EMIT loadErrorChanged();
}

void BrowserPanelController::onHttpError(int status, const QUrl& url)
{
    recordPageEvent(JSONValue::object({{"kind", "resource"},
                                       {"type", "mainFrame"},
                                       {"url", utf8(url.toString())},
                                       {"result", "HTTP " + std::to_string(status)}}));
}

void BrowserPanelController::load(const QUrl& url)
{
    // Only web pages: the engine would run a "javascript:" address in the shown page.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return;
    page_->load(url);
}

void BrowserPanelController::openExternally() const
{
    const QUrl url = page_->url();
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty() || !url.userName().isEmpty() ||
        !url.password().isEmpty())
        return;
    QDesktopServices::openUrl(url);
}

bool BrowserPanelController::inWindow() const
{
    return view_->isVisible() && view_->window() && view_->window()->isVisible();
}

JSONValue::Object BrowserPanelController::stateSnapshot() const
{
    const QUrl current = page_->url();
    const bool open = !current.isEmpty();
    const std::string address = open ? utf8(current.toString(QUrl::FullyEncoded)) : std::string();
    return JSONValue::Object{{"open", open},
                             {"url", address},
                             {"title", utf8(title_)},
                             {"local", open && BrowserAddress::isLocalAddress(address)},
                             {"visible", visible_ && inWindow()},
                             {"loading", loading_}};
}

std::optional<std::string> BrowserPanelController::screenshot() const
{
    const QPixmap grabbed = view_->grab();
    if (grabbed.isNull()) return std::nullopt;
    const QImage image = grabbed.toImage().scaledToWidth(screenshotWidth, Qt::SmoothTransformation);
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 75) || bytes.isEmpty()) return std::nullopt;
    return bytes.toBase64().toStdString();
}

void BrowserPanelController::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    QTimer::singleShot(delay, this, std::move(work));
}

void BrowserPanelController::runScript(const QString& body, const JSONValue& variables,
                                       std::function<void(std::optional<JSONValue>)> done)
{
    auto answered = std::make_shared<bool>(false);
    auto finish = std::make_shared<std::function<void(std::optional<JSONValue>)>>(std::move(done));
    after(timing_.scriptLimit, [answered, finish] {
        if (std::exchange(*answered, true)) return;
        (*finish)(std::nullopt);
    });
    const QString source =
        BrowserPageScripts::wrapped(body, QString::fromStdString(variables.jsonString()));
    QPointer<BrowserPanelController> self(this);
    page_->runJavaScript(source, agentWorld, [self, answered, finish](const QVariant& result) {
        if (!self || std::exchange(*answered, true)) return;
        std::optional<JSONValue> value;
        if (result.typeId() == QMetaType::QString) {
            if (auto parsed = JSONValue::parse(result.toString().toStdString()); parsed && parsed->objectValue()) {
                if (const auto* inner = (*parsed)["v"]) value = *inner;
                else value = JSONValue();
            }
        }
        (*finish)(std::move(value));
    });
}

void BrowserPanelController::serialized(Operation operation, CancellationToken token, Completion done)
{
    queue_.push_back(Queued{std::move(operation), std::move(token), std::move(done)});
    if (!running_) runNext();
}

void BrowserPanelController::runNext()
{
    if (running_ || queue_.empty()) return;
    auto next = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    current_ = std::move(next.done);
    next.operation(next.token, [this](JSONValue result) {
        auto done = std::exchange(current_, nullptr);
        running_ = false;
        if (done) done(std::move(result));
        // The next operation starts from the event loop, so answers never nest.
        QTimer::singleShot(0, this, [this] { runNext(); });
    });
}

void BrowserPanelController::openPage(const QUrl& url, CancellationToken token, Completion done)
{
    const std::string address = utf8(url.toString(QUrl::FullyEncoded));
    if (!BrowserAddress::isLocalAddress(address)) {
        done(JSONValue::object({{"open", false}, {"refused", "not-local"}}));
        return;
    }
    if (requestShow) requestShow(url);
    serialized(
        [this, url](CancellationToken token, Completion finish) {
            if (!(page_->url() == url && loading_)) {
                clearDiagnostics();
                page_->load(url);
                // The load starts asynchronously; until its start arrives the page counts as loading.
                loading_ = true;
                noteActivity();
            }
            QElapsedTimer started;
            started.start();
            waitUntilSettled(started, std::move(token), std::move(finish));
        },
        std::move(token), std::move(done));
}

void BrowserPanelController::waitUntilSettled(QElapsedTimer started, CancellationToken token, Completion done)
{
    if (token.isCancelled()) {
        page_->triggerAction(QWebEnginePage::Stop);
        done(JSONValue::object({{"open", false}, {"cancelled", true}}));
        return;
    }
    after(timing_.poll, [this, started, token = std::move(token), done = std::move(done)]() mutable {
        const bool settled = !loading_ && sinceLastActivity() >= timing_.quietPeriod;
        const bool timedOut = !settled && started.elapsed() > timing_.openDeadline.count();
        if (!settled && !timedOut) {
            waitUntilSettled(started, std::move(token), std::move(done));
            return;
        }
        const std::string address = utf8(page_->url().toString(QUrl::FullyEncoded));
        if (!BrowserAddress::isLocalAddress(address)) {
            done(JSONValue::object({{"open", true}, {"local", false}, {"changed", true}}));
            return;
        }
        auto result = stateSnapshot();
        result.insertOrAssign("consoleMessages", JSONValue(consoleMessages()));
        result.insertOrAssign("resourceErrors", JSONValue(resourceErrors()));
        if (timedOut) result.insertOrAssign("timedOut", true);
        if (loadError_)
            result.insertOrAssign("loadError", JSONValue::object({{"code", loadError_->code},
                                                                  {"description", utf8(loadError_->description)},
                                                                  {"url", utf8(loadError_->url)}}));
        if (crashed_) result.insertOrAssign("crashed", utf8(*crashed_));
        done(JSONValue(std::move(result)));
    });
}

void BrowserPanelController::viewPage(bool statusOnly, bool includeScreenshot, std::optional<std::string> expectedOrigin,
                                      CancellationToken token, Completion done)
{
    serialized(
        [this, statusOnly, includeScreenshot, expectedOrigin = std::move(expectedOrigin)](CancellationToken,
                                                                                          Completion finish) {
            const QUrl current = page_->url();
            if (current.isEmpty() || (current.scheme() != u"http" && current.scheme() != u"https")) {
                finish(JSONValue::object({{"open", false}}));
                return;
            }
            auto base = stateSnapshot();
            if (statusOnly) {
                finish(JSONValue(std::move(base)));
                return;
            }
            const auto origin = BrowserAddress::pageOrigin(utf8(current.toString(QUrl::FullyEncoded)));
            if (expectedOrigin && origin != expectedOrigin) {
                base.insertOrAssign("changed", true);
                finish(JSONValue(std::move(base)));
                return;
            }
            if (loading_) {
                base.insertOrAssign("busy", true);
                finish(JSONValue(std::move(base)));
                return;
            }
            readPage(includeScreenshot, expectedOrigin,
                     [base = std::move(base), finish = std::move(finish)](JSONValue read) mutable {
                         if (!read.objectValue()) {
                             finish(JSONValue(std::move(base)));
                             return;
                         }
                         for (const auto& [key, value] : *read.objectValue()) base.insertOrAssign(key, value);
                         finish(JSONValue(std::move(base)));
                     });
        },
        std::move(token), std::move(done));
}

void BrowserPanelController::readPage(bool includeScreenshot, std::optional<std::string> expectedOrigin,
                                      Completion done)
{
    const qint64 navigations = navigationCount_;
    runScript(BrowserPageScripts::text(), JSONValue::object({}),
              [this, navigations, includeScreenshot, expectedOrigin = std::move(expectedOrigin),
               done = std::move(done)](std::optional<JSONValue> value) mutable {
                  const auto origin = BrowserAddress::pageOrigin(utf8(page_->url().toString(QUrl::FullyEncoded)));
                  if (navigationCount_ != navigations || (expectedOrigin && origin != expectedOrigin)) {
                      done(JSONValue::object({{"changed", true}}));
                      return;
                  }
                  JSONValue::Object read;
                  const std::string pageText = value && value->stringValue() ? *value->stringValue() : std::string();
                  const auto cut = DesktopCore::prefixGraphemes(pageText, pageTextLimit);
                  read.insertOrAssign("text", std::string(cut));
                  if (cut.size() < pageText.size()) read.insertOrAssign("truncated", true);
                  runScript(BrowserPageScripts::otherSiteFrames(), JSONValue::object({}),
                            [this, includeScreenshot, read = std::move(read),
                             done = std::move(done)](std::optional<JSONValue> frames) mutable {
                                JSONValue::Array hosts;
                                if (frames && frames->arrayValue()) {
                                    for (const auto& host : *frames->arrayValue())
                                        if (host.stringValue()) hosts.push_back(host);
                                }
                                if (includeScreenshot) {
                                    if (hosts.empty()) {
                                        if (auto image = screenshot()) read.insertOrAssign("screenshot", *image);
                                    } else {
                                        read.insertOrAssign("screenshotOmitted", "other-site-frames");
                                        read.insertOrAssign("otherSites", JSONValue(std::move(hosts)));
                                    }
                                }
                                read.insertOrAssign("consoleMessages", JSONValue(consoleMessages()));
                                read.insertOrAssign("resourceErrors", JSONValue(resourceErrors()));
                                done(JSONValue(std::move(read)));
                            });
              });
}

void BrowserPanelController::usePage(JSONValue::Array actions, bool includeScreenshot,
                                     std::optional<std::string> expectedOrigin, CancellationToken token,
                                     Completion done)
{
    serialized(
        [this, actions = std::move(actions), includeScreenshot,
         expectedOrigin = std::move(expectedOrigin)](CancellationToken token, Completion finish) mutable {
            BrowserStepRun::start(*this, std::move(actions), includeScreenshot, std::move(expectedOrigin),
                                  std::move(token), std::move(finish));
        },
        std::move(token), std::move(done));
}

void BrowserPanelController::sendKey(const KeyCombination& key)
{
    QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_.get();
    view_->setFocus(Qt::OtherFocusReason);
    QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, key.text);
    QCoreApplication::sendEvent(target, &release);
}

void BrowserPanelController::readProbe(std::function<void(bool)> done)
{
    after(timing_.inputDelivery, [this, done = std::move(done)] {
        runScript(BrowserPageScripts::readProbe(), JSONValue::object({}), [done](std::optional<JSONValue> count) {
            const auto number = count ? count->doubleValue() : std::nullopt;
            done(number && *number > 0);
        });
    });
}

void BrowserPanelController::pressKey(const QString& combination, std::function<void(std::optional<bool>)> done)
{
    if (!inWindow()) {
        done(false);
        return;
    }
    const auto key = KeyCombination::parseKeyCombination(combination);
    if (!key) {
        done(std::nullopt);
        return;
    }
    runScript(BrowserPageScripts::armProbe(), JSONValue::object({}),
              [this, key = *key, done = std::move(done)](std::optional<JSONValue>) mutable {
                  if (!inWindow()) {
                      done(false);
                      return;
                  }
                  sendKey(key);
                  readProbe([done = std::move(done)](bool reached) { done(reached); });
              });
}

void BrowserPanelController::clickAt(double x, double y, std::function<void(bool)> done)
{
    if (!inWindow()) {
        done(false);
        return;
    }
    runScript(BrowserPageScripts::armProbe(), JSONValue::object({}),
              [this, x, y, done = std::move(done)](std::optional<JSONValue>) mutable {
                  if (!inWindow()) {
                      done(false);
                      return;
                  }
                  const double zoom = page_->zoomFactor();
                  QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_.get();
                  const QPointF local(x * zoom, y * zoom);
                  const QPointF global = target->mapToGlobal(local);
                  view_->setFocus(Qt::MouseFocusReason);
                  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                                    Qt::NoModifier);
                  QCoreApplication::sendEvent(target, &press);
                  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                      Qt::NoModifier);
                  QCoreApplication::sendEvent(target, &release);
                  readProbe(std::move(done));
              });
}

} // namespace Korvane
