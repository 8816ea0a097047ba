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
#include "Korvane/WorkflowEditor/RebuiltSections.h"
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

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

QToolButton* minusButton(const QString& tip, const QString& accessible, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon("minus.circle"));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(accessible);
    return button;
}

std::string upper(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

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
    page_ = new QVBoxLayout(page);
    page_->setContentsMargins(16, 16, 16, 16);
    page_->addStretch();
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
    rebuild();
}

QString WorkflowSettingsSheet::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

bool WorkflowSettingsSheet::studentOnly() const
{
    const auto* library = model_.library();
    return library && library->isStudentOnly();
}

void WorkflowSettingsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The owners on offer are asked anew each time the sheet shows.
    scopesLoaded_ = false;
    const QPointer<WorkflowSettingsSheet> self(this);
    model_.requestScopes([self](const std::expected<AnyValue::Map, CloudBackend::BackendError>& reply) {
        if (!self) return;
        self->state_.applyScopes(reply);
        self->scopesLoaded_ = true;
        self->rebuild();
    });
}

void WorkflowSettingsSheet::rebuild()
{
    auto* layout = freshSections(page_, content_);
    addGeneral(layout);
    addRights(layout);
    if (state_.ownershipSectionShown(studentOnly())) addOwnership(layout);
    addTools(layout);
    addServers(layout);
    addFiles(layout);
    save_->setEnabled(state_.canSave());
}

void WorkflowSettingsSheet::addGeneral(QVBoxLayout* into)
{
    auto* box = new QGroupBox(text(model_.isNew() ? "SHARED.WORKFLOW.NEW_TITLE" : "SHARED.WORKFLOW.EDIT_TITLE"), content_);
    box->setObjectName("workflowSettingsGeneral");
    auto* form = new QFormLayout(box);
    name_ = new QLineEdit(qt(state_.name), box);
    name_->setObjectName("workflowSettingsName");
    name_->setPlaceholderText(text("SHARED.WORKFLOW.FORM_NAME_PLACEHOLDER"));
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
    const auto& models = model_.environment().chatModels;
    for (const auto& m : models) chat->addItem(qt(m.label), qt(m.identifier));
    // A model no longer offered stays visible and chosen.
    if (std::ranges::none_of(models, [&](const DesktopModel& m) { return m.identifier == state_.model; })) chat->addItem(qt(state_.model), qt(state_.model));
    chat->setCurrentIndex(chat->findData(qt(state_.model)));
    connect(chat, &QComboBox::activated, this, [this, chat](int i) {
        state_.model = chat->itemData(i).toString().toStdString();
        QTimer::singleShot(0, this, &WorkflowSettingsSheet::rebuild); // the tool list follows the model
    });
    form->addRow(text("SHARED.WORKFLOW.FORM_MODEL"), chat);

    auto* image = new QComboBox(box);
    image->setObjectName("workflowSettingsImageModel");
    image->addItem(text("SHARED.WORKFLOW.DEFAULT_IMAGE_MODEL"), QString());
    const auto& context = model_.environment().context;
    std::optional<DesktopCore::JSONValue> configuration;
    if (const auto found = context.session.tenant.find("aiModelConfig"); found != context.session.tenant.end() && found->second.mapValue())
        configuration = DesktopCore::JSONValue::fromAny(found->second);
    const auto images = ModelCatalog::shared().imageModels(configuration, DesktopCore::JSONValue::fromAny(AnyValue(context.claims)));
    for (const auto& m : images) image->addItem(qt(m.label), qt(m.identifier));
    if (!state_.imageModel.empty() && std::ranges::none_of(images, [&](const DesktopModel& m) { return m.identifier == state_.imageModel; }))
        image->addItem(qt(state_.imageModel), qt(state_.imageModel));
    image->setCurrentIndex(image->findData(qt(state_.imageModel)));
    connect(image, &QComboBox::activated, this, [this, image](int i) { state_.imageModel = image->itemData(i).toString().toStdString(); });
    form->addRow(text("SHARED.WORKFLOW.IMAGE_MODEL"), image);
    into->addWidget(box);
}

