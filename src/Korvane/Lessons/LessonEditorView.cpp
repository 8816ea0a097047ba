// How the lesson builder sheet lays out its form sections and keeps them in step with the draft.

#include "Korvane/Lessons/LessonEditorView.h"

#include "Korvane/Lessons/AiEditPanel.h"
#include "Korvane/Lessons/LessonForms.h"

#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Korvane {

using F = LessonDraft::Fields;

namespace {

// A stepper that steps within its bounds yet shows a stored value outside them as it is, so the
// form shows what the draft holds (and why it may not be saved) instead of a value it lacks.
class BoundedStepper final : public QSpinBox {
public:
    // The form's bounds are kept apart from the spin box's own range, because showValue widens
    // that range for a stored value outside them.
    BoundedStepper(int lowest, int highest, int step, QWidget* parent) : QSpinBox(parent), lowest_(lowest), highest_(highest)
    {
        setRange(lowest, highest);
        setSingleStep(step);
    }
    // The value moves by whole steps only: typed digits could store any number.
    void takeStepsOnly() { lineEdit()->setReadOnly(true); }
    // The range is widened first, since setValue would otherwise clip. With bounds 5 to 240, a
    // stored 300 gives the range 5 to 300 and shows 300. Going back to 45 then narrows the range,
    // which clips 300 to 240 before 45 is set, so callers block signals to keep that passing value
    // out of the draft.
    void showValue(std::int64_t stored)
    {
        // Half the integer range leaves room for the addition in stepBy, which would overflow near
        // the limits.
        const auto value = static_cast<int>(std::clamp<std::int64_t>(stored, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
        setRange(std::min(lowest_, value), std::max(highest_, value));
        setValue(value);
    }
    void stepBy(int steps) override
    {
        // Clamped to the form's bounds and not to the widened range, so the first step brings an
        // outside value back in: from 300, one step of 5 down gives 295 and then 240.
        const auto next = std::clamp(value() + steps * singleStep(), lowest_, highest_);
        setRange(std::min(lowest_, next), std::max(highest_, next));
        setValue(next);
    }

protected:
    StepEnabled stepEnabled() const override
    {
        // Judged by the form's bounds, because the widened range would mislead: at 300 with bounds
        // 5 to 240 only the down arrow works, at 240 likewise, and at 5 only the up arrow.
        StepEnabled enabled = StepNone;
        if (value() < highest_) enabled |= StepUpEnabled;
        if (value() > lowest_) enabled |= StepDownEnabled;
        return enabled;
    }

private:
    int lowest_;
    int highest_;
};

} // namespace


using namespace LessonForms;

// --- LessonEditorView ---

LessonEditorView::LessonEditorView(AssistantsModel& library, std::optional<AssistantItem> item, Services services, L10n& l10n,
                                   QWidget* parent)
    : QDialog(parent),
      model_(std::make_unique<LessonEditorModel>(library.context(), services.functions, std::move(item), l10n, QPointer(&library))),
      services_(std::move(services)), l10n_(l10n)
{
    setObjectName("lessonEditor");
    // Qt deletes the dialog once it closes, so it has to be created with new, and callbacks that
    // may arrive later hold a QPointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The widgets have to exist before the connections below, because refresh uses them without
    // checking for null.
    build();
    connect(model_.get(), &LessonEditorModel::changed, this, &LessonEditorView::refresh);
    // The texts come first: refreshTexts fills in the fixed wording, and refresh then replaces the
    // labels whose wording depends on the draft.
    connect(&l10n_, &L10n::changed, this, [this] {
        refreshTexts();
        refresh();
    });
    // The order of the offered models is kept, as prepare takes the first one as the default.
    std::vector<std::string> identifiers;
    for (const auto& model : services_.models) identifiers.push_back(model.identifier);
    // Loads the draft now and becomes ready after the default pause. The draft's changes already
    // reach refresh through the connection above, and the explicit calls below cover the case in
    // which nothing changed.
    model_->prepare(identifiers);
    refreshTexts();
    refresh();
    resize(700, 780);
}

LessonEditorView::~LessonEditorView() = default;

QString LessonEditorView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Shows or hides the AI panel and makes room for it. At 700 wide, opening raises the minimum to
// 960 and then resizes to 1020; a window of 1200 keeps its width. Closing lowers the minimum to
// 640 but does not shrink the window.
void LessonEditorView::setAiOpen(bool open)
{
    if (aiOpen_ == open) return;
    aiOpen_ = open;
    setMinimumWidth(open ? 960 : 640);
    if (open && width() < 1020) resize(1020, height());
    refresh();
}

void LessonEditorView::cancel()
{
    reject();
}

// Creates the label without text and records its key. refreshTexts fills it in, so a label made
// after that call stays blank until the next one.
QLabel* LessonEditorView::label(std::string key, QWidget* parent)
{
    auto* shown = new QLabel(parent);
    shown->setWordWrap(true);
    texts_.push_back({shown, std::move(key)});
    return shown;
}

// Adds a titled box and its footer to the section column, so `form_` and `sectionColumn_` have to
// be set beforehand. The footer is the last label registered here, which build relies on when it
// picks up the footer of the materials section.
std::pair<QGroupBox*, QFormLayout*> LessonEditorView::section(std::string header, std::string footer)
{
    auto* box = new QGroupBox(form_);
    // Has to come before the next line, which moves `header` away.
    box->setObjectName(qt("lessonSection:" + header));
    sections_.push_back({box, std::move(header)});
    auto* layout = new QFormLayout(box);
    layout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    layout->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    sectionColumn_->addWidget(box);
    auto* foot = label(std::move(footer), form_);
    secondary(foot);
    sectionColumn_->addWidget(foot);
    return std::pair{box, layout};
}

// The box and its optional hint share one holder, so that they form a single row of the layout.
// The box gets its wording through the "textKey" property; the caller connects it and sets its
// state.
QCheckBox* LessonEditorView::toggle(QFormLayout* layout, std::string title, std::string hint)
{
    auto* holder = new QWidget(form_);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* box = new QCheckBox(holder);
    box->setProperty("textKey", qt(title));
    column->addWidget(box);
    if (!hint.empty()) {
        auto* explanation = label(std::move(hint), holder);
        secondary(explanation);
        explanation->setContentsMargins(24, 0, 0, 0);
        column->addWidget(explanation);
    }
    layout->addRow(holder);
    return box;
}

void LessonEditorView::titled(QFormLayout* layout, std::string title, QWidget* field)
{
    layout->addRow(label(std::move(title), form_), field);
}

// Binds a one-line field to a text field of the draft. textEdited reports typing only and not
// setText, so a refresh that writes the draft's value back does not return as an edit. The
// captured draft belongs to the model, and the connection ends with this view.
QLineEdit* LessonEditorView::lineField(QFormLayout* layout, std::string title, std::string placeholder,
                                       std::string F::*field, const char* name)
{
    auto* edit = new QLineEdit(form_);
    edit->setObjectName(name);
    edit->setProperty("placeholderKey", qt(placeholder));
    titled(layout, std::move(title), edit);
    connect(edit, &QLineEdit::textEdited, this,
            [&draft = model_->draft(), field](const QString& value) { draft.set(field, value.toStdString()); });
    return edit;
}

// Binds a growing text field to the draft. Unlike a line edit, a plain text edit has no signal for
// typing alone: textChanged also follows text set by code. A refresh that puts the draft's own
// text back is harmless, because setting an equal value emits nothing.
QPlainTextEdit* LessonEditorView::textField(QFormLayout* layout, std::string title, std::string placeholder,
                                            std::string F::*field, int minLines, int maxLines, const char* name)
{
    auto* edit = growingField(minLines, maxLines, form_);
    edit->setObjectName(name);
    edit->setProperty("placeholderKey", qt(placeholder));
    titled(layout, std::move(title), edit);
    connect(edit, &QPlainTextEdit::textChanged, this,
            [&draft = model_->draft(), field, edit] { draft.set(field, edit->toPlainText().toStdString()); });
    return edit;
}

void LessonEditorView::formatSection()
{
    auto& draft = model_->draft();
    auto [format, formatLayout] = section("LESSONS.BUILDER.FORMAT", "LESSONS.BUILDER.FORMAT_INTRO");
    (void)format;
    digital_ = toggle(formatLayout, "LESSONS.BUILDER.FORMAT_DIGITAL", "LESSONS.BUILDER.FORMAT_DIGITAL_HINT");
    worksheet_ = toggle(formatLayout, "LESSONS.BUILDER.FORMAT_WORKSHEET", "LESSONS.BUILDER.FORMAT_WORKSHEET_HINT");
    // The explanation toggle and the wishes share this container, so refresh can hide them with
    // one call when the worksheet is off. Their values stay in the draft.
    worksheetRows_ = new QWidget(form_);
    auto* worksheetLayout = new QFormLayout(worksheetRows_);
    worksheetLayout->setContentsMargins(0, 0, 0, 0);
    explanation_ = toggle(worksheetLayout, "LESSONS.BUILDER.FORMAT_WORKSHEET_EXPLANATION", "LESSONS.BUILDER.FORMAT_WORKSHEET_EXPLANATION_HINT");
    wishes_ = growingField(1, 3, worksheetRows_);
    wishes_->setObjectName("lessonWorksheetWishes");
    wishes_->setProperty("placeholderKey", "LESSONS.BUILDER.WORKSHEET_WISHES_HINT");
    titled(worksheetLayout, "LESSONS.BUILDER.WORKSHEET_WISHES", wishes_);
    formatLayout->addRow(worksheetRows_);
    formatRequired_ = label("LESSONS.BUILDER.FORMAT_REQUIRED", form_);
    showInTone(formatRequired_, Appearance::Tone::error);
    formatLayout->addRow(formatRequired_);
    // toggled fires for setChecked as well as for clicks, which is why refresh blocks the signals
    // of these boxes while it fills them.
    connect(digital_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::digital, on); });
    connect(worksheet_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::worksheet, on); });
    connect(explanation_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::worksheetExplanation, on); });
    connect(wishes_, &QPlainTextEdit::textChanged, this, &LessonEditorView::limitWorksheetWishes);
}

