// The transcription screen's sheets and row actions: improving, prompts, renaming, exports, copying and deleting.

#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/TranscriptListColumn.h"
#include "Korvane/Transcription/TranscriptMinutes.h"
#include "Korvane/Transcription/TranscriptionContent.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"
#include "Korvane/Transcription/TranscriptSheets.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include "CloudBackend/Firestore.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SerialQueue.h"
#include "ToolsFiles/MediaFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGridLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QShowEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {

namespace fs = std::filesystem;

using DesktopCore::AnyValue;

// Builds the screen's sheets and runs the actions that first need an answer or a place to save. A
// request enters through setSheet, which stores the value, lets sheetContent build the matching
// dialog and passes it to present; the dialog's callback then calls the model, its work object or
// this widget. sheet_ holds the value asked for and shownSheet_ the window showing it, and closing
// that window clears both. Delete questions and the export preview are dialogs of their own and
// leave these two members alone.
void TranscriptionContent::present(QDialog* sheet)
{
    // The dialog frees itself once closed, so shownSheet_ is a QPointer that turns null by itself
    // and does not dangle.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setLayoutDirection(layoutDirection());
    // open() makes the sheet window-modal and returns at once; the outcome arrives later through
    // finished and the sheet's callback.
    sheet->open();
    Q_EMIT sheetOpened(sheet);
}

void TranscriptionContent::setSheet(std::optional<TranscriptionSheet> sheet)
{
    // Asking again for the sheet already up keeps its window, with whatever has been typed in it.
    // The identifier alone decides this, and a window that is already gone is built anew.
    if (sheet && sheet_ && sheet->id() == sheet_->id() && shownSheet_) return;
    // The order matters: reject() below emits finished at once, and by then shownSheet_ has been
    // emptied, so the old window's handler returns early and does not wipe the value stored here.
    sheet_ = std::move(sheet);
    // Closing the one it replaces runs none of its actions.
    if (const QPointer<QDialog> replaced = std::exchange(shownSheet_, nullptr)) replaced->reject();
    if (!sheet_) return;
    shownSheet_ = sheetContent(*sheet_);
    // The handler remembers which window it belongs to, so only the window currently shown can
    // clear the state. With this as the context object, the connection ends when the screen is
    // destroyed.
    connect(shownSheet_, &QDialog::finished, this, [this, shown = shownSheet_] {
        if (shownSheet_ != shown) return;
        shownSheet_ = nullptr;
        sheet_.reset();
    });
    // Shown last, so finished is already connected and listeners of sheetOpened find both members
    // set.
    present(shownSheet_);
}

void TranscriptionContent::openPrompts() { setSheet(TranscriptionSheet::prompts()); }

// std::visit picks the overload for the kind of sheet, so a new kind without one does not compile.
// The dialogs get this widget as parent, and what they show is read from the model now; later
// model changes do not reach an open sheet.
QDialog* TranscriptionContent::sheetContent(const TranscriptionSheet& sheet)
{
    const QPointer<TranscriptionContent> guard(this);
    const QString lastKeywords = QString::fromStdString(model_->lastKeywords());
    // Build lives only for the visit below, so it may hold references to locals. The callbacks
    // given to the dialogs run later and copy what they need, because the sheet value they were
    // built from is cleared when the window finishes.
    struct Build {
        TranscriptionContent& content;
        const QPointer<TranscriptionContent>& guard;
        const QString& lastKeywords;
        QDialog* operator()(const TranscriptionSheet::ImportContext& sheet) const
        {
            // The file name marks this as an import, where the recording sheet passes
            // std::nullopt. Only the last path component is shown: "/music/talk.m4a" gives
            // "talk.m4a", while the callback keeps the full path.
            return new RecordingContextSheet(content.model_->lastContext(), lastKeywords,
                                             QString::fromStdString(sheet.file.filename().string()), content.l10n_,
                                             [guard = guard, file = sheet.file](std::string context, std::string keywords) {
                                                 if (guard) guard->importFile(file, std::move(context), std::move(keywords));
                                             },
                                             &content);
        }
        QDialog* operator()(const TranscriptionSheet::RecordingContext&) const
        {
            return new RecordingContextSheet(content.model_->lastContext(), lastKeywords, std::nullopt, content.l10n_,
                                             [guard = guard](std::string context, std::string keywords) {
                                                 if (guard) guard->startRecording(std::move(context), std::move(keywords));
                                             },
                                             &content);
        }
        QDialog* operator()(const TranscriptionSheet::Improve& sheet) const
        {
            // The tab is fixed when the sheet opens, so the instruction applies to the text it was
            // opened for even if another tab is showing by then. The language model is asked for
            // only on confirming.
            const Tab shown = sheet.minutes ? Tab::minutes : Tab::transcript;
            return new ImproveSheet(sheet.minutes, content.l10n_, [guard = guard, shown](std::string instruction) {
                if (guard) guard->model_->improveText(shown, instruction, guard->detailColumn_->chosenModel());
            }, &content);
        }
        QDialog* operator()(const TranscriptionSheet::Prompts&) const
        {
            // Built-in prompts come first, the person's own after them. begin and end come from
            // two separate calls, so customPrompts() has to return the same container both times.
            auto prompts = TranscriptionPrompt::builtIn([this](std::string_view key) { return content.l10n_.text(key); });
            prompts.insert(prompts.end(), content.model_->customPrompts().begin(), content.model_->customPrompts().end());
            return new PromptsSheet(
                std::move(prompts), content.model_->selectedPromptId(), content.l10n_,
                [guard = guard](std::vector<TranscriptionPrompt> own, std::string selected) {
                    if (guard) guard->model_->savePrompts(own, selected, true);
                },
                &content);
        }
        QDialog* operator()(const TranscriptionSheet::Rename& sheet) const
        {
            return new RenameSheet(QString::fromStdString(sheet.record.title), content.l10n_,
                                   [guard = guard, id = sheet.record.id](std::string title) {
                                       if (guard) guard->work_->renameTranscript(id, title);
                                   },
                                   &content);
        }
        QDialog* operator()(const TranscriptionSheet::Export& sheet) const
        {
            // Format and minutes are fixed when the sheet opens, but the transcript is whichever
            // one is selected at the moment of confirming.
            return new ExportSheet(sheet.format, content.l10n_,
                                   [guard = guard, minutes = sheet.minutes, format = sheet.format](bool headers) {
                                       if (guard)
                                           guard->work_->exportTranscript(guard->model_->selectedTranscript(), minutes, format,
                                                                          headers);
                                   },
                                   &content);
        }
        QDialog* operator()(const TranscriptionSheet::CloudFiles&) const
        {
            auto* picker = new CloudAudioPicker(
                content.l10n_,
                [guard = guard](CloudAudioFile file) {
                    if (guard) guard->model_->loadTranscriptFromCloudFile(file);
                },
                &content);
            // The picker needs its own guard besides the screen's: it can be closed while the
            // screen lives on, and a list arriving after that is dropped.
            const QPointer<CloudAudioPicker> shown(picker);
            content.model_->loadCloudAudioFiles([shown](std::vector<CloudAudioFile> files) {
                if (shown) shown->setFiles(std::move(files));
            });
            return picker;
        }
    };
    return std::visit(Build{*this, guard, lastKeywords}, sheet.value);
}

