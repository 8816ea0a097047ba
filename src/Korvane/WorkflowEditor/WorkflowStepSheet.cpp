// How the sheet of one workflow step lays out the sections of its type and hands the edited step back.

#include "Korvane/WorkflowEditor/WorkflowStepSheet.h"

#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/WorkflowEditor/RebuiltSections.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace Korvane {

namespace {

// A text editor between `minLines` and `maxLines` lines tall.
QPlainTextEdit* growingEditor(const std::string& text, int minLines, int maxLines, QWidget* parent)
{
    auto* editor = new QPlainTextEdit(qt(text), parent);
    // Tab moves on to the next field instead of typing a tab character, so the form can be walked
    // by keyboard.
    editor->setTabChangesFocus(true);
    const int line = editor->fontMetrics().lineSpacing();
    // The fixed height covers the whole widget, so the frame and the document margin at top and
    // bottom are added to the height of the lines.
    const int frame = 2 * editor->frameWidth() + 2 * static_cast<int>(editor->document()->documentMargin());
    const auto fit = [editor, line, frame, minLines, maxLines] {
        // The layout of a QPlainTextEdit reports its document height in lines, not pixels, so the
        // value can be clamped directly. With limits 2 and 4, one line gives 2 and six lines give
        // 4, and the rest scrolls.
        const int lines = std::clamp(static_cast<int>(editor->document()->size().height()), minLines, maxLines);
        editor->setFixedHeight(lines * line + frame);
    };
    QObject::connect(editor->document(), &QTextDocument::contentsChanged, editor, fit);
    editor->setFixedHeight(minLines * line + frame);
    // The number of wrapped lines depends on the final width, which is not known until the editor
    // has been laid out. It starts at the minimum height and is fitted once control is back in the
    // event loop.
    QTimer::singleShot(0, editor, fit);
    return editor;
}

QGroupBox* section(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setFlat(false);
    return box;
}

// The titled editor: its title, a multi-line editor bound to `text` with the title as its
// accessible name, and the hint; placed in the caller's `block`.
QPlainTextEdit* labelledTextEditor(QVBoxLayout* block, const QString& title, std::string& text, const QString& hint, QWidget* parent)
{
    block->addWidget(new QLabel(title, parent));
    auto* editor = new QPlainTextEdit(qt(text), parent);
    editor->setMinimumHeight(140);
    editor->setAccessibleName(title);
    // The handler keeps a reference to `text`, so callers must pass a string that outlives the
    // editor, such as a member of state_. It is connected after the initial text is set, so
    // building the editor writes nothing back.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [&text, editor] { text = editor->toPlainText().toStdString(); });
    block->addWidget(editor);
    block->addWidget(captionLabel(hint, parent, 0.85));
    return editor;
}

QToolButton* minusButton(const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon("minus.circle"));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    // The button shows only an icon, so the tip doubles as the name that screen readers announce.
    button->setAccessibleName(tip);
    return button;
}

WorkflowStepSheet::IntakeDesigner& intakeDesigner()
{
    // One designer is shared by every step sheet in the process. Until setIntakeDesigner is called
    // it is empty, and intakeFormSection then leaves out the design button.
    static WorkflowStepSheet::IntakeDesigner designer;
    return designer;
}

} // namespace

void WorkflowStepSheet::setIntakeDesigner(IntakeDesigner designer)
{
    // Sheets already drawn keep the buttons they have; the new designer decides about the design
    // button at their next rebuild.
    intakeDesigner() = std::move(designer);
}

WorkflowStepSheet::WorkflowStepSheet(WorkflowEditorModel& model, const WorkflowStep& step, Save save, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), save_(std::move(save)), l10n_(l10n), content_(nullptr), sections_(nullptr)
{
    setObjectName("workflowStepSheet");
    // The step is loaded against what the workflow offers at this moment. offer() reads model_,
    // which the initialiser list has already set.
    state_ = WorkflowStepSheetState::loadConfiguration(step, offer());
    // Taken straight after loading, so that anything loading itself adjusts belongs to the
    // starting point and does not count as an edit by the user.
    initial_ = state_.changeSnapshot();
    setWindowTitle(text("SHARED.WORKFLOW.CONFIGURE_TITLE", {{"type", l10n_.text(WorkflowGraph::nodeTypeInfo(step.type).labelKey)}}));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    // Lets the page follow the width of the scroll area; without it the page would keep its own
    // size hint and the fields would not stretch with the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setObjectName("workflowStepSheetScroll");
    outer->addWidget(scroll, 1);
    auto* page = new QWidget(scroll);
    sections_ = new QVBoxLayout(page);
    sections_->setContentsMargins(16, 16, 16, 16);
    sections_->setSpacing(12);
    // The page gets its layout before it is handed over, as QScrollArea expects; a layout added
    // afterwards would not make the page show up properly.
    scroll->setWidget(page);
    auto* footer = addSheetFooter(outer, this);
    footer->addStretch();
    // Cancel goes through the override of reject, which asks before it drops changes.
    const auto buttons = addSheetButtons(footer, this, text("SHARED.CONFIRM_DIALOG.CANCEL"), text("SHARED.WORKFLOW.SAVE"), "workflowStepSave");
    cancel_ = buttons.cancel;
    cancel_->setObjectName("workflowStepCancel");
    saveButton_ = buttons.confirm;
    connect(saveButton_, &QPushButton::clicked, this, &WorkflowStepSheet::saveAndClose);

    setMinimumSize(560, 520);
    resize(620, 680);
    // Comes last because it fills sections_, which has to exist by then. The same method redraws
    // the sheet after each change of structure.
    rebuild();
}