void LessonEditorView::limitWorksheetWishes()
{
    // The draft keeps the first characters only; the field shows what it kept.
    auto& draft = model_->draft();
    draft.setWorksheetWishes(wishes_->toPlainText().toStdString());
    // Written back here and not left to refresh. With the draft already at its limit of 1000
    // characters, one more typed at the end is clipped to the text it already holds; nothing
    // changes, no signal is sent, and the field would keep showing 1001.
    setPlain(wishes_, draft.fields().worksheetWishes);
}

void LessonEditorView::basicsSection()
{
    auto& draft = model_->draft();
    auto [basics, basicsLayout] = section("LESSONS.BUILDER.BASICS", "LESSONS.BUILDER.BASICS_INTRO");
    (void)basics;
    name_ = lineField(basicsLayout, "LESSONS.BUILDER.NAME", "LESSONS.BUILDER.NAME_HINT", &F::name, "lessonName");
    summary_ = textField(basicsLayout, "LESSONS.BUILDER.DESCRIPTION", "LESSONS.BUILDER.DESCRIPTION_HINT", &F::summary, 1, 3, "lessonDescription");
    subject_ = lineField(basicsLayout, "LESSONS.BUILDER.SUBJECT", "LESSONS.BUILDER.SUBJECT_HINT", &F::subject, "lessonSubject");
    level_ = lineField(basicsLayout, "LESSONS.BUILDER.LEVEL", "LESSONS.BUILDER.LEVEL_HINT", &F::level, "lessonLevel");
    // The arrows move by 5 from the current value, so 45 goes to 50 and a stored 47 goes to 52.
    auto* minutes = new BoundedStepper(static_cast<int>(LessonDraft::minimumMinutes),
                                       static_cast<int>(LessonDraft::maximumMinutes), 5, form_);
    minutes->takeStepsOnly();
    minutes_ = minutes;
    minutes_->setObjectName("lessonMinutes");
    titled(basicsLayout, "LESSONS.BUILDER.DURATION", minutes_);
    // Refresh blocks this signal while it shows a value, so what arrives here comes from a step by
    // the user.
    connect(minutes_, &QSpinBox::valueChanged, this, [&draft](int value) { draft.set(&F::minutes, std::int64_t{value}); });
}

