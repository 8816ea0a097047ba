// How the document template sheet is laid out, previews its Word file and saves through the template store.

#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateEditor.h"

#include "Korvane/Admin/DocumentTemplates/NativeConfigurationFields.h"
#include "Korvane/Admin/DocumentTemplates/TemplateAiAuthoring.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateFormPreview.h"
#include "Korvane/Admin/DocumentTemplates/TemplateRecords.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/PlainText.h"

#include "ToolsOffice/OfficeProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <array>
#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Pairs of the value stored under "visualType" and the catalogue key of its label. The stored word
// travels as the combo box's item data, so the label can be translated without touching what is
// saved. The array's length is part of its type, so a new kind needs the 9 raised as well.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> documentKinds{{
    {"brief", "BRANDING.METADATA.LETTER"},
    {"factuur", "BRANDING.METADATA.INVOICE"},
    {"vergadernotulen", "BRANDING.METADATA.MINUTES"},
    {"toets", "BRANDING.METADATA.TEST"},
    {"studiewijzer", "BRANDING.METADATA.STUDY_GUIDE"},
    {"antwoordblad", "BRANDING.METADATA.ANSWER_SHEET"},
    {"rapport", "BRANDING.METADATA.REPORT"},
    {"formulier", "BRANDING.METADATA.FORM"},
    {"overig", "BRANDING.METADATA.OTHER"},
}};
// Stored audience mode and label key, in the order the box shows them. "school" has no list of its
// own. The other two each have a list of choices below the box, and selectionKey() says under
// which key those are stored.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> audienceModes{{
    {"school", "BRANDING.AUDIENCE.SCHOOL"},
    {"people", "BRANDING.AUDIENCE.PEOPLE"},
    {"departments", "BRANDING.AUDIENCE.DEPARTMENTS"},
}};

