// How the window's browser panel keeps its page state and diagnostics and runs the agent's page operations.

#include "Korvane/Browser/BrowserPanelController.h"

#include "Korvane/Browser/BrowserPageScripts.h"
#include "Korvane/Browser/BrowserStepRun.h"
#include "Korvane/Browser/WebAddress.h"

#include "DesktopCore/TextMeasures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QWidget>

namespace Korvane {

using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;

namespace {

std::string text(const QString& value)
{
    return value.toStdString();
}

} // namespace

// The observer script's messages reach the panel as console lines that begin with the panel's own
// tag (the engine offers page scripts no message channel of their own). The relay takes those
// lines, leaves every other one alone, and hands the event to its target while that still exists.
class BrowserPanelController::MessageRelay {
public:
    // The tag is made afresh for each controller and is handed to the observer script as well, so
    // both ends agree on the prefix without any other set-up.
    MessageRelay(BrowserPanelController& target, QString tag) : target_(&target), tag_(std::move(tag)) {}

    const QString& tag() const { return tag_; }
    // What follows the tag is read as JSON, and text that does not parse is dropped. The kind
    // "document" announces a new document and goes to documentCommitted; everything else,
    // including an event without a text kind, goes to the diagnostics.
    void receive(const QString& message) const
    {
        // Only the observer's findings: the engine's own lines repeat what it already reported.
        if (!target_ || !message.startsWith(tag_)) return;
        const auto event = JSONValue::parse(message.mid(tag_.size()).toStdString());
        if (!event) return;
        const auto* kind = event->objectValue() ? (*event)["kind"] : nullptr;
        if (kind && kind->stringValue() && *kind->stringValue() == "document")
            target_->documentCommitted();
        else
            target_->recordPageEvent(*event);
    }

private:
    QPointer<BrowserPanelController> target_;
    QString tag_;
};

BrowserPanelController::BrowserPanelController(QWebEngineProfile* profile, QObject* parent)
    : QObject(parent),
      relay_(std::make_unique<MessageRelay>(*this, QStringLiteral("velmora:") + QUuid::createUuid().toString(QUuid::WithoutBraces) + u':'))
{
    const auto* engine = WebViews::engine().value();
    if (!profile) profile = engine->persistentProfile(QString::fromLatin1(persistentProfileName), this);
    profile_ = profile;
    WebViews::PanelEvents events;
    events.loading = [this](const WebViews::Loading& info) { onLoading(info); };
    // This handler works together with the started case of onLoading, which sets loading_ and
    // clears committed_. With loading_ false, a fragment change only refreshes the observed state.
    events.urlChanged = [this] {
        // The first address change of a load is its document committing, unless the new document's
        // observer said so first. The engine also changes the address within a document (a
        // fragment, a pushed history entry), which is no navigation.
        if (loading_) documentCommitted();
        syncState();
    };
    events.titleChanged = [this] { syncState(); };
    // Clearing loading_ lets waitUntilSettled finish after its quiet period instead of running to
    // the deadline. The crash text stays until clearDiagnostics and is added to the answer of
    // openPage.
    events.contentProcessEnded = [this] {
        crashed_ = QString::fromLatin1(crashText);
        loading_ = false;
        syncState();
    };
    // No second window is made: an http or https address asked for in a new window replaces the
    // page shown here, and goes through load, so it gets the request time-out too. Other schemes
    // are dropped.
    events.newWindow = [this](const QUrl& address) {
        const QString scheme = address.scheme();
        if (scheme == u"http" || scheme == u"https") load(address);
    };
    // The handler keeps a plain pointer to the relay, so the relay must outlive the page; the
    // destructor's explicit release of the page takes care of that.
    events.console = [relay = relay_.get()](WebViews::ConsoleLevel, const QString& message) { relay->receive(message); };
    page_ = engine->panelPage(profile_, BrowserPageScripts::observer(relay_->tag()), std::move(events));
    view_ = page_->view().widget;
}

// Answers none for blank text, text over 4000 graphemes, and whatever the strict parse or the
// checks on scheme, host and credentials refuse. The text is trimmed first, so surrounding spaces
// do no harm.
std::optional<QUrl> BrowserPanelController::normalizedAddress(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || DesktopCore::graphemeCount(text.toStdString()) > 4000) return std::nullopt;
    static const QRegularExpression localPattern(QStringLiteral(R"(^(localhost|127\.0\.0\.1|\[::1\])(:\d+)?(/|$))"));
    QString address = text;
    if (!text.contains(QStringLiteral("://")))
        address = (localPattern.match(text).hasMatch() ? QStringLiteral("http://") : QStringLiteral("https://")) + text;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return std::nullopt;
    return url;
}