void LessonEditorView::goalSection()
{
    auto [goal, goalLayout] = section("LESSONS.BUILDER.GOAL_AND_STRUCTURE", "LESSONS.BUILDER.GOAL_INTRO");
    (void)goal;
    goal_ = textField(goalLayout, "LESSONS.BUILDER.GOAL", "LESSONS.BUILDER.GOAL_HINT", &F::goal, 2, 4, "lessonGoal");
    structure_ = textField(goalLayout, "LESSONS.BUILDER.STRUCTURE", "LESSONS.BUILDER.STRUCTURE_HINT", &F::structure, 2, 5, "lessonStructure");
}

// Builds the widgets once and connects them to the draft, without wording or values: refreshTexts
// and refresh supply those. The AI panel and the form stand side by side above the action bar. The
// bar and panel lie outside `form_`, so they stay usable when refresh disables the form.
void LessonEditorView::build()
{
    setMinimumSize(640, 620);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    panel_ = new AiEditPanel(l10n_, this);
    panelDivider_ = line(QFrame::VLine, this);
    row->addWidget(panel_);
    row->addWidget(panelDivider_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget(scroll_);
    form_->setObjectName("lessonForm");
    auto* sections = new QVBoxLayout(form_);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(14);
    scroll_->setWidget(form_);
    // The stretch gives the extra width to the form; the panel keeps the width it asks for.
    row->addWidget(scroll_, 1);
    outer->addLayout(row, 1);
    outer->addWidget(line(QFrame::HLine, this));

    // Set before the first section, because section() adds its box and footer to this column.
    sectionColumn_ = sections;
    formatSection();
    basicsSection();
    goalSection();
    auto& draft = model_->draft();

    // Completion
    auto [completion, completionLayout] = section("LESSONS.BUILDER.COMPLETION", "LESSONS.BUILDER.COMPLETION_HINT");
    (void)completion;
    completion_ = new QComboBox(form_);
    completion_->setObjectName("lessonCompletion");
    // The stored code is kept as item data and the visible text stays empty until refreshTexts.
    // That function sets the texts by index, so its list of keys has to follow this same order.
    for (const auto* code : {"geen", "korte-check", "quiz", "eindopdracht"}) completion_->addItem(QString(), QString(code));
    titled(completionLayout, "LESSONS.BUILDER.COMPLETION_TYPE", completion_);
    // activated follows a choice by the user and not setCurrentIndex, so showing the draft's code
    // does not write it back.
    connect(completion_, &QComboBox::activated, this,
            [this, &draft](int index) { draft.set(&F::completion, completion_->itemData(index).toString().toStdString()); });
    // A row of its own, so refresh can hide the label and stepper together. Hiding it leaves the
    // number in the draft, and it shows again when the completion returns to a check or quiz.
    questionRow_ = new QWidget(form_);
    auto* questionLayout = new QFormLayout(questionRow_);
    questionLayout->setContentsMargins(0, 0, 0, 0);
    // Starts at 0, which stands for no chosen number and is shown as a dash. Typing stays possible
    // here, unlike in the minutes field.
    questions_ = new BoundedStepper(0, static_cast<int>(LessonDraft::maximumQuestions), 1, questionRow_);
    questions_->setObjectName("lessonQuestions");
    questions_->setSpecialValueText(QString::fromUtf8("\u2014"));
    titled(questionLayout, "LESSONS.BUILDER.QUESTION_COUNT", questions_);
    completionLayout->addRow(questionRow_);
    connect(questions_, &QSpinBox::valueChanged, this, [&draft](int value) { draft.set(&F::questions, std::int64_t{value}); });
    // The wording given here is for a digital lesson; refresh swaps this label and the next one
    // for a lesson on paper only.
    summaryAtEnd_ = toggle(completionLayout, "LESSONS.BUILDER.AI_SUMMARY", "");
    followUp_ = toggle(completionLayout, "LESSONS.BUILDER.AI_PRACTICE_TIPS", "");
    connect(summaryAtEnd_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::summaryAtEnd, on); });
    connect(followUp_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::followUp, on); });
    focusRow_ = new QWidget(form_);
    auto* focusLayout = new QFormLayout(focusRow_);
    focusLayout->setContentsMargins(0, 0, 0, 0);
    focus_ = textField(focusLayout, "LESSONS.BUILDER.AI_FOCUS", "LESSONS.BUILDER.AI_FOCUS_HINT", &F::followUpFocus, 1, 3, "lessonFocus");
    completionLayout->addRow(focusRow_);

    // Materials
    auto [materials, materialsLayout] = section("LESSONS.BUILDER.MATERIALS", "LESSONS.BUILDER.MATERIALS_INTRO");
    (void)materials;
    // Has to follow section() directly: the last registered label is the footer only until another
    // label is made. Refresh needs the pointer because this footer's wording depends on the lesson
    // form.
    materialsFooter_ = texts_.back().first;
    // Builds the heading, with a pick button when the service is present, and returns the empty
    // list layout under it. Refresh fills that layout with one row for each name, so the files and
    // the images share the same code.
    const auto fileBlock = [&](QWidget* parent, QFormLayout* layout, std::string title, bool images) {
        auto* holder = new QWidget(parent);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* heading = new QHBoxLayout;
        heading->addWidget(label(std::move(title), holder), 1);
        if (services_.pickFiles) {
            auto* pick = new QPushButton(text(images ? "LESSONS.BUILDER.SELECT_IMAGES" : "LESSONS.BUILDER.SELECT_FILES"), holder);
            pick->setObjectName(images ? "lessonPickImages" : "lessonPickFiles");
            pick->setProperty("textKey", images ? "LESSONS.BUILDER.SELECT_IMAGES" : "LESSONS.BUILDER.SELECT_FILES");
            heading->addWidget(pick);
            connect(pick, &QPushButton::clicked, this, [this, images] {
                // A member pointer lets one handler serve both lists.
                const auto field = images ? &F::images : &F::files;
                services_.pickFiles(this, images,
                                    [guard = QPointer(this), field] { return guard ? guard->model_->draft().fields().*field : std::vector<std::string>{}; },
                                    [guard = QPointer(this), field](std::vector<std::string> chosen) {
                                        // Replaces the whole list. An equal list emits nothing; a
                                        // different one leads through `changed` to refresh, which
                                        // rebuilds the rows.
                                        if (guard) guard->model_->draft().set(field, std::move(chosen));
                                    });
            });
        }
        column->addLayout(heading);
        auto* list = new QVBoxLayout;
        list->setSpacing(2);
        column->addLayout(list);
        layout->addRow(holder);
        return list;
    };
    fileRows_ = fileBlock(form_, materialsLayout, "LESSONS.BUILDER.FILES", false);
    // Holds what applies to a digital lesson only: images, source text and the image tool. Refresh
    // hides it as a whole for a worksheet without a digital lesson.
    digitalMaterials_ = new QWidget(form_);
    auto* digitalLayout = new QFormLayout(digitalMaterials_);
    digitalLayout->setContentsMargins(0, 0, 0, 0);
    imageRows_ = fileBlock(digitalMaterials_, digitalLayout, "LESSONS.BUILDER.IMAGES", true);
    sourceText_ = new QComboBox(digitalMaterials_);
    sourceText_->setObjectName("lessonSourceText");
    // refreshTexts names these two items by index, so automatic has to stay at 0 and fully
    // required at 1.
    sourceText_->addItem(QString(), QString("automatisch"));
    sourceText_->addItem(QString(), QString("volledig_vereist"));
    titled(digitalLayout, "DIALOGS.CHATBOT_FORM.SOURCE_TEXT_LABEL", sourceText_);
    connect(sourceText_, &QComboBox::activated, this,
            [this, &draft](int index) { draft.set(&F::sourceText, sourceText_->itemData(index).toString().toStdString()); });
    imagesTool_ = new QCheckBox(digitalMaterials_);
    // No "textKey" is set here, since the label comes from AssistantTools and refreshTexts asks
    // for it separately.
    imagesTool_->setObjectName("lessonImagesTool");
    imagesTool_->setIcon(symbolIcon("photo"));
    digitalLayout->addRow(imagesTool_);
    connect(imagesTool_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::imagesTool, on); });
    materialsLayout->addRow(digitalMaterials_);
    // Left empty here: refresh fills the list anew each time, because the draft's model may be one
    // that is not offered.
    modelPicker_ = new QComboBox(form_);
    modelPicker_->setObjectName("lessonModel");
    titled(materialsLayout, "LESSONS.BUILDER.LANGUAGE_MODEL", modelPicker_);
    connect(modelPicker_, &QComboBox::activated, this,
            [this, &draft](int index) { draft.set(&F::model, modelPicker_->itemData(index).toString().toStdString()); });
    advancedToggle_ = new QToolButton(form_);
    advancedToggle_->setObjectName("lessonAdvanced");
    advancedToggle_->setCheckable(true);
    advancedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedToggle_->setAutoRaise(true);
    materialsLayout->addRow(advancedToggle_);
    advancedGroup_ = new QWidget(form_);
    auto* advancedColumn = new QVBoxLayout(advancedGroup_);
    advancedColumn->setContentsMargins(0, 0, 0, 0);
    advancedColumn->setSpacing(6);
    auto* instructions = label("LESSONS.BUILDER.AI_INSTRUCTIONS", advancedGroup_);
    auto bold = calloutFont(instructions->font());
    bold.setWeight(QFont::DemiBold);
    instructions->setFont(bold);
    advancedColumn->addWidget(instructions);
    systemPrompt_ = new QPlainTextEdit(advancedGroup_);
    systemPrompt_->setObjectName("lessonSystemPrompt");
    systemPrompt_->setMinimumHeight(140);
    systemPrompt_->setFont(calloutFont(systemPrompt_->font()));
    advancedColumn->addWidget(systemPrompt_);
    auto* instructionsHint = label("LESSONS.BUILDER.AI_INSTRUCTIONS_HINT", advancedGroup_);
    secondary(instructionsHint);
    instructionsHint->setFont(captionFont(instructionsHint->font()));
    advancedColumn->addWidget(instructionsHint);
    advancedColumn->addWidget(label("LESSONS.BUILDER.OPENING_MESSAGE", advancedGroup_));
    firstPrompt_ = growingField(2, 4, advancedGroup_);
    firstPrompt_->setObjectName("lessonFirstPrompt");
    advancedColumn->addWidget(firstPrompt_);
    materialsLayout->addRow(advancedGroup_);
    // Whether the group is open belongs to this view and not to the draft, so no `changed` signal
    // follows and refresh has to be called by hand.
    connect(advancedToggle_, &QToolButton::toggled, this, [this](bool on) {
        advanced_ = on;
        refresh();
    });
    // Text typed here goes into the draft as it is, but it lasts only until one of the prompt
    // inputs changes. The model then composes both texts again and refresh shows them.
    connect(systemPrompt_, &QPlainTextEdit::textChanged, this, [this, &draft] { draft.set(&F::systemPrompt, systemPrompt_->toPlainText().toStdString()); });
    connect(firstPrompt_, &QPlainTextEdit::textChanged, this, [this, &draft] { draft.set(&F::firstPrompt, firstPrompt_->toPlainText().toStdString()); });
    // Takes up the spare height, so that the sections stay together at the top of a tall window.
    sections->addStretch(1);

    // Action bar
    actionBar_ = new QWidget(this);
    actionBar_->setObjectName("lessonActionBar");
    auto* bar = new QHBoxLayout(actionBar_);
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(12);
    aiButton_ = new QPushButton(symbolIcon("wand.and.stars"), QString(), actionBar_);
    aiButton_->setObjectName("lessonAiButton");
    bar->addWidget(aiButton_);
    worksheetButton_ = new QPushButton(symbolIcon("printer"), QString(), actionBar_);
    worksheetButton_->setObjectName("lessonWorksheetButton");
    bar->addWidget(worksheetButton_);
    status_ = new QLabel(actionBar_);
    status_->setObjectName("lessonStatus");
    status_->setWordWrap(true);
    // Leaves room for two lines and a small margin, so a long error message cannot push the action
    // bar up.
    status_->setMaximumHeight(2 * QFontMetrics(status_->font()).lineSpacing() + 4);
    statusSymbol_ = symbolBeside(status_, "exclamationmark.triangle", actionBar_);
    statusSymbol_->setObjectName("lessonStatusSymbol");
    bar->addWidget(statusSymbol_);
    bar->addWidget(status_, 1);
    cancel_ = new QPushButton(actionBar_);
    cancel_->setObjectName("lessonCancel");
    // Sends Escape through the button, so the key and a click take the same path.
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    save_ = new QPushButton(actionBar_);
    save_->setObjectName("lessonSave");
    // Return pressed in a one-line field then saves, as long as the button is enabled.
    save_->setDefault(true);
    bar->addWidget(cancel_);
    bar->addWidget(save_);
    outer->addWidget(actionBar_);
    connect(aiButton_, &QPushButton::clicked, this, [this] { setAiOpen(!aiOpen_); });
    connect(worksheetButton_, &QPushButton::clicked, this, [this] {
        if (services_.openWorksheet) services_.openWorksheet(this);
    });
    connect(cancel_, &QPushButton::clicked, this, &LessonEditorView::cancel);
    connect(save_, &QPushButton::clicked, this, [this] {
        // The sheet closes only after a successful save. After a failure it stays open with the
        // draft intact, and refresh shows the model's error. The guard covers a sheet closed while
        // the call was running.
        model_->save([guard = QPointer(this)](bool ok) {
            if (ok && guard) guard->accept();
        });
    });
    // The typed request is kept in the model and not in the panel. Its `changed` signal brings it
    // back through refresh, which is also how the field empties once a request has been sent.
    connect(panel_, &AiEditPanel::requestEdited, this, [this](const QString& value) { model_->setAiRequest(value.toStdString()); });
    connect(panel_, &AiEditPanel::sendRequested, this, [this] { model_->requestAiEdit(); });
}

