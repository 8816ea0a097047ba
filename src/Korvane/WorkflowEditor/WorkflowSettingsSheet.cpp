// How the workflow settings sheet lays out its sections and saves into the editor.

#include "Korvane/WorkflowEditor/WorkflowSettingsSheet.h"

#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Assistants/Library/FileLibraryModel.h"
#include "Korvane/Assistants/Library/FileLibrarySheet.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "DesktopCore/JSONValue.h"

#include <QButtonGroup>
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
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Edits a workflow's settings in a separate state loaded from the model's fields, and writes them
// to the model only on Save. The page is a column of sections, each built from that state by its
// own method and replaced as a whole by redraw. Handlers write into the state; where a change
// alters what a section lists, they ask for the redraw one turn of the event loop later, since it
// takes away the widget that sent the signal. The owners on offer come in a reply requested when
// the sheet shows, which redraws the ownership section alone. Save sets the edited fields on the
// model, tells it which files are still attached, and accepts.
QToolButton* minusButton(const QString& tip, const QString& accessible, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon("minus.circle"));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(accessible);
    return button;
}

// The handler keeps a reference to field, so the field must outlive the switch; the callers pass
// members of state_. The field is written before changed runs, so the callback already reads the
// new value. setChecked comes before the connection, so building the switch triggers neither.
QCheckBox* rightSwitch(const QString& label, bool& field, const char* name, QWidget* parent, std::function<void()> changed = {})
{
    auto* check = new QCheckBox(label, parent);
    check->setObjectName(name);
    check->setChecked(field);
    QObject::connect(check, &QCheckBox::toggled, parent, [&field, changed = std::move(changed)](bool on) {
        field = on;
        if (changed) changed();
    });
    return check;
}