// An absent key and a value that is not text both read as an empty string, so callers cannot tell
// these apart from a stored "".
std::string textOf(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}
// Takes a pointer because looking up a key in a value may find nothing; null or a non-list gives
// an empty list. Items that are not text are dropped and the rest keep their order, so ["a", 3,
// "b"] reads as a, b.
std::vector<std::string> textList(const AnyValue* list)
{
    std::vector<std::string> texts;
    if (!list || !list->arrayValue()) return texts;
    for (const auto& item : *list->arrayValue())
        if (item.stringValue()) texts.push_back(*item.stringValue());
    return texts;
}
QLabel* heading(const QString& words, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Builds every control once; later loads only refill, show and hide them. The handlers are
// connected after the combo boxes got their items, because adding the first item selects it and
// would otherwise write that choice into value_. The first load starts at the very end, when all
// the widgets its sync() and rebuild() touch exist.
NativeDocumentTemplateEditor::NativeDocumentTemplateEditor(NativeAdminModel& model, L10n& l10n, std::shared_ptr<CloudBackend::Storage> storage,
                               std::optional<std::string> school, std::optional<std::string> id, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), storage_(std::move(storage)), school_(std::move(school)), id_(std::move(id))
{
    setObjectName(QStringLiteral("templateEditor"));
    setWindowTitle(text("BRANDING.EDIT_TEMPLATE_DETAILS"));
    setModal(true);
    resize(640, 720);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(heading(text("BRANDING.EDIT_TEMPLATE_DETAILS"), this), 1);
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("templateEditorClose"));
    // Push buttons in a dialog are auto-default unless told otherwise, and could then be pressed
    // by Enter. Enter is meant for Save, which is made the default button further down.
    close_->setAutoDefault(false);
    top->addWidget(close_);
    layout->addLayout(top);
    progress_ = runningBar(this, QStringLiteral("templateEditorProgress"));
    layout->addWidget(progress_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("templateEditorError"));
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    retry_->setObjectName(QStringLiteral("templateEditorRetry"));
    layout->addWidget(retry_, 0, Qt::AlignLeading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Everything that edits the template sits inside form_, so sync() can lock it all with one
    // call while work runs. The Close and Retry buttons, the error and the progress bar stay
    // outside.
    form_ = new QWidget(scroll);
    auto* rows = new QVBoxLayout(form_);
    scroll->setWidget(form_);
    layout->addWidget(scroll, 1);

    metadata_ = new QWidget(form_);
    auto* meta = new QVBoxLayout(metadata_);
    meta->setContentsMargins(0, 0, 0, 0);
    name_ = new QLineEdit(metadata_);
    name_->setObjectName(QStringLiteral("templateName"));
    meta->addWidget(new AdminField(text("BRANDING.METADATA.TITLE"), name_, metadata_));
    // As high as its text, from three lines up.
    description_ = growingPlainTextField(metadata_, 3, std::numeric_limits<int>::max());
    description_->setObjectName(QStringLiteral("templateDescription"));
    meta->addWidget(new AdminField(text("BRANDING.METADATA.DESCRIPTION"), description_, metadata_));
    meta->addWidget(new QLabel(text("BRANDING.METADATA.TYPE"), metadata_));
    kind_ = new QComboBox(metadata_);
    kind_->setObjectName(QStringLiteral("templateKind"));
    // The stored word goes in as item data; fill() finds the row by it with findData, and the
    // change handler reads it back with currentData.
    for (const auto& [kind, key] : documentKinds) kind_->addItem(text(key), qt(kind));
    meta->addWidget(kind_, 0, Qt::AlignLeading);
    enabled_ = new QCheckBox(text("BRANDING.ENABLE_TEMPLATE"), metadata_);
    enabled_->setObjectName(QStringLiteral("templateEnabled"));
    meta->addWidget(enabled_);
    audienceBox_ = new QWidget(metadata_);
    auto* audience = new QVBoxLayout(audienceBox_);
    audience->setContentsMargins(0, 0, 0, 0);
    audience->addWidget(new QLabel(text("BRANDING.AUDIENCE.LABEL"), audienceBox_));
    audience_ = new QComboBox(audienceBox_);
    audience_->setObjectName(QStringLiteral("templateAudience"));
    for (const auto& [mode, key] : audienceModes) audience_->addItem(text(key), qt(mode));
    audience->addWidget(audience_, 0, Qt::AlignLeading);
    audienceItems_ = new QVBoxLayout;
    audience->addLayout(audienceItems_);
    meta->addWidget(audienceBox_);
    rows->addWidget(metadata_);

    formToggle_ = new QToolButton(form_);
    formToggle_->setObjectName(QStringLiteral("templateFormGroup"));
    formToggle_->setText(text("BRANDING.EDIT_TEMPLATE_FORM"));
    formToggle_->setCheckable(true);
    formToggle_->setAutoRaise(true);
    formToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    formToggle_->setArrowType(layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
    rows->addWidget(formToggle_, 0, Qt::AlignLeading);
    formBox_ = new QWidget(form_);
    // The group starts closed, matching the unchecked toggle. fill() combines the toggle's state
    // with the right to edit, so a reload leaves an opened group open.
    formBox_->hide();
    auto* formRows = new QVBoxLayout(formBox_);
    formRows->setContentsMargins(16, 0, 0, 0);
    // Two separate forms, both starting at depth 0. One edits the "fields" list, the other the
    // "surveyJson" map, and each has its own handler below that copies its result back into
    // value_.
    fields_ = new NativeConfigurationFields(l10n_, 0, formBox_);
    fields_->setObjectName(QStringLiteral("templateFields"));
    formRows->addWidget(fields_);
    survey_ = new NativeConfigurationFields(l10n_, 0, formBox_);
    survey_->setObjectName(QStringLiteral("templateSurvey"));
    formRows->addWidget(survey_);
    rows->addWidget(formBox_);
    // Trying the form belongs to the form, so it stands under its editors, also where they cannot be edited.
    formPreview_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.PREVIEW"), form_);
    formPreview_->setObjectName(QStringLiteral("templateFormPreview"));
    formPreview_->setAutoDefault(false);
    connect(formPreview_, &QPushButton::clicked, this, [this] { openFormPreview(); });
    rows->addWidget(formPreview_, 0, Qt::AlignLeading);
    ai_ = new TemplateAiAuthoring(model_, l10n_, school_, id_.value_or(""), form_);
    rows->addWidget(ai_);

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(text("BRANDING.METADATA.SAVE"), form_);
    save_->setObjectName(QStringLiteral("templateSave"));
    save_->setDefault(true);
    buttons->addWidget(save_);
    preview_ = new QPushButton(text("BRANDING.PREVIEW_TEMPLATE"), form_);
    preview_->setObjectName(QStringLiteral("templatePreview"));
    preview_->setAutoDefault(false);
    buttons->addWidget(preview_);
    buttons->addStretch();
    rows->addLayout(buttons);
    rows->addStretch();

    // The title in the box as well as in its frame: not every window manager shows a dialog's title.
    leave_ = new QMessageBox(QMessageBox::Warning, text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"),
                             text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"), QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("templateEditorLeave"));
    // The button is compared by pointer in the handler, so only this one leaves. The other has the
    // reject role, which also makes it the answer to Escape; the sheet then stays open with its
    // edits.
    auto* discard = leave_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    leave_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        // Calls done() directly, since reject() of this class refuses as long as there are
        // changes.
        if (button == discard) done(QDialog::Rejected);
    });

    connect(close_, &QPushButton::clicked, this, &NativeDocumentTemplateEditor::close);
    connect(retry_, &QPushButton::clicked, this, &NativeDocumentTemplateEditor::load);
    connect(save_, &QPushButton::clicked, this, &NativeDocumentTemplateEditor::save);
    connect(preview_, &QPushButton::clicked, this, &NativeDocumentTemplateEditor::previewTemplate);
    connect(formToggle_, &QToolButton::toggled, this, [this](bool shown) {
        formBox_->setVisible(shown);
        formToggle_->setArrowType(shown ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
    });
    // textEdited fires for typing only, not for setText. The description, kind, enabled and
    // audience signals below also fire when code sets the control, so without the filling_ test a
    // load would write its own values back as if they were edits.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (!filling_) stringBinding("name").set(typed.toStdString());
    });
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_) stringBinding("description").set(description_->toPlainText().toStdString());
    });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) stringBinding("visualType").set(kind_->currentData().toString().toStdString());
    });
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        value_.insert_or_assign("enabled", AnyValue(on));
        sync();
    });
    connect(audience_, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_) return;
        setAudienceMode(audience_->currentData().toString().toStdString());
    });
    connect(fields_, &NativeConfigurationFields::edited, this, [this] {
        // The form edits a map, so fill() hands it the list wrapped as {"fields": [...]}. Here the
        // list is taken out again. When the key is gone from the form it is erased from the
        // template too, instead of leaving the old list in place.
        const auto& edited = fields_->value();
        if (const auto found = edited.find("fields"); found != edited.end()) value_.insert_or_assign("fields", found->second);
        else value_.erase("fields");
        sync();
    });
    connect(survey_, &NativeConfigurationFields::edited, this, [this] {
        // The survey form holds the whole survey map, so it is stored as it is. A survey emptied
        // by hand is kept as an empty map; the key itself is not erased.
        value_.insert_or_assign("surveyJson", AnyValue(survey_->value()));
        sync();
    });
    // The drafting part keeps its own pending state, which hasChanges() asks for. Each change
    // there must run sync(), or Save would keep its old state.
    connect(ai_, &TemplateAiAuthoring::changed, this, &NativeDocumentTemplateEditor::sync);
    connect(ai_, &TemplateAiAuthoring::failed, this, [this](const QString& words) {
        errorText_ = words.toStdString();
        sync();
    });
    connect(ai_, &TemplateAiAuthoring::succeeded, this, [this] {
        errorText_.reset();
        sync();
    });
    connect(ai_, &TemplateAiAuthoring::sampleReceived, this, [this](const AnyValue& sample) {
        if (showAiSample(&sample)) errorText_.reset();
        else errorText_ = userMessage(unavailableFailure());
        sync();
    });
    // A saved draft is in the list: the files it no longer names are released, the sheet closes, the list reloads.
    connect(ai_, &TemplateAiAuthoring::saved, this, [this] {
        // The scope is set only after a successful load, so its school can be read only then.
        if (scope_) model_.releaseTemplateFiles(scope_->school);
        Q_EMIT saved();
        done(QDialog::Accepted);
    });
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeDocumentTemplateEditor::sync);
    // Run once without a scope, this hides the form's parts and the empty error line, so that
    // nothing unfilled shows while the first load is under way.
    rebuild();
    load();
}