WorkflowStepOffer WorkflowStepSheet::offer() const
{
    // Read from the editor's fields on every call rather than kept, so drawing and saving both see
    // the workflow's current tools, servers, files and images.
    const auto& f = model_.fields();
    return {f.tools, f.mcpServers, f.files, f.images};
}

QString WorkflowStepSheet::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

void WorkflowStepSheet::rebuild()
{
    // The boxes are thrown away and built again from state_, so every control has to write its
    // edits there at once. Text that lived only in a widget would be lost here.
    freshSections(sections_, content_);
    // A count of one means that the stretch is not there yet. It keeps the boxes at the top of a
    // tall sheet, and the check stops each redraw from adding another.
    if (sections_->count() == 1) sections_->addStretch();

    // The title box comes first for every type. A type that none of the branches below names gets
    // this box and nothing else.
    std::vector<QGroupBox*> shown{titleSection()};
    const auto& type = state_.step.type;
    if (type == "start") shown.push_back(intakeFormSection());
    else if (type == "llm" || type == "subagent") shown.insert(shown.end(), {promptSection(), toolsSection(), filesSection()});
    else if (type == "evaluate") std::ranges::copy(evaluationSections(), std::back_inserter(shown));
    else if (type == "condition") shown.push_back(conditionSection());
    else if (type == "approval") shown.push_back(approvalSection());
    else if (type == "end") shown.push_back(endSection());
    // toolsSection and filesSection return null when the workflow has nothing to offer them, so
    // null entries are expected here.
    for (auto* box : shown)
        if (box) content_->layout()->addWidget(box);
}

