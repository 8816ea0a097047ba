// The transcription screen's recorder: recording, importing audio files and dropping them on the screen.

#include "Korvane/Transcription/TranscriptionContent.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/RecorderLevelMeter.h"
#include "Korvane/Transcription/RecorderPanel.h"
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
#include <QClipboard>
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
#include <QVariantAnimation>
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

// Passes the recorder controls on to the model and brings audio files in by two roads, the file
// dialog and a drop, which meet in offerImport. That method checks the kind of file and opens a
// sheet for its context; importFile then takes the file, context and keywords to the model. The
// busy and lock checks here only refuse early, as the model repeats them when work really starts.
// The drag handlers share one highlight, which a leave or a drop has to clear.
void TranscriptionContent::openRecordingContext()
{
    recorderPanel_->openRecordingContext();
}

void TranscriptionContent::chooseAudioFile()
{
    // Checked before the dialog opens, so nobody picks a file in vain; offerImport asks about busy
    // again, since work may begin while the dialog is open.
    if (model_->isBusy() || isLocked()) return;
    const auto file = QFileDialog::getOpenFileName(this, QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE")),
                                                   // The patterns alone: no untranslated name before them.
                                                   {}, TranscriptionModel::importableTypes().join(u' '));
    if (!file.isEmpty()) offerImport(file.toStdString());
}

void TranscriptionContent::offerImport(const fs::path& file)
{
    // The drop belongs to the whole screen, locked or not; the model's import checks access itself.
    if (model_->isBusy()) return;
    // The extension comes with its dot: "lesson.final.mp3" gives ".mp3", then "mp3", while a name
    // without one stays empty.
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Another kind of file is refused before anything is asked.
    if (!isImportable(extension)) return work_->postKey("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE", true);
    setSheet(TranscriptionSheet::importContext(file));
}

// An empty context falls back to the last one used. The start may still be waiting for its
// transcript document when this returns, so the outcome shows in the model's notices.
void TranscriptionContent::startRecording(std::string context, std::string keywords)
{
    model_->startRecording(std::move(context), std::move(keywords));
}

// Without a running recording this does nothing. Otherwise it returns once the last samples are
// written; the manifest and the transcription follow from the documents' queue.
void TranscriptionContent::stopRecording() { model_->stopRecording(); }

// The list says paused or recording again at once.
void TranscriptionContent::pauseRecording()
{
    model_->recorder().pause();
    reload();
}

void TranscriptionContent::resumeRecording()
{
    model_->recorder().resume();
    reload();
}

// False means refused at once, for example when empty or over 1 GiB. True only means a worker has
// begun copying; a later failure arrives as a notice.
bool TranscriptionContent::importFile(const fs::path& file, std::string context, std::string keywords)
{
    return model_->importAudioFile(file, std::move(context), std::move(keywords));
}

void TranscriptionContent::refreshRecorder()
{
    // Nothing is imported or re-prompted while a recording, minutes, an improvement or an export runs.
    import_->setEnabled(!model_->isBusy());
    prompts_->setEnabled(!model_->isBusy());
}

void TranscriptionContent::setDropTargeted(bool targeted)
{
    dropTargeted_ = targeted;
    // Measured anew at each call, so it fits the present size: a screen of 800 by 600 gives 784 by
    // 584.
    dropHighlight_->setGeometry(rect().adjusted(8, 8, -8, -8));
    dropHighlight_->setVisible(targeted);
    if (targeted) dropHighlight_->raise();
}

void TranscriptionContent::dragEnterEvent(QDragEnterEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    // Without this acceptance Qt would send neither the leave nor the drop.
    event->acceptProposedAction();
    setDropTargeted(true);
}

void TranscriptionContent::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void TranscriptionContent::dropEvent(QDropEvent* event)
{
    // A drop brings no leave event, so the highlight is cleared here, even for a drop that is
    // refused.
    setDropTargeted(false);
    if (!handleDrop(event->mimeData()->urls())) return event->ignore();
    event->acceptProposedAction();
}

bool TranscriptionContent::handleDrop(const QList<QUrl>& urls)
{
    // Refused while busy; of several files only the first is taken.
    if (model_->isBusy() || urls.isEmpty() || !urls.front().isLocalFile()) return false;
    offerImport(urls.front().toLocalFile().toStdString());
    // True says the drop was taken up, even if offerImport then turned its kind down with a
    // notice.
    return true;
}

} // namespace Korvane
