// The application's side of the agent host: the trash, the browser panel's page operations and the GitHub sign-in.

#include "Korvane/Browser/DesktopAgentHost.h"

#include "Korvane/Browser/BrowserPanelController.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/GitHub/GitHubStateBroadcast.h"
#include "Korvane/Pdf/HTMLPDFRenderer.h"

#include "ToolsFiles/FreedesktopTrash.h"
#include "ToolsGit/GitToolSet.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Korvane {

using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;

namespace {

// The answer of one call, shared by the waiting tool thread and the UI thread.
struct Pending {
    // Guards answer and cancelled, which are written on other threads than the one that waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<JSONValue> answer;
    // Kept apart from answer, so that the waiting thread can prefer an answer that arrived
    // together with the cancellation.
    bool cancelled = false;
};

// Without a secret store there is no sign-in: the result is null, and gitHubAccount() then reports
// no account. Callbacks, transport and clock that the settings leave empty are replaced by
// defaults.
std::shared_ptr<ToolsGit::GitHubDeviceFlow> makeGitHub(DesktopAgentHost::GitHubSettings settings)
{
    if (!settings.secrets) return nullptr;
    auto openURL = settings.openURL ? std::move(settings.openURL) : [](const std::string& address) {
        auto* application = QCoreApplication::instance();
        if (!application) return;
        // Queued to the application's thread, because the flow may ask for the address to be
        // opened from another thread and QDesktopServices belongs to the GUI side.
        QMetaObject::invokeMethod(
            application, [url = QUrl(QString::fromStdString(address))] { QDesktopServices::openUrl(url); },
            Qt::QueuedConnection);
    };
    // The flow announces its states with itself as sender; it is known only once made.
    auto sender = std::make_shared<std::atomic<const ToolsGit::GitHubDeviceFlow*>>(nullptr);
    // Holds a plain pointer to the flow inside the shared atomic. A shared_ptr here would make the
    // flow own itself through its own callback, and it would never be destroyed.
    auto onState = [sender](const ToolsGit::GitHubAuthState& state) { GitHubStateBroadcast::post(sender->load(), state); };
    std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow = ToolsGit::GitHubDeviceFlow::make(
        ToolsGit::GitHubDeviceFlow::resolveClientID(std::nullopt, {}, true), settings.keychainService + ".github",
        settings.account, std::move(settings.secrets), std::move(openURL), std::move(onState),
        settings.transport ? std::move(settings.transport) : ToolsGit::GitHubSend(ToolsGit::GitTools::defaultSend),
        // Polling waits count the time the computer was suspended, as the code's lifetime does.
        settings.clock ? std::move(settings.clock) : DesktopCore::BootClock::shared(), std::move(settings.endpoints));
    // Until this store, a state would be announced with a null sender.
    sender->store(flow.get());
    return flow;
}

} // namespace

DesktopAgentHost::DesktopAgentHost(GitHubSettings github) : github_(makeGitHub(std::move(github))) {}

DesktopAgentHost::~DesktopAgentHost() = default;

std::optional<DesktopAgent::GitHubAccount> DesktopAgentHost::gitHubAccount() const
{
    if (!github_) return std::nullopt;
    return github_->account();
}

DesktopAgentHost::TrashResult DesktopAgentHost::moveToTrash(const std::string& path, const CancellationToken& token)
{
    (void)token;
    // The new place in the trash is not reported.
    auto trashed = ToolsFiles::FreedesktopTrash().trash(path);
    // Only the message of the error is passed on; an empty return value means success.
    if (!trashed) return std::unexpected(trashed.error().message);
    return {};
}

void DesktopAgentHost::setBrowser(BrowserPanelController* browser)
{
    // Tool threads read browser_ and source_ in onMainThread, so both setters take the same mutex.
    std::lock_guard lock(mutex_);
    browser_ = browser;
}

