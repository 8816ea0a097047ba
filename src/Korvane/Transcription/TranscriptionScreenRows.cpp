// The transcription screen's list: its rows from cloud and local recordings, their state and the selection.

#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Transcription/TranscriptionScreen.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptListColumn.h"
#include "Korvane/Transcription/TranscriptListRows.h"
#include "Korvane/Transcription/TranscriptPane.h"
#include "Korvane/Transcription/TranscriptPlacard.h"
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

// Turns the model's local recordings and transcripts into rows_, builds the list from them and
// points the detail pane at the model's selection. reload() rebuilds everything with the list's
// signals blocked, restores the selection and then calls showRow() itself; showRow() writes the
// chosen row back to the model and picks the detail page. Items made from a row carry its index in
// rows_ under rowRole and section captions carry none, so list positions and row indices differ,
// and rowAt() and itemOfRow() translate between them. Ids starting with "local:" belong to
// recordings on this computer. model_ has to be set before these methods run.
void TranscriptionScreen::reload()
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    rows_.clear();
    // Local recordings go in first, and the code below relies on it: the heading looks only at the
    // first row, and the history section starts at the first row that is not local.
    for (const auto& local : model_->visibleLocal()) {
        // Its file's name or title, its date, length and size, and where it stands (a recording
        // nothing uploads waits for the person to send it).
        rows_.push_back({local.listID(), local.importedName.value_or(local.title) + "\n" + TranscriptionModel::localDetails(local, l10n_), {},
                         model_->isWorking(local.id) && !local.lastError ? stateText(local)
                                                                         : l10n_.text(TranscriptionModel::localStatusKey(local)),
                         std::nullopt});
    }
    // The status "recording" is tested before the blank text, so a recording under way is not
    // described as lacking a transcription. With that status but another active recording, the
    // record is shown as being finalised.
    for (const auto& record : model_->visibleTranscripts()) {
        rows_.push_back({record.id, record.displayTitle(l10n_.text("FEATURES.TRANSCRIPTIE.HISTORY_DEFAULT_TITLE")), record.text,
                         record.status == "recording"
                             ? l10n_.text(model_->activeRecordingID() != record.id ? "FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING"
                                          : model_->isPaused()                      ? "FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"
                                                                                    : "FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS")
                         : isBlank(record.text)          ? l10n_.text("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET")
                                                         : std::string(),
                         record});
    }
    // The list is rebuilt silently: a fresh snapshot keeps the selection (and an edit under way).
    QSignalBlocker quiet(list_);
    // Deletes the items, so a pointer to one must not be kept across a reload; ids are what
    // survive it.
    list_->clear();
    // Recordings waiting on this computer form their own section above the history.
    const bool pending = !rows_.empty() && rows_.front().id.starts_with("local:");
    // The fixed heading names whichever section comes first; a second section gets its heading as
    // an item inside the list.
    listColumn_->heading()->setText(tr(pending ? "DESKTOP_LOCAL_RECORDING.PENDING_TITLE" : "FEATURES.TRANSCRIPTIE.HISTORY"));
    const auto addSection = [this](const QString& text, bool caption) {
        auto* section = new QListWidgetItem(text);
        // Without flags the caption cannot be chosen, and as it gets no rowRole data, rowAt()
        // answers -1 for it.
        section->setFlags(Qt::NoItemFlags);
        QFont font = list_->font();
        if (caption) font.setPointSizeF(font.pointSizeF() * 0.85);
        section->setFont(font);
        // The explanation under the waiting recordings is in the secondary colour.
        if (caption) section->setForeground(list_->palette().brush(QPalette::PlaceholderText));
        list_->addItem(section);
    };
    // With nothing pending the heading above the list already announces the history, so no
    // captions are inserted.
    bool historyStarted = !pending;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const auto& row = rows_[index];
        // Rows local:a, local:b and c become the items a, b, description, history heading, c: c
        // has row index 2 but list position 4.
        if (!historyStarted && !row.id.starts_with("local:")) {
            addSection(tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"), true);
            addSection(tr("FEATURES.TRANSCRIPTIE.HISTORY"), false);
            historyStarted = true;
        }
        // A transcript's details line: when it was made and how long it lasts, where known.
        QStringList details;
        if (row.record && row.record->date)
            details << QString::fromStdString(localDateText(double(row.record->date->millisecondsSince1970()), "yMMMdjmm",
                                                            QLocale().bcp47Name().toStdString()));
        // A duration of 0 counts as unknown and is left out, here and in the tooltip.
        if (row.record && row.record->duration > 0)
            details << QString::fromUtf8("\u23F1 ") + QString::fromStdString(TranscriptionModel::formatDuration(row.record->duration));
        auto* item = new QListWidgetItem(QString::fromStdString(row.title) +
                                         (details.isEmpty() ? QString() : QStringLiteral("\n") + details.join(QStringLiteral(" · "))) +
                                         (row.state.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(row.state)));
        // The row's widget draws it; the item's text is what is read out and searched.
        QStringList tips;
        if (row.id.starts_with("local:"))
            tips << tr("DESKTOP_LOCAL_RECORDING.PENDING_TITLE") << tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION");
        if (row.record && row.record->duration > 0)
            tips << tr("FEATURES.TRANSCRIPTIE.DURATION") + QStringLiteral(": ") +
                        QString::fromStdString(TranscriptionModel::formatDuration(row.record->duration));
        if (row.record && !row.record->minutes.empty()) tips << tr("FEATURES.TRANSCRIPTIE.HAS_MINUTES");
        item->setToolTip(tips.join(u'\n'));
        // The index holds only until rows_ is next rebuilt, which replaces the items as well.
        item->setData(rowRole, int(index));
        list_->addItem(item);
        QWidget* view = nullptr;
        if (row.record) {
            view = new TranscriptRow(*row.record, model_->activeRecordingID() == row.record->id,
                                         model_->progress().contains(row.record->id), l10n_);
        } else {
            // Drops the six characters of "local:", so "local:ab12" becomes "ab12"; the model's
            // progress, isWorking() and the row's requests go by this bare id.
            const std::string id = row.id.substr(6);
            const auto local = std::find_if(model_->local().begin(), model_->local().end(), [&](const auto& each) { return each.id == id; });
            // A recording the model no longer holds gets no widget, and its item shows the plain
            // text instead.
            if (local != model_->local().end()) {
                const auto found = model_->progress().find(id);
                auto* localView = new LocalRecordingRow(
                    *local, found == model_->progress().end() ? std::nullopt : std::optional(found->second), model_->isWorking(id), l10n_);
                const QPointer<TranscriptionScreen> guard(this);
                // The id is captured by value because rows_ may have been rebuilt by the time the
                // button is pressed.
                connect(localView, &LocalRecordingRow::processRequested, this, [guard, id] {
                    if (guard) guard->processLocal(id);
                });
                connect(localView, &LocalRecordingRow::deleteRequested, this, [guard, id] {
                    if (guard) guard->deleteLocalRecording(id);
                });
                view = localView;
            }
        }
        if (view) {
            // The list takes an item's height from the item and not from its widget, so without
            // this hint the widget would be squeezed into the height of the text.
            item->setSizeHint(view->sizeHint());
            list_->setItemWidget(item, view);
        }
    }
    // With only local rows the loop never met a transcript, so the description and the history
    // heading are added at the end.
    if (!historyStarted) {
        addSection(tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"), true);
        addSection(tr("FEATURES.TRANSCRIPTIE.HISTORY"), false);
    }
    // The starting page; showRow() below replaces it when a transcript is selected.
    detail_->setCurrentWidget(invitation_);
    // Spinner before the first history, else an empty state when nothing at all is listed.
    const bool searching = !QString::fromStdString(model_->search()).trimmed().isEmpty();
    const bool nothing = rows_.empty();
    listColumn_->showOverlay(model_->historyLoaded(), nothing, searching);
    // The model's selection: a transcript, or the local recording standing for it.
    if (const auto& wanted = model_->selection())
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].id == *wanted) {
                // Goes through itemOfRow() because the captions shift the positions. When no row
                // matches, the list has no current item but the model's selection is left as it
                // was.
                list_->setCurrentItem(itemOfRow(i));
                break;
            }
    quiet.unblock();
    // The signals were blocked while the current item was set, so the detail is brought up to date
    // by this direct call.
    showRow(currentRowIndex());
    Q_EMIT transcriptsChanged();
}

