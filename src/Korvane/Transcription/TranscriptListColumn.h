// The transcription screen's left column: one list of the waiting recordings and the transcripts,
// with its spinner and empty states over it.

#pragma once

#include "Korvane/Transcription/TranscriptWork.h"

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QMenu;
class QListWidget;
class QListWidgetItem;
class QProgressBar;

namespace Korvane {

class L10n;
class TranscriptionModel;

// The column at its fixed width, over the screen's `model`. The screen fills its rows; the column
// hands a row's menu request back to the screen, and its choices (and the Delete key's) to the
// screen's bindings, which present the sheets and the delete confirmations.
class TranscriptListColumn : public QWidget {
    Q_OBJECT

public:
    // What a transcript's menu asks of the screen, which selects, presents the rename and export
    // sheets and the delete confirmation.
    struct Actions {
        std::function<void(const std::string& id)> load;
        std::function<void(const TranscriptRecord& record)> rename;
        std::function<void(const QString& text)> copy;
        std::function<void(const std::string& id, const std::string& format)> exportAs;
        std::function<void(const TranscriptRecord& record)> remove;
    };
    TranscriptListColumn(L10n& l10n, TranscriptionModel& model, Actions actions, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QLabel* heading() const { return heading_; }
    QWidget* overlay() const { return overlay_; }
    // A spinner until the first history has arrived; then, when nothing at all is listed, the
    // no-results state while a search is typed, else the no-history state.
    void showOverlay(bool historyLoaded, bool nothingListed, bool searching);
    // A transcript row's menu: load, rename, copy, copy the minutes (when there are any), export as
    // Word or PDF (not without text or while busy) and delete (not while it records or busy).
    QMenu* transcriptMenu(const TranscriptRecord& record, bool busy, bool recording, QWidget* parent) const;

Q_SIGNALS:
    // A row's context menu was asked for at `global`.
    void menuRequested(QListWidgetItem* item, const QPoint& global);

private:
    L10n& l10n_;
    TranscriptionModel& model_;
    Actions actions_;
    QLabel* heading_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* overlay_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
};

} // namespace Korvane
