// How the assistant editor's voice, tool, sharing and knowledge file sections are built and edited.

#include "Korvane/Admin/Assistants/AssistantSectionViews.h"

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/AdminFileImportButton.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Records/GroupRecords.h"

#include "Korvane/Assistants/Editor/AssistantVoiceOptions.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/ResourceFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Builds two widgets of the assistant editor that work on one AssistantEditorState: one for voice,
// tool and sharing choices, one for files. A user's choice is written to the values with its key
// marked in dirty, and leads to both a redraw from those values and a call of the changed
// callback. The first widget loads its options and recipients when shown, one audience after the
// other. The second follows the file service, whose changed signal drives merging, the preview
// dialog and the rows. Redrawing must not count as editing, which the filling_ flag, blocked
// signals and user-only signals ensure.
const std::vector<std::pair<std::string, std::string>>& toolOptions()
{
    static const std::vector<std::pair<std::string, std::string>> options{{"inherit", "ADMIN.POLICY_COMMON.INHERIT"},
                                                                          {"auto", "TOOLS.AUTO"},
                                                                          {"enabled", "TOOLS.ON"},
                                                                          {"disabled", "TOOLS.OFF"},
                                                                          {"hidden", "TOOLS.HIDDEN"}};
    return options;
}

bool flagAt(const AssistantRecord& values, std::string_view key)
{
    const auto found = values.find(key);
    // Compares the optional with true instead of testing it, so a missing key, a value that is no
    // boolean and a stored false all give false.
    return found != values.end() && found->second.boolValue() == true;
}

std::string textOr(const AssistantRecord& values, std::string_view key, std::string fallback)
{
    const auto* text = recordTextAt(values, key);
    // The fallback stands in only when no text is found; a stored empty text is returned as it is.
    return text ? *text : fallback;
}

QLabel* redLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

} // namespace

