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

void TranscriptionContent::present(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setLayoutDirection(layoutDirection());
    sheet->open();
    Q_EMIT sheetOpened(sheet);
}

void TranscriptionContent::openImprove()
{
    if (!selectedRecord() || !improve_->isEnabled()) return;
    const Tab shown = tab();
    const QPointer<TranscriptionContent> guard(this);
    present(new ImproveSheet(shown == Tab::minutes, l10n_, [guard, shown](std::string instruction) {
        if (guard) guard->model_->improveText(shown, instruction, guard->chosenModel());
    }, this));
}

void TranscriptionContent::openPrompts()
{
    auto prompts = TranscriptionPrompt::builtIn([this](std::string_view key) { return l10n_.text(key); });
    prompts.insert(prompts.end(), model_->customPrompts().begin(), model_->customPrompts().end());
    const QPointer<TranscriptionContent> guard(this);
    present(new PromptsSheet(std::move(prompts), model_->selectedPromptId(), l10n_,
                             [guard](std::vector<TranscriptionPrompt> own, std::string selected) {
                                 if (guard) guard->work_->savePrompts(own, selected, true);
                             },
                             this));
}

void TranscriptionContent::openRename()
{
    if (const auto record = selectedRecord()) renameRecord(*record);
}

void TranscriptionContent::renameRecord(const TranscriptRecord& record)
{
    const QPointer<TranscriptionContent> guard(this);
    present(new RenameSheet(QString::fromStdString(record.title), l10n_, [guard, id = record.id](std::string title) {
        if (guard) guard->work_->renameTranscript(id, title);
    }, this));
}

void TranscriptionContent::openExport(const std::string& format)
{
    if (!selectedRecord() || !export_->isEnabled()) return;
    exportSheet(tab() == Tab::minutes, format);
}

QMenu* TranscriptionContent::rowMenu(const std::string& id, QWidget* parent) { return listColumn_->rowMenu(id, parent); }

void TranscriptionContent::exportSheet(bool minutes, const std::string& format)
{
    const QPointer<TranscriptionContent> guard(this);
    present(new ExportSheet(format, l10n_, [guard, minutes, format](bool headers) {
        if (guard) guard->work_->exportTranscript(guard->model_->selectedTranscript(), minutes, format, headers);
    }, this));
}

void TranscriptionContent::saveExport(const QString& file, const QString& title)
{
    const QString name = exportFileName(title, file);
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

void TranscriptionContent::preview(const QString& file)
{
    // The application's own preview stands in for the system's quick look at a file.
    auto* dialog = new FilePreviewDialog(file, this);
    dialog->setObjectName(QStringLiteral("exportPreview"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TranscriptionContent::openCloudFiles()
{
    const QPointer<TranscriptionContent> guard(this);
    auto* picker = new CloudAudioPicker(l10n_, [guard](CloudAudioFile file) {
        if (guard) guard->work_->transcribeCloudFile(file);
    }, this);
    const QPointer<CloudAudioPicker> shown(picker);
    work_->loadCloudAudioFiles([shown](std::vector<CloudAudioFile> files) {
        if (shown) shown->setFiles(std::move(files));
    });
    present(picker);
}

void TranscriptionContent::copyShown()
{
    // The copy button is disabled for a blank text; its shortcut obeys the same rule.
    const QString text = currentText();
    if (text.trimmed().isEmpty()) return;
    model_->copyToClipboard(text);
}

void TranscriptionContent::clearTranscript() { model_->clearTranscriptText(); }

void TranscriptionContent::deleteLocalRecording(const std::string& id)
{
    // The question is asked whatever the recording's state; the model refuses one that is busy or
    // being recorded.
    const auto found = std::find_if(model_->local().begin(), model_->local().end(), [&](const auto& local) { return local.id == id; });
    if (found == model_->local().end()) return;
    QMessageBox question(QMessageBox::Warning, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_TITLE")),
                         QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_MESSAGE",
                                                           {{"details", TranscriptionModel::localDetails(*found, l10n_)}})),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("deleteLocalQuestion"));
    auto* remove = question.addButton(QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE")), QMessageBox::DestructiveRole);
    question.addButton(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.CANCEL")), QMessageBox::RejectRole);
    if (!(confirmDelete_ ? confirmDelete_() : (question.exec(), question.clickedButton() == remove))) return;
    // An upload still reads the folder; it stays until the work is over.
    if (model_->isWorking(id)) return;
    model_->deleteLocalRecording(id);
}

void TranscriptionContent::deleteTranscript()
{
    if (const auto record = selectedRecord()) deleteRecord(*record);
}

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
        work_->deleteTranscript(record.id, model_->activeRecordingID());
}

} // namespace Korvane