// Puts the current language's wording on the widgets, from the recorded section titles and labels,
// from the keys stored as properties, and by hand for the rest. Labels that depend on the draft
// get their general wording here, so refresh has to follow, as both callers ensure.
void LessonEditorView::refreshTexts()
{
    setWindowTitle(text(model_->isNew() ? "LESSONS.CREATE" : "LESSONS.EDIT"));
    for (const auto& [box, key] : sections_) box->setTitle(text(key));
    for (const auto& [shown, key] : texts_)
        if (shown) shown->setText(text(key));
    // Reaches only widgets inside the form; the buttons of the action bar are therefore named one
    // by one below. File rows added since the last call are found too, because the search runs
    // afresh each time.
    for (auto* widget : form_->findChildren<QWidget*>()) {
        if (const auto key = widget->property("textKey").toString(); !key.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(text(key.toStdString()));
        // Used by the remove buttons in the file rows, which show an icon only and need a name for
        // screen readers.
        if (const auto key = widget->property("accessibleKey").toString(); !key.isEmpty()) widget->setAccessibleName(text(key.toStdString()));
        if (const auto key = widget->property("placeholderKey").toString(); !key.isEmpty()) {
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setPlaceholderText(text(key.toStdString()));
            if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) edit->setPlaceholderText(text(key.toStdString()));
        }
    }
    // Same order as the codes added in build: none, check, quiz, assignment. A code inserted in
    // one place alone would put the wrong name beside a stored value.
    const char* completionKeys[] = {"LESSONS.BUILDER.COMPLETION_NONE", "LESSONS.BUILDER.COMPLETION_CHECK", "LESSONS.BUILDER.COMPLETION_QUIZ",
                                    "LESSONS.BUILDER.COMPLETION_ASSIGNMENT"};
    for (int index = 0; index < 4; ++index) completion_->setItemText(index, text(completionKeys[index]));
    questions_->setToolTip(text("LESSONS.BUILDER.QUESTION_COUNT_HINT"));
    sourceText_->setItemText(0, text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"));
    sourceText_->setItemText(1, text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"));
    sourceText_->setToolTip(text("LESSONS.BUILDER.SOURCE_TEXT_HINT"));
    imagesTool_->setText(qt(AssistantTools::label("generate_images", l10n_)));
    advancedToggle_->setText(text("LESSONS.BUILDER.ADVANCED"));
    systemPrompt_->setAccessibleName(text("LESSONS.BUILDER.AI_INSTRUCTIONS"));
    aiButton_->setText(text("LESSONS.AI_EDIT.TITLE"));
    worksheetButton_->setText(text("LESSONS.WORKSHEET.OPEN"));
    cancel_->setText(text("COMMON.CANCEL"));
    save_->setText(text("COMMON.SAVE"));
}

// Copies the model's state into the widgets and never decides a value itself. It runs after each
// change, keystrokes included, so each step has to be repeatable, and an edit flows from widget to
// draft, then through `changed` back to here.
void LessonEditorView::refresh()
{
    const auto& model = *model_;
    const auto& f = model.draft().fields();
    const bool locked = model.saving() || model.aiBusy();
    {
        // Without the blockers, filling a widget would count as an edit. A stepper going from 300
        // to 45 would report the passing 240 to the draft, and that change would start another
        // refresh inside this one. They end with this block.
        const QSignalBlocker b1(digital_), b2(worksheet_), b3(explanation_), b4(minutes_), b5(questions_), b6(summaryAtEnd_), b7(followUp_),
            b8(imagesTool_), b9(completion_), b10(sourceText_), b11(modelPicker_);
        digital_->setChecked(f.digital);
        worksheet_->setChecked(f.worksheet);
        explanation_->setChecked(f.worksheetExplanation);
        // The cast holds because build creates both steppers as BoundedStepper. Calling setValue
        // directly would clip a stored value outside the bounds.
        static_cast<BoundedStepper*>(minutes_)->showValue(f.minutes);
        static_cast<BoundedStepper*>(questions_)->showValue(f.questions);
        summaryAtEnd_->setChecked(f.summaryAtEnd);
        followUp_->setChecked(f.followUp);
        imagesTool_->setChecked(f.imagesTool);
        // A code the list does not have gives index -1, which shows no choice while the draft
        // keeps its code. The source text below works the same way.
        completion_->setCurrentIndex(completion_->findData(qt(f.completion)));
        sourceText_->setCurrentIndex(sourceText_->findData(qt(f.sourceText)));
        // The tenant's models, then a stored one it no longer offers, shown by its identifier.
        modelPicker_->clear();
        bool listed = false;
        for (const auto& offered : services_.models) {
            modelPicker_->addItem(qt(offered.label), qt(offered.identifier));
            listed = listed || offered.identifier == f.model;
        }
        if (!f.model.empty() && !listed) modelPicker_->addItem(qt(f.model), qt(f.model));
        modelPicker_->setCurrentIndex(modelPicker_->findData(qt(f.model)));
    }
    setPlain(wishes_, f.worksheetWishes);
    setLine(name_, f.name);
    setPlain(summary_, f.summary);
    setLine(subject_, f.subject);
    setLine(level_, f.level);
    setPlain(goal_, f.goal);
    setPlain(structure_, f.structure);
    setPlain(focus_, f.followUpFocus);
    setPlain(systemPrompt_, f.systemPrompt);
    setPlain(firstPrompt_, f.firstPrompt);

    // The rows below are only hidden: what was entered stays in the draft and comes back when its
    // option is switched on again.
    worksheetRows_->setVisible(f.worksheet);
    formatRequired_->setVisible(!f.digital && !f.worksheet);
    questionRow_->setVisible(f.completion == "korte-check" || f.completion == "quiz");
    focusRow_->setVisible(f.followUp);
    // Replaces the wording that refreshTexts took from the "textKey" property, so it has to run
    // after that function and again whenever the digital option changes.
    summaryAtEnd_->setText(text(f.digital ? "LESSONS.BUILDER.AI_SUMMARY" : "LESSONS.BUILDER.SHEET_SUMMARY"));
    followUp_->setText(text(f.digital ? "LESSONS.BUILDER.AI_PRACTICE_TIPS" : "LESSONS.BUILDER.SHEET_PRACTICE_TIPS"));
    materialsFooter_->setText(text(f.digital ? "LESSONS.BUILDER.MATERIALS_INTRO" : "LESSONS.BUILDER.MATERIALS_INTRO_WORKSHEET"));
    digitalMaterials_->setVisible(f.digital);
    advancedToggle_->setVisible(f.digital);
    // The closed arrow points in the reading direction, so it is mirrored in a right-to-left
    // layout.
    advancedToggle_->setArrowType(advanced_ ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
    // Both conditions are needed. `advanced_` survives switching the digital form off, so an
    // opened group is open again when the form is switched back on.
    advancedGroup_->setVisible(f.digital && advanced_);

    // Brings one list of rows in step with its names. `shown` remembers what the rows were built
    // from and has to be updated together with them.
    const auto fileList = [this](QVBoxLayout* rows, const std::vector<std::string>& names, std::vector<std::string>& shown, const char* symbol,
                                 std::vector<std::string> F::* field) {
        // Spares the rows on refreshes caused by other fields; otherwise each keystroke elsewhere
        // in the form would rebuild them.
        if (names == shown) return;
        shown = names;
        while (auto* item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& stored : names) {
            auto* row = new QWidget(form_);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(row);
            showSymbol(icon, symbol, 16);
            layout->addWidget(icon);
            layout->addWidget(new QLabel(qt(displayFileName(stored)), row), 1);
            auto* remove = new QToolButton(row);
            remove->setIcon(symbolIcon("minus.circle"));
            remove->setAutoRaise(true);
            // Set directly because this row is made after refreshTexts has run; the key on the
            // next line lets a later change of language find the button.
            remove->setAccessibleName(text("COMMON.DELETE"));
            remove->setProperty("accessibleKey", "COMMON.DELETE");
            layout->addWidget(remove);
            // The name is captured by value, because the list it came from may be replaced while
            // the row is still there.
            connect(remove, &QToolButton::clicked, this, [this, stored, field] {
                auto kept = model_->draft().fields().*field;
                // Removes each entry equal to the name: from "a.pdf", "b.pdf", "a.pdf" a click on
                // either "a.pdf" row leaves "b.pdf". The work is done on a copy, so the draft sees
                // one change.
                std::erase(kept, stored);
                model_->draft().set(field, std::move(kept));
            });
            rows->addWidget(row);
        }
    };
    fileList(fileRows_, f.files, shownFiles_, "doc.text", &F::files);
    fileList(imageRows_, f.images, shownImages_, "photo", &F::images);

    // Keeps the draft from being edited during a save or AI request, whose reply could otherwise
    // overwrite what was typed meanwhile. Cancel lies outside the form and stays available.
    form_->setEnabled(!locked);
    panel_->setVisible(aiOpen_);
    panelDivider_->setVisible(aiOpen_);
    // The panel is given its full state only while open; opening it calls refresh, so it never
    // appears with an old conversation.
    if (aiOpen_) {
        AiEditPanel::State state{text("LESSONS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.HINT"), model.aiMessages(), model.aiBusy(),
                                 model.aiError(), model.aiRequest()};
        panel_->show(state);
    }
    // requestAiEdit ignores a lesson without a stored record, so the button is not offered for a
    // new one.
    aiButton_->setVisible(!model.isNew());
    aiButton_->setEnabled(!locked);
    // The stored record's flag decides: a worksheet switched on in this sheet exists only once saved.
    worksheetButton_->setVisible(!model.isNew() && model.hasStoredWorksheet() && services_.openWorksheet);
    worksheetButton_->setEnabled(!locked);
    statusSymbol_->setVisible(model.error().has_value());
    // An error takes precedence over the notice about missing fields. It stays through further
    // edits and goes when the next save starts, which clears it in the model.
    if (model.error()) {
        status_->setText(qt(*model.error()));
        status_->setFont(font());
        showInTone(status_, Appearance::Tone::error);
    } else {
        // The text is empty when the draft can be saved, but the label stays visible and keeps its
        // place, so the buttons beside it do not move.
        status_->setText(model.draft().canSave() ? QString() : text("DIALOGS.CHATBOT_FORM.MISSING_FIELDS"));
        status_->setFont(calloutFont(font()));
        // The error's tone would come back with the next palette change; the notice is secondary.
        Appearance::showInRole(status_, QPalette::WindowText);
        secondary(status_);
    }
    // Uses the same conditions that save() checks, so an enabled button does not lead to a click
    // that does nothing.
    save_->setEnabled(model.canSaveNow());
}

} // namespace Korvane