// Creates the fixed controls once and leaves their contents to refresh. That call has to come
// last, because refillAudience looks up every audience in groups_ and needs its list and error
// label. Tool pickers do not exist yet at that point; loadOptions adds them on the first show.
NativeAssistantControls::NativeAssistantControls(NativeAdminModel& model, L10n& l10n, AssistantEditorState& state, bool canShareBoard,
                                             NativeBrand brand, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), state_(state), canShareBoard_(canShareBoard), changed_(std::move(changed)),
      audiences_(assistantAudiences(brand))
{
    setObjectName(QStringLiteral("assistantControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    voice_ = new QGroupBox(text("DIALOGS.CHATBOT_FORM.VOICE_SETTINGS"), this);
    voice_->setObjectName(QStringLiteral("assistantVoiceSection"));
    auto* voiceForm = new QFormLayout(voice_);
    auto* modelButtons = new QHBoxLayout;
    for (const auto& [value, shown] : std::vector<std::pair<std::string, QString>>{{"gpt-live-1", QStringLiteral("GPT-Live 1")},
                                                                                    {"gemini-live", QStringLiteral("Firebase AI Logic Live")}}) {
        auto* button = new QPushButton(shown, voice_);
        // The value is copied into the handler, since the list it comes from is gone after the
        // loop.
        connect(button, &QPushButton::clicked, this, [this, value] {
            setAssistantVoiceModel(state_.values, state_.dirty, value);
            edited();
        });
        modelButtons->addWidget(button);
        voiceModels_[value] = button;
    }
    modelButtons->addStretch();
    voiceForm->addRow(modelButtons);
    voicePicker_ = new QComboBox(voice_);
    voicePicker_->setObjectName(QStringLiteral("geminiVoice"));
    voiceForm->addRow(text("DIALOGS.CHATBOT_FORM.GEMINI_VOICE_LABEL"), voicePicker_);
    // activated fires for a user's choice and not for setCurrentIndex, so refresh can select an
    // entry without writing it back. The item data is read before edited(), which clears and
    // refills this picker.
    connect(voicePicker_, &QComboBox::activated, this, [this](int index) {
        setAssistantGeminiVoice(state_.values, state_.dirty, voicePicker_->itemData(index).toString().toStdString());
        edited();
    });
    languagePicker_ = new QComboBox(voice_);
    languagePicker_->setObjectName(QStringLiteral("geminiLanguageCode"));
    voiceForm->addRow(text("DIALOGS.CHATBOT_FORM.GEMINI_LANGUAGE_LABEL"), languagePicker_);
    connect(languagePicker_, &QComboBox::activated, this, [this](int index) {
        setAssistantGeminiLanguage(state_.values, state_.dirty, languagePicker_->itemData(index).toString().toStdString());
        edited();
    });
    layout->addWidget(voice_);

    tools_ = new QGroupBox(text("NATIVE_POLICY_TOOL.TITLE"), this);
    tools_->setObjectName(QStringLiteral("assistantToolSection"));
    toolRows_ = new QFormLayout(tools_);
    layout->addWidget(tools_);

    auto* sharing = new QGroupBox(text("ASSISTANTS.SHARED_WITH"), this);
    sharing->setObjectName(QStringLiteral("assistantSharingSection"));
    auto* shared = new QVBoxLayout(sharing);
    organisation_ = new QCheckBox(text("ASSISTANTS.SHARED_WITH_ORGANIZATION"), sharing);
    organisation_->setObjectName(QStringLiteral("isBestuurBreedGedeeldMetMedewerkers"));
    // clicked, unlike toggled, stays silent when refresh calls setChecked, so showing a stored
    // value marks nothing dirty.
    connect(organisation_, &QCheckBox::clicked, this, [this](bool on) {
        state_.values.insert_or_assign("isBestuurBreedGedeeldMetMedewerkers", AnyValue(on));
        state_.dirty.insert("isBestuurBreedGedeeldMetMedewerkers");
        edited();
    });
    shared->addWidget(organisation_);
    progress_ = loadingBar(sharing, QStringLiteral("assistantRecipientsProgress"));
    shared->addWidget(progress_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), sharing);
    connect(retry_, &QPushButton::clicked, this, &NativeAssistantControls::loadRecipients);
    shared->addWidget(retry_, 0, Qt::AlignLeading);
    for (const auto& audience : audiences_) {
        Audience group;
        // A disclosure group: its header opens and closes the list; it starts open.
        group.toggle = new QToolButton(sharing);
        group.toggle->setObjectName(QString::fromStdString(audience.collection + ".toggle"));
        group.toggle->setText(text(audience.labelKey));
        group.toggle->setCheckable(true);
        // Checked before the handler below is connected, so the starting arrow is set by hand and
        // the box stays visible without a signal.
        group.toggle->setChecked(true);
        group.toggle->setAutoRaise(true);
        group.toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        group.toggle->setArrowType(Qt::DownArrow);
        group.box = new QWidget(sharing);
        group.box->setObjectName(QString::fromStdString(audience.collection));
        // The box is the context object, so the connection ends with it. The two pointers are
        // copied because `group` is local to this pass of the loop. When closed, the arrow points
        // along the reading direction: right, or left in a right-to-left layout.
        connect(group.toggle, &QToolButton::toggled, group.box, [toggle = group.toggle, box = group.box](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : toggle->layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
            box->setVisible(open);
        });
        auto* inner = new QVBoxLayout(group.box);
        inner->setContentsMargins(0, 0, 0, 0);
        group.error = redLabel(group.box);
        inner->addWidget(group.error);
        group.list = new QListWidget(group.box);
        group.list->setMinimumHeight(90);
        inner->addWidget(group.list);
        // itemChanged also fires when refillAudience sets the data and check state of a new item.
        // Without the filling_ test every refill would be taken for a series of user edits.
        connect(group.list, &QListWidget::itemChanged, this, [this, audience](QListWidgetItem* item) {
            if (filling_) return;
            setSelected(audience.collection, audience.sharingKey, item->data(Qt::UserRole).toString().toStdString(),
                        item->checkState() == Qt::Checked);
        });
        shared->addWidget(group.toggle, 0, Qt::AlignLeading);
        shared->addWidget(group.box);
        groups_[audience.collection] = group;
    }
    layout->addWidget(sharing);
    // The retry button is enabled only while the model is idle, so a change of busy has to redraw
    // it.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeAssistantControls::refresh);
    refresh();
}

QString NativeAssistantControls::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Null for a tool without a picker, which is every tool until the options are first loaded. The
// pointer holds until the next rebuildTools, which deletes the pickers.
QComboBox* NativeAssistantControls::toolPicker(const std::string& tool) const
{
    const auto found = toolPickers_.find(tool);
    return found == toolPickers_.end() ? nullptr : found->second;
}

QListWidget* NativeAssistantControls::recipientList(const std::string& collection) const
{
    const auto found = groups_.find(collection);
    return found == groups_.end() ? nullptr : found->second.list;
}

QToolButton* NativeAssistantControls::audienceToggle(const std::string& collection) const
{
    const auto found = groups_.find(collection);
    return found == groups_.end() ? nullptr : found->second.toggle;
}

// Loads on every show rather than once, so a section that is shown again rereads its options and
// recipients. A recipient load that is still under way is not started a second time.
void NativeAssistantControls::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadOptions();
    loadRecipients();
}

