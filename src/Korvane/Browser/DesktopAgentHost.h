#pragma once

#include "DesktopAgent/Tools/AgentHost.h"

#include <QPointer>

#include <functional>
#include <mutex>

namespace Korvane {

class BrowserPanelController;

// The application's side of the agent host: the page operations of the window's browser panel,
// which it holds weakly. Tools call it from their own threads; every call is carried out on the UI
// thread and the tool's thread waits for the answer (or for its cancellation). Without a panel the
// answer is {"open": false}.
class DesktopAgentHost final : public DesktopAgent::AgentHost {
public:
    DesktopAgentHost() = default;

    // Set and read on the UI thread.
    void setBrowser(BrowserPanelController* browser);
    // Called on the UI thread when a call finds no browser: the window makes its panel on first use
    // (starting the web engine costs time and memory a window without browser work never needs).
    void setBrowserSource(std::function<BrowserPanelController*()> source);

    PageResult openAndCheck(const std::string& url, const DesktopCore::CancellationToken& token) override;
    PageResult readPage(bool infoOnly, bool includeScreenshot, const std::optional<std::string>& expectedOrigin,
                        const DesktopCore::CancellationToken& token) override;
    PageResult usePage(const DesktopCore::JSONValue::Array& actions, bool includeScreenshot,
                       const std::optional<std::string>& expectedOrigin,
                       const DesktopCore::CancellationToken& token) override;

private:
    using Operation =
        std::function<void(BrowserPanelController&, DesktopCore::CancellationToken, std::function<void(DesktopCore::JSONValue)>)>;
    PageResult onMainThread(Operation operation, const DesktopCore::CancellationToken& token);

    std::mutex mutex_;
    QPointer<BrowserPanelController> browser_;
    std::function<BrowserPanelController*()> source_;
};

} // namespace Korvane
