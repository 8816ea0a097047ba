// The transcription screen's detail pane: its tabs, the shown transcript or minutes, editing and generating minutes.

#include "Korvane/Transcription/TranscriptionContent.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"
#include "Korvane/Transcription/MinutesPane.h"
#include "Korvane/Transcription/TranscriptMarkdownEditor.h"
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
#include <QPainter>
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

// Keeps the detail pane in step with the model. refreshDetail reads the selected transcript, the
// tab, the running work and editing_, and sets the widgets from them; setTab and startEditing
// change that state first and then call it. editing_ holds the tab being edited, and while it is
// set a tab change is ignored, so the editor stays with the text it was opened on.
void TranscriptionContent::setTab(Tab tab)
{
    if (editing_) return;
    model_->setTab(tab);
    refreshDetail();
}

// Gives the stored text of the tab in view, or an empty string when no cloud transcript is
// selected. Minutes still being generated are not included; refreshDetail takes those from
// streamedMinutes().
QString TranscriptionContent::currentText() const
{
    const auto record = selectedRecord();
    if (!record) return {};
    return QString::fromStdString(tab() == Tab::minutes ? record->minutes : record->text);
}

// Sets everything anew from the current state, so it can be called after any change. The header,
// tabs and player also handle having no selection; the actions and the page choice after the early
// return need a record.
void TranscriptionContent::refreshDetail()
{
    const auto record = selectedRecord();
    const bool busy = model_->isBusy();
    heading_->setText(record ? QString::fromStdString(record->displayTitle(l10n_.text("FEATURES.TRANSCRIPTIE.HISTORY_DEFAULT_TITLE")))
                             : QString());
    heading_->setVisible(record.has_value());
    date_->setVisible(record && record->date);
    // Hides the container and not just the label, so whatever shares it disappears too. A duration
    // of zero counts as unknown.
    duration_->parentWidget()->setVisible(record && record->duration > 0);
    chip_->setVisible(record.has_value());
    // Hidden first and shown again only when this record has a progress entry, so no bar is left
    // over from a finished upload or another transcript.
    progressRow_->setVisible(false);
    headerDivider_->setVisible(record.has_value());
    tabDivider_->setVisible(record.has_value());
    if (record) {
        if (record->date) {
            // The weekday, day, month and year in words in the locale's own order, then the time as the
            // locale writes it (with its AM/PM where used).
            const QDateTime made = QDateTime::fromMSecsSinceEpoch(qint64(record->date->millisecondsSince1970()));
            date_->setText(QLocale().toString(made.date(), QLocale::LongFormat) + u' ' +
                           QLocale().toString(made.time(), QLocale::ShortFormat));
        }
        duration_->setText(QString::fromStdString(TranscriptionModel::formatDuration(record->duration)));
        // Work in flight, then a failure kept here, then the document's own status.
        const auto& progress = model_->progress();
        const auto failed = model_->failedLocalRecording(record->id);
        QString chip;
        QColor colour = palette().color(QPalette::Highlight);
        // The first match wins: a record that is being processed shows that state even if a failed
        // local recording is kept for it.
        if (model_->isProcessing(record->id)) {
            chip = QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING"));
            colour = palette().color(QPalette::PlaceholderText);
        } else if (failed) {
            chip = QString::fromStdString(l10n_.text(TranscriptionModel::localStatusKey(*failed)));
            colour = QColor(0xc0, 0x1c, 0x28);
        } else {
            // The key is built from the stored status: "exported" becomes
            // "FEATURES.TRANSCRIPTIE.STATUS_EXPORTED". Statuses not named below keep the highlight
            // colour.
            chip = QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.STATUS_" + QString::fromStdString(record->status).toUpper().toStdString()));
            if (record->status == "recording") colour = QColor(0xc0, 0x1c, 0x28);
            else if (record->status == "exported") colour = QColor(0x91, 0x41, 0xac);
        }
        chip_->setText(chip);
        // The background is the text colour at 38 of 255, about 15 percent: #c01c28 gives
        // rgba(192, 28, 40, 38).
        chip_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 38); border-radius: 8px; padding: 1px 6px; }")
                                 .arg(colour.name())
                                 .arg(colour.red())
                                 .arg(colour.green())
                                 .arg(colour.blue()));
        if (const auto found = progress.find(record->id); found != progress.end()) {
            progress_->setText(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING") + " " +
                                                      TranscriptionModel::progressText(found->second, l10n_)));
            // The share done, where one is known and the platform is not yet at work on it.
            const auto& value = found->second.value;
            // A missing or non-finite share hides the bar but keeps the progress text. The finite
            // check also keeps NaN away from the clamp and rounding below.
            const bool measured = found->second.phase != TranscriptionUpload::Phase::processing && value && std::isfinite(*value);
            progressBar_->setVisible(measured);
            // The share becomes whole percent: 0.426 gives 43, and 1.2 is clamped to 100.
            if (measured) progressBar_->setValue(int(std::lround(std::clamp(*value, 0.0, 1.0) * 100)));
            progressRow_->show();
        }
    }
    rename_->setVisible(record.has_value());
    rename_->setEnabled(!busy);
    inviteRecord_->setEnabled(!busy);
    invitePick_->setEnabled(!busy);
    tabBar_->setVisible(record.has_value());
    transcriptTab_->setChecked(tab() == Tab::transcript);
    minutesTab_->setChecked(tab() == Tab::minutes);
    transcriptTab_->setEnabled(!editing_);
    minutesTab_->setEnabled(!editing_);
    actions_->setVisible(!editing_);
    // Only storage-host addresses are played, since a stored address could point the player at any
    // host; a transcript with none of those has no bar. Leaving the transcript stops it.
    if (record && !player_->playableParts(*record).empty()) {
        playerBar_->setRecord(*record);
        playerBar_->show();
    } else {
        player_->stop();
        playerBar_->hide();
    }
    // The code below dereferences record, so having no selection ends here on the plain detail
    // page.
    if (!record) {
        content_->setCurrentWidget(detail_);
        return;
    }
    // Text of nothing but whitespace counts as empty.
    const bool blank = currentText().trimmed().isEmpty();
    const bool active = model_->activeRecordingID() == record->id;
    // An empty transcript may be edited, empty minutes may not. startEditing checks this enabled
    // state, so the rule is kept here alone.
    edit_->setEnabled(!busy && !(tab() == Tab::minutes && blank) && !model_->progress().contains(record->id));
    improve_->setEnabled(!busy && !blank);
    // Copying only reads the text, so it stays available while other work runs.
    copy_->setEnabled(!blank);
    export_->setEnabled(!busy && !blank);
    // While it runs, an action's symbol gives way to a small turning spinner.
    const bool spinning = model_->exporting() || model_->improving();
    // Started only when idle, because starting a running timer again would begin its interval
    // afresh and frequent refreshes could hold the arc still.
    if (spinner_ && spinning && !spinner_->isActive()) spinner_->start();
    if (spinner_ && !spinning) spinner_->stop();
    export_->setIcon(model_->exporting() ? spinnerIcon() : symbolIcon("square.and.arrow.up"));
    improve_->setIcon(model_->improving() ? spinnerIcon() : symbolIcon("wand.and.stars"));
    generate_->setVisible(tab() == Tab::minutes);
    // Minutes are made from the transcript, so its text is tested here; blank refers to the
    // minutes while this tab is open.
    generate_->setEnabled(!busy && !isBlank(record->text));
    more_->setVisible(tab() == Tab::transcript);
    // Actions are found by object name, so a renamed action would silently keep its last enabled
    // state. The transcript being recorded cannot be deleted.
    for (auto* action : more_->menu()->actions()) {
        if (action->objectName() == QLatin1String("clearAction")) action->setEnabled(!blank && !busy);
        if (action->objectName() == QLatin1String("deleteAction")) action->setEnabled(!busy && !active);
    }
    editor_->setLocked(busy);
    // An open editor takes precedence over both tabs' pages, even while busy, when it is locked
    // but stays in view.
    if (editing_) {
        content_->setCurrentWidget(editor_);
    } else if (tab() == Tab::minutes) {
        // Stored minutes are shown, or the minutes streaming in while they are generated.
        minutes_->show(QString::fromStdString(model_->generatingMinutes() ? model_->streamedMinutes() : record->minutes),
                       model_->generatingMinutes(), !busy && !isBlank(record->text));
        content_->setCurrentWidget(minutes_);
    } else {
        content_->setCurrentWidget(detail_);
    }
}

