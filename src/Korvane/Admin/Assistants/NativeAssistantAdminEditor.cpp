// How the assistant editor sheet lays out, loads, fills, edits, saves and deletes one assistant.

#include "Korvane/Admin/Assistants/NativeAssistantAdminEditor.h"

#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Assistants/NativeAssistantAiEditor.h"
#include "Korvane/Admin/Assistants/AssistantSectionViews.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/GrowingTextField.h"

#include <QGroupBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

namespace {

// The text fields of the form, in order, with their labels.
const std::vector<std::pair<std::string, std::string>>& textFields()
{
    // The keys name the record's fields, the inputs and, with a suffix, their sections. The same
    // list is handed to the AI section in fill(), so a field added here reaches that section too.
    static const std::vector<std::pair<std::string, std::string>> fields{{"naam", "ADMIN.NAME"},
                                                                         {"beschrijving", "DIALOGS.CHATBOT_FORM.DESCRIPTION_LABEL"},
                                                                         {"systeemPrompt", "DIALOGS.CHATBOT_FORM.SYSTEM_PROMPT_LABEL"},
                                                                         {"eerstePrompt", "ASSISTANTS.AI_EDIT.FIRST_PROMPT"}};
    return fields;
}

// The on/off switches of the settings, in order, with their labels.
const std::vector<std::pair<std::string, std::string>>& booleans()
{
    // The order is the order of the rows in the settings. Each key is both the record's field and
    // the index into switches_; setToggle() treats the first one specially.
    static const std::vector<std::pair<std::string, std::string>> switches{
        {"isSpraakChatBot", "DIALOGS.CHATBOT_FORM.VOICE_ASSISTANT_LABEL"},
        {"kanBestandenInzien", "DIALOGS.CHATBOT_FORM.USER_CAN_VIEW_FILES"},
        {"kanAfbeeldingenBekijken", "DIALOGS.CHATBOT_FORM.USER_CAN_VIEW_IMAGES"},
        {"kanZelfBestandenToevoegen", "DIALOGS.CHATBOT_FORM.USER_CAN_ADD_FILES"},
        {"kanZelfAfbeeldingenToevoegen", "DIALOGS.CHATBOT_FORM.USER_CAN_ADD_IMAGES"}};
    return switches;
}

} // namespace