void NativeAssistantControls::loadOptions()
{
    // A missing resource keeps what was read before; one that does not decode empties it.
    if (auto voices = readVoiceOptions()) voiceOptions_ = std::move(*voices);
    if (const auto fields = DesktopCore::ResourceFolder::readText("AiPolicyFields.json")) fields_ = assistantToolFields(*fields);
    // The pickers must exist before refresh can give each its stored setting.
    rebuildTools();
    refresh();
}

void NativeAssistantControls::loadRecipients()
{
    // loading_ stays set for the whole chain of loadNext calls, so neither another show nor the
    // retry button starts a second chain beside it. Without a school nothing is requested.
    if (loading_ || model_.schoolID().empty()) return;
    loading_ = true;
    refresh();
    loadNext(0);
}

// Loads one audience and calls itself from the reply with the next index, so one request is out at
// a time. With two audiences the index runs 0, 1, 2, and 2 ends the load and clears loading_.
void NativeAssistantControls::loadNext(std::size_t index)
{
    if (index >= audiences_.size()) {
        loading_ = false;
        return refresh();
    }
    const auto collection = audiences_[index].collection;
    loadAssistantRecipients(model_, collection, [guard = QPointer<NativeAssistantControls>(this), collection, index](auto records) {
        // The widget may be gone when the reply comes; the chain then simply ends.
        if (!guard) return;
        if (records) {
            guard->recipients_[collection] = publishedRecipients(std::move(*records));
            guard->errors_.erase(collection);
        } else {
            // Recipients loaded earlier stay in place after a failure, and the chain goes on, so
            // one failing audience does not keep the others from loading. The message goes when
            // that audience next loads successfully.
            guard->errors_[collection] = userMessage(records.error());
        }
        guard->loadNext(index + 1);
    });
}

void NativeAssistantControls::rebuildTools()
{
    while (toolRows_->rowCount() > 0) toolRows_->removeRow(0);
    // removeRow has deleted the pickers, so these pointers must go before refresh walks the map
    // again.
    toolPickers_.clear();
    // The caption stays also without tool fields: it says why an option may be refused.
    auto* caption = new QLabel(text("ADMIN.FEATURES.HIGHER_LEVEL_BLOCK"), tools_);
    caption->setObjectName(QStringLiteral("assistantToolCaption"));
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    auto small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    toolRows_->addRow(caption);
    for (const auto& field : fields_) {
        // A key shorter than the prefix names no tool, rather than ending the program.
        const auto prefix = std::string_view("toolSettings.").size();
        // Cuts off the 13 characters of "toolSettings.", so "toolSettings.x" gives "x". The full
        // key remains the picker's object name, while toolPickers_ is keyed by the short one.
        const auto tool = field.key.size() > prefix ? field.key.substr(prefix) : std::string();
        auto* picker = new QComboBox(tools_);
        picker->setObjectName(QString::fromStdString(field.key));
        for (const auto& [value, label] : toolOptions()) picker->addItem(text(label), QString::fromStdString(value));
        // The handler may hold its own picker, because deleting the picker also ends the
        // connection.
        connect(picker, &QComboBox::activated, this, [this, picker, tool](int index) {
            setAssistantToolSetting(state_.values, state_.dirty, tool, picker->itemData(index).toString().toStdString());
            edited();
        });
        toolRows_->addRow(text(field.label), picker);
        toolPickers_[tool] = picker;
    }
}

