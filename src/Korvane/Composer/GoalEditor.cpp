// How the goal editor sheet is laid out and saves the goal through the workspace.

#include "Korvane/Composer/GoalEditor.h"

#include "Korvane/Composer/EntryListEditor.h"
#include "Korvane/Composer/GoalEdit.h"
#include "Korvane/Composer/ReturnClicks.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/GrowingTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace Korvane {

namespace {

using DesktopAgent::DesktopGoal;

} // namespace

// Fills the sheet from the goal given, or leaves it empty for a new one, and connects the fields
// to save. The goal is kept as it was on opening, because save compares the typed criteria with it
// to carry over their met flags and a paused status.
GoalEditor::GoalEditor(std::optional<DesktopGoal> goal, GoalActions actions, QWidget* parent)
    : QDialog(parent), goal_(std::move(goal)), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("goalEditor"));
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(say(actions_, goal_ ? "DESKTOP_PLAN_GOAL.EDIT_GOAL" : "DESKTOP_PLAN_GOAL.NEW_GOAL_TITLE"), this);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    column->addWidget(title);
    text_ = new QTextEdit(this);
    // Pasted text loses its formatting; the goal is read back as plain text.
    text_->setAcceptRichText(false);
    text_->setPlaceholderText(say(actions_, "DESKTOP_PLAN_GOAL.GOAL"));
    text_->setPlainText(goal_ ? QString::fromStdString(goal_->text) : QString());
    // The field grows with the goal from two lines to five, then scrolls.
    growWithText(text_, 2, 5);
    column->addWidget(text_);
    auto* heading = new QLabel(say(actions_, "DESKTOP_PLAN_GOAL.CRITERIA"), this);
    heading->setObjectName(QStringLiteral("criteriaHeading"));
    // A headline: the body size, bold.
    auto headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    std::vector<std::string> texts;
    // Only the texts go into the list. The met flags stay behind in goal_ and are matched again by
    // text on saving.
    if (goal_)
        for (const auto& criterion : goal_->criteria) texts.push_back(criterion.text);
    criteria_ = new EntryListEditor(std::move(texts), GoalEdit::criterionLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_CRITERION"),
                                    say(actions_, "DESKTOP_PLAN_GOAL.REMOVE_ITEM"), this);
    column->addWidget(criteria_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setStyleSheet(QStringLiteral("color: red;"));
    error_->setFont(calloutFont(error_->font()));
    error_->setWordWrap(true);
    // Takes no room until a save fails.
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(say(actions_, "COMMON.CANCEL"), this);
    save_ = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.SAVE_GOAL"), this);
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    // Closing this way saves nothing and emits no accepted signal, so the goal row does not
    // refresh.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &GoalEditor::save);
    // Return saves, as the default button promises; Shift or Alt with it breaks the line.
    text_->installEventFilter(new ReturnClicks(save_, this));
    const auto enable = [this] { save_->setEnabled(GoalEdit::canSave(text_->toPlainText().toStdString())); };
    connect(text_, &QTextEdit::textChanged, this, enable);
    // The text was set before the connection was made, so the button's first state has to be
    // worked out here: disabled for a new goal, whose text is empty.
    enable();
}

void GoalEditor::save()
{
    const auto text = text_->toPlainText().toStdString();
    // Checked again because save is public and can be called without the button. Without a save
    // function the sheet simply stays open.
    if (!GoalEdit::canSave(text) || !actions_.save) return;
    // Editing a paused goal asks for paused again; for any other goal no status is passed.
    auto saved = actions_.save(text, GoalEdit::criteria(goal_, criteria_->entries()), GoalEdit::requestedStatus(goal_));
    if (!saved) {
        // The sheet stays open with everything as typed.
        error_->setText(QString::fromStdString(saved.error()));
        error_->show();
        return;
    }
    // Passes on the goal as the store returned it, not as typed. This comes before accept, whose
    // signal makes the goal row read the goal again, so the owner has the new one by then.
    if (actions_.updated) actions_.updated(*saved);
    accept();
}

} // namespace Korvane