std::string TranscriptionScreen::stateText(const LocalRecording& local) const
{
    // A recording can be at work before its first progress report; the general processing text
    // bridges that gap.
    const auto found = model_->progress().find(local.id);
    if (found == model_->progress().end()) return l10n_.text("DESKTOP_LOCAL_RECORDING.PROCESSING");
    return TranscriptionModel::progressText(found->second, l10n_);
}

void TranscriptionScreen::showRow(int row)
{
    // The argument is an index in rows_, not a list position. An index out of range, such as -1
    // for a caption or no current item, gives an empty id; the sign is tested before the cast,
    // which would turn -1 into a huge number.
    std::string id = row >= 0 && std::size_t(row) < rows_.size() ? rows_[std::size_t(row)].id : std::string();
    // A local row never stays chosen: it opens the transcript made from it, or nothing.
    if (id.starts_with("local:")) {
        // A transcript shares the id of the recording it was made from, so "local:ab12" leads to
        // the row "ab12".
        const std::string made = id.substr(6);
        {
            QSignalBlocker quiet(list_);
            if (!select(QString::fromStdString(made))) list_->setCurrentRow(-1);
        }
        row = currentRowIndex();
        id = row >= 0 ? rows_[std::size_t(row)].id : std::string();
        // Has to be explicit: the step below writes only a non-empty id, so the earlier transcript
        // would otherwise stay in the detail.
        if (id.empty()) model_->setSelection(std::nullopt);
    }
    // A row chosen here is the model's selection; a list emptied by a search keeps it.
    if (!id.empty()) model_->setSelection(id);
    // The detail shows the model's selection, listed or not; only another transcript ends an edit
    // without saving it.
    const auto record = model_->selectedTranscript();
    const std::string shown = record ? record->id : std::string();
    // An unchanged id leaves the edit alone, which lets reload() run in the middle of one.
    // Clearing the selection changes the id to empty and so ends the edit too.
    if (shown != shownID_) editing_.reset();
    shownID_ = shown;
    refreshDetail();
    // Nothing chosen: the invitation to record or to take a file.
    if (!record) return detail_->setCurrentWidget(invitation_);
    if (isBlank(record->text)) {
        const auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
        // The active recording takes precedence over progress: active and not paused reads as in
        // progress and saved locally, while progress alone reads as finalising and uploaded.
        if (const bool active = model_->activeRecordingID() == record->id; active || model_->progress().contains(record->id)) {
            // Being recorded, or being finished.
            empty_->setContent("waveform",
                               tr(!active               ? "FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING"
                                  : model_->isPaused() ? "FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"
                                                       : "FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS"),
                               tr(active ? "DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY" : "DESKTOP_LOCAL_RECORDING.UPLOADED"));
        } else {
            empty_->setContent("mic", tr("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"), tr("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET"));
        }
        detail_->setCurrentWidget(empty_);
        return;
    }
    transcript_->showText(record->id, record->text);
    detail_->setCurrentWidget(transcript_);
}

std::optional<TranscriptRecord> TranscriptionScreen::selectedRecord() const { return model_->selectedTranscript(); }

int TranscriptionScreen::rowAt(const QListWidgetItem* item) const
{
    if (!item) return -1;
    // A caption yields an invalid variant, and toInt() on that would give 0, the first row, hence
    // the test.
    const QVariant index = item->data(rowRole);
    return index.isValid() ? index.toInt() : -1;
}

int TranscriptionScreen::currentRowIndex() const { return rowAt(list_->currentItem()); }

QListWidgetItem* TranscriptionScreen::itemOfRow(std::size_t index) const
{
    // Null when no item carries the index; otherwise the pointer is good until the next reload.
    for (int at = 0; at < list_->count(); ++at)
        if (rowAt(list_->item(at)) == int(index)) return list_->item(at);
    return nullptr;
}

bool TranscriptionScreen::select(const QString& id)
{
    // Ids are compared whole, so a local row is found only with its prefix. Without a match the
    // current item stays as it was, and the caller decides what that means.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id.toStdString()) {
            list_->setCurrentItem(itemOfRow(i));
            return true;
        }
    return false;
}

} // namespace Korvane