// Redraws before telling the owner, since one choice can change what another control shows; the
// callback then finds the widgets in line with the values.
void NativeAssistantControls::edited()
{
    refresh();
    if (changed_) changed_();
}

// Copies one way, from the values and the load state into the widgets, and writes nothing back.
// That makes it fit to run after any edit, load step or busy change.
void NativeAssistantControls::refresh()
{
    filling_ = true;
    const auto& values = state_.values;
    voice_->setVisible(flagAt(values, "isSpraakChatBot"));
    {
        const QSignalBlocker quiet(voicePicker_);
        voicePicker_->clear();
        // Without a loaded list the picker still offers "Puck", the same voice that is shown when
        // the record names none.
        const auto voices = voiceOptions_.find("voices");
        for (const auto& voice : voices == voiceOptions_.end() ? std::vector<std::string>{"Puck"} : voices->second)
            voicePicker_->addItem(QString::fromStdString(voice), QString::fromStdString(voice));
        const auto current = QString::fromStdString(textOr(values, "geminiVoice", "Puck"));
        // findData gives -1 for a stored voice that is not in the list. The picker then shows no
        // choice, and the stored value stays until the user picks another.
        voicePicker_->setCurrentIndex(voicePicker_->findData(current));
    }
    {
        const QSignalBlocker quiet(languagePicker_);
        languagePicker_->clear();
        languagePicker_->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QString());
        const auto shownIn = l10n_.language() ? l10n_.language()->value() : std::string("nl");
        if (const auto languages = voiceOptions_.find("languages"); languages != voiceOptions_.end())
            for (const auto& code : languages->second)
                languagePicker_->addItem(QString::fromStdString(AssistantVoiceOptions::languageName(code, shownIn)), QString::fromStdString(code));
        const auto current = QString::fromStdString(textOr(values, "geminiLanguageCode", ""));
        languagePicker_->setCurrentIndex(languagePicker_->findData(current));
    }
    for (const auto& [tool, picker] : toolPickers_) {
        const QSignalBlocker quiet(picker);
        // A setting outside the five options gives -1, which max raises to 0: the picker shows the
        // first entry, "inherit", and the record is not rewritten.
        picker->setCurrentIndex(std::max(0, picker->findData(QString::fromStdString(assistantToolSetting(values, tool)))));
    }
    const bool organisationWide = flagAt(values, "isBestuurBreedGedeeldMetMedewerkers");
    organisation_->setChecked(organisationWide);
    // Someone who may not share board-wide still sees the box while sharing is on, and so can
    // switch it off. After that click both sides are false and the refresh hides it.
    organisation_->setVisible(canShareBoard_ || organisationWide);
    progress_->setVisible(loading_);
    retry_->setVisible(!errors_.empty());
    // Errors stay until their audience loads again, so during a retry the button remains visible
    // but disabled.
    retry_->setEnabled(!loading_ && !model_.busy() && !model_.schoolID().empty());
    // Cleared before the lists are refilled, because refillAudience sets and clears the flag
    // itself.
    filling_ = false;
    for (const auto& audience : audiences_) refillAudience(audience);
}

