// A turn's notes, listed while the turn runs and folded once it has ended.

#pragma once

#include "Korvane/Chat/WorkLog.h"

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// A turn's notes: listed while the turn runs, folded under their count once it has ended.
class WorkLogView : public QWidget {
    Q_OBJECT

public:
    explicit WorkLogView(L10n& l10n, QWidget* parent = nullptr);

    void setNotes(std::vector<DesktopAgent::AgentTimelineStep> notes, bool running);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

private:
    void rebuild();

    L10n& l10n_;
    std::vector<DesktopAgent::AgentTimelineStep> notes_;
    bool running_ = false;
    bool expanded_ = false;
    QVBoxLayout* layout_;
};

} // namespace Korvane