// files may be null. The sheet then has no attachments section, and filesBusy() is always false.
// The model, the translations and the file service are not owned here and must outlive the dialog.
NativeAssistantAdminEditor::NativeAssistantAdminEditor(NativeAdminModel& model, L10n& l10n, AdminManagedRecord record,
                                                       QWidget* parent, NativeFileService* files)
    : QDialog(parent), model_(model), l10n_(l10n), record_(std::move(record)), files_(files)
{
    // Created before the form, since fill() passes it to the AI section. As a child of the dialog
    // it is deleted with it.
    ai_ = new NativeAssistantAiState(this);
    setObjectName(QStringLiteral("assistantAdminEditor"));
    setWindowTitle(isNew() ? text("ADMIN.ASSISTENTEN.NEW_ASSISTANT") : QString::fromStdString(assistantName(record_)));
    setModal(true);
    setMinimumWidth(620);
    resize(680, 760);
    auto* layout = new QVBoxLayout(this);
    // Has to come before the connections below, because it creates the retry, copy and delete
    // buttons they refer to.
    formContent(*layout);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    buttons->addWidget(close_);
    // While the model works the button's label is a progress indicator in place of its text.
    save_ = new QPushButton(text("COMMON.SAVE"), this);
    save_->setObjectName(QStringLiteral("assistantAdminSave"));
    save_->setAccessibleName(text("COMMON.SAVE"));
    save_->setDefault(true);
    // A fixed width policy keeps the button at its own width, so together with the minimum width
    // set in sync() the row does not shift when the label disappears.
    save_->setSizePolicy(QSizePolicy::Fixed, save_->sizePolicy().verticalPolicy());
    auto* inside = new QHBoxLayout(save_);
    inside->setContentsMargins(8, 6, 8, 6);
    saving_ = new QProgressBar(save_);
    saving_->setObjectName(QStringLiteral("assistantAdminSaving"));
    // A minimum equal to the maximum makes the bar show activity without a percentage.
    saving_->setRange(0, 0);
    saving_->setTextVisible(false);
    saving_->hide();
    inside->addWidget(saving_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    question_ = new QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::NoButton, this);
    question_->setObjectName(QStringLiteral("assistantAdminQuestion"));

    connect(retry_, &QPushButton::clicked, this, &NativeAssistantAdminEditor::load);
    connect(close_, &QPushButton::clicked, this, &NativeAssistantAdminEditor::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Repeats the enabled test so that nothing is asked when the conditions worked out by
        // sync() do not hold.
        if (!save_->isEnabled()) return;
        // Titled with the name the list had: a new assistant's generated id, an edited name not yet.
        ask(QString::fromStdString(assistantName(record_)), text("COMMON.SAVE"), [this] { save(); });
    });
    connect(delete_, &QPushButton::clicked, this, [this] { setConfirmDelete(true); });
    connect(copy_, &QPushButton::clicked, this, [this] { setConfirmCopy(true); });
    // Whatever closes the question, neither is asked any longer. Held by the question itself, so that
    // each question's fresh connections to the editor leave it in place.
    connect(question_, &QDialog::finished, question_, [this] {
        confirmCopy_ = false;
        confirmDelete_ = false;
    });
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeAssistantAdminEditor::sync);
    // Photos, an import or an upload starting or ending change what Save, Copy and Close may do.
    if (files_) connect(files_, &NativeFileService::changed, this, &NativeAssistantAdminEditor::sync);
    sync();
    // The AI section and the controls do not exist yet. The first successful load creates them in
    // fill(), which is why other methods check those pointers.
    load();
}

// Passing true records the question and opens it. Passing false only lowers the flag and leaves an
// open message box alone; the box lowers both flags itself when it finishes.
void NativeAssistantAdminEditor::setConfirmDelete(bool asked)
{
    confirmDelete_ = asked;
    if (!asked) return;
    ask(text("ADMIN.ASSISTENTEN.DELETE_ASSISTANT"), text("ADMIN.ASSISTENTEN.DELETE_ASSISTANT"), QMessageBox::DestructiveRole,
        [this] { deleteAssistant(); });
}

void NativeAssistantAdminEditor::setConfirmCopy(bool asked)
{
    confirmCopy_ = asked;
    if (!asked) return;
    {
        // One button per visibility, then Cancel.
        for (auto* button : question_->buttons()) question_->removeButton(button);
        question_->setText(text("ASSISTANTS.COPY_CONFIRMATION.TITLE"));
        auto* everyone = question_->addButton(text("ASSISTANTS.VISIBILITY.PUBLIC"), QMessageBox::AcceptRole);
        auto* personal = question_->addButton(text("ASSISTANTS.VISIBILITY.PERSONAL"), QMessageBox::AcceptRole);
        question_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
        // Removes the answer handler of the previous question, which would otherwise run beside
        // the new one.
        question_->disconnect(this);
        connect(question_, &QMessageBox::buttonClicked, this, [this, everyone, personal](QAbstractButton* button) {
            // Cancel matches neither button, so it starts nothing. The first button copies as
            // "openbaar", the second as "persoonlijk".
            if (button == everyone || button == personal) copy(button == everyone ? "openbaar" : "persoonlijk");
        });
        question_->open();
    }
}

QCheckBox* NativeAssistantAdminEditor::toggleRow(const std::string& key, const std::string& label)
{
    auto* toggle = new QCheckBox(text(label), form_);
    toggle->setObjectName(QString::fromStdString(key));
    // clicked reports only the user's own action, so the setChecked() calls in fill() do not come
    // back as edits.
    connect(toggle, &QCheckBox::clicked, this, [this, key](bool on) { setToggle(key, on); });
    // Registering the box here is what lets fill() set it and field() find it.
    switches_[key] = toggle;
    return toggle;
}

