#include "Korvane/Browser/DesktopAgentHost.h"

#include "Korvane/Browser/BrowserPanelController.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>

namespace Korvane {

using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;

namespace {

// The answer of one call, shared by the waiting tool thread and the UI thread.
struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<JSONValue> answer;
    bool cancelled = false;
};

} // namespace

void DesktopAgentHost::setBrowser(BrowserPanelController* browser)
{
    std::lock_guard lock(mutex_);
    browser_ = browser;
}

void DesktopAgentHost::setBrowserSource(std::function<BrowserPanelController*()> source)
{
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

DesktopAgentHost::PageResult DesktopAgentHost::onMainThread(Operation operation, const CancellationToken& token)
{
    auto* application = QCoreApplication::instance();
    if (!application) return std::unexpected(std::string("The built-in browser is not available."));
    // Waiting on the UI thread for work queued to the UI thread would never end.
    if (QThread::currentThread() == application->thread())
        return std::unexpected(std::string("The browser panel cannot be used from the UI thread."));

    QPointer<BrowserPanelController> browser;
    std::function<BrowserPanelController*()> source;
    {
        std::lock_guard lock(mutex_);
        browser = browser_;
        source = source_;
    }
    auto pending = std::make_shared<Pending>();
    const auto answer = [pending](JSONValue value) {
        {
            std::lock_guard lock(pending->mutex);
            if (!pending->answer) pending->answer = std::move(value);
        }
        pending->changed.notify_all();
    };
    QMetaObject::invokeMethod(
        application,
        [browser, source, operation = std::move(operation), token, answer]() mutable {
            if (!browser && source) browser = source();
            if (!browser) {
                answer(JSONValue::object({{"open", false}}));
                return;
            }
            operation(*browser, token, answer);
        },
        Qt::QueuedConnection);

    const auto registration = token.onCancel([pending] {
        {
            std::lock_guard lock(pending->mutex);
            pending->cancelled = true;
        }
        pending->changed.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, [&] { return pending->answer.has_value() || pending->cancelled; });
    if (pending->answer) return std::move(*pending->answer);
    return std::unexpected(std::string("The run was stopped."));
}

DesktopAgentHost::PageResult DesktopAgentHost::openAndCheck(const std::string& url, const CancellationToken& token)
{
    const QUrl address(QString::fromStdString(url));
    return onMainThread(
        [address](BrowserPanelController& browser, CancellationToken token, auto done) {
            browser.openPage(address, std::move(token), std::move(done));
        },
        token);
}

DesktopAgentHost::PageResult DesktopAgentHost::readPage(bool infoOnly, bool includeScreenshot,
                                                        const std::optional<std::string>& expectedOrigin,
                                                        const CancellationToken& token)
{
    return onMainThread(
        [infoOnly, includeScreenshot, expectedOrigin](BrowserPanelController& browser, CancellationToken token,
                                                       auto done) {
            browser.viewPage(infoOnly, includeScreenshot, expectedOrigin, std::move(token), std::move(done));
        },
        token);
}

DesktopAgentHost::PageResult DesktopAgentHost::usePage(const JSONValue::Array& actions, bool includeScreenshot,
                                                       const std::optional<std::string>& expectedOrigin,
                                                       const CancellationToken& token)
{
    return onMainThread(
        [actions, includeScreenshot, expectedOrigin](BrowserPanelController& browser, CancellationToken token,
                                                     auto done) {
            browser.usePage(actions, includeScreenshot, expectedOrigin, std::move(token), std::move(done));
        },
        token);
}

} // namespace Korvane