void BrowserPanelController::documentCommitted()
{
    // Once a load: the server has answered.
    if (committed_) return;
    committed_ = true;
    disarmRequestTimeout();
    // The start of the load has already added one, so a load that commits moves the count by two,
    // say from 4 to 5 to 6. readPage compares the count before and after its script, and so
    // notices both a load that began meanwhile and a document that arrived meanwhile.
    ++navigationCount_;
    noteActivity();
}

void BrowserPanelController::onLoading(const WebViews::Loading& info)
{
    using Status = WebViews::Loading::Status;
    switch (info.status) {
    case Status::started:
        ++navigationCount_;
        committed_ = false;
        // The old page's messages, crash and load error go at the start, not at the commit, so
        // that whatever the new load reports from here on is kept.
        clearDiagnostics();
        loading_ = true;
        noteActivity();
        break;
    case Status::succeeded:
        disarmRequestTimeout();
        loading_ = false;
        noteActivity();
        break;
    case Status::stopped:
        loading_ = false;
        break;
    case Status::failed:
        loading_ = false;
        // An HTTP error status still shows the page: it is a failed resource, not a failed load.
        if (info.httpStatus)
            onHttpError(info.code, info.url);
        else if (info.code != -3) { // net::ERR_ABORTED: stopped or replaced by a newer load
            // An aborted load must not get here: its end can arrive after a newer load has armed
            // its own time-out, and disarming would then leave the newer request without one.
            disarmRequestTimeout();
            onLoadFailed(info.code, info.description, info.url);
        }
        // A failed load is no page activity: the agent's quiet period does not start over.
        break;
    }
    syncState();
    // syncState compares only address, title and history flags, so a change of loading_ alone
    // would go unannounced without this signal. Listeners can get stateChanged twice for one event
    // and should simply read the state again.
    Q_EMIT stateChanged();
}

BrowserPanelController::~BrowserPanelController()
{
    // Callers waiting on an operation get the answer of a panel that is gone.
    auto queued = std::move(queue_);
    // The queue was moved to a local first, so a callback that asks for another operation cannot
    // disturb the loop below. Taking current_ out leaves it null, which keeps the running
    // operation from being answered a second time. The running operation is answered first, then
    // the waiting ones in request order.
    if (auto done = std::exchange(current_, nullptr)) done(JSONValue::object({{"open", false}}));
    for (auto& entry : queued) entry.done(JSONValue::object({{"open", false}}));
    // The page goes before a profile of our own, which is a child.
    view_ = nullptr;
    // Members are destroyed in reverse order of declaration, which would destroy relay_ before
    // page_ while the page's console handler still points to the relay. Releasing the page here,
    // in the destructor's body, avoids that.
    page_.reset();
}

QWebEngineView* BrowserPanelController::webView() const
{
    return page_->view().engine;
}

void BrowserPanelController::back()
{
    // The time-out belongs to a load by address. Left armed, it would cut off the history move,
    // because requestTimedOut checks only the request number and loading_, not which page is
    // loading. The other three buttons disarm it for the same reason.
    disarmRequestTimeout();
    page_->back();
}

void BrowserPanelController::forward()
{
    disarmRequestTimeout();
    page_->forward();
}

void BrowserPanelController::stop()
{
    disarmRequestTimeout();
    page_->stop();
}

void BrowserPanelController::reload()
{
    disarmRequestTimeout();
    page_->reload();
}

void BrowserPanelController::setVisible(bool visible)
{
    if (visible_ == visible) return;
    visible_ = visible;
    Q_EMIT visibleChanged(visible);
}

// Copies the page's state into the fields the getters answer from, and signals at most once
// however many of them changed.
void BrowserPanelController::syncState()
{
    bool changed = false;
    const auto assign = [&changed](auto& field, auto value) {
        if (field == value) return;
        field = std::move(value);
        changed = true;
    };
    assign(url_, page_->url());
    // A title that merely repeats the address counts as no title, so the panel reports an empty
    // one.
    assign(title_, page_->title() == page_->url().toString() ? QString() : page_->title());
    assign(canGoBack_, page_->canGoBack());
    assign(canGoForward_, page_->canGoForward());
    if (changed) Q_EMIT stateChanged();
}

void BrowserPanelController::noteActivity()
{
    lastActivity_ = std::chrono::steady_clock::now();
}

std::chrono::milliseconds BrowserPanelController::sinceLastActivity() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastActivity_);
}

void BrowserPanelController::recordPageEvent(const JSONValue& event)
{
    // Only an event for which record answers true restarts the quiet period that openPage waits
    // for.
    if (diagnostics_.record(event)) noteActivity();
}

void BrowserPanelController::clearDiagnostics()
{
    diagnostics_.clear();
    crashed_.reset();
    loadError_.reset();
    Q_EMIT loadErrorChanged();
}