QMenu* TranscriptionContent::rowMenu(const std::string& id, QWidget* parent) { return listColumn_->rowMenu(id, parent); }

// Cancelling previews the exported document, a successful save previews the saved copy, and a
// failed copy posts an error with no preview.
void TranscriptionContent::saveExport(const QString& file, const QString& title)
{
    const QString name = exportFileName(title, file);
    // Both ways of choosing answer with an empty string when nothing is to be saved, so one check
    // below covers them.
    const QString destination =
        inputs_.chooseDestination
            ? inputs_.chooseDestination(name)
            : QFileDialog::getSaveFileName(this, QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.EXPORT")),
                                           saveDialogFolder() + u'/' + name);
    // Not saved: the exported document is shown as it is.
    if (destination.isEmpty()) return preview(file);
    // A regular file there is replaced atomically; a folder is never removed.
    if (!saveFileCopy(file, destination)) return work_->postKey("FEATURES.TRANSCRIPTIE.EXPORT_ERROR", true);
    preview(destination);
}

// Opened directly and not through setSheet, so a preview neither replaces the current sheet nor
// emits sheetOpened.
void TranscriptionContent::preview(const QString& file)
{
    // The application's own preview stands in for the system's quick look at a file.
    auto* dialog = new FilePreviewDialog(file, this);
    dialog->setObjectName(QStringLiteral("exportPreview"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TranscriptionContent::openCloudFiles() { setSheet(TranscriptionSheet::cloudFiles()); }

void TranscriptionContent::deleteLocalRecording(const std::string& id)
{
    // The question is asked whatever the recording's state; the model refuses one that is busy or
    // being recorded.
    const auto found = std::find_if(model_->local().begin(), model_->local().end(), [&](const auto& local) { return local.id == id; });
    // An id that is no longer listed ends here, without a question.
    if (found == model_->local().end()) return;
    QMessageBox question(QMessageBox::Warning, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_TITLE")),
                         QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_MESSAGE",
                                                           {{"details", TranscriptionModel::localDetails(*found, l10n_)}})),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("deleteLocalQuestion"));
    // The button is kept to compare with the one clicked. Escape or closing the window counts as
    // the cancel button, so it deletes nothing.
    auto* remove = question.addButton(QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE")), QMessageBox::DestructiveRole);
    question.addButton(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.CANCEL")), QMessageBox::RejectRole);
    // A set confirmDelete_ answers without the box being shown. Otherwise exec() runs first, its
    // result is ignored, and the clicked button decides.
    if (!(confirmDelete_ ? confirmDelete_() : (question.exec(), question.clickedButton() == remove))) return;
    // Deletes by id and not through found, since the list may have changed while the question was
    // open.
    model_->deleteLocalRecording(id);
}

// Works like the question for local recordings, but needs no lookup because the caller already
// holds the record. The same confirmDelete_ answers both questions.
void TranscriptionContent::deleteRecord(const TranscriptRecord& record)
{
    // The question is asked whatever runs; the model leaves the transcript being recorded in place.
    QMessageBox question(QMessageBox::Warning, QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE_CONFIRM_TITLE")),
                         QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE_CONFIRM_MESSAGE")),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("deleteQuestion"));
    auto* remove = question.addButton(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE")), QMessageBox::DestructiveRole);
    question.addButton(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.CANCEL")), QMessageBox::RejectRole);
    if (confirmDelete_ ? confirmDelete_() : (question.exec(), question.clickedButton() == remove))
        model_->deleteTranscript(record.id);
}

} // namespace Korvane
