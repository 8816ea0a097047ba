// How the console's document templates screen lists, imports and deletes templates.

#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplatesView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateEditor.h"
#include "Korvane/Admin/DocumentTemplates/TemplateFiles.h"
#include "Korvane/Admin/DocumentTemplates/TemplateRecords.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Gives the entry's text under the key, or an empty string when the key is absent or holds another
// type, so callers test for empty instead of handling a missing value.
std::string textOf(const AnyValue& entry, std::string_view key)
{
    const auto* value = entry[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}
QLabel* caption(const QString& words, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

QLabel* NativeDocumentTemplatesView::errorLabel() const { return error_->textLabel(); }

// Builds the fixed widgets once; rebuild() later replaces just the rows and sync() sets what is
// shown and enabled. Both touch the buttons, the error line and the progress bar, so they may run
// only after all of these exist.
NativeDocumentTemplatesView::NativeDocumentTemplatesView(NativeAdminModel& model, L10n& l10n,
                                                         std::shared_ptr<CloudBackend::Storage> storage,
                                                         std::optional<std::string> school, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), storage_(std::move(storage)), school_(std::move(school))
{
    setObjectName(QStringLiteral("templatesScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(this);
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    NativeNavigationTitle{"BRANDING.DOCUMENT_TEMPLATES_SECTION", "Admin"}.apply(*this, heading, l10n_);
    layout->addWidget(heading);
    layout->addWidget(caption(text("BRANDING.DOCUMENT_TEMPLATES_EXPLANATION"), this));
    progress_ = loadingBar(this, QStringLiteral("templatesProgress"));
    layout->addWidget(progress_, 0, Qt::AlignLeading);
    const auto message = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"), QStringLiteral("templates"));
    error_ = message.error;
    retry_ = message.retry;
    import_ = new QPushButton(symbolIcon("square.and.arrow.up", style()), text("BRANDING.UPLOAD_TEMPLATE"), this);
    import_->setObjectName(QStringLiteral("templatesImport"));
    author_ = new QPushButton(symbolIcon("sparkles", style()), text("AI_AUTHORING.TEMPLATE"), this);
    author_->setObjectName(QStringLiteral("templatesAuthor"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(import_);
    actions->addWidget(author_);
    actions->addStretch();
    layout->addLayout(actions);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    content_->setMaximumWidth(760);
    rows_ = new QVBoxLayout(content_);
    scroll->setWidget(content_);
    layout->addWidget(scroll, 1);
    // Made as a child of the screen and in no layout yet: rebuild() puts it among the rows when a
    // loaded list turns out empty, and hides it otherwise.
    empty_ = new QLabel(text("BRANDING.NO_DOCUMENT_TEMPLATES"), this);
    empty_->setObjectName(QStringLiteral("templatesEmpty"));

    // The title in the box as well as in its frame: not every window manager shows a dialog's title.
    confirm_ = new QMessageBox(QMessageBox::Warning, text("BRANDING.DELETE_TEMPLATE_CONFIRM_TITLE"), text("BRANDING.DELETE_TEMPLATE_CONFIRM_TITLE"),
                               QMessageBox::NoButton, this);
    confirm_->setObjectName(QStringLiteral("templatesDeleteQuestion"));
    auto* erase = confirm_->addButton(text("BRANDING.DELETE_TEMPLATE"), QMessageBox::DestructiveRole);
    confirm_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // The question is opened without blocking, so the answer arrives here. The delete button
    // carries out the deletion remembered in deleting_; the other button forgets it.
    connect(confirm_, &QMessageBox::buttonClicked, this, [this, erase](QAbstractButton* button) {
        if (button == erase) return confirmDelete();
        deleting_.reset();
    });

    connect(retry_, &QPushButton::clicked, this, &NativeDocumentTemplatesView::load);
    // Control-R stands in for pulling the list down to refresh it.
    auto* refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // load() guards only against a second load, so the shortcut itself checks for a running delete
    // or upload and for a busy model; a reload in the middle of those would replace the scope they
    // started from.
    connect(refresh, &QShortcut::activated, this, [this] {
        if (!working_ && !model_.busy()) load();
    });
    connect(import_, &QPushButton::clicked, this, [this] {
        const auto file = QFileDialog::getOpenFileName(this, text("BRANDING.UPLOAD_TEMPLATE"), QString(),
                                                       QStringLiteral("Word (*.docx *.DOCX)"));
        // A cancelled dialog gives an empty name and nothing happens.
        if (!file.isEmpty()) importTemplateFile(file.toStdString());
    });
    connect(author_, &QPushButton::clicked, this,
            [this] { openEditor({QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), true}); });
    // The model can become busy through work this screen did not start, so its signal also
    // refreshes what is enabled here.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeDocumentTemplatesView::sync);
    // The school is given: the console builds its templates level anew for another chosen school, and
    // one pushed for a school of its own keeps that school.
    rebuild();
    // The list is asked for once the empty screen stands; its answer rebuilds the rows.
    load();
}

QString NativeDocumentTemplatesView::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& values) const
{
    return qt(l10n_.text(key, values));
}

QPushButton* NativeDocumentTemplatesView::deleteButton(const std::string& id) const
{
    // Finds the button by the object name rebuild() gave it; the search goes through the row to
    // its child. Null when the list has no such row or the scope may not be edited, since no
    // delete button is made then.
    return content_->findChild<QPushButton*>(qt("delete." + id));
}

QPushButton* NativeDocumentTemplatesView::editButton(const std::string& id) const
{
    return content_->findChild<QPushButton*>(qt("edit." + id));
}

// Asks the model for the templates of this school, or of the organisation when there is none, and
// redraws from the answer. Deleting, uploading and closing the editor all come back here, so the
// rows always follow what was read and are never patched in place.
void NativeDocumentTemplatesView::load()
{
    // A call during a running load is dropped; the answer under way will redraw the screen.
    if (loading_) return;
    loading_ = true;
    sync();
    // The screen may be destroyed before the answer comes. The guarded pointer is then null and
    // the callback returns without touching any member.
    model_.loadTemplateScope(school_.value_or(""), [guard = QPointer<NativeDocumentTemplatesView>(this), asked = school_](AdminResult<NativeTemplateScope> result) {
        if (!guard) return;
        // Cleared before anything else in the callback: both load() and openEditor() return at
        // once while it is set, so the repeat load and the opening of an imported template below
        // depend on it.
        guard->loading_ = false;
        if (asked != guard->school_) return guard->load();
        // The former error goes only now, when an answer has arrived, so it stays readable while
        // the reload runs.
        guard->errorText_.reset();
        if (result) {
            guard->scope_ = std::move(*result);
        } else {
            // A failed load drops the former scope too: the rows and the import and author buttons
            // disappear, and delete and upload do nothing until a load succeeds.
            guard->scope_.reset();
            guard->errorText_ = userMessage(result.error());
        }
        guard->rebuild();
        // The imported template opens whatever the reload's outcome: the editor reads it itself.
        if (auto id = std::exchange(guard->openAfterLoad_, std::nullopt)) guard->openEditor({*id, false});
    });
}

// Draws the list afresh from scope_: takes out the old rows, adds one per template or the empty
// notice, then ends in sync(). With no scope, before the first answer or after a failed load, it
// shows neither rows nor the notice.
void NativeDocumentTemplatesView::rebuild()
{
    // The layout hands over each item it gives up, so the item is deleted here; that does not
    // delete its widget. The closing stretch has no widget, and the empty notice is kept because
    // it is used again.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget(); widget && widget != empty_) {
            // Out of the screen at once (a click in the row may still be on the stack, so it goes
            // later): a row that is gone is not found among the screen's buttons meanwhile.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    empty_->hide();
    if (scope_) {
        if (scope_->templates.empty()) {
            rows_->addWidget(empty_);
            empty_->show();
        }
        for (const auto& entry : scope_->templates) {
            const auto id = textOf(entry, "id");
            // The row itself opens the editor; its texts let the click through to it.
            auto* row = new QPushButton(content_);
            row->setObjectName(qt("edit." + id));
            row->setAccessibleName(qt(textOf(entry, "name")));
            auto* line = new QHBoxLayout(row);
            auto* words = new QVBoxLayout;
            auto* name = new QLabel(qt(textOf(entry, "name")), row);
            auto font = name->font();
            font.setBold(true);
            name->setFont(font);
            words->addWidget(name);
            if (const auto description = textOf(entry, "description"); !description.empty()) words->addWidget(caption(qt(description), row));
            // An entry without the key gets no such line; the value must be present and false.
            if (const auto* enabled = entry["enabled"]; enabled && enabled->boolValue() == false)
                words->addWidget(caption(text("BRANDING.DISABLE_TEMPLATE"), row));
            for (auto* label : row->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addLayout(words, 1);
            // The id is captured as a copy, because a reload replaces the scope the entry belongs
            // to.
            connect(row, &QPushButton::clicked, this, [this, id] { openEditor({id, false}); });
            if (scope_->canEdit) {
                // A button inside the row's button takes its own clicks, so pressing it asks about
                // deletion without also opening the editor.
                auto* erase = new QPushButton(text("BRANDING.DELETE_TEMPLATE"), row);
                erase->setObjectName(qt("delete." + id));
                connect(erase, &QPushButton::clicked, this, [this, id] { requestDelete(id); });
                line->addWidget(erase, 0, Qt::AlignTop);
            }
            // A push button takes its size from its own text and icon, not from a layout inside
            // it; without this minimum the row would be too low for its labels.
            row->setMinimumHeight(line->sizeHint().height());
            rows_->addWidget(row);
        }
    }
    // Keeps a short list at the top; the next rebuild takes the stretch out with the rows.
    rows_->addStretch();
    sync();
}

// Brings the controls in line with the state and changes none of it, so it can be called at any
// time after construction. Whoever changes loading_, working_ or errorText_ calls it, directly or
// through rebuild().
void NativeDocumentTemplatesView::sync()
{
    const bool busy = loading_ || working_ || model_.busy();
    // Disabling the container disables the rows and their delete buttons together.
    content_->setEnabled(!busy);
    progress_->setVisible(busy);
    error_->setMessage(qt(errorText_.value_or("")));
    retry_->setVisible(errorText_.has_value());
    // A failed delete's error stays up while the next one runs; a reload then would race it.
    retry_->setEnabled(!busy);
    import_->setVisible(scope_ && scope_->canEdit);
    // Importing needs the storage service, so without one the button is visible but disabled;
    // authoring stays available.
    import_->setEnabled(!busy && storage_ != nullptr);
    author_->setVisible(scope_ && scope_->canEdit);
    author_->setEnabled(!busy);
}

NativeDocumentTemplateEditor* NativeDocumentTemplatesView::editor() const { return editor_.data(); }

void NativeDocumentTemplatesView::openEditor(const Selection& selection)
{
    // One sheet at a time, and none while the list is being read or changed; such a request is
    // dropped, not kept for later.
    if (editor_ || loading_ || working_) return;
    // A selection made to create passes no id, which tells the editor to start a new template.
    editor_ = new NativeDocumentTemplateEditor(model_, l10n_, storage_, school_,
                                               selection.create ? std::nullopt : std::optional(selection.id), this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // Queued, so the reload does not run inside the sheet's own signal. When a save is followed by
    // closing, two reloads may be queued; the second does nothing if the first is still waiting
    // for its answer.
    connect(editor_, &NativeDocumentTemplateEditor::saved, this, [this] { QMetaObject::invokeMethod(this, &NativeDocumentTemplatesView::load, Qt::QueuedConnection); });
    // Whatever the sheet changed shows once it closes.
    connect(editor_, &QDialog::finished, this, [this] { QMetaObject::invokeMethod(this, &NativeDocumentTemplatesView::load, Qt::QueuedConnection); });
    editor_->open();
}

void NativeDocumentTemplatesView::requestDelete(const std::string& id)
{
    if (!scope_ || !scope_->canEdit || working_) return;
    std::string name;
    // Only a text id names a template: an entry without one is not what this delete removes.
    for (const auto& entry : scope_->templates)
        if (const auto* entryID = entry["id"]; entryID && entryID->stringValue() && *entryID->stringValue() == id) {
            name = textOf(entry, "name");
            break;
        }
    // Reached with an empty name when no entry matches, or when the matching one has no name or
    // one that is not text; the question then uses a general wording.
    if (name.empty()) name = l10n_.text("BRANDING.DELETE_TEMPLATE_FALLBACK_NAME");
    // Remembers which template the question is about. A later request overwrites it together with
    // the text shown, so the two stay in step.
    deleting_ = Selection{id, false};
    confirm_->setInformativeText(text("BRANDING.DELETE_TEMPLATE_CONFIRM_MESSAGE", {{"name", name}}));
    confirm_->open();
}

void NativeDocumentTemplatesView::confirmDelete()
{
    // Takes the selection and clears it in one step, so one answer can start at most one deletion.
    const auto selection = std::exchange(deleting_, std::nullopt);
    if (selection) deleteTemplate(selection->id);
}

// Deletes by saving the list without the template: with a, b and c loaded, deleting b sends a and
// c. scope_ itself is left alone, and the row goes when the reload shows the new list.
void NativeDocumentTemplatesView::deleteTemplate(const std::string& id)
{
    if (!scope_ || working_) return;
    // Entries without a text id stay: they can name no template to delete.
    const auto kept = removingTemplate(scope_->templates, id);
    // Set before the call: should the callback run within it, setting the flag afterwards would
    // leave the screen busy for good.
    working_ = true;
    sync();
    model_.saveDocumentTemplates(*scope_, kept, [guard = QPointer<NativeDocumentTemplatesView>(this)](AdminResult<void> saved) {
        if (!guard) return;
        guard->working_ = false;
        // A refusal keeps the list as loaded and says why, a refusal before anything was sent too.
        if (!saved) {
            guard->errorText_ = userMessage(saved.error());
            return guard->sync();
        }
        guard->load();
    });
}

void NativeDocumentTemplatesView::importTemplateFile(const std::filesystem::path& file)
{
    QFile source(QString::fromStdString(file.string()));
    // A file that cannot be opened or read says why in its own words.
    const auto fileFailure = [&] {
        // Reads the file's error at the moment it is called, so it serves both the failed open and
        // the failed read. Only the error line changes; the list stays.
        errorText_ = userMessage(AdminError{"Korvane.TemplateFile", source.error(), source.errorString().toStdString()});
        sync();
    };
    if (!source.open(QIODevice::ReadOnly)) return fileFailure();
    // One byte past the limit tells a file that is too large without reading all of it.
    const auto bytes = source.read(static_cast<qint64>(maximumTemplateFileBytes) + 1);
    // Checked before the size, because a read that broke off can return fewer bytes and would
    // otherwise pass for a complete, smaller file.
    if (source.error() != QFileDevice::NoError) return fileFailure();
    // A file of exactly the limit passes; a larger one yields limit + 1 bytes and is refused.
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) > maximumTemplateFileBytes) {
        errorText_ = localizedDescription(FileFailure::tooLarge);
        return sync();
    }
    uploadTemplate(DesktopCore::Bytes(bytes.begin(), bytes.end()), file.filename().string());
}

void NativeDocumentTemplatesView::uploadTemplate(DesktopCore::Bytes data, std::string fileName)
{
    // Checked here as well as by the disabled button, since the list's state can change while the
    // file dialog is open.
    if (!scope_ || working_) return;
    // The error line stays until the list is read again.
    working_ = true;
    sync();
    uploadDocumentTemplate(model_, storage_, *scope_, std::move(data), std::move(fileName),
                           [guard = QPointer<NativeDocumentTemplatesView>(this)](AdminResult<std::string> id) {
                               if (!guard) return;
                               guard->working_ = false;
                               if (!id) {
                                   guard->errorText_ = userMessage(id.error());
                                   return guard->sync();
                               }
                               // The editor opens on the new template once the list holds it.
                               guard->openAfterLoad_ = std::move(*id);
                               // The id is stored before this call because the load's callback
                               // takes it out and opens the editor.
                               guard->load();
                           });
}

void registerDocumentTemplates(AdminConsoleDestination& console)
{
    // Preview copies a previous run left behind go before any editor opens.
    NativeDocumentTemplateEditor::removeStalePreviews();
    console.registerScreen(AdminRoute::templates, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeDocumentTemplatesView(in.workspace.admin(), in.l10n, in.services.storage, std::nullopt, parent);
    });
    console.registerScreen(AdminRoute::schoolTemplates, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        auto& model = in.workspace.admin();
        // A school named by the console's inputs wins; otherwise the model's current school is
        // taken, once, when the screen is made.
        return new NativeDocumentTemplatesView(model, in.l10n, in.services.storage, in.school.value_or(model.schoolID()), parent);
    });
}

} // namespace Korvane::Admin