std::vector<RecipientRow> NativeAssistantControls::recipientRows(const std::string& collection, std::string_view sharingKey)
{
    // An audience that has not loaded passes no records, but its selected references still go
    // along to the ordering.
    const auto loaded = recipients_.find(collection);
    return order_.rows(loaded == recipients_.end() ? std::vector<AdminManagedRecord>{} : loaded->second,
                       selectedReferences(state_.values, sharingKey), collection);
}

bool NativeAssistantControls::isSelected(const std::string& collection, std::string_view sharingKey, const std::string& id) const
{
    // A reference joins collection and id with a slash: id "7" in collection "x" is looked up as
    // "x/7".
    return selectedReferences(state_.values, sharingKey).contains(collection + "/" + id);
}

// Leaves out edited(), whose refresh would clear the list at once and delete the very item whose
// change is being handled. The queued call has this widget as its context, so it is dropped if the
// widget is destroyed first.
void NativeAssistantControls::setSelected(const std::string& collection, const std::string& sharingKey, const std::string& id, bool on)
{
    setRecipientSelected(state_.values, state_.dirty, sharingKey, collection + "/" + id, on);
    // Re-sorted and re-limited after every toggle; later, since the toggled row's list may still be
    // handling the click.
    const auto audience = std::ranges::find(audiences_, collection, &AssistantAudience::collection);
    if (audience != audiences_.end())
        QMetaObject::invokeMethod(this, [this, shown = *audience] { refillAudience(shown); }, Qt::QueuedConnection);
    if (changed_) changed_();
}

void NativeAssistantControls::refillAudience(const AssistantAudience& audience)
{
    // at() expects the group to exist; the constructor makes one for each entry of audiences_.
    auto& group = groups_.at(audience.collection);
    const auto error = errors_.find(audience.collection);
    group.error->setText(error == errors_.end() ? QString() : QString::fromStdString(error->second));
    group.error->setVisible(error != errors_.end());
    const auto references = selectedReferences(state_.values, audience.sharingKey);
    const auto rows = recipientRows(audience.collection, audience.sharingKey);
    // Counts everything under the sharing key, not only this collection's references. At the
    // maximum, unchecked rows lose ItemIsEnabled while checked ones keep it, so the user can still
    // make room by unchecking one.
    const bool full = references.size() >= maximumAudienceReferences;
    filling_ = true;
    group.list->clear();
    for (const auto& row : rows) {
        auto* item = new QListWidgetItem(QString::fromStdString(row.name), group.list);
        item->setData(Qt::UserRole, QString::fromStdString(row.id));
        const bool on = isSelected(audience.collection, audience.sharingKey, row.id);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        auto flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (on || !full) flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
    }
    filling_ = false;
}

// ---------------------------------------------------------------------------------------------------

NativeAssistantAttachments::NativeAssistantAttachments(NativeAdminModel& model, L10n& l10n, NativeFileService& files, AssistantEditorState& state,
                                                   std::string id, std::function<void()> changed, QWidget* parent)
    : QGroupBox(parent), model_(model), l10n_(l10n), files_(&files), state_(state), id_(std::move(id)), changed_(std::move(changed))
{
    // Has to come first: the signal handlers and refresh below use the widgets it creates.
    body();
    // Files already selected count as seen, so a first change signal that only reports progress
    // neither merges anything nor marks the form as changed.
    for (const auto& attachment : files.selected()) seenPaths_.push_back(attachment.storagePath);

    connect(&files, &NativeFileService::changed, this, [this] {
        if (!files_) return;
        std::vector<std::string> paths;
        for (const auto& attachment : files_->selected()) paths.push_back(attachment.storagePath);
        if (paths != seenPaths_) {
            // Stored before merging. Should the merge or the owner's callback make the service
            // signal again, the paths already match and no second merge starts.
            seenPaths_ = std::move(paths);
            mergeSelection();
        }
        const auto& path = files_->previewURL();
        // The service may signal many times while a preview is open; testing shown_ keeps those
        // from opening a second dialog.
        if (path && !shown_) {
            shown_ = new FilePreviewDialog(QString::fromStdString(path->string()), this);
            shown_->setAttribute(Qt::WA_DeleteOnClose);
            connect(shown_, &QDialog::finished, this, [this] {
                // Ends the preview in the service as well. With the path still set, the next
                // change signal would open the same file again.
                if (files_) files_->setPreviewURL(std::nullopt);
            });
            shown_->open();
        }
        // Runs also when the selection is the same, since upload progress, errors and the loading
        // bar come from the service too.
        refresh();
    });
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeAssistantAttachments::refresh);
    refresh();
}