QGroupBox* WorkflowStepSheet::titleSection()
{
    const auto& info = WorkflowGraph::nodeTypeInfo(state_.step.type);
    auto* box = section(QString(), content_);
    auto* layout = new QVBoxLayout(box);
    auto* header = new QHBoxLayout;
    auto* symbol = new QLabel(box);
    showSymbol(symbol, info.symbol, 20);
    auto* title = new QLabel(text("SHARED.WORKFLOW.CONFIGURE_TITLE", {{"type", l10n_.text(info.labelKey)}}), box);
    title->setObjectName("workflowStepSheetTitle");
    auto bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    header->addWidget(symbol);
    header->addWidget(title, 1);
    layout->addLayout(header);
    auto* form = new QFormLayout;
    auto* label = new QLineEdit(qt(state_.label), box);
    label->setObjectName("workflowStepLabel");
    // textEdited reports only what the user types, not text set by code. Nothing needs a redraw,
    // so the field keeps its focus and cursor.
    connect(label, &QLineEdit::textEdited, this, [this](const QString& t) { state_.label = t.toStdString(); });
    auto* explanation = growingEditor(state_.explanation, 2, 4, box);
    explanation->setObjectName("workflowStepExplanation");
    connect(explanation, &QPlainTextEdit::textChanged, this, [this, explanation] { state_.explanation = explanation->toPlainText().toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.LABEL"), label);
    form->addRow(text("SHARED.WORKFLOW.EXPLANATION"), explanation);
    layout->addLayout(form);
    return box;
}

QGroupBox* WorkflowStepSheet::intakeFormSection()
{
    auto* box = section(text("SHARED.WORKFLOW.INTAKE_FORM_DESIGNER"), content_);
    box->setObjectName("workflowStepIntake");
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(captionLabel(text("SHARED.WORKFLOW.INTAKE_FORM_DESC"), box, 0.85));
    // This flag picks the icon, the status text and the label of the design button, and decides
    // whether there is a remove button. Every change to the form is therefore followed by a
    // rebuild.
    const bool configured = state_.intakeForm.has_value();
    auto* status = new QHBoxLayout;
    auto* icon = new QLabel(box);
    showSymbol(icon, configured ? "checkmark.circle.fill" : "info.circle", 16);
    auto* statusText = new QLabel(text(configured ? "SHARED.WORKFLOW.INTAKE_FORM_CONFIGURED" : "SHARED.WORKFLOW.INTAKE_FORM_NOT_CONFIGURED"), box);
    statusText->setObjectName("workflowStepIntakeStatus");
    status->addWidget(icon);
    status->addWidget(statusText, 1);
    layout->addLayout(status);
    auto* row = new QHBoxLayout;
    // Without a designer the section still shows the status and lets the user remove an existing
    // form.
    if (intakeDesigner()) {
        auto* design = new QPushButton(text(configured ? "SHARED.WORKFLOW.INTAKE_FORM_EDIT" : "SHARED.WORKFLOW.INTAKE_FORM_CREATE"), box);
        design->setObjectName("workflowStepIntakeDesign");
        connect(design, &QPushButton::clicked, this, [this] {
            // The designer may deliver its form after this sheet has gone, so the callback holds a
            // guarded pointer and then drops the form.
            const QPointer<WorkflowStepSheet> self(this);
            intakeDesigner()(this, state_.intakeForm, [self](DesktopCore::AnyValue::Map form) {
                if (!self) return;
                self->state_.intakeForm = std::move(form);
                // The redraw waits for the event loop, because it replaces the box whose controls
                // may still be handling the current event. If the sheet is destroyed first, the
                // timer does not fire.
                QTimer::singleShot(0, self, &WorkflowStepSheet::rebuild);
            });
        });
        row->addWidget(design);
    }
    if (configured) {
        auto* remove = new QPushButton(text("SHARED.WORKFLOW.INTAKE_FORM_REMOVE"), box);
        remove->setObjectName("workflowStepIntakeRemove");
        // Removing is destructive, and takes effect without asking.
        Appearance::showInTone(remove, Appearance::Tone::error);
        connect(remove, &QPushButton::clicked, this, [this] {
            // Only the sheet's copy loses the form; the step itself is handed on in saveAndClose,
            // so cancelling keeps the form.
            state_.intakeForm.reset();
            QTimer::singleShot(0, this, &WorkflowStepSheet::rebuild);
        });
        row->addWidget(remove);
    }
    row->addStretch();
    layout->addLayout(row);
    return box;
}

QGroupBox* WorkflowStepSheet::promptSection()
{
    // Both types share the system prompt. Below it a subagent step gets its item and parallel
    // fields, while an llm step gets the output type and the wait switch.
    const bool subagent = state_.step.type == "subagent";
    auto* box = section(QString(), content_);
    box->setObjectName("workflowStepPrompt");
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    labelledTextEditor(layout, text("DIALOGS.CHATBOT_FORM.SYSTEM_PROMPT_LABEL"), state_.systemPrompt, text("DIALOGS.CHATBOT_FORM.SYSTEM_PROMPT_HINT"), box)
        ->setObjectName("workflowStepSystemPrompt");
    auto* form = new QFormLayout;
    if (subagent) {
        // Builds one line edit tied to a string of the state. The reference is used long after
        // this method returns, so `field` must be a member of state_ and never a local.
        const auto line = [this, box](std::string& field, const char* placeholder, const char* name) {
            auto* edit = new QLineEdit(qt(field), box);
            edit->setObjectName(name);
            edit->setPlaceholderText(placeholder);
            connect(edit, &QLineEdit::textEdited, this, [&field](const QString& t) { field = t.toStdString(); });
            return edit;
        };
        form->addRow(text("SHARED.WORKFLOW.SUBAGENT_ITEMS_SOURCE"), line(state_.itemsSource, "state.leerlingbestanden_json", "workflowStepItemsSource"));
        form->addRow(QString(), captionLabel(text("SHARED.WORKFLOW.SUBAGENT_ITEMS_SOURCE_HINT"), box, 0.85));
        form->addRow(text("SHARED.WORKFLOW.SUBAGENT_LABEL_FIELD"), line(state_.itemLabelField, "naam", "workflowStepItemLabel"));
        auto* parallel = new QSpinBox(box);
        parallel->setObjectName("workflowStepMaxParallel");
        // A stored value outside 1 to 12 is shown as stored; saving limits it.
        const int stored = static_cast<int>(std::clamp<long long>(state_.maxParallel, -1000000, 1000000));
        // The range is widened to include the stored value, since QSpinBox would otherwise clamp
        // it on display: a stored 40 gives 1 to 40, a stored -5 gives -5 to 12.
        parallel->setRange(std::min(1, stored), std::max(12, stored));
        // Set before the handler is connected, so showing an out-of-range value does not change
        // the state.
        parallel->setValue(stored);
        connect(parallel, &QSpinBox::valueChanged, this, [this, parallel](int value) {
            const int limited = std::clamp(value, 1, 12);
            state_.maxParallel = limited;
            // With 40 stored, one step down reports 39: the state becomes 12 and the box is set to
            // 12. That calls this handler again with 12, which passes unchanged, and the range
            // then narrows to 1 to 12 for good.
            if (limited != value) parallel->setValue(limited);
            parallel->setRange(1, 12);
        });
        form->addRow(text("SHARED.WORKFLOW.SUBAGENT_MAX_PARALLEL"), parallel);
        form->addRow(text("SHARED.WORKFLOW.SUBAGENT_RESULT_MEMORY_KEY"), line(state_.resultMemoryKey, "subagent_resultaten", "workflowStepResultKey"));
    } else {
        auto* contract = new QComboBox(box);
        contract->setObjectName("workflowStepOutputContract");
        for (const auto& [key, value] : {std::pair{"SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_MESSAGE", "message"},
                                         std::pair{"SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_STRUCTURED_JSON", "structured_json"},
                                         std::pair{"SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_ARTIFACT", "artifact"}})
            contract->addItem(text(key), QString::fromLatin1(value));
        // findData gives -1 for a type that is not on the list, which leaves the box without a
        // choice. The stored type stays as it was until the user picks one.
        contract->setCurrentIndex(contract->findData(qt(state_.outputType)));
        contract->setToolTip(text("SHARED.WORKFLOW.OUTPUT_CONTRACT_TECHNICAL_HINT", {{"nodeId", state_.step.id}}));
        // `activated` fires for a choice by the user only, so setting the index from code never
        // writes to the state.
        connect(contract, &QComboBox::activated, this, [this, contract](int i) { state_.outputType = contract->itemData(i).toString().toStdString(); });
        form->addRow(text("SHARED.WORKFLOW.OUTPUT_CONTRACT_LABEL"), contract);
        form->addRow(QString(), captionLabel(text("SHARED.WORKFLOW.OUTPUT_CONTRACT_HINT"), box, 0.85));
        auto* wait = new QCheckBox(text("SHARED.WORKFLOW.WAIT_FOR_INPUT"), box);
        wait->setObjectName("workflowStepWaitForInput");
        wait->setChecked(state_.waitForInput);
        connect(wait, &QCheckBox::toggled, this, [this](bool on) { state_.waitForInput = on; });
        form->addRow(QString(), wait);
        form->addRow(QString(), captionLabel(text("SHARED.WORKFLOW.WAIT_FOR_INPUT_HINT"), box, 0.85));
    }
    layout->addLayout(form);
    return box;
}

namespace {

// One switch of a step's narrowing: on when its key is missing; a flip stores the value under the key.
QCheckBox* narrowingSwitch(QObject* owner, QWidget* parent, const QIcon& icon, const QString& label, std::map<std::string, bool>& map, const std::string& key)
{
    auto* box = new QCheckBox(label, parent);
    box->setIcon(icon);
    const auto found = map.find(key);
    box->setChecked(found == map.end() || found->second);
    // The map is held by reference and must be a member of the state; the key is copied, as the
    // caller's string may be a temporary. An untouched switch adds no key. Switched off it stores
    // false, and switched on again it stores true rather than removing the key.
    QObject::connect(box, &QCheckBox::toggled, owner, [&map, key](bool on) { map[key] = on; });
    return box;
}

} // namespace

QGroupBox* WorkflowStepSheet::toolsSection()
{
    const auto tools = availableTools();
    const auto servers = availableServers();
    // With nothing to narrow there is no box at all, and rebuild skips the null.
    if (tools.empty() && servers.empty()) return nullptr;
    auto* box = section(text("SHARED.WORKFLOW.TOOLS_LABEL"), content_);
    box->setObjectName("workflowStepTools");
    auto* layout = new QVBoxLayout(box);
    for (const auto& tool : tools) {
        auto* row = narrowingSwitch(this, box, symbolIcon(AssistantTools::icon(tool)), qt(AssistantTools::label(tool, l10n_)), state_.toolsOn, tool);
        row->setObjectName(qt("workflowStepTool_" + tool));
        layout->addWidget(row);
    }
    for (const auto& server : servers) {
        const auto* id = server["id"] ? server["id"]->stringValue() : nullptr;
        const auto* name = server["name"] ? server["name"]->stringValue() : nullptr;
        const std::string key = id ? *id : std::string();
        // The switch is stored under the server's id, while its label is the name, or the id when
        // there is no name.
        layout->addWidget(narrowingSwitch(this, box, symbolIcon("server.rack"), qt(name ? *name : key), state_.serversOn, key));
    }
    layout->addWidget(captionLabel(text("SHARED.WORKFLOW.STEP_TOOLS_HINT"), box, 0.85));
    return box;
}

QGroupBox* WorkflowStepSheet::filesSection()
{
    const auto offered = offer();
    if (offered.files.empty() && offered.images.empty()) return nullptr;
    auto* box = section(text("DIALOGS.CHATBOT_FORM.SELECTED_FILES") + QStringLiteral(" / ") + text("DIALOGS.CHATBOT_FORM.SELECTED_IMAGES"), content_);
    box->setObjectName("workflowStepFiles");
    auto* layout = new QVBoxLayout(box);
    // The stored file name is the key and the shortened display name only the label, so two files
    // that look alike in the list still have separate switches.
    for (const auto& file : offered.files) layout->addWidget(narrowingSwitch(this, box, symbolIcon("doc.text"), qt(displayFileName(file)), state_.filesOn, file));
    for (const auto& image : offered.images) layout->addWidget(narrowingSwitch(this, box, symbolIcon("photo"), qt(displayFileName(image)), state_.imagesOn, image));
    layout->addWidget(captionLabel(text("SHARED.WORKFLOW.STEP_FILES_HINT"), box, 0.85));
    return box;
}

std::vector<QGroupBox*> WorkflowStepSheet::evaluationSections()
{
    // The order of this list is the order on screen: prompt and output type, then the schema if
    // there is one, then the iteration limit.
    std::vector<QGroupBox*> boxes{evaluationPromptSection()};
    // Any other output type hides the fields; they stay in the state for a return to structured output.
    if (state_.outputType == "structured_json") {
        auto* schema = section(text("SHARED.WORKFLOW.TRIAGE_OUTPUT_SCHEMA"), content_);
        schema->setObjectName("workflowStepSchema");
        schemaFieldList(new QVBoxLayout(schema), schema);
        boxes.push_back(schema);
    }
    boxes.push_back(maxIterationsSection());
    return boxes;
}

QGroupBox* WorkflowStepSheet::evaluationPromptSection()
{
    auto* box = section(QString(), content_);
    box->setObjectName("workflowStepEvaluation");
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    labelledTextEditor(layout, text("SHARED.WORKFLOW.TRIAGE_SYSTEM_PROMPT"), state_.systemPrompt, text("SHARED.WORKFLOW.TRIAGE_SYSTEM_PROMPT_PLACEHOLDER"), box)
        ->setObjectName("workflowStepSystemPrompt");
    auto* form = new QFormLayout;
    auto* contract = new QComboBox(box);
    contract->setObjectName("workflowStepOutputContract");
    for (const auto& [key, value] : {std::pair{"SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_STRUCTURED_JSON", "structured_json"},
                                     std::pair{"SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_BOOLEAN", "boolean"},
                                     std::pair{"SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_SCORE", "score"},
                                     std::pair{"SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_TEXT", "message"}})
        contract->addItem(text(key), QString::fromLatin1(value));
    // A type this step cannot hold (say "artifact") chooses none of the options.
    contract->setCurrentIndex(contract->findData(qt(state_.outputType)));
    // The output type decides whether the schema box exists, so a new choice needs a full redraw.
    // It is deferred because this combo box sits inside the content being replaced.
    connect(contract, &QComboBox::activated, this, [this, contract](int i) {
        state_.outputType = contract->itemData(i).toString().toStdString();
        QTimer::singleShot(0, this, &WorkflowStepSheet::rebuild);
    });
    form->addRow(text("SHARED.WORKFLOW.OUTPUT_CONTRACT_LABEL"), contract);
    layout->addLayout(form);
    layout->addWidget(captionLabel(text("SHARED.WORKFLOW.OUTPUT_CONTRACT_SCHEMA_HINT"), box, 0.85));
    return box;
}

void WorkflowStepSheet::schemaFieldList(QVBoxLayout* layout, QWidget* box)
{
    if (state_.schema.empty()) {
        auto* empty = captionLabel(text("SHARED.WORKFLOW.TRIAGE_SCHEMA_EMPTY"), box, 0.85);
        empty->setObjectName("workflowStepSchemaEmpty");
        layout->addWidget(empty);
    }
    // Rows are drawn in list order. `field` refers into state_.schema, so nothing may add or
    // remove fields while this loop runs.
    for (const auto& field : state_.schema) schemaFieldRow(field, layout, box);
    auto* add = new QPushButton(symbolIcon("plus"), text("SHARED.WORKFLOW.TRIAGE_SCHEMA_ADD_FIELD"), box);
    add->setObjectName("workflowSchemaAdd");
    // The new field goes into the state first; its row appears when the deferred rebuild draws the
    // list again.
    connect(add, &QPushButton::clicked, this, [this] {
        state_.addSchemaField();
        QTimer::singleShot(0, this, &WorkflowStepSheet::rebuild);
    });
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    layout->addLayout(addRow);
}

void WorkflowStepSheet::schemaFieldRow(const SchemaField& current, QVBoxLayout* layout, QWidget* box)
{
    // Edits find their field by id: the list may have changed since the row was drawn.
    const auto id = current.id;
    // Looks the field up anew on every edit and gives null once it has been removed; each handler
    // checks for that and then does nothing.
    const auto field = [this, id]() -> SchemaField* {
        const auto found = std::ranges::find(state_.schema, id, &SchemaField::id);
        return found != state_.schema.end() ? &*found : nullptr;
    };
    auto* row = new QHBoxLayout;
    auto* nameTitle = new QLabel(text("SHARED.WORKFLOW.TRIAGE_FIELD_NAME"), box);
    nameTitle->setObjectName("workflowSchemaNameTitle");
    auto* name = new QLineEdit(qt(current.name), box);
    name->setObjectName("workflowSchemaName");
    name->setPlaceholderText("route");
    name->setAccessibleName(nameTitle->text());
    nameTitle->setBuddy(name);
    connect(name, &QLineEdit::textEdited, this, [field](const QString& t) {
        if (auto* f = field()) f->name = t.toStdString();
    });
    auto* type = new QComboBox(box);
    type->setObjectName("workflowSchemaType");
    type->setFixedWidth(150);
    type->setAccessibleName(text("SHARED.WORKFLOW.TRIAGE_FIELD_TYPE"));
    for (const auto& [key, value] : {std::pair{"SHARED.WORKFLOW.TRIAGE_TYPE_STRING", "string"}, std::pair{"SHARED.WORKFLOW.TRIAGE_TYPE_NUMBER", "number"},
                                     std::pair{"SHARED.WORKFLOW.TRIAGE_TYPE_BOOLEAN", "boolean"}, std::pair{"SHARED.WORKFLOW.TRIAGE_TYPE_ENUM", "enum"}})
        type->addItem(text(key), QString::fromLatin1(value));
    // The test is on the type the field was loaded with, not on the current one. A user who
    // switches such a field to "string" can therefore still switch it back to its stored type.
    if (current.loaded && current.loaded->first == "custom") {
        QString stored;
        // The option's label is the stored definition itself: a text as it stands, anything else
        // as JSON.
        if (current.original) stored = current.original->stringValue() ? qt(*current.original->stringValue()) : qt(sortedJSONText(*current.original));
        type->addItem(stored, QStringLiteral("custom"));
    }
    // Has to follow the extra option above, or a field of type "custom" would find no entry and
    // show an empty box.
    type->setCurrentIndex(type->findData(qt(current.type)));
    connect(type, &QComboBox::activated, this, [this, field, type](int index) {
        if (auto* f = field()) f->type = type->itemData(index).toString().toStdString();
        // Choosing or leaving "enum" adds or drops the row of values, so the section is drawn
        // again.
        QTimer::singleShot(0, this, &WorkflowStepSheet::rebuild);
    });
    auto* remove = minusButton(text("SHARED.WORKFLOW.TRIAGE_REMOVE_FIELD"), box);
    remove->setObjectName("workflowSchemaRemove");
    connect(remove, &QToolButton::clicked, this, [this, field] {
        if (auto* f = field()) state_.removeSchemaField(*f);
        QTimer::singleShot(0, this, &WorkflowStepSheet::rebuild);
    });
    row->addWidget(nameTitle);
    row->addWidget(name, 1);
    row->addWidget(type);
    row->addWidget(remove);
    layout->addLayout(row);
    // Only an enum has a row for its values. Changing the type here does not clear them, so going
    // back to "enum" shows them again.
    if (current.type != "enum") return;
    auto* values = new QLineEdit(qt(current.values), box);
    values->setObjectName("workflowSchemaValues");
    values->setPlaceholderText(text("SHARED.WORKFLOW.TRIAGE_ENUM_VALUES_PLACEHOLDER"));
    values->setToolTip(text("SHARED.WORKFLOW.TRIAGE_ENUM_VALUES_HINT"));
    values->setAccessibleName(text("SHARED.WORKFLOW.TRIAGE_ENUM_VALUES"));
    connect(values, &QLineEdit::textEdited, this, [field](const QString& t) {
        if (auto* f = field()) f->values = t.toStdString();
    });
    auto* valuesRow = new QFormLayout;
    valuesRow->addRow(text("SHARED.WORKFLOW.TRIAGE_ENUM_VALUES"), values);
    layout->addLayout(valuesRow);
}

QGroupBox* WorkflowStepSheet::maxIterationsSection()
{
    auto* limits = section(QString(), content_);
    limits->setObjectName("workflowStepMaxIterationsSection");
    auto* limitsLayout = new QVBoxLayout(limits);
    auto* limitsForm = new QFormLayout;
    // An unset limit shows as an empty field. The number is written in the user's locale, which
    // may add group separators, and the handler reads it back with the same locale: 1000 shows as
    // "1,000" in US English and parses to 1000 again.
    auto* iterations = new QLineEdit(state_.maxIterations ? QLocale().toString(*state_.maxIterations) : QString(), limits);
    iterations->setObjectName("workflowStepMaxIterations");
    connect(iterations, &QLineEdit::textEdited, this, [this](const QString& typed) {
        // Clearing the field means no limit, which differs from typing 0: that is stored as the
        // number 0. Typing "12" and then "12a" leaves 12 in the state, though the field shows
        // "12a".
        if (typed.trimmed().isEmpty()) {
            state_.maxIterations.reset();
            return;
        }
        bool ok = false;
        const auto value = QLocale().toLongLong(typed.trimmed(), &ok);
        if (ok) state_.maxIterations = value; // anything else keeps the previous number
    });
    limitsForm->addRow(text("SHARED.WORKFLOW.MAX_ITERATIONS"), iterations);
    limitsLayout->addLayout(limitsForm);
    limitsLayout->addWidget(captionLabel(text("SHARED.WORKFLOW.MAX_ITERATIONS_HINT"), limits, 0.85));
    return limits;
}

QLayout* WorkflowStepSheet::branchHeader(std::size_t i, QWidget* box)
{
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(box);
    // Position alone decides the role: branch 0 is the "if", every later one an "else if".
    showSymbol(icon, i == 0 ? "arrow.triangle.branch" : "arrow.turn.down.right", 16);
    auto* title = new QLabel(text(i == 0 ? "SHARED.WORKFLOW.CONDITION_IF_HEADER" : "SHARED.WORKFLOW.CONDITION_ELSEIF_HEADER"), box);
    title->setObjectName("workflowBranchHeader");
    auto bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    // The first branch has no remove button, so the user cannot delete the "if" from this sheet.
    if (i > 0) {
        auto* remove = minusButton(text("SHARED.WORKFLOW.CONDITION_REMOVE_BRANCH"), box);
        remove->setObjectName("workflowBranchRemove");
        // Each row remembers its branch by position. Removing branch 1 of three turns the former 2
        // into 1, so the rows have to be drawn again to get their new positions.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            state_.removeBranch(i);
            QTimer::singleShot(0, this, &WorkflowStepSheet::rebuild);
        });
        header->addWidget(remove);
    }
    return header;
}

