// The browser of a main window, which the inspector shows and the agent drives.

#pragma once

#include "Korvane/Browser/KeyCombination.h"
#include "Korvane/Browser/PageDiagnostics.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include "WebViews/WebViews.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace Korvane {

// The browser of a main window: one web view that the inspector's browser tab shows and the agent
// drives. It keeps the observed page state, the page diagnostics, and the queue that runs the
// agent's page operations one at a time in request order. Main thread only.
class BrowserPanelController final : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(DesktopCore::JSONValue)>;

    struct LoadError {
        int code = 0;
        QString description;
        QString url;
        friend bool operator==(const LoadError&, const LoadError&) = default;
    };

    // The waits of the agent operations; tests shorten them.
    struct Timing {
        std::chrono::milliseconds openDeadline{20000};
        std::chrono::milliseconds quietPeriod{2500};
        std::chrono::milliseconds poll{200};
        std::chrono::milliseconds stepPause{150};
        std::chrono::milliseconds settle{1500};
        std::chrono::milliseconds settlePoll{250};
        std::chrono::milliseconds longestWait{5000};
        std::chrono::milliseconds stepBudget{60000};
        // A page script that does not answer (a stuck page, an open dialog) is given up after this.
        std::chrono::milliseconds scriptLimit{10000};
        // Input events travel to the page's process apart from scripts: the probe is read after this.
        std::chrono::milliseconds inputDelivery{100};
        // A page loaded by address whose server has not answered by then fails as timed out.
        std::chrono::milliseconds requestTimeout{60000};
    };

    // The engine's number and text for a request that timed out, which a load past
    // `requestTimeout` fails with.
    static constexpr int timedOutCode = -7;
    static constexpr const char* timedOutDescription = "net::ERR_TIMED_OUT";

    // The storage name of the edition's persistent profile (a window names one per account after it).
    static constexpr const char* persistentProfileName = "6F4E2A9C-2B11-4C1B-9C55-0B7C1F3AD001";
    static constexpr int pageTextLimit = 20000;
    static constexpr int screenshotWidth = 1280;
    static constexpr const char* crashText = "the web content process ended";
    static constexpr const char* notReachedDetail =
        "did not reach the page: the browser panel is not on screen or an app dialog covers it.";

    // Without a profile the panel uses the edition's persistent browser profile, whose cookies and
    // storage survive restarts; tests pass an off-the-record one. Opens the web engine's module,
    // which must be there (WindowInspector::availableBrowser asks first).
    explicit BrowserPanelController(QWebEngineProfile* profile = nullptr, QObject* parent = nullptr);
    ~BrowserPanelController() override;

    // The engine's view, for tests that look inside it; the panel itself uses it as a widget.
    QWebEngineView* webView() const;
    // The view as the inspector's browser tab shows it.
    QWidget* webWidget() const { return view_; }

    // The address bar's buttons.
    void back();
    void forward();
    void stop();
    void reload();

    // Observed page state.
    QUrl url() const { return url_; }
    QString title() const { return title_; }
    bool loading() const { return loading_; }
    bool canGoBack() const { return canGoBack_; }
    bool canGoForward() const { return canGoForward_; }
    std::optional<LoadError> loadError() const { return loadError_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible);

    // Page diagnostics.
    const DesktopCore::JSONValue::Array& consoleMessages() const { return diagnostics_.consoleMessages(); }
    const DesktopCore::JSONValue::Array& resourceErrors() const { return diagnostics_.resourceErrors(); }
    std::optional<QString> crashed() const { return crashed_; }
    qint64 navigationCount() const { return navigationCount_; }
    void recordPageEvent(const DesktopCore::JSONValue& event);
    void clearDiagnostics();

    // Asks the workspace to show the browser tab.
    std::function<void(const QUrl&)> requestShow;

    void setTiming(Timing timing) { timing_ = timing; }
    const Timing& timing() const { return timing_; }

    // Loads an http or https address into the panel as the address bar, the coordinator and the
    // commands panel do, as a request with the time-out of `Timing`; other schemes are ignored.
    void load(const QUrl& url);
    // Opens the page in the user's default browser (http and https with a host only).
    void openExternally() const;

    // The agent's operations; each answers exactly once, on the main thread.
    void openPage(const QUrl& url, DesktopCore::CancellationToken token, Completion done);
    void viewPage(bool statusOnly, bool includeScreenshot, std::optional<std::string> expectedOrigin,
                  DesktopCore::CancellationToken token, Completion done);
    void usePage(DesktopCore::JSONValue::Array actions, bool includeScreenshot,
                 std::optional<std::string> expectedOrigin, DesktopCore::CancellationToken token, Completion done);

    // The page state record {"open", "url", "title", "local", "visible", "loading"}.
    DesktopCore::JSONValue::Object stateSnapshot() const;
    // Base64 of a JPEG of the visible page, 1280 pixels wide; none when it cannot be made.
    std::optional<std::string> screenshot() const;

    // Real input to the page. pressKey answers none for an unrecognised combination; both answer
    // whether the page's input probe saw the events.
    void pressKey(const QString& combination, std::function<void(std::optional<bool>)> done);
    void clickAt(double x, double y, std::function<void(bool)> done);

    // Runs a page script in the agent's script world with the named variables; answers the
    // script's result, or none when it threw, did not answer in time or the page went away.
    void runScript(const QString& body, const DesktopCore::JSONValue& variables,
                   std::function<void(std::optional<DesktopCore::JSONValue>)> done);

    // One of the agent's steps (wait, scroll, press, click, type), answered with its step result
    // {"ok", "detail"} (and "found" for a step that names an element).
    void runStep(const DesktopCore::JSONValue& step, Completion done);
    // Runs the element script for the text, selector or label and the index (among editable elements
    // only, when asked), answered with the script's element answer.
    void locateElement(std::optional<std::string> text, std::optional<std::string> selector, std::optional<std::string> label,
                       std::int64_t index, bool editable, Completion done);

    // Runs work after the delay unless the controller is gone by then.
    void after(std::chrono::milliseconds delay, std::function<void()> work);
    // The latest page or navigation event, and the time since then.
    std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_; }
    std::chrono::milliseconds sinceLastActivity() const;

    // What was typed into the address bar as an http or https address with a host and without user
    // or password; loopback names without a scheme get "http://", anything else "https://".
    static std::optional<QUrl> normalizedAddress(const QString& typed);
    // Adds the record to the diagnostics list, or counts it on the first one with the same value under key.
    static void appendRecord(DesktopCore::JSONValue::Array& list, DesktopCore::JSONValue record, std::string_view key)
    {
        PageDiagnostics::appendRecord(list, std::move(record), key);
    }