// The copies belong to this sheet and go with it. The folder itself is left for
// removeStalePreviews(), as another sheet of the same program may be using it.
NativeDocumentTemplateEditor::~NativeDocumentTemplateEditor() { removePreviewFiles(); }

QString NativeDocumentTemplateEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

namespace {
// The user id in the name keeps users who share a temporary folder apart. For user 1000 and
// process 4321 the copies land in korvane-template-previews-1000/4321.
std::filesystem::path previewRoot()
{
    return std::filesystem::path(QDir::tempPath().toStdString()) / ("korvane-template-previews-" + std::to_string(::getuid()));
}
} // namespace

// One folder per running program, so a second instance starting never takes the first one's copies.
bool NativeDocumentTemplateEditor::showAiSample(const AnyValue* sample)
{
    // Nothing is written unless the private folder could be made. A false return covers both a
    // missing folder and a sample that gave no file, and the caller turns either into the same
    // message.
    const auto folder = ensurePreviewFolder();
    const auto file = folder ? TemplateAiAuthoring::writeSample(sample, *folder) : std::nullopt;
    if (!file) return false;
    // Noted before it is shown, so that the copy is removed with the sheet however the preview
    // ends.
    previewFiles_.push_back(*file);
    showPreview(*file);
    return true;
}

std::filesystem::path NativeDocumentTemplateEditor::previewFolder() { return previewRoot() / std::to_string(::getpid()); }