void NativeAssistantAdminEditor::setToggle(const std::string& key, bool flag)
{
    if (filling_) return;
    // A voice assistant starts on the first live model; switching back off keeps its choice.
    const bool voice = key == "isSpraakChatBot";
    if (voice && flag) {
        // Switching on therefore marks two keys: "voiceModel" and "isSpraakChatBot" both become
        // dirty. Switching off marks only the second, and the stored voice model stays in the
        // values.
        state_.values.insert_or_assign("voiceModel", DesktopCore::AnyValue("gpt-live-1"));
        state_.dirty.insert("voiceModel");
    }
    state_.values.insert_or_assign(key, DesktopCore::AnyValue(flag));
    state_.dirty.insert(key);
    sync();
    // Runs after the new values are in place, so the controls are refreshed from the new state.
    // They are null until the first fill.
    if (voice && controls_) controls_->refresh();
}

void NativeAssistantAdminEditor::setStatus(const std::string& status)
{
    state_.status = status;
    // The status is not one of the values, so this marker stands for it in the dirty set. Without
    // it a change of status alone would not enable Save.
    state_.dirty.insert("_status");
    sync();
}

// A missing text and an empty one both come back empty. A caller that must tell them apart reads
// the record directly, as fillChoices() does for the source text.
std::string NativeAssistantAdminEditor::textValue(const std::string& key) const
{
    const auto* value = recordTextAt(state_.values, key);
    return value ? *value : std::string();
}

// The text fields and the model, visibility and source pickers all write through here. The
// filling_ check matters for the text areas, whose textChanged also fires when fillTexts() writes
// them.
void NativeAssistantAdminEditor::setValue(const std::string& key, const std::string& text)
{
    if (filling_) return;
    state_.values.insert_or_assign(key, DesktopCore::AnyValue(text));
    state_.dirty.insert(key);
    sync();
}

std::vector<std::string> NativeAssistantAdminEditor::ownershipChoices() const { return Admin::ownershipChoices(state_); }

bool NativeAssistantAdminEditor::applyOwnership(const std::string& ownership)
{
    // The namespace is spelled out because the method's own name hides the free function. When the
    // change is refused, false is returned and the form is not filled again.
    if (!Admin::applyOwnership(state_, ownership)) return false;
    // Everything is filled again, since another ownership changes whether the visibility row is
    // shown and may change more of the state.
    fill();
    return true;
}

const std::map<std::string, std::string, std::less<>>& NativeAssistantAdminEditor::ownershipLabels() { return assistantOwnershipLabels(); }

// The progress row, the load's error with its retry and the model's messages, then the sections.
void NativeAssistantAdminEditor::formContent(QVBoxLayout& layout)
{
    progress_ = runningBar(this, QStringLiteral("assistantAdminProgress"));
    layout.addWidget(progress_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout.addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    layout.addWidget(retry_, 0, Qt::AlignLeading);
    // The outcome of a save, copy, delete or AI proposal, here rather than behind the sheet.
    messages_ = new AdminMessages(model_, this);
    messages_->setObjectName(QStringLiteral("assistantAdminMessages"));
    layout.addWidget(messages_);
    form_ = new QWidget(this);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(0, 0, 0, 0);
    // The sections are parented to form_, so it has to exist first. The scroll area takes form_
    // over further down.
    sections(*formColumn);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form_);
    layout.addWidget(scroll, 1);
}