void WorkflowSettingsSheet::addRights(QVBoxLayout* into)
{
    auto* box = new QGroupBox(text("DIALOGS.CHATBOT_FORM.PERMISSIONS_TITLE"), content_);
    box->setObjectName("workflowSettingsRights");
    auto* layout = new QVBoxLayout(box);
    const auto toggle = [this, box, layout](const char* key, bool& field, const char* name, bool structural) {
        auto* check = new QCheckBox(text(key), box);
        check->setObjectName(name);
        check->setChecked(field);
        connect(check, &QCheckBox::toggled, this, [this, &field, structural](bool on) {
            field = on;
            if (structural) QTimer::singleShot(0, this, &WorkflowSettingsSheet::rebuild);
        });
        layout->addWidget(check);
    };
    toggle("DIALOGS.CHATBOT_FORM.CAN_VIEW_FILES", state_.canViewFiles, "workflowSettingsViewFiles", true);
    toggle("DIALOGS.CHATBOT_FORM.CAN_VIEW_IMAGES", state_.canViewImages, "workflowSettingsViewImages", true);
    if (state_.canViewFiles) toggle("DIALOGS.CHATBOT_FORM.CAN_ADD_FILES", state_.canAddFiles, "workflowSettingsAddFiles", false);
    if (state_.canViewImages) toggle("DIALOGS.CHATBOT_FORM.CAN_ADD_IMAGES", state_.canAddImages, "workflowSettingsAddImages", false);
    auto* form = new QFormLayout;
    auto* source = new QComboBox(box);
    source->setObjectName("workflowSettingsSourceText");
    source->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"), QStringLiteral("automatisch"));
    source->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"), QStringLiteral("volledig_vereist"));
    source->setCurrentIndex(source->findData(qt(state_.sourceText)));
    connect(source, &QComboBox::activated, this, [this, source](int i) { state_.sourceText = source->itemData(i).toString().toStdString(); });
    form->addRow(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_LABEL"), source);
    layout->addLayout(form);
    layout->addWidget(captionLabel(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_HINT"), box, 0.85));
    into->addWidget(box);
}

void WorkflowSettingsSheet::addOwnership(QVBoxLayout* into)
{
    auto* box = new QGroupBox(text("ASSISTANTS.OWNERSHIP.LABEL"), content_);
    box->setObjectName("workflowSettingsOwnership");
    auto* layout = new QVBoxLayout(box);
    if (state_.ownershipChoiceShown()) {
        auto* owner = new QComboBox(box);
        owner->setObjectName("workflowSettingsOwner");
        owner->setAccessibleName(text("ASSISTANTS.OWNERSHIP.LABEL"));
        auto options = state_.ownershipOptions();
        if (std::ranges::find(options, state_.ownership) == options.end()) options.push_back(state_.ownership);
        for (const auto& option : options) owner->addItem(text("ASSISTANTS.OWNERSHIP." + upper(option)), qt(option));
        owner->setCurrentIndex(owner->findData(qt(state_.ownership)));
        connect(owner, &QComboBox::activated, this, [this, owner](int i) {
            state_.ownership = owner->itemData(i).toString().toStdString();
            QTimer::singleShot(0, this, &WorkflowSettingsSheet::rebuild);
        });
        layout->addWidget(owner);
        layout->addWidget(captionLabel(text("ASSISTANTS.OWNERSHIP.HINT"), box, 0.85));
    }
    if (state_.visibilityShown(studentOnly())) {
        layout->addWidget(new QLabel(text("ASSISTANTS.VISIBILITY.LABEL"), box));
        auto* group = new QButtonGroup(box);
        auto* hint = captionLabel(text(state_.visibility == "openbaar" ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"), box, 0.85);
        for (const auto& [key, value] : {std::pair{"ASSISTANTS.VISIBILITY.PUBLIC", "openbaar"}, std::pair{"ASSISTANTS.VISIBILITY.PERSONAL", "persoonlijk"}}) {
            auto* choice = new QRadioButton(text(key), box);
            choice->setObjectName(QStringLiteral("workflowSettingsVisibility_") + value);
            choice->setChecked(state_.visibility == value);
            group->addButton(choice);
            connect(choice, &QRadioButton::toggled, this, [this, hint, value = std::string(value)](bool on) {
                if (!on) return;
                state_.visibility = value;
                hint->setText(text(value == "openbaar" ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"));
            });
            layout->addWidget(choice);
        }
        layout->addWidget(hint);
    }
    into->addWidget(box);
}

void WorkflowSettingsSheet::addTools(QVBoxLayout* into)
{
    auto* box = new QGroupBox(text("SHARED.WORKFLOW.TOOLS_LABEL"), content_);
    box->setObjectName("workflowSettingsTools");
    auto* layout = new QVBoxLayout(box);
    std::string provider;
    for (const auto& m : model_.environment().chatModels)
        if (m.identifier == state_.model) {
            provider = m.provider;
            break;
        }
    for (const auto& tool : state_.toolList(provider, NativeBrand::current().isSchool())) {
        auto* check = new QCheckBox(qt(AssistantTools::label(tool, l10n_)), box);
        check->setObjectName(qt("workflowSettingsTool_" + tool));
        check->setIcon(symbolIcon(AssistantTools::icon(tool)));
        if (const auto explained = AssistantTools::explanation(tool, l10n_)) check->setToolTip(qt(*explained));
        check->setChecked(state_.toolOn(tool));
        connect(check, &QCheckBox::toggled, this, [this, tool](bool on) { state_.setTool(tool, on); });
        layout->addWidget(check);
    }
    into->addWidget(box);
}

void WorkflowSettingsSheet::addServers(QVBoxLayout* into)
{
    auto* box = new QGroupBox(QStringLiteral("MCP servers"), content_);
    box->setObjectName("workflowSettingsServers");
    auto* layout = new QVBoxLayout(box);
    if (state_.servers.empty()) layout->addWidget(captionLabel(text("NATIVE.ASSISTANTS.WORKFLOW_NO_MCP"), box, 0.85));
    for (std::size_t i = 0; i < state_.servers.size(); ++i) {
        const auto& server = state_.servers[i];
        const auto textOf = [&server](const char* key) -> const std::string* {
            const auto* value = server[key];
            return value ? value->stringValue() : nullptr;
        };
        const auto* name = textOf("name");
        const auto* address = textOf("url") ? textOf("url") : textOf("command");
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(box);
        showSymbol(icon, "server.rack", 16);
        auto* label = new QLabel(qt(name ? *name : std::string()) + '\n' + qt(address ? *address : std::string()), box);
        label->setObjectName("workflowSettingsServer");
        auto* remove = minusButton(text("COMMON.DELETE"), text("COMMON.DELETE"), box);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (i < state_.servers.size()) state_.servers.erase(state_.servers.begin() + static_cast<std::ptrdiff_t>(i));
            QTimer::singleShot(0, this, &WorkflowSettingsSheet::rebuild);
        });
        row->addWidget(icon);
        row->addWidget(label, 1);
        row->addWidget(remove);
        layout->addLayout(row);
    }
    into->addWidget(box);
}

void WorkflowSettingsSheet::addFiles(QVBoxLayout* into)
{
    auto* box = new QGroupBox(content_);
    box->setObjectName("workflowSettingsFiles");
    auto* layout = new QVBoxLayout(box);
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
            connect(remove, &QToolButton::clicked, this, [this, images, stored] {
                std::erase(images ? state_.images : state_.files, stored);
                QTimer::singleShot(0, this, &WorkflowSettingsSheet::rebuild);
            });
            row->addWidget(icon);
            row->addWidget(label, 1);
            row->addWidget(remove);
            layout->addLayout(row);
        }
    };
    block(false);
    block(true);
    into->addWidget(box);
}

void WorkflowSettingsSheet::pick(bool images)
{
    if (library_) return;
    const auto& environment = model_.environment();
    auto library = std::make_unique<FileLibraryModel>(environment.context.uid, images ? FileLibraryModel::Kind::images : FileLibraryModel::Kind::files,
                                                      environment.databases ? environment.databases(std::nullopt) : nullptr, &l10n_);
    auto* sheet = new FileLibrarySheet(std::move(library), [this, images] { return images ? state_.images : state_.files; }, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &FileLibrarySheet::saved, this, [this, images](const std::vector<std::string>& selected) {
        (images ? state_.images : state_.files) = selected;
        QTimer::singleShot(0, this, &WorkflowSettingsSheet::rebuild);
    });
    library_ = sheet;
    sheet->show();
}

void WorkflowSettingsSheet::saveAndClose()
{
    if (!state_.canSave()) return;
    const auto& context = model_.environment().context;
    state_.save(model_.fields(), model_.isNew(), {context.tenant.tenant, context.session.schoolID, studentOnly()});
    model_.touch();
    auto kept = state_.files;
    kept.insert(kept.end(), state_.images.begin(), state_.images.end());
    model_.keepAttachedFiles(std::move(kept));
    accept();
}

} // namespace Korvane