// Makes the per-user folder first and the per-process one inside it, putting both through the same
// tests. Each step runs only if the one before succeeded, so `why` receives the first failure. A
// folder that exists already is no error for create_directory, which is why its kind and owner are
// checked afterwards and the call can be repeated for every preview.
std::optional<std::filesystem::path> NativeDocumentTemplateEditor::ensurePreviewFolder(std::error_code* why)
{
    const auto folder = previewFolder();
    std::error_code error;
    for (const auto& made : {folder.parent_path(), folder}) {
        std::filesystem::create_directory(made, error);
        if (!error) std::filesystem::permissions(made, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
        struct stat facts {};
        // lstat looks at the entry itself and does not follow a symbolic link. A link standing in
        // the folder's place therefore fails the directory test below, even when it points at a
        // directory.
        if (!error && ::lstat(made.c_str(), &facts) != 0) error = std::error_code(errno, std::generic_category());
        if (!error && !S_ISDIR(facts.st_mode)) error = std::make_error_code(std::errc::not_a_directory);
        if (!error && facts.st_uid != ::getuid()) error = std::make_error_code(std::errc::permission_denied);
        if (error) {
            if (why) *why = error;
            return std::nullopt;
        }
    }
    return folder;
}

// Clears what earlier runs left behind. When the root folder does not exist yet, opening the
// iterator sets the error and the loop body does not run.
void NativeDocumentTemplateEditor::removeStalePreviews()
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(previewRoot(), error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        const bool digits = !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
        // Kept only while the program that made it still runs.
        if (digits && name.size() < 10 && ::kill(static_cast<pid_t>(std::stoi(name)), 0) == 0) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry->path(), ignored);
    }
}

void NativeDocumentTemplateEditor::removePreviewFiles()
{
    // A file that cannot be removed does not keep the others.
    for (const auto& file : previewFiles_) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        // Only the Word file is noted in the list, so its PDF is found by name: for letter.docx
        // this also removes letter.pdf. Where no PDF was made, the removal simply finds nothing.
        auto pdf = file;
        std::filesystem::remove(pdf.replace_extension(".pdf"), ignored);
    }
    previewFiles_.clear();
}

// Compares whole maps, so an edit taken back by hand counts as no change. A pending AI draft
// counts as well, though it is not in value_; that is why sync() tests pending() separately before
// it enables Save.
bool NativeDocumentTemplateEditor::hasChanges() const { return value_ != original_ || ai_->pending(); }

std::string NativeDocumentTemplateEditor::TextBinding::get() const
{
    return textOf(editor->value_, key);
}

// Writes on every keystroke and leaves the controls alone, so the cursor keeps its place. An
// emptied text is stored as "", not erased. Together with the defaults that load() fills in,
// typing a description and deleting it again makes value_ equal to original_ once more.
void NativeDocumentTemplateEditor::TextBinding::set(const std::string& text) const
{
    editor->value_.insert_or_assign(key, AnyValue(text));
    editor->sync();
}

// Reached from the Close button. With changes it only opens the question and returns; the sheet
// then closes from the box's own handler. Without changes it calls the base class, as the tests of
// reject() have just been made here.
void NativeDocumentTemplateEditor::close()
{
    if (loading_ || working_ || model_.busy()) return;
    if (hasChanges()) {
        leave_->open();
        return;
    }
    QDialog::reject();
}

// Escape and the window frame's close button both arrive here in a QDialog, so this is where they
// are stopped during work or with unsaved changes.
void NativeDocumentTemplateEditor::reject()
{
    // Only the Close button, which asks first, may drop unsaved changes.
    if (loading_ || working_ || model_.busy() || hasChanges()) return;
    QDialog::reject();
}