Q_SIGNALS:
    void stateChanged();
    void loadErrorChanged();
    void visibleChanged(bool visible);

private:
    using Operation = std::function<void(DesktopCore::CancellationToken, Completion)>;
    struct Queued {
        Operation operation;
        DesktopCore::CancellationToken token;
        Completion done;
    };

    void serialized(Operation operation, DesktopCore::CancellationToken token, Completion done);
    void runNext();
    void syncState();
    void noteActivity();
    void onLoading(const WebViews::Loading& info);
    // The latest load's document came: counted once a load, by whichever of its signs comes first.
    void documentCommitted();
    void onLoadFailed(int code, const QString& description, const QUrl& failingUrl);
    void onHttpError(int status, const QUrl& url);
    void waitUntilSettled(QElapsedTimer started, DesktopCore::CancellationToken token, Completion done);
    void readPage(bool includeScreenshot, std::optional<std::string> expectedOrigin, Completion done);
    void sendKey(const KeyCombination& key);
    void readProbe(std::function<void(bool)> done);
    bool inWindow() const;
    void armRequestTimeout(const QUrl& url);
    void disarmRequestTimeout() { armed_.reset(); }
    void clickStep(const DesktopCore::JSONValue& click, Completion done);
    void typeStep(const DesktopCore::JSONValue& type, Completion done);
    void typeCharacters(std::shared_ptr<std::vector<QString>> keys, std::size_t next, std::size_t count, Completion done);
    void requestTimedOut(quint64 request, const QUrl& url);

    // A profile of the panel's own is its child, released after the page.
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<WebViews::PanelPage> page_;
    QWidget* view_ = nullptr;
    class MessageRelay;
    std::unique_ptr<MessageRelay> relay_;

    QUrl url_;
    QString title_;
    bool loading_ = false;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    std::optional<LoadError> loadError_;
    bool visible_ = false;
    PageDiagnostics diagnostics_;
    std::optional<QString> crashed_;
    qint64 navigationCount_ = 0;
    // Whether the latest load has committed its document (nothing is pending before the first).
    bool committed_ = true;
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
    Timing timing_;
    // The loads by address so far, and the one whose answer the time-out waits for.
    quint64 requests_ = 0;
    std::optional<quint64> armed_;

    std::deque<Queued> queue_;
    Completion current_;
    bool running_ = false;

    friend class BrowserStepRun;
};

} // namespace Korvane