// One section per text, the settings, the added sections, then copy and delete.
void NativeAssistantAdminEditor::sections(QVBoxLayout& formColumn)
{
    // Each call also registers its input in fields_, which fillTexts() later loops over.
    for (const auto& [key, label] : textFields()) formColumn.addWidget(textSection(key, label));
    formColumn.addWidget(settingsSection());
    // A container of its own keeps the place between the settings and the buttons for sections
    // that fill() creates later. It also lets sync() leave them out when it enables the rest of
    // the form.
    sections_ = new QWidget(form_);
    auto* added = new QVBoxLayout(sections_);
    added->setContentsMargins(0, 0, 0, 0);
    if (files_) {
        // At this point the state is still the empty one from construction; fill() calls refresh()
        // once a record has been loaded.
        attachments_ = new NativeAssistantAttachments(model_, l10n_, *files_, state_, record_.id, [this] { sync(); }, sections_);
        added->addWidget(attachments_);
    }
    formColumn.addWidget(sections_);
    // Copy and delete close the form, below every section the fill adds.
    auto* actions = new QVBoxLayout;
    // As children of form_, both buttons are hidden with it during a load or after a failed one.
    copy_ = new QPushButton(text("ASSISTANTS.COPY_ASSISTANT_TOOLTIP"), form_);
    actions->addWidget(copy_, 0, Qt::AlignLeading);
    delete_ = new QPushButton(text("ADMIN.ASSISTENTEN.DELETE_ASSISTANT"), form_);
    Appearance::showInTone(delete_, Appearance::Tone::error);
    actions->addWidget(delete_, 0, Qt::AlignLeading);
    formColumn.addLayout(actions);
    formColumn.addStretch();
}

// A text's own section, headed by its label, holding only its field.
QGroupBox* NativeAssistantAdminEditor::textSection(const std::string& key, const std::string& label)
{
    auto* section = new QGroupBox(text(label), form_);
    // The suffix keeps the names apart: "naamSection" is the box and "naam" is the field inside
    // it.
    section->setObjectName(QString::fromStdString(key) + QStringLiteral("Section"));
    auto* sectionColumn = new QVBoxLayout(section);
    sectionColumn->addWidget(new AdminField(text(label), textField(key, label, section), section));
    return section;
}

// The field grows with its words: the name from one line to three, the others from three to twelve.
QPlainTextEdit* NativeAssistantAdminEditor::textField(const std::string& key, const std::string& label, QWidget* parent)
{
    auto* area = key == "naam" ? growingPlainTextField(parent, 1, 3) : growingPlainTextField(parent, 3, 12);
    // The key is captured by value because the handler outlives this call. The text is read from
    // the area, as the signal does not carry it.
    connect(area, &QPlainTextEdit::textChanged, this, [this, key, area] { setValue(key, area->toPlainText().toStdString()); });
    area->setObjectName(QString::fromStdString(key));
    area->setAccessibleName(text(label));
    fields_[key] = area;
    return area;
}