// Creates the parts that last as long as the widget. The rows inside uploads_ and rowLayout_ are
// temporary and replaced by each refresh.
void NativeAssistantAttachments::body()
{
    setObjectName(QStringLiteral("assistantFilesSection"));
    setTitle(text("TABS.FILES"));
    auto* layout = new QVBoxLayout(this);
    import_ = new AdminFileImportButton(*files_, l10n_, this);
    layout->addWidget(import_, 0, Qt::AlignLeading);
    error_ = redLabel(this);
    layout->addWidget(error_);
    previewing_ = runningBar(this);
    layout->addWidget(previewing_);
    uploads_ = new QVBoxLayout;
    layout->addLayout(uploads_);
    rows_ = new QWidget(this);
    rowLayout_ = new QVBoxLayout(rows_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rows_);
    // One dialog serves every file and starts without buttons; askRemove gives it text and buttons
    // each time.
    question_ = new QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::NoButton, this);
    question_->setObjectName(QStringLiteral("assistantFileQuestion"));
}

QString NativeAssistantAttachments::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

NativeAssistantAttachments::FileLabel NativeAssistantAttachments::fileLabel(const std::string& storedName) const
{
    // The shown name comes from the working copy, but the symbol depends on the stored name, so a
    // different display name does not change the icon.
    return {QString::fromStdString(displayName(storedName)), isAssistantImageName(storedName) ? "photo" : "doc"};
}

std::vector<std::string> NativeAssistantAttachments::storedNames() const
{
    return assistantStoredFileNames(state_.values);
}

std::string NativeAssistantAttachments::displayName(const std::string& storedName) const
{
    return assistantFileDisplayName(state_.values, storedName);
}

// Null when the file has no row. Each refresh replaces the buttons, so a pointer must not be kept
// across one.
QPushButton* NativeAssistantAttachments::previewButton(const std::string& storedName) const
{
    const auto found = previews_.find(storedName);
    return found == previews_.end() ? nullptr : found->second;
}

// Also null for every file while the state is not writable, because fileRow then makes no such
// button.
QPushButton* NativeAssistantAttachments::removeButton(const std::string& storedName) const
{
    const auto found = removes_.find(storedName);
    return found == removes_.end() ? nullptr : found->second;
}

void NativeAssistantAttachments::mergeSelection()
{
    if (!files_) return;
    std::vector<UploadedFileName> uploads, library;
    // An upload without an attachment has no stored name to pair with its own name, so it is left
    // out.
    for (const auto& upload : files_->uploads())
        if (upload->attachment()) uploads.push_back({upload->attachment()->fileName, upload->name()});
    for (const auto& file : files_->library()) library.push_back({file.storedName, file.name});
    mergeAssistantFileSelection(state_.values, state_.dirty, files_->selected(), uploads, library);
    refresh();
    if (changed_) changed_();
}

