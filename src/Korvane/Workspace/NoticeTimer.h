// The timer that takes the window's notice away five seconds after it arrived.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class WorkspaceModel;

// Takes the window's notice away five seconds after it arrived, unless it was replaced or cleared
// in between; a new text starts its own five seconds.
class NoticeTimer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds shownFor{5};

    NoticeTimer(WorkspaceModel& workspace, std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent = nullptr);
    ~NoticeTimer() override;

Q_SIGNALS:
    // Just before the timed removal: the banner slides its last notice away rather than dropping it.
    void expiring();

private:
    void follow();

    WorkspaceModel& workspace_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    std::optional<std::string> timed_;
    DesktopCore::CancellationToken token_;
};

} // namespace Korvane
