// The transcription screen's left column: one list of the waiting recordings and the transcripts,
// with its spinner and empty states over it.

#pragma once

#include "Korvane/Transcription/LocalRecordingStore.h"
#include "Korvane/Transcription/TranscriptWork.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QListWidget;
class QListWidgetItem;
class QProgressBar;

namespace Korvane {

class L10n;
class TranscriptionModel;

// The column at its fixed width, over the screen's `model`. It builds its rows from the model and
// rebuilds them when the model changes; a transcript's menu and the Delete key write the screen's
// sheet and delete bindings, and a local row's delete asks through `deletingLocal`.
class TranscriptListColumn : public QWidget {
    Q_OBJECT

public:
    // The screen's bindings: the rename and export sheets, the transcript and the local recording
    // awaiting its delete confirmation.
    struct Actions {
        std::function<void(const TranscriptRecord& record)> rename;
        std::function<void(const std::string& format)> exportAs;
        std::function<void(const TranscriptRecord& record)> remove;
        std::function<void(const LocalRecording& recording)> deletingLocal;
    };
    TranscriptListColumn(L10n& l10n, TranscriptionModel& model, Actions actions, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QLabel* heading() const { return heading_; }
    QWidget* overlay() const { return overlay_; }
    // Rebuilds the rows from the model: the waiting recordings, then the matching transcripts.
    void rebuild();
    // A spinner until the first history has arrived; then, when nothing at all is listed, the
    // no-results state while a search is typed, else the no-history state.
    void showOverlay(bool historyLoaded, bool nothingListed, bool searching);
    // A row's menu: none for an id not listed. A transcript's: load, rename, copy, copy the minutes
    // (when there are any), export as Word or PDF (not without text or while busy) and delete (not
    // while it records or busy); a local recording's: process or retry, and delete.
    QMenu* rowMenu(const std::string& id, QWidget* parent) const;
    QMenu* transcriptMenu(const TranscriptRecord& record, bool busy, bool recording, QWidget* parent) const;

Q_SIGNALS:
    // The rows were rebuilt from the model.
    void rebuilt();

private:
    // A local recording's read-out is its title and its state lines; a transcript's comes from its row.
    struct Row {
        std::string id;
        std::string title;
        std::string state;
        std::optional<TranscriptRecord> record;
    };
    // List items carry the index of their row; section headings carry none.
    static constexpr int rowRole = Qt::UserRole + 1;
    int rowAt(const QListWidgetItem* item) const;
    QListWidgetItem* itemOfRow(std::size_t index) const;
    // Marks the row of the model's selection, or none, without writing the selection back.
    void markSelection();
    // A local identifier turns into the transcript made from it, or into no selection.
    void resolveLocalSelection();
    // Sends a local recording (again), unless it is already being worked on.
    void process(const std::string& id) const;
    void askDeleteLocal(const std::string& id) const;

    L10n& l10n_;
    TranscriptionModel& model_;
    Actions actions_;
    std::vector<Row> rows_;
    QLabel* heading_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* overlay_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
};

} // namespace Korvane