// Draws one frame for spinStep_. drawArc counts in sixteenths of a degree, so a step is 30 * 16 =
// 480 units and the arc spans 4320. The minus sign turns it clockwise: step 3 starts at -90
// degrees, and step 12 looks like step 0.
QIcon TranscriptionContent::spinnerIcon() const
{
    // On a display with ratio 2 the pixmap has 32 by 32 pixels but is still painted in 16 by 16
    // coordinates, which keeps the arc sharp.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(QSize(16, 16) * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 2, Qt::SolidLine, Qt::RoundCap));
    // A three-quarter arc, a twelfth of a turn further at every step.
    painter.drawArc(QRectF(2, 2, 12, 12), -spinStep_ * 30 * 16, 270 * 16);
    return QIcon(picture);
}

void TranscriptionContent::startEditing()
{
    const auto record = selectedRecord();
    if (!record || editing_ || !edit_->isEnabled()) return;
    editor_->setText(currentText());
    editor_->setLabel(QString::fromStdString(
        l10n_.text(tab() == Tab::minutes ? "FEATURES.TRANSCRIPTIE.MEETING_MINUTES" : "FEATURES.TRANSCRIPTIE.TRANSCRIPTION")));
    // Set before the refresh, which reads it to show the editor, disable the tabs and hide the
    // actions.
    editing_ = tab();
    refreshDetail();
    // Focus comes last, once the refresh has made the editor the current page.
    editor_->editor()->setFocus();
}

// Asked anew at each call, so a changed choice applies to the next request. The result is none
// without a provider or when the provider has no model.
std::optional<std::string> TranscriptionContent::chosenModel() const
{
    if (inputs_.modelIdentifier) return inputs_.modelIdentifier();
    return std::nullopt;
}

// Only hands the request on; the model holds the growing minutes, which refreshDetail shows while
// generatingMinutes() is true.
void TranscriptionContent::generateMinutes()
{
    model_->generateMinutes(chosenModel());
}

} // namespace Korvane
