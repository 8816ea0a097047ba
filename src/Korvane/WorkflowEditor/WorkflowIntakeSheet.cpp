// How the intake form designer sheet lays out its questions and JSON view and saves the form.

#include "Korvane/WorkflowEditor/WorkflowIntakeSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/WorkflowEditor/WorkflowStepSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

// Edits an intake form either as a list of question boxes or as raw JSON text, over one design
// object that holds the form while the sheet is open. The widgets in the boxes write their edits
// straight into that design; edits that change the list or a question's type also queue a rebuild
// of the boxes. Text typed in the JSON view reaches the design only when that view is left, and
// saving from it takes the same step first. Save passes the design's form to the callback and
// accepts, while Cancel rejects without calling it. The step sheet gets at all this through a
// registered factory that opens the sheet over a given widget.
void WorkflowIntakeSheet::registerDesigner(L10n& l10n)
{
    // The factory stays registered after this call and keeps only a pointer to l10n, so that
    // object has to live as long as the factory can be called.
    WorkflowStepSheet::setIntakeDesigner([l10n = &l10n](QWidget* over, const std::optional<DesktopCore::AnyValue::Map>& form,
                                                        std::function<void(DesktopCore::AnyValue::Map)> save) {
        auto* sheet = new WorkflowIntakeSheet(form, std::move(save), *l10n, over);
        // open() returns at once, so the result travels through the save callback rather than a
        // return value, and closing is what frees the sheet.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
}

// Builds both pages once; later only the question list is filled again. The language goes to the
// design as a callable rather than a fixed code, and it answers "nl" when no language is set.
WorkflowIntakeSheet::WorkflowIntakeSheet(const std::optional<DesktopCore::AnyValue::Map>& form,
                                         std::function<void(DesktopCore::AnyValue::Map)> save, L10n& l10n, QWidget* parent)
    : QDialog(parent), design_(form,
              [&l10n] { return l10n.language() ? l10n.language()->resolveInitialCode() : std::string("nl"); }), saveForm_(std::move(save)),
      l10n_(l10n)
{
    setObjectName(QStringLiteral("workflowIntakeSheet"));
    setWindowTitle(text("SHARED.WORKFLOW.INTAKE_FORM_DESIGNER"));
    setMinimumSize(620, 560);
    resize(720, 700);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* segments = new QWidget(this);
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(12, 12, 12, 12);
    segmentsLayout->setSpacing(0);
    // The button ids double as the page numbers of views_, 0 for the questions and 1 for the JSON
    // text. setShowsJSON relies on this, so segments and pages have to be added in the same order.
    switch_ = new QButtonGroup(this);
    int id = 0;
    for (const QString& title : {text("SHARED.WORKFLOW.INTAKE_FORM_DESIGNER"), QStringLiteral("JSON")}) {
        auto* segment = new QPushButton(title, segments);
        segment->setObjectName(id == 0 ? QStringLiteral("workflowIntakeDesigner") : QStringLiteral("workflowIntakeJSON"));
        segment->setCheckable(true);
        segment->setChecked(id == 0);
        switch_->addButton(segment, id++);
        segmentsLayout->addWidget(segment, 1);
    }
    // idClicked reports clicks only, so setShowsJSON can check a button itself without being
    // called again.
    connect(switch_, &QButtonGroup::idClicked, this, [this](int chosen) { setShowsJSON(chosen == 1); });
    outer->addWidget(segments);

    views_ = new QStackedWidget(this);
    auto* scroll = new QScrollArea(views_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    questions_ = new QVBoxLayout(holder);
    questions_->setContentsMargins(16, 4, 16, 12);
    questions_->setSpacing(12);
    scroll->setWidget(holder);
    views_->addWidget(scroll);

    auto* jsonPage = new QWidget(views_);
    auto* jsonLayout = new QVBoxLayout(jsonPage);
    jsonLayout->setContentsMargins(12, 0, 12, 8);
    json_ = new QPlainTextEdit(jsonPage);
    json_->setObjectName(QStringLiteral("workflowIntakeJSONText"));
    json_->setFont(monospacedFont());
    // JSON reads from left to right even when the interface language runs the other way.
    json_->setLayoutDirection(Qt::LeftToRight);
    jsonLayout->addWidget(json_, 1);
    jsonErrorLabel_ = new QLabel(jsonPage);
    jsonErrorLabel_->setObjectName(QStringLiteral("workflowIntakeJSONError"));
    jsonErrorLabel_->setWordWrap(true);
    // The message can quote a parse error, and plain text keeps angle brackets in it from being
    // taken for markup.
    jsonErrorLabel_->setTextFormat(Qt::PlainText);
    Appearance::showInTone(jsonErrorLabel_, Appearance::Tone::error);
    jsonErrorLabel_->hide();
    jsonLayout->addWidget(jsonErrorLabel_);
    views_->addWidget(jsonPage);
    outer->addWidget(views_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    outer->addWidget(divider);
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 14, 14, 14);
    barLayout->addStretch(1);
    auto* cancel = new QPushButton(text("SHARED.CONFIRM_DIALOG.CANCEL"), bar);
    cancel->setObjectName(QStringLiteral("workflowIntakeCancel"));
    save_ = new QPushButton(text("SHARED.WORKFLOW.SAVE"), bar);
    save_->setObjectName(QStringLiteral("workflowIntakeSave"));
    // As the default button, Save also answers Enter pressed in a one-line field.
    save_->setDefault(true);
    barLayout->addWidget(cancel);
    barLayout->addWidget(save_);
    outer->addWidget(bar);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &WorkflowIntakeSheet::saveForm);

    rebuildQuestions();
}

QString WorkflowIntakeSheet::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Keeps the stored message and the label in step. No message clears and hides the label.
void WorkflowIntakeSheet::setJSONError(std::optional<std::string> message)
{
    jsonError_ = std::move(message);
    jsonErrorLabel_->setText(qt(jsonError_.value_or(std::string())));
    jsonErrorLabel_->setVisible(jsonError_.has_value());
}

QString WorkflowIntakeSheet::questionTypeLabel(std::string_view type) const
{
    for (const auto& known : WorkflowIntakeDesign::questionTypes())
        if (known.type == type) return text(known.labelKey);
    return qt(std::string(type));
}

// On the way into the JSON view the design fills the text; on the way out the text fills the
// design. Refused text leaves the JSON page and its message showing, and the false result stops
// saveForm. When the questions are asked for while they already show, only the button and the page
// are set again.
bool WorkflowIntakeSheet::setShowsJSON(bool json)
{
    if (json) {
        json_->setPlainText(qt(design_.json()));
        setJSONError(std::nullopt);
        showsJSON_ = true;
    } else if (showsJSON_) {
        // No value means the text was applied. An empty failure stands for text that is not an
        // object and gets its own wording; any other failure goes into the message as it came.
        auto failure = design_.applyJSON(json_->toPlainText().toStdString());
        if (failure) {
            const std::string reason = failure->empty() ? l10n_.text("SHARED.WORKFLOW.JSON_NOT_OBJECT") : *failure;
            setJSONError(l10n_.text("SHARED.WORKFLOW.JSON_INVALID", {{"error", reason}}));
            // The click has already checked the questions button although the page stays. Checking
            // button 1 unchecks it again, as the group is exclusive.
            switch_->button(1)->setChecked(true);
            return false;
        }
        setJSONError(std::nullopt);
        showsJSON_ = false;
        // The applied text may hold other questions than the boxes show. This rebuild can run
        // directly, because it is not called from a widget inside the list.
        rebuildQuestions();
    }
    switch_->button(showsJSON_ ? 1 : 0)->setChecked(true);
    views_->setCurrentIndex(showsJSON_ ? 1 : 0);
    return true;
}

void WorkflowIntakeSheet::saveForm()
{
    if (showsJSON_) {
        if (!setShowsJSON(false)) return;
    }
    // The callback is moved out of saveForm_ before it runs, so a second save finds it empty and
    // the form is handed over once.
    if (saveForm_) std::exchange(saveForm_, {})(design_.form());
    accept();
}

// Builds the box of one question. Its handlers keep the index they were built with, which is right
// only while order and count stay the same, so moving, removing and adding rebuild the whole list.
QWidget* WorkflowIntakeSheet::questionSection(std::size_t index, std::size_t count)
{
    auto* box = new QGroupBox(questions_->parentWidget());
    box->setObjectName(qt("workflowIntakeQuestion:" + std::to_string(index)));
    auto* form = new QFormLayout(box);
    // The initial value is set before the handler is connected, and textEdited reports typing
    // only, so filling the field writes nothing back to the design.
    const auto edit = [this, index](std::string_view key, QWidget* parent) {
        auto* line = new QLineEdit(qt(design_.localizedValue(index, key)), parent);
        line->setObjectName(qt("workflowIntake:" + std::string(key)));
        connect(line, &QLineEdit::textEdited, this, [this, index, key = std::string(key)](const QString& value) {
            design_.setLocalizedValue(index, key, value.toStdString());
        });
        return line;
    };
    auto* title = new QPlainTextEdit(qt(design_.localizedValue(index, "title")), box);
    title->setObjectName(QStringLiteral("workflowIntake:title"));
    growWithText(title, 1, 3);
    // This signal carries no text, so the handler reads the field itself.
    connect(title, &QPlainTextEdit::textChanged, this, [this, index, title] { design_.setLocalizedValue(index, "title", title->toPlainText().toStdString()); });
    form->addRow(text("NATIVE.ASSISTANTS.INTAKE_QUESTION"), title);
    auto* name = edit("name", box);
    name->setFont(monospacedFont());
    form->addRow(text("SHARED.WORKFLOW.TRIAGE_FIELD_NAME"), name);

    auto* type = new QComboBox(box);
    type->setObjectName(QStringLiteral("workflowIntake:type"));
    const auto current = design_.localizedValue(index, "type");
    bool known = false;
    for (const auto& t : WorkflowIntakeDesign::questionTypes()) {
        type->addItem(questionTypeLabel(t.type), qt(std::string(t.type)));
        known = known || t.type == current;
    }
    // A stored type that is not on offer gets an entry of its own, so the box can show it and
    // opening the sheet does not change it.
    if (!known) type->addItem(questionTypeLabel(current), qt(current));
    type->setCurrentIndex(type->findData(qt(current)));
    // activated fires for the user's choice only, not for setCurrentIndex above. The rebuild is
    // queued because it takes away the combo box whose signal is still being handled.
    connect(type, &QComboBox::activated, this, [this, index, type] {
        design_.setLocalizedValue(index, "type", type->currentData().toString().toStdString());
        QMetaObject::invokeMethod(this, &WorkflowIntakeSheet::rebuildQuestions, Qt::QueuedConnection);
    });
    form->addRow(text("SHARED.WORKFLOW.TRIAGE_FIELD_TYPE"), type);

    // The type is read when the box is built, so the choices row appears or goes through the
    // rebuild that follows a type change.
    if (WorkflowIntakeDesign::hasChoices(current)) {
        auto* choices = new QLineEdit(qt(design_.choicesText(index)), box);
        choices->setObjectName(QStringLiteral("workflowIntake:choices"));
        choices->setPlaceholderText(text("SHARED.WORKFLOW.TRIAGE_ENUM_VALUES_PLACEHOLDER"));
        choices->setToolTip(text("SHARED.WORKFLOW.TRIAGE_ENUM_VALUES_HINT"));
        connect(choices, &QLineEdit::textEdited, this, [this, index](const QString& value) { design_.setChoicesText(index, value.toStdString()); });
        form->addRow(text("SHARED.WORKFLOW.TRIAGE_ENUM_VALUES"), choices);
    }
    auto* required = new QCheckBox(text("NATIVE.ASSISTANTS.INTAKE_REQUIRED"), box);
    required->setObjectName(QStringLiteral("workflowIntake:required"));
    required->setChecked(design_.required(index));
    connect(required, &QCheckBox::toggled, this, [this, index](bool on) { design_.setRequired(index, on); });
    form->addRow(required);

    auto* row = new QHBoxLayout;
    const auto arrow = [&](std::string_view symbol, std::string_view key, int by, bool enabled) {
        auto* button = new QToolButton(box);
        button->setObjectName(by < 0 ? QStringLiteral("workflowIntakeUp") : QStringLiteral("workflowIntakeDown"));
        button->setIcon(symbolIcon(symbol));
        button->setAutoRaise(true);
        button->setToolTip(text(key));
        button->setAccessibleName(text(key));
        button->setEnabled(enabled);
        // The move puts another question at this index, and the queued rebuild then gives the
        // boxes their new indexes and arrows.
        connect(button, &QToolButton::clicked, this, [this, index, by] {
            design_.move(index, by);
            QMetaObject::invokeMethod(this, &WorkflowIntakeSheet::rebuildQuestions, Qt::QueuedConnection);
        });
        row->addWidget(button);
    };
    // The first question cannot go up, nor the last one down: with three questions, index 2 gives
    // 2 + 1 < 3, which is false, and the down arrow is disabled.
    arrow("arrow.up", "NATIVE.ASSISTANTS.WORKFLOW_MOVE_UP", -1, index > 0);
    arrow("arrow.down", "NATIVE.ASSISTANTS.WORKFLOW_MOVE_DOWN", 1, index + 1 < count);
    row->addStretch(1);
    auto* remove = new QPushButton(text("COMMON.DELETE"), box);
    remove->setObjectName(QStringLiteral("workflowIntakeDelete"));
    Appearance::showInTone(remove, Appearance::Tone::error);
    // Removing question 1 of 0, 1 and 2 turns the old 2 into 1, so the boxes after it need the
    // rebuild to get their right index.
    connect(remove, &QPushButton::clicked, this, [this, index] {
        design_.remove(index);
        QMetaObject::invokeMethod(this, &WorkflowIntakeSheet::rebuildQuestions, Qt::QueuedConnection);
    });
    row->addWidget(remove);
    form->addRow(row);
    return box;
}

// Empties the whole layout, the add button, footer and stretch included, and builds it again from
// the design.
void WorkflowIntakeSheet::rebuildQuestions()
{
    // takeAt hands over the layout item but leaves the widget with its parent, so each is freed by
    // itself. The widget is hidden at once because deleteLater waits for the event loop, and until
    // then it would show beside its replacement.
    while (auto* item = questions_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto count = design_.questions().size();
    for (std::size_t i = 0; i < count; ++i) questions_->addWidget(questionSection(i, count));
    auto* add = new QPushButton(symbolIcon("plus"), text("NATIVE.ASSISTANTS.INTAKE_ADD_QUESTION"), questions_->parentWidget());
    add->setObjectName(QStringLiteral("workflowIntakeAdd"));
    connect(add, &QPushButton::clicked, this, [this] {
        design_.addQuestion();
        QMetaObject::invokeMethod(this, &WorkflowIntakeSheet::rebuildQuestions, Qt::QueuedConnection);
    });
    questions_->addWidget(add, 0, Qt::AlignLeading);
    auto* footer = new QLabel(text("SHARED.WORKFLOW.INTAKE_FORM_DESC"), questions_->parentWidget());
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    questions_->addWidget(footer);
    // The stretch takes the spare height, which keeps a short list at the top.
    questions_->addStretch(1);
}

} // namespace Korvane
