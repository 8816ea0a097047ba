// The transcription screen's left column: one list of the waiting recordings and the transcripts,
// with its spinner and empty states over it.

#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;

namespace Korvane {

class L10n;

// The column at its fixed width. The screen fills its rows; the column hands a row's menu request
// and the Delete key back to the screen, which owns the sheets and the delete confirmations.
class TranscriptListColumn : public QWidget {
    Q_OBJECT

public:
    TranscriptListColumn(L10n& l10n, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QLabel* heading() const { return heading_; }
    QWidget* overlay() const { return overlay_; }
    // A spinner until the first history has arrived; then, when nothing at all is listed, the
    // no-results state while a search is typed, else the no-history state.
    void showOverlay(bool historyLoaded, bool nothingListed, bool searching);

Q_SIGNALS:
    // A row's context menu was asked for at `global`.
    void menuRequested(QListWidgetItem* item, const QPoint& global);
    // The Delete key while the list has focus.
    void deleteRequested();

private:
    L10n& l10n_;
    QLabel* heading_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* overlay_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
};

} // namespace Korvane
