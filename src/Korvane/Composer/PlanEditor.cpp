// How the plan editor sheet is laid out, checks the edited plan and carries it out.

#include "Korvane/Composer/PlanEditor.h"

#include "Korvane/Composer/EntryListEditor.h"
#include "Korvane/Composer/PlanEdit.h"
#include "Korvane/Composer/PlanHeadings.h"
#include "Korvane/Composer/ReturnClicks.h"
#include "Korvane/Widgets/GrowingTextField.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Korvane {

// The given plan only fills the fields and is not kept: what gets executed is read back from the
// widgets at the click. Everything built here is parented to the sheet or its form and goes with
// it.
PlanEditor::PlanEditor(const DesktopAgent::AgentPlan& plan, PlanActions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("planEditor"));
    setFixedSize(560, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = heading(say(actions_, "DESKTOP_PLAN_GOAL.EDIT_PLAN"), title3, this);
    title->setObjectName(QStringLiteral("planEditorTitle"));
    column->addWidget(title);
    auto* scroll = new QScrollArea(this);
    // Lets the form follow the width of the scroll area, so that its fields wrap instead of
    // keeping their own size.
    scroll->setWidgetResizable(true);
    auto* form = new QWidget(scroll);
    auto* fields = new QVBoxLayout(form);
    goal_ = new QTextEdit(form);
    goal_->setObjectName(QStringLiteral("goal"));
    // Pasted text loses its formatting, in keeping with the plain text read back from the field.
    goal_->setAcceptRichText(false);
    // Tab moves on to the next field instead of typing a tab into the goal.
    goal_->setTabChangesFocus(true);
    goal_->setPlainText(QString::fromStdString(plan.goal));
    goal_->setPlaceholderText(say(actions_, "DESKTOP_PLAN_GOAL.GOAL"));
    growWithText(goal_, 1);
    // A grouped form: the goal in a section of its own, then one titled section per list.
    const auto section = [&](const QString& title, QWidget* content) {
        // Captures by reference, which holds because the helper is only called within this
        // constructor. It returns the box so that a caller can name it.
        auto* box = new QGroupBox(title, form);
        auto* inside = new QVBoxLayout(box);
        inside->addWidget(content);
        fields->addWidget(box);
        return box;
    };
    section(QString(), goal_)->setObjectName(QStringLiteral("planGoalSection"));
    const auto remove = say(actions_, "DESKTOP_PLAN_GOAL.REMOVE_ITEM");
    // The list gets the plan's steps together with the most it should hold, 30 for steps and 15
    // each for criteria and risks.
    steps_ = new EntryListEditor(plan.steps, PlanEdit::stepLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_STEP"), remove, form);
    section(say(actions_, "DESKTOP_PLAN_GOAL.STEPS"), steps_);
    criteria_ = new EntryListEditor(plan.successCriteria, PlanEdit::criterionLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_CRITERION"),
                                    remove, form);
    section(say(actions_, "DESKTOP_PLAN_GOAL.CRITERIA"), criteria_);
    risks_ = new EntryListEditor(plan.risks, PlanEdit::riskLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_RISK"), remove, form);
    section(say(actions_, "DESKTOP_PLAN_GOAL.RISKS"), risks_);
    // Takes up spare height below the last section, so that short plans stay at the top.
    fields->addStretch(1);
    scroll->setWidget(form);
    // The scroll area takes the height left over in the fixed sheet, which keeps the title and the
    // buttons in view however long the plan grows.
    column->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.CANCEL"), this);
    execute_ = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.EXECUTE_EDITED"), this);
    execute_->setObjectName(QStringLiteral("executeEdited"));
    execute_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(execute_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(execute_, &QPushButton::clicked, this, [this] {
        if (!execute_->isEnabled()) return;
        // Reads the fields at the moment of the click, so the last keystrokes count. The lists are
        // cleaned on the way, while the goal goes out exactly as typed.
        const auto plan = PlanEdit::edited(goal_->toPlainText().toStdString(), steps_->entries(), criteria_->entries(), risks_->entries());
        // Runs before the sheet closes. Without an execute action the sheet still closes as
        // accepted.
        if (actions_.execute) actions_.execute(plan);
        accept();
    });
    connect(goal_, &QTextEdit::textChanged, this, &PlanEditor::refresh);
    // In the goal field Return carries the plan out, as everywhere else in the sheet.
    goal_->installEventFilter(new ReturnClicks(execute_, this));
    // Risks are followed too, although they do not affect whether the plan can be executed.
    for (auto* list : {steps_, criteria_, risks_}) connect(list, &EntryListEditor::changed, this, &PlanEditor::refresh);
    // The signals above only report later edits, so the button's first state, for the plan as
    // loaded, has to be set here.
    refresh();
}

// Recomputes the button from the current texts on each change: blanking the only criterion
// disables it, and typing one again enables it.
void PlanEditor::refresh()
{
    execute_->setEnabled(PlanEdit::canExecute(goal_->toPlainText().toStdString(), steps_->entries(), criteria_->entries()));
}

} // namespace Korvane