void NativeAssistantAttachments::preview(const std::string& storedName)
{
    if (!files_) return;
    // Raised on every preview, also one served from the selection below, so that older replies
    // lose their claim. Clicking A gives 1 and then B gives 2; when A's reply arrives, 2 differs
    // from 1 and B is not replaced.
    const auto generation = ++*previewGeneration_;
    const auto& selected = files_->selected();
    if (const auto found = std::ranges::find(selected, storedName, &NativeAttachment::fileName); found != selected.end())
        return files_->previewAttachment(*found);
    const auto images = state_.values.find("afbeeldingNamen");
    // Stays false when "afbeeldingNamen" is missing or no list; entries that are not texts are
    // passed over.
    bool image = false;
    if (images != state_.values.end() && images->second.arrayValue())
        image = std::ranges::any_of(*images->second.arrayValue(), [&](const AnyValue& item) { return item.stringValue() && *item.stringValue() == storedName; });
    model_.getAssistantAttachmentDownloadUrl(id_, storedName, image,
                                             [guard = QPointer<NativeAssistantAttachments>(this), generation,
                                              counter = previewGeneration_, storedName](auto reply) {
                                                 // A newer preview, or a closed editor, drops this one silently.
                                                 if (!guard || !guard->files_ || *counter != generation) return;
                                                 if (!reply) return guard->files_->setError(userMessage(reply.error()));
                                                 const auto* url = recordTextAt(*reply, "url");
                                                 const auto* data = recordTextAt(*reply, "dataBase64");
                                                 // A link is used only when it parses strictly and
                                                 // has a scheme. "files/a.pdf" parses but is
                                                 // relative, so the embedded data is tried next, and
                                                 // without that the user gets the unavailable
                                                 // message.
                                                 if (url &&
                                                     QUrl(QString::fromStdString(*url), QUrl::StrictMode).isValid() &&
                                                     !QUrl(QString::fromStdString(*url)).scheme().isEmpty())
                                                     guard->files_->loadPreview(*url, storedName);
                                                 else if (data)
                                                     guard->files_->loadPreviewData(*data, storedName);
                                                 else
                                                     guard->files_->setError(guard->l10n_.text("FILE.UNAVAILABLE"));
                                             });
}

void NativeAssistantAttachments::askRemove(const std::string& storedName)
{
    removing_ = storedName;
    // The dialog is reused, so the previous question's buttons have to go or they would pile up.
    for (auto* button : question_->buttons()) question_->removeButton(button);
    question_->setText(QString::fromStdString(displayName(storedName)));
    auto* confirm = question_->addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
    question_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Drops the handler of the previous question. Otherwise each earlier one would run as well and
    // compare the click with a button that is no longer shown.
    question_->disconnect(this);
    connect(question_, &QMessageBox::finished, this, [this, confirm] {
        if (question_->clickedButton() == confirm) removeStoredFile();
        // Also clears the name after a cancel, so it cannot be picked up by a later removal.
        removing_.reset();
    });
    question_->open();
}

void NativeAssistantAttachments::removeStoredFile()
{
    if (removing_) {
        const auto name = *removing_;
        // Takes the file out of the working copy first. A file that was stored earlier and is not
        // in the service's selection needs nothing more.
        removeAssistantStoredFile(state_.values, state_.dirty, name);
        if (files_) {
            const auto& selected = files_->selected();
            // mergeSelection works from the service's selection, so a file that is still selected
            // has to leave that list too.
            if (const auto found = std::ranges::find(selected, name, &NativeAttachment::fileName); found != selected.end()) {
                // Without a fileId the identity is built from type and name: type "t" and name
                // "a.png" give "t:a.png".
                const auto identity = found->fileId.empty() ? found->type + ":" + found->fileName : found->fileId;
                files_->removeAttachment(identity);
            }
        }
    }
    removing_.reset();
    refresh();
    if (changed_) changed_();
}

