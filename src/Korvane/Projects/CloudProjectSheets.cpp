// The sheets the cloud projects view opens beside the project editor: the note editor and the file picker.

#include "Korvane/Projects/CloudProjectsView.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Projects/ProjectRowDelegate.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/TextMeasures.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include "CloudProjectsParts.h"

namespace Korvane {

// Builds two modal-style sheets that hand their result to a callback given by the caller. The note
// editor works on a copy of the note it was given: every edit runs refresh(), which rebuilds the
// note from the fields and decides whether it can be saved, and busy_ locks the form from the
// click on Save until the callback reports. The file picker keeps no file list of its own. It
// redraws from the file service whenever that signals a change, and checks a clicked file against
// the service again before passing on its id.
CloudProjectNoteEditor::CloudProjectNoteEditor(PersonalKnowledgeNote initial, Save save, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , initial_(std::move(initial))
    , save_(std::move(save))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudProjectNoteEditor"));
    resize(560, 600);
    setMinimumSize(520, 520);
    // An empty id marks a note that does not exist yet, so the same form serves for adding and
    // editing.
    setWindowTitle(local(initial_.id.empty() ? "PROJECTS.NOTES.ADD" : "PROJECTS.NOTES.EDIT"));
    auto* layout = new QVBoxLayout(this);
    // The whole form is locked while the note is saved.
    form_ = new QWidget(this);
    auto* fields = new QVBoxLayout(form_);
    fields->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_, 1);
    fields->addWidget(sectionHeader(windowTitle(), form_));
    error_ = errorLabel(form_);
    fields->addWidget(error_);
    auto* form = new QFormLayout;
    title_ = new QLineEdit(qt(initial_.title), form_);
    form->addRow(local("PROJECTS.NOTES.TITLE_FIELD"), title_);
    QStringList tags;
    for (const auto& tag : initial_.tags) tags << qt(tag);
    tags_ = new QLineEdit(tags.join(QStringLiteral(", ")), form_);
    form->addRow(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")), tags_);
    fields->addLayout(form);
    fields->addWidget(sectionHeader(local("PROJECTS.NOTES.CONTENT_FIELD"), form_));
    content_ = new QPlainTextEdit(qt(initial_.content), form_);
    content_->setAccessibleName(local("PROJECTS.NOTES.CONTENT_FIELD"));
    content_->setMinimumHeight(240);
    fields->addWidget(content_, 1);
    counter_ = secondary(QString(), form_);
    counter_->setWordWrap(false);
    counter_->setFont(captionFont(counter_->font()));
    counter_->setAlignment(Qt::AlignTrailing);
    fields->addWidget(counter_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Both buttons belong to the dialog and not to form_, so refresh() enables them separately
    // from the fields.
    cancel_ = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    // The cancel button closes without asking whenever it is enabled.
    connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    saveButton_ = new QPushButton(qt(l10n_.text("COMMON.SAVE")), this);
    saveButton_->setDefault(true);
    // While saving, the button's label is a progress indicator.
    saving_ = new QProgressBar(saveButton_);
    // A range of 0 to 0 makes Qt show a busy bar that has no percentage.
    saving_->setRange(0, 0);
    saving_->setTextVisible(false);
    saving_->hide();
    auto* savingRow = new QHBoxLayout(saveButton_);
    savingRow->setContentsMargins(10, 8, 10, 8);
    savingRow->addWidget(saving_);
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        // Tested here as well as in refresh(), so a second click cannot start a second save.
        if (busy_ || !noteToSave().isValid()) return;
        // Set before save_ is called, because the callback may answer at once and clear it again;
        // set afterwards, the form would stay locked.
        busy_ = true;
        error_->hide();
        refresh();
        // The callback can outlive the dialog, hence the QPointer instead of a bare this. No value
        // means the save succeeded and closes the editor; a text is shown above the fields, which
        // unlock with everything typed still in them.
        save_(noteToSave(), [guard = QPointer<CloudProjectNoteEditor>(this)](std::optional<std::string> error) {
            if (!guard) return;
            guard->busy_ = false;
            if (!error) return guard->accept();
            guard->error_->setText(qt(*error));
            guard->error_->show();
            guard->refresh();
        });
    });
    buttons->addWidget(cancel_);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);
    for (auto* field : {title_, tags_}) connect(field, &QLineEdit::textChanged, this, &CloudProjectNoteEditor::refresh);
    connect(content_, &QPlainTextEdit::textChanged, this, &CloudProjectNoteEditor::refresh);
    refresh();
}

PersonalKnowledgeNote CloudProjectNoteEditor::noteToSave() const
{
    // Starting from the original keeps its id and whatever else the form does not show; only
    // title, content and tags are replaced.
    auto note = initial_;
    note.title = title_->text().toStdString();
    note.content = content_->toPlainText().toStdString();
    note.tags = uniqueCommaSeparatedValues(tags_->text().toStdString());
    return note;
}

