// A workflow run's steps under its message.

#pragma once

#include "Korvane/ChatData/WorkflowStepInfo.h"

#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace Korvane {

class L10n;

// A workflow run's steps under its message: an open list with the step being worked on last while
// the run goes on, folded under a count once it has ended. Each step opens to its memory updates
// and its message.
class WorkflowStepsView : public QWidget {
    Q_OBJECT

public:
    explicit WorkflowStepsView(L10n& l10n, QWidget* parent = nullptr);

    void setSteps(std::vector<WorkflowStepInfo> steps, bool running);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // Opens or closes one step's row; the step being worked on stays open.
    void setStepOpen(const std::string& id, bool open);
    bool isStepOpen(const std::string& id) const;

private:
    void rebuild();
    QWidget* stepRow(const WorkflowStepInfo& step, bool current);

    L10n& l10n_;
    std::vector<WorkflowStepInfo> steps_;
    bool running_ = false;
    bool expanded_ = false;
    std::set<std::string> open_;
    QVBoxLayout* layout_;
};

} // namespace Korvane
