// The transcription screen's recorder: recording, importing audio files and dropping them on the screen.

#include "Korvane/Transcription/TranscriptionContent.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/RecorderLevelMeter.h"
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

void TranscriptionContent::openRecordingContext()
{
    if (isRecording() || model_->isBusy() || isLocked()) return;
    setSheet(TranscriptionSheet::recordingContext());
}

void TranscriptionContent::chooseAudioFile()
{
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
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Another kind of file is refused before anything is asked.
    if (!isImportable(extension)) return work_->postKey("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE", true);
    setSheet(TranscriptionSheet::importContext(file));
}

void TranscriptionContent::startRecording(std::string context, std::string keywords)
{
    model_->startRecording(std::move(context), std::move(keywords));
}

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

bool TranscriptionContent::importFile(const fs::path& file, std::string context, std::string keywords)
{
    return model_->importAudioFile(file, std::move(context), std::move(keywords));
}

void TranscriptionContent::refreshRecorder()
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const bool recording = isRecording();
    const auto& recorder = model_->recorder();
    const bool paused = recording && recorder.isPaused();
    // The main button shows its symbol only, white on red while recording, orange while paused,
    // else the accent; its text is what assistive technology reads. A start completes within the
    // call that makes it, so there is no state of connecting to show.
    const QColor red(0xc0, 0x1c, 0x28);
    const QColor orange(0xe6, 0x61, 0x00);
    const QColor circle = recording && !paused ? red : paused ? orange : palette().color(QPalette::Highlight);
    record_->setIcon(tintedSymbolIcon(!recording ? "mic.fill" : paused ? "play.fill" : "pause.fill", Qt::white));
    const QString action = !recording ? tr("FEATURES.TRANSCRIPTIE.START_RECORDING")
                           : paused   ? tr("FEATURES.TRANSCRIPTIE.RESUME_RECORDING")
                                      : tr("FEATURES.TRANSCRIPTIE.PAUSE_RECORDING");
    record_->setAccessibleName(action);
    record_->setToolTip(action + QStringLiteral(" (Ctrl+Alt+R)"));
    record_->setEnabled(!model_->generatingMinutes() && !model_->improving() && !model_->exporting());
    record_->setStyleSheet(QStringLiteral("QPushButton#recordButton { border: none; border-radius: 22px; background: %1; }"
                                          " QPushButton#recordButton:disabled { background: rgba(%2, %3, %4, 110); }")
                               .arg(circle.name())
                               .arg(circle.red())
                               .arg(circle.green())
                               .arg(circle.blue()));
    // Behind the panel: red while recording, orange while paused, nothing when idle.
    QColor tint = paused ? orange : red;
    tint.setAlpha(!recording ? 0 : paused ? 18 : 15);
    if (tint != panelTint_->endValue().value<QColor>()) {
        // The ground changes over a short moment as the recording starts, pauses or ends.
        panelTint_->stop();
        QColor from = panelTint_->currentValue().value<QColor>();
        if (!from.isValid()) from = QColor(tint.red(), tint.green(), tint.blue(), 0);
        panelTint_->setStartValue(from);
        panelTint_->setEndValue(tint);
        panelTint_->start();
    }
    // Nothing is imported or re-prompted while a recording, minutes, an improvement or an export runs.
    import_->setEnabled(!model_->isBusy());
    prompts_->setEnabled(!model_->isBusy());
    stop_->setVisible(recording);
    storageIcon_->setVisible(recording);
    status_->setText(paused      ? tr("FEATURES.TRANSCRIPTIE.RECORDING_PAUSED")
                     : recording ? tr("FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS")
                                 : tr("FEATURES.TRANSCRIPTIE.READY_TO_RECORD"));
    status_->setStyleSheet(recording && !paused ? QStringLiteral("color: #c01c28; font-weight: bold;") : QStringLiteral("font-weight: bold;"));
    elapsed_->setVisible(recording);
    meter_->setVisible(recording);
    // Idle, the line under the title says how to start.
    if (!recording) storage_->setText(tr("FEATURES.TRANSCRIPTIE.CLICK_TO_START") + QStringLiteral(" · Ctrl+Alt+R"));
    if (recording) {
        elapsed_->setText(QString::fromStdString(TranscriptionModel::formatDuration(recorder.elapsed())));
        meter_->setLevel(paused ? 0 : recorder.level());
        const QString size = QLocale().formattedDataSize(qint64(model_->recordedBytes()), 1, QLocale::DataSizeTraditionalFormat);
        storage_->setText(tr("DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY") + QStringLiteral(" · ") +
                          QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.LOCAL_SIZE", {{"size", size.toStdString()}})));
    }
    const auto warningText = [](const QString& title, const QString& text) {
        return (title.isEmpty() ? QString() : QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>")) +
               text.toHtmlEscaped();
    };
    silence_->setText(warningText(tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING_TITLE"), tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING")));
    silence_->parentWidget()->setVisible(recorder.silenceWarning());
    const QString free = QLocale().formattedDataSize(recorder.freeBytes().value_or(0), 1, QLocale::DataSizeTraditionalFormat);
    lowDisk_->setText(warningText({}, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.LOW_DISK", {{"free", free.toStdString()}}))));
    lowDisk_->parentWidget()->setVisible(recording && recorder.diskState() == DiskState::low);
    microphone_->setText(warningText({}, tr("FEATURES.TRANSCRIPTIE.MICROPHONE_PERMISSION_REQUIRED")));
    microphoneRow_->setVisible(model_->microphoneDenied());
    // Without a settings program there is nothing to open.
    microphoneSettings_->setVisible(model_->microphoneDenied() && inputs_.openMicrophoneSettings);
}

void TranscriptionContent::setDropTargeted(bool targeted)
{
    dropTargeted_ = targeted;
    dropHighlight_->setGeometry(rect().adjusted(8, 8, -8, -8));
    dropHighlight_->setVisible(targeted);
    if (targeted) dropHighlight_->raise();
}

void TranscriptionContent::dragEnterEvent(QDragEnterEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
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
    setDropTargeted(false);
    if (!handleDrop(event->mimeData()->urls())) return event->ignore();
    event->acceptProposedAction();
}

bool TranscriptionContent::handleDrop(const QList<QUrl>& urls)
{
    // Refused while busy; of several files only the first is taken.
    if (model_->isBusy() || urls.isEmpty() || !urls.front().isLocalFile()) return false;
    offerImport(urls.front().toLocalFile().toStdString());
    return true;
}

} // namespace Korvane
