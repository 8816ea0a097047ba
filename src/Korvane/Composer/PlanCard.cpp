// How a proposed plan's card and its editor sheet are laid out.

#include "Korvane/Composer/PlanCard.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Composer/EntryListEditor.h"
#include "Korvane/Composer/PlanEdit.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/PlainText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QString say(const PlanActions& actions, std::string_view key)
{
    return QString::fromStdString(actions.text ? actions.text(key) : std::string(key));
}

// A bold label at `scale` times the body size, selectable like the rest of the card.
QLabel* heading(const QString& text, qreal scale, QWidget* parent)
{
    auto* label = plainText(new QLabel(text, parent));
    auto font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Headline: the body size; subheadline and title 3 stand about 11 and 15 to the body's 13.
constexpr qreal headline = 1.0;
constexpr qreal subheadline = 0.85;
constexpr qreal title3 = 1.15;

// `font`, or the fixed-pitch font at its size when its digits differ in width, so that "1." and
// "8." take the same room.
QFont withEvenDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const auto width = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) != width) {
            auto fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            fixed.setPointSizeF(font.pointSizeF());
            return fixed;
        }
    return font;
}

// In the goal field Return carries the plan out, as everywhere else in the sheet; a line break
// takes Shift or Alt with it.
class ReturnExecutes : public QObject {
public:
    ReturnExecutes(QPushButton* execute, QObject* parent) : QObject(parent), execute_(execute) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
            return false;
        if (execute_->isEnabled()) execute_->click();
        return true;
    }

private:
    QPushButton* execute_;
};

void section(QVBoxLayout* column, const QString& title, const std::vector<std::string>& entries, bool numbered, QWidget* parent)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(heading(title, subheadline, parent));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The marker stands apart in the secondary colour; a long entry wraps under its own text, not the marker.
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* marker = plainText(new QLabel(numbered ? QStringLiteral("%1.").arg(index + 1) : QStringLiteral("\u2022"), parent));
        marker->setObjectName(QStringLiteral("planMarker"));
        marker->setForegroundRole(QPalette::PlaceholderText);
        marker->setTextInteractionFlags(Qt::TextSelectableByMouse);
        marker->setFont(withEvenDigits(marker->font()));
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
    auto* title = heading(say(actions_, "DESKTOP_PLAN_GOAL.EDIT_PLAN"), title3, this);
    title->setObjectName(QStringLiteral("planEditorTitle"));
    column->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* form = new QWidget(scroll);
    auto* fields = new QVBoxLayout(form);
    goal_ = new QTextEdit(form);
    goal_->setObjectName(QStringLiteral("goal"));
    goal_->setAcceptRichText(false);
    goal_->setTabChangesFocus(true);
    goal_->setPlainText(QString::fromStdString(plan.goal));
    goal_->setPlaceholderText(say(actions_, "DESKTOP_PLAN_GOAL.GOAL"));
    growWithText(goal_, 1);
    // A grouped form: the goal in a section of its own, then one titled section per list.
    const auto section = [&](const QString& title, QWidget* content) {
        auto* box = new QGroupBox(title, form);
        auto* inside = new QVBoxLayout(box);
        inside->addWidget(content);
        fields->addWidget(box);
        return box;
    };
    section(QString(), goal_)->setObjectName(QStringLiteral("planGoalSection"));
    const auto remove = say(actions_, "DESKTOP_PLAN_GOAL.REMOVE_ITEM");
    steps_ = new EntryListEditor(plan.steps, PlanEdit::stepLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_STEP"), remove, form);
    section(say(actions_, "DESKTOP_PLAN_GOAL.STEPS"), steps_);
    criteria_ = new EntryListEditor(plan.successCriteria, PlanEdit::criterionLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_CRITERION"),
                                    remove, form);
    section(say(actions_, "DESKTOP_PLAN_GOAL.CRITERIA"), criteria_);
    risks_ = new EntryListEditor(plan.risks, PlanEdit::riskLimit, say(actions_, "DESKTOP_PLAN_GOAL.ADD_RISK"), remove, form);
    section(say(actions_, "DESKTOP_PLAN_GOAL.RISKS"), risks_);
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
        const auto plan = PlanEdit::edited(goal_->toPlainText().toStdString(), steps_->entries(), criteria_->entries(), risks_->entries());
        if (actions_.execute) actions_.execute(plan);
        accept();
    });
    connect(goal_, &QTextEdit::textChanged, this, &PlanEditor::refresh);
    goal_->installEventFilter(new ReturnExecutes(execute_, this));
    for (auto* list : {steps_, criteria_, risks_}) connect(list, &EntryListEditor::changed, this, &PlanEditor::refresh);
    refresh();
}

void PlanEditor::refresh()
{
    execute_->setEnabled(PlanEdit::canExecute(goal_->toPlainText().toStdString(), steps_->entries(), criteria_->entries()));
}

PlanCard::PlanCard(DesktopAgent::AgentPlan plan, bool interactive, PlanActions actions, QWidget* parent)
    : QFrame(parent), plan_(std::move(plan)), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("planCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* title = heading(say(actions_, plan_.status == "executed" ? "DESKTOP_PLAN_GOAL.PLAN_EXECUTED" : "DESKTOP_PLAN_GOAL.PLAN_TITLE"),
                          headline, this);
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
    // The prominent action: filled with the accent colour.
    execute->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                          " border: none; border-radius: 5px; padding: 4px 12px; }"));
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

void PlanCard::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // A faint wash of the text colour (its quaternary shade, 10 %, at 35 %), so it follows the appearance.
    auto fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.10 * 0.35);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

} // namespace Korvane