// Looks through the layout instead of searching the children by name, and gives null when the id
// is not listed, as in the "school" mode where no toggles are drawn.
QCheckBox* NativeDocumentTemplateEditor::audienceToggle(const std::string& id) const
{
    // Only the toggles drawn now: those of the list before wait for their deletion under the same names.
    for (int index = 0; index < audienceItems_->count(); ++index)
        if (auto* toggle = qobject_cast<QCheckBox*>(audienceItems_->itemAt(index)->widget());
            toggle && toggle->objectName() == qt("audience:" + id))
            return toggle;
    return nullptr;
}

// Loads in up to two steps, first the scope and then the audience options. scope_, value_ and
// original_ are set together in `finish`, after both have succeeded. A failure on the way leaves
// them as they were: a first load then shows the error with Retry, and a later one keeps the entry
// already on screen.
void NativeDocumentTemplateEditor::load()
{
    loading_ = true;
    sync();
    // The answer may come after the sheet is gone, so the callbacks hold a QPointer and test it
    // before touching any member.
    model_.loadTemplateScope(school_.value_or(""), [guard = QPointer<NativeDocumentTemplateEditor>(this)](AdminResult<NativeTemplateScope> result) {
        if (!guard) return;
        auto& editor = *guard;
        if (!result) {
            editor.errorText_ = userMessage(result.error());
            editor.loading_ = false;
            return editor.rebuild();
        }
        AnyValue::Map entry;
        // A new template is drafted with AI: there is no entry to find.
        if (editor.id_) {
            // The entry must have the right id as text and be a map, since its map is copied below
            // without another test.
            const auto match = std::ranges::find_if(result->templates, [&](const AnyValue& candidate) {
                const auto* own = candidate["id"];
                return own && own->stringValue() && *own->stringValue() == *editor.id_ && candidate.mapValue();
            });
            if (match == result->templates.end()) {
                editor.errorText_ = editor.l10n_.text(templateUploadErrorKey);
                editor.loading_ = false;
                return editor.rebuild();
            }
            entry = *match->mapValue();
        }
        // Defaults only for what is absent, so an entry without them opens without unsaved changes.
        entry.try_emplace("description", AnyValue(""));
        entry.try_emplace("enabled", AnyValue(true));
        entry.try_emplace("visualType", AnyValue("overig"));
        auto finish = [guard, entry](NativeTemplateScope scope, AnyValue::Map options) {
            if (!guard) return;
            guard->scope_ = std::move(scope);
            guard->options_ = std::move(options);
            // Both start from the same entry, defaults included. If only value_ had the defaults,
            // an untouched template without a description would open as changed.
            guard->value_ = entry;
            guard->original_ = entry;
            guard->errorText_.reset();
            guard->loading_ = false;
            guard->rebuild();
        };
        // Only an existing template's form offers an audience.
        if (!editor.id_ || !editor.school_ || !result->canEdit) return finish(std::move(*result), {});
        // Copied out first because the lambda in the next call takes the whole result by move, and
        // the order in which a call's arguments are evaluated is not fixed.
        const auto school = result->school;
        const auto departments = result->departments;
        editor.model_.templateAudienceOptions(school, departments, [loaded = std::move(*result), guard, finish](AdminResult<AnyValue::Map> options) mutable {
            if (!guard) return;
            if (!options) {
                guard->errorText_ = userMessage(options.error());
                guard->loading_ = false;
                return guard->rebuild();
            }
            finish(std::move(loaded), std::move(*options));
        });
    });
}

// The change handlers stay silent during fill(), so the buttons and the error line are brought up
// to date by one sync() afterwards.
void NativeDocumentTemplateEditor::rebuild()
{
    fill();
    sync();
}

// Puts value_ into the controls and decides which parts show. Without a scope all of them are
// hidden. A new template, which has no id, shows only the AI part. An existing one that may not be
// edited shows its details greyed out along with the two previews, but neither Save nor the form
// editors.
void NativeDocumentTemplateEditor::fill()
{
    filling_ = true;
    const bool loaded = scope_.has_value();
    const bool existing = loaded && id_.has_value();
    metadata_->setVisible(existing);
    formToggle_->setVisible(existing && scope_->canEdit);
    formBox_->setVisible(existing && scope_->canEdit && formToggle_->isChecked());
    preview_->setVisible(existing);
    formPreview_->setVisible(existing);
    save_->setVisible(existing && scope_->canEdit);
    ai_->setVisible(loaded && scope_->canEdit);
    if (loaded) {
        metadata_->setEnabled(scope_->canEdit);
        name_->setText(qt(stringBinding("name").get()));
        description_->setPlainText(qt(stringBinding("description").get()));
        // A stored kind none of the nine names selects none of them, and stays stored until one is chosen.
        kind_->setCurrentIndex(kind_->findData(qt(stringBinding("visualType").get())));
        const auto enabled = value_.find("enabled");
        // Only a stored false clears the box. An absent value, or one that is not a boolean, shows
        // as enabled.
        enabled_->setChecked(enabled == value_.end() || enabled->second.kind() != AnyValue::Kind::Bool || *enabled->second.boolValue());
        audienceBox_->setVisible(school_.has_value());
        const auto fields = value_.find("fields");
        // A template without fields still gets an empty list here, so that the form has a row to
        // add the first one to. value_ is not changed by this; the key appears there with the
        // first edit.
        fields_->setValue({{"fields", fields != value_.end() ? fields->second : AnyValue(AnyValue::Array{})}});
        const auto survey = value_.find("surveyJson");
        survey_->setValue(survey != value_.end() && survey->second.mapValue() ? *survey->second.mapValue() : AnyValue::Map{});
    }
    filling_ = false;
    // Must come after filling_ is cleared, because rebuildAudience() raises and clears the same
    // flag itself.
    rebuildAudience();
}