void BrowserPanelController::onLoadFailed(int code, const QString& description, const QUrl& failingUrl)
{
    // An empty failing address is replaced by the page's current one, so the error still names a
    // page where there is one.
    loadError_ = LoadError{code, description, failingUrl.isEmpty() ? page_->url().toString() : failingUrl.toString()};
    Q_EMIT loadErrorChanged();
}

void BrowserPanelController::onHttpError(int status, const QUrl& url)
{
    recordPageEvent(JSONValue::object({{"kind", "resource"},
                                       {"type", "mainFrame"},
                                       {"url", text(url.toString())},
                                       {"result", "HTTP " + std::to_string(status)}}));
}

void BrowserPanelController::load(const QUrl& url)
{
    // Only web pages: the engine would run a "javascript:" address in the shown page.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return;
    page_->load(url);
    armRequestTimeout(url);
}

// Timers are never cancelled; each carries the number of its request and is ignored once that
// number is no longer armed. If load 1 is followed by load 2, armed_ holds 2, and the timer of
// load 1 finds the mismatch and does nothing. Disarming just empties armed_.
void BrowserPanelController::armRequestTimeout(const QUrl& url)
{
    const quint64 request = ++requests_;
    armed_ = request;
    after(timing_.requestTimeout, [this, request, url] { requestTimedOut(request, url); });
}

void BrowserPanelController::requestTimedOut(quint64 request, const QUrl& url)
{
    // A newer load, an answer or the load's own end came first.
    if (armed_ != request || !loading_) return;
    armed_.reset();
    // The engine keeps waiting for a server that never answers; the request ends here as a failed
    // load, and the stop's own end is an aborted load, which leaves no trace.
    page_->stop();
    // Set here rather than left to the stop's own event, so that the state is already right when
    // the error and the state change are announced.
    loading_ = false;
    onLoadFailed(timedOutCode, QString::fromLatin1(timedOutDescription), url);
    syncState();
    Q_EMIT stateChanged();
}

void BrowserPanelController::openExternally() const
{
    if (const auto url = validatedWebURL(page_->url())) QDesktopServices::openUrl(*url);
}

bool BrowserPanelController::inWindow() const
{
    return view_->isVisible() && view_->window() && view_->window()->isVisible();
}

// The address is read from the page at this moment, while the title and the loading flag are the
// ones last recorded by the handlers. "visible" needs both the panel's own flag and a view that is
// really showing in a visible window.
JSONValue::Object BrowserPanelController::stateSnapshot() const
{
    const QUrl current = page_->url();
    const bool open = !current.isEmpty();
    const std::string address = open ? text(current.toString(QUrl::FullyEncoded)) : std::string();
    return JSONValue::Object{{"open", open},
                             {"url", address},
                             {"title", text(title_)},
                             {"local", open && BrowserAddress::isLocalAddress(address)},
                             {"visible", visible_ && inWindow()},
                             {"loading", loading_}};
}

