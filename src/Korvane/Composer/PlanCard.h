// A proposed plan's card in the chat, with the sheet that edits the plan before it runs.

#pragma once

#include "DesktopAgent/Run/RunRecords.h"

#include <QDialog>
#include <QFrame>

#include <functional>
#include <string>
#include <string_view>

class QTextEdit;
class QPushButton;

namespace Korvane {

class EntryListEditor;

// What a plan card asks of the workspace: run the plan (leaving plan mode) or keep discussing it.
struct PlanActions {
    std::function<void(const DesktopAgent::AgentPlan&)> execute;
    std::function<void()> discuss;
    std::function<std::string(std::string_view)> text;
};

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