QLayout* WorkflowStepSheet::branchRow(std::size_t i, QWidget* box)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addLayout(branchHeader(i, box));
    auto* expressionLabel = new QLabel(text("SHARED.WORKFLOW.CONDITION_EXPR_LABEL"), box);
    expressionLabel->setObjectName("workflowBranchExpressionLabel");
    block->addWidget(expressionLabel);
    // branchText(i) reads the expression and the two-argument form in the handler writes it, so
    // the row knows only its position and not how the branch is stored.
    auto* expression = growingEditor(state_.branchText(i), 1, 3, box);
    expressionLabel->setBuddy(expression);
    expression->setObjectName("workflowBranchExpression");
    expression->setFont(monospacedFont());
    expression->setPlaceholderText(text("SHARED.WORKFLOW.CONDITION_EXPR_PLACEHOLDER"));
    expression->setAccessibleName(text("SHARED.WORKFLOW.CONDITION_EXPR_LABEL"));
    connect(expression, &QPlainTextEdit::textChanged, this,
            [this, i, expression] { state_.branchText(i, expression->toPlainText().toStdString()); });
    block->addWidget(expression);
    block->addWidget(captionLabel(text("SHARED.WORKFLOW.CONDITION_CEL_HINT"), box, 0.85));
    return block;
}

