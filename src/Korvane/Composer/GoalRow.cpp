// How the chat's goal row and the goal editor sheet are laid out.

#include "Korvane/Composer/GoalRow.h"

#include "Korvane/Widgets/OneLineLabel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Composer/EntryListEditor.h"
#include "Korvane/Composer/GoalEdit.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/GrowingTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

using DesktopAgent::DesktopGoal;

QString say(const GoalActions& actions, std::string_view key)
{
    return QString::fromStdString(actions.text ? actions.text(key) : std::string(key));
}

// A symbol beside a wrapping text, the text in `role`.
QHBoxLayout* iconLine(std::string_view symbol, const QString& text, const char* name, QPalette::ColorRole role, QWidget* parent)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* mark = new QLabel(parent);
    showSymbol(mark, symbol, 14, role);
    mark->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setForegroundRole(role);
    line->addWidget(mark);
    line->addWidget(label, 1);
    return line;
}

// Takes everything out of `layout`, nested rows included; the widgets go once their events are done.
void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

} // namespace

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
    if (goal_)
        for (const auto& criterion : goal_->criteria) texts.push_back(criterion.text);
    criteria_ = new EntryListEditor(std::move(texts), GoalEdit::criterionLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_CRITERION"),
                                    say(actions_, "DESKTOP_PLAN_GOAL.REMOVE_ITEM"), this);
    column->addWidget(criteria_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setStyleSheet(QStringLiteral("color: red;"));
    error_->setWordWrap(true);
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
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &GoalEditor::save);
    const auto enable = [this] { save_->setEnabled(GoalEdit::canSave(text_->toPlainText().toStdString())); };
    connect(text_, &QTextEdit::textChanged, this, enable);
    enable();
}

void GoalEditor::save()
{
    const auto text = text_->toPlainText().toStdString();
    if (!GoalEdit::canSave(text) || !actions_.save) return;
    auto saved = actions_.save(text, GoalEdit::criteria(goal_, criteria_->entries()), GoalEdit::requestedStatus(goal_));
    if (!saved) {
        // The sheet stays open with everything as typed.
        error_->setText(QString::fromStdString(saved.error()));
        error_->show();
        return;
    }
    if (actions_.updated) actions_.updated(*saved);
    accept();
}

GoalRow::GoalRow(GoalActions actions, QWidget* parent) : QFrame(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("goalRow"));
    setStyleSheet(QStringLiteral("#goalRow { border-radius: 10px; background: rgba(128, 128, 128, 40); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    text_ = new OneLineLabel(this);
    text_->setObjectName(QStringLiteral("goalText"));
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setForegroundRole(QPalette::PlaceholderText);
    menu_ = new QToolButton(this);
    menu_->setObjectName(QStringLiteral("goalMenu"));
    menu_->setIcon(symbolIcon("ellipsis.circle"));
    menu_->setAutoRaise(true);
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setMenu(new QMenu(menu_));
    menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    expand_ = new QToolButton(this);
    expand_->setObjectName(QStringLiteral("expand"));
    expand_->setAutoRaise(true);
    connect(expand_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    header->addWidget(status_);
    header->addWidget(text_, 1);
    header->addWidget(progress_);
    header->addWidget(menu_);
    header->addWidget(expand_);
    column->addLayout(header);
    details_ = new QVBoxLayout;
    column->addLayout(details_);
    refresh();
}

void GoalRow::setExpanded(bool expanded)
{
    expanded_ = expanded;
    refresh();
}

void GoalRow::refresh()
{
    const auto goal = actions_.goal ? actions_.goal() : std::nullopt;
    setVisible(goal.has_value());
    clear(details_);
    if (!goal) return;
    switch (goal->status) {
    case DesktopGoal::Status::active: showSymbol(status_, "flag", 16, QPalette::Highlight); break;
    case DesktopGoal::Status::paused: showSymbol(status_, "pause.circle", 16, QPalette::Highlight); break;
    case DesktopGoal::Status::achieved:
        status_->setPixmap(symbolPixmap("flag.checkered", 16, Appearance::tone(Appearance::Tone::success, palette()), devicePixelRatioF()));
        break;
    }
    const auto full = QString::fromStdString(goal->text);
    text_->setWraps(expanded_);
    text_->setFullText(full);
    const auto progress = GoalEdit::progress(*goal);
    progress_->setText(QString::fromStdString(progress));
    progress_->setVisible(!progress.empty());
    expand_->setIcon(symbolIcon(expanded_ ? "chevron.up" : "chevron.down"));

    auto* menu = menu_->menu();
    menu->clear();
    if (goal->status == DesktopGoal::Status::active)
        menu->addAction(say(actions_, "DESKTOP_PLAN_GOAL.PAUSE"), this, [this] { if (actions_.setPaused) actions_.setPaused(true); });
    if (goal->status == DesktopGoal::Status::paused)
        menu->addAction(say(actions_, "DESKTOP_PLAN_GOAL.RESUME"), this, [this] { if (actions_.setPaused) actions_.setPaused(false); });
    menu->addAction(say(actions_, "DESKTOP_PLAN_GOAL.EDIT_GOAL"), this, [this, goal] {
        auto* editor = new GoalEditor(goal, actions_, window());
        editor->setAttribute(Qt::WA_DeleteOnClose);
        connect(editor, &QDialog::accepted, this, &GoalRow::refresh);
        editor->open();
    });
    menu->addSeparator();
    menu->addAction(say(actions_, "DESKTOP_PLAN_GOAL.CLEAR_GOAL"), this, [this] { if (actions_.clear) actions_.clear(); });

    if (!expanded_) return;
    for (const auto& criterion : goal->criteria) {
        details_->addLayout(iconLine(criterion.met ? "checkmark.circle.fill" : "circle", QString::fromStdString(criterion.text),
                                     "criterion", criterion.met ? QPalette::PlaceholderText : QPalette::WindowText, this));
    }
    if (goal->blockedReason) {
        auto* line = iconLine("exclamationmark.bubble", QString::fromStdString(*goal->blockedReason), "blocked", QPalette::WindowText, this);
        auto* blocked = static_cast<QLabel*>(line->itemAt(1)->widget());
        Appearance::showInTone(blocked, Appearance::Tone::warning);
        auto* mark = static_cast<QLabel*>(line->itemAt(0)->widget());
        mark->setPixmap(symbolPixmap("exclamationmark.bubble", 14, Appearance::tone(Appearance::Tone::warning, palette()), devicePixelRatioF()));
        details_->addLayout(line);
    }
}

} // namespace Korvane