// Used for the endings of translation keys. std::toupper is undefined for negative values, so the
// bytes go in as unsigned char.
std::string upper(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// The state is loaded before the body runs, so the sections can be drawn from it at the end of the
// constructor.
WorkflowSettingsSheet::WorkflowSettingsSheet(WorkflowEditorModel& model, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), state_(WorkflowSettingsState::load(model.fields(), model.isNew()))
{
    setObjectName("workflowSettingsSheet");
    setWindowTitle(text("SHARED.WORKFLOW.SETTINGS"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    // The sections have a layout of their own, which keeps the stretch below them out of the
    // positions that redraw counts.
    sections_ = new QVBoxLayout;
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(12);
    column->addLayout(sections_);
    column->addStretch();
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    auto* footer = addSheetFooter(outer, this);
    footer->addStretch();
    const auto buttons = addSheetButtons(footer, this, text("SHARED.CONFIRM_DIALOG.CANCEL"), text("SHARED.WORKFLOW.SAVE"), "workflowSettingsApply");
    buttons.cancel->setObjectName("workflowSettingsCancel");
    save_ = buttons.confirm;
    connect(save_, &QPushButton::clicked, this, &WorkflowSettingsSheet::saveAndClose);
    setMinimumSize(560, 600);
    resize(620, 720);
    // This comes last because redraw inserts into sections_ and enables or disables save_, so both
    // must exist by now.
    rebuild();
}

QString WorkflowSettingsSheet::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

// Without a library the answer is false.
bool WorkflowSettingsSheet::studentOnly() const
{
    const auto* library = model_.library();
    return library && library->isStudentOnly();
}

void WorkflowSettingsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The owners on offer are asked anew each time the sheet shows.
    loadScopes();
}

// Asks for the owners and redraws the ownership section when the reply is in. Until then the
// section shows what the state offers without it. A failed reply goes to the state as well and
// also counts as loaded.
void WorkflowSettingsSheet::loadScopes()
{
    scopesLoaded_ = false;
    // The sheet may be gone when the reply arrives, so the callback holds a guarded pointer, which
    // turns null with the sheet, instead of this.
    const QPointer<WorkflowSettingsSheet> self(this);
    model_.requestScopes([self](const std::expected<AnyValue::Map, CloudBackend::BackendError>& reply) {
        if (!self) return;
        self->state_.applyScopes(reply);
        self->scopesLoaded_ = true;
        self->redraw(Section::ownership);
    });
}

// Draws the sections one by one. redraw places each by its enum value, so the order on the page
// follows those values and not this list.
void WorkflowSettingsSheet::rebuild()
{
    for (const auto section : {Section::general, Section::rights, Section::ownership, Section::tools, Section::servers, Section::files}) redraw(section);
}

// Replaces one section and leaves the others, with their focus and half-typed text, alone. The
// position is the number of sections with a lower value that are shown now: with three before it,
// one of them hidden, a section goes in at 2.
void WorkflowSettingsSheet::redraw(Section section)
{
    const auto at = static_cast<std::size_t>(section);
    int position = 0;
    for (std::size_t before = 0; before < at; ++before)
        if (shown_[before]) ++position;
    // The old box leaves the layout first, so the position is right for the new one. It lives on
    // until the event loop deletes it, so it is hidden, and its name is cleared to keep a search
    // by object name from finding it instead of the new box.
    if (auto old = shown_[at]) {
        sections_->removeWidget(old);
        old->hide();
        old->setObjectName(QString());
        old->deleteLater();
    }
    shown_[at] = makeSection(section);
    if (shown_[at]) sections_->insertWidget(position, shown_[at]);
    // The state may have changed since the last drawing, so whether it can be saved is asked again
    // here.
    save_->setEnabled(state_.canSave());
}

// A handler inside a section uses this instead of redraw, so its own widget is replaced only after
// the signal has been handled. The sheet is the timer's context, so nothing runs once it is gone.
void WorkflowSettingsSheet::redrawLater(Section section)
{
    QTimer::singleShot(0, this, [this, section] { redraw(section); });
}

// Null means the section is not shown. redraw keeps that null in the section's slot, so later
// sections do not count it.
QGroupBox* WorkflowSettingsSheet::makeSection(Section section)
{
    switch (section) {
    case Section::general: return makeGeneral();
    case Section::rights: return makeRights();
    case Section::ownership: return state_.ownershipSectionShown(studentOnly()) ? makeOwnership() : nullptr;
    case Section::tools: return makeTools();
    case Section::servers: return makeServers();
    case Section::files: return makeFiles();
    }
    return nullptr;
}

// Fills the list from the models on offer and selects the one in the state. If the environment has
// no function to list them, only the stored model appears, by its identifier. A refill after
// another choice drops a former model that is no longer on offer.
void WorkflowSettingsSheet::fillChatModels(QComboBox* chat) const
{
    chat->clear();
    const auto models = model_.environment().availableModels ? model_.environment().availableModels() : std::vector<DesktopModel>{};
    for (const auto& m : models) chat->addItem(qt(m.label), qt(m.identifier));
    // A model no longer offered stays visible and chosen.
    if (std::ranges::none_of(models, [&](const DesktopModel& m) { return m.identifier == state_.model; })) chat->addItem(qt(state_.model), qt(state_.model));
    chat->setCurrentIndex(chat->findData(qt(state_.model)));
}

// The provider comes from the models on offer, so a stored model that is not among them yields an
// empty string, and makeTools passes that on as it is.
std::string WorkflowSettingsSheet::chosenProvider() const
{
    const auto models = model_.environment().availableModels ? model_.environment().availableModels() : std::vector<DesktopModel>{};
    const auto found = std::ranges::find_if(models, [&](const DesktopModel& m) { return m.identifier == state_.model; });
    return found != models.end() ? found->provider : std::string();
}

QGroupBox* WorkflowSettingsSheet::makeGeneral()
{
    auto* box = new QGroupBox(text(model_.isNew() ? "SHARED.WORKFLOW.NEW_TITLE" : "SHARED.WORKFLOW.EDIT_TITLE"), this);
    box->setObjectName("workflowSettingsGeneral");
    auto* form = new QFormLayout(box);
    name_ = new QLineEdit(qt(state_.name), box);
    name_->setObjectName("workflowSettingsName");
    name_->setPlaceholderText(text("SHARED.WORKFLOW.FORM_NAME_PLACEHOLDER"));
    // Typing a name does not redraw the section, so Save is enabled or disabled here on each
    // change.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        state_.name = typed.toStdString();
        save_->setEnabled(state_.canSave());
    });
    form->addRow(text("SHARED.WORKFLOW.FORM_NAME"), name_);
    auto* summary = new QPlainTextEdit(qt(state_.summary), box);
    summary->setObjectName("workflowSettingsSummary");
    summary->setPlaceholderText(text("SHARED.WORKFLOW.FORM_DESCRIPTION_PLACEHOLDER"));
    summary->setTabChangesFocus(true);
    growWithText(summary, 2, 4);
    connect(summary, &QPlainTextEdit::textChanged, this, [this, summary] { state_.summary = summary->toPlainText().toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.FORM_DESCRIPTION"), summary);

    auto* chat = new QComboBox(box);
    chat->setObjectName("workflowSettingsModel");
    fillChatModels(chat);
    connect(chat, &QComboBox::activated, this, [this, chat](int i) {
        state_.model = chat->itemData(i).toString().toStdString();
        // The refill clears the box, so it waits until the box's own signal has been handled. With
        // chat as the context, it is dropped if the box is deleted first.
        QTimer::singleShot(0, chat, [this, chat] { fillChatModels(chat); });
        redrawLater(Section::tools); // the tool list follows the model
    });
    form->addRow(text("SHARED.WORKFLOW.FORM_MODEL"), chat);

    auto* image = new QComboBox(box);
    image->setObjectName("workflowSettingsImageModel");
    image->addItem(text("SHARED.WORKFLOW.DEFAULT_IMAGE_MODEL"), QString());
    const auto& context = model_.environment().context;
    // The tenant's configuration is used only when it is present and a map; otherwise the
    // catalogue is asked without one.
    std::optional<DesktopCore::JSONValue> configuration;
    if (const auto found = context.session.tenant.find("aiModelConfig"); found != context.session.tenant.end() && found->second.mapValue())
        configuration = DesktopCore::JSONValue::fromAny(found->second);
    const auto images = ModelCatalog::shared().imageModels(configuration, DesktopCore::JSONValue::fromAny(AnyValue(context.claims)));
    for (const auto& m : images) image->addItem(qt(m.label), qt(m.identifier));
    // An image model that is set but not on offer is added under its identifier, so it stays
    // selected. An unset one falls on the default entry above.
    if (!state_.imageModel.empty() && std::ranges::none_of(images, [&](const DesktopModel& m) { return m.identifier == state_.imageModel; }))
        image->addItem(qt(state_.imageModel), qt(state_.imageModel));
    image->setCurrentIndex(image->findData(qt(state_.imageModel)));
    connect(image, &QComboBox::activated, this, [this, image](int i) { state_.imageModel = image->itemData(i).toString().toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.IMAGE_MODEL"), image);
    return box;
}

// The two view switches are fixed, while the matching add switches come and go through
// showAddRight without a redraw of the section.
QGroupBox* WorkflowSettingsSheet::makeRights()
{
    auto* box = new QGroupBox(text("DIALOGS.CHATBOT_FORM.PERMISSIONS_TITLE"), this);
    box->setObjectName("workflowSettingsRights");
    auto* layout = new QVBoxLayout(box);
    rightsLayout_ = layout;
    // On a redraw these still refer to switches in the box being replaced. Unless they are
    // cleared, showAddRight would take them as present and put none in the new box.
    addFiles_ = nullptr;
    addImages_ = nullptr;
    layout->addWidget(rightSwitch(text("DIALOGS.CHATBOT_FORM.CAN_VIEW_FILES"), state_.canViewFiles, "workflowSettingsViewFiles", box,
                                  [this] { showAddRight(false); }));
    layout->addWidget(rightSwitch(text("DIALOGS.CHATBOT_FORM.CAN_VIEW_IMAGES"), state_.canViewImages, "workflowSettingsViewImages", box,
                                  [this] { showAddRight(true); }));
    showAddRight(false);
    showAddRight(true);
    auto* form = new QFormLayout;
    auto* source = new QComboBox(box);
    source->setObjectName("workflowSettingsSourceText");
    source->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"), QStringLiteral("automatisch"));
    source->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"), QStringLiteral("volledig_vereist"));
    // The stored code is the item data and the label is only its translation. A stored value other
    // than these two selects nothing, and the state keeps it until the user chooses.
    source->setCurrentIndex(source->findData(qt(state_.sourceText)));
    connect(source, &QComboBox::activated, this, [this, source](int i) { state_.sourceText = source->itemData(i).toString().toStdString(); });
    form->addRow(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_LABEL"), source);
    layout->addLayout(form);
    layout->addWidget(captionLabel(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_HINT"), box, 0.85));
    return box;
}

// Shows or removes one add switch, following its view right. The add right itself stays in the
// state when its switch goes, so turning the view right back on brings back the earlier choice.
// Files always go in at position 2. Images go in at 3 when the files switch is there and at 2 when
// it is not, and a files switch added later pushes them down to 3, so the order of the calls does
// not matter.
void WorkflowSettingsSheet::showAddRight(bool images)
{
    auto& shown = images ? addImages_ : addFiles_;
    if (!(images ? state_.canViewImages : state_.canViewFiles)) {
        if (shown) {
            shown->hide();
            shown->setObjectName(QString());
            shown->deleteLater();
        }
        // Null marks the switch as absent, so the next time the view right is turned on a new one
        // is made.
        shown = nullptr;
        return;
    }
    if (shown || !rightsLayout_) return;
    auto* box = rightsLayout_->parentWidget();
    shown = images ? rightSwitch(text("DIALOGS.CHATBOT_FORM.CAN_ADD_IMAGES"), state_.canAddImages, "workflowSettingsAddImages", box)
                   : rightSwitch(text("DIALOGS.CHATBOT_FORM.CAN_ADD_FILES"), state_.canAddFiles, "workflowSettingsAddFiles", box);
    // Below the two view switches, adding files before adding images.
    rightsLayout_->insertWidget(images && addFiles_ ? 3 : 2, shown);
}

// Has two parts, the owner and the visibility, and the state decides for each whether it is shown.
QGroupBox* WorkflowSettingsSheet::makeOwnership()
{
    auto* box = new QGroupBox(text("ASSISTANTS.OWNERSHIP.LABEL"), this);
    box->setObjectName("workflowSettingsOwnership");
    auto* layout = new QVBoxLayout(box);
    if (state_.ownershipChoiceShown()) {
        auto* owner = new QComboBox(box);
        owner->setObjectName("workflowSettingsOwner");
        owner->setAccessibleName(text("ASSISTANTS.OWNERSHIP.LABEL"));
        auto options = state_.ownershipOptions();
        // The current owner is listed even when it is not among the options, so the box can show
        // it and opening the sheet does not change it.
        if (std::ranges::find(options, state_.ownership) == options.end()) options.push_back(state_.ownership);
        for (const auto& option : options) owner->addItem(text("ASSISTANTS.OWNERSHIP." + upper(option)), qt(option));
        owner->setCurrentIndex(owner->findData(qt(state_.ownership)));
        connect(owner, &QComboBox::activated, this, [this, owner](int i) {
            state_.ownership = owner->itemData(i).toString().toStdString();
            // Whether the visibility part is shown, and with which value, is asked of the state
            // again after a new owner is chosen.
            redrawLater(Section::ownership);
        });
        layout->addWidget(owner);
        layout->addWidget(captionLabel(text("ASSISTANTS.OWNERSHIP.HINT"), box, 0.85));
    }
    if (state_.visibilityShown(studentOnly())) {
        layout->addWidget(new QLabel(text("ASSISTANTS.VISIBILITY.LABEL"), box));
        auto* group = new QButtonGroup(box);
        // Made before the radio buttons because their handlers change its text, but added to the
        // layout after them so that it stands below.
        auto* hint = captionLabel(text(state_.visibility == "openbaar" ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"), box, 0.85);
        for (const auto& [key, value] : {std::pair{"ASSISTANTS.VISIBILITY.PUBLIC", "openbaar"}, std::pair{"ASSISTANTS.VISIBILITY.PERSONAL", "persoonlijk"}}) {
            auto* choice = new QRadioButton(text(key), box);
            choice->setObjectName(QStringLiteral("workflowSettingsVisibility_") + value);
            choice->setChecked(state_.visibility == value);
            group->addButton(choice);
            // A change of choice fires toggled twice, once for the button going off and once for
            // the one going on. Only the second writes, so the state is set once.
            connect(choice, &QRadioButton::toggled, this, [this, hint, value = std::string(value)](bool on) {
                if (!on) return;
                state_.visibility = value;
                hint->setText(text(value == "openbaar" ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"));
            });
            layout->addWidget(choice);
        }
        layout->addWidget(hint);
    }
    return box;
}

// The list depends on the provider of the chosen model and on whether the brand is a school, which
// is why choosing another model redraws this section.
QGroupBox* WorkflowSettingsSheet::makeTools()
{
    auto* box = new QGroupBox(text("SHARED.WORKFLOW.TOOLS_LABEL"), this);
    box->setObjectName("workflowSettingsTools");
    auto* layout = new QVBoxLayout(box);
    for (const auto& tool : state_.toolList(chosenProvider(), NativeBrand::current().isSchool())) {
        auto* check = new QCheckBox(qt(AssistantTools::label(tool, l10n_)), box);
        check->setObjectName(qt("workflowSettingsTool_" + tool));
        check->setIcon(symbolIcon(AssistantTools::icon(tool)));
        if (const auto explained = AssistantTools::explanation(tool, l10n_)) check->setToolTip(qt(*explained));
        check->setChecked(state_.toolOn(tool));
        // The handler keeps its own copy of the tool's name, as the list it came from is gone
        // after the loop. Switching off a tool that is then no longer listed redraws the section,
        // and its checkbox disappears; otherwise the boxes stay as they are.
        connect(check, &QCheckBox::toggled, this, [this, tool](bool on) {
            state_.setTool(tool, on);
            // A tool the provider does not offer is listed only while it is on.
            if (const auto listed = state_.toolList(chosenProvider(), NativeBrand::current().isSchool()); std::ranges::find(listed, tool) == listed.end())
                redrawLater(Section::tools);
        });
        layout->addWidget(check);
    }
    return box;
}

// Lists the servers with a remove button each; they can be removed here but not added or edited.
QGroupBox* WorkflowSettingsSheet::makeServers()
{
    auto* box = new QGroupBox(QStringLiteral("MCP servers"), this);
    box->setObjectName("workflowSettingsServers");
    auto* layout = new QVBoxLayout(box);
    if (state_.servers.empty()) layout->addWidget(captionLabel(text("NATIVE.ASSISTANTS.WORKFLOW_NO_MCP"), box, 0.85));
    for (std::size_t i = 0; i < state_.servers.size(); ++i) {
        const auto& server = state_.servers[i];
        // Gives null both for a missing key and for a value that is not a string, so the row can
        // be built from an incomplete entry with empty lines in place of what it lacks.
        const auto textOf = [&server](const char* key) -> const std::string* {
            const auto* value = server[key];
            return value ? value->stringValue() : nullptr;
        };
        const auto* name = textOf("name");
        // A server with a url shows that, and one without it shows its command.
        const auto* address = textOf("url") ? textOf("url") : textOf("command");
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(box);
        showSymbol(icon, "server.rack", 16);
        auto* label = new QLabel(qt(name ? *name : std::string()) + '\n' + qt(address ? *address : std::string()), box);
        label->setObjectName("workflowSettingsServer");
        auto* remove = minusButton(text("COMMON.DELETE"), text("COMMON.DELETE"), box);
        // The row keeps the index it was built with until the redraw. The check covers a second
        // click before that: with one server, the first click empties the list, and the second
        // finds 0 < 0 false and erases nothing.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (i < state_.servers.size()) state_.servers.erase(state_.servers.begin() + static_cast<std::ptrdiff_t>(i));
            redrawLater(Section::servers);
        });
        row->addWidget(icon);
        row->addWidget(label, 1);
        row->addWidget(remove);
        layout->addLayout(row);
    }
    return box;
}

QGroupBox* WorkflowSettingsSheet::makeFiles()
{
    auto* box = new QGroupBox(this);
    box->setObjectName("workflowSettingsFiles");
    auto* layout = new QVBoxLayout(box);
    // One block serves both kinds, and images picks the list, the texts and the symbol. The remove
    // handler chooses the list again from that flag, so it does not depend on the local reference
    // names.
    const auto block = [this, box, layout](bool images) {
        auto& names = images ? state_.images : state_.files;
        auto* header = new QHBoxLayout;
        header->addWidget(new QLabel(text(images ? "DIALOGS.CHATBOT_FORM.SELECTED_IMAGES" : "DIALOGS.CHATBOT_FORM.SELECTED_FILES"), box));
        header->addStretch();
        auto* choose = new QPushButton(text(images ? "DIALOGS.CHATBOT_FORM.SELECT_IMAGES" : "DIALOGS.CHATBOT_FORM.SELECT_FILES"), box);
        choose->setObjectName(images ? "workflowSettingsChooseImages" : "workflowSettingsChooseFiles");
        connect(choose, &QPushButton::clicked, this, [this, images] { pick(images); });
        header->addWidget(choose);
        layout->addLayout(header);
        if (names.empty()) layout->addWidget(captionLabel(text(images ? "DIALOGS.CHATBOT_FORM.SELECT_IMAGES_HINT" : "DIALOGS.CHATBOT_FORM.SELECT_FILES_HINT"), box, 0.85));
        for (const auto& stored : names) {
            auto* row = new QHBoxLayout;
            auto* icon = new QLabel(box);
            showSymbol(icon, images ? "photo" : "doc.text", 16);
            const auto shown = qt(displayFileName(stored));
            auto* label = new QLabel(shown, box);
            auto* remove = minusButton(text("COMMON.DELETE"), text("COMMON.DELETE") + ' ' + shown, box);
            // Removal goes by the stored name, not by the shown one or by position, and takes out
            // every equal entry. The handler holds a copy of the name, because erasing moves the
            // strings in the list while they are being compared.
            connect(remove, &QToolButton::clicked, this, [this, images, stored] {
                std::erase(images ? state_.images : state_.files, stored);
                redrawLater(Section::files);
            });
            row->addWidget(icon);
            row->addWidget(label, 1);
            row->addWidget(remove);
            layout->addLayout(row);
        }
    };
    block(false);
    block(true);
    return box;
}

// Opens the library for files or images without waiting for it, and the choice comes back through
// the saved signal. While library_ still holds a sheet, another click does nothing, so the two
// kinds are not open side by side.
void WorkflowSettingsSheet::pick(bool images)
{
    if (library_) return;
    const auto& environment = model_.environment();
    auto library = std::make_unique<FileLibraryModel>(environment.context.uid, images ? FileLibraryModel::Kind::images : FileLibraryModel::Kind::files,
                                                      environment.databases ? environment.databases(std::nullopt) : nullptr,
                                                      // Upload and drops store the files in the user's library, as in the assistant editor.
                                                      cloudFileUpload(environment.context, environment.functions, environment.databases), &l10n_);
    // The library gets a function that reads the current list from the state each time it is
    // called, rather than a copy made now.
    auto* sheet = new FileLibrarySheet(std::move(library), [this, images] { return images ? state_.images : state_.files; }, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // The selection replaces the whole list, so names that were deselected in the library drop out
    // here too.
    connect(sheet, &FileLibrarySheet::saved, this, [this, images](const std::vector<std::string>& selected) {
        (images ? state_.images : state_.files) = selected;
        redrawLater(Section::files);
    });
    library_ = sheet;
    sheet->show();
}

// Checks canSave() itself, so a call that does not come through the enabled button cannot store an
// incomplete state either.
void WorkflowSettingsSheet::saveAndClose()
{
    if (!state_.canSave()) return;
    const auto& context = model_.environment().context;
    // Starts from a copy of the model's fields, so whatever the state does not write keeps its
    // present value. The model is not touched until the copy is complete.
    auto edited = model_.fields();
    state_.save(edited, model_.isNew(), {context.tenant.tenant, context.session.schoolID, studentOnly()});
    using Fields = WorkflowEditorModel::Fields;
    // The fields are grouped by type, because the pointers in one braced list must all have the
    // same type.
    for (const auto text : {&Fields::name, &Fields::summary, &Fields::model, &Fields::imageModel, &Fields::sourceText})
        model_.setField(text, edited.*text);
    for (const auto flag : {&Fields::canViewFiles, &Fields::canViewImages, &Fields::canAddFiles, &Fields::canAddImages})
        model_.setField(flag, edited.*flag);
    model_.setField(&Fields::tools, edited.tools);
    model_.setField(&Fields::files, edited.files);
    model_.setField(&Fields::images, edited.images);
    // These two are assigned directly instead of through setField, and touch() follows once both
    // are in place.
    model_.fields().mcpServers = edited.mcpServers;
    model_.fields().governance = edited.governance;
    model_.touch();
    // Files and images go to the model as one list, files first: two files and one image make
    // three names.
    auto kept = state_.files;
    kept.insert(kept.end(), state_.images.begin(), state_.images.end());
    model_.keepAttachedFiles(std::move(kept));
    accept();
}

} // namespace Korvane