// Redraws from the file service and the working copy, replacing all rows instead of updating them.
// Pending uploads and stored files have separate layouts, so each can be emptied and filled by
// itself.
void NativeAssistantAttachments::refresh()
{
    if (!files_) return;
    const bool busy = model_.busy();
    import_->setDisabledByCaller(!state_.writable || busy);
    error_->setText(QString::fromStdString(files_->error().value_or("")));
    error_->setVisible(files_->error().has_value());
    previewing_->setVisible(files_->previewLoading());

    while (auto* item = uploads_->takeAt(0)) {
        // Hidden at once: the deletion waits for the event loop.
        if (auto* widget = item->widget()) {
            widget->hide();
            // The row may hold the button whose click led here, as when deleting a failed upload
            // makes the service signal a change. Destroying it at once would do so in the middle
            // of its own signal.
            widget->deleteLater();
        }
        // takeAt hands over the layout item but not the widget in it, so the two are disposed of
        // separately.
        delete item;
    }
    for (const auto& upload : files_->uploads())
        uploads_->addWidget(uploadRow(*upload, busy));

    while (auto* item = rowLayout_->takeAt(0)) {
        // Hidden at once: the deletion waits for the event loop.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These point to buttons of the rows just discarded; fileRow enters the new ones.
    previews_.clear();
    removes_.clear();
    for (const auto& name : storedNames())
        rowLayout_->addWidget(fileRow(name, busy));
}

// Shows one of three states: an error with retry and delete, a progress bar while there is neither
// error nor attachment, or just name and phase once the attachment is there. An error takes
// precedence over the other two.
QWidget* NativeAssistantAttachments::uploadRow(const NativeUpload& upload, bool busy)
{
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(QString::fromStdString(upload.name()), row));
    auto* phase = new QLabel(text(upload.phase()), row);
    phase->setObjectName(QStringLiteral("assistantUploadPhase"));
    phase->setFont(captionFont(phase->font()));
    phase->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(phase);
    if (upload.error()) {
        auto* failed = redLabel(row);
        failed->setText(QString::fromStdString(*upload.error()));
        column->addWidget(failed);
        auto* buttons = new QHBoxLayout;
        auto* retry = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), row);
        auto* drop = new QPushButton(text("COMMON.DELETE"), row);
        drop->setObjectName(QStringLiteral("assistantUploadRemove"));
        Appearance::showInTone(drop, Appearance::Tone::error);
        retry->setEnabled(!busy);
        drop->setEnabled(!busy);
        // Keeps a copy of the id instead of the upload, so the click does not depend on the
        // reference passed in here.
        connect(retry, &QPushButton::clicked, this, [files = files_, id = upload.id()] {
            if (files) files->upload(id);
        });
        connect(drop, &QPushButton::clicked, this, [files = files_, id = upload.id()] {
            if (files) files->removeAttachment(id);
        });
        buttons->addWidget(retry);
        buttons->addWidget(drop);
        buttons->addStretch();
        column->addLayout(buttons);
    } else if (!upload.attachment()) {
        auto* bar = new QProgressBar(row);
        bar->setRange(0, 1000);
        // The bar counts in thousandths and the cast drops the rest: a progress of 0.4256 shows as
        // 425 of 1000.
        bar->setValue(static_cast<int>(upload.progress() * 1000));
        column->addWidget(bar);
    }
    return row;
}

QWidget* NativeAssistantAttachments::fileRow(const std::string& storedName, bool busy)
{
    auto* row = new QWidget(rows_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const auto label = fileLabel(storedName);
    auto* open = new QPushButton(symbolIcon(label.symbol, style()), label.text, row);
    open->setFlat(true);
    open->setProperty("image", label.symbol == "photo");
    // Opening needs a writable state as well as an idle model, and waits while another preview is
    // loading.
    open->setEnabled(state_.writable && !busy && !files_->previewLoading());
    // The name is copied because the reference points into the list refresh is walking, which is
    // gone after its loop.
    connect(open, &QPushButton::clicked, this, [this, name = storedName] { preview(name); });
    line->addWidget(open);
    line->addStretch();
    previews_[storedName] = open;
    if (state_.writable) {
        auto* trash = new QPushButton(row);
        Appearance::showSymbolInTone(trash, "trash", Appearance::Tone::error);
        trash->setMinimumSize(44, 44);
        // The button shows only a symbol, so this name is what a screen reader can announce.
        trash->setAccessibleName(text("COMMON.DELETE"));
        trash->setToolTip(text("COMMON.DELETE"));
        trash->setEnabled(!busy);
        connect(trash, &QPushButton::clicked, this, [this, name = storedName] { askRemove(name); });
        line->addWidget(trash);
        removes_[storedName] = trash;
    }
    return row;
}

} // namespace Korvane::Admin