std::optional<std::string> BrowserPanelController::screenshot() const
{
    const QPixmap grabbed = view_->grab();
    if (grabbed.isNull()) return std::nullopt;
    // The height follows the width in proportion, and a narrow view is enlarged: 1600 by 1000
    // becomes 1280 by 800, and so does 640 by 400.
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

// Two parties compete to answer: the time limit and the page's callback. They share the answered
// flag, and whichever sets it first calls done; the other finds it set and returns. The flag and
// done live in shared pointers because either party may run last.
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
    page_->runScript(source, [self, answered, finish](const QVariant& result) {
        if (!self || std::exchange(*answered, true)) return;
        std::optional<JSONValue> value;
        // The wrapped script answers JSON text, which is unpacked here: {"v": 5} gives 5, and an
        // object without "v" gives a default JSONValue, meaning that the script ran but had no
        // result. Anything other than the text of an object leaves the value empty, which callers
        // read as failure.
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
    // The completion is held in a member, not just in the callback, so that the destructor can
    // answer an operation that is still under way.
    current_ = std::move(next.done);
    next.operation(next.token, [this](JSONValue result) {
        auto done = std::exchange(current_, nullptr);
        // Cleared before the answer, so a callback that requests another operation can start the
        // queue at once. The runNext posted below then finds running_ set and returns. Request
        // order holds either way, since new entries go to the back and the front one is taken.
        running_ = false;
        if (done) done(std::move(result));
        // The next operation starts from the event loop, so answers never nest.
        QTimer::singleShot(0, this, [this] { runNext(); });
    });
}

void BrowserPanelController::openPage(const QUrl& url, CancellationToken token, Completion done)
{
    const std::string address = text(url.toString(QUrl::FullyEncoded));
    // The address is judged before the browser tab is shown or anything is queued, so a refusal
    // leaves the panel and the running operation untouched. waitUntilSettled checks again at the
    // end, because a local page can redirect elsewhere.
    if (!BrowserAddress::isLocalAddress(address)) {
        done(JSONValue::object({{"open", false}, {"refused", "not-local"}}));
        return;
    }
    if (requestShow) requestShow(url);
    serialized(
        [this, url](CancellationToken token, Completion finish) {
            // If the page is already loading this very address, that load is joined and its
            // diagnostics are kept. A page that has finished loading the same address is loaded
            // again.
            if (!(page_->url() == url && loading_)) {
                clearDiagnostics();
                load(url);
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

// Polls by scheduling itself again. The timer is passed along by value and never restarted, so the
// deadline counts from the first call. Cancellation is looked at once per round, so it is noticed
// after one poll interval at most.
void BrowserPanelController::waitUntilSettled(QElapsedTimer started, CancellationToken token, Completion done)
{
    if (token.isCancelled()) {
        page_->stop();
        done(JSONValue::object({{"open", false}, {"cancelled", true}}));
        return;
    }
    after(timing_.poll, [this, started, token = std::move(token), done = std::move(done)]() mutable {
        // With the default timing, a load whose last activity is 1000 ms after the start is quiet
        // enough at 3500 ms, and the next poll, at about 3600 ms, answers. A page that keeps
        // reporting events never settles; it is answered once 20000 ms have passed, with its state
        // and "timedOut".
        const bool settled = !loading_ && sinceLastActivity() >= timing_.quietPeriod;
        const bool timedOut = !settled && started.elapsed() > timing_.openDeadline.count();
        if (!settled && !timedOut) {
            waitUntilSettled(started, std::move(token), std::move(done));
            return;
        }
        const std::string address = text(page_->url().toString(QUrl::FullyEncoded));
        // A page that ended up on a non-local address is answered without its address, title or
        // messages.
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
                                                                  {"description", text(loadError_->description)},
                                                                  {"url", text(loadError_->url)}}));
        if (crashed_) result.insertOrAssign("crashed", text(*crashed_));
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
            // The checks run from cheapest to dearest, and the first that applies decides: a
            // status request is answered even while the page loads, and a changed origin is
            // reported in preference to "busy".
            if (statusOnly) {
                finish(JSONValue(std::move(base)));
                return;
            }
            const auto origin = BrowserAddress::pageOrigin(text(current.toString(QUrl::FullyEncoded)));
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
                         // Values that were just read replace those of the snapshot under the same
                         // key. If the page moved on during the read, readPage answers only
                         // "changed", which is added here to the state taken before the read.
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
                  const auto origin = BrowserAddress::pageOrigin(text(page_->url().toString(QUrl::FullyEncoded)));
                  // Scripts answer later, so the text may come from a page that has since been
                  // replaced. The origin alone would miss a reload or another page of the same
                  // site; the count catches those.
                  if (navigationCount_ != navigations || (expectedOrigin && origin != expectedOrigin)) {
                      done(JSONValue::object({{"changed", true}}));
                      return;
                  }
                  JSONValue::Object read;
                  const std::string pageText = value && value->stringValue() ? *value->stringValue() : std::string();
                  // The limit counts graphemes, so no visible character is cut in half. The sizes
                  // compared below are bytes of the same string, and a shorter prefix means that
                  // something was left out.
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
            // The actions are moved out of the stored operation, which works because runNext calls
            // each operation once.
            BrowserStepRun::start(*this, std::move(actions), includeScreenshot, std::move(expectedOrigin),
                                  std::move(token), std::move(finish));
        },
        std::move(token), std::move(done));
}

void BrowserPanelController::sendKey(const KeyCombination& key)
{
    // Qt's web view takes input through its focus proxy, a child widget, so events sent to the
    // view itself would miss the page. The view stands in when there is no proxy.
    QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_;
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
    // The window is checked before the combination is parsed, so an unrecognised combination on a
    // hidden panel answers false, not none.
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
                  // Arming the probe takes a round trip to the page, during which the panel may
                  // have been hidden, so the check is repeated right before the events are sent.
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
                  QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_;
                  // The coordinates are in page units and the widget's are scaled by the zoom: at
                  // a factor of 1.5 the point (100, 40) lands on (150, 60).
                  const QPointF local(x * zoom, y * zoom);
                  const QPointF global = target->mapToGlobal(local);
                  view_->setFocus(Qt::MouseFocusReason);
                  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                                    Qt::NoModifier);
                  QCoreApplication::sendEvent(target, &press);
                  // Qt's list of held buttons describes the state after the event, so it names the
                  // left button for the press and none for the release.
                  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                      Qt::NoModifier);
                  QCoreApplication::sendEvent(target, &release);
                  readProbe(std::move(done));
              });
}

} // namespace Korvane