QGroupBox* WorkflowStepSheet::conditionSection()
{
    auto* box = section(QString(), content_);
    box->setObjectName("workflowStepCondition");
    auto* layout = new QVBoxLayout(box);
    auto* intro = captionLabel(text("SHARED.WORKFLOW.CONDITION_INTRO"), box, 0.92);
    layout->addWidget(intro);
    // Counts by index because each row needs its position to read, write and remove its own
    // branch.
    for (std::size_t i = 0; i < state_.branches.size(); ++i) layout->addLayout(branchRow(i, box));
    auto* add = new QPushButton(symbolIcon("plus"), text("SHARED.WORKFLOW.CONDITION_ADD_ELSEIF"), box);
    add->setObjectName("workflowBranchAdd");
    connect(add, &QPushButton::clicked, this, [this] {
        state_.addElseIfBranch();
        QTimer::singleShot(0, this, &WorkflowStepSheet::rebuild);
    });
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    layout->addLayout(addRow);
    // The "else" has no entry in state_.branches and cannot be edited; this row only explains it.
    auto* otherwise = new QFormLayout;
    auto* info = captionLabel(text("SHARED.WORKFLOW.CONDITION_ELSE_INFO"), box);
    otherwise->addRow(text("SHARED.WORKFLOW.CONDITION_ELSE_HEADER"), info);
    layout->addLayout(otherwise);
    return box;
}