void CloudProjectNoteEditor::refresh()
{
    // Counts UTF-16 units, not visible characters: 19,999 plain letters and one emoji outside the
    // basic plane, which takes two units, show as 20001/20000.
    const auto units = DesktopCore::utf16Length(content_->toPlainText().toStdString());
    counter_->setText(QStringLiteral("%1/20000").arg(units));
    // Content exactly at the limit is still accepted as normal; the red starts one unit above it.
    // The empty style sheet gives the label its secondary colour back.
    counter_->setStyleSheet(units > PersonalKnowledgeNote::maxContentLength ? QStringLiteral("color: #c62828;") : QString());
    saveButton_->setEnabled(!busy_ && noteToSave().isValid());
    // The text is emptied while saving so that it does not show through the bar laid over the
    // button.
    saveButton_->setText(busy_ ? QString() : qt(l10n_.text("COMMON.SAVE")));
    saving_->setVisible(busy_);
    cancel_->setEnabled(!busy_);
    form_->setEnabled(!busy_);
}

// Qt sends both Escape and the window's close button through this override. With changes pending
// the call returns and the editor stays open; Cancel gets past it by calling the base version
// directly. Typing something and then undoing it makes the notes equal again, so Escape works once
// more.
void CloudProjectNoteEditor::reject()
{
    // Nothing typed is lost by a stray Escape, and a save under way is not left behind.
    if (busy_ || noteToSave() != initial_) return;
    QDialog::reject();
}

ProjectFilePicker::ProjectFilePicker(NativeFileService& files, std::vector<std::string> added,
                                     std::function<void(const std::string&)> choose, std::string category, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , files_(&files)
    , added_(std::move(added))
    , choose_(std::move(choose))
    , category_(std::move(category))
{
    setObjectName(QStringLiteral("projectFilePicker"));
    resize(560, 600);
    setMinimumSize(520, 520);
    setWindowTitle(local("PROJECTS.FILES.ADD"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sectionHeader(windowTitle(), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("projects.libraryFiles"));
    list_->setIconSize(QSize(20, 20));
    // A file still being processed shows its state under its name, in caption size and the secondary colour.
    list_->setItemDelegate(new ProjectRowDelegate(2, list_));
    list_->setResizeMode(QListView::Adjust);
    // The id is copied out of the row first, so a refresh that clears the list during the pick
    // cannot invalidate it.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString().toStdString()); });
    layout->addWidget(list_, 1);
    loading_ = new QProgressBar(this);
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setMaximumHeight(6);
    layout->addWidget(loading_);
    more_ = new QPushButton(qt(l10n.text("COMMON.LOAD_MORE")), this);
    more_->setObjectName(QStringLiteral("projects.libraryMore"));
    connect(more_, &QPushButton::clicked, this, [this] {
        if (files_) files_->loadLibrary(category_, true);
    });
    layout->addWidget(more_, 0, Qt::AlignLeading);
    empty_ = secondary(qt(l10n.text("COMMON.NO_RESULTS")), this);
    layout->addWidget(empty_);
    error_ = errorLabel(this);
    layout->addWidget(error_);
    retry_ = new QPushButton(qt(l10n.text("DOCUMENT_PREVIEW.RETRY")), this);
    connect(retry_, &QPushButton::clicked, this, [this] {
        // Reads from the first page again, even if the request that failed was for more.
        if (files_) files_->loadLibrary(category_, false);
    });
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qt(l10n.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Connected before the first refresh(), which shows what the service already holds;
    // showEvent() then requests a new load.
    connect(&files, &NativeFileService::changed, this, &ProjectFilePicker::refresh);
    refresh();
}

void ProjectFilePicker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every appearance starts again from the first page.
    if (files_) files_->loadLibrary(category_, false);
}

// Looks the file up in the current library, since it may have changed after the row was drawn. A
// file that is gone, not "afgerond" or already added is ignored and the picker stays open. Nothing
// found in the library is used after choose_, which may itself cause a reload.
void ProjectFilePicker::pick(const std::string& fileId)
{
    if (!files_) return;
    const auto& library = files_->library();
    const auto found = std::ranges::find(library, fileId, &NativeLibraryFile::id);
    if (found == library.end() || found->status != "afgerond" || std::ranges::find(added_, fileId) != added_.end()) return;
    if (choose_) choose_(fileId);
    accept();
}

void ProjectFilePicker::refresh()
{
    // Rows are rebuilt from scratch each time, so the selection does not survive a change.
    list_->clear();
    if (!files_) return;
    for (const auto& file : files_->library()) {
        const bool added = std::ranges::find(added_, file.id) != added_.end();
        const bool ready = file.status == "afgerond";
        // Passing list_ adds the row to it. An unfinished file gets its status after a line break,
        // which the delegate draws as a second line; a finished one has its name alone.
        auto* item = new QListWidgetItem(symbolIcon(added ? "checkmark.circle.fill" : "doc"),
                                         qt(file.name) + (ready ? QString() : QStringLiteral("\n") + qt(file.status)), list_);
        item->setData(Qt::UserRole, qt(file.id));
        // Without flags the row is greyed out and cannot be selected.
        if (added || !ready) item->setFlags(Qt::NoItemFlags);
    }
    const bool loading = files_->loadingLibrary();
    const auto& error = files_->error();
    loading_->setVisible(loading);
    // Hidden during a load, so the next page is not requested twice.
    more_->setVisible(!loading && files_->hasMore());
    // Shown only once the answer is final: an empty library with more pages to come offers the
    // button above instead, and a failure shows its error.
    empty_->setVisible(!loading && !files_->hasMore() && files_->library().empty() && !error);
    error_->setVisible(error.has_value());
    error_->setText(qt(error.value_or("")));
    retry_->setVisible(error.has_value());
}

} // namespace Korvane
