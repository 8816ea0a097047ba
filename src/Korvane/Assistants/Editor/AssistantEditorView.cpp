#include "Korvane/Assistants/Editor/AssistantEditorView.h"

#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Korvane {

namespace {

using F = AssistantDraft::Fields;

const char* ownershipKey(const std::string& ownership)
{
    if (ownership == "school") return "ASSISTANTS.OWNERSHIP.SCHOOL";
    if (ownership == "board") return "ASSISTANTS.OWNERSHIP.BOARD";
    return "ASSISTANTS.OWNERSHIP.PERSONAL";
}

QPalette secondary(QWidget* widget)
{
    auto palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    return palette;
}

} // namespace

QString AssistantEditorView::text(const char* key) const { return QString::fromStdString(l10n_.text(key)); }

AssistantEditorView::AssistantEditorView(std::unique_ptr<AssistantEditorModel> model, std::vector<DesktopModel> models, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), models_(std::move(models)), l10n_(l10n)
{
    setObjectName("assistantEditor");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(640, 620);
    resize(700, 760);
    setWindowTitle(text(model_->isNew() ? "SHARED.NAVIGATION.NIEUWE_ASSISTENT" : "SHARED.NAVIGATION.BEWERK_ASSISTENT"));
    const bool assistant = model_->kind() == AssistantEditorModel::Kind::assistant;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    loading_ = new QLabel(text("DIALOGS.CHATBOT_FORM.FORM_LOADING"), this);
    loading_->setObjectName("assistantEditorLoading");
    loading_->setAlignment(Qt::AlignCenter);
    outer->addWidget(loading_, 1);

    form_ = new QScrollArea(this);
    form_->setWidgetResizable(true);
    form_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(form_);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 16, 20, 16);
    sections->setSpacing(14);
    form_->setWidget(content);
    outer->addWidget(form_, 1);

    auto* purpose = new QGroupBox(text("DIALOGS.CHATBOT_FORM.STEP_PURPOSE"), content);
    auto* purposeForm = new QFormLayout(purpose);
    name_ = new QLineEdit(purpose);
    name_->setObjectName("assistantEditorName");
    purposeForm->addRow(text("DIALOGS.CHATBOT_FORM.NAME_LABEL"), name_);
    summary_ = new QPlainTextEdit(purpose);
    summary_->setObjectName("assistantEditorSummary");
    summary_->setFixedHeight(summary_->fontMetrics().lineSpacing() * 3 + 12);
    purposeForm->addRow(text("DIALOGS.CHATBOT_FORM.DESCRIPTION_LABEL"), summary_);
    if (assistant) {
        voice_ = new QCheckBox(text("DIALOGS.CHATBOT_FORM.VOICE_ASSISTANT_LABEL"), purpose);
        voice_->setObjectName("assistantEditorVoice");
        purposeForm->addRow(voice_);
    }
    sections->addWidget(purpose);

    auto* instructions = new QGroupBox(text("DIALOGS.CHATBOT_FORM.STEP_INSTRUCTIONS"), content);
    auto* instructionsForm = new QVBoxLayout(instructions);
    instructionsForm->addWidget(new QLabel(text("DIALOGS.CHATBOT_FORM.ASSISTANT_SYSTEM_PROMPT_LABEL"), instructions));
    prompt_ = new QPlainTextEdit(instructions);
    prompt_->setObjectName("assistantEditorPrompt");
    prompt_->setMinimumHeight(140);
    instructionsForm->addWidget(prompt_);
    firstPromptLabel_ = new QLabel(text("DIALOGS.CHATBOT_FORM.ASSISTANT_START_QUESTION_LABEL"), instructions);
    instructionsForm->addWidget(firstPromptLabel_);
    firstPrompt_ = new QLineEdit(instructions);
    firstPrompt_->setObjectName("assistantEditorFirstPrompt");
    instructionsForm->addWidget(firstPrompt_);
    sections->addWidget(instructions);

    modelSection_ = new QGroupBox(text("DIALOGS.CHATBOT_FORM.ASSISTANT_MODEL_SETTINGS_TITLE"), content);
    auto* modelForm = new QFormLayout(modelSection_);
    modelPicker_ = new QComboBox(modelSection_);
    modelPicker_->setObjectName("assistantEditorModel");
    modelForm->addRow(text("DIALOGS.CHATBOT_FORM.LANGUAGE_MODEL_LABEL"), modelPicker_);
    sections->addWidget(modelSection_);

    if (assistant) {
        permissions_ = new QGroupBox(text("DIALOGS.CHATBOT_FORM.ASSISTANT_PERMISSIONS_TITLE"), content);
        auto* rightsForm = new QFormLayout(permissions_);
        const std::pair<const char*, bool F::*> rights[] = {
            {"DIALOGS.CHATBOT_FORM.USER_CAN_VIEW_FILES", &F::canViewFiles},
            {"DIALOGS.CHATBOT_FORM.USER_CAN_VIEW_IMAGES", &F::canViewImages},
            {"DIALOGS.CHATBOT_FORM.USER_CAN_ADD_FILES", &F::canAddFiles},
            {"DIALOGS.CHATBOT_FORM.USER_CAN_ADD_IMAGES", &F::canAddImages},
        };
        for (const auto& [key, field] : rights) {
            auto* box = new QCheckBox(text(key), permissions_);
            rightsForm->addRow(box);
            rights_.push_back(box);
            connect(box, &QCheckBox::toggled, this, [this, field](bool on) { model_->draft().set(field, on); });
        }
        sourceText_ = new QComboBox(permissions_);
        sourceText_->setObjectName("assistantEditorSourceText");
        sourceText_->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"), "automatisch");
        sourceText_->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"), "volledig_vereist");
        rightsForm->addRow(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_LABEL"), sourceText_);
        sections->addWidget(permissions_);

        ownershipSection_ = new QGroupBox(text("ASSISTANTS.OWNERSHIP.LABEL"), content);
        auto* ownershipForm = new QFormLayout(ownershipSection_);
        ownership_ = new QComboBox(ownershipSection_);
        ownership_->setObjectName("assistantEditorOwnership");
        ownershipForm->addRow(ownership_);
        sections->addWidget(ownershipSection_);

        afterSave_ = new QLabel(text("DIALOGS.CHATBOT_FORM.AFTER_SAVE_MANAGE"), content);
        afterSave_->setWordWrap(true);
        afterSave_->setPalette(secondary(afterSave_));
        sections->addWidget(afterSave_);
    }
    sections->addStretch(1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    outer->addWidget(divider);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    status_ = new QLabel(this);
    status_->setObjectName("assistantEditorStatus");
    status_->setWordWrap(true);
    footer->addWidget(status_, 1);
    auto* cancel = new QPushButton(text("COMMON.CANCEL"), this);
    cancel->setObjectName("assistantEditorCancel");
    footer->addWidget(cancel);
    save_ = new QPushButton(text(assistant ? "DIALOGS.CHATBOT_FORM.SAVE_ASSISTANT" : "COMMON.SAVE"), this);
    save_->setObjectName("assistantEditorSave");
    save_->setDefault(true);
    footer->addWidget(save_);
    outer->addLayout(footer);

    auto& draft = model_->draft();
    connect(name_, &QLineEdit::textEdited, this, [&draft](const QString& value) { draft.set(&F::name, value.toStdString()); });
    connect(summary_, &QPlainTextEdit::textChanged, this, [this, &draft] { draft.set(&F::summary, summary_->toPlainText().toStdString()); });
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this, &draft] { draft.set(&F::systemPrompt, prompt_->toPlainText().toStdString()); });
    connect(firstPrompt_, &QLineEdit::textEdited, this, [&draft](const QString& value) { draft.set(&F::firstPrompt, value.toStdString()); });
    if (voice_) connect(voice_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::voice, on); });
    connect(modelPicker_, &QComboBox::activated, this, [this, &draft](int index) {
        draft.set(&F::model, modelPicker_->itemData(index).toString().toStdString());
    });
    if (sourceText_)
        connect(sourceText_, &QComboBox::activated, this, [this, &draft](int index) {
            draft.set(&F::sourceText, sourceText_->itemData(index).toString().toStdString());
        });
    if (ownership_)
        connect(ownership_, &QComboBox::activated, this, [this, &draft](int index) {
            draft.set(&F::ownership, ownership_->itemData(index).toString().toStdString());
        });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        const QPointer<AssistantEditorView> guard(this);
        model_->save([guard](bool saved) {
            if (guard && saved) guard->accept();
        });
    });
    connect(model_.get(), &AssistantEditorModel::changed, this, &AssistantEditorView::refresh);
    refresh();
}

