// How the chat's goal row shows the goal's status, progress and criteria, and what its menu does.

#include "Korvane/Composer/GoalRow.h"

#include "Korvane/Composer/GoalEdit.h"
#include "Korvane/Composer/GoalEditor.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/OneLineLabel.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

using DesktopAgent::DesktopGoal;

// A symbol beside a wrapping text, the text in `role`.
QHBoxLayout* iconLine(std::string_view symbol, const QString& text, const char* name, QPalette::ColorRole role, QWidget* parent)
{
    // The layout has no parent yet; the caller adds it to its own. The labels belong to `parent`
    // from the start, not to the layout.
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* mark = new QLabel(parent);
    showSymbol(mark, symbol, 14, role);
    mark->setAlignment(Qt::AlignTop);
    auto* label = plainText(new QLabel(text, parent));
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(calloutFont(parent->font()));
    label->setWordWrap(true);
    label->setForegroundRole(role);
    // The symbol is item 0 and the text item 1; refresh relies on this order when it recolours the
    // blocked line.
    line->addWidget(mark);
    line->addWidget(label, 1);
    return line;
}

// Takes everything out of `layout`, nested rows included; the widgets go once their events are done.
void clear(QLayout* layout)
{
    // takeAt hands the item over to the caller, hence the delete below.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Deleting a nested layout does not delete its widgets, which are children of the row.
        // Without this step the old symbols and texts would stay on screen with no layout to place
        // them.
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

} // namespace

// Creates the parts that last as long as the row: the header, an empty menu and an empty layout
// for the details. What they show is filled in by refresh, called once at the end and again
// whenever the goal may have changed.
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
    // The box reads in the callout size, set on each text: the box's style sheet stops a font from reaching them.
    text_->setFont(calloutFont(font()));
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setForegroundRole(QPalette::PlaceholderText);
    // Qt offers no tabular figures: a fixed-pitch face keeps the digits of equal width.
    progress_->setFont(monospacedFont(calloutFont(font())));
    menu_ = new QToolButton(this);
    menu_->setObjectName(QStringLiteral("goalMenu"));
    menu_->setIcon(symbolIcon("ellipsis.circle"));
    menu_->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu at once.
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

// Reads the goal afresh through the actions and redraws everything from it; the row itself
// remembers only whether it is expanded.
void GoalRow::refresh()
{
    const auto goal = actions_.goal ? actions_.goal() : std::nullopt;
    setVisible(goal.has_value());
    // Done before the early return and before the check for the collapsed state, so that old
    // criteria neither linger nor double up.
    clear(details_);
    if (!goal) return;
    switch (goal->status) {
    case DesktopGoal::Status::active: showSymbol(status_, "flag", 16, QPalette::Highlight); break;
    case DesktopGoal::Status::paused: showSymbol(status_, "pause.circle", 16, QPalette::Highlight); break;
    case DesktopGoal::Status::achieved:
        // This colour comes from a tone and not from a palette role, so the pixmap is drawn
        // directly, at the screen's pixel ratio to stay sharp.
        status_->setPixmap(symbolPixmap("flag.checkered", 16, Appearance::tone(Appearance::Tone::success, palette()), devicePixelRatioF()));
        break;
    }
    const auto full = QString::fromStdString(goal->text);
    // Collapsed, the goal keeps to one line; expanded, it wraps to its full length.
    text_->setWraps(expanded_);
    text_->setFullText(full);
    const auto progress = GoalEdit::progress(*goal);
    progress_->setText(QString::fromStdString(progress));
    // A goal without criteria gives an empty progress text, and its label then takes no room in
    // the header.
    progress_->setVisible(!progress.empty());
    expand_->setIcon(symbolIcon(expanded_ ? "chevron.up" : "chevron.down"));

    auto* menu = menu_->menu();
    // The menu object stays with the button while its entries are replaced, as they depend on the
    // status: an active goal can be paused, a paused one resumed, and an achieved one neither.
    menu->clear();
    if (goal->status == DesktopGoal::Status::active)
        menu->addAction(say(actions_, "DESKTOP_PLAN_GOAL.PAUSE"), this, [this] { if (actions_.setPaused) actions_.setPaused(true); });
    if (goal->status == DesktopGoal::Status::paused)
        menu->addAction(say(actions_, "DESKTOP_PLAN_GOAL.RESUME"), this, [this] { if (actions_.setPaused) actions_.setPaused(false); });
    // The goal is captured by value, so the editor opens with the goal as of the last refresh.
    menu->addAction(say(actions_, "DESKTOP_PLAN_GOAL.EDIT_GOAL"), this, [this, goal] {
        auto* editor = new GoalEditor(goal, actions_, window());
        // Nobody keeps a pointer to the sheet: it deletes itself on closing, whether saved or
        // cancelled.
        editor->setAttribute(Qt::WA_DeleteOnClose);
        connect(editor, &QDialog::accepted, this, &GoalRow::refresh);
        // Returns at once, without a nested event loop, so the result has to come through the
        // accepted signal.
        editor->open();
    });
    menu->addSeparator();
    // A menu entry has no destructive role of its own here: the bin in the error colour marks it.
    menu->addAction(tintedSymbolIcon("trash", Appearance::tone(Appearance::Tone::error, menu->palette())),
                    say(actions_, "DESKTOP_PLAN_GOAL.CLEAR_GOAL"), this, [this] {
                        // The handler only passes the request on; the row disappears at the next
                        // refresh that finds no goal.
                        if (actions_.clear) actions_.clear();
                    });

    // Collapsed, the row ends with its header, so the criteria and the blocked reason appear only
    // when it is expanded.
    if (!expanded_) return;
    for (const auto& criterion : goal->criteria) {
        // A met criterion gets a filled check mark and steps back in the placeholder colour; an
        // open one keeps the normal text colour.
        details_->addLayout(iconLine(criterion.met ? "checkmark.circle.fill" : "circle", QString::fromStdString(criterion.text),
                                     "criterion", criterion.met ? QPalette::PlaceholderText : QPalette::WindowText, this));
    }
    if (goal->blockedReason) {
        auto* line = iconLine("exclamationmark.bubble", QString::fromStdString(*goal->blockedReason), "blocked", QPalette::WindowText, this);
        // The casts hold because iconLine puts a QLabel in both places; a change to its items must
        // be matched here.
        auto* blocked = static_cast<QLabel*>(line->itemAt(1)->widget());
        Appearance::showInTone(blocked, Appearance::Tone::warning);
        auto* mark = static_cast<QLabel*>(line->itemAt(0)->widget());
        // The symbol was drawn in the window text colour by iconLine, so it is drawn again at the
        // same size of 14 to match the warning text.
        mark->setPixmap(symbolPixmap("exclamationmark.bubble", 14, Appearance::tone(Appearance::Tone::warning, palette()), devicePixelRatioF()));
        details_->addLayout(line);
    }
}

} // namespace Korvane
