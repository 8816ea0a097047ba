// One run of the agent's steps on the browser panel's page.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class BrowserPanelController;

// One run of the agent's steps (wait, scroll, press, click, type) on the panel's page of this
// computer: every step is reported, a failed step makes the rest "Not run.", a step that takes the
// page to another origin ends the run, and the result carries the page's text afterwards and the
// console messages and failed resources that appeared during the steps apart from earlier ones.
class BrowserStepRun final : public std::enable_shared_from_this<BrowserStepRun> {
public:
    using Completion = std::function<void(DesktopCore::JSONValue)>;

    static void start(BrowserPanelController& controller, DesktopCore::JSONValue::Array actions,
                      bool includeScreenshot, std::optional<std::string> expectedOrigin,
                      DesktopCore::CancellationToken token, Completion done);

    BrowserStepRun(BrowserPanelController& controller, DesktopCore::JSONValue::Array actions, bool includeScreenshot,
                   DesktopCore::CancellationToken token, Completion done);

private:
    void waitForLoad(int sleeps);
    void nextAction();
    void afterStep(DesktopCore::JSONValue result);
    void settle(QElapsedTimer since);
    void finish();
    std::optional<std::string> currentAddress() const;

    BrowserPanelController& controller_;
    DesktopCore::JSONValue::Array actions_;
    bool includeScreenshot_;
    DesktopCore::CancellationToken token_;
    Completion done_;
    QElapsedTimer started_;
    std::optional<std::string> startOrigin_;
    DesktopCore::JSONValue::Array earlierConsole_;
    DesktopCore::JSONValue::Array earlierResources_;
    DesktopCore::JSONValue::Array results_;
    bool failed_ = false;
};

} // namespace Korvane