// The source is asked only when no panel is set or the one set is gone, and it is called on the UI
// thread, so it may create the panel there.
void DesktopAgentHost::setBrowserSource(std::function<BrowserPanelController*()> source)
{
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

// Queues the operation to the UI thread and blocks the calling tool thread until the operation
// answers or the token is cancelled. The operation may answer later from a callback; returning
// from it does not end the wait.
DesktopAgentHost::PageResult DesktopAgentHost::onMainThread(Operation operation, const CancellationToken& token)
{
    auto* application = QCoreApplication::instance();
    if (!application) return std::unexpected(std::string("The built-in browser is not available."));
    // Waiting on the UI thread for work queued to the UI thread would never end.
    if (QThread::currentThread() == application->thread())
        return std::unexpected(std::string("The browser panel cannot be used from the UI thread."));

    // Becomes null if the panel is destroyed before the queued call runs; the call then tries the
    // source and otherwise answers "open": false.
    QPointer<BrowserPanelController> browser;
    std::function<BrowserPanelController*()> source;
    {
        // Held only for the copies. Keeping it during the wait would block the setters until the
        // page had answered.
        std::lock_guard lock(mutex_);
        browser = browser_;
        source = source_;
    }
    // Shared, because a cancelled call returns while the operation may still be running; its late
    // answer then still finds a valid object.
    auto pending = std::make_shared<Pending>();
    const auto answer = [pending](JSONValue value) {
        {
            std::lock_guard lock(pending->mutex);
            // The first answer counts and later ones are dropped.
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

    // Declared before the lock below, so on return the mutex is released first and the
    // registration ends after it. A cancel callback waiting for the mutex at that moment can then
    // go on.
    const auto registration = token.onCancel([pending] {
        {
            std::lock_guard lock(pending->mutex);
            // Set under the mutex, so the change cannot fall between the waiter's check of its
            // condition and its going to sleep, where the notification would be lost.
            pending->cancelled = true;
        }
        pending->changed.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, [&] { return pending->answer.has_value() || pending->cancelled; });
    // An answer wins over a cancellation when both are there. Cancelling ends only the wait: the
    // queued operation is not withdrawn and learns of it through its token.
    if (pending->answer) return std::move(*pending->answer);
    return std::unexpected(std::string("The run was stopped."));
}

DesktopAgentHost::PageResult DesktopAgentHost::openInBrowser(const std::string& url, const CancellationToken& token)
{
    const QUrl address(QString::fromStdString(url));
    return onMainThread(
        [address](BrowserPanelController& browser, CancellationToken token, auto done) {
            browser.openPage(address, std::move(token), std::move(done));
        },
        token);
}

DesktopAgentHost::PageResult DesktopAgentHost::viewBrowserPage(bool infoOnly, bool includeScreenshot,
                                                        const std::optional<std::string>& expectedOrigin,
                                                        const CancellationToken& token)
{
    // The arguments are captured by value, here and in the two neighbouring calls, because after a
    // cancellation this method returns and the queued work may run later than the caller's
    // references last.
    return onMainThread(
        [infoOnly, includeScreenshot, expectedOrigin](BrowserPanelController& browser, CancellationToken token,
                                                       auto done) {
            browser.viewPage(infoOnly, includeScreenshot, expectedOrigin, std::move(token), std::move(done));
        },
        token);
}

DesktopAgentHost::PageResult DesktopAgentHost::useBrowserPage(const JSONValue::Array& actions, bool includeScreenshot,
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

// Follows the same pattern as onMainThread, but needs no panel: a renderer is made for this one
// document, and the calling thread waits for its result.
DesktopAgentHost::PDFResult DesktopAgentHost::renderPDF(const std::string& html, const CancellationToken& token)
{
    auto* application = QCoreApplication::instance();
    if (!application) return std::unexpected(std::string("The application cannot print."));
    if (QThread::currentThread() == application->thread())
        return std::unexpected(std::string("A PDF cannot be printed from the UI thread."));
    // The engine would end the whole application rather than start; the caller lays the PDF out itself.
    if (WebEngineSandbox::refusesToStart()) return std::unexpected(std::string("The web engine cannot start here."));
    struct Printing {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<PDFResult> result;
        bool cancelled = false;
    };
    auto printing = std::make_shared<Printing>();
    QMetaObject::invokeMethod(
        application,
        [printing, html] {
            // Created inside the queued call so that it lives on the UI thread. It has no parent;
            // the completion callback below disposes of it.
            auto* renderer = new HTMLPDFRenderer;
            renderer->render(html, [printing, renderer](PDFRenderer::Result result) {
                {
                    std::lock_guard lock(printing->mutex);
                    if (result) printing->result.emplace(std::move(*result));
                    else printing->result.emplace(std::unexpect, result.error().message);
                }
                printing->changed.notify_all();
                // Deleted later rather than at once, because this runs inside the renderer's own
                // callback.
                renderer->deleteLater();
            });
        },
        Qt::QueuedConnection);
    // Cancelling only releases the waiting thread. The renderer gets no token, so it prints to the
    // end, stores its result in the shared object and is then deleted.
    const auto registration = token.onCancel([printing] {
        {
            std::lock_guard lock(printing->mutex);
            printing->cancelled = true;
        }
        printing->changed.notify_all();
    });
    std::unique_lock lock(printing->mutex);
    printing->changed.wait(lock, [&] { return printing->result.has_value() || printing->cancelled; });
    // A finished document is returned even if the run was cancelled at the same moment.
    if (printing->result) return std::move(*printing->result);
    return std::unexpected(std::string("The run was stopped."));
}

} // namespace Korvane
