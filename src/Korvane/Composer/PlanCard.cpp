#include "Korvane/Composer/PlanCard.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Composer/EntryListEditor.h"
#include "Korvane/Composer/PlanEdit.h"
#include "Korvane/Widgets/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QString say(const PlanActions& actions, std::string_view key)
{
    return QString::fromStdString(actions.text ? actions.text(key) : std::string(key));
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = plainText(new QLabel(text, parent));
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

void section(QVBoxLayout* column, const QString& title, const std::vector<std::string>& entries, bool numbered, QWidget* parent)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(heading(title, parent));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The marker stands apart in the secondary colour; a long entry wraps under its own text, not the marker.
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* marker = plainText(new QLabel(numbered ? QStringLiteral("%1.").arg(index + 1) : QStringLiteral("\u2022"), parent));
        marker->setObjectName(QStringLiteral("planMarker"));
        marker->setForegroundRole(QPalette::PlaceholderText);
        marker->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* text = plainText(new QLabel(QString::fromStdString(entries[index]), parent));
        text->setObjectName(QStringLiteral("planLine"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(marker, 0, Qt::AlignTop);
        line->addWidget(text, 1, Qt::AlignTop);
        box->addLayout(line);
    }
    column->addLayout(box);
}

} // namespace

PlanEditor::PlanEditor(const DesktopAgent::AgentPlan& plan, PlanActions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("planEditor"));
    setFixedSize(560, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(heading(say(actions_, "DESKTOP_PLAN_GOAL.EDIT_PLAN"), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* form = new QWidget(scroll);
    auto* fields = new QVBoxLayout(form);
    goal_ = new QLineEdit(QString::fromStdString(plan.goal), form);
    goal_->setPlaceholderText(say(actions_, "DESKTOP_PLAN_GOAL.GOAL"));
    fields->addWidget(goal_);
    const auto remove = say(actions_, "DESKTOP_PLAN_GOAL.REMOVE_ITEM");
    fields->addWidget(heading(say(actions_, "DESKTOP_PLAN_GOAL.STEPS"), form));
    steps_ = new EntryListEditor(plan.steps, PlanEdit::stepLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_STEP"), remove, form);
    fields->addWidget(steps_);
    fields->addWidget(heading(say(actions_, "DESKTOP_PLAN_GOAL.CRITERIA"), form));
    criteria_ = new EntryListEditor(plan.successCriteria, PlanEdit::criterionLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_CRITERION"),
                                    remove, form);
    fields->addWidget(criteria_);
    fields->addWidget(heading(say(actions_, "DESKTOP_PLAN_GOAL.RISKS"), form));
    risks_ = new EntryListEditor(plan.risks, PlanEdit::riskLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_RISK"), remove, form);
    fields->addWidget(risks_);
    fields->addStretch(1);
    scroll->setWidget(form);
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
        const auto plan = PlanEdit::edited(goal_->text().toStdString(), steps_->entries(), criteria_->entries(), risks_->entries());
        if (actions_.execute) actions_.execute(plan);
        accept();
    });
    connect(goal_, &QLineEdit::textChanged, this, &PlanEditor::refresh);
    for (auto* list : {steps_, criteria_, risks_}) connect(list, &EntryListEditor::changed, this, &PlanEditor::refresh);
    refresh();
}

void PlanEditor::refresh()
{
    execute_->setEnabled(PlanEdit::canExecute(goal_->text().toStdString(), steps_->entries(), criteria_->entries()));
}

PlanCard::PlanCard(DesktopAgent::AgentPlan plan, bool interactive, PlanActions actions, QWidget* parent)
    : QFrame(parent), plan_(std::move(plan)), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("planCard"));
    setStyleSheet(QStringLiteral("#planCard { border-radius: 12px; background: rgba(128, 128, 128, 40); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* title = heading(say(actions_, plan_.status == "executed" ? "DESKTOP_PLAN_GOAL.PLAN_EXECUTED"
                                                                                           : "DESKTOP_PLAN_GOAL.PLAN_TITLE"),
                          this);
    title->setObjectName(QStringLiteral("planTitle"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* titleSymbol = new QLabel(this);
    titleSymbol->setObjectName(QStringLiteral("planSymbol"));
    showSymbol(titleSymbol, "list.bullet.clipboard", 16, QPalette::WindowText);
    titleRow->addWidget(titleSymbol);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    section(column, say(actions_, "DESKTOP_PLAN_GOAL.GOAL"), {plan_.goal}, false, this);
    section(column, say(actions_, "DESKTOP_PLAN_GOAL.STEPS"), plan_.steps, true, this);
    if (!plan_.successCriteria.empty()) section(column, say(actions_, "DESKTOP_PLAN_GOAL.CRITERIA"), plan_.successCriteria, false, this);
    if (!plan_.risks.empty()) section(column, say(actions_, "DESKTOP_PLAN_GOAL.RISKS"), plan_.risks, false, this);
    if (!interactive) return;
    auto* row = new QHBoxLayout;
    auto* execute = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.EXECUTE"), this);
    execute->setObjectName(QStringLiteral("execute"));
    execute->setDefault(true);
    auto* edit = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.EDIT_PLAN"), this);
    edit->setObjectName(QStringLiteral("editPlan"));
    auto* discuss = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.DISCUSS"), this);
    discuss->setObjectName(QStringLiteral("discuss"));
    row->addWidget(execute);
    row->addWidget(edit);
    row->addWidget(discuss);
    row->addStretch(1);
    column->addLayout(row);
    connect(execute, &QPushButton::clicked, this, [this] {
        if (actions_.execute) actions_.execute(plan_);
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        auto* editor = new PlanEditor(plan_, actions_, window());
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
    });
    connect(discuss, &QPushButton::clicked, this, [this] {
        if (actions_.discuss) actions_.discuss();
    });
}

} // namespace Korvane