void AssistantEditorView::refresh()
{
    const auto& f = model_->draft().fields();
    const bool loading = model_->loading();
    loading_->setVisible(loading);
    form_->setVisible(!loading);
    // Fields are written only when they differ, so typing keeps its cursor.
    if (name_->text().toStdString() != f.name) name_->setText(QString::fromStdString(f.name));
    if (summary_->toPlainText().toStdString() != f.summary) summary_->setPlainText(QString::fromStdString(f.summary));
    if (prompt_->toPlainText().toStdString() != f.systemPrompt) prompt_->setPlainText(QString::fromStdString(f.systemPrompt));
    if (firstPrompt_->text().toStdString() != f.firstPrompt) firstPrompt_->setText(QString::fromStdString(f.firstPrompt));
    firstPromptLabel_->setVisible(!f.voice);
    firstPrompt_->setVisible(!f.voice);
    if (voice_) {
        const QSignalBlocker block(voice_);
        voice_->setChecked(f.voice);
    }
    {
        const QSignalBlocker block(modelPicker_);
        modelPicker_->clear();
        bool offered = false;
        for (const auto& entry : models_) {
            modelPicker_->addItem(QString::fromStdString(entry.label.empty() ? entry.identifier : entry.label), QString::fromStdString(entry.identifier));
            offered = offered || entry.identifier == f.model;
        }
        // A stored model the tenant no longer offers stays visible and chosen.
        if (!f.model.empty() && !offered) modelPicker_->addItem(QString::fromStdString(f.model), QString::fromStdString(f.model));
        modelPicker_->setCurrentIndex(modelPicker_->findData(QString::fromStdString(f.model)));
    }
    modelSection_->setVisible(!f.voice);
    if (permissions_) {
        permissions_->setVisible(!f.voice);
        const bool values[] = {f.canViewFiles, f.canViewImages, f.canAddFiles, f.canAddImages};
        for (std::size_t index = 0; index < rights_.size(); ++index) {
            const QSignalBlocker block(rights_[index]);
            rights_[index]->setChecked(values[index]);
        }
        const QSignalBlocker block(sourceText_);
        sourceText_->setCurrentIndex(f.sourceText == "volledig_vereist" ? 1 : 0);
    }
    if (ownership_) {
        const QSignalBlocker block(ownership_);
        ownership_->clear();
        auto offered = model_->ownerships();
        if (offered.empty()) offered = {"personal"};
        for (const auto& owner : offered) ownership_->addItem(text(ownershipKey(owner)), QString::fromStdString(owner));
        ownership_->setCurrentIndex(std::max(0, ownership_->findData(QString::fromStdString(f.ownership))));
    }
    auto palette = status_->palette();
    if (model_->error()) {
        status_->setText(QString::fromStdString(*model_->error()));
        palette.setColor(QPalette::WindowText, QColor(0xc6, 0x28, 0x28));
    } else {
        status_->setText(model_->draft().isComplete() ? QString() : text("DIALOGS.CHATBOT_FORM.MISSING_FIELDS"));
        palette = secondary(status_);
    }
    status_->setPalette(palette);
    save_->setEnabled(model_->canSave());
}

} // namespace Korvane
