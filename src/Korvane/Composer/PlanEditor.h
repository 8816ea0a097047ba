// The sheet in which a proposed plan is edited before it runs.

#pragma once

#include "Korvane/Composer/PlanActions.h"

#include "DesktopAgent/Run/RunRecords.h"

#include <QDialog>

class QPushButton;
class QTextEdit;

namespace Korvane {

class EntryListEditor;

// The sheet in which a proposed plan is edited before it runs.
class PlanEditor : public QDialog {
    Q_OBJECT

public:
    PlanEditor(const DesktopAgent::AgentPlan& plan, PlanActions actions, QWidget* parent = nullptr);

    QTextEdit* goalField() const { return goal_; }
    EntryListEditor* steps() const { return steps_; }
    EntryListEditor* criteria() const { return criteria_; }
    EntryListEditor* risks() const { return risks_; }
    QPushButton* executeButton() const { return execute_; }

private:
    void refresh();

    PlanActions actions_;
    QTextEdit* goal_ = nullptr;
    EntryListEditor* steps_ = nullptr;
    EntryListEditor* criteria_ = nullptr;
    EntryListEditor* risks_ = nullptr;
    QPushButton* execute_ = nullptr;
};

} // namespace Korvane