void NativeDocumentTemplateEditor::rebuildAudience()
{
    // Redrawn after every switch, the toggle in hand included: its successor takes over the keyboard focus.
    // Read before any is hidden, since hiding the focused one hands the focus on to the next.
    std::optional<QString> focused;
    if (auto* widget = window()->focusWidget(); widget && audienceItems_->indexOf(widget) >= 0)
        focused = widget->objectName();
    while (auto* item = audienceItems_->takeAt(0)) {
        // This can run from the toggled signal of one of these very boxes, so they may not be
        // deleted on the spot. Until the event loop deletes them they still belong to
        // audienceBox_, hence the hide(). The layout item is another matter: takeAt() hands it
        // over, and deleting it leaves the widget alone.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!school_ || !scope_) return;
    filling_ = true;
    const auto mode = audienceMode();
    // A stored mode none of the three names selects none of them, so that choosing any one writes it.
    audience_->setCurrentIndex(audience_->findData(qt(mode)));
    filling_ = false;
    if (mode == "school") return;
    for (const auto& item : audienceItems()) {
        auto* toggle = new QCheckBox(plainMenuTitle(qt(item.name)), audienceBox_);
        toggle->setObjectName(qt("audience:" + item.id));
        // Checked before the signal is connected, so that drawing a selected item does not count
        // as selecting it.
        toggle->setChecked(isAudienceSelected(item.id));
        connect(toggle, &QCheckBox::toggled, this, [this, id = item.id](bool on) { setAudienceSelected(id, on); });
        audienceItems_->addWidget(toggle);
        if (focused == toggle->objectName()) toggle->setFocus();
    }
}

// Derives the state of buttons, progress and error line from the members, and may be called at any
// time. It does not write to the editing fields. Code that changes value_, errorText_, loading_ or
// working_ has to call it, or rebuild(), for the change to show.
void NativeDocumentTemplateEditor::sync()
{
    const bool busy = loading_ || working_ || model_.busy();
    progress_->setVisible(busy);
    error_->setText(qt(errorText_.value_or("")));
    error_->setVisible(errorText_.has_value());
    // Offered only while no load has succeeded yet. Once there is a scope, an error is shown
    // beside the form and its edits instead.
    retry_->setVisible(!scope_ && !loading_);
    form_->setEnabled(!busy);
    retry_->setEnabled(!busy);
    close_->setEnabled(!busy);
    // A name of spaces only counts as empty. With a pending AI draft Save stays off, even if the
    // template was edited by hand as well.
    save_->setEnabled(hasChanges() && !ai_->pending() && !QString::fromStdString(textOf(value_, "name")).trimmed().isEmpty());
    // Passes only the edits made by hand; hasChanges() would also count the AI part's own pending
    // draft.
    ai_->setUnsavedEdits(value_ != original_);
}

// A missing audience, one that is not a map and a mode that is not text all mean the whole school.
// An unknown word is returned as stored, so the box can show that nothing is selected.
std::string NativeDocumentTemplateEditor::audienceMode() const
{
    const auto audience = value_.find("audience");
    if (audience == value_.end() || !audience->second.mapValue()) return "school";
    const auto* mode = audience->second["mode"];
    return mode && mode->stringValue() ? *mode->stringValue() : "school";
}

void NativeDocumentTemplateEditor::setAudienceMode(const std::string& mode)
{
    // A change of mode drops every choice of the mode before.
    value_.insert_or_assign("audience", AnyValue(AnyValue::Map{{"mode", AnyValue(mode)},
                                                               {"personPaths", AnyValue(AnyValue::Array{})},
                                                               {"departments", AnyValue(AnyValue::Array{})}}));
    rebuildAudience();
    sync();
}

namespace {
// Any mode other than "people" uses the departments list, a stored unknown one included.
std::string_view selectionKey(std::string_view mode) { return mode == "people" ? "personPaths" : "departments"; }
} // namespace

bool NativeDocumentTemplateEditor::isAudienceSelected(const std::string& id) const
{
    const auto audience = value_.find("audience");
    if (audience == value_.end()) return false;
    const auto chosen = textList(audience->second[selectionKey(audienceMode())]);
    return std::ranges::find(chosen, id) != chosen.end();
}

// Joins what is chosen with what is on offer. The set removes doubles and orders the rows by id:
// with p1 chosen and p2 and p3 offered, the rows are p1, p2, p3, where p1 carries the
// "unavailable" label. A department is its own label. An offered person without a name gets the
// "unavailable" label too.
std::vector<NativeDocumentTemplateEditor::AudienceItem> NativeDocumentTemplateEditor::audienceItems() const
{
    const auto mode = audienceMode();
    const auto audience = value_.find("audience");
    std::set<std::string> ids;
    if (audience != value_.end())
        for (auto& chosen : textList(audience->second[selectionKey(mode)])) ids.insert(std::move(chosen));
    const auto people = options_.find("people");
    const AnyValue::Array none;
    const auto& offered = people != options_.end() && people->second.arrayValue() ? *people->second.arrayValue() : none;
    if (mode == "people") {
        for (const auto& person : offered)
            if (const auto* path = person["path"]; path && path->stringValue()) ids.insert(*path->stringValue());
    } else if (const auto departments = options_.find("departments"); departments != options_.end()) {
        for (auto& department : textList(&departments->second)) ids.insert(std::move(department));
    }
    std::vector<AudienceItem> items;
    for (const auto& id : ids) {
        if (mode != "people") {
            items.push_back({id, id});
            continue;
        }
        // Someone chosen before but no longer offered stays visible, so the choice can be undone.
        std::string name = l10n_.text("BRANDING.AUDIENCE.UNAVAILABLE");
        const auto match = std::ranges::find_if(offered, [&](const AnyValue& person) {
            const auto* path = person["path"];
            return path && path->stringValue() && *path->stringValue() == id;
        });
        if (match != offered.end())
            if (const auto* named = (*match)["name"]; named && named->stringValue() && !named->stringValue()->empty()) name = *named->stringValue();
        items.push_back({id, name});
    }
    return items;
}

// Starts from the stored audience map, so its other keys survive; only the list of the current
// mode is replaced. The list is kept sorted and without doubles: with b chosen, switching on a
// stores a, b. Switching a off again gives b, equal to what was loaded, so the change no longer
// counts as unsaved.
void NativeDocumentTemplateEditor::setAudienceSelected(const std::string& id, bool on)
{
    const auto mode = audienceMode();
    const auto found = value_.find("audience");
    AnyValue::Map audience = found != value_.end() && found->second.mapValue() ? *found->second.mapValue()
                                                                              : AnyValue::Map{{"mode", AnyValue(mode)}};
    const auto key = std::string(selectionKey(mode));
    const auto listed = audience.find(key);
    auto chosen = textList(listed != audience.end() ? &listed->second : nullptr);
    if (on) {
        chosen.push_back(id);
        std::ranges::sort(chosen);
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    } else {
        std::erase(chosen, id);
    }
    AnyValue::Array stored;
    for (auto& entry : chosen) stored.emplace_back(std::move(entry));
    audience.insert_or_assign(key, AnyValue(std::move(stored)));
    value_.insert_or_assign("audience", AnyValue(std::move(audience)));
    // The list follows the selection: a choice no longer offered leaves it once switched off.
    rebuildAudience();
    sync();
}

// For existing templates only; a new one is saved by the AI part, which reports through its own
// signal. The edits are applied to the entry as it was loaded, and the whole list with that entry
// replaced is handed to the model. If the edits cannot be applied, nothing is sent and the error
// shows.
void NativeDocumentTemplateEditor::save()
{
    if (!id_ || !scope_ || working_) return;
    const auto stored = std::ranges::find_if(scope_->templates, [&](const AnyValue& candidate) {
        const auto* own = candidate["id"];
        return own && own->stringValue() && *own->stringValue() == *id_;
    });
    if (stored == scope_->templates.end()) return;
    const auto entry = applyTemplateProposal(*stored, AnyValue(value_), school_.has_value(),
                                             DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
    if (!entry) {
        errorText_ = l10n_.text(templatesSaveErrorKey);
        return sync();
    }
    // Set before the call, so that a second click does nothing and the sheet cannot be closed
    // until the answer is in.
    working_ = true;
    errorText_.reset();
    sync();
    model_.saveDocumentTemplates(*scope_, replacingTemplate(scope_->templates, *entry), [guard = QPointer<NativeDocumentTemplateEditor>(this)](AdminResult<void> saved) {
        if (!guard) return;
        guard->working_ = false;
        if (!saved) {
            // The edits stay; the failure's own message says why, also for a refusal before anything ran.
            guard->errorText_ = userMessage(saved.error());
            return guard->sync();
        }
        Q_EMIT guard->saved();
        // Loading again makes value_ and original_ equal to what is stored now, which also
        // switches Save off.
        guard->load();
    });
}

// Shows the file of the template as last loaded: original_ is passed, so unsaved edits have no
// effect here. working_ stays set through the download and the conversion, and every way out
// clears it.
void NativeDocumentTemplateEditor::previewTemplate()
{
    if (working_ || !storage_) return;
    working_ = true;
    sync();
    const auto folder = ensurePreviewFolder();
    if (!folder) {
        // Someone else's folder of that name is not ours to write into.
        working_ = false;
        errorText_ = userMessage(unavailableFailure());
        return sync();
    }
    const auto finish = [guard = QPointer<NativeDocumentTemplateEditor>(this)](
                            AdminResult<std::filesystem::path> file, std::optional<std::filesystem::path> pdf) {
        // `finish` is called from the download's callback and also from the background job, so it
        // hands all work on the sheet to the main thread instead of doing it where it stands.
        onMainThread(guard, [file = std::move(file), pdf](NativeDocumentTemplateEditor& editor) {
            editor.working_ = false;
            if (!file) {
                editor.errorText_ = userMessage(file.error());
                return editor.sync();
            }
            editor.previewFiles_.push_back(*file);
            editor.errorText_.reset();
            editor.sync();
            editor.showPreview(pdf.value_or(*file));
        });
    };
    model_.downloadDocumentTemplate(
        storage_, AnyValue(original_), *folder, [folder = *folder, finish](AdminResult<std::filesystem::path> file) {
            if (!file) return finish(std::move(file), std::nullopt);
            // The Word file becomes a PDF when LibreOffice is here; the preview shows that, else offers the default
            // application.
            inBackground([file = *file, folder, finish] {
                std::optional<std::filesystem::path> pdf;
                // The converter gets just these three variables, and only those that are set, not
                // the program's whole environment.
                DesktopAgent::ProcessEnvironment environment;
                for (const char* name : {"PATH", "HOME", "LANG"})
                    if (const char* set = std::getenv(name)) environment.emplace(name, set);
                const auto path = environment.contains("PATH") ? std::optional(environment.at("PATH")) : std::nullopt;
                if (const auto soffice = ToolsOffice::OfficeProcess::sofficePath(path)) {
                    if (auto converted = ToolsOffice::OfficeProcess::convertToPDF(*soffice, file.string(),
                                                                                  folder.string(), environment)) {
                        pdf = std::filesystem::path(*converted);
                        std::error_code error;
                        std::filesystem::permissions(
                            *pdf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                            std::filesystem::perm_options::replace, error);
                    }
                }
                // Reached with or without a PDF. When LibreOffice is missing or the conversion
                // fails, `pdf` is empty and the Word file itself is shown.
                finish(file, pdf);
            });
        });
}

void NativeDocumentTemplateEditor::showPreview(const std::filesystem::path& file)
{
    shown_ = QString::fromStdString(file.string());
    auto* dialog = new FilePreviewDialog(shown_, this);
    dialog->setObjectName(QStringLiteral("templatePreviewDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOpener([this](const QUrl& url) { Korvane::openAddress(url, this, l10n_); });
    // open() returns at once, and the dialog deletes itself when closed. Nothing may therefore
    // keep a pointer to it; the path stays behind in shown_.
    dialog->open();
}

// Unlike the Word preview this takes value_, so the form can be tried with edits that are not
// saved yet. The returned sheet deletes itself on closing, and the pointer is good only until
// then.
NativeDocumentTemplateFormPreview* NativeDocumentTemplateEditor::openFormPreview()
{
    auto* sheet = new NativeDocumentTemplateFormPreview(value_, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace Korvane::Admin