// The settings: one section without a header.
QGroupBox* NativeAssistantAdminEditor::settingsSection()
{
    auto* settings = new QGroupBox(form_);
    settings->setObjectName(QStringLiteral("settingsSection"));
    auto* form = new QFormLayout(settings);
    // Stays empty until fillModels() runs, because its entries depend on the loaded models and on
    // the stored one.
    modelPicker_ = new QComboBox(form_);
    modelPicker_->setObjectName(QStringLiteral("model"));
    form->addRow(text("DIALOGS.CHATBOT_FORM.LANGUAGE_MODEL_LABEL"), modelPicker_);
    // activated fires for a choice by the user and not for setCurrentIndex(). What is stored is
    // the entry's data, the model's identifier, and not the label on screen.
    connect(modelPicker_, &QComboBox::activated, this,
            [this](int index) { setValue("model", modelPicker_->itemData(index).toString().toStdString()); });
    ownershipPicker_ = new QComboBox(form_);
    ownershipPicker_->setObjectName(QStringLiteral("ownership"));
    form->addRow(text("ASSISTANTS.OWNERSHIP.LABEL"), ownershipPicker_);
    connect(ownershipPicker_, &QComboBox::activated, this, [this](int index) {
        if (filling_) return;
        applyOwnership(ownershipPicker_->itemData(index).toString().toStdString());
    });
    // Kept as a member because fillChoices() hides the label together with the picker; hiding the
    // picker alone would leave a label with nothing beside it.
    visibilityLabel_ = new QLabel(text("ASSISTANTS.VISIBILITY.LABEL"), form_);
    visibilityPicker_ = new QComboBox(form_);
    visibilityPicker_->setObjectName(QStringLiteral("zichtbaarheid"));
    visibilityPicker_->addItem(text("ASSISTANTS.VISIBILITY.PUBLIC"), QStringLiteral("openbaar"));
    visibilityPicker_->addItem(text("ASSISTANTS.VISIBILITY.PERSONAL"), QStringLiteral("persoonlijk"));
    form->addRow(visibilityLabel_, visibilityPicker_);
    connect(visibilityPicker_, &QComboBox::activated, this,
            [this](int index) { setValue("zichtbaarheid", visibilityPicker_->itemData(index).toString().toStdString()); });
    status_ = new QComboBox(form_);
    status_->addItem(text("ADMIN.VISIBLE"), QStringLiteral("publish"));
    status_->addItem(text("ADMIN.DRAFT"), QStringLiteral("draft"));
    form->addRow(text("ADMIN.STATUS"), status_);
    connect(status_, &QComboBox::activated, this, [this](int index) { setStatus(status_->itemData(index).toString().toStdString()); });
    // The rows have no label of their own in the form layout, since each checkbox carries its
    // text.
    for (const auto& [key, label] : booleans()) form->addRow(QString(), toggleRow(key, label));
    sourcePicker_ = new QComboBox(form_);
    sourcePicker_->setObjectName(QStringLiteral("brontekst"));
    sourcePicker_->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"), QStringLiteral("automatisch"));
    sourcePicker_->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"), QStringLiteral("volledig_vereist"));
    form->addRow(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_LABEL"), sourcePicker_);
    connect(sourcePicker_, &QComboBox::activated, this,
            [this](int index) { setValue("brontekst", sourcePicker_->itemData(index).toString().toStdString()); });
    return settings;
}

QString NativeAssistantAdminEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Looks among the pickers first, then the switches, then the text fields, and returns null for a
// key that none of them has.
QWidget* NativeAssistantAdminEditor::field(const std::string& key) const
{
    if (key == "model") return modelPicker_;
    if (key == "ownership") return ownershipPicker_;
    if (key == "zichtbaarheid") return visibilityPicker_;
    if (key == "brontekst") return sourcePicker_;
    if (const auto toggle = switches_.find(key); toggle != switches_.end()) return toggle->second;
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second;
}

// Runs in two steps, first the record and then the chat models, and the form is filled only after
// both succeed. loading_ blocks a second call across both steps, apart from the moment between
// them in which the first reply is handled.
void NativeAssistantAdminEditor::load()
{
    if (loading_) return;
    loading_ = true;
    // The error label's text doubles as the failure flag in sync(), so it must be empty before the
    // retry is shown as loading.
    error_->clear();
    sync();
    loadAssistantEditor(model_, record_.id, isNew(), [guard = QPointer<NativeAssistantAdminEditor>(this)](AdminResult<DesktopCore::AnyValue> reply) {
        if (!guard) return;
        guard->loading_ = false;
        if (!reply) {
            guard->error_->setText(QString::fromStdString(userMessage(reply.error())));
            return guard->sync();
        }
        // Held in a local until the models are there. If they fail, state_ keeps what it had, and
        // a retry starts again with the record.
        auto state = assistantEditorState(*reply, guard->isNew());
        // The chat models follow; without them the editor cannot offer a model, so it fails as a whole.
        guard->loading_ = true;
        // The state travels inside the callback and is moved out of it at the end, which is why
        // the lambda has to be mutable.
        loadAssistantChatModels(guard->model_, [guard, state = std::move(state)](auto models) mutable {
            if (!guard) return;
            guard->loading_ = false;
            if (!models) {
                guard->error_->setText(QString::fromStdString(userMessage(models.error())));
                return guard->sync();
            }
            guard->models_ = std::move(*models);
            // A new assistant starts on the first model offered: with models a and b it gets a.
            // The key is marked dirty so that it is saved, which also means that closing an
            // untouched new sheet asks about unsaved changes.
            if (guard->isNew() && !guard->models_.empty()) {
                state.values.insert_or_assign("model", DesktopCore::AnyValue(guard->models_.front().identifier));
                state.dirty.insert("model");
            }
            guard->state_ = std::move(state);
            // Clears messages left in the model by earlier work, which the sheet's message area
            // would otherwise go on showing.
            guard->model_.setError(std::nullopt);
            guard->model_.setNotice(std::nullopt);
            guard->fill();
        });
    });
}

void NativeAssistantAdminEditor::fillTexts()
{
    // The old value is put back at the end instead of false. Called from fill(), the flag is
    // already true and has to stay so for the steps that follow there.
    const bool filling = filling_;
    filling_ = true;
    for (const auto& [key, input] : fields_) {
        const auto words = QString::fromStdString(textValue(key));
        if (auto* line = qobject_cast<QLineEdit*>(input)) line->setText(words);
        else if (auto* area = qobject_cast<QPlainTextEdit*>(input)) area->setPlainText(words);
    }
    filling_ = filling;
}

void NativeAssistantAdminEditor::fill()
{
    filling_ = true;
    fillTexts();
    const auto flag = [this](std::string_view key) {
        // A key the record doesn't have counts as off.
        const auto found = state_.values.find(key);
        return found != state_.values.end() && found->second.boolValue() == true;
    };
    for (const auto& [key, toggle] : switches_) toggle->setChecked(flag(key));
    fillModels();
    fillChoices();
    // Created once, and only for a writable record that has a revision. Later fills keep the
    // existing section.
    if (!aiSection_ && state_.writable && state_.revision) {
        aiSection_ = new NativeAssistantAiEditor(model_, l10n_, *ai_, state_, record_.id, textFields(), [this] {
            // Apply may also write the source-text and visibility settings, so their pickers follow.
            filling_ = true;
            // Rewrites only what an applied proposal can touch. The flag is raised around both
            // calls, so the new texts are not recorded as typed edits.
            fillTexts();
            fillChoices();
            filling_ = false;
            sync();
        }, sections_);
        sections_->layout()->addWidget(aiSection_);
    }
    // Created at the first fill and not in the constructor, because it is given canShareBoard from
    // the loaded state. Later fills only refresh it.
    if (!controls_) {
        controls_ = new NativeAssistantControls(model_, l10n_, state_, state_.canShareBoard,
                                              NativeBrand(static_cast<NativeBrand::Case>(model_.services().edition.value())),
                                              [this] { sync(); }, sections_);
        sections_->layout()->addWidget(controls_);
    }
    controls_->refresh();
    // Exists only when a file service was passed in.
    if (attachments_) attachments_->refresh();
    // The picker offers only its two statuses; another stored one leaves it without a current item and
    // is saved unchanged until the user picks one.
    status_->setCurrentIndex(status_->findData(QString::fromStdString(state_.status)));
    filling_ = false;
    sync();
}

std::vector<std::pair<QString, QString>> NativeAssistantAdminEditor::modelOptions() const
{
    // The first entry has no identifier, so choosing it stores an empty text. With models m1 and
    // m2 and a stored m9 the entries are inherit, m9, m1, m2; with a stored m1 they are inherit,
    // m1, m2, without a duplicate.
    std::vector<std::pair<QString, QString>> options{{text("ADMIN.POLICY_COMMON.INHERIT"), QString()}};
    const auto current = textValue("model");
    // A stored model the organisation no longer offers is still shown as chosen.
    if (!current.empty() && std::ranges::none_of(models_, [&](const ChatModelOption& option) { return option.identifier == current; }))
        options.emplace_back(QString::fromStdString(current), QString::fromStdString(current));
    for (const auto& option : models_) options.emplace_back(QString::fromStdString(option.label), QString::fromStdString(option.identifier));
    return options;
}

void NativeAssistantAdminEditor::fillModels()
{
    const QSignalBlocker quiet(modelPicker_);
    modelPicker_->clear();
    for (const auto& [label, value] : modelOptions()) modelPicker_->addItem(label, value);
    // A record without a model has an empty text here, which matches the first entry, so the
    // picker shows that the model is inherited.
    modelPicker_->setCurrentIndex(modelPicker_->findData(QString::fromStdString(textValue("model"))));
}

// Ownership, visibility and source text read their defaults when the record holds no text for them.
void NativeAssistantAdminEditor::fillChoices()
{
    const QSignalBlocker quietOwnership(ownershipPicker_);
    ownershipPicker_->clear();
    const auto ownership = assistantOwnership(state_.values);
    // Rebuilt at every call, as the choices are worked out from the current state. A choice
    // without a known label is shown by its raw value instead of being left out.
    for (const auto& choice : ownershipChoices()) {
        const auto label = ownershipLabels().find(choice);
        ownershipPicker_->addItem(label != ownershipLabels().end() ? text(label->second) : QString::fromStdString(choice),
                                  QString::fromStdString(choice));
    }
    ownershipPicker_->setCurrentIndex(ownershipPicker_->findData(QString::fromStdString(ownership)));
    // Visibility can be chosen only under personal ownership. For any other ownership the row is
    // hidden, while its stored value stays untouched.
    const bool personal = ownership == "personal";
    visibilityLabel_->setVisible(personal);
    visibilityPicker_->setVisible(personal);
    const QSignalBlocker quietVisibility(visibilityPicker_);
    visibilityPicker_->setCurrentIndex(visibilityPicker_->findData(QString::fromStdString(assistantVisibility(state_.values, isNew()))));
    const QSignalBlocker quietSource(sourcePicker_);
    // A stored text is the choice even when it is no option (then none is shown chosen); only no text reads
    // as the default.
    const auto* source = recordTextAt(state_.values, "brontekst");
    // No text gives "automatisch" and index 0, and "volledig_vereist" gives index 1. Any other
    // text gives -1, which leaves the picker without a current entry.
    sourcePicker_->setCurrentIndex(sourcePicker_->findData(QString::fromStdString(source ? *source : std::string("automatisch"))));
}

// The single place that decides what is shown and enabled, from the state, the model, the files
// and the error text. It only reads the state, so it can be run after any change.
void NativeAssistantAdminEditor::sync()
{
    const bool busy = model_.busy();
    const bool failed = !error_->text().isEmpty();
    error_->setVisible(failed);
    retry_->setVisible(failed);
    retry_->setEnabled(!loading_ && !busy);
    // Until the record is there the sections would show empty fields: only the progress row.
    progress_->setVisible(loading_);
    form_->setVisible(!failed && !loading_);
    // Only direct children are visited, since Qt disables what lies inside a disabled widget.
    // sections_ is skipped, so this loop leaves the attachments and the AI section alone; the
    // controls inside it are handled separately below.
    for (auto* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != sections_) child->setEnabled(state_.writable && !busy);
    if (controls_) controls_->setEnabled(state_.writable && !busy);
    delete_->setVisible(state_.deletable);
    // Must follow the loop above, which has just set both buttons by the writable flag. Setting
    // them again lets an assistant that can't be edited still be copied or deleted when the state
    // allows it.
    delete_->setEnabled(!busy);
    copy_->setVisible(state_.copyable);
    const bool uploading = filesBusy();
    // Copying sends the id and revision but no values, so unsaved edits would be missing from the
    // copy. It waits for those and for running uploads.
    copy_->setEnabled(!busy && state_.revision && state_.dirty.empty() && !uploading);
    close_->setEnabled(!busy);
    // Besides a dirty, valid and writable record, Save waits until no photo, import or upload is
    // still in progress.
    save_->setEnabled(!loading_ && !busy && state_.writable && !state_.dirty.empty() && isValid() && !uploading);
    if (busy) {
        // The minimum width from the last idle pass is kept, so the button does not shrink around
        // its missing text.
        save_->setText(QString());
    } else {
        // The button keeps the width of its text while the indicator stands in for it.
        save_->setText(text("COMMON.SAVE"));
        save_->setMinimumWidth(0);
        save_->setMinimumWidth(save_->sizeHint().width());
        // The 16 matches the left and right margins of 8 set on the button's layout. A button 90
        // wide gives a bar of 74, and one 30 wide gives 24, the lower limit.
        saving_->setFixedWidth(std::max(24, save_->minimumWidth() - 16));
    }
    saving_->setVisible(busy);
    // Null until fill() has created the section.
    if (aiSection_) aiSection_->refresh();
}

bool NativeAssistantAdminEditor::isValid() const { return assistantRecordValid(state_.values); }

void NativeAssistantAdminEditor::save()
{
    // Only the values picked by the dirty keys are sent, together with the status and the
    // revision. The guarded pointer covers a reply that arrives after the sheet has been
    // destroyed.
    saveAssistant(model_, record_.id, assistantFieldsToSave(state_.values, state_.dirty, isNew()), state_.status, state_.revision, false,
                  [guard = QPointer<NativeAssistantAdminEditor>(this)](bool saved) {
                      // A refused save (a stale revision too) keeps the sheet and its edits.
                      if (guard && saved) guard->accept();
                      else if (guard) guard->sync();
                  });
    sync();
}

void NativeAssistantAdminEditor::copy(const std::string& visibility)
{
    // Without a revision there is nothing stored to copy, so the call ends here whatever opened
    // the question.
    if (!state_.revision) return;
    copyAssistant(model_, record_.id, state_.revision, visibility, [guard = QPointer<NativeAssistantAdminEditor>(this)](bool copied) {
        if (guard && copied) guard->accept();
        else if (guard) guard->sync();
    });
    sync();
}

void NativeAssistantAdminEditor::deleteAssistant()
{
    // An empty set of fields with the flag set to true makes this a deletion. A refusal leaves the
    // sheet open and refreshes its buttons.
    saveAssistant(model_, record_.id, {}, state_.status, state_.revision, true, [guard = QPointer<NativeAssistantAdminEditor>(this)](bool deleted) {
        if (guard && deleted) guard->accept();
        else if (guard) guard->sync();
    });
    sync();
}

bool NativeAssistantAdminEditor::filesBusy() const
{
    // An upload counts as running as long as it has no attachment: with three uploads of which two
    // have one, the answer is true. Without a file service the first test ends it, so files_ is
    // never dereferenced as null.
    return files_ && (files_->preparingPhotos() || files_->importing() ||
                      std::ranges::any_of(files_->uploads(), [](const auto& upload) { return !upload->attachment(); }));
}

void NativeAssistantAdminEditor::ask(const QString& title, const QString& confirm, std::function<void()> yes)
{
    ask(title, confirm, QMessageBox::AcceptRole, std::move(yes));
}

void NativeAssistantAdminEditor::ask(const QString& title, const QString& confirm, QMessageBox::ButtonRole role, std::function<void()> yes)
{
    // The same message box is used again for every question, with Cancel added to the one button
    // that runs the action.
    askAgain(question_, this, title, QString(), confirm, role, text("COMMON.CANCEL"), std::move(yes));
}

void NativeAssistantAdminEditor::reject()
{
    // While a request runs the sheet stays open, whether the user presses Escape, closes the
    // window or clicks Close.
    if (model_.busy()) return;
    // An upload still running would be lost as surely as an edit.
    if (state_.dirty.empty() && !filesBusy()) return QDialog::reject();
    // Calls the base class directly, because this override would find the same unsaved work and
    // ask again.
    ask(text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("COMMON.CLOSE"), QMessageBox::DestructiveRole, [this] { QDialog::reject(); });
}

} // namespace Korvane::Admin
