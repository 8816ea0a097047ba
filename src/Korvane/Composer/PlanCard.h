// A proposed plan's card in the chat: its goal, steps, criteria and risks, and the actions on it.

#pragma once

#include "Korvane/Composer/PlanActions.h"

#include "DesktopAgent/Run/RunRecords.h"

#include <QFrame>

namespace Korvane {

// A proposed plan in the chat: goal, numbered steps, criteria, risks and, when interactive, execute,
// edit and discuss.
class PlanCard : public QFrame {
    Q_OBJECT

public:
    PlanCard(DesktopAgent::AgentPlan plan, bool interactive, PlanActions actions, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DesktopAgent::AgentPlan plan_;
    PlanActions actions_;
};

} // namespace Korvane