QGroupBox* WorkflowStepSheet::approvalSection()
{
    auto* box = section(QString(), content_);
    box->setObjectName("workflowStepApproval");
    auto* form = new QFormLayout(box);
    auto* question = growingEditor(state_.question, 2, 4, box);
    question->setObjectName("workflowStepQuestion");
    question->setPlaceholderText(text("SHARED.WORKFLOW.APPROVAL_QUESTION_PLACEHOLDER"));
    // The question goes to the state with every keystroke, so saveAndClose has nothing to collect
    // from the widgets.
    connect(question, &QPlainTextEdit::textChanged, this, [this, question] { state_.question = question->toPlainText().toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.APPROVAL_QUESTION"), question);
    return box;
}

QGroupBox* WorkflowStepSheet::endSection()
{
    auto* box = section(QString(), content_);
    box->setObjectName("workflowStepEnd");
    auto* form = new QFormLayout(box);
    auto* message = growingEditor(state_.endMessage, 3, 6, box);
    message->setObjectName("workflowStepEndMessage");
    message->setPlaceholderText(text("SHARED.WORKFLOW.FORM_LAST_MESSAGE_PLACEHOLDER"));
    connect(message, &QPlainTextEdit::textChanged, this, [this, message] { state_.endMessage = message->toPlainText().toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.FORM_LAST_MESSAGE"), message);
    auto* route = new QLineEdit(qt(state_.returnRoute), box);
    route->setObjectName("workflowStepReturnRoute");
    // The placeholder is an example and not a default: a field left empty stays empty in the
    // state.
    route->setPlaceholderText("/auth/admin/nieuws");
    connect(route, &QLineEdit::textEdited, this, [this](const QString& t) { state_.returnRoute = t.toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.RETURN_ROUTE_LABEL"), route);
    form->addRow(QString(), captionLabel(text("SHARED.WORKFLOW.RETURN_ROUTE_HINT"), box, 0.85));
    auto* routeLabel = new QLineEdit(qt(state_.returnLabel), box);
    routeLabel->setObjectName("workflowStepReturnLabel");
    connect(routeLabel, &QLineEdit::textEdited, this, [this](const QString& t) { state_.returnLabel = t.toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.RETURN_LABEL_LABEL"), routeLabel);
    return box;
}

void WorkflowStepSheet::reject()
{
    // Escape and the window's close button also end up in reject, as in any QDialog, so every way
    // out except saving passes this check.
    if (!hasEdits()) {
        QDialog::reject();
        return;
    }
    // While a question is already up, a further attempt to close does not open a second one.
    if (discard_) return;
    auto* question = new QMessageBox(QMessageBox::Warning, text("SHARED.WORKFLOW.UNSAVED_NODE_CHANGES_TITLE"),
                                     text("SHARED.WORKFLOW.UNSAVED_NODE_CHANGES_MESSAGE"), QMessageBox::NoButton, this);
    question->setObjectName("workflowStepDiscard");
    question->setAttribute(Qt::WA_DeleteOnClose);
    auto* confirm = question->addButton(text("COMMON.CONFIRM"), QMessageBox::DestructiveRole);
    question->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Calls the base version on purpose: the override would find the same edits and ask again. The
    // other button only closes the question and leaves the sheet open with its edits.
    connect(question, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm) QDialog::reject();
    });
    discard_ = question;
    // open() returns at once, so reject ends with the sheet still showing; the answer arrives
    // later through the handler above.
    question->open();
}

void WorkflowStepSheet::saveAndClose()
{
    // Built against the offer as it is now, not as it was when the sheet opened.
    const auto saved = state_.buildStep(offer());
    const auto origins = state_.savedBranchOrigins();
    // The caller gets the finished step together with the origins of its branches, before the
    // dialog closes. Without a callback the sheet just closes.
    if (save_) save_(saved, origins);
    // Closes through accept and not reject, so saved edits raise no question about dropping
    // changes.
    accept();
}

} // namespace Korvane
