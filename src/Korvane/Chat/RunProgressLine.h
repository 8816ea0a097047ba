// The status strip of a running turn above the composer.

#pragma once

#include "Korvane/Chat/RunProgress.h"

#include "DesktopCore/Clock.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace Korvane {

class L10n;

// The status strip of a running turn above the composer: what the run does, for how long, and,
// after a quiet spell, a link to stop it. Refreshed once a second while shown.
class RunProgressLine : public QWidget {
    Q_OBJECT

public:
    struct Run {
        DesktopAgent::LiveTurn turn;
        bool workflow = false;
        DesktopCore::Clock::MonotonicTime startedAt{};
        DesktopCore::Clock::MonotonicTime lastChunkAt{};
        bool awaitingApproval = false;
    };

    RunProgressLine(L10n& l10n, std::shared_ptr<const DesktopCore::Clock> clock, QWidget* parent = nullptr);

    void setRun(Run run);
    // Re-reads the clock, as the once-a-second tick does.
    void tick();
    const RunProgress& progress() const { return progress_; }

Q_SIGNALS:
    void stopRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The status on one line, cut with an ellipsis where the strip is too narrow.
    void showStatus();

    L10n& l10n_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    Run run_;
    RunProgress progress_;
    QLabel* status_;
    QString fullStatus_;
    QLabel* elapsed_;
    QWidget* longWaitRow_;
    QTimer* timer_;
};

} // namespace Korvane
